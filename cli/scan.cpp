/*
 * Reads an archive's header and entry table as they stand, and describes in sentences where they
 * break the layout: header first, then data, then the table at the end of the file. ScanArchive
 * copes with short files and excessive counts without failing on them, leaving the judgement to
 * FindLayoutProblems and FindLayoutWarnings, which work on the scan alone and do not touch the
 * file again.
 */
#include "cli/scan.h"

#include <algorithm>

#include "cli/names.h"
#include "engine/archive_ops.h"
#include "platform/file.h"

namespace tarvelo::cli {

using engine::kHeaderSize;
using engine::kRecordSize;

ArchiveScan ScanArchive(const std::filesystem::path& archive) {
    using platform::File;
    ArchiveScan s;
    const File file = engine::OpenArchiveForReading(archive);
    s.size = file.Size();
    const auto headerBytes = static_cast<std::size_t>(std::min(s.size, kHeaderSize));
    file.ReadAt(0, s.header.bytes.data(), headerBytes);
    s.headerComplete = s.size >= kHeaderSize;
    // The count takes bytes 512 to 515, so from 516 bytes on it is whole. A shorter file keeps a
    // count of 0 and an empty table.
    if (s.size < static_cast<std::int64_t>(engine::kCountCopyOffset)) return s;
    s.count = engine::ReadU32(s.header.bytes.data() + engine::kCountOffset);
    s.countCopy = engine::ReadU32(s.header.bytes.data() + engine::kCountCopyOffset);

    // The cap bounds the memory and the read that a damaged count could ask for; s.count keeps the
    // uncapped value for FindLayoutProblems to report.
    const std::int64_t n = std::min<std::uint32_t>(s.count, engine::kMaxEntries);
    s.table = engine::EntryTable(static_cast<std::size_t>(n));
    const std::int64_t start = s.size - n * kRecordSize;
    // The table is placed by counting back from the end of the file, so too large a count puts its
    // start below 0. The division rounds up: a start of -1 loses one record, and so does
    // -kRecordSize, while one byte further loses two.
    if (start < 0) {
        // Only the records that start inside the file are read.
        s.missingRecords = static_cast<std::size_t>((-start + kRecordSize - 1) / kRecordSize);
    }
    // Moves past the missing records to the first one that lies wholly inside the file; the read
    // then ends exactly at the end of the file.
    const std::int64_t firstPos = start + static_cast<std::int64_t>(s.missingRecords) * kRecordSize;
    const std::size_t bytes = (static_cast<std::size_t>(n) - s.missingRecords) * kRecordSize;
    file.ReadAt(firstPos, s.table.record(s.missingRecords), bytes);
    return s;
}

namespace {

std::string RowText(const ArchiveScan& s, std::size_t row, const NameCodec& names) {
    return "row " + std::to_string(row) + " (" + names.ToTerminal(s.table.name(row)) + ")";
}

// The end is exclusive, so 532 to 540 is a gap of 8 bytes. The text stops after "before " and the
// caller adds what follows the gap.
std::string GapText(std::int64_t from, std::int64_t to) {
    const std::int64_t n = to - from;
    return "a gap of " + std::to_string(n) + (n == 1 ? " byte (" : " bytes (") + std::to_string(from) + " to " +
           std::to_string(to) + ") that no entry's data covers, before ";
}

}  // namespace

// The checks build on one another: a short header, an impossible count or a table that does not
// fit returns at once, since the later arithmetic would mean nothing.
std::vector<std::string> FindLayoutProblems(const ArchiveScan& s, const NameCodec& names) {
    std::vector<std::string> problems;
    if (!s.headerComplete) {
        problems.push_back("the file is " + std::to_string(s.size) + " bytes long, shorter than the " +
                           std::to_string(kHeaderSize) + "-byte header");
        return problems;
    }
    if (s.count > engine::kMaxEntries) {
        problems.push_back("the header counts " + std::to_string(s.count) + " entries, more than the " +
                           std::to_string(engine::kMaxEntries) + " an archive can hold");
        return problems;
    }
    const std::int64_t tableBytes = std::int64_t{s.count} * kRecordSize;
    if (kHeaderSize + tableBytes > s.size) {
        problems.push_back("the table of " + std::to_string(s.count) + " entries (" + std::to_string(tableBytes) +
                           " bytes) does not fit in the file after the header (the file is " +
                           std::to_string(s.size) + " bytes long)");
        return problems;
    }
    // Reported without returning, because the blocks can still be checked in 64-bit arithmetic.
    if (s.size > engine::kMaxFileSize) {
        problems.push_back("the file is " + std::to_string(s.size) +
                           " bytes long, more than its 32-bit offsets can describe");
    }

    // The data blocks must tile the data area, each byte in one block, in
    // whatever order the table names them: archives sorted for the game keep
    // their data where it was written.
    const std::int64_t tableStart = s.tableStart();
    // Appended piece by piece: "(" + std::string makes GCC 12 warn falsely
    // (-Wrestrict) once this function is inlined.
    std::string area = "(";
    area += std::to_string(kHeaderSize) + " to " + std::to_string(tableStart) + ")";
    std::vector<std::size_t> blocks;  // rows with data in the data area
    for (std::size_t k = 0; k < s.table.size(); ++k) {
        const std::int64_t off = s.table.offset(k);
        const std::int64_t len = s.table.length(k);
        if (len == 0) continue;  // an empty entry occupies no bytes
        // A block outside is left out of the sweep below, so the bytes it fails to cover may be
        // reported as a gap as well.
        if (off < kHeaderSize || off + len > tableStart) {
            problems.push_back(RowText(s, k, names) + ": its data (offset " + std::to_string(off) + ", length " +
                               std::to_string(len) + ") lies outside the data area " + area);
            continue;
        }
        blocks.push_back(k);
    }
    // Stable, so that of two blocks with the same offset the lower row comes first and the higher
    // one is named as overlapping it.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](std::size_t a, std::size_t b) { return s.table.offset(a) < s.table.offset(b); });
    std::int64_t covered = kHeaderSize;  // the data area is covered up to here
    std::size_t reaching = 0;            // the row whose data reaches furthest so far
    // With blocks 532 to 600, 580 to 590 and 620 to 640, the second overlaps the first and the
    // third follows a gap of 20 bytes, 600 to 620. The first block can start no lower than
    // kHeaderSize, so reaching is set before an overlap reads it.
    for (const std::size_t k : blocks) {
        const std::int64_t off = s.table.offset(k);
        const std::int64_t end = off + s.table.length(k);
        if (off > covered) {
            problems.push_back(GapText(covered, off) + "the data of " + RowText(s, k, names));
        } else if (off < covered) {
            problems.push_back(RowText(s, k, names) + ": its data (" + std::to_string(off) + " to " +
                               std::to_string(end) + ") overlaps the data of " + RowText(s, reaching, names) +
                               " (" + std::to_string(s.table.offset(reaching)) + " to " +
                               std::to_string(s.table.offset(reaching) + s.table.length(reaching)) + ")");
        }
        // A block that lies inside an earlier one must not pull the covered end back, or the next
        // block would seem to follow a gap.
        if (end > covered) {
            covered = end;
            reaching = k;
        }
    }
    if (covered < tableStart) {
        problems.push_back(GapText(covered, tableStart) + "the table");
    }
    return problems;
}

std::vector<std::string> FindLayoutWarnings(const ArchiveScan& s) {
    std::vector<std::string> warnings;
    // Compared only when the header is whole, since in a shorter file the second field may be cut
    // off and read as zeros.
    if (s.headerComplete && s.count != s.countCopy) {
        warnings.push_back("the second count field holds " + std::to_string(s.countCopy) + ", not " +
                           std::to_string(s.count) + "; only the first one is read");
    }
    return warnings;
}

}  // namespace tarvelo::cli
