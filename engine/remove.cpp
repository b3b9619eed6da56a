#include <algorithm>

#include "engine/archive_ops.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/edit/rebuild.h"
#include "engine/edit/slots.h"
#include "engine/report.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;

void RemoveEntry(const std::filesystem::path& archiveGiven, int row, ExpectedCount entryCount, ProgressSink* progress,
                 const ShownRows& shown, PlacesAfter* after) {
    platform::StopScope stop;
    // Opened for writing although only read: an archive its owner made
    // read-only is refused here, as the in-place swap refuses it.
    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayoutHead(archive, entryCount);
    const std::int64_t n = l.count;
    if (row < 0 || row >= n) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow, {.archive = l.path,
                                                           .count = static_cast<std::uint64_t>(n),
                                                           .row = row,
                                                           .doing = ArchiveError::Doing::Removing});
    }
    // The removed record's place counted from the table's end, as the
    // progress tells the table's part.
    const std::int64_t t = n - 1 - row;
    EntryTable block(std::min<std::size_t>(static_cast<std::size_t>(n), kRecordsPerBlock));
    std::vector<Slot> slots = ReadSlots(archive, l, 0, block);
    const auto removed = static_cast<std::size_t>(row);
    const std::int64_t o = slots[removed].offset;
    const std::int64_t len = slots[removed].length;
    RequireDataInside(archive, l, slots);
    RequireRowsAsShown(archive, l, shown);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& s = slots[k];
        if (k != removed && Overlaps(s.offset, s.length, o, o + len)) {
            ArchiveError::Details d = SlotDetails(archive, l, slots, k);
            d.doing = ArchiveError::Doing::Removing;
            throw ArchiveError(ArchiveError::Kind::SharesData, std::move(d));
        }
    }
    // An empty removed record may carry any offset; it has no bytes to cut.
    const bool cut = len > 0;
    if (cut) {
        for (Slot& s : slots) {
            const std::int64_t off = s.offset;
            if (MeaninglessOffset(s, l.dataEnd)) continue;
            if (off >= o + len) {
                s.offset = static_cast<std::uint32_t>(off - len);
                s.moved = true;
            } else if (off > o) {
                s.offset = static_cast<std::uint32_t>(o);  // an empty record inside the cut
                s.moved = true;
            }
        }
    }
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(removed));

    Report(progress, &ProgressSink::SetMax, l.size);
    RebuildBeside(held, [&](File& out) {
        const std::int64_t keepFrom = cut ? o : l.dataEnd;  // with nothing to cut the data area is copied whole
        platform::CopyBlock(archive, 0, out, 0, keepFrom);
        Report(progress, &ProgressSink::Step, o);
        Report(progress, &ProgressSink::Step, len);
        if (cut) platform::CopyBlock(archive, o + len, out, o, l.dataEnd - o - len);
        const std::int64_t newDataEnd = l.dataEnd - (cut ? len : 0);
        WriteSlots(archive, l, slots, {}, out, newDataEnd, block);
        Report(progress, &ProgressSink::SetPosition, l.size - (t + 1) * kRecordSize);
        WriteCounts(out, static_cast<std::uint32_t>(n - 1));
        if (after) *after = PlacesOf(slots);
    });
    Report(progress, &ProgressSink::SetPosition, l.size);
    Report(progress, &ProgressSink::SetPosition, 0);
}

}  // namespace tarvelo::engine
