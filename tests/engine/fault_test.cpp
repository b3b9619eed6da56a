// Every call the file layer makes into the system, made to fail in turn while
// an edit or an extraction runs, the way a full or failing disk makes it
// fail: once, or from that call on (a disk that died, which is also what a
// crash leaves). Afterwards, and once the next operation has opened the
// archive, it must hold exactly the bytes it held before or exactly the
// bytes the edit makes, as the outcome says, with nothing left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "engine/lookup_order.h"
#include "engine/manifest.h"
#include "engine/move_journal.h"
#include "platform/file.h"
#include "platform/stop.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

const Item A{"alpha.sti", Pattern(5000, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7000, 2), TailOf(2)};
const Item C{"c.edt", Pattern(300, 3), TailOf(3)};
const Bytes kNew = Pattern(4000, 6);
const Bytes kNew2 = Pattern(900, 7);
// Entries large enough that update compares them while it writes.
const Item kBig{"big.bin", Pattern(70000, 4), TailOf(4)};
const Item kBig2{"big2.bin", Pattern(70000, 5), TailOf(5)};
Bytes Changed(Bytes b) {
    b.back() ^= 1;
    return b;
}

struct Operation {
    const char* what;
    BuildOptions layout;
    std::function<void(const fs::path& dir)> run;
    bool extraction = false;  // reads the archive, writes out.bin
    std::vector<Item> items{A, B, C};  // the archive's entries
};

const std::vector<Operation> kOperations = {
    {"insert", {}, [](const fs::path& d) { InsertEntry(d / "a.slf", d / "new.bin", "new.bin", 3, 0); }},
    {"insert two files", {},
     [](const fs::path& d) {
         InsertEntries(d / "a.slf", {{d / "new.bin", "new.bin"}, {d / "new2.bin", "new2.bin"}}, 3, 2);
     }},
    {"remove", {}, [](const fs::path& d) { RemoveEntry(d / "a.slf", 1, 3); }},
    {"replace", {}, [](const fs::path& d) { ReplaceEntry(d / "a.slf", 1, d / "new.bin", 3); }},
    // One entry replaced, one added, in one rebuild.
    {"update", {},
     [](const fs::path& d) {
         UpdateEntries(d / "a.slf", {{d / "new.bin", "TILES\\B.STI"}, {d / "new2.bin", "new2.bin"}}, 3);
     }},
    // One large entry left, one replaced, both found while the rebuild
    // writes, and one file added.
    {"update comparing",
     {},
     [](const fs::path& d) {
         UpdateEntries(d / "a.slf",
                       {{d / "big.bin", "BIG.BIN"}, {d / "big2.bin", "big2.bin"}, {d / "new2.bin", "new2.bin"}}, 4);
     },
     false,
     {A, kBig, kBig2, C}},
    {"move", {}, [](const fs::path& d) { SwapWithNext(d / "a.slf", 0, 3); }},
    // B and C are out of the game's order.
    {"sort", {}, [](const fs::path& d) { SortArchive(d / "a.slf", 3); }},
    // A gap between the blocks: only the two records change places.
    {"move of records only", {.gaps = {0, 9}}, [](const fs::path& d) { SwapWithNext(d / "a.slf", 0, 3); }},
    // From the manifest Prepare writes: the data out of table order, bytes
    // of no entry between.
    {"pack", {}, [](const fs::path& d) { PackFolder(d, d / "a.slf", {.replace = true}); }},
    {"extract", {},
     [](const fs::path& d) {
         if (ExtractEntry(d / "a.slf", 1, 3, d / "out.bin") != ExtractOutcome::Written) {
             throw std::runtime_error("not written");
         }
     },
     true},
};

// The sources every operation may need, written fresh for each run.
void Prepare(const fs::path& d, const Bytes& archive) {
    for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
    WriteAll(d / "a.slf", archive);
    WriteAll(d / "new.bin", kNew);
    WriteAll(d / "new2.bin", kNew2);
    WriteAll(d / "big.bin", kBig.data);
    WriteAll(d / "big2.bin", Changed(kBig2.data));
    WriteAll(d / kManifestFileName, ToBytes("tarvelo-manifest 1\n"
                                            "library-name \"A.SLF\"\n"
                                            "library-path \"a\\\"\n"
                                            "header-rest ffff00020100000000000000\n"
                                            "entry \"new.bin\" name=\"new.bin\" state=0 time=2021-04-24T16:40:03Z\n"
                                            "entry \"new2.bin\" name=\"b\\new2.bin\" state=0 time=2021-04-24T16:40:03Z\n"
                                            "data \"new2.bin\"\n"
                                            "fill \"new2.bin\"\n"
                                            "data \"new.bin\"\n"));
}

const std::set<std::string> kInputs = {"a.slf", "new.bin", "new2.bin", "big.bin", "big2.bin", kManifestFileName};

enum class Outcome { Made, Unconfirmed, Failed };

Outcome OutcomeOfRun(const std::function<void()>& op) {
    try {
        op();
        return Outcome::Made;
    } catch (const platform::DurabilityError&) {
        return Outcome::Unconfirmed;
    } catch (const platform::FileError&) {
    } catch (const ArchiveError&) {
    } catch (const std::runtime_error&) {
    }
    return Outcome::Failed;
}

struct Tally {
    int runs = 0;
    int survived = 0;
    int leftForNextEdit = 0;  // named leftovers that the next edit removed
    int unprovable = 0;       // named leftovers without our mark (see below)
};

class FaultInjectionTest : public MemoryTest {};

TEST_F(FaultInjectionTest, EveryFailedCallLeavesTheOldOrTheNewArchive) {
    std::printf("%-22s %-10s %s\n", "operation", "calls", "runs that kept the archive whole");
    std::printf("%-22s %-10s %s\n", "", "(unnamed/", "(each call failing with EIO and with ENOSPC, once and from then on,");
    std::printf("%-22s %-10s %s\n", "", " named)", " with unnamed working files and without)");
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.what);
        const Bytes before = Build(op.items, op.layout).bytes;
        // What the operation makes when nothing fails.
        Prepare(dir.path(), before);
        op.run(dir.path());
        const Bytes after = ReadAll(dir / "a.slf");
        const Bytes extracted = op.extraction ? ReadAll(dir / "out.bin") : Bytes{};
        std::set<std::string> made = kInputs;
        if (op.extraction) made.insert("out.bin");
        ASSERT_EQ(Listing(dir.path()), made);

        Tally tally;
        std::string callCounts;
        for (const bool unnamedFiles : {true, false}) {
            // Without unnamed files the same run makes fewer calls.
            std::uint64_t callsHere = 0;
            Prepare(dir.path(), before);
            {
                SystemCalls counter;
                if (!unnamedFiles) counter.AlwaysFail("open_tmpfile", EOPNOTSUPP);
                op.run(dir.path());
                callsHere = counter.count();
            }
            callCounts += (callCounts.empty() ? "" : "/") + std::to_string(callsHere);
            for (const bool onwards : {false, true}) {
                // A crash means nothing to a read: its output is simply not there.
                if (onwards && op.extraction) continue;
                for (const int error : {EIO, ENOSPC}) {
                    for (std::uint64_t n = 1; n <= callsHere; ++n) {
                        Prepare(dir.path(), before);
                        Outcome outcome;
                        std::string failedCall;
                        {
                            SystemCalls script;
                            if (!unnamedFiles) script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
                            script.FailAt(n, error, onwards);
                            outcome = OutcomeOfRun([&] { op.run(dir.path()); });
                            if (n <= script.names().size()) failedCall = script.names()[n - 1];
                        }
                        SCOPED_TRACE("call " + std::to_string(n) + " (" + failedCall + ") failing with " +
                                     std::to_string(error) + (onwards ? " from then on" : " once") +
                                     (unnamedFiles ? "" : ", no unnamed files"));
                        ++tally.runs;
                        // The next operation to open the archive settles it.
                        const ListResult next = ListArchive(dir / "a.slf");
                        const Bytes now = ReadAll(dir / "a.slf");
                        bool whole = next.opened && !fs::exists(JournalPathFor(dir / "a.slf"));
                        if (op.extraction) {
                            whole = whole && now == before;
                            if (outcome == Outcome::Made) {
                                whole = whole && ReadAll(dir / "out.bin") == extracted;
                            } else {
                                whole = whole && !fs::exists(dir / "out.bin");
                            }
                            fs::remove(dir / "out.bin");
                        } else {
                            whole = whole && now == (outcome == Outcome::Failed ? before : after);
                        }
                        // Named leftovers: the next edit removes those that are
                        // provably ours.
                        if (Listing(dir.path()) != kInputs) {
                            RemoveStaleTemporaryFiles(dir.path());
                            if (Listing(dir.path()) == kInputs) {
                                ++tally.leftForNextEdit;
                            } else {
                                ++tally.unprovable;
                                // Only a disk that dies between a named working
                                // file's creation and its mark (without unnamed
                                // files) leaves one unmarked, empty file.
                                EXPECT_TRUE(onwards && !unnamedFiles)
                                    << "left behind: " << ::testing::PrintToString(Listing(dir.path()));
                                EXPECT_EQ(Listing(dir.path()).size(), kInputs.size() + 1);
                            }
                        }
                        // The last call of an edit flushes the folder after the
                        // new archive is in place: the edit is made, but not known
                        // to be on disk, and says so.
                        if (n == callsHere && !onwards && !op.extraction) {
                            EXPECT_TRUE(outcome == Outcome::Unconfirmed);
                        }
                        EXPECT_TRUE(whole) << (outcome == Outcome::Failed ? "failed" : "made");
                        if (whole) ++tally.survived;
                    }
                }
            }
        }
        std::printf("%-22s %-10s %d of %d (leftovers removed by the next edit: %d, unmarked: %d)\n", op.what,
                    callCounts.c_str(), tally.survived, tally.runs, tally.leftForNextEdit, tally.unprovable);
    }
}

// A move cut short after its journal was published leaves work for whoever
// opens the archive next. That undo cut short in turn, at each of its calls
// (every call from there on failing, which leaves the disk as a crash
// there would), still ends in the old archive once a later open finishes it.
// Tried on the first, a middle and the last state a move can leave.
TEST_F(FaultInjectionTest, UndoingACutShortMoveCanItselfBeCutShort) {
    const Bytes before = Build({A, B, C}).bytes;
    const fs::path archive = dir / "a.slf";
    const fs::path journal = JournalPathFor(archive);
    Prepare(dir.path(), before);
    std::uint64_t calls = 0;
    {
        SystemCalls counter;
        SwapWithNext(archive, 0, 3);
        calls = counter.count();
    }
    // The calls after which a journal is left.
    std::vector<std::uint64_t> leaving;
    for (std::uint64_t n = 1; n <= calls; ++n) {
        Prepare(dir.path(), before);
        {
            SystemCalls script;
            script.FailAt(n, EIO, true);
            OutcomeOfRun([&] { SwapWithNext(archive, 0, 3); });
        }
        if (fs::exists(journal)) leaving.push_back(n);
    }
    ASSERT_GE(leaving.size(), 3u);
    int states = 0, tried = 0, ended = 0;
    for (const std::uint64_t n : {leaving.front(), leaving[leaving.size() / 2], leaving.back()}) {
        Prepare(dir.path(), before);
        {
            SystemCalls script;
            script.FailAt(n, EIO, true);
            OutcomeOfRun([&] { SwapWithNext(archive, 0, 3); });
        }
        ++states;
        const Bytes cutShort = ReadAll(archive);
        const Bytes journalBytes = ReadAll(journal);
        std::uint64_t undoCalls = 0;
        {
            SystemCalls counter;
            ListArchive(archive);
            undoCalls = counter.count();
        }
        for (std::uint64_t m = 1; m <= undoCalls; ++m) {
            SCOPED_TRACE("move cut short at call " + std::to_string(n) + ", its undo at call " + std::to_string(m));
            WriteAll(archive, cutShort);
            WriteAll(journal, journalBytes);
            {
                SystemCalls script;
                script.FailAt(m, EIO, true);
                ListArchive(archive);
            }
            ++tried;
            const bool opened = ListArchive(archive).opened;
            const bool old = ReadAll(archive) == before && !fs::exists(journal);
            EXPECT_TRUE(opened && old);
            ended += opened && old;
        }
    }
    std::printf("undo of a cut-short move (%d states) cut short at every call: %d of %d ended in the old archive\n",
                states, ended, tried);
}

// An output file made for an entry whose identity then cannot be checked
// (every stat or fstat failing) is reported as not written, and is not left
// behind as an empty file either.
TEST_F(FaultInjectionTest, AnOutputThatCannotBeCheckedIsNotLeftBehind) {
    BuildAt(dir / "a.slf", {A, B});
    for (const char* call : {"stat", "fstat"}) {
        SCOPED_TRACE(std::string(call) + " failing");
        EntryExtractor extractor(dir / "a.slf", 2);
        std::string failure;
        ExtractOutcome outcome = ExtractOutcome::Written;
        {
            SystemCalls script;
            script.AlwaysFail(call, EIO);
            outcome = extractor.Extract(1, dir / "out.bin", &failure);
        }
        EXPECT_EQ(outcome, ExtractOutcome::CannotCreate);
        EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"a.slf"});
    }
}

// A pack into a path where no archive is yet: every call failing in turn,
// once or from then on, leaves either the whole archive or nothing there,
// and nothing beside it once the next edit has cleaned up.
TEST_F(FaultInjectionTest, APackIntoANewPathLeavesTheWholeArchiveOrNone) {
    const auto pack = [&] { PackFolder(dir.path(), dir / "b.slf", {.replace = false}); };
    Prepare(dir.path(), Build({A}).bytes);
    std::uint64_t calls = 0;
    {
        SystemCalls counter;
        pack();
        calls = counter.count();
    }
    const Bytes packed = ReadAll(dir / "b.slf");
    int runs = 0;
    for (const bool unnamedFiles : {true, false}) {
        for (const bool onwards : {false, true}) {
            for (std::uint64_t n = 1; n <= calls; ++n) {
                SCOPED_TRACE("call " + std::to_string(n) + (onwards ? " failing from then on" : " failing once") +
                             (unnamedFiles ? "" : ", no unnamed files"));
                Prepare(dir.path(), Build({A}).bytes);
                Outcome outcome;
                {
                    SystemCalls script;
                    if (!unnamedFiles) script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
                    script.FailAt(n, EIO, onwards);
                    outcome = OutcomeOfRun(pack);
                }
                RemoveStaleTemporaryFiles(dir.path());
                std::set<std::string> expected = kInputs;
                // A disk that dies once the name is made cannot take it away
                // again: the archive stays, whole, as after a crash there.
                const bool nameStayed = outcome == Outcome::Failed && onwards && fs::exists(dir / "b.slf");
                if (outcome != Outcome::Failed || nameStayed) {
                    expected.insert("b.slf");
                    EXPECT_EQ(ReadAll(dir / "b.slf"), packed);
                }
                const std::set<std::string> listed = Listing(dir.path());
                // As for the edits: only a disk that dies between a named
                // working file's creation and its mark leaves one behind.
                if (!(onwards && !unnamedFiles && listed.size() == expected.size() + 1)) {
                    EXPECT_EQ(listed, expected);
                }
                ++runs;
            }
        }
    }
    std::printf("pack into a new path: %d runs with a failing call\n", runs);
}

}  // namespace
}  // namespace tarvelo
