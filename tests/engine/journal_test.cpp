// The journal of a move: a move cut short is undone before anything reads or
// edits the archive; a journal that cannot be undone stands in the way with
// a clear message and is never applied or removed; a move needs no memory
// the size of its entries.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>

#include "engine/move_journal.h"
#include "platform/file.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

const Item A{"alpha.sti", Pattern(5000, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7000, 2), TailOf(2)};
const Item C{"c.edt", Pattern(300, 3), TailOf(3)};
const Item N{"new.bin", Pattern(900, 6)};
const Bytes kHeaderBytes = CreatedHeader("TEST.SLF", "test\\");

class JournalTest : public MemoryTest {
protected:
    const fs::path archive = dir / "a.slf";
    const fs::path journal = JournalPathFor(dir / "a.slf");

    // A move of rows 0 and 1 cut short half-way through its in-place writes
    // (the disk fails from then on): B's bytes are in place, A's are not,
    // the records are old, and the journal lies beside the archive.
    void CutShortMove() {
        BuildAt(archive, {A, B, C});
        const Bytes before = ReadAll(archive);
        std::uint64_t secondCopy = 0;
        {
            SystemCalls counter;
            SwapWithNext(archive, 0, 3);
            const auto& names = counter.names();
            secondCopy = static_cast<std::uint64_t>(
                std::find(std::find(names.begin(), names.end(), "copy_file_range") + 1, names.end(), "copy_file_range") -
                names.begin()) + 1;
        }
        WriteAll(archive, before);
        {
            SystemCalls script;
            script.FailAt(secondCopy, EIO, true);
            EXPECT_EQ(OutcomeOf([&] { SwapWithNext(archive, 0, 3); }), "FileError: Stream read error");
        }
        ASSERT_TRUE(fs::exists(journal));
        ASSERT_NE(ReadAll(archive), before);
    }
};

TEST_F(JournalTest, ACutShortMoveIsUndoneBeforeAnythingReadsOrEditsTheArchive) {
    WriteAll(dir / "new.bin", N.data);
    struct Next {
        const char* what;
        std::function<void()> run;
        std::vector<Item> expected;  // what the archive holds afterwards
    };
    const std::vector<Next> nexts = {
        {"list", [&] { EXPECT_EQ(ListArchive(archive).names, (std::vector<std::string>{A.name, B.name, C.name})); },
         {A, B, C}},
        {"extract",
         [&] {
             ASSERT_EQ(ExtractEntry(archive, 2, dir / "out.bin"), ExtractOutcome::Written);
             EXPECT_EQ(ReadAll(dir / "out.bin"), A.data);
             fs::remove(dir / "out.bin");
         },
         {A, B, C}},
        {"open for reading", [&] { OpenArchiveForReading(archive); }, {A, B, C}},
        {"insert", [&] { InsertEntry(archive, dir / "new.bin", N.name, 3, 0); }, {A, N, B, C}},
        {"remove", [&] { RemoveEntry(archive, 0, 3); }, {A, B}},
        {"move", [&] { SwapWithNext(archive, 1, 3); }, {A, C, B}},
    };
    for (const Next& next : nexts) {
        SCOPED_TRACE(next.what);
        CutShortMove();
        next.run();
        ExpectHolds(archive, kHeaderBytes, next.expected);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "new.bin"}));
    }
}

TEST_F(JournalTest, AJournalThatCannotBeUndoneStandsInTheWay) {
    struct Case {
        const char* what;
        std::function<void(Bytes& journalBytes, Bytes& archiveBytes)> spoil;
        bool readable;  // the archive may still be read as it is
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a file of another program under the journal's name",
         [](Bytes& j, Bytes&) { j = ToBytes("notes of another program"); }, true, "is not a journal of Tarvelo"},
        {"a journal cut short", [](Bytes& j, Bytes&) { j.pop_back(); }, false, "is damaged"},
        {"a journal with one byte changed", [](Bytes& j, Bytes&) { j[j.size() - 100] ^= 1; }, false, "is damaged"},
        {"a journal of a newer version", [](Bytes& j, Bytes&) { j[8] = 2; }, false, "newer version"},
        {"a whole journal of the archive before another program changed it",
         [](Bytes&, Bytes& a) { a[a.size() - 270] ^= 1; }, true,
         "does not fit the archive"},
    };
    WriteAll(dir / "new.bin", N.data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutShortMove();
        Bytes journalBytes = ReadAll(journal);
        Bytes archiveBytes = ReadAll(archive);
        c.spoil(journalBytes, archiveBytes);
        WriteAll(journal, journalBytes);
        WriteAll(archive, archiveBytes);

        const ListResult listed = ListArchive(archive);
        EXPECT_EQ(listed.opened, c.readable);
        if (!c.readable) {
            EXPECT_NE(listed.failure.find(c.message), std::string::npos) << listed.failure;
        }
        for (const auto& edit : std::vector<std::function<void()>>{
                 [&] { InsertEntry(archive, dir / "new.bin", N.name, 3, 0); },
                 [&] { RemoveEntry(archive, 0, 3); },
                 [&] { SwapWithNext(archive, 1, 3); },
             }) {
            try {
                edit();
                ADD_FAILURE() << "an edit went on";
            } catch (const ArchiveError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
        // Neither file is touched: the person decides.
        EXPECT_EQ(ReadAll(journal), journalBytes);
        EXPECT_EQ(ReadAll(archive), archiveBytes);
        fs::remove(journal);
    }
}

// Undoing needs the archive for sole use for a moment. A reader that cannot
// have it (another program keeps reading the archive) says so instead of
// showing a half-moved archive.
TEST_F(JournalTest, AReaderThatCannotUndoTheMoveSaysWhy) {
    CutShortMove();
    const Bytes cutShort = ReadAll(archive);
    {
        const platform::File otherReader = platform::File::Open(archive, platform::Access::Read, platform::Share::Shared);
        const ListResult listed = ListArchive(archive);
        EXPECT_FALSE(listed.opened);
        EXPECT_NE(listed.failure.find("has to be undone before the archive can be read"), std::string::npos);
        EXPECT_NE(listed.failure.find("in use by another program"), std::string::npos) << listed.failure;
    }
    EXPECT_EQ(ReadAll(archive), cutShort);
    EXPECT_TRUE(ListArchive(archive).opened);
    ExpectHolds(archive, kHeaderBytes, {A, B, C});
}

// An archive whose name leaves no room for the journal's suffix gets a
// journal all the same, whose name fits; a move of it cut short is undone.
TEST_F(JournalTest, AnArchiveWithALongNameStillGetsAJournal) {
    for (const std::size_t length : {std::size_t{231 - 4}, std::size_t{251}}) {
        SCOPED_TRACE(length);
        const fs::path longName = dir / (std::string(length, 'n') + ".slf");
        BuildAt(longName, {A, B, C});
        const Bytes before = ReadAll(longName);
        EXPECT_LE(JournalPathFor(longName).filename().string().size() + 8, 255u);
        std::uint64_t secondBlock = 0;  // the call that writes the second block in place
        {
            SystemCalls counter;
            SwapWithNext(longName, 0, 3);
            const auto& names = counter.names();
            secondBlock = static_cast<std::uint64_t>(
                std::find(names.rbegin(), names.rend(), "copy_file_range").base() - names.begin());
        }
        ExpectHolds(longName, kHeaderBytes, {B, A, C});
        WriteAll(longName, before);
        {
            SystemCalls script;
            script.FailAt(secondBlock, EIO, true);
            EXPECT_NE(OutcomeOf([&] { SwapWithNext(longName, 0, 3); }), "ok");
        }
        EXPECT_NE(ReadAll(longName), before);
        EXPECT_TRUE(fs::exists(JournalPathFor(longName)));
        EXPECT_EQ(ListArchive(longName).names, (std::vector<std::string>{A.name, B.name, C.name}));
        EXPECT_EQ(ReadAll(longName), before);
        EXPECT_EQ(Listing(dir.path()).size(), 1u);
        fs::remove(longName);
    }
}

// The entries pass through a block of at most 1 MiB, whatever their size.
TEST_F(JournalTest, AMoveNeedsNoMemoryTheSizeOfItsEntries) {
    const Item bigA{"big-a.bin", Pattern(1536 * 1024, 4)};
    const Item bigB{"big-b.bin", Pattern(1200 * 1024, 5)};
    BuildAt(archive, {bigA, bigB, C});
    SetAllocationLimitForTesting(std::size_t{1} << 20);
    SwapWithNext(archive, 0, 3);
    SetAllocationLimitForTesting(std::numeric_limits<std::size_t>::max());
    ExpectHolds(archive, kHeaderBytes, {bigB, bigA, C});
}

}  // namespace
}  // namespace tarvelo
