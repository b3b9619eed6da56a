// What an edit reads of the archive before it writes anything, and the
// checks every edit makes of it. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "platform/file.h"

namespace tarvelo::engine {

// What an edit learns about the archive before it writes anything: the
// header, the whole table and where the data area ends.
struct Layout {
    std::filesystem::path path;
    std::int64_t size = 0;
    std::uint16_t count = 0;   // entries the header counts
    std::int64_t dataEnd = 0;  // start of the table
    ArchiveHeader header;
    EntryTable table;
};

// Reads and checks what every edit relies on. A count the caller holds
// must be the one in the file: a file changed behind the caller's back is
// refused instead of being edited on the strength of a stale count. With
// none, the count is the header's as read here, under the edit's hold.
// ReadLayoutHead makes the same checks without reading the table.
Layout ReadLayoutHead(const platform::File& archive, ExpectedCount entryCount);
Layout ReadLayout(const platform::File& archive, ExpectedCount entryCount);

// Each row the caller showed must still hold the record it showed: an
// archive reordered by another program keeps its count, and an edit on the
// strength of a stale row would act on an entry nobody chose. Rows outside
// the table are left to each operation's own row checks.
void RequireRowsAsShown(const platform::File& archive, const Layout& l, const ShownRows& shown);

// The details of a refusal about record k.
ArchiveError::Details EntryDetails(const Layout& l, std::size_t k);

// Refuses an archive with a record whose data lies outside the data area.
void RequireDataInside(const Layout& l);

// True when non-empty data at `offset` of `length` bytes shares a byte with
// [from, to).
bool Overlaps(std::int64_t offset, std::int64_t length, std::int64_t from, std::int64_t to);
bool Overlaps(const EntryTable& t, std::size_t k, std::int64_t from, std::int64_t to);

}  // namespace tarvelo::engine
