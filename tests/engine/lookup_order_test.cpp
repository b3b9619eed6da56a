// The game's lookup order: the compare, the simulated search, the row a new
// name belongs at, and sorting an archive's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "engine/lookup_order.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(LookupCompare, MatchesTheCRuntimesCaseInsensitiveCompare) {
    struct Case {
        std::string a, b;
        int expected;  // sign of compare(a, b)
    };
    const std::vector<Case> cases = {
        {"abc", "ABC", 0},
        {"Tiles\\Grass.STI", "tiles\\grass.sti", 0},
        {"a", "B", -1},  // plain bytes would put B (0x42) before a (0x61)
        // `\` 0x5C < `_` 0x5F < letters, which compare lowered (0x61-0x7A).
        {"a\\b", "a_b", -1},
        {"a_b", "aab", -1},
        {"a_b", "aAb", -1},  // plain bytes: A (0x41) before _
        {"a\\b", "aZb", -1},  // plain bytes: Z (0x5A) before `\`
        {"[", "Z", -1},       // [ 0x5B against z 0x7A
        {"`", "A", -1},       // ` 0x60 against a 0x61
        {"{", "Z", 1},        // { 0x7B after z
        {"a/b", "a\\b", -1},  // `/` and `\` are the bytes they are
        {"a.sti", "a\\b", -1},
        // Bytes from 0x80 up are never lowered and compare unsigned.
        {"\xC0", "\xE0", -1},  // Cyrillic А and а in Windows-1251: two names
        {"z", "\x80", -1},
        {"\xFF", "\xFE", 1},
        // The shorter name first when one starts the other.
        {"a", "a.sti", -1},
        {"tiles", "tiles\\a", -1},
        {"TILES", "tiles\\a", -1},
        {"", "", 0},
        {"", "\x01", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.a + "\" against \"" + c.b + "\"");
        EXPECT_EQ(Sign(CompareLookupNames(c.a, c.b)), c.expected);
        EXPECT_EQ(Sign(CompareLookupNames(c.b, c.a)), -c.expected);
    }
}

// A record: its name, and * in front when its state byte is not 0.
std::vector<LookupRecord> Records(const std::vector<std::string>& texts) {
    std::vector<LookupRecord> records;
    for (const std::string& s : texts) {
        const bool skipped = !s.empty() && s[0] == '*';
        records.push_back({skipped ? s.substr(1) : s, !skipped});
    }
    return records;
}

// One line per finding, so that a case reads as what verify would say.
std::vector<std::string> Findings(const LookupCheck& c) {
    std::vector<std::string> out;
    for (const LookupMiss& m : c.misses) {
        out.push_back("row " + std::to_string(m.row) + " missed, " +
                      (m.found ? "finds row " + std::to_string(m.foundRow) : std::string("finds nothing")) +
                      ", last compared row " + std::to_string(m.lastCompared));
    }
    for (const LookupCollision& col : c.collisions) {
        std::string rows;
        for (const std::size_t r : col.rows) rows += " " + std::to_string(r);
        out.push_back("same name in rows" + rows);
    }
    for (const std::size_t r : c.skipped) out.push_back("row " + std::to_string(r) + " skipped");
    return out;
}

TEST(LookupCheck, SimulatesTheGamesSearchForEveryEntry) {
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::vector<std::string> findings;
        bool ordered;
    };
    const std::vector<Case> cases = {
        {"an empty table", {}, {}, true},
        {"a table in order", {"a", "b", "c", "d"}, {}, true},
        // The first probe of two records is the lower one: a search that
        // probed the upper middle first would miss row 0 instead.
        {"two records out of order", {"b", "a"}, {"row 1 missed, finds nothing, last compared row 0"}, false},
        {"one record put too late",
         {"a", "b", "c", "d", "e", "f", "z", "g"},
         {"row 7 missed, finds nothing, last compared row 6"},
         false},
        {"in byte order but not in the game's", {"Z.sti", "_a.sti"},
         {"row 1 missed, finds nothing, last compared row 0"}, false},
        // Were row 1 searched, the search for a would compare with it first
        // and go on above it, never reaching row 0.
        {"a skipped record is not searched", {"a", "*0", "b"}, {"row 1 skipped"}, true},
        {"a searched record out of order among skipped ones", {"b", "*z", "a"},
         {"row 2 missed, finds nothing, last compared row 0", "row 1 skipped"}, false},
        // Both searches compare with row 1 first and stop there.
        {"one name in two letter cases, in order", {"A.STI", "a.sti", "b"},
         {"row 0 missed, finds row 1, last compared row 1", "same name in rows 0 1"}, true},
        {"one name in two letter cases, out of order", {"a.sti", "b", "A.STI"},
         {"row 2 missed, finds row 0, last compared row 0", "same name in rows 0 2"}, false},
        {"one name three times", {"x", "X", "x"},
         {"row 0 missed, finds row 1, last compared row 1", "row 2 missed, finds row 1, last compared row 1",
          "same name in rows 0 1 2"},
         true},
        {"the same name among skipped records", {"a", "*A"}, {"row 1 skipped"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LookupRecord> records = Records(c.records);
        const LookupCheck check = CheckLookupOrder("maps\\", records);
        EXPECT_EQ(Findings(check), c.findings);
        EXPECT_EQ(InLookupOrder("maps\\", records), c.ordered);
    }
}

TEST(LookupCheck, RowOfANewNameKeepsTheOrder) {
    struct Case {
        std::vector<std::string> records;
        std::string name;
        int after;
    };
    const std::vector<Case> cases = {
        {{}, "a", -1},
        {{"b", "d"}, "a", -1},
        {{"b", "d"}, "c", 0},
        {{"b", "d"}, "e", 1},
        {{"b", "d"}, "B", 0},  // after an equal name
        {{"b", "d"}, "D", 1},
        {{"b", "tiles\\a"}, "tiles_a", 1},
        {{"b", "tiles_a"}, "tiles\\a", 0},
        // Skipped records do not count: the new name goes right before the
        // first searched record that sorts after it.
        {{"b", "*z", "d"}, "c", 1},
        {{"*z", "b"}, "a", 0},
        {{"b", "*a"}, "c", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " into " + std::to_string(c.records.size()) + " records");
        EXPECT_EQ(LookupInsertionRow(Records(c.records), c.name), c.after);
    }
}

TEST(LookupPlacement, PlacesNewNamesOrSaysWhyNoRowIsRight) {
    using Refusal = LookupPlacement::Refusal;
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::vector<std::string> names;
        Refusal refusal;
        std::vector<int> rows;  // when placed
        std::size_t name = 0;   // when refused for a name
        std::size_t other = 0;
    };
    const std::vector<Case> cases = {
        {"one name into an ordered table", {"b", "d"}, {"c"}, Refusal::None, {0}},
        // Each row counts the names placed before it: "a" takes row 0, so
        // "c" goes after "b", now row 1, and "e" after "d", now row 3.
        {"names landing among each other", {"b", "d"}, {"e", "a", "c"}, Refusal::None, {1, -1, 1}},
        {"names in a row of their own", {"b"}, {"c2", "c1"}, Refusal::None, {0, 0}},
        {"a skipped record out of order is no disorder", {"b", "*a", "d"}, {"c"}, Refusal::None, {1}},
        {"an empty table", {}, {"b", "a"}, Refusal::None, {-1, -1}},
        {"a table out of order", {"d", "b"}, {"c"}, Refusal::NotInOrder, {}},
        {"a table out of order refuses before any name", {"d", "b"}, {"D"}, Refusal::NotInOrder, {}},
        {"a name equal to an entry in another case", {"a", "b", "c"}, {"x", "B"}, Refusal::SameAsEntry, {}, 1, 1},
        {"the first of equal entries is named", {"a", "b", "B"}, {"b"}, Refusal::SameAsEntry, {}, 0, 1},
        {"a skipped entry is no other name", {"a", "*b"}, {"B"}, Refusal::None, {1}},
        {"two new names equal to each other", {"a"}, {"x.sti", "y", "X.STI"}, Refusal::SameAsNew, {}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LookupPlacement placed = PlaceInLookupOrder("maps\\", Records(c.records), c.names);
        EXPECT_EQ(placed.refusal, c.refusal);
        EXPECT_EQ(placed.rows, c.rows);
        if (c.refusal == Refusal::SameAsEntry || c.refusal == Refusal::SameAsNew) {
            EXPECT_EQ(placed.name, c.name);
            EXPECT_EQ(placed.other, c.other);
        }
    }
}

// Random names from the bytes whose order matters, many of them equal to
// another in some letter case.
std::string RandomName(std::mt19937& rng) {
    static const std::string alphabet = "aAbBzZ_\\/.[`\xC0\xE0\xFF";
    std::string name(rng() % 4, ' ');
    for (char& c : name) c = alphabet[rng() % alphabet.size()];
    return name;
}

TEST_F(MemoryTest, SortPutsARandomTableInTheGamesOrderAndMovesRecordsOnly) {
    std::mt19937 rng(14);
    std::vector<Item> items;
    for (std::size_t k = 0; k < 80; ++k) {
        Item item{RandomName(rng), Pattern(rng() % 40, static_cast<std::uint8_t>(k)), TailOf(static_cast<std::uint8_t>(k))};
        if (k % 4 != 0) item.tail[0] = 0;  // a quarter of the records the game skips
        items.push_back(std::move(item));
    }
    const Bytes header = ForeignHeader();  // LibraryPath "Data\Other"
    const fs::path archive = dir / "a.slf";
    const Bytes before = BuildAt(archive, items, {.header = header}).bytes;
    const std::size_t dataEnd = before.size() - items.size() * kRecord;

    // What a plain sort by the same compare gives; equal names keep their order.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CompareLookupNames("Data\\Other" + items[a].name, "Data\\Other" + items[b].name) < 0;
    });
    std::vector<Item> sorted;
    std::size_t moved = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(items[order[k]]);
        moved += order[k] != k;
    }
    ASSERT_GT(moved, 0u);

    const SortOutcome outcome = SortArchive(archive, static_cast<std::uint16_t>(items.size()));
    EXPECT_EQ(outcome.moved, moved);
    const Bytes after = ReadAll(archive);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(dataEnd), after.begin()))
        << "the header and the data stay byte for byte";
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto from = before.begin() + static_cast<std::ptrdiff_t>(dataEnd + order[k] * kRecord);
        EXPECT_TRUE(std::equal(from, from + kRecord, after.begin() + static_cast<std::ptrdiff_t>(dataEnd + k * kRecord)))
            << "record of row " << k << " is the whole record of row " << order[k];
    }
    ExpectHolds(archive, header, sorted);  // every entry still extracts to its bytes

    // The game now finds every name, or one equal to it.
    EXPECT_FALSE(outcome.after.collisions.empty());
    for (const LookupMiss& m : outcome.after.misses) {
        EXPECT_TRUE(m.found) << "row " << m.row;
        EXPECT_EQ(CompareLookupNames(sorted[m.row].name, sorted[m.foundRow].name), 0) << "row " << m.row;
    }
    ASSERT_EQ(outcome.records.size(), sorted.size());
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        EXPECT_EQ(outcome.records[k].name, sorted[k].name);
        EXPECT_EQ(outcome.records[k].lookedUp, sorted[k].tail[0] == 0);
    }
}

TEST_F(EngineTest, SortOfASortedArchiveWritesNothing) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {{"a.sti", Pattern(5, 1)}, {"B.sti", Pattern(3, 2)}, {"b.STI", {}}, {"tiles\\c", Pattern(4, 3)}});
    const Bytes before = ReadAll(archive);
    // An old time: a file written again or put in its place would carry a new one.
    const fs::file_time_type old = fs::last_write_time(archive) - std::chrono::hours(24);
    fs::last_write_time(archive, old);

    const SortOutcome outcome = SortArchive(archive, 4);
    EXPECT_EQ(outcome.moved, 0u);
    EXPECT_EQ(outcome.after.collisions.size(), 1u);
    EXPECT_EQ(fs::last_write_time(archive), old) << "the archive was written or replaced";
    EXPECT_EQ(ReadAll(archive), before);
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"a.slf"});
}


// An insert in lookup order works its rows out from the table it holds, with
// no count from the caller: the archive is the one the rows the game's order
// asks for give.
TEST_F(EngineTest, InsertInLookupOrderPutsEachFileWhereTheGameLooks) {
    const std::vector<Item> items = {{"a.sti", Pattern(5, 1)}, {"c.sti", Pattern(3, 2)}, {"tiles\\b", Pattern(4, 3)}};
    const fs::path got = dir / "got.slf";
    const fs::path want = dir / "want.slf";
    BuildAt(got, items);
    BuildAt(want, items);
    WriteAll(dir / "z.bin", Pattern(6, 4));
    WriteAll(dir / "b.bin", Pattern(2, 5));
    WriteAll(dir / "u.bin", Pattern(7, 6));
    const std::vector<NewEntry> entries = {{dir / "z.bin", "Z.txt"}, {dir / "b.bin", "b.sti"}, {dir / "u.bin", "_x"}};

    InsertEntries(got, entries, std::nullopt, kInLookupOrder);
    // "Z.txt" after the last row; "b.sti" after "a.sti"; "_" sorts before every letter.
    InsertEntries(want, entries, 3, std::vector<int>{2, 0, -1});
    ExpectSameBytes(ReadAll(got), ReadAll(want));
    const ListResult listed = ListArchive(got);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"_x", "a.sti", "b.sti", "c.sti", "tiles\\b", "Z.txt"}));
}

// What keeps an insert in lookup order from its rows, found under its own
// hold, refuses it with the archive left as it was.
TEST_F(EngineTest, InsertInLookupOrderRefusesWhereNoRowIsRight) {
    WriteAll(dir / "new.bin", Pattern(3, 9));
    struct Case {
        const char* what;
        std::vector<std::string> table;  // names of the archive's entries
        std::vector<std::string> names;  // of the new files, all from new.bin
        ArchiveError::Kind kind;
        std::int64_t row = -1;           // IndistinctName: the entry, or -1
        std::int64_t file = -1;          // the file refused
        std::int64_t otherFile = -1;     // the file it cannot be told from
        std::string sentence{};          // what(), when checked
    };
    const std::vector<Case> cases = {
        {"a table out of order", {"b", "a"}, {"c"}, ArchiveError::Kind::NotInLookupOrder},
        {"a name equal to an entry's in another case", {"a.txt", "c.txt"}, {"x", "C.TXT"},
         ArchiveError::Kind::IndistinctName, 1, 1, -1,
         "The game cannot tell C.TXT apart from entry 1 (c.txt): it would read only one of them"},
        {"two new names the game cannot tell apart", {"a.txt"}, {"one.txt", "b", "ONE.TXT"},
         ArchiveError::Kind::IndistinctName, -1, 2, 0,
         "The game cannot tell ONE.TXT apart from one.txt: it would read only one of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir / "a.slf";
        std::vector<Item> items;
        for (const std::string& name : c.table) items.push_back({name, Pattern(2, 1)});
        BuildAt(archive, items);
        const Bytes before = ReadAll(archive);
        std::vector<NewEntry> entries;
        for (const std::string& name : c.names) entries.push_back({dir / "new.bin", name});
        try {
            InsertEntries(archive, entries, std::nullopt, kInLookupOrder);
            ADD_FAILURE() << "inserted";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            if (c.kind == ArchiveError::Kind::IndistinctName) {
                const ArchiveError::Details& d = e.details();
                EXPECT_EQ(d.row, c.row);
                EXPECT_EQ(d.file, c.file);
                EXPECT_EQ(d.givenName, c.names[static_cast<std::size_t>(c.file)]);
                if (c.row >= 0) {
                    EXPECT_EQ(d.entryName, c.table[static_cast<std::size_t>(c.row)]);
                } else {
                    EXPECT_EQ(d.otherFile, c.otherFile);
                    EXPECT_EQ(d.otherName, c.names[static_cast<std::size_t>(c.otherFile)]);
                }
            }
            if (!c.sentence.empty()) {
                EXPECT_EQ(std::string(e.what()), c.sentence);
            }
        }
        ExpectSameBytes(ReadAll(archive), before);
        EXPECT_FALSE(HasTempArchive(dir.path()));
    }
    // A table that does not fit in the file is refused before any row is
    // worked out.
    const fs::path damaged = dir / "damaged.slf";
    BuildAt(damaged, {{"a", Pattern(2, 1)}}, {.count = 9});
    try {
        InsertEntries(damaged, {{dir / "new.bin", "b"}}, std::nullopt, kInLookupOrder);
        ADD_FAILURE() << "inserted";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::TableDoesNotFit);
    }
}

}  // namespace
}  // namespace tarvelo
