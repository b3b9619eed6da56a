// A read-only look at an archive's header and table, for the long listing
// and for the layout check. Nothing here writes to the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive_format.h"

namespace tarvelo::cli {

class NameCodec;

struct ArchiveScan {
    std::int64_t size = 0;
    bool headerComplete = false;  // the file holds all 532 header bytes
    engine::ArchiveHeader header;  // bytes the file lacks read as zeros
    std::uint32_t count = 0;       // the count field at 512
    std::uint32_t countCopy = 0;   // the copy at 516
    // Records of the first min(count, 65535) rows as the file holds them;
    // rows whose record would start before the beginning of the file are
    // missing and read as zeros.
    engine::EntryTable table;
    std::size_t missingRecords = 0;

    bool recordPresent(std::size_t row) const { return row >= missingRecords; }
    // Start of the table when every counted record fits after the header.
    std::int64_t tableStart() const { return size - static_cast<std::int64_t>(table.size()) * engine::kRecordSize; }
};

// Reads the header and the table, sharing the file with other readers and
// writers. Throws platform::FileError when the file cannot be opened or read.
ArchiveScan ScanArchive(const std::filesystem::path& archive);

// Every fault of the layout, one sentence each: the header, the count, the
// table's place and every record's data. The entries' data must fill the
// data area without gaps or overlaps, in any order. Empty when the archive
// is sound.
std::vector<std::string> FindLayoutProblems(const ArchiveScan& scan, const NameCodec& names);

// Faults that editing does not depend on but that are still worth a word.
std::vector<std::string> FindLayoutWarnings(const ArchiveScan& scan);

}  // namespace tarvelo::cli
