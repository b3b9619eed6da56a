/*
 * Fills an ArchiveScan from one open file: header first, then the counts, then the table located
 * back from the file's end. A short file or an oversized count is recorded in the result, not
 * refused.
 */
#include "engine/scan.h"

#include <algorithm>

#include "engine/archive_ops.h"
#include "platform/file.h"

namespace tarvelo::engine {

ArchiveScan ScanArchive(const std::filesystem::path& archive) {
    ArchiveScan s;
    const platform::File file = OpenArchiveForReading(archive);
    s.size = file.Size();
    const auto headerBytes = static_cast<std::size_t>(std::min(s.size, kHeaderSize));
    file.ReadAt(0, s.header.bytes.data(), headerBytes);
    s.headerComplete = s.size >= kHeaderSize;
    // From 516 bytes on the count itself is whole, though its copy may still end in zeros.
    if (s.size < static_cast<std::int64_t>(kCountCopyOffset)) return s;
    s.count = ReadU32(s.header.bytes.data() + kCountOffset);
    s.countCopy = ReadU32(s.header.bytes.data() + kCountCopyOffset);

    const std::int64_t n = std::min<std::uint32_t>(s.count, kMaxEntries);
    s.table = EntryTable(static_cast<std::size_t>(n));
    const std::int64_t start = s.size - n * kRecordSize;
    // Rounded up, so a start of -1 already drops one record and reading begins at kRecordSize - 1.
    if (start < 0) {
        // Only the records that start inside the file are read.
        s.missingRecords = static_cast<std::size_t>((-start + kRecordSize - 1) / kRecordSize);
    }
    const std::int64_t firstPos = start + static_cast<std::int64_t>(s.missingRecords) * kRecordSize;
    const std::size_t bytes = (static_cast<std::size_t>(n) - s.missingRecords) * kRecordSize;
    file.ReadAt(firstPos, s.table.record(s.missingRecords), bytes);
    return s;
}

}  // namespace tarvelo::engine
