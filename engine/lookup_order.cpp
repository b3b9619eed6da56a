/*
 * Models the game's binary search over an archive's names and builds on it the order check, the
 * sort and the choice of rows for new entries. Most comparisons are made on lowered keys with the
 * LibraryPath in front, built once per record. The search sees only looked-up records, so
 * positions among its keys differ from table rows; SearchTable translates, and results are given
 * in rows. Placing new names needs a table already in order and refuses any other, while
 * SortArchive brings a table into order and then checks the outcome with the same search.
 */
#include "engine/lookup_order.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "engine/archive_ops.h"

namespace tarvelo::engine {

namespace {

// Takes an unsigned byte because plain char may be signed, which would make bytes from 0x80 up
// negative. It does not depend on the locale.
constexpr unsigned char LowerAscii(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The name the game compares, its ASCII letters lowered once: two such keys
// compare as plain unsigned bytes (std::string's compare) exactly as
// CompareLookupNames compares the names they come from.
std::string KeyOf(std::string_view libraryPath, std::string_view name) {
    std::string key;
    key.reserve(libraryPath.size() + name.size());
    key.append(libraryPath);
    key.append(name);
    for (char& c : key) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    return key;
}

// The names the game compares, one per looked-up record, with their rows.
struct SearchTable {
    // Parallel to `rows`: keys[i] comes from table row rows[i]. State bytes 0, 1, 0 give the rows
    // 0 and 2.
    std::vector<std::string> keys;
    std::vector<std::size_t> rows;
};

SearchTable LookedUp(std::string_view libraryPath, std::span<const LookupRecord> records) {
    SearchTable t;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (!records[k].lookedUp) continue;
        t.keys.push_back(KeyOf(libraryPath, records[k].name));
        t.rows.push_back(k);
    }
    return t;
}

struct SearchResult {
    std::optional<std::size_t> found;  // index into the searched keys
    // Stays 0 when there are no keys at all, so it is an index only for a table that is not empty.
    std::size_t lastCompared = 0;
};

// The Microsoft C runtime's bsearch, step for step (see the header).
SearchResult Search(const std::vector<std::string>& keys, const std::string& key) {
    SearchResult r;
    std::size_t lo = 0;
    std::size_t num = keys.size();
    while (num > 1) {
        // With lo 0 and num 4 the middle is 1, leaving (4 - 1) / 2 = 1 key below and 4 / 2 = 2
        // above. The split must stay exactly so: in a table out of order it decides which names
        // are reached.
        const std::size_t mid = lo + (num - 1) / 2;
        r.lastCompared = mid;
        const int c = key.compare(keys[mid]);
        if (c == 0) {
            r.found = mid;
            return r;
        }
        if (c < 0) {
            num = (num - 1) / 2;
        } else {
            lo = mid + 1;
            num = num / 2;
        }
    }
    // num can also end at 0: of two keys the lower is the middle, and (2 - 1) / 2 leaves nothing
    // below it. lastCompared then keeps the last middle.
    if (num == 1) {
        r.lastCompared = lo;
        if (key == keys[lo]) r.found = lo;
    }
    return r;
}

}  // namespace

int CompareLookupNames(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = LowerAscii(static_cast<unsigned char>(a[i]));
        const unsigned char y = LowerAscii(static_cast<unsigned char>(b[i]));
        // The first differing byte decides: "A_B" sorts before "ab", as `_` (0x5F) is below `b`
        // (0x62).
        if (x != y) return x < y ? -1 : 1;
    }
    // The end of a name is its NUL, below every byte a name can hold.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::vector<LookupRecord> LookupRecords(const EntryTable& table) {
    std::vector<LookupRecord> records(table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        records[k].name = table.name(k);
        // Records with another state are marked, not dropped, so that an index into the result is
        // still the table row.
        records[k].lookedUp = table.record(k)[kStateOffset] == 0;
    }
    return records;
}

LookupCheck CheckLookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records) {
    LookupCheck check;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (!records[k].lookedUp) check.skipped.push_back(k);
    }
    const SearchTable t = LookedUp(libraryPath, records);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
        const SearchResult r = Search(t.keys, t.keys[i]);
        // An empty `found` equals no index, so both a search that ends on nothing and one that
        // ends on an equal name elsewhere count as misses. For the names b, a the search for a
        // compares with b, goes below it and finds an empty range: row 1 is missed, last compared
        // with row 0.
        if (r.found == i) continue;
        LookupMiss miss{.row = t.rows[i], .lastCompared = t.rows[r.lastCompared]};
        if (r.found) {
            miss.found = true;
            miss.foundRow = t.rows[*r.found];
        }
        check.misses.push_back(miss);
    }

    // Equal names, found by sorting the looked-up records by name.
    std::vector<std::size_t> byName(t.keys.size());
    // Sorting brings equal names side by side even when they lie far apart in the table, so one
    // pass over the runs finds them.
    std::iota(byName.begin(), byName.end(), 0);
    std::stable_sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
        return t.keys[a] < t.keys[b];
    });
    for (std::size_t i = 0; i < byName.size();) {
        std::size_t j = i + 1;
        while (j < byName.size() && t.keys[byName[i]] == t.keys[byName[j]]) ++j;
        if (j - i > 1) {
            LookupCollision c;
            for (std::size_t m = i; m < j; ++m) c.rows.push_back(t.rows[byName[m]]);
            std::sort(c.rows.begin(), c.rows.end());
            check.collisions.push_back(std::move(c));
        }
        i = j;
    }
    // The runs come out in name order; the result is promised by first row. front() is valid
    // because only runs of two or more are kept.
    std::sort(check.collisions.begin(), check.collisions.end(),
              [](const LookupCollision& a, const LookupCollision& b) { return a.rows.front() < b.rows.front(); });
    return check;
}

std::vector<std::size_t> LookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records) {
    std::vector<std::string> keys;
    keys.reserve(records.size());
    for (const LookupRecord& r : records) keys.push_back(KeyOf(libraryPath, r.name));
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    // Gives for each new row the old one: names c, a, b yield 1, 2, 0. Being stable, it leaves a
    // table already in order as it is, even with equal names.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

bool InLookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records) {
    const SearchTable t = LookedUp(libraryPath, records);
    // Starts at 1, so no key or a single one counts as in order.
    for (std::size_t i = 1; i < t.keys.size(); ++i) {
        if (t.keys[i - 1] > t.keys[i]) return false;
    }
    return true;
}

int LookupInsertionRow(std::span<const LookupRecord> records, std::string_view name) {
    for (std::size_t k = 0; k < records.size(); ++k) {
        // Stops at the first record that sorts after the name, so the answer is right only for a
        // table in order. Records not looked up are passed over: with a, one such record, then c,
        // the name b goes in after row 1, right before c.
        if (records[k].lookedUp && CompareLookupNames(records[k].name, name) > 0) {
            return static_cast<int>(k) - 1;
        }
    }
    return static_cast<int>(records.size()) - 1;
}

LookupPlacement PlaceInLookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records,
                                   std::span<const std::string> names) {
    using Refusal = LookupPlacement::Refusal;
    LookupPlacement placement;
    if (!InLookupOrder(libraryPath, records)) {
        placement.refusal = Refusal::NotInOrder;
        return placement;
    }
    // Names the game cannot tell apart are the same once their ASCII
    // letters are lowered; of several such records the first is named.
    std::unordered_map<std::string, std::size_t> taken;
    // Runs from the last row to the first, so that for equal names the smallest row is written
    // last and stays.
    for (std::size_t k = records.size(); k-- > 0;) {
        // The LibraryPath is left out, being the same in front of all names. Records not looked up
        // are left out too, so a new name may equal one of theirs.
        if (records[k].lookedUp) taken[AsciiLower(records[k].name)] = k;
    }
    std::unordered_map<std::string, std::size_t> adding;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string key = AsciiLower(names[i]);
        if (const auto at = taken.find(key); at != taken.end()) {
            placement.refusal = Refusal::SameAsEntry;
            placement.name = i;
            placement.other = at->second;
            return placement;
        }
        // emplace keeps the entry already there, so on a clash at->second is the earlier new name.
        if (const auto [at, added] = adding.emplace(std::move(key), i); !added) {
            placement.refusal = Refusal::SameAsNew;
            placement.name = i;
            placement.other = at->second;
            return placement;
        }
    }
    std::vector<LookupRecord> grown(records.begin(), records.end());
    grown.reserve(records.size() + names.size());
    for (const std::string& name : names) {
        // Each name is put into `grown` before the next is placed. For the table a, d and the new
        // names c, b, c goes after row 0, making a, c, d, and b again after row 0: the rows are 0,
        // 0.
        const int row = LookupInsertionRow(grown, name);
        grown.insert(grown.begin() + (row + 1), LookupRecord{name, true});
        placement.rows.push_back(row);
    }
    return placement;
}

SortOutcome SortArchive(const std::filesystem::path& archive, ExpectedCount entryCount, ProgressSink* progress) {
    SortOutcome outcome;
    std::string libraryPath;
    ReorderRecords(
        archive, entryCount,
        [&](const ArchiveHeader& header, const EntryTable& table) {
            // Copied out because the check after the rebuild still needs it, when the callback's
            // header may be gone.
            libraryPath = header.libraryPath();
            const std::vector<LookupRecord> records = LookupRecords(table);
            std::vector<std::size_t> order = LookupOrder(libraryPath, records);
            for (std::size_t k = 0; k < order.size(); ++k) {
                if (order[k] != k) ++outcome.moved;
                // Appends to the outcome, so this relies on the callback running once.
                outcome.records.push_back(records[order[k]]);
            }
            return order;
        },
        progress);
    // Checks the records in their new order from memory, not read back from the disk. In the
    // sorted table only equal names can still cause misses.
    outcome.after = CheckLookupOrder(libraryPath, outcome.records);
    return outcome;
}

}  // namespace tarvelo::engine
