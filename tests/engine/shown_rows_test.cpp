// An edit or extraction given the rows a person chose acts on those records
// or on none: another program may reorder an archive without changing its
// count while a question is up. Edits also say where the data of the rows
// they wrote lies, for a front end that keeps it, and refuse new names that
// no tool could extract safely.
#include <gtest/gtest.h>

#include <optional>

#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;
using Kind = ArchiveError::Kind;

const Item A{"a.sti", Pattern(5, 1), TailOf(1)};
const Item B{"maps\\b.edt", Pattern(7, 2), TailOf(2)};
const Item C{"c.sti", Pattern(3, 3), TailOf(3)};

struct StaleCase {
    const char* what;
    // Acts on the archive of A, B, C as if row 1 still held B.
    std::function<void(const fs::path& archive, const fs::path& source, const fs::path& out, const ShownRow& b)> act;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.what; }

class StaleRowTest : public EngineTestWithParam<StaleCase> {};

// The person chose row 1, maps\b.edt; meanwhile another program moved row 0
// down, so row 1 holds a.sti and the count is the same.
TEST_P(StaleRowTest, RefusesAndChangesNothing) {
    const fs::path archive = dir / "maps.slf";
    const fs::path source = dir / "new.bin";
    const fs::path out = dir / "out.bin";
    WriteAll(source, Pattern(4, 9));
    BuildAt(archive, {A, B, C});
    const ShownRow shownB{1, B.name, ListArchive(archive).places[1]};
    SwapWithNext(archive, 0, 3);
    const Bytes before = ReadAll(archive);

    std::optional<ArchiveError> caught;
    try {
        GetParam().act(archive, source, out, shownB);
    } catch (const ArchiveError& e) {
        caught = e;
    }
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->kind(), Kind::RowChanged);
    EXPECT_EQ(caught->details().row, 1);
    EXPECT_EQ(caught->details().entryName, A.name);
    EXPECT_EQ(caught->details().shownName, B.name);
    ExpectSameBytes(ReadAll(archive), before);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"maps.slf", "new.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, StaleRowTest,
    ::testing::Values(StaleCase{"remove", [](auto& a, auto&, auto&, auto& b) { RemoveEntry(a, 1, 3, nullptr, {b}); }},
                      StaleCase{"insert after it",
                                [](auto& a, auto& s, auto&, auto& b) { InsertEntry(a, s, "n.bin", 3, 1, {b}); }},
                      StaleCase{"move it down", [](auto& a, auto&, auto&, auto& b) { SwapWithNext(a, 1, 3, {b}); }},
                      StaleCase{"move the row above down onto it",
                                [](auto& a, auto&, auto&, auto& b) {
                                    SwapWithNext(a, 0, 3, {ShownRow{0, B.name, std::nullopt}, b});
                                }},
                      StaleCase{"extract", [](auto& a, auto&, auto& o, auto& b) { ExtractEntry(a, 1, 3, o, nullptr, &b); }}),
    CaseName());

using ShownRowTest = EngineTest;

// Two entries of one name trade places: only where their data lies tells
// them apart, so a row shown with its place is refused, and one shown by
// name alone (what a script knows) is taken.
TEST_F(ShownRowTest, SameNameElsewhereIsAnotherRecord) {
    const fs::path archive = dir / "x.slf";
    const Item first{"x.sti", Pattern(5, 1), TailOf(1)};
    const Item second{"x.sti", Pattern(9, 2), TailOf(2)};
    BuildAt(archive, {first, second, C});
    const ListResult listed = ListArchive(archive);
    SwapWithNext(archive, 0, 3);

    EXPECT_THROW(RemoveEntry(archive, 0, 3, nullptr, {ShownRow{0, first.name, listed.places[0]}}), ArchiveError);
    RemoveEntry(archive, 0, 3, nullptr, {ShownRow{0, first.name, std::nullopt}});
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {first, C});
}

// What an edit says of the new table is what the archive then lists, in
// a layout where the data does not lie in table order and has gaps.
TEST_F(ShownRowTest, PlacesAfterAnEditAreTheArchives) {
    const fs::path archive = dir / "p.slf";
    const fs::path source = dir / "n.bin";
    WriteAll(source, Pattern(6, 7));
    const Item D{"d.sti", {}, TailOf(4)};
    BuildAt(archive, {A, B, C, D}, {.order = {2, 0, 3, 1}, .gaps = {3, 0, 5, 1}});

    auto expectListed = [&](const PlacesAfter& after, const char* edit) {
        const std::vector<RecordPlace> listed = ListArchive(archive).places;
        ASSERT_LE(after.first + after.places.size(), listed.size()) << edit;
        for (std::size_t k = 0; k < after.places.size(); ++k) {
            EXPECT_EQ(after.places[k], listed[after.first + k]) << edit << ", row " << after.first + k;
        }
    };
    PlacesAfter after;
    InsertEntry(archive, source, "n.bin", 4, 1, {ShownRow{1, B.name, ListArchive(archive).places[1]}}, &after);
    EXPECT_EQ(after.first, 0u);
    EXPECT_EQ(after.places.size(), 5u);
    expectListed(after, "insert");

    RemoveEntry(archive, 0, 5, nullptr, {ShownRow{0, A.name, std::nullopt}}, &after);
    EXPECT_EQ(after.places.size(), 4u);
    expectListed(after, "remove");

    // Rows 1 and 2 now hold n.bin and c.sti, whose data lie side by side:
    // the move exchanges the data too, c.sti's going where n.bin's began.
    const std::vector<RecordPlace> beforeMove = ListArchive(archive).places;
    SwapWithNext(archive, 1, 4, {}, &after);
    EXPECT_EQ(after.first, 1u);
    ASSERT_EQ(after.places.size(), 2u);
    EXPECT_EQ(after.places[0], (RecordPlace{beforeMove[1].offset, beforeMove[2].length}));
    expectListed(after, "move");
}

// Names Tarvelo's own extraction refuses are not added either: an archive
// holding one is a path-traversal trap for other tools.
TEST_F(ShownRowTest, UnsafeNewNamesAreRefusedBeforeAnythingIsWritten) {
    const fs::path archive = dir / "u.slf";
    const fs::path source = dir / "n.bin";
    WriteAll(source, Pattern(4, 9));
    BuildAt(archive, {A});
    const Bytes before = ReadAll(archive);
    const std::pair<std::string, NameFault> cases[] = {
        {"..\\..\\a.sti", NameFault::ParentFolder}, {"maps\\..\\..\\evil.exe", NameFault::ParentFolder},
        {"\\abs.sti", NameFault::Absolute},         {"/etc/x", NameFault::Absolute},
        {"C:a.sti", NameFault::DriveLetter},        {"maps\\", NameFault::NoFileName},
    };
    for (const auto& [name, fault] : cases) {
        std::optional<ArchiveError> caught;
        try {
            InsertEntry(archive, source, name, 1, 0);
        } catch (const ArchiveError& e) {
            caught = e;
        }
        ASSERT_TRUE(caught.has_value()) << name;
        EXPECT_EQ(caught->kind(), Kind::UnsafeName) << name;
        EXPECT_EQ(caught->details().nameFault, fault) << name;
        EXPECT_EQ(caught->details().entryName, name);
    }
    ExpectSameBytes(ReadAll(archive), before);
    EXPECT_EQ(NewEntryName("tiles/grass.sti"), "tiles\\grass.sti");
}

}  // namespace
}  // namespace tarvelo
