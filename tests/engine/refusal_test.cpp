// Refusals carry their kind and the details a front end words them from,
// while what() stays the English sentence.
#include <gtest/gtest.h>

#include <optional>

#include "platform/path_text.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;
using Kind = ArchiveError::Kind;

const Item A{"alpha.sti", Pattern(5, 1), TailOf(1)};
// "Карта.edt" in Windows-1251: the details keep the archive's bytes.
const Item B{"\xCA\xE0\xF0\xF2\xE0.edt", Pattern(7, 2), TailOf(2)};
const Item C{"c.edt", Pattern(3, 3), TailOf(3)};

// A case works in two steps: prepare makes the archive (and may resize the source), then edit runs
// the operation that must be refused. Keeping them apart matters because the test catches
// ArchiveError around edit alone, so an error thrown while preparing cannot pass for the expected
// refusal.
struct RefusalCase {
    const char* what;
    std::function<void(const fs::path& archive, const fs::path& source)> prepare;
    std::function<void(const fs::path& archive, const fs::path& source)> edit;
    Kind kind;
    ArchiveError::Details details;  // archive: filled in by the test
    const char* whatStartsWith;
};

// GoogleTest finds this overload by the argument's type and prints the label; without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class RefusalTest : public EngineTestWithParam<RefusalCase> {
protected:
    // The allocation limit outlives the case that lowers it. Lifting it in the destructor covers
    // tests that stop at a failed ASSERT too, so later tests can allocate again.
    ~RefusalTest() override { SetAllocationLimitForTesting(SIZE_MAX); }
};

// With a header of 532 bytes and the data in table order, A lies at 532 to 537, B at 537 to 544
// and C at 544 to 547. The patched offsets and lengths in the cases below are chosen against these
// places.
void Sound(const fs::path& a, const fs::path&) { BuildAt(a, {A, B, C}); }
void Full(const fs::path& a, const fs::path&) { WriteFullArchive(a); }

TEST_P(RefusalTest, CarriesItsKindAndDetails) {
    const RefusalCase& c = GetParam();
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    WriteAll(source, Pattern(4, 9));
    c.prepare(archive, source);

    std::optional<ArchiveError> caught;
    try {
        c.edit(archive, source);
    } catch (const ArchiveError& e) {
        // The copy outlives the handler, so the checks can run outside it and a missing exception
        // shows up as an empty optional.
        caught = e;
    }
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->kind(), c.kind);
    const ArchiveError::Details& d = caught->details();
    // The folder exists only while the test runs, so the expected path cannot be written in the
    // case table and is compared with the local one.
    EXPECT_EQ(d.archive, archive);
    // Fields a case leaves out keep their defaults and are compared as well, so a refusal that
    // fills in a detail its case does not list fails here.
    EXPECT_EQ(d.count, c.details.count);
    EXPECT_EQ(d.expected, c.details.expected);
    EXPECT_EQ(d.limit, c.details.limit);
    EXPECT_EQ(d.row, c.details.row);
    EXPECT_EQ(d.entryName, c.details.entryName);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test: the rest of the sentence may vary.
    EXPECT_EQ(std::string(caught->what()).rfind(c.whatStartsWith, 0), 0u) << caught->what();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"stale count", Sound, [](auto& a, auto&) { RemoveEntry(a, 1, 2); }, Kind::CountChanged,
                    {.count = 3, .expected = 2}, "The archive has changed since it was read: it now counts 3"},
        RefusalCase{"too short", [](auto& a, auto&) { WriteAll(a, Bytes(100, 0)); },
                    [](auto& a, auto&) { SwapWithNext(a, 0, 2); }, Kind::TooShort, {}, "The file "},
        RefusalCase{"count above the limit",
                    [](auto& a, auto&) {
                        Bytes header = CreatedHeader("A.SLF", "a\\");
                        // The count stands at offset 512 of the header as 32 bits, while edits
                        // take the expected count as 16 bits. The edit below passes 70000 & 0xFFFF
                        // = 4464, so a comparison of the low halves would find them equal; the
                        // limit has to be checked on the full number.
                        PutU32(header, 512, 70000);
                        WriteAll(a, header);
                    },
                    [](auto& a, auto& s) { InsertEntry(a, s, "n.bin", 70000 & 0xFFFF, -1); }, Kind::TooManyEntries,
                    {.count = 70000, .limit = 65535}, "The archive counts 70000 entries"},
        RefusalCase{"table in the header",
                    [](auto& a, auto&) {
                        Bytes header = CreatedHeader("A.SLF", "a\\");
                        // Two records of 280 bytes need 560 bytes at the end of the file, but the
                        // file is just the 532 bytes of its header, so the table would start 28
                        // bytes before the file does.
                        PutU32(header, 512, 2);
                        WriteAll(a, header);
                    },
                    [](auto& a, auto&) { SwapWithNext(a, 0, 2); }, Kind::TableDoesNotFit, {.count = 2},
                    "The archive is damaged: its table of 2 entries"},
        RefusalCase{"4 GiB or more",
                    [](auto& a, auto&) {
                        WriteAll(a, CreatedHeader("A.SLF", "a\\"));
                        // One byte more than the limit of 0xFFFFFFFF, the largest size that 32
                        // bits can express.
                        fs::resize_file(a, 0x100000000ull);
                    },
                    [](auto& a, auto& s) { InsertEntry(a, s, "n.bin", 0, -1); }, Kind::TooLarge,
                    {.limit = 0xFFFFFFFFull}, "The archive is 4 GiB or larger"},
        RefusalCase{"data outside the data area",
                    [](auto& a, auto& s) {
                        Sound(a, s);
                        // Field 256 of a record is its data offset. Offset 10 puts B's 7 bytes
                        // inside the header, below the data area that starts at 532.
                        PatchRecord(a, 3, 1, 256, 10);
                    },
                    [](auto& a, auto&) { SwapWithNext(a, 0, 3); }, Kind::DataOutside,
                    {.row = 1, .entryName = B.name}, "The archive is damaged: the data of entry 1 (Карта.edt)"},
        RefusalCase{"full", Full,
                    [](auto& a, auto& s) { InsertEntry(a, s, "n.bin", 0xFFFF, 0); }, Kind::Full,
                    {.count = 0xFFFF, .limit = 0xFFFF}, "The archive already holds 65535 entries"},
        RefusalCase{"would reach 4 GiB",
                    [](auto& a, auto& s) {
                        Sound(a, s);
                        fs::resize_file(s, 0x100000000ull);
                    },
                    [](auto& a, auto& s) { InsertEntry(a, s, "n.bin", 3, 0); }, Kind::WouldBeTooLarge,
                    {.limit = 0xFFFFFFFFull}, "The archive would reach 4 GiB"},
        RefusalCase{"insertion inside another entry's data",
                    [](auto& a, auto& s) {
                        Sound(a, s);
                        // Field 260 is the length. With 8 bytes A covers 532 to 540 while B still
                        // starts at 537, so new data put between the two would cut off A's last
                        // three bytes.
                        PatchRecord(a, 3, 0, 260, 8);  // alpha now runs into the data of row 1
                    },
                    [](auto& a, auto& s) { InsertEntry(a, s, "n.bin", 3, 0); }, Kind::SplitsEntry,
                    {.row = 0, .entryName = A.name}, "The archive is damaged: the data of entry 0 (alpha.sti)"},
        RefusalCase{"removal of shared data",
                    [](auto& a, auto& s) {
                        Sound(a, s);
                        // The same overlap seen from B: taking out its bytes at 537 to 544 would
                        // also take the three that A claims, so the refusal names row 0 and not
                        // the row being removed.
                        PatchRecord(a, 3, 0, 260, 8);
                    },
                    [](auto& a, auto&) { RemoveEntry(a, 1, 3); }, Kind::SharesData,
                    {.row = 0, .entryName = A.name},
                    "The archive is damaged: the data of entry 0 (alpha.sti) shares bytes with the entry to remove"},
        RefusalCase{"replacement of shared data",
                    [](auto& a, auto& s) {
                        Sound(a, s);
                        PatchRecord(a, 3, 0, 260, 8);
                    },
                    [](auto& a, auto& s) { ReplaceEntry(a, 1, s, 3); }, Kind::SharesData,
                    {.row = 0, .entryName = A.name},
                    "The archive is damaged: the data of entry 0 (alpha.sti) shares bytes with the entry to replace"},
        RefusalCase{"replacement that would reach 4 GiB",
                    [](auto& a, auto& s) {
                        Sound(a, s);
                        // The source alone stays below the limit, so the refusal has to come from
                        // the sum: the 532 bytes of the header and the new data already make
                        // exactly 4 GiB, before the other entries and the table are added.
                        fs::resize_file(s, 0x100000000ull - 532);
                    },
                    [](auto& a, auto& s) { ReplaceEntry(a, 2, s, 3); }, Kind::WouldBeTooLarge,
                    {.limit = 0xFFFFFFFFull}, "The archive would reach 4 GiB"},
        RefusalCase{"replacement of a row that does not exist", Sound,
                    [](auto& a, auto& s) { ReplaceEntry(a, 3, s, 3); }, Kind::NoSuchRow, {.count = 3, .row = 3},
                    "Row 3 does not exist"},
        RefusalCase{"removal of a row that does not exist", Sound, [](auto& a, auto&) { RemoveEntry(a, 3, 3); },
                    Kind::NoSuchRow, {.count = 3, .row = 3}, "The row to remove does not exist in the archive"},
        // An update counts the entries it would come to even from a full
        // archive, where an insertion says the archive is full.
        RefusalCase{"update of a full archive", Full,
                    [](auto& a, auto& s) { UpdateEntries(a, {{s, "n.bin"}}, 0xFFFF, false); }, Kind::Full,
                    {.count = 0xFFFF, .limit = 0xFFFF}, "The archive would hold 65536 entries; at most 65535 fit"},
        RefusalCase{"row that does not exist", Sound, [](auto& a, auto&) { SwapWithNext(a, 2, 3); }, Kind::NoSuchRow,
                    {.count = 3, .row = 2}, "Rows 2 and 3 do not both exist"},
        RefusalCase{"no memory for a swap", Sound,
                    [](auto& a, auto&) {
                        // Set here and not in prepare, so that building the archive is not held to
                        // the limit; the fixture's destructor lifts it.
                        SetAllocationLimitForTesting(4);
                        SwapWithNext(a, 0, 3);
                    },
                    Kind::NoMemory, {.row = 0}, "Not enough memory to move the entry"}),
    CaseName());

// Unpacking says what it found in its own sentence, which names the file.
TEST_F(EngineTest, UnpackingWordsAShortFileItsOwnWay) {
    const fs::path archive = dir / "a.slf";
    WriteAll(archive, Bytes(100, 0));
    try {
        UnpackWithManifest(archive, dir / "out");
        // FAIL records the failure and returns from the test, so reaching this line is not
        // mistaken for the expected exception.
        FAIL() << "unpacked";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), Kind::TooShort);
        EXPECT_EQ(std::string(e.what()), "The file " + platform::PathToUtf8(archive) + " is shorter than an archive's header");
    }
}

// Every kind has its English sentence, whatever the operation was doing.
TEST(RefusalText, EveryKindHasAnEnglishSentence) {
    using Doing = ArchiveError::Doing;
    // The loops run up to the enumerators named here and cast plain numbers, so they rely on these
    // two standing last and on numbering without gaps. A kind or operation added after them is not
    // checked until the bound moves with it.
    for (int k = 0; k <= static_cast<int>(Kind::ReplacedDuringEdit); ++k) {
        for (int d = 0; d <= static_cast<int>(Doing::RemovingJournal); ++d) {
            // Just the path and the operation are given; a sentence must come out even when the
            // count, row and entry name are left at their defaults.
            const ArchiveError e(static_cast<Kind>(k), {.archive = "a.slf", .doing = static_cast<Doing>(d)});
            EXPECT_NE(std::string(e.what()), "") << "kind " << k << ", doing " << d;
        }
    }
}

}  // namespace
}  // namespace tarvelo
