/*
 * Turns a scanned archive into findings, changing nothing on disk. The layout pass runs first: it
 * stops early when the table cannot be read, and otherwise sweeps the data blocks by offset for
 * gaps and overlaps. The lookup check follows only when the scan has the whole table, since it
 * needs every record. Layout faults and lookup misses both go into one problems list, in that
 * order, while oddities go into warnings and leave the archive sound.
 */
#include "engine/verify.h"

#include <algorithm>

#include "engine/lookup_order.h"

namespace tarvelo::engine {

namespace {

FindingRow RowOf(const ArchiveScan& s, std::size_t row) { return {row, s.table.name(row)}; }

ByteRun DataOf(const ArchiveScan& s, std::size_t row) {
    const std::int64_t off = s.table.offset(row);
    return {off, off + s.table.length(row)};
}

void FindLayoutProblems(const ArchiveScan& s, std::vector<Finding>& problems) {
    if (!s.headerComplete) {
        problems.push_back({.kind = FindingKind::FileTooShort, .fileSize = s.size});
        return;
    }
    if (s.count > kMaxEntries) {
        problems.push_back({.kind = FindingKind::TooManyEntries, .count = s.count});
        return;
    }
    if (kHeaderSize + std::int64_t{s.count} * kRecordSize > s.size) {
        problems.push_back({.kind = FindingKind::TableDoesNotFit, .fileSize = s.size, .count = s.count});
        return;
    }
    // Unlike the checks above, this one does not return: the table can still be read, so its
    // blocks are checked too.
    if (s.size > kMaxFileSize) problems.push_back({.kind = FindingKind::FileTooLarge, .fileSize = s.size});

    // Archives sorted for the game keep their data where it was written, so
    // the blocks are taken in the order of their offsets.
    const std::int64_t tableStart = s.tableStart();
    std::vector<std::size_t> blocks;  // rows with data in the data area
    for (std::size_t k = 0; k < s.table.size(); ++k) {
        if (s.table.length(k) == 0) continue;  // an empty entry occupies no bytes
        if (!DataInside(s.table.offset(k), s.table.length(k), tableStart)) {
            problems.push_back({.kind = FindingKind::DataOutside,
                                .rows = {RowOf(s, k)},
                                .data = DataOf(s, k),
                                .other = {kHeaderSize, tableStart}});
            // Left out of the sweep, so data bytes that only this row claims are also reported as
            // a gap.
            continue;
        }
        blocks.push_back(k);
    }
    // Stable, so rows with equal offsets stay in table order and the later row is the one reported
    // as overlapping.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](std::size_t a, std::size_t b) { return s.table.offset(a) < s.table.offset(b); });
    std::int64_t covered = kHeaderSize;  // the data area is covered up to here
    std::size_t reaching = 0;            // the row whose data reaches furthest so far
    // With covered at 100, blocks 100-200, 120-150, 180-250 and 260-300 give two overlaps, both
    // against the first block because 120-150 does not move covered, then a gap 250-260 named with
    // the last row.
    for (const std::size_t k : blocks) {
        const ByteRun data = DataOf(s, k);
        if (data.from > covered) {
            problems.push_back({.kind = FindingKind::Gap, .rows = {RowOf(s, k)}, .data = {covered, data.from}});
        } else if (data.from < covered) {
            problems.push_back({.kind = FindingKind::Overlap,
                                .rows = {RowOf(s, k), RowOf(s, reaching)},
                                .data = data,
                                .other = DataOf(s, reaching)});
        }
        if (data.to > covered) {
            covered = data.to;
            reaching = k;
        }
    }
    // The tail before the table has no following row to name. With no blocks at all, this reports
    // the whole data area.
    if (covered < tableStart) problems.push_back({.kind = FindingKind::Gap, .data = {covered, tableStart}});
}

}  // namespace

VerifyFindings Verify(const ArchiveScan& s) {
    VerifyFindings v{.count = s.count};
    if (s.headerComplete && s.count != s.countCopy) {
        v.warnings.push_back({.kind = FindingKind::CountCopyDiffers, .count = s.count, .countCopy = s.countCopy});
    }
    FindLayoutProblems(s, v.problems);
    if (!s.wholeTable()) return v;

    const LookupCheck check = CheckLookupOrder(s.header.libraryPath(), LookupRecords(s.table));
    if (!check.skipped.empty()) {
        Finding w{.kind = FindingKind::NotLookedUp};
        for (const std::size_t k : check.skipped) w.rows.push_back(RowOf(s, k));
        v.warnings.push_back(std::move(w));
    }
    for (const LookupMiss& m : check.misses) {
        Finding p{.kind = m.found ? FindingKind::ReadsOther : FindingKind::NotFound,
                  .rows = {RowOf(s, m.row)},
                  .lastCompared = RowOf(s, m.lastCompared)};
        if (m.found) p.found = RowOf(s, m.foundRow);
        // Stays true once one search has found nothing; a search that ends on another record does
        // not set it.
        v.sortHelps = v.sortHelps || !m.found;
        v.problems.push_back(std::move(p));
    }
    for (const LookupCollision& c : check.collisions) {
        Finding p{.kind = FindingKind::Collision};
        for (const std::size_t k : c.rows) p.rows.push_back(RowOf(s, k));
        v.problems.push_back(std::move(p));
    }
    return v;
}

VerifyFindings VerifyArchive(const std::filesystem::path& archive) { return Verify(ScanArchive(archive)); }

}  // namespace tarvelo::engine
