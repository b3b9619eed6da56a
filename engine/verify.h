// What is wrong with an archive, as data: the faults of its layout, the
// entries the game's lookup misses, the names it cannot tell apart, and what
// is odd without being a fault. The front ends word the findings; names are
// given as the archive's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan.h"

namespace tarvelo::engine {

enum class FindingKind {
    // Faults of the layout. Each of the first three ends the check: nothing
    // after it could be read as a table.
    FileTooShort,     // fileSize: shorter than the header
    TooManyEntries,   // count: above kMaxEntries
    TableDoesNotFit,  // count, fileSize: the table does not fit after the header
    FileTooLarge,     // fileSize: beyond what 32-bit offsets can describe
    // The data blocks must cover the data area, each byte in one block, in
    // whatever order the table names them.
    DataOutside,  // rows[0]; data: its offset and end; other: the data area
    Gap,          // data: the bytes no block covers; rows[0]: the row whose data follows (none: the table)
    Overlap,      // rows[0] and its data; rows[1]: the row reaching furthest before it, other: its data
    // The game's lookup (engine/lookup_order.h), checked when the whole
    // table could be read.
    ReadsOther,  // rows[0]: the entry; found: the record the search ends on instead
    NotFound,    // rows[0]: the entry, out of the lookup order; the search finds nothing
    Collision,   // rows: every looked-up row of names that compare equal
    // Warnings: odd, but neither the game nor an edit depends on them.
    CountCopyDiffers,  // count, countCopy
    NotLookedUp,       // rows: records whose state byte is not 0
};

// The kinds up to Overlap are faults of the layout, which the edits refuse.
constexpr bool IsLayoutFault(FindingKind kind) noexcept { return kind <= FindingKind::Overlap; }

struct FindingRow {
    std::size_t row = 0;
    std::string name;  // the name field's bytes as the archive holds them
    friend bool operator==(const FindingRow&, const FindingRow&) = default;
};

// A run of bytes of the file, [from, to).
struct ByteRun {
    std::int64_t from = 0;
    std::int64_t to = 0;
    friend bool operator==(const ByteRun&, const ByteRun&) = default;
};

// One finding; the fields each kind uses are given with it.
struct Finding {
    FindingKind kind{};
    std::vector<FindingRow> rows{};
    ByteRun data{};
    ByteRun other{};
    std::int64_t fileSize = 0;
    std::uint32_t count = 0;
    std::uint32_t countCopy = 0;
    std::optional<FindingRow> found{};  // ReadsOther
    FindingRow lastCompared{};          // ReadsOther, NotFound: the last record the search compared with
};

struct VerifyFindings {
    std::uint32_t count = 0;          // the header's count field
    std::vector<Finding> warnings{};  // in the order above
    std::vector<Finding> problems{};  // the layout, then the misses in table order, then the collisions
    bool sortHelps = false;           // some entry is missed only because of the table's order
    bool sound() const noexcept { return problems.empty(); }
};

// Checks what the scan read.
VerifyFindings Verify(const ArchiveScan& scan);

// Scans the archive and checks it. Throws platform::FileError when the file
// cannot be opened or read.
VerifyFindings VerifyArchive(const std::filesystem::path& archive);

}  // namespace tarvelo::engine
