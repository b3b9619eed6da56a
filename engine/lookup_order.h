// The order in which the game looks names up in an archive's table.
//
// The game does not scan the table: it binary-searches it. Every name it
// looks at is the archive's LibraryPath followed by the record's name, and
// two such names compare the way the C runtime's case-insensitive compare
// (_stricmp) does: ASCII A-Z are lowered to a-z, then the bytes are compared
// as unsigned values, the shorter name first when one is the start of the
// other. Every other byte - 0x80 and up, `\`, `/`, `_` - is compared as the
// byte it is, so `\` (0x5C) < `_` (0x5F) < every letter (0x61-0x7A once
// lowered). An entry whose name is out of that order can be invisible to the
// game although every tool lists it.
//
// How the game's search is modelled (CheckLookupOrder):
// - It searches only the records whose state byte (byte 264 of the record)
//   is 0, kept in table order as one array: a record with any other state is
//   not in that array at all, so it can never be found and it takes no part
//   in choosing where the search looks.
// - It is the Microsoft C runtime's bsearch, which the game calls: over a
//   range of num records starting at lo it compares with the record at
//   lo + (num - 1) / 2 (the lower middle when num is even); a name that sorts
//   before it goes on in the (num - 1) / 2 records below, one that sorts
//   after in the num / 2 records above; a range of one record is compared
//   once, an empty range ends the search.
// - The first record that compares equal ends the search and is what the
//   game reads, even when it is not the one searched for (the same name in
//   another letter case). The search looks for no other equal record.
// In a table in this order the search finds every name; records whose names
// compare equal stay indistinguishable whatever the order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive_format.h"

namespace tarvelo::engine {

class ProgressSink;

inline constexpr std::size_t kStateOffset = kReservedOffset;  // the record's state byte; 0: looked up

// <0, 0 or >0 as the game's compare of the two names.
int CompareLookupNames(std::string_view a, std::string_view b) noexcept;

// A record as the search sees it.
struct LookupRecord {
    std::string name;      // the name field's text
    bool lookedUp = true;  // its state byte is 0
};
std::vector<LookupRecord> LookupRecords(const EntryTable& table);

// An entry that the game's search for its own name does not reach.
struct LookupMiss {
    std::size_t row = 0;
    bool found = false;        // true: the search ends on another record instead
    std::size_t foundRow = 0;  // that record, whose name compares equal to this one
    std::size_t lastCompared = 0;  // the row of the last record the search compared with
};

// Rows (two or more, in table order) of looked-up records whose names
// compare equal: the game can read only one of them.
struct LookupCollision {
    std::vector<std::size_t> rows;
};

struct LookupCheck {
    std::vector<LookupMiss> misses;            // in table order
    std::vector<LookupCollision> collisions;   // by their first row
    std::vector<std::size_t> skipped;          // rows with a non-zero state byte, which the game never reads
    bool ok() const noexcept { return misses.empty() && collisions.empty(); }
};

// Runs the game's search for every looked-up record of the table.
LookupCheck CheckLookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records);

// The table in the game's order: for each new row, the row it comes from.
// Every record takes part, whatever its state byte, and records whose names
// compare equal keep their order.
std::vector<std::size_t> LookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records);

// True when the looked-up records are in the game's order (equal names side
// by side are in order).
bool InLookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records);

// The row after which a new entry called name goes so that a table in the
// game's order stays so: after every looked-up record whose name sorts
// before it or compares equal to it, right before the first one that sorts
// after it (-1: before all rows; the last row when none sorts after it).
// The LibraryPath in front of both names compares equal, so the names alone
// decide.
int LookupInsertionRow(std::span<const LookupRecord> records, std::string_view name);

// Where new entries go in a table that is in the game's order, or why no
// row is right for one of them.
struct LookupPlacement {
    enum class Refusal {
        None,
        NotInOrder,   // the table is not in the game's order, so no row is the right one
        SameAsEntry,  // names[name] compares equal to the looked-up record at row `other`
        SameAsNew,    // names[name] compares equal to names[other], a new name before it
    };
    Refusal refusal = Refusal::None;
    std::size_t name = 0;
    std::size_t other = 0;
    // For each new name, the row after which it goes (LookupInsertionRow),
    // counted in the table as it stands when that name goes in: the names
    // before it already in. Empty when refused.
    std::vector<int> rows;
};

// Places new names, in the order given, where the game's search finds them.
// Two names the game cannot tell apart are refused, as the game would read
// only one of them; the first refusal in the order of the names is given,
// after the table's own order.
LookupPlacement PlaceInLookupOrder(std::string_view libraryPath, std::span<const LookupRecord> records,
                                   std::span<const std::string> names);

struct SortOutcome {
    std::size_t moved = 0;              // records now in another row; 0: nothing was written
    std::vector<LookupRecord> records;  // the table as it now stands
    LookupCheck after;                  // its check
};

// Puts the archive's table in the game's order (LookupOrder). Only the
// records change places, each with all of its 280 bytes; the header and
// every data byte stay where they are. The archive is rebuilt beside itself
// and replaced in one atomic step, like insertion and removal; an archive
// already in that order is not written at all. Progress in bytes of the
// archive. entryCount and what it throws as for the other edits
// (archive_ops.h).
SortOutcome SortArchive(const std::filesystem::path& archive, std::optional<std::uint16_t> entryCount,
                        ProgressSink* progress = nullptr);

}  // namespace tarvelo::engine
