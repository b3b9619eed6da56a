#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "engine/archive_ops.h"
#include "engine/edit/data_plan.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/edit/rebuild.h"
#include "engine/edit/slots.h"
#include "engine/lookup_order.h"
#include "engine/report.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::Share;

namespace {

// The row of the entry to replace, given the archive as the edit holds it;
// `block` has room for a block of its records.
using RowFor = std::function<std::size_t(const File& archive, const Layout& l, EntryTable& block)>;

void Replace(const std::filesystem::path& archiveGiven, const RowFor& rowFor, const std::filesystem::path& source,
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
    EntryTable block(std::min<std::size_t>(static_cast<std::size_t>(n), kRecordsPerBlock));
    const std::size_t row = rowFor(archive, l, block);
    std::vector<Slot> slots = ReadSlots(archive, l, 0, block);
    RequireDataInside(archive, l, slots);
    RequireRowsAsShown(archive, l, shown);
    const std::int64_t length = from.Size();
    const std::int64_t newSize = l.size + length - slots[row].length;
    if (newSize > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::WouldBeTooLarge, {.archive = l.path, .limit = kMaxFileSize});
    }
    DataPlan plan = KeepData(archive, l);
    PlanReplacements(archive, l, slots, plan, {NewData{row, &from, length}});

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

}  // namespace

void ReplaceEntry(const std::filesystem::path& archive, int row, const std::filesystem::path& source,
                  ExpectedCount entryCount, ProgressSink* progress, const ShownRows& shown, PlacesAfter* after) {
    const RowFor rowFor = [&](const File&, const Layout& l, EntryTable&) {
        if (row < 0 || row >= l.count) {
            throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                               {.archive = l.path, .count = static_cast<std::uint64_t>(l.count), .row = row});
        }
        return static_cast<std::size_t>(row);
    };
    Replace(archive, rowFor, source, entryCount, progress, shown, after);
}

void ReplaceEntry(const std::filesystem::path& archive, const EntryCalled& entry, const std::filesystem::path& source,
                  ProgressSink* progress, PlacesAfter* after) {
    const RowFor rowFor = [&](const File& held, const Layout& l, EntryTable& block) {
        std::vector<ArchiveError::Details::NamedRow> called;
        std::vector<LookupRecord> records = ReadLookupRecords(held, l, block);
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (CompareLookupNames(records[k].name, entry.name) == 0) {
                called.push_back({static_cast<std::int64_t>(k), std::move(records[k].name)});
            }
        }
        if (called.empty()) {
            throw ArchiveError(ArchiveError::Kind::NoSuchName, {.archive = l.path, .givenName = entry.name});
        }
        if (called.size() > 1) {
            throw ArchiveError(ArchiveError::Kind::SameName, {.archive = l.path,
                                                              .row = called[1].row,
                                                              .entryName = called[1].name,
                                                              .doing = ArchiveError::Doing::Replacing,
                                                              .otherRow = called[0].row,
                                                              .otherName = called[0].name,
                                                              .givenName = entry.name,
                                                              .rows = std::move(called)});
        }
        return static_cast<std::size_t>(called.front().row);
    };
    Replace(archive, rowFor, source, std::nullopt, progress, {}, after);
}

}  // namespace tarvelo::engine
