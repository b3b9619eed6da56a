// Listing and extraction.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <optional>

#include "platform/file.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;
using Calls = std::vector<std::pair<ProgressLog::Kind, std::int64_t>>;

// The calls a full listing must report: one kMax carrying the count, then one kStep of 1 per row.
// A count of 0 still gives the kMax call, so ListProgress(0) is not an empty list; a path that
// cannot be opened is expected to report nothing at all.
Calls ListProgress(std::int64_t count) {
    Calls calls{{ProgressLog::kMax, count}};
    for (std::int64_t i = 0; i < count; ++i) calls.emplace_back(ProgressLog::kStep, 1);
    return calls;
}

class ListArchiveTest : public EngineTest {};

TEST_F(ListArchiveTest, ReadsWhatTheHeaderAndTableHold) {
    // Longer than the 256 bytes a record has before its offset field, so no NUL fits and the
    // reader has to stop at 255 characters by itself.
    const std::string longName(300, 'n');
    Bytes fullPathHeader = CreatedHeader("X.SLF", std::string(256, 'P'));
    struct Case {
        const char* what;
        Built built;
        std::string libraryPath;
        std::uint16_t count;
        std::vector<std::string> names;
        bool damaged;
    };
    // A damaged archive is still listed: rows that cannot be read keep their place with an empty
    // name, so row numbers go on matching the table. Rows are counted back from the end of the
    // file, which is why the real entry comes out last when the count is too high.
    const std::vector<Case> cases = {
        {"no entries", Build({}, {.header = CreatedHeader("MAPS.SLF", "maps\\")}), "maps\\", 0, {}, false},
        {"names in table order, not data order",
         Build({{"z.sti", Pattern(3, 1)}, {"tiles\\grass.sti", {}}, {"\xC0\xE1.edt", Pattern(4, 2)}},
               {.order = {2, 0, 1}}),
         "test\\",
         3,
         {"z.sti", "tiles\\grass.sti", "\xC0\xE1.edt"},
         false},
        {"a name without NUL in its first 255 bytes",
         Build({{"first", Pattern(2, 1)}, {longName, Pattern(2, 2)}, {"after", Pattern(2, 3)}}),
         "test\\",
         3,
         {"first", std::string(255, 'n'), "after"},
         false},
        {"a LibraryPath without NUL in its first 255 bytes",
         Build({{"one", Pattern(2, 1)}, {"two", {}}}, {.header = fullPathHeader}),
         std::string(255, 'P'),
         2,
         {"one", "two"},
         false},
        // Records 0-2 would start before the file: empty names. Record 3
        // starts at byte 255 of the header, which is a NUL.
        {"a count promising more records than the file holds",
         Build({{"only.txt", Pattern(3, 1)}}, {.count = 5}),
         "test\\",
         5,
         {"", "", "", "", "only.txt"},
         true},
        // No record starts before the file, but record 0 starts at byte 255
        // of the header: the table runs into the header.
        {"a table that runs into the header",
         Build({{"only.txt", Pattern(3, 1)}}, {.count = 2}),
         "test\\",
         2,
         {"", "only.txt"},
         true},
        {"a count above 65535 (its low 16 bits are used)",
         Build({{"only.txt", Pattern(3, 1)}}, {.count = 0x10001}),
         "test\\",
         1,
         {"only.txt"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir / "a.slf";
        WriteAll(archive, c.built.bytes);
        ProgressLog progress;
        const ListResult r = ListArchive(archive, &progress);
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.libraryPath, c.libraryPath);
        EXPECT_EQ(r.entryCount, c.count);
        EXPECT_EQ(r.names, c.names);
        EXPECT_EQ(r.damaged, c.damaged);
        // Steps follow the count in use, not the one stored: 0x10001 gives a kMax of 1 and a
        // single step.
        EXPECT_EQ(progress.calls, ListProgress(c.count));
    }
}

// The largest count 16 bits can hold, against one real record. The 65534 rows before it must come
// out empty, with no read before the start of the file and no early stop.
TEST_F(ListArchiveTest, FullCountInATinyFileListsEveryRow) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {{"only.txt", Pattern(3, 1)}}, {.count = 0xFFFF});
    ProgressLog progress;
    const ListResult r = ListArchive(archive, &progress);
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.damaged);
    // Has to be an ASSERT: back() and end() - 1 below need a list that is not empty.
    ASSERT_EQ(r.names.size(), 0xFFFFu);
    EXPECT_EQ(r.names.back(), "only.txt");
    EXPECT_TRUE(std::all_of(r.names.begin(), r.names.end() - 1, [](const std::string& n) { return n.empty(); }));
    EXPECT_EQ(progress.calls.size(), 1u + 0xFFFF);
}

TEST_F(ListArchiveTest, ShortFileKeepsNothingOfAnEarlierArchive) {
    const fs::path good = dir / "good.slf";
    BuildAt(good, {{"a", Pattern(1, 1)}, {"b", Pattern(1, 2)}}, {.header = CreatedHeader("GOOD.SLF", "good\\")});
    Bytes shortHeader = CreatedHeader("SHORT.SLF", "short\\");
    PutU32(shortHeader, 512, 0x00030303);  // what there is of a count must not be used
    // Where each size cuts the header: 0 leaves nothing, 300 leaves the LibraryPath but no count,
    // and 515 leaves three of the four count bytes that start at 512.
    for (const std::size_t size : {std::size_t{0}, std::size_t{300}, std::size_t{515}}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        const fs::path bad = dir / "short.slf";
        WriteAll(bad, Bytes(shortHeader.begin(), shortHeader.begin() + static_cast<std::ptrdiff_t>(size)));
        // As the window does it: one result variable, overwritten by each listing.
        ListResult r = ListArchive(good);
        // Makes sure the variable holds two rows first; otherwise the empty results below would
        // prove nothing about leftovers.
        ASSERT_EQ(r.entryCount, 2);
        ProgressLog progress;
        r = ListArchive(bad, &progress);
        // Too short is damage, not a failure to open, even for a file of 0 bytes.
        EXPECT_TRUE(r.opened);
        EXPECT_TRUE(r.damaged);
        EXPECT_EQ(r.entryCount, 0);
        EXPECT_TRUE(r.names.empty());
        // The LibraryPath starts at byte 256 and "short\" is 6 bytes long, so it is whole once the
        // file goes past byte 262: true for 300 and 515, not for 0.
        EXPECT_EQ(r.libraryPath, size > 256 + 6 ? "short\\" : "");
        EXPECT_EQ(progress.calls, ListProgress(0));
    }
}

TEST_F(ListArchiveTest, UnopenablePathGivesNothingAndNoProgress) {
    fs::create_directory(dir / "folder.slf");
    for (const fs::path& path : {dir / "missing.slf", dir / "folder.slf"}) {
        SCOPED_TRACE(path.string());
        ProgressLog progress;
        const ListResult r = ListArchive(path, &progress);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.entryCount, 0);
        EXPECT_TRUE(r.names.empty());
        EXPECT_TRUE(progress.calls.empty());
    }
}

// SetUp builds the archive afresh for each test. The data lies in another order than the rows, so
// an entry is found only through the offset in its record, not by adding up the lengths before it.
// The tests rely on the sizes: row 3 has 7 bytes, row 2 has 70000.
class ExtractEntryTest : public EngineTest {
protected:
    const std::vector<Item> items = {{"a.sti", Pattern(5, 1)},
                                     {"empty.edt", {}},
                                     {"big.bin", Pattern(70000, 3)},
                                     {"last.txt", Pattern(7, 4)}};
    const fs::path archive = dir / "a.slf";
    void SetUp() override { BuildAt(archive, items, {.order = {3, 1, 0, 2}}); }
};

TEST_F(ExtractEntryTest, EveryEntryByRow) {
    for (std::size_t row = 0; row < items.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const fs::path out = dir / ("out" + std::to_string(row));
        // Rows 0, 1 and 3 are shorter than these 100 bytes, so old content left behind would show;
        // row 1 must end as an empty file.
        WriteAll(out, Pattern(100, 9));  // an existing file is emptied first
        EXPECT_EQ(ExtractEntry(archive, static_cast<int>(row), static_cast<std::uint16_t>(items.size()), out),
                  ExtractOutcome::Written);
        EXPECT_EQ(ReadAll(out), items[row].data);
    }
}

// Failures arrive in two ways, as a returned ExtractOutcome or as an exception, and both are
// turned into one text to compare. Whichever it is, no output may remain and the archive must be
// unchanged.
TEST_F(ExtractEntryTest, FailuresWriteNoOutput) {
    const Bytes before = ReadAll(archive);
    struct Case {
        const char* what;
        std::string archiveName;
        std::string outputName;
        int row;
        std::uint16_t count;  // the rows the caller holds
        // Row 3 holds 7 bytes, so a limit of 6 is the largest that still refuses it.
        std::size_t allocationLimit;
        std::optional<std::pair<std::size_t, std::uint32_t>> patchLast;  // field of the last record, value
        std::string expected;
        // Used with row 2 alone: its 70000 bytes run into the limit of 1000 partway, while the
        // other entries would fit under it.
        std::uint64_t fileSizeLimit = 0;  // 0: none
    };
    const std::size_t noLimit = std::numeric_limits<std::size_t>::max();
    const std::string missing = (dir / "missing.slf").string();
    const std::vector<Case> cases = {
        {"output folder missing", "a.slf", "no/such/out.bin", 3, 4, noLimit, {}, "CannotCreate"},
        {"no memory for the entry", "a.slf", "out.bin", 3, 4, 6, {}, "NoMemory"},
        {"archive missing", "missing.slf", "out.bin", 3, 4, noLimit, {}, "FileError: Cannot open file " + missing},
        {"length past the end", "a.slf", "out.bin", 3, 4, noLimit, {{260, 100000}}, "ArchiveError"},
        {"offset past the end", "a.slf", "out.bin", 3, 4, noLimit, {{256, 0xFFFFFFF0u}}, "ArchiveError"},
        // More rows held than the file has records for.
        {"record before the start of the file", "a.slf", "out.bin", 0, 1004, noLimit, {}, "ArchiveError"},
        {"row before the first", "a.slf", "out.bin", -1, 4, noLimit, {}, "ArchiveError"},
        {"row past the last", "a.slf", "out.bin", 4, 4, noLimit, {}, "ArchiveError"},
        // A half-written copy is no copy: it is taken away and the failure reported.
        {"disk full while writing", "a.slf", "out.bin", 2, 4, noLimit, {}, "FileError: Stream write error", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileSizeLimit && !kCanLimitFileSize) continue;  // no full disk to be had here
        // Undoes the patch of an earlier case, so that each case starts from the same archive.
        WriteAll(archive, before);
        if (c.patchLast) PatchRecord(archive, items.size(), items.size() - 1, c.patchLast->first, c.patchLast->second);
        // Read after the patch, so the comparison at the end looks for changes made by the
        // extraction and not by the test.
        const Bytes input = ReadAll(archive);
        SetAllocationLimitForTesting(c.allocationLimit);
        const fs::path out = dir / c.outputName;
        std::string outcome;
        const std::string error = OutcomeOf([&] {
            // Lives inside the lambda so that it ends with the extraction, also when that throws,
            // and not later while the test does its own file work.
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
            switch (ExtractEntry(dir / c.archiveName, c.row, c.count, out)) {
                case ExtractOutcome::Written: outcome = "Written"; break;
                case ExtractOutcome::NoMemory: outcome = "NoMemory"; break;
                case ExtractOutcome::CannotCreate: outcome = "CannotCreate"; break;
            }
        });
        // Reached after a throw too, since OutcomeOf hands the exception back as text. Left in
        // place, the limit would carry over into the next case.
        SetAllocationLimitForTesting(noLimit);
        EXPECT_EQ(error == "ok" ? outcome : error, c.expected);
        EXPECT_FALSE(fs::exists(out));
        // A missing output folder must not be created on the way to failing.
        EXPECT_FALSE(fs::exists(dir / "no"));
        EXPECT_EQ(ReadAll(archive), input);
    }
}

#ifndef _WIN32  // the calls are named as the POSIX file layer makes them
// The position of the k-th call of a name (1: the first) in a run of op.
std::uint64_t CallNumber(const std::function<void()>& op, const std::string& name, int k) {
    SystemCalls counter;
    op();
    int seen = 0;
    for (std::size_t i = 0; i < counter.names().size(); ++i) {
        if (counter.names()[i] == name && ++seen == k) return i + 1;
    }
    // Stops the test when op makes fewer such calls than expected, as there would be no position
    // to fail at.
    throw std::logic_error("no such call");
}

// The output file is made and then cannot be had: it is taken away again,
// and the reason is given.
TEST_F(ExtractEntryTest, AnOutputMadeButNotTakenIsRemovedAgain) {
    const fs::path out = dir / "out.bin";
    // The archive's lock is the first, the output's the second.
    const std::uint64_t outputLock = CallNumber([&] { ExtractEntry(archive, 3, 4, out); }, "flock", 2);
    // The counting run wrote this file. It has to go, so that the second run creates it anew and
    // the last check speaks of that run alone.
    fs::remove(out);
    std::string failure;
    ExtractOutcome outcome;
    {
        SystemCalls script;
        script.FailAt(outputLock, EIO);
        outcome = ExtractEntry(archive, 3, 4, out, &failure);
    }
    EXPECT_EQ(outcome, ExtractOutcome::CannotCreate);
    EXPECT_EQ(failure, "Cannot create file " + out.string() + ": Input/output error");
    EXPECT_FALSE(fs::exists(out));
}

// A read that fails while listing is a read error, with its reason, not a
// file that could not be opened.
TEST_F(ExtractEntryTest, AReadErrorWhileListingSaysSo) {
    const std::uint64_t firstRead = CallNumber([&] { ListArchive(archive); }, "pread", 1);
    ListResult listed;
    {
        SystemCalls script;
        script.FailAt(firstRead, EIO);
        listed = ListArchive(archive);
    }
    // The file itself could be opened here; opened is false because the read failed. Only the
    // failure text tells this from a missing file, as the two messages below show.
    EXPECT_FALSE(listed.opened);
    EXPECT_TRUE(listed.names.empty());
    EXPECT_EQ(listed.failure, "Stream read error: Input/output error");
    EXPECT_EQ(ListArchive(dir / "missing.slf").failure,
              "Cannot open file " + (dir / "missing.slf").string() + ": No such file or directory");
}

#endif

// An output is emptied before it is written, so accepting any of these paths would destroy the
// source. The hard link has a name of its own and "./a.slf" is another spelling, so comparing path
// texts would miss both; it is the file behind the path that counts.
TEST_F(ExtractEntryTest, NeverWritesOntoItsOwnArchive) {
    const Bytes before = ReadAll(archive);
    fs::create_hard_link(archive, dir / "alias.slf");
    for (const fs::path& out : {archive, dir / "alias.slf", dir / "." / "a.slf"}) {
        SCOPED_TRACE(out.string());
        EXPECT_EQ(ExtractEntry(archive, 3, 4, out), ExtractOutcome::CannotCreate);
        EXPECT_EQ(ReadAll(archive), before);
    }
}

}  // namespace
}  // namespace tarvelo
