#include <algorithm>
#include <string>

#include "engine/archive_ops.h"
#include "engine/edit/data_plan.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/edit/rebuild.h"
#include "engine/edit/slots.h"
#include "engine/report.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::Share;

void ReplaceEntry(const std::filesystem::path& archiveGiven, int row, const std::filesystem::path& source,
                  ExpectedCount entryCount, ProgressSink* progress, const ShownRows& shown, PlacesAfter* after) {
    platform::StopScope stop;
    // The source is opened first: replacing an entry by the archive itself
    // fails on the archive's own open, before anything is written.
    const File from = File::Open(source, Access::Read, Share::SoleUse);
    // Opened for writing although only read: an archive its owner made
    // read-only is refused here, as the in-place swap refuses it.
    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayoutHead(archive, entryCount);
    const std::int64_t n = l.count;
    if (row < 0 || row >= n) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                           {.archive = l.path, .count = static_cast<std::uint64_t>(n), .row = row});
    }
    EntryTable block(std::min<std::size_t>(static_cast<std::size_t>(n), kRecordsPerBlock));
    std::vector<Slot> slots = ReadSlots(archive, l, 0, block);
    RequireDataInside(archive, l, slots);
    RequireRowsAsShown(archive, l, shown);
    const std::int64_t length = from.Size();
    const std::int64_t newSize = l.size + length - slots[static_cast<std::size_t>(row)].length;
    if (newSize > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::WouldBeTooLarge, {.archive = l.path, .limit = kMaxFileSize});
    }
    DataPlan plan = KeepData(archive, l);
    PlanReplacements(archive, l, slots, plan, {NewData{static_cast<std::size_t>(row), &from, length}});

    // The archive and the source stay locked until the new archive is in
    // place (the archive as long as the system lets a held file be replaced).
    Report(progress, &ProgressSink::SetMax, newSize);
    RebuildBeside(held, [&](File& out) {
        WritePieces(plan, out, progress);
        // Only the offsets and lengths change: every record keeps its name,
        // state byte and the rest of its tail, time stamp included.
        WriteSlots(archive, l, slots, {}, out, plan.dataEnd, block);
        if (after) *after = PlacesOf(slots);
    });
    Report(progress, &ProgressSink::SetPosition, newSize);
}

}  // namespace tarvelo::engine
