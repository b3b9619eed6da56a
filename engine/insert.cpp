/*
 * Adds files as new entries to an archive by building a grown archive beside the held one. The
 * public functions differ in how they settle the row each entry goes in after: each wraps its rule
 * in a callback and passes it to Insert, which does the opening, checking and writing. Insert runs
 * the callback once the archive is held and its head is read, so the rows are worked out from the
 * same table that is then edited. A row is counted in the table as already grown by the entries
 * before it.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>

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

// The rows each new entry goes in after, given the archive as the edit
// holds it; `block` has room for a block of its records.
using RowsFor = std::function<std::vector<int>(const File& archive, const Layout& l, EntryTable& block)>;

void Insert(const std::filesystem::path& archiveGiven, const std::vector<NewEntry>& entries, ExpectedCount entryCount,
            const RowsFor& rowsFor, const ShownRows& shown, PlacesAfter* after, ProgressSink* progress) {
    platform::StopScope stop;
    // Returns before the archive is opened: with no entries neither the entry count nor the shown
    // rows are checked, and `after` is left untouched.
    if (entries.empty()) return;
    // Every name is checked before any file is opened, so one bad name refuses the whole batch.
    for (const NewEntry& entry : entries) {
        if (const NameFault fault = CheckEntryName(entry.name); fault != NameFault::None) {
            throw ArchiveError(ArchiveError::Kind::UnsafeName,
                               {.archive = archiveGiven, .entryName = entry.name, .nameFault = fault});
        }
    }
    // The sources are opened first: adding the archive to itself fails on
    // the archive's own open, before anything is written. A file given
    // twice is opened once.
    std::vector<File> sources;
    // For each entry, the index of its file in `sources`: the files A, B, A give 0, 1, 0 and two
    // opened sources.
    std::vector<std::size_t> sourceOf(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The index one past the end marks a file not seen yet. A match with an earlier entry
        // replaces it by a smaller index, so the comparison after the loop holds only for a new
        // file.
        sourceOf[i] = sources.size();
        for (std::size_t j = 0; j < i; ++j) {
            if (platform::SameFile(entries[j].source, entries[i].source)) {
                sourceOf[i] = sourceOf[j];
                break;
            }
        }
        if (sourceOf[i] == sources.size()) sources.push_back(File::Open(entries[i].source, Access::Read, Share::SoleUse));
    }
    // Opened for writing although only read: an archive its owner made
    // read-only is refused here, as the in-place swap refuses it.
    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayoutHead(archive, entryCount);
    const std::int64_t n = l.count;
    const auto added = static_cast<std::int64_t>(entries.size());
    // Only the offsets and lengths of the table are kept; the records
    // themselves are read again, a block at a time, when the new table is
    // written, so that memory does not grow with the table.
    EntryTable block(std::min<std::size_t>(n + added, kRecordsPerBlock));
    // The rows are asked for before the limit on entries is checked, so a name refused by the
    // lookup order is reported as such even when the archive is also full.
    std::vector<int> rows = rowsFor(archive, l, block);
    if (n + added > kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::Full, {.archive = l.path,
                                                      .count = static_cast<std::uint64_t>(n),
                                                      .limit = kMaxEntries,
                                                      .adding = static_cast<std::uint64_t>(added)});
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The number of rows when entry i goes in. With n = 3 the second entry sees 4 rows: -1 to
        // 3 are valid, and kAfterLastRow becomes 3, the row of the first new entry if that one
        // went to the end.
        const std::int64_t grown = n + static_cast<std::int64_t>(i);
        // Replaced before the range check, which knows only real rows. In an empty table the first
        // entry gets 0 - 1 = -1, before all rows.
        if (rows[i] == kAfterLastRow) rows[i] = static_cast<int>(grown - 1);
        if (rows[i] < -1 || rows[i] >= grown) {
            throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                               {.archive = l.path, .count = static_cast<std::uint64_t>(grown), .row = rows[i]});
        }
    }
    std::vector<std::int64_t> lengths;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Counted per entry, not per opened file: a file given twice adds its length twice.
        lengths.push_back(sources[sourceOf[i]].Size());
        total += lengths.back();
    }
    // The archive grows by the data and by one record for each entry. Files of 100 and 50 bytes
    // add 150 + 2 * 280 = 710 bytes.
    if (l.size + total + added * kRecordSize > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::WouldBeTooLarge, {.archive = l.path, .limit = kMaxFileSize});
    }
    std::vector<Slot> slots = ReadSlots(archive, l, std::min<std::size_t>(entries.size(), kMaxEntries), block);
    RequireDataInside(archive, l, slots);
    RequireRowsAsShown(archive, l, shown);

    // The table after one insertion after another: the same records the
    // same calls of InsertEntry would write.
    std::vector<const File*> from;
    // Pointers into `sources`, taken only now that the vector is complete: a later push_back could
    // move its elements and leave them dangling.
    for (std::size_t i = 0; i < entries.size(); ++i) from.push_back(&sources[sourceOf[i]]);
    DataPlan plan = KeepData(archive, l);
    PlanInsertions(archive, l, slots, plan, entries, from, lengths, rows);

    // The archive and the sources stay locked until the new archive is in
    // place (the archive as long as the system lets a held file be replaced).
    const std::int64_t newSize = l.size + total + added * kRecordSize;
    Report(progress, &ProgressSink::SetMax, newSize);
    // The old archive is still read while the new one is written, as WriteSlots takes the kept
    // records from it, so `archive` must stay open throughout.
    RebuildBeside(held, [&](File& out) {
        WritePieces(plan, out, progress);
        WriteSlots(archive, l, slots, entries, out, plan.dataEnd, block);
        WriteCounts(out, static_cast<std::uint32_t>(n + added));
        // Set inside the rebuild, before RebuildBeside has returned; the places describe the
        // archive only once Insert returns without throwing.
        if (after) *after = PlacesOf(slots);
    });
    // Only WritePieces is handed the progress sink, so the records and counts written after it are
    // not reported; this brings the position to the maximum.
    Report(progress, &ProgressSink::SetPosition, newSize);
}

}  // namespace

void InsertEntry(const std::filesystem::path& archive, const std::filesystem::path& source,
                 const std::string& entryName, ExpectedCount entryCount, int row, const ShownRows& shown,
                 PlacesAfter* after) {
    // A batch of one, so a single insertion passes through the same checks as many.
    InsertEntries(archive, {NewEntry{source, entryName}}, entryCount, row, shown, after);
}

void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   ExpectedCount entryCount, int row, const ShownRows& shown, PlacesAfter* after,
                   ProgressSink* progress) {
    const RowsFor rowsFor = [&](const File&, const Layout& l, EntryTable&) {
        const std::int64_t count = l.count;
        // An empty table has one place only, so whatever row was given becomes -1 there. The row
        // is not checked here; Insert does that.
        const int first = count == 0 ? -1 : row == kAfterLastRow ? static_cast<int>(count - 1) : row;
        std::vector<int> rows;
        // Each entry goes in right after the one before it, which keeps the given order: row 2
        // with three entries gives 2, 3, 4, and they end up at rows 3, 4 and 5.
        for (std::size_t i = 0; i < entries.size(); ++i) rows.push_back(first + static_cast<int>(i));
        return rows;
    };
    Insert(archive, entries, entryCount, rowsFor, shown, after, progress);
}

void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   ExpectedCount entryCount, const std::vector<int>& rows, const ShownRows& shown,
                   PlacesAfter* after, ProgressSink* progress) {
    // A mismatch is a mistake of the calling code, not a state of the archive, hence no
    // ArchiveError. Without entries the rows do not matter, as Insert returns at once.
    if (!entries.empty() && rows.size() != entries.size()) {
        throw std::logic_error("InsertEntries: one row is needed for each file");
    }
    // The callback returns a copy, so Insert can replace kAfterLastRow in it without changing the
    // caller's rows.
    Insert(archive, entries, entryCount, [&](const File&, const Layout&, EntryTable&) { return rows; }, shown, after,
           progress);
}

void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   ExpectedCount entryCount, LookupOrderRows, const ShownRows& shown, PlacesAfter* after,
                   ProgressSink* progress) {
    const RowsFor rowsFor = [&](const File& held, const Layout& l, EntryTable& block) {
        // These records own their names as strings, so `block` is free to be filled again once the
        // rows are known.
        const std::vector<LookupRecord> records = ReadLookupRecords(held, l, block);
        std::vector<std::string> names;
        for (const NewEntry& entry : entries) names.push_back(entry.name);
        LookupPlacement placed = PlaceInLookupOrder(l.header.libraryPath(), records, names);
        using Refusal = LookupPlacement::Refusal;
        // Both indexes mean something only when a refusal is set; with None they are plain zeros
        // and go unused.
        const auto file = static_cast<std::int64_t>(placed.name);
        const auto other = static_cast<std::int64_t>(placed.other);
        switch (placed.refusal) {
            case Refusal::None: break;
            case Refusal::NotInOrder: throw ArchiveError(ArchiveError::Kind::NotInLookupOrder, {.archive = l.path});
            case Refusal::SameAsEntry:
                throw ArchiveError(ArchiveError::Kind::IndistinctName, {.archive = l.path,
                                                                        .row = other,
                                                                        .entryName = records[placed.other].name,
                                                                        .givenName = names[placed.name],
                                                                        .file = file});
            case Refusal::SameAsNew:
                // Here `other` counts among the new names, not the table's rows, so the error
                // carries it as otherFile and sets the row to -1.
                throw ArchiveError(ArchiveError::Kind::IndistinctName, {.archive = l.path,
                                                                        .row = -1,
                                                                        .otherName = names[placed.other],
                                                                        .givenName = names[placed.name],
                                                                        .file = file,
                                                                        .otherFile = other});
        }
        // placed.rows is a member, not a local variable, so without the move it would be copied.
        return std::move(placed.rows);
    };
    Insert(archive, entries, entryCount, rowsFor, shown, after, progress);
}

}  // namespace tarvelo::engine
