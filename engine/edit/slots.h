// The table an edit writes, kept as the offsets and lengths of its records
// and where each comes from; the records themselves are read again, a block
// at a time, when the table is written, so that memory does not grow with
// the table. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "engine/edit/layout.h"
#include "engine/lookup_order.h"
#include "platform/file.h"

namespace tarvelo::engine {

// One record of the table an edit writes: where its data lies, and whether
// it is a record of the archive (its row there) or a new entry.
struct Slot {
    std::uint32_t offset;
    std::uint32_t length;
    std::int32_t source;  // >= 0: the row in the archive's table; -1 - i: entry i of the insertion
    bool moved;           // the offset or the length differs from the archive's record
};

// Records read or written at a time (280 KiB): few enough that the blocks
// stay in the cache and cost few fresh pages, many enough that a table of
// 65,535 records takes 64 reads.
inline constexpr std::size_t kRecordsPerBlock = 1024;

// The offsets and lengths of the archive's table, read a block at a time
// into `block`, with room for `spare` more.
std::vector<Slot> ReadSlots(const platform::File& archive, const Layout& l, std::size_t spare, EntryTable& block);

// The archive's records as the game's search sees them, in table order,
// read a block at a time into `block`.
std::vector<LookupRecord> ReadLookupRecords(const platform::File& archive, const Layout& l, EntryTable& block);

// The details of a refusal about slot k; the names of new entries come
// from `entries`.
ArchiveError::Details SlotDetails(const platform::File& archive, const Layout& l, const std::vector<Slot>& slots,
                                  std::size_t k, const std::vector<NewEntry>* entries = nullptr);

// An empty record whose offset points outside the data area carries no data;
// its offset is left as it stands when others move.
bool MeaninglessOffset(const Slot& s, std::int64_t dataEnd);

// Where the data of every row of the table the slots describe lies.
PlacesAfter PlacesOf(const std::vector<Slot>& slots);

// As RequireDataInside(Layout), for the records of an archive's table read
// as slots.
void RequireDataInside(const platform::File& archive, const Layout& l, const std::vector<Slot>& slots);

// Writes the table the slots describe at `at` in `out`. Runs of the
// archive's records that keep their offsets are copied file to file; the
// rest goes through `block`: the archive's records read again with their new
// offsets and lengths put in, and the new entries' records.
void WriteSlots(const platform::File& archive, const Layout& l, const std::vector<Slot>& slots,
                const std::vector<NewEntry>& entries, platform::File& out, std::int64_t at, EntryTable& block);

}  // namespace tarvelo::engine
