// Two edits of one archive at once. The second edit is run whole at each
// call into the system that the first one makes, as another program could
// run it at that moment (between the first one's open and its lock, above
// all). No edit that reports success may be lost: the archive ends as the
// edits that succeeded make it, in one order or the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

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

}  // namespace
}  // namespace tarvelo
