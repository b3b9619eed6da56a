// Insertion, removal and reordering on sound archives (data right after the
// header, in table order, no gaps): every edit must give exactly the file
// that holds the expected entries, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <random>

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
const Item N{"new\\file.bin", Pattern(11, 6)};  // a new record's last 16 bytes are zero
const Item N0{"zero.bin", {}};
const Item NLong{std::string(150, 'L') + std::string(150, 'M'), Pattern(4, 7)};

// The header of other tools' archives, so that every edit below also shows
// that the header is carried over except for the counts.
const Bytes kHeaderBytes = ForeignHeader();

struct InsertCase {
    const char* what;
    std::vector<Item> before;
    int row;
    Item added;
    std::vector<Item> after;
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.what; }

class InsertEntryTest : public MemoryTestWithParam<InsertCase> {};

TEST_P(InsertEntryTest, WritesTheExpectedArchive) {
    const InsertCase& c = GetParam();
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, c.before, {.header = kHeaderBytes});
    WriteAll(source, c.added.data);

    InsertEntry(archive, source, c.added.name, static_cast<std::uint16_t>(c.before.size()), c.row);

    ExpectSameBytes(ReadAll(archive), Build(c.after, {.header = kHeaderBytes}).bytes);
    ExpectHolds(archive, kHeaderBytes, c.after);
    EXPECT_EQ(ReadAll(source), c.added.data);
    EXPECT_FALSE(HasTempArchive(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertEntryTest,
    ::testing::Values(InsertCase{"into an empty archive", {}, -1, N, {N}},
                      InsertCase{"into an empty archive at any row", {}, 7, N, {N}},
                      InsertCase{"after the last row", {A, B, C}, 2, N, {A, B, C, N}},
                      InsertCase{"after row 0", {A, B, C}, 0, N, {A, N, B, C}},
                      InsertCase{"before all rows", {A, B, C}, -1, N, {N, A, B, C}},
                      InsertCase{"a file of 0 bytes", {A, B, C}, 1, N0, {A, B, N0, C}},
                      InsertCase{"a name of 300 bytes", {A, B}, 0, NLong, {A, NLong, B}},
                      InsertCase{"before an empty entry", {A, E, C}, 0, N, {A, N, E, C}},
                      InsertCase{"after an empty entry", {A, E, C}, 1, N, {A, E, N, C}},
                      InsertCase{"after an empty last entry", {A, E}, 1, N, {A, E, N}}),
    CaseName());

// Several files in one rebuild, each after a row of its own: the same file
// as one InsertEntry after another, whatever order the rows come in.
class InsertEntriesTest : public MemoryTest {};

TEST_F(InsertEntriesTest, EachFileAtItsOwnRowAsSeparateInsertionsWouldPutIt) {
    const std::vector<Item> added = {N, N0, NLong, {"last.bin", Pattern(6, 8)}};
    struct Case {
        const char* what;
        std::vector<Item> before;
        std::vector<int> rows;
    };
    const std::vector<Case> cases = {
        {"one after another", {A, B, C}, {0, 1, 2, 3}},
        {"each before the one before it", {A, B, C}, {2, 1, 0, -1}},
        {"back and forth across empty entries", {A, E, B, E2, C}, {3, -1, 6, 1}},
        {"into an empty archive", {}, {-1, 0, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path got = dir / "got.slf";
        const fs::path want = dir / "want.slf";
        BuildAt(got, c.before, {.header = kHeaderBytes});
        BuildAt(want, c.before, {.header = kHeaderBytes});
        std::vector<NewEntry> entries;
        auto count = static_cast<std::uint16_t>(c.before.size());
        for (std::size_t i = 0; i < added.size(); ++i) {
            const fs::path source = dir / ("source" + std::to_string(i));
            WriteAll(source, added[i].data);
            entries.push_back({source, added[i].name});
            InsertEntry(want, source, added[i].name, count++, c.rows[i]);
        }

        ProgressLog log;
        InsertEntries(got, entries, static_cast<std::uint16_t>(c.before.size()), c.rows, {}, nullptr, &log);

        ExpectSameBytes(ReadAll(got), ReadAll(want));
        EXPECT_FALSE(HasTempArchive(dir.path()));
        // Progress in bytes of the new archive: its size first, then its
        // data area as it is written, then the size once it is in place.
        const auto size = static_cast<std::int64_t>(fs::file_size(got));
        ASSERT_GE(log.calls.size(), 2u);
        EXPECT_EQ(log.calls.front(), std::pair(ProgressLog::kMax, size));
        EXPECT_EQ(log.calls.back(), std::pair(ProgressLog::kPosition, size));
        std::int64_t stepped = 0;
        for (const auto& [kind, value] : log.calls) {
            if (kind == ProgressLog::kStep) stepped += value;
        }
        EXPECT_EQ(stepped, size - static_cast<std::int64_t>(count) * static_cast<std::int64_t>(kRecord));
    }
}

// Tables of thousands of records are rewritten a block at a time, records
// that keep their offsets copied file to file and the rest read again with
// new offsets: rows chosen around the blocks' edges, with the data in table
// order (empty entries among them) and in the reverse order, where records
// before the new one move and those after it stay.
TEST_F(InsertEntriesTest, LargeTablesAsTheOrderOfTheDataSays) {
    constexpr std::size_t kCount = 5000;
    const std::vector<int> rows = {1023, 0, 4000, 1025, 2047, 5004, -1};
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "data in the reverse order" : "data in table order");
        std::vector<Item> items;
        for (std::size_t k = 0; k < kCount; ++k) {
            const std::size_t size = reversed ? 1 + k % 4 : k % 4;  // reversed: no empty entries
            items.push_back({"e" + std::to_string(k), Pattern(size, static_cast<std::uint8_t>(k)),
                             TailOf(static_cast<std::uint8_t>(k % 251))});
        }
        std::vector<std::size_t> order;  // rows in the order their data lies
        for (std::size_t k = 0; k < kCount; ++k) order.push_back(reversed ? kCount - 1 - k : k);
        const fs::path archive = dir / "big.slf";
        BuildAt(archive, items, {.header = kHeaderBytes, .order = order});

        std::vector<NewEntry> entries;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Item added{"new" + std::to_string(i), Pattern(3 + i, static_cast<std::uint8_t>(100 + i))};
            const fs::path source = dir / ("source" + std::to_string(i));
            WriteAll(source, added.data);
            entries.push_back({source, added.name});
            // The new row's data goes right before that of the row after it,
            // or after all data; in table order an empty row after it sits
            // at that place and moves on with the rest.
            const auto row = static_cast<std::size_t>(rows[i] + 1);
            for (std::size_t& o : order) o += o >= row ? 1 : 0;
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(row), added);
            const std::size_t next = row + 1;
            order.insert(next < items.size() ? std::find(order.begin(), order.end(), next) : order.end(), row);
        }

        InsertEntries(archive, entries, static_cast<std::uint16_t>(kCount), rows);

        ExpectSameBytes(ReadAll(archive), Build(items, {.header = kHeaderBytes, .order = order}).bytes);
        EXPECT_FALSE(HasTempArchive(dir.path()));
    }
}

TEST_F(InsertEntriesTest, ARowOutsideTheGrownTableChangesNothing) {
    const fs::path archive = dir / "a.slf";
    const Bytes original = BuildAt(archive, {A, B}).bytes;
    WriteAll(dir / "n.bin", N.data);
    const std::vector<NewEntry> two = {{dir / "n.bin", "n1"}, {dir / "n.bin", "n2"}};
    for (const std::vector<int>& rows : {std::vector<int>{1, 3}, std::vector<int>{-2, 0}, std::vector<int>{2, 0}}) {
        EXPECT_THROW(InsertEntries(archive, two, 2, rows), ArchiveError);
        ExpectSameBytes(ReadAll(archive), original);
    }
}

struct RemoveCase {
    const char* what;
    std::vector<Item> before;
    int row;
    std::vector<Item> after;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.what; }

class RemoveEntryTest : public MemoryTestWithParam<RemoveCase> {};

TEST_P(RemoveEntryTest, WritesTheExpectedArchiveAndReportsProgress) {
    const RemoveCase& c = GetParam();
    const fs::path archive = dir / "a.slf";
    const Built built = BuildAt(archive, c.before, {.header = kHeaderBytes});
    const auto n = static_cast<std::uint16_t>(c.before.size());

    ProgressLog progress;
    RemoveEntry(archive, c.row, n, &progress);

    ExpectSameBytes(ReadAll(archive), Build(c.after, {.header = kHeaderBytes}).bytes);
    ExpectHolds(archive, kHeaderBytes, c.after);
    EXPECT_FALSE(HasTempArchive(dir.path()));

    const auto row = static_cast<std::size_t>(c.row);
    const auto S = static_cast<std::int64_t>(built.bytes.size());
    const std::int64_t t = n - 1 - c.row;
    const std::vector<std::pair<ProgressLog::Kind, std::int64_t>> expected = {
        {ProgressLog::kMax, S},
        {ProgressLog::kStep, built.offsets[row]},
        {ProgressLog::kStep, static_cast<std::int64_t>(c.before[row].data.size())},
        {ProgressLog::kPosition, S - (t + 1) * 280},
        {ProgressLog::kPosition, S},
        {ProgressLog::kPosition, 0}};
    EXPECT_EQ(progress.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveEntryTest,
                         ::testing::Values(RemoveCase{"the only entry", {A}, 0, {}},
                                           RemoveCase{"the last row", {A, B, C}, 2, {A, B}},
                                           RemoveCase{"row 0 of three", {A, B, C}, 0, {B, C}},
                                           RemoveCase{"the middle row", {A, B, C}, 1, {A, C}},
                                           RemoveCase{"an empty entry", {A, E, C}, 1, {A, C}},
                                           RemoveCase{"the entry before an empty one", {A, E, C}, 0, {E, C}},
                                           RemoveCase{"the entry before an empty last one", {A, B, E}, 1, {A, E}}),
                         CaseName());

// A table of thousands of records, rewritten a block at a time: rows at the
// blocks' edges, the first and the last, with empty entries among them, and
// rows after fewer records that keep their offsets than are copied file to
// file, so that the removed row's gap falls inside a block of rewritten ones.
TEST_F(RemoveEntryTest, LargeTables) {
    std::vector<Item> items;
    for (std::size_t k = 0; k < 5000; ++k) {
        items.push_back({"e" + std::to_string(k), Pattern(k % 4, static_cast<std::uint8_t>(k)),
                         TailOf(static_cast<std::uint8_t>(k % 251))});
    }
    const fs::path archive = dir / "big.slf";
    BuildAt(archive, items, {.header = kHeaderBytes});
    for (const std::size_t row : {1024, 1023, 0, 4996, 2047, 2500, 10, 61, 63, 64}) {
        SCOPED_TRACE("row " + std::to_string(row));
        const auto n = static_cast<std::uint32_t>(items.size());
        RemoveEntry(archive, static_cast<int>(row), static_cast<std::uint16_t>(n), nullptr);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(row));
        ExpectSameBytes(ReadAll(archive), Build(items, {.header = kHeaderBytes}).bytes);
    }
}

// Inserts and removals at random rows of a table of thousands of records,
// one after another on the same archive, each checked against the entries it
// must hold: rows right after short runs of records that keep their offsets,
// gaps and new records anywhere in a block, empty entries among the rest.
class EditSequenceTest : public MemoryTest {};

TEST_F(EditSequenceTest, RandomInsertsAndRemovalsOnALargeTable) {
    std::vector<Item> items;
    for (std::size_t k = 0; k < 2500; ++k) {
        items.push_back({"e" + std::to_string(k), Pattern(k % 3 == 0 ? 0 : k % 5 + 1, static_cast<std::uint8_t>(k)),
                         TailOf(static_cast<std::uint8_t>(k % 251))});
    }
    const fs::path archive = dir / "big.slf";
    BuildAt(archive, items, {.header = kHeaderBytes});
    std::mt19937 random(12);
    for (int step = 0; step < 120; ++step) {
        const auto n = static_cast<int>(items.size());
        std::uniform_int_distribution<int> anyRow(0, n - 1);
        if (random() % 2 == 0) {
            const int row = anyRow(random);
            SCOPED_TRACE("step " + std::to_string(step) + ": remove row " + std::to_string(row));
            RemoveEntry(archive, row, static_cast<std::uint16_t>(n), nullptr);
            items.erase(items.begin() + row);
        } else {
            const auto count = static_cast<int>(1 + random() % 3);
            std::vector<NewEntry> entries;
            std::vector<int> rows;
            for (int i = 0; i < count; ++i) {
                const int row = std::uniform_int_distribution<int>(-1, n + i - 1)(random);
                const Item added{"new" + std::to_string(step) + "_" + std::to_string(i),
                                 Pattern(random() % 4, static_cast<std::uint8_t>(step + i))};
                const fs::path source = dir / ("source" + std::to_string(i));
                WriteAll(source, added.data);
                entries.push_back({source, added.name});
                rows.push_back(row);
                items.insert(items.begin() + row + 1, added);
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": insert after row " + std::to_string(rows.front()));
            InsertEntries(archive, entries, static_cast<std::uint16_t>(n), rows);
        }
        ASSERT_EQ(ReadAll(archive), Build(items, {.header = kHeaderBytes}).bytes);
    }
}

struct SwapCase {
    const char* what;
    std::vector<Item> before;
    int row;
    std::vector<Item> after;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

class SwapWithNextTest : public MemoryTestWithParam<SwapCase> {};

TEST_P(SwapWithNextTest, ExchangesRecordsAndData) {
    const SwapCase& c = GetParam();
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, c.before, {.header = kHeaderBytes});

    SwapWithNext(archive, c.row, static_cast<std::uint16_t>(c.before.size()));

    ExpectSameBytes(ReadAll(archive), Build(c.after, {.header = kHeaderBytes}).bytes);
    ExpectHolds(archive, kHeaderBytes, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapWithNextTest,
                         ::testing::Values(SwapCase{"rows 0 and 1 of three", {A, B, C}, 0, {B, A, C}},
                                           SwapCase{"rows 1 and 2 of three", {A, B, C}, 1, {A, C, B}},
                                           SwapCase{"the first of the two is empty", {A, E, C}, 1, {A, C, E}},
                                           SwapCase{"the second of the two is empty", {A, E, C}, 0, {E, A, C}},
                                           SwapCase{"both are empty", {E, E2, C}, 0, {E2, E, C}}),
                         CaseName());

class SwapWithNextTwiceTest : public MemoryTest {};

TEST_F(SwapWithNextTwiceTest, TwoCallsRestoreTheFile) {
    const fs::path archive = dir / "a.slf";
    const Bytes original = BuildAt(archive, {A, E, B, C}, {.header = kHeaderBytes}).bytes;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        SwapWithNext(archive, row, 4);
        EXPECT_NE(ReadAll(archive), original);
        SwapWithNext(archive, row, 4);
        ExpectSameBytes(ReadAll(archive), original);
    }
}

TEST_F(SwapWithNextTwiceTest, NoMemoryLeavesTheFileAsItWas) {
    const fs::path archive = dir / "a.slf";
    const Bytes original = BuildAt(archive, {A, B, C}).bytes;
    // 0: neither block can be had; 6: the first (5 bytes) can, the second (7) cannot.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{6}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        SetAllocationLimitForTesting(limit);
        EXPECT_EQ(OutcomeOf([&] { SwapWithNext(archive, 0, 3); }), "ArchiveError");
        SetAllocationLimitForTesting(std::numeric_limits<std::size_t>::max());
        ExpectSameBytes(ReadAll(archive), original);
    }
}

// Given no count, an edit works on what the header counts once it holds
// the archive: the file it gives is the one the same edit given the right
// count gives.
struct UncountedCase {
    const char* what;
    std::function<void(const fs::path& archive, const fs::path& source, ExpectedCount count)> edit;
};

void PrintTo(const UncountedCase& c, std::ostream* os) { *os << c.what; }

class UncountedEditTest : public MemoryTestWithParam<UncountedCase> {};

TEST_P(UncountedEditTest, GivesWhatTheCountedEditGives) {
    const fs::path counted = dir / "counted.slf";
    const fs::path uncounted = dir / "uncounted.slf";
    const fs::path source = dir / "n.bin";
    WriteAll(source, N.data);
    const Bytes original = BuildAt(counted, {A, B, C}, {.header = kHeaderBytes}).bytes;
    BuildAt(uncounted, {A, B, C}, {.header = kHeaderBytes});

    GetParam().edit(counted, source, 3);
    GetParam().edit(uncounted, source, std::nullopt);

    const Bytes edited = ReadAll(counted);
    EXPECT_NE(edited, original) << "the edit changed nothing, so nothing is compared";
    ExpectSameBytes(ReadAll(uncounted), edited);
    EXPECT_FALSE(HasTempArchive(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UncountedEditTest,
    ::testing::Values(
        UncountedCase{"insert", [](auto& a, auto& s, auto n) { InsertEntry(a, s, N.name, n, 1); }},
        UncountedCase{"insert at rows of their own",
                      [](auto& a, auto& s, auto n) {
                          InsertEntries(a, {{s, "n1"}, {s, "n2"}}, n, std::vector<int>{-1, 3});
                      }},
        UncountedCase{"replace", [](auto& a, auto& s, auto n) { ReplaceEntry(a, 2, s, n); }},
        UncountedCase{"update",
                      [](auto& a, auto& s, auto n) {
                          const fs::path other = s.parent_path() / "z.bin";  // a file is opened once for its entry
                          WriteAll(other, C.data);
                          UpdateEntries(a, {{s, "C.EDT"}, {other, "z.bin"}}, n);
                      }},
        UncountedCase{"remove", [](auto& a, auto&, auto n) { RemoveEntry(a, 1, n); }},
        UncountedCase{"move", [](auto& a, auto&, auto n) { SwapWithNext(a, 1, n); }},
        UncountedCase{"reorder",
                      [](auto& a, auto&, auto n) {
                          ReorderRecords(a, n, [](const ArchiveHeader&, const EntryTable& t) {
                              std::vector<std::size_t> rows;
                              for (std::size_t k = t.size(); k-- > 0;) rows.push_back(k);
                              return rows;
                          });
                      }}),
    CaseName());

// Rows are checked against what the header counts, count given or not: a
// row outside the table is refused for what it is, and nothing changes.
TEST_F(UncountedEditTest, RefusesRowsThatDoNotExist) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "n.bin";
    WriteAll(source, N.data);
    const Bytes original = BuildAt(archive, {A, B, C}).bytes;
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::int64_t row;    // as the refusal gives it
        std::uint64_t count;  // the table the row was looked for in
    };
    const std::vector<Case> cases = {
        {"remove past the end", [&] { RemoveEntry(archive, 3, std::nullopt); }, 3, 3},
        {"remove before the start", [&] { RemoveEntry(archive, -1, std::nullopt); }, -1, 3},
        {"replace past the end", [&] { ReplaceEntry(archive, 3, source, std::nullopt); }, 3, 3},
        {"move the last row down", [&] { SwapWithNext(archive, 2, std::nullopt); }, 2, 3},
        {"move row 0 up", [&] { SwapWithNext(archive, -1, std::nullopt); }, -1, 3},
        {"insert after a row past the end", [&] { InsertEntry(archive, source, "n", std::nullopt, 3); }, 3, 3},
        {"insert a second file past the grown table",
         [&] { InsertEntries(archive, {{source, "n1"}, {source, "n2"}}, std::nullopt, std::vector<int>{kAfterLastRow, 5}); },
         5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ArchiveError> caught;
        try {
            c.edit();
        } catch (const ArchiveError& e) {
            caught = e;
        }
        ASSERT_TRUE(caught.has_value());
        EXPECT_EQ(caught->kind(), ArchiveError::Kind::NoSuchRow);
        EXPECT_EQ(caught->details().row, c.row);
        EXPECT_EQ(caught->details().count, c.count);
        ExpectSameBytes(ReadAll(archive), original);
        EXPECT_FALSE(HasTempArchive(dir.path()));
    }
}

// "After the last row" is the last row of the archive as the edit finds it,
// and in a list of rows the last of the table grown by the files before.
TEST_F(UncountedEditTest, InsertsAfterTheLastRowWithoutACount) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "n.bin";
    const fs::path empty = dir / "e.bin";
    WriteAll(source, N.data);
    WriteAll(empty, N0.data);
    struct Case {
        const char* what;
        std::vector<Item> before;
        std::function<void()> edit;
        std::vector<Item> after;
    };
    const std::vector<Case> cases = {
        {"one file", {A, B}, [&] { InsertEntry(archive, source, N.name, std::nullopt, kAfterLastRow); }, {A, B, N}},
        {"into an empty archive", {}, [&] { InsertEntry(archive, source, N.name, std::nullopt, kAfterLastRow); }, {N}},
        {"two files after one row",
         {A, B},
         [&] { InsertEntries(archive, {{source, N.name}, {empty, N0.name}}, std::nullopt, kAfterLastRow); },
         {A, B, N, N0}},
        {"a row of its own for each file",
         {A, B},
         [&] {
             InsertEntries(archive, {{source, N.name}, {empty, N0.name}}, std::nullopt,
                           std::vector<int>{-1, kAfterLastRow});
         },
         {N, A, B, N0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildAt(archive, c.before, {.header = kHeaderBytes});
        c.edit();
        ExpectSameBytes(ReadAll(archive), Build(c.after, {.header = kHeaderBytes}).bytes);
    }
}

}  // namespace
}  // namespace tarvelo
