// Two edits of one archive at once. The second edit is run whole at each
// call into the system that the first one makes, as another program could
// run it at that moment (between the first one's open and its lock, above
// all). No edit that reports success may be lost: the archive ends as the
// edits that succeeded make it, in one order or the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "engine/lookup_order.h"
#include "engine/move_journal.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

struct Edit {
    const char* what;
    // Edits the archive in d as a program that listed it with 3 entries
    // would; each of the two programs adds a file of its own (0 or 1).
    std::function<void(const fs::path& d, int program)> run;
};

const std::vector<Edit> kEdits = {
    {"add",
     [](const fs::path& d, int p) {
         const std::string name = "new" + std::to_string(p) + ".bin";
         InsertEntry(d / "a.slf", d / name, name, 3, 0);
     }},
    {"remove", [](const fs::path& d, int) { RemoveEntry(d / "a.slf", 1, 3); }},
    {"move", [](const fs::path& d, int) { SwapWithNext(d / "a.slf", 0, 3); }},
    {"replace",
     [](const fs::path& d, int p) { ReplaceEntry(d / "a.slf", 1, d / ("new" + std::to_string(p) + ".bin"), 3); }},
    {"update",
     [](const fs::path& d, int p) { UpdateEntries(d / "a.slf", {{d / ("new" + std::to_string(p) + ".bin"), "C.EDT"}}, 3); }},
    // The folder's two files in place of the archive, whatever it holds then.
    {"pack", [](const fs::path& d, int) { PackFolder(d, d / "a.slf", {.time = 0, .replace = true}); }},
};

bool Succeeds(const std::function<void()>& edit) {
    try {
        edit();
        return true;
    } catch (const ArchiveError&) {
    } catch (const platform::FileError&) {
    }
    return false;
}

class InterleavingTest : public MemoryTest {
protected:
    void Prepare(const Bytes& archive) {
        WriteAll(dir / "a.slf", archive);
        WriteAll(dir / "new0.bin", Pattern(40, 9));
        WriteAll(dir / "new1.bin", Pattern(60, 8));
    }
    // The archive after the edits, one after the other; nullopt when the
    // later one refuses (its count is stale).
    // The first of edits is program 0's, the second program 1's.
    std::optional<Bytes> After(const Bytes& start, const std::vector<std::pair<const Edit*, int>>& edits) {
        Prepare(start);
        for (const auto& [e, program] : edits) {
            if (!Succeeds([&] { e->run(dir.path(), program); })) return std::nullopt;
        }
        return ReadAll(dir / "a.slf");
    }
};

TEST_F(InterleavingTest, NoSuccessfulEditIsLost) {
    const Bytes original = Build({{"a.sti", Pattern(50, 1)}, {"b.sti", Pattern(70, 2)}, {"c.edt", Pattern(30, 3)}}).bytes;
    int tried = 0, bothMade = 0, secondRefused = 0, firstRefused = 0;
    for (const Edit& first : kEdits) {
        for (const Edit& second : kEdits) {
            SCOPED_TRACE(std::string(first.what) + ", and " + second.what + " meanwhile");
            const std::optional<Bytes> onlyFirst = After(original, {{&first, 0}});
            const std::optional<Bytes> onlySecond = After(original, {{&second, 1}});
            const std::optional<Bytes> firstThenSecond = After(original, {{&first, 0}, {&second, 1}});
            const std::optional<Bytes> secondThenFirst = After(original, {{&second, 1}, {&first, 0}});
            ASSERT_TRUE(onlyFirst && onlySecond);

            Prepare(original);
            std::uint64_t calls = 0;
            {
                SystemCalls counter;
                first.run(dir.path(), 0);
                calls = counter.count();
            }
            for (std::uint64_t n = 1; n <= calls; ++n) {
                Prepare(original);
                bool secondMade = false;
                std::string call;
                bool firstMade = false;
                {
                    SystemCalls script;
                    script.Before(n, [&] { secondMade = Succeeds([&] { second.run(dir.path(), 1); }); });
                    firstMade = Succeeds([&] { first.run(dir.path(), 0); });
                    call = script.names().at(n - 1);
                }
                SCOPED_TRACE("the second edit ran before call " + std::to_string(n) + " (" + call + ") of the first");
                ++tried;
                const Bytes now = ReadAll(dir / "a.slf");
                if (firstMade && secondMade) {
                    ++bothMade;
                    EXPECT_TRUE((firstThenSecond && now == *firstThenSecond) ||
                                (secondThenFirst && now == *secondThenFirst))
                        << "an edit that reported success was lost";
                } else if (firstMade) {
                    ++secondRefused;
                    EXPECT_EQ(now, *onlyFirst);
                } else if (secondMade) {
                    ++firstRefused;
                    EXPECT_EQ(now, *onlySecond);
                } else {
                    ADD_FAILURE() << "neither edit was made";
                }
                EXPECT_FALSE(fs::exists(JournalPathFor(dir / "a.slf")));
                EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "new0.bin", "new1.bin"}));
            }
        }
    }
    std::printf("interleavings tried: %d (both edits made: %d; the second refused while the first held the "
                "archive: %d; the first refused because the archive changed under it: %d)\n",
                tried, bothMade, secondRefused, firstRefused);
}

// The three losses seen before the lock was checked: the other program
// replaces the archive between this edit's open and its lock.
TEST_F(InterleavingTest, AFileReplacedBetweenOpenAndLockIsNotEdited) {
    const Bytes original = Build({{"a.sti", Pattern(50, 1)}, {"b.sti", Pattern(70, 2)}, {"c.edt", Pattern(30, 3)}}).bytes;
    struct Case {
        const Edit& first;
        const Edit& second;
    };
    for (const Case& c : {Case{kEdits[0], kEdits[0]}, Case{kEdits[1], kEdits[2]}, Case{kEdits[1], kEdits[1]}}) {
        SCOPED_TRACE(std::string(c.first.what) + " + " + c.second.what);
        const std::optional<Bytes> secondThenFirst = After(original, {{&c.second, 1}, {&c.first, 0}});
        const std::optional<Bytes> onlySecond = After(original, {{&c.second, 1}});
        Prepare(original);
        bool secondMade = false;
        bool firstMade = false;
        {
            SystemCalls script;
            // Just before the first edit locks the archive it has opened; an
            // add locks the file it adds first.
            int locksToPass = std::string_view(c.first.what) == "add" ? 1 : 0;
            script.BeforeEach("flock", [&] {
                if (locksToPass-- > 0) return false;
                secondMade = Succeeds([&] { c.second.run(dir.path(), 1); });
                return true;
            });
            firstMade = Succeeds([&] { c.first.run(dir.path(), 0); });
        }
        EXPECT_TRUE(secondMade);
        const Bytes now = ReadAll(dir / "a.slf");
        if (firstMade) {
            ASSERT_TRUE(secondThenFirst);
            EXPECT_EQ(now, *secondThenFirst);
        } else {
            EXPECT_EQ(now, *onlySecond);
        }
    }
}

// Another program renames its own archive into place while an edit runs (a
// sync tool, another editor's save). The edit never puts its result over
// that file, nor reports a move made in the file it put aside.
TEST_F(InterleavingTest, AnArchiveRenamedIntoPlaceDuringAnEditIsLeftAsItIs) {
    // Out of the game's order, so that a sort has work to do.
    const Bytes original = Build({{"z.sti", Pattern(50, 1)}, {"b.sti", Pattern(70, 2)}, {"c.edt", Pattern(30, 3)}}).bytes;
    const Bytes theirs = Build({{"theirs.sti", Pattern(90, 7)}}).bytes;
    const Edit sort{"sort", [](const fs::path& d, int) { SortArchive(d / "a.slf", 3); }};
    const Edit& add = kEdits[0];
    const Edit& remove = kEdits[1];
    const Edit& move = kEdits[2];
    struct Case {
        const Edit& edit;
        const char* after;  // the other program runs at the first `at` after a call named so ("": from the start)
        const char* at;
        bool noExchange = false;  // a file system without an exchange of two names
    };
    const Case cases[] = {
        {add, "", "renameat2"},  {remove, "", "renameat2"},  {sort, "", "renameat2"},   // the last step
        {add, "", "fdatasync"},  {remove, "", "fdatasync"},  {sort, "", "fdatasync"},   // while the rebuild is written
        {add, "", "fdatasync", true}, {sort, "", "fdatasync", true},
        {move, "", "linkat"},           // before the move's first write
        {move, "linkat", "pwrite"},     // between the move's writes
        {move, "linkat", "fdatasync"},  // as its writes reach the disk
    };
    for (const Case& c : cases) {
        const Edit& edit = c.edit;
        SCOPED_TRACE(std::string(edit.what) + ", another archive renamed into place at " + c.at +
                     (*c.after ? std::string(" after ") + c.after : std::string()) +
                     (c.noExchange ? ", no exchange" : ""));
        Prepare(original);
        std::uint64_t at = 0;
        {
            SystemCalls counter;
            if (c.noExchange) counter.AlwaysFail("renameat2", EINVAL);
            edit.run(dir.path(), 0);
            bool past = !*c.after;
            for (std::size_t k = 0; k < counter.names().size() && at == 0; ++k) {
                if (past && counter.names()[k] == c.at) at = k + 1;
                past = past || counter.names()[k] == c.after;
            }
        }
        if (at == 0) {
            ADD_FAILURE() << "the edit makes no such call";
            continue;
        }
        ASSERT_NE(ReadAll(dir / "a.slf"), original);

        Prepare(original);
        WriteAll(dir / "theirs.slf", theirs);
        std::string outcome;
        {
            SystemCalls script;
            if (c.noExchange) script.AlwaysFail("renameat2", EINVAL);
            script.Before(at, [&] { fs::rename(dir / "theirs.slf", dir / "a.slf"); });
            try {
                edit.run(dir.path(), 0);
                outcome = "made";
            } catch (const ArchiveError& e) {
                outcome = e.kind() == ArchiveError::Kind::ReplacedDuringEdit ? "replaced" : e.what();
            }
        }
        EXPECT_EQ(outcome, "replaced");
        EXPECT_EQ(ReadAll(dir / "a.slf"), theirs);
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "new0.bin", "new1.bin"}));
    }
}

}  // namespace
}  // namespace tarvelo
