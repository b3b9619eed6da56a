// A read-only look at an archive's header and table, whatever shape they
// are in: what verify checks. Nothing here writes to the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "engine/archive_format.h"

namespace tarvelo::engine {

struct ArchiveScan {
    std::int64_t size = 0;
    bool headerComplete = false;  // the file holds all 532 header bytes
    ArchiveHeader header;         // bytes the file lacks read as zeros
    std::uint32_t count = 0;      // the count field at 512
    std::uint32_t countCopy = 0;  // the copy at 516
    // Records of the first min(count, 65535) rows as the file holds them;
    // rows whose record would start before the beginning of the file are
    // missing and read as zeros.
    EntryTable table;
    std::size_t missingRecords = 0;

    // Start of the table when every counted record fits after the header.
    std::int64_t tableStart() const { return size - static_cast<std::int64_t>(table.size()) * kRecordSize; }
    // Every counted record was read from the file, after the whole header.
    bool wholeTable() const {
        return headerComplete && count <= kMaxEntries && missingRecords == 0 && tableStart() >= kHeaderSize;
    }
};

// Reads the header and the table, sharing the file with other readers and
// writers. Throws platform::FileError when the file cannot be opened or read.
ArchiveScan ScanArchive(const std::filesystem::path& archive);

}  // namespace tarvelo::engine
