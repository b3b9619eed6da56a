/*
 * Works out where an archive's data and table lie, and checks that before an edit relies on it.
 * The header at byte 0 gives the count; the table is the last records of the file, so the data
 * area ends where the table starts. ReadLayoutHead stops there, and ReadLayout goes on to fill the
 * table. RequireDataInside and EntryDetails use that table, while RequireRowsAsShown reads its
 * records from the file and needs only the head.
 */
#include "engine/edit/layout.h"

#include "engine/shown_rows.h"

namespace tarvelo::engine {

using platform::File;

Layout ReadLayoutHead(const File& archive, ExpectedCount entryCount) {
    Layout l;
    l.path = archive.path();
    l.size = archive.Size();
    if (l.size < kHeaderSize) {
        throw ArchiveError(ArchiveError::Kind::TooShort, {.archive = archive.path()});
    }
    archive.ReadAt(0, l.header.bytes.data(), l.header.bytes.size());
    const std::uint32_t fileCount = l.header.count();
    // Compared at 32 bits, before the count is narrowed: cast first, 65,537 would pass as 1.
    if (fileCount > kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::TooManyEntries,
                           {.archive = archive.path(), .count = fileCount, .limit = kMaxEntries});
    }
    if (entryCount && fileCount != *entryCount) {
        throw ArchiveError(ArchiveError::Kind::CountChanged,
                           {.archive = archive.path(), .count = fileCount, .expected = *entryCount});
    }
    l.count = static_cast<std::uint16_t>(fileCount);
    // With records of 280 bytes, 10 entries in a file of 10,000 bytes put the table at 7,200. A
    // count too large for the file gives a small or negative result, which the next check refuses.
    l.dataEnd = l.size - std::int64_t{l.count} * kRecordSize;
    if (l.dataEnd < kHeaderSize) {
        throw ArchiveError(ArchiveError::Kind::TableDoesNotFit, {.archive = archive.path(), .count = l.count});
    }
    if (l.size > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::TooLarge, {.archive = archive.path(), .limit = kMaxFileSize});
    }
    return l;
}

Layout ReadLayout(const File& archive, ExpectedCount entryCount) {
    Layout l = ReadLayoutHead(archive, entryCount);
    l.table.resizeForRead(l.count);
    archive.ReadAt(l.dataEnd, l.table.data(), l.table.byteSize());
    return l;
}

void RequireRowsAsShown(const File& archive, const Layout& l, const ShownRows& shown) {
    for (const ShownRow& s : shown) {
        if (s.row < 0 || s.row >= std::int64_t{l.count}) continue;
        EntryRecord now;
        archive.ReadAt(l.dataEnd + s.row * kRecordSize, now.bytes.data(), now.bytes.size());
        if (!HoldsShown(now, s)) throw RowChanged(l.path, s, now.name());
    }
}

ArchiveError::Details EntryDetails(const Layout& l, std::size_t k) {
    return {.archive = l.path, .row = static_cast<std::int64_t>(k), .entryName = l.table.name(k)};
}

void RequireDataInside(const Layout& l) {
    for (std::size_t k = 0; k < l.table.size(); ++k) {
        if (!DataInside(l.table.offset(k), l.table.length(k), l.dataEnd)) {
            throw ArchiveError(ArchiveError::Kind::DataOutside, EntryDetails(l, k));
        }
    }
}

bool Overlaps(std::int64_t offset, std::int64_t length, std::int64_t from, std::int64_t to) {
    // Both ranges leave out their end: 50 bytes at 100 do not overlap [150, 200), but 51 do.
    return length != 0 && offset < to && offset + length > from;
}

bool Overlaps(const EntryTable& t, std::size_t k, std::int64_t from, std::int64_t to) {
    return Overlaps(t.offset(k), t.length(k), from, to);
}

}  // namespace tarvelo::engine
