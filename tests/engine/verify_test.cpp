// What verify finds, as data: odd archives built byte by byte, and the kinds,
// rows and byte runs of the findings expected of each.
#include <gtest/gtest.h>

#include <functional>

#include "engine/verify.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;
using K = FindingKind;

// A finding without its names and counts: enough to tell one from another.
struct Seen {
    FindingKind kind;
    std::vector<std::size_t> rows{};
    // Runs are half open, so four bytes from 532 are written as 532 to 536. A kind that expects no
    // run leaves this at its default.
    ByteRun data{};
    ByteRun other{};
    // Every field counts. Vectors of these also compare in sequence, so a case must list its
    // findings in the order verify reports them.
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of Seen.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "kind " << static_cast<int>(s.kind) << ", rows";
    for (const std::size_t r : s.rows) *os << ' ' << r;
    *os << ", data " << s.data.from << '-' << s.data.to << ", other " << s.other.from << '-' << s.other.to;
}

std::vector<Seen> SeenOf(const std::vector<Finding>& findings) {
    std::vector<Seen> out;
    for (const Finding& f : findings) {
        Seen s{f.kind, {}, f.data, f.other};
        for (const FindingRow& r : f.rows) s.rows.push_back(r.row);
        out.push_back(std::move(s));
    }
    return out;
}

const Item A{"a.sti", Pattern(4, 1)};
const Item B{"b.sti", Pattern(2, 2)};
const Item C{"c.sti", Pattern(3, 3)};
// A full stop sorts before the letters, so this name falls between a.sti and b.sti, and a table of
// A, Empty, B is still in order.
const Item Empty{"ab.sti", {}};

// Where the data of a sound A, B, C lies, and where its table begins.
constexpr std::int64_t kA = 532, kB = 536, kC = 538, kTable = 541;

struct Case {
    const char* what;
    std::vector<Item> items;
    BuildOptions options{};
    // Left empty, it tests false and the built bytes are written as they are.
    std::function<void(Bytes&)> patch{};  // on the built file
    std::vector<Seen> problems{};
    std::vector<Seen> warnings{};
    bool sortHelps = false;
};

// Sets a 32-bit field of record `row` in a file holding `count` records.
void SetField(Bytes& b, std::size_t count, std::size_t row, std::size_t field, std::uint32_t value) {
    // The record is located from the end of the file, so a patch that also resizes the bytes must
    // set its fields first. Field 256 is the data offset and 260 the length.
    PutU32(b, RecordAt(b.size(), count, row) + field, value);
}

// In the case of a block inside another, B's two bytes move to 533-535, within A's 532-536. Its
// old place, 536-538, is then covered by nothing and becomes a gap, reported with row 2, whose
// block follows it. A gap that runs up to the table has no row. Blocks lying outside the data area
// cover nothing, so with B and C both outside, all of 536-541 is a gap.
const std::vector<Case> kCases = {
    {"sound", {A, B, C}},
    {"no entries", {}},
    {"data in another order than the table", {A, B, C}, {.order = {2, 0, 1}}},
    {"an empty entry may point anywhere", {A, Empty, B},
     {}, [](Bytes& b) { SetField(b, 3, 1, 256, 0); }},
    {"gaps before a block and before the table", {A, B, C}, {.gaps = {0, 2, 0}, .gapAfter = 3},
     {}, {{K::Gap, {1}, {kB, kB + 2}}, {K::Gap, {}, {kTable + 2, kTable + 5}}}},
    {"a block inside another, and the bytes it left", {A, B, C},
     {}, [](Bytes& b) { SetField(b, 3, 1, 256, kA + 1); },
     {{K::Overlap, {1, 0}, {kA + 1, kA + 3}, {kA, kB}}, {K::Gap, {2}, {kB, kC}}}},
    {"data past the table and before the header", {A, B, C},
     {}, [](Bytes& b) { SetField(b, 3, 1, 260, 100); SetField(b, 3, 2, 256, 10); },
     {{K::DataOutside, {1}, {kB, kB + 100}, {kA, kTable}},
      {K::DataOutside, {2}, {10, 13}, {kA, kTable}},
      {K::Gap, {}, {kB, kTable}}}},
    {"a count copy of its own", {A, B}, {}, [](Bytes& b) { PutU32(b, 516, 7); },
     {}, {{K::CountCopyDiffers}}},
    {"shorter than the header", {}, {}, [](Bytes& b) { b.resize(100); }, {{K::FileTooShort}}},
    {"more entries than an archive holds", {A}, {.count = 70000}, {}, {{K::TooManyEntries}}},
    {"a table that does not fit", {A, B}, {.count = 5}, {}, {{K::TableDoesNotFit}}},
    {"out of the game's order", {B, A}, {}, {}, {{K::NotFound, {1}}}, {}, true},
    {"one name in two letter cases", {{"A.STI", Pattern(1, 1)}, {"a.sti", Pattern(1, 2)}}, {}, {},
     {{K::ReadsOther, {1}}, {K::Collision, {0, 1}}}},
    {"a record the game skips", {A, {"0", Pattern(1, 9), {1}}, B}, {}, {},
     {}, {{K::NotLookedUp, {1}}}},
};

class VerifyTest : public MemoryTest {
protected:
    const fs::path archive = dir / "a.slf";
};

TEST_F(VerifyTest, FindsEachFault) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Built built = Build(c.items, c.options);
        if (c.patch) c.patch(built.bytes);
        WriteAll(archive, built.bytes);
        const VerifyFindings v = VerifyArchive(archive);
        EXPECT_EQ(SeenOf(v.problems), c.problems);
        EXPECT_EQ(SeenOf(v.warnings), c.warnings);
        EXPECT_EQ(v.sortHelps, c.sortHelps);
        // Warnings alone leave an archive sound, as with a differing count copy or a record the
        // game skips.
        EXPECT_EQ(v.sound(), c.problems.empty());
    }
}

TEST_F(VerifyTest, FindingsCarryTheArchivesNumbersAndBytes) {
    // A name in Windows-1251 sorts after every ASCII letter to the game.
    const std::string karta = "\xEA\xE0\xF0\xF2\xE0.sti";
    // Looking up a.sti compares it with row 0, which sorts after it, so the search turns away from
    // row 1, where it really is.
    Built built = Build({{karta, Pattern(1, 1)}, A});
    PutU32(built.bytes, 516, 9);
    WriteAll(archive, built.bytes);
    VerifyFindings v = VerifyArchive(archive);
    EXPECT_EQ(v.count, 2u);
    // An ASSERT, since the lines below index the vector and must not run if it is empty.
    ASSERT_EQ(v.warnings.size(), 1u);
    EXPECT_EQ(v.warnings[0].count, 2u);
    EXPECT_EQ(v.warnings[0].countCopy, 9u);
    ASSERT_EQ(v.problems.size(), 1u);
    // This refers into v, so it must not be used once v is assigned again below.
    const Finding& miss = v.problems[0];
    EXPECT_EQ(miss.kind, K::NotFound);
    EXPECT_EQ(miss.rows, (std::vector<FindingRow>{{1, A.name}}));
    EXPECT_EQ(miss.lastCompared, (FindingRow{0, karta}));
    EXPECT_FALSE(miss.found.has_value());

    // The two names are equal to the game, so looking up row 1 stops at row 0. That gives one
    // finding for the misread row and another for the pair.
    WriteAll(archive, Build({{"X.STI", Pattern(1, 1)}, {"x.sti", Pattern(1, 2)}}).bytes);
    v = VerifyArchive(archive);
    ASSERT_EQ(v.problems.size(), 2u);
    EXPECT_EQ(v.problems[0].rows, (std::vector<FindingRow>{{1, "x.sti"}}));
    EXPECT_EQ(v.problems[0].found, (FindingRow{0, "X.STI"}));
    EXPECT_EQ(v.problems[0].lastCompared, (FindingRow{0, "X.STI"}));
    EXPECT_EQ(v.problems[1].rows, (std::vector<FindingRow>{{0, "X.STI"}, {1, "x.sti"}}));

    Bytes tiny(300, 0);
    WriteAll(archive, tiny);
    EXPECT_EQ(VerifyArchive(archive).problems.at(0).fileSize, 300);

    // The header claims four entries while only two records are written.
    Built many = Build({A, B}, {.count = 4});
    WriteAll(archive, many.bytes);
    // Taken by value, because the findings it comes from are a temporary that ends with this
    // statement.
    const Finding table = VerifyArchive(archive).problems.at(0);
    EXPECT_EQ(table.count, 4u);
    EXPECT_EQ(table.fileSize, static_cast<std::int64_t>(many.bytes.size()));
}

}  // namespace
}  // namespace tarvelo
