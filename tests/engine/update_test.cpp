// Updating an archive from a set of files in one rebuild: the archive
// afterwards is the one built with the changed entries' new bytes and the
// new entries in their rows, the layout kept; the outcome says what was
// done to each file.
#include <gtest/gtest.h>

#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

// Records the game looks up (state byte 0), the rest of each tail its own.
Tail LookedUpTail(std::uint8_t seed) {
    Tail t = TailOf(seed);
    t[0] = 0;
    return t;
}
const Item A{"alpha.sti", Pattern(5, 1), LookedUpTail(1)};
const Item B{"tiles\\b.sti", Pattern(7, 2), LookedUpTail(2)};
const Item C{"c.edt", Pattern(3, 3), LookedUpTail(3)};

struct Expected {
    std::string name;
    UpdateAction action;
    std::int64_t row;
};

class UpdateEntriesTest : public MemoryTest {
protected:
    // Writes each (file name, bytes) beside the archive and gives the
    // entries to update with, named as given.
    std::vector<NewEntry> Files(const std::vector<std::pair<std::string, Bytes>>& files) {
        std::vector<NewEntry> entries;
        int k = 0;
        for (const auto& [name, data] : files) {
            const fs::path source = dir / ("file" + std::to_string(k++));
            WriteAll(source, data);
            entries.push_back({source, name});
        }
        return entries;
    }
    static void ExpectOutcome(const UpdateOutcome& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.entries.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got.entries[i].name, want[i].name) << i;
            EXPECT_EQ(got.entries[i].action, want[i].action) << i;
            EXPECT_EQ(got.entries[i].row, want[i].row) << i;
        }
    }
};

// Out of the game's order: changed entries are replaced in their rows
// (matched with ASCII letters in either case), identical ones left, new
// ones added after the last row in the order given; the data keeps its
// layout, gaps included.
TEST_F(UpdateEntriesTest, ReplacesChangedAddsNewLeavesTheSame) {
    const fs::path archive = dir / "a.slf";
    const BuildOptions layout{.order = {2, 0, 1}, .gaps = {4, 0, 3}};
    BuildAt(archive, {A, B, C}, layout);
    const Bytes newB = Pattern(20, 9), newC = Pattern(1, 8), z = Pattern(6, 7), y = Pattern(2, 6);
    const std::vector<NewEntry> files =
        Files({{"alpha.sti", A.data}, {"TILES\\B.STI", newB}, {"zeta.bin", z}, {"C.edt", newC}, {"y.bin", y}});

    const UpdateOutcome outcome = UpdateEntries(archive, files, 3);

    EXPECT_TRUE(outcome.written);
    Item b = B, c = C;
    b.data = newB;
    c.data = newC;
    BuildOptions grown = layout;
    grown.order = {2, 0, 1, 3, 4};
    const std::vector<Item> expected = {A, b, c, {"zeta.bin", z}, {"y.bin", y}};
    ExpectSameBytes(ReadAll(archive), Build(expected, grown).bytes);
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), expected);
    ExpectOutcome(outcome, {{"alpha.sti", UpdateAction::Left, 0},
                            {"TILES\\B.STI", UpdateAction::Replaced, 1},
                            {"C.edt", UpdateAction::Replaced, 2},
                            {"zeta.bin", UpdateAction::Added, 3},
                            {"y.bin", UpdateAction::Added, 4}});
    EXPECT_FALSE(HasTempArchive(dir.path()));
}

// In the game's order: new entries go where the game's search finds them,
// as add --sorted puts them, with a replacement in the same rebuild.
TEST_F(UpdateEntriesTest, NewEntriesTakeTheirLookupRowsInAnOrderedArchive) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {A, C, B});
    const Bytes d = Pattern(4, 5), b0 = Pattern(9, 4), newB = Pattern(2, 3);
    const std::vector<NewEntry> files = Files({{"d.bin", d}, {"b.bin", b0}, {"tiles\\b.sti", newB}});

    const UpdateOutcome outcome = UpdateEntries(archive, files, 3);

    Item b = B;
    b.data = newB;
    ExpectSameBytes(ReadAll(archive), Build({A, {"b.bin", b0}, C, {"d.bin", d}, b}).bytes);
    ExpectOutcome(outcome, {{"b.bin", UpdateAction::Added, 1},
                            {"d.bin", UpdateAction::Added, 3},
                            {"tiles\\b.sti", UpdateAction::Replaced, 4}});
}

// A dry run, and an update with nothing to change, write nothing.
TEST_F(UpdateEntriesTest, WritesNothingWhenNothingIsToBeWritten) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {A, B, C});
    const Bytes before = ReadAll(archive);

    const UpdateOutcome dry = UpdateEntries(archive, Files({{"c.edt", Pattern(9, 9)}, {"n.bin", {}}}), 3, true);
    EXPECT_FALSE(dry.written);
    ExpectOutcome(dry, {{"c.edt", UpdateAction::Replaced, 2}, {"n.bin", UpdateAction::Added, 3}});
    ExpectSameBytes(ReadAll(archive), before);

    const UpdateOutcome same = UpdateEntries(archive, Files({{"c.edt", C.data}, {"Alpha.sti", A.data}}), 3);
    EXPECT_FALSE(same.written);
    ExpectOutcome(same, {{"Alpha.sti", UpdateAction::Left, 0}, {"c.edt", UpdateAction::Left, 2}});
    ExpectSameBytes(ReadAll(archive), before);
    EXPECT_FALSE(HasTempArchive(dir.path()));
}

// Each file is compared with its entry over all of its bytes, whatever the
// length of the files compared before it: a difference in the last byte,
// past a block of 1 MiB or after a longer file, is a change.
TEST_F(UpdateEntriesTest, EveryByteOfEveryFileIsCompared) {
    const fs::path archive = dir / "a.slf";
    const std::size_t big = (std::size_t{1} << 20) + 5;
    const Item a{"a.bin", Pattern(3, 1)}, b{"b.bin", Pattern(big, 2)}, c{"c.bin", Pattern(big, 3)},
        d{"d.bin", Pattern(10, 4)}, e{"e.bin", Pattern(10, 5)};
    BuildAt(archive, {a, b, c, d, e});
    Item newC = c, newD = d;
    newC.data.back() ^= 0xFF;
    newD.data.back() ^= 0xFF;

    const UpdateOutcome outcome = UpdateEntries(
        archive, Files({{"a.bin", a.data}, {"b.bin", b.data}, {"c.bin", newC.data}, {"d.bin", newD.data}, {"e.bin", e.data}}),
        5);

    ExpectOutcome(outcome, {{"a.bin", UpdateAction::Left, 0},
                            {"b.bin", UpdateAction::Left, 1},
                            {"c.bin", UpdateAction::Replaced, 2},
                            {"d.bin", UpdateAction::Replaced, 3},
                            {"e.bin", UpdateAction::Left, 4}});
    ExpectSameBytes(ReadAll(archive), Build({a, b, newC, newD, e}).bytes);
}

// Entries of 64 KiB and more are compared while the rebuild writes, once a
// change is known (an added file, a file of another length, or the first
// file found to differ): the outcome and the bytes are those of a comparison
// made first. A change in the last byte, after a first block of 1 MiB that
// matches or within one block, is a change; empty and small entries, and
// entries just below 64 KiB, take the first way.
TEST_F(UpdateEntriesTest, LargeEntriesComparedWhileWritingAsBeforeIt) {
    const fs::path archive = dir / "a.slf";
    const std::vector<Item> items = {{"same.bin", Pattern((64 << 10) + 1, 1)},
                                     {"lastbyte.bin", Pattern((std::size_t{1} << 20) + 5, 2)},
                                     {"first.bin", Pattern(200 << 10, 3)},
                                     {"blocks.bin", Pattern((std::size_t{2} << 20) + 7, 4)},
                                     {"empty.bin", {}},
                                     {"small.bin", Pattern(100, 5)},
                                     {"below.bin", Pattern((64 << 10) - 1, 6)}};
    const BuildOptions layout{.order = {3, 0, 6, 1, 5, 2, 4}, .gaps = {0, 9, 0, 17}};
    std::vector<Item> changed = items;
    changed[1].data.back() ^= 0x40;
    changed[2].data.front() ^= 0x40;
    changed[6].data.back() ^= 0x40;
    const Bytes z = Pattern(300, 7);
    struct Case {
        const char* what;
        std::vector<std::size_t> files;  // items given, in this order, with changed bytes where changed
        bool add;                        // z.bin too
        std::vector<Expected> outcome;
    };
    const std::vector<Case> cases = {
        {"with a new file", {0, 1, 2, 3, 4, 5, 6}, true,
         {{"same.bin", UpdateAction::Left, 0},
          {"lastbyte.bin", UpdateAction::Replaced, 1},
          {"first.bin", UpdateAction::Replaced, 2},
          {"blocks.bin", UpdateAction::Left, 3},
          {"empty.bin", UpdateAction::Left, 4},
          {"small.bin", UpdateAction::Left, 5},
          {"below.bin", UpdateAction::Replaced, 6},
          {"z.bin", UpdateAction::Added, 7}}},
        {"only files of their entries' lengths, the first of them changed", {2, 0, 3, 1}, false,
         {{"same.bin", UpdateAction::Left, 0},
          {"lastbyte.bin", UpdateAction::Replaced, 1},
          {"first.bin", UpdateAction::Replaced, 2},
          {"blocks.bin", UpdateAction::Left, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildAt(archive, items, layout);
        std::vector<std::pair<std::string, Bytes>> given;
        std::vector<Item> expected = items;
        for (const std::size_t k : c.files) {
            given.emplace_back(items[k].name, changed[k].data);
            expected[k] = changed[k];
        }
        BuildOptions grown = layout;
        if (c.add) {
            given.emplace_back("z.bin", z);
            expected.push_back({"z.bin", z});
            grown.order.push_back(items.size());
        }

        const UpdateOutcome outcome = UpdateEntries(archive, Files(given), static_cast<std::uint16_t>(items.size()));

        EXPECT_TRUE(outcome.written);
        ExpectOutcome(outcome, c.outcome);
        ExpectSameBytes(ReadAll(archive), Build(expected, grown).bytes);
        EXPECT_FALSE(HasTempArchive(dir.path()));
    }
}

// A large entry whose bytes another record shares is compared before the
// rebuild, as it cannot be replaced alone: the same bytes are left, other
// ones refuse the update.
TEST_F(UpdateEntriesTest, LargeEntryWithSharedBytesIsComparedFirst) {
    const fs::path archive = dir / "a.slf";
    const Item big{"big.bin", Pattern(100 << 10, 1)}, other{"other.bin", Pattern(10, 2)};
    const Built built = Build({big, other});
    Bytes changed = big.data;
    changed.back() ^= 1;
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the same bytes" : "other bytes");
        WriteAll(archive, built.bytes);
        PatchRecord(archive, 2, 1, 256, built.offsets[0]);
        PatchRecord(archive, 2, 1, 260, static_cast<std::uint32_t>(big.data.size()));
        const Bytes before = ReadAll(archive);
        const std::vector<NewEntry> files = Files({{"big.bin", same ? big.data : changed}, {"n.bin", Pattern(3, 3)}});
        if (same) {
            const UpdateOutcome outcome = UpdateEntries(archive, files, 2);
            ExpectOutcome(outcome, {{"big.bin", UpdateAction::Left, 0}, {"n.bin", UpdateAction::Added, 1}});
        } else {
            try {
                UpdateEntries(archive, files, 2);
                ADD_FAILURE() << "not refused";
            } catch (const ArchiveError& e) {
                EXPECT_EQ(e.kind(), ArchiveError::Kind::SharesData) << e.what();
            }
            ExpectSameBytes(ReadAll(archive), before);
        }
    }
}

// All or nothing: a file the update cannot place refuses the whole update
// before anything is written.
TEST_F(UpdateEntriesTest, RefusesWhatItCannotPlaceAndChangesNothing) {
    const fs::path archive = dir / "a.slf";
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::vector<std::pair<std::string, Bytes>> files;
        ArchiveError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"two entries the game cannot tell apart", {A, B, {"ALPHA.STI", Pattern(2, 4)}},
         {{"c.edt", Pattern(1, 1)}, {"alpha.sti", Pattern(3, 3)}}, ArchiveError::Kind::SameName},
        {"two files the game cannot tell apart", {A, B}, {{"new.bin", Pattern(1, 1)}, {"NEW.bin", Pattern(2, 2)}},
         ArchiveError::Kind::SameName},
        {"an unsafe name", {A, B}, {{"c.edt", Pattern(1, 1)}, {"..\\evil.bin", Pattern(2, 2)}},
         ArchiveError::Kind::UnsafeName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildAt(archive, c.items);
        const Bytes before = ReadAll(archive);
        try {
            UpdateEntries(archive, Files(c.files), static_cast<std::uint16_t>(c.items.size()));
            ADD_FAILURE() << "not refused";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        ExpectSameBytes(ReadAll(archive), before);
        EXPECT_FALSE(HasTempArchive(dir.path()));
    }
}

}  // namespace
}  // namespace tarvelo
