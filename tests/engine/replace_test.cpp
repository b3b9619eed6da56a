// Replacing an entry's data: the archive afterwards is the one that holds
// the new bytes in that entry's place, with the same layout otherwise (the
// same order of the data, the same gaps) and every record's bytes kept but
// its offset and, for the entry replaced, its length.
#include <gtest/gtest.h>

#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

const Item A{"alpha.sti", Pattern(5, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7, 2), TailOf(2)};
const Item C{"c.edt", Pattern(3, 3), TailOf(3)};
const Item E{"empty.txt", {}, TailOf(4)};
const Item E2{"empty2.txt", {}, TailOf(5)};

const Bytes kHeaderBytes = ForeignHeader();

struct ReplaceCase {
    const char* what;
    std::vector<Item> items;
    BuildOptions layout;  // the header is filled in by the test
    int row;
    Bytes data;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.what; }

class ReplaceEntryTest : public MemoryTestWithParam<ReplaceCase> {};

// The archive expected is the one built with the same layout from the same
// entries, the one replaced holding the new bytes: any byte the edit moved
// or changed beyond those shows up.
TEST_P(ReplaceEntryTest, ChangesOnlyTheEntrysBytesLengthAndLaterOffsets) {
    const ReplaceCase& c = GetParam();
    BuildOptions layout = c.layout;
    layout.header = kHeaderBytes;
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, c.items, layout);
    WriteAll(source, c.data);
    std::vector<Item> expected = c.items;
    expected[static_cast<std::size_t>(c.row)].data = c.data;

    PlacesAfter after;
    ReplaceEntry(archive, c.row, source, static_cast<std::uint16_t>(c.items.size()), nullptr, {}, &after);

    ExpectSameBytes(ReadAll(archive), Build(expected, layout).bytes);
    ExpectHolds(archive, kHeaderBytes, expected);
    EXPECT_EQ(ReadAll(source), c.data);
    EXPECT_FALSE(HasTempArchive(dir.path()));
    const ListResult listed = ListArchive(archive);
    EXPECT_EQ(after.first, 0u);
    EXPECT_EQ(after.places, listed.places);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceEntryTest,
    ::testing::Values(ReplaceCase{"longer data in the middle", {A, B, C}, {}, 1, Pattern(20, 9)},
                      ReplaceCase{"shorter data in the first row", {A, B, C}, {}, 0, Pattern(2, 9)},
                      ReplaceCase{"the last row", {A, B, C}, {}, 2, Pattern(9, 9)},
                      ReplaceCase{"by a file of 0 bytes", {A, B, C}, {}, 1, {}},
                      ReplaceCase{"an empty entry gets data", {A, E, C}, {}, 1, Pattern(6, 9)},
                      ReplaceCase{"before an empty entry", {A, E, C}, {}, 0, Pattern(8, 9)},
                      ReplaceCase{"empty entries at its start and end", {E, A, E2}, {}, 1, Pattern(8, 9)},
                      ReplaceCase{"data in the reverse order", {A, B, C}, {.order = {2, 1, 0}}, 1, Pattern(12, 9)},
                      ReplaceCase{"the first data of a reversed layout", {A, B, C}, {.order = {2, 1, 0}}, 2, {}},
                      ReplaceCase{"with gaps around it",
                                  {A, B, C},
                                  {.order = {1, 0, 2}, .gaps = {3, 4, 5}, .gapAfter = 6},
                                  0,
                                  Pattern(30, 9)},
                      ReplaceCase{"an empty entry between gaps", {A, E, C}, {.gaps = {2, 2, 2}}, 1, Pattern(4, 9)}),
    CaseName());

class ReplaceEntryEdgeTest : public MemoryTest {};

// An empty record may carry any offset; one that points nowhere gets its
// new bytes at the end of the data area, where no other entry's data moves.
TEST_F(ReplaceEntryEdgeTest, EmptyEntryWithoutAPlaceGetsItsDataAtTheEnd) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, E, C}, {.header = kHeaderBytes});
    PatchRecord(archive, 3, 1, 256, 0);
    const Bytes before = ReadAll(archive);
    const Bytes data = Pattern(10, 9);
    WriteAll(source, data);

    ReplaceEntry(archive, 1, source, 3);

    const Bytes got = ReadAll(archive);
    const std::size_t dataEnd = before.size() - 3 * kRecord;
    ASSERT_EQ(got.size(), before.size() + data.size());
    ExpectSameBytes(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(dataEnd)),
                    Bytes(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(dataEnd)));
    Item replaced = E;
    replaced.data = data;
    const std::vector<std::uint32_t> offsets = ExpectHolds(archive, kHeaderBytes, {A, replaced, C});
    EXPECT_EQ(offsets[1], dataEnd);
}

// A table of thousands of records is written a block at a time, unmoved
// runs copied file to file: the record whose length changes, and those whose
// offsets do, must be written with their new fields wherever they fall.
TEST_F(ReplaceEntryEdgeTest, LargeTableAcrossBlockEdges) {
    std::vector<Item> items;
    for (std::size_t k = 0; k < 3000; ++k) {
        items.push_back({"f" + std::to_string(k) + ".bin", Pattern(k % 5, static_cast<std::uint8_t>(k)),
                         TailOf(static_cast<std::uint8_t>(k))});
    }
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    for (const int row : {0, 1023, 1024, 2999}) {
        SCOPED_TRACE(row);
        for (const bool reversed : {false, true}) {
            BuildOptions layout;
            if (reversed) {
                for (std::size_t k = items.size(); k-- > 0;) layout.order.push_back(k);
            }
            BuildAt(archive, items, layout);
            WriteAll(source, Pattern(9, 200));
            std::vector<Item> expected = items;
            expected[static_cast<std::size_t>(row)].data = Pattern(9, 200);

            ReplaceEntry(archive, row, source, 3000);

            ExpectSameBytes(ReadAll(archive), Build(expected, layout).bytes);
        }
    }
}

TEST_F(ReplaceEntryEdgeTest, ReportsProgressInBytesOfTheNewArchive) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    const Built built = BuildAt(archive, {A, B, C});
    WriteAll(source, Pattern(100, 9));
    const auto newSize = static_cast<std::int64_t>(built.bytes.size() + 100 - B.data.size());

    ProgressLog log;
    ReplaceEntry(archive, 1, source, 3, &log);

    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls.front(), std::pair(ProgressLog::kMax, newSize));
    EXPECT_EQ(log.calls.back(), std::pair(ProgressLog::kPosition, newSize));
    std::int64_t stepped = 0;
    for (const auto& [kind, value] : log.calls) {
        if (kind == ProgressLog::kStep) stepped += value;
    }
    EXPECT_EQ(stepped, newSize - 3 * static_cast<std::int64_t>(kRecord));  // the data area, header included
}

// The rows the person was shown: an entry that moved to another row since
// is not replaced, and neither is the one now in its row.
TEST_F(ReplaceEntryEdgeTest, RefusesARowThatHoldsAnotherEntryNow) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B, C});
    WriteAll(source, Pattern(4, 9));
    const Built shownLayout = Build({A, B, C});
    BuildAt(archive, {A, C, B});  // another program swapped the last two meanwhile
    const Bytes before = ReadAll(archive);

    for (const bool withPlace : {false, true}) {
        ShownRow shown{1, B.name, std::nullopt};
        if (withPlace) shown.place = RecordPlace{shownLayout.offsets[1], static_cast<std::uint32_t>(B.data.size())};
        try {
            ReplaceEntry(archive, 1, source, 3, nullptr, {shown});
            ADD_FAILURE() << "replaced a row that holds another entry";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.kind(), ArchiveError::Kind::RowChanged);
            EXPECT_EQ(e.details().entryName, C.name);
        }
        ExpectSameBytes(ReadAll(archive), before);
    }
    // The same entry, its data elsewhere than shown: refused too.
    const ShownRow moved{2, B.name, RecordPlace{shownLayout.offsets[1] + 1, static_cast<std::uint32_t>(B.data.size())}};
    EXPECT_EQ(OutcomeOf([&] { ReplaceEntry(archive, 2, source, 3, nullptr, {moved}); }), "ArchiveError");
    ExpectSameBytes(ReadAll(archive), before);
}

TEST_F(ReplaceEntryEdgeTest, TheArchiveItselfCannotBeTheNewData) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {A, B, C});
    const Bytes before = ReadAll(archive);

    EXPECT_NE(OutcomeOf([&] { ReplaceEntry(archive, 1, archive, 3); }).find("FileError"), std::string::npos);

    ExpectSameBytes(ReadAll(archive), before);
    EXPECT_FALSE(HasTempArchive(dir.path()));
}


// An entry named instead of counted is found under the edit's own hold, as
// the game compares names, whatever its state byte; none or several refuse.
TEST_F(ReplaceEntryEdgeTest, ByNameReplacesTheOneEntryTheGameCallsSo) {
    const fs::path source = dir / "source.bin";
    WriteAll(source, Pattern(4, 9));
    Item skipped = C;
    skipped.name = "ALPHA.STI";
    skipped.tail[0] = 1;  // not looked up by the game: still an entry of that name
    struct Case {
        const char* what;
        std::string name;
        int row;                                     // the row replaced; -1: refused
        ArchiveError::Kind kind = ArchiveError::Kind::NoSuchName;
        std::vector<std::int64_t> rows{};            // SameName: every entry called so
        std::string sentence{};
    };
    const std::vector<Case> cases = {
        {"the name in another case", "TILES\\B.STI", 1},
        {"the exact name", "c.edt", 2},
        {"no entry of the name", "tiles\\b", -1, ArchiveError::Kind::NoSuchName, {},
         "No entry of the archive is called tiles\\b"},
        {"several entries of the name", "Alpha.sti", -1, ArchiveError::Kind::SameName, {0, 3, 4},
         "The archive holds more than one entry called Alpha.sti as the game compares names (entry 0 (alpha.sti), "
         "entry 3 (ALPHA.STI), entry 4 (alpha.STI)), so which one to replace is not known"},
    };
    Item again = A;
    again.name = "alpha.STI";
    const std::vector<Item> items = {A, B, C, skipped, again};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir / "a.slf";
        BuildAt(archive, items);
        const Bytes before = ReadAll(archive);
        if (c.row >= 0) {
            ReplaceEntry(archive, EntryCalled{c.name}, source);
            const fs::path want = dir / "want.slf";
            BuildAt(want, items);
            ReplaceEntry(want, c.row, source, 5);
            ExpectSameBytes(ReadAll(archive), ReadAll(want));
            continue;
        }
        try {
            ReplaceEntry(archive, EntryCalled{c.name}, source);
            ADD_FAILURE() << "replaced";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.details().givenName, c.name);
            std::vector<std::int64_t> rows;
            for (const ArchiveError::Details::NamedRow& r : e.details().rows) {
                rows.push_back(r.row);
                EXPECT_EQ(r.name, items[static_cast<std::size_t>(r.row)].name);
            }
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
        ExpectSameBytes(ReadAll(archive), before);
        EXPECT_FALSE(HasTempArchive(dir.path()));
    }
}

}  // namespace
}  // namespace tarvelo
