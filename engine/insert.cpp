#include <algorithm>
#include <stdexcept>

#include "engine/archive_ops.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/edit/rebuild.h"
#include "engine/edit/slots.h"
#include "platform/codepage.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::Share;

namespace {

// The first place the data after row r goes on: where the first non-empty
// record after it starts, or the end of the data. Empty records hold no
// bytes, so their offsets, whatever they say, do not decide it.
std::int64_t InsertionPoint(const std::vector<Slot>& slots, std::int64_t dataEnd, std::int64_t r) {
    for (auto k = static_cast<std::size_t>(r + 1); k < slots.size(); ++k) {
        if (slots[k].length != 0) return slots[k].offset;
    }
    return dataEnd;
}

}  // namespace

void InsertEntry(const std::filesystem::path& archive, const std::filesystem::path& source,
                 const std::string& entryName, std::uint16_t entryCount, int row, const ShownRows& shown,
                 PlacesAfter* after) {
    InsertEntries(archive, {NewEntry{source, entryName}}, entryCount, row, shown, after);
}

void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   std::uint16_t entryCount, int row, const ShownRows& shown, PlacesAfter* after) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) rows.push_back((entryCount == 0 ? -1 : row) + static_cast<int>(i));
    InsertEntries(archive, entries, entryCount, rows, shown, after);
}

void InsertEntries(const std::filesystem::path& archiveGiven, const std::vector<NewEntry>& entries,
                   std::uint16_t entryCount, const std::vector<int>& rows, const ShownRows& shown,
                   PlacesAfter* after) {
    platform::StopScope stop;
    if (entries.empty()) return;
    if (rows.size() != entries.size()) throw std::logic_error("InsertEntries: one row is needed for each file");
    for (const NewEntry& entry : entries) {
        if (const NameFault fault = CheckEntryName(entry.name); fault != NameFault::None) {
            throw ArchiveError(ArchiveError::Kind::UnsafeName,
                               "The name " + platform::AnsiToUtf8(entry.name) + " cannot be added: " +
                                   NameFaultText(fault, entry.name) +
                                   ", so the entry could not be extracted safely",
                               {.archive = archiveGiven, .entryName = entry.name, .nameFault = fault});
        }
    }
    // The sources are opened first: adding the archive to itself fails on
    // the archive's own open, before anything is written. A file given
    // twice is opened once.
    std::vector<File> sources;
    std::vector<std::size_t> sourceOf(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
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
    const std::int64_t n = entryCount;
    const auto added = static_cast<std::int64_t>(entries.size());
    if (n + added > kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::Full,
                           n >= kMaxEntries ? std::string("The archive already holds 65535 entries, the most it can hold")
                                            : "The archive would hold " + std::to_string(n + added) +
                                                  " entries; at most 65535 fit",
                           {.archive = l.path, .count = static_cast<std::uint64_t>(n), .limit = kMaxEntries});
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t grown = n + static_cast<std::int64_t>(i);
        if (rows[i] < -1 || rows[i] >= grown) {
            throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                               "Row " + std::to_string(rows[i]) + " does not exist in the archive",
                               {.archive = l.path, .count = static_cast<std::uint64_t>(grown), .row = rows[i]});
        }
    }
    std::vector<std::int64_t> lengths;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        lengths.push_back(sources[sourceOf[i]].Size());
        total += lengths.back();
    }
    if (l.size + total + added * kRecordSize > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::WouldBeTooLarge,
                           "The archive would reach 4 GiB, more than its 32-bit fields can describe",
                           {.archive = l.path, .limit = kMaxFileSize});
    }
    // Only the offsets and lengths of the table are kept; the records
    // themselves are read again, a block at a time, when the new table is
    // written, so that memory does not grow with the table.
    EntryTable block(std::min<std::size_t>(n + added, kRecordsPerBlock));
    std::vector<Slot> slots = ReadSlots(archive, l, std::min<std::size_t>(entries.size(), kMaxEntries), block);
    RequireDataInside(archive, l, slots);
    RequireRowsAsShown(archive, l, shown);

    // The table after one insertion after another: the same records the
    // same calls of InsertEntry would write. The new data area is kept as a
    // list of pieces, of the archive or of a source, in the order they are
    // written; each insertion splits the piece its point falls in.
    struct Piece {
        const File* from;
        std::int64_t start;
        std::int64_t length;
    };
    std::vector<Piece> pieces{{&archive, 0, l.dataEnd}};
    std::int64_t dataEnd = l.dataEnd;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t r = rows[i];
        const std::int64_t length = lengths[i];
        const std::int64_t at = InsertionPoint(slots, dataEnd, r);
        std::int64_t pos = 0;
        auto it = pieces.begin();
        while (it != pieces.end() && pos + it->length <= at) pos += (it++)->length;
        if (it != pieces.end() && pos < at) {
            const Piece head{it->from, it->start, at - pos};
            it->start += head.length;
            it->length -= head.length;
            it = pieces.insert(it, head) + 1;
        }
        pieces.insert(it, Piece{&sources[sourceOf[i]], 0, length});
        // Every record whose data lies at or beyond the insertion point moves
        // with it; an empty record before the new one that sits exactly at
        // that point stays, as it ends the data before it. Data that runs
        // across the point would be torn apart: the archive is refused.
        for (std::size_t k = 0; k < slots.size(); ++k) {
            Slot& s = slots[k];
            const std::int64_t off = s.offset;
            if (s.length != 0 && off < at && off + s.length > at) {
                throw ArchiveError(ArchiveError::Kind::SplitsEntry,
                                   "The archive is damaged: the data of " + SlotText(archive, l, slots, k, &entries) +
                                       " runs across the point where the new entry goes",
                                   SlotDetails(archive, l, slots, k, &entries));
            }
            if (MeaninglessOffset(s, dataEnd)) continue;
            const bool moves = static_cast<std::int64_t>(k) > r ? off >= at : (off > at || (off == at && s.length != 0));
            if (moves) {
                s.offset = static_cast<std::uint32_t>(off + length);
                s.moved = true;
            }
        }
        slots.insert(slots.begin() + (r + 1),
                     Slot{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length), -1 - static_cast<std::int32_t>(i), true});
        dataEnd += length;
    }

    // The archive and the sources stay locked until the new archive is in
    // place (the archive as long as the system lets a held file be replaced).
    RebuildBeside(held, [&](File& out) {
        std::int64_t pos = 0;
        for (const Piece& piece : pieces) {
            platform::CopyBlock(*piece.from, piece.start, out, pos, piece.length);
            pos += piece.length;
        }
        WriteSlots(archive, l, slots, entries, out, dataEnd, block);
        WriteCounts(out, static_cast<std::uint32_t>(n + added));
        if (after) *after = PlacesOf(slots);
    });
}

}  // namespace tarvelo::engine
