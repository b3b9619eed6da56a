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
    if (s.size < static_cast<std::int64_t>(engine::kCountCopyOffset)) return s;
    s.count = engine::ReadU32(s.header.bytes.data() + engine::kCountOffset);
    s.countCopy = engine::ReadU32(s.header.bytes.data() + engine::kCountCopyOffset);

    const std::int64_t n = std::min<std::uint32_t>(s.count, engine::kMaxEntries);
    s.table = engine::EntryTable(static_cast<std::size_t>(n));
    const std::int64_t start = s.size - n * kRecordSize;
    if (start < 0) {
        // Only the records that start inside the file are read.
        s.missingRecords = static_cast<std::size_t>((-start + kRecordSize - 1) / kRecordSize);
    }
    const std::int64_t firstPos = start + static_cast<std::int64_t>(s.missingRecords) * kRecordSize;
    const std::size_t bytes = (static_cast<std::size_t>(n) - s.missingRecords) * kRecordSize;
    file.ReadAt(firstPos, s.table.record(s.missingRecords), bytes);
    return s;
}

namespace {

std::string RowText(const ArchiveScan& s, std::size_t row, const NameCodec& names) {
    return "row " + std::to_string(row) + " (" + names.ToTerminal(s.table.name(row)) + ")";
}

}  // namespace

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
    if (s.size > engine::kMaxFileSize) {
        problems.push_back("the file is " + std::to_string(s.size) +
                           " bytes long, more than its 32-bit offsets can describe");
    }

    const std::int64_t tableStart = s.tableStart();
    const std::string area = "(" + std::to_string(kHeaderSize) + " to " + std::to_string(tableStart) + ")";
    std::int64_t expected = kHeaderSize;  // where the next entry's data should begin
    for (std::size_t k = 0; k < s.table.size(); ++k) {
        const std::int64_t off = s.table.offset(k);
        const std::int64_t len = s.table.length(k);
        if (len == 0) continue;  // an empty entry occupies no bytes
        if (off < kHeaderSize || off + len > tableStart) {
            problems.push_back(RowText(s, k, names) + ": its data (offset " + std::to_string(off) + ", length " +
                               std::to_string(len) + ") lies outside the data area " + area);
            continue;
        }
        if (off != expected) {
            std::string what = "out of table order or overlapping";
            if (off > expected) {
                what = "a gap of ";
                what += std::to_string(off - expected);
                what += " bytes";
            }
            problems.push_back(RowText(s, k, names) + ": its data starts at " + std::to_string(off) + ", not at " +
                               std::to_string(expected) + " where the data before it ends (" + what + ")");
        }
        expected = off + len;
    }
    if (expected != tableStart) {
        problems.push_back("the last data ends at " + std::to_string(expected) + ", not at the start of the table (" +
                           std::to_string(tableStart) + "): a gap of " + std::to_string(tableStart - expected) +
                           " bytes");
    }
    return problems;
}

std::vector<std::string> FindLayoutWarnings(const ArchiveScan& s) {
    std::vector<std::string> warnings;
    if (s.headerComplete && s.count != s.countCopy) {
        warnings.push_back("the second count field holds " + std::to_string(s.countCopy) + ", not " +
                           std::to_string(s.count) + "; only the first one is read");
    }
    return warnings;
}

}  // namespace tarvelo::cli
