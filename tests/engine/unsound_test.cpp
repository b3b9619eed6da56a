// Archives whose data is not in table order or has gaps, and archives whose
// records point outside the data area.
#include <gtest/gtest.h>

#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

// The lengths 5, 7, 3 and 9 differ, as do the seeds, so a mixed-up block shows in both length and
// content. These items must stay above kShapes, which copies them during initialization.
const Item A{"alpha.sti", Pattern(5, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7, 2), TailOf(2)};
const Item C{"c.edt", Pattern(3, 3), TailOf(3)};
const Item D{"d.txt", Pattern(9, 4), TailOf(4)};
const Item Z{"empty.txt", {}, TailOf(5)};
// The tail stays zero: InsertEntry is given no tail, and ExpectHolds expects 16 zero bytes in the
// new record.
const Item N{"new.bin", Pattern(11, 6)};
// Must match the header that Build uses by default, as ExpectHolds compares against it.
const Bytes kHeaderBytes = CreatedHeader("TEST.SLF", "test\\");

struct Shape {
    const char* what;
    std::vector<Item> items;
    BuildOptions options;
};

// Example, the second shape: C lies at 532, B at 535, and Z and A both at 542, because Z has no
// bytes. In the third, A lies at 536, B at 541, C at 554 and D at 558, and the table starts at
// 572.
const std::vector<Shape> kShapes = {
    {"scrambled", {A, B, C, D}, {.order = {2, 0, 3, 1}}},
    {"reversed with an empty entry", {A, Z, B, C}, {.order = {3, 2, 1, 0}}},
    {"gaps", {A, B, C, D}, {.gaps = {4, 0, 6, 1}, .gapAfter = 5}},
    {"scrambled with gaps", {A, B, C, D}, {.order = {1, 3, 0, 2}, .gaps = {0, 2, 0, 3}, .gapAfter = 1}},
};

// The end of the data area is the start of the table, so filler after the last block counts as
// data area. n must be the number of records in this file.
std::size_t DataEnd(const Bytes& file, std::size_t n) { return file.size() - n * kRecord; }

class UnsoundArchiveTest : public MemoryTest {
protected:
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
};

TEST_F(UnsoundArchiveTest, InsertionKeepsEveryEntryWhole) {
    WriteAll(source, N.data);
    for (const Shape& shape : kShapes) {
        const int n = static_cast<int>(shape.items.size());
        // Row -1 inserts before the first entry. The archive is rebuilt for each row because the
        // edit changes it.
        for (int row = -1; row < n; ++row) {
            SCOPED_TRACE(std::string(shape.what) + ", after row " + std::to_string(row));
            const Built built = BuildAt(archive, shape.items, shape.options);
            InsertEntry(archive, source, N.name, static_cast<std::uint16_t>(n), row);

            std::vector<Item> expected = shape.items;
            expected.insert(expected.begin() + (row + 1), N);
            const auto offsets = ExpectHolds(archive, kHeaderBytes, expected);
            // Growth by exactly 11 + 280 bytes shows that existing gaps were neither closed nor
            // widened.
            EXPECT_EQ(ReadAll(archive).size(), built.bytes.size() + N.data.size() + kRecord);
            // The new data goes where the data of the first following row
            // that has any began; an empty row's offset does not decide it.
            std::size_t x = DataEnd(built.bytes, shape.items.size());
            // In the shape with the empty entry, inserting after row 0 skips Z in row 1 and takes
            // B's offset, 535. If no later row has data, x stays at the table's old start, behind
            // any filler.
            for (int k = row + 1; k < n; ++k) {
                if (!shape.items[static_cast<std::size_t>(k)].data.empty()) {
                    x = built.offsets[static_cast<std::size_t>(k)];
                    break;
                }
            }
            // Must stop the test here, since ExpectHolds returns an empty list for a file that is
            // too short.
            ASSERT_EQ(offsets.size(), expected.size());
            EXPECT_EQ(offsets[static_cast<std::size_t>(row + 1)], x);
            EXPECT_FALSE(HasTempArchive(dir.path()));
        }
    }
}

// Empty records sitting exactly at the insertion point: the one before the
// new entry ends the data before it and stays, the one after moves on.
TEST_F(UnsoundArchiveTest, EmptyRecordsAtTheInsertionPoint) {
    const Item Z2{"empty2.txt", {}, TailOf(6)};
    WriteAll(source, N.data);
    // A lies at 532 to 536 and B at 540 after the gap of 3. Both empty records are then pointed at
    // 540, the very place where the new data will go.
    const Built built = BuildAt(archive, {Z, A, B, Z2}, {.gaps = {0, 0, 3}});
    const std::uint32_t x = built.offsets[2];  // B's data, after a gap
    PatchRecord(archive, 4, 0, 256, x);
    PatchRecord(archive, 4, 3, 256, x);

    InsertEntry(archive, source, N.name, 4, 1);

    const auto offsets = ExpectHolds(archive, kHeaderBytes, {Z, A, N, B, Z2});
    const auto length = static_cast<std::uint32_t>(N.data.size());
    // With x = 540 and 11 new bytes this is {540, 532, 540, 551, 551}. The first and last records
    // had the same offset before; their rows relative to the new entry decide which one moves.
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{x, built.offsets[1], x, x + length, x + length}));
}

// Removes each row of each shape in turn and expects the other blocks and the filler to keep their
// order and bytes. In "gaps", removing B takes out 541 to 547, and the table moves from 572 to
// 565.
TEST_F(UnsoundArchiveTest, RemovalClosesOnlyTheRemovedBlock) {
    for (const Shape& shape : kShapes) {
        const std::size_t n = shape.items.size();
        for (std::size_t row = 0; row < n; ++row) {
            SCOPED_TRACE(std::string(shape.what) + ", row " + std::to_string(row));
            const Built built = BuildAt(archive, shape.items, shape.options);
            RemoveEntry(archive, static_cast<int>(row), static_cast<std::uint16_t>(n));

            std::vector<Item> expected = shape.items;
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(row));
            ExpectHolds(archive, kHeaderBytes, expected);
            // The data area, gaps included, less the removed block.
            const auto o = static_cast<std::ptrdiff_t>(built.offsets[row]);
            const auto len = static_cast<std::ptrdiff_t>(shape.items[row].data.size());
            Bytes area(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(DataEnd(built.bytes, n)));
            // An empty row takes no bytes from the data area; its removal shortens just the table.
            if (len > 0) area.erase(area.begin() + o, area.begin() + o + len);
            const Bytes after = ReadAll(archive);
            // A fatal check, because the comparison below reads as many bytes from the new file as
            // area holds.
            ASSERT_EQ(after.size(), area.size() + (n - 1) * kRecord);
            // Starts behind the header, where the counts have changed; ExpectHolds has already
            // checked those.
            EXPECT_TRUE(std::equal(area.begin() + kHeader, area.end(), after.begin() + kHeader));
        }
    }
}

TEST_F(UnsoundArchiveTest, SwapMovesDataOnlyWhenTheBlocksAdjoin) {
    struct Case {
        const char* what;
        BuildOptions options;
        bool dataMoves;
    };
    // With lengths 5, 7 and 3, the first case puts A at 532 and B at 540, three bytes past A's
    // end. In the second, B ends at 539 where A begins, but the blocks touch in the wrong order
    // for a move. In the third, A at 537 ends at 542 where B begins; in the fourth, A at 535 ends
    // at 540 where B begins.
    const std::vector<Case> cases = {
        {"a gap between the two blocks", {.gaps = {0, 3}}, false},
        {"the second block lies before the first", {.order = {1, 0, 2}}, false},
        {"adjoining blocks after a gap", {.gaps = {5, 0, 2}, .gapAfter = 3}, true},
        {"adjoining blocks out of table order", {.order = {2, 0, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built built = BuildAt(archive, {A, B, C}, c.options);
        SwapWithNext(archive, 0, 3);

        const auto offsets = ExpectHolds(archive, kHeaderBytes, {B, A, C});
        Bytes expected = built.bytes;
        const std::size_t rec0 = RecordAt(expected.size(), 3, 0);
        // Swaps whole records, so name, offset, length and tail travel together. When no data
        // moves, this is the entire change to the file.
        std::swap_ranges(expected.begin() + static_cast<std::ptrdiff_t>(rec0),
                         expected.begin() + static_cast<std::ptrdiff_t>(rec0 + kRecord),
                         expected.begin() + static_cast<std::ptrdiff_t>(rec0 + kRecord));
        if (c.dataMoves) {
            const std::uint32_t start = built.offsets[0];
            // The two blocks trade places within the same 12 bytes, so C and the gaps stay put. In
            // the third case B goes to 537 and A to 544.
            std::copy(B.data.begin(), B.data.end(), expected.begin() + start);
            std::copy(A.data.begin(), A.data.end(), expected.begin() + start + B.data.size());
            // Record 0 is B's by now and the next one A's. Their lengths came along with the swap,
            // so just the offsets need new values.
            PutU32(expected, rec0 + 256, start);
            PutU32(expected, rec0 + kRecord + 256, start + static_cast<std::uint32_t>(B.data.size()));
        }
        ExpectSameBytes(ReadAll(archive), expected);
        if (!c.dataMoves) {
            EXPECT_EQ(offsets, (std::vector<std::uint32_t>{built.offsets[1], built.offsets[0], built.offsets[2]}));
        }
    }
}

TEST_F(UnsoundArchiveTest, DataOutsideTheDataAreaStopsEveryEdit) {
    WriteAll(source, N.data);
    const std::vector<Item> items = {A, B, C, D};
    // The sound archive has 24 data bytes, so this is 532 + 24 = 556.
    const std::size_t dataEnd = DataEnd(Build(items).bytes, 4);
    struct Damage {
        const char* what;
        std::size_t field;
        std::uint32_t value;
    };
    // Each value goes into row 1, whose data is 7 bytes long. In the second case the offset is
    // 553, so the data would end at 560, four bytes into the table.
    const std::vector<Damage> damages = {
        {"offset inside the header", 256, 100},
        {"data running into the table", 256, static_cast<std::uint32_t>(dataEnd - 3)},
        {"offset past the end of the file", 256, 0xFFFFFF00u},
        {"length past the end of the file", 260, 0x7FFFFFFFu},
    };
    struct Edit {
        const char* what;
        std::function<void()> run;
    };
    // Some edits do not touch row 1, such as swapping rows 2 and 3. They must be refused as well,
    // which requires checking records beyond those being edited.
    const std::vector<Edit> edits = {
        {"insert after row 0", [&] { InsertEntry(archive, source, N.name, 4, 0); }},
        {"insert after the last row", [&] { InsertEntry(archive, source, N.name, 4, 3); }},
        {"remove the damaged entry", [&] { RemoveEntry(archive, 1, 4); }},
        {"remove another entry", [&] { RemoveEntry(archive, 3, 4); }},
        {"swap the damaged entry", [&] { SwapWithNext(archive, 0, 4); }},
        {"swap two other entries", [&] { SwapWithNext(archive, 2, 4); }},
    };
    for (const Damage& damage : damages) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(damage.what) + ", " + edit.what);
            // Built afresh for each pair, so an edit that wrongly succeeds cannot affect the next
            // one.
            BuildAt(archive, items);
            PatchRecord(archive, 4, 1, damage.field, damage.value);
            // Read after the patch: a refused edit must leave the damaged file byte for byte as it
            // was.
            const Bytes before = ReadAll(archive);
            EXPECT_EQ(OutcomeOf(edit.run), "ArchiveError");
            ExpectSameBytes(ReadAll(archive), before);
            EXPECT_FALSE(HasTempArchive(dir.path()));
        }
    }
}

// An empty record holds no data, so where its offset points does not matter.
TEST_F(UnsoundArchiveTest, EmptyRecordWithAStrayOffsetDoesNotStopEdits) {
    WriteAll(source, N.data);
    BuildAt(archive, {A, Z, B});
    // Offset 0 lies inside the header, which would be an error for a record with data.
    PatchRecord(archive, 3, 1, 256, 0);
    InsertEntry(archive, source, N.name, 3, 0);
    ExpectHolds(archive, kHeaderBytes, {A, N, Z, B});
    // The edits follow on from each other in one archive, so the count passed is now 4, and row 1
    // is the entry just inserted.
    SwapWithNext(archive, 1, 4);
    ExpectHolds(archive, kHeaderBytes, {A, Z, N, B});
    RemoveEntry(archive, 0, 4);
    ExpectHolds(archive, kHeaderBytes, {Z, N, B});
}

// An empty record whose offset points into the data area, but not where the
// data goes on, does not decide where new data goes: the next record with
// data does, and a sound archive stays sound (data in table order, no gaps).
TEST_F(UnsoundArchiveTest, InsertionAfterAnEmptyRecordWithAStrayOffsetKeepsTheDataInOrder) {
    WriteAll(source, N.data);
    // Built once up front to learn the offsets: A at 532, Z and B at 537, C at 544, data end 547.
    // The stray offsets are therefore 544, 547 and 534.
    const Built built = BuildAt(archive, {A, Z, B, C});
    struct Case {
        const char* what;
        std::uint32_t strayOffset;
    };
    for (const Case& c : {Case{"at the start of a later entry's data", built.offsets[3]},
                          Case{"at the end of the data", static_cast<std::uint32_t>(DataEnd(built.bytes, 4))},
                          Case{"inside an earlier entry's data", built.offsets[0] + 2}}) {
        SCOPED_TRACE(c.what);
        BuildAt(archive, {A, Z, B, C});
        PatchRecord(archive, 4, 1, 256, c.strayOffset);
        InsertEntry(archive, source, N.name, 4, 0);

        const auto offsets = ExpectHolds(archive, kHeaderBytes, {A, N, Z, B, C});
        const std::vector<Item> order = {A, N, Z, B, C};
        // Walks the rows and expects each block to begin where the last one ended: A at 532, N at
        // 537, B at 548 and C at 555. Z is passed over, as its offset carries no meaning.
        std::uint32_t expected = kHeader;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (order[k].data.empty()) continue;
            EXPECT_EQ(offsets[k], expected) << "row " << k;
            expected += static_cast<std::uint32_t>(order[k].data.size());
        }
    }
}

}  // namespace
}  // namespace tarvelo
