#include <algorithm>
#include <cstring>

#include "engine/archive_ops.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/move_journal.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;
using platform::FileError;
using platform::StagedFile;

namespace {

// Removes a journal whose work is done. The archive is settled either way;
// a removal that does not last only means the undo is made once more.
void RemoveJournal(const std::filesystem::path& journal) {
    int err = 0;
    if (!platform::RemoveFile(journal, &err)) platform::ThrowWriteError(err);
    try {
        platform::FlushFolder(journal.parent_path());
    } catch (const FileError&) {
    }
}

// Puts the journal's bytes back after a move failed half-way and removes
// the journal. When that fails too the journal stays, and whoever opens the
// archive next puts them back.
void UndoMove(File& archive, const File& journal, const MovePlan& plan, const std::filesystem::path& journalPath) noexcept {
    try {
        RestoreFromJournal(archive, journal, plan);
        RemoveJournal(journalPath);
    } catch (...) {
    }
}

}  // namespace

void SwapWithNext(const std::filesystem::path& archivePath, int row, ExpectedCount entryCount, const ShownRows& shown,
                  PlacesAfter* placesAfter) {
    platform::StopScope stop;
    HeldArchive held = OpenForEdit(archivePath);
    File& archive = held.file;
    const Layout l = ReadLayout(archive, entryCount);
    if (row < 0 || std::int64_t{row} + 1 >= l.count) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow, {.archive = l.path,
                                                           .count = l.count,
                                                           .row = row,
                                                           .doing = ArchiveError::Doing::Swapping});
    }
    // Like the other edits, a swap refuses an archive that points outside
    // its data area, whichever rows it touches.
    RequireDataInside(l);
    RequireRowsAsShown(archive, l, shown);
    const auto a = static_cast<std::size_t>(row);
    const auto b = a + 1;
    const std::int64_t aOff = l.table.offset(a), aLen = l.table.length(a);
    const std::int64_t bOff = l.table.offset(b), bLen = l.table.length(b);

    // The blocks move only when they form one run that no other entry shares
    // and that lies in the data area; otherwise only the records change
    // places, which keeps every entry's bytes where they are.
    bool moveData = aOff + aLen == bOff && aLen + bLen > 0 && aOff >= kHeaderSize && bOff + bLen <= l.dataEnd;
    for (std::size_t k = 0; moveData && k < l.table.size(); ++k) {
        if (k != a && k != b && Overlaps(l.table, k, aOff, bOff + bLen)) moveData = false;
    }

    MovePlan plan;
    plan.archiveSize = l.size;
    plan.recordsPos = RecordPosFromRow(l.size, l.count, row);
    plan.regionStart = moveData ? aOff : kHeaderSize;
    plan.firstLength = moveData ? aLen : 0;
    plan.secondLength = moveData ? bLen : 0;
    plan.tableChecksum = TableChecksumWithout(l.table.data(), l.table.byteSize(), a * kRecordSize);
    plan.header = l.header.bytes;
    plan.archiveName = platform::PathToUtf8(held.real.filename());
    std::memcpy(plan.recordsBefore.data(), l.table.record(a), 2 * kRecordSize);
    std::uint8_t* after = plan.recordsAfter.data();
    std::memcpy(after, l.table.record(b), kRecordSize);
    std::memcpy(after + kRecordSize, l.table.record(a), kRecordSize);
    if (moveData) {
        WriteU32(after + kDataOffsetOffset, static_cast<std::uint32_t>(aOff));
        WriteU32(after + kRecordSize + kDataOffsetOffset, static_cast<std::uint32_t>(aOff + bLen));
    }

    // Memory does not grow with the entries: they pass through one block.
    constexpr std::int64_t kBlock = std::int64_t{1} << 20;
    const auto blockSize = static_cast<std::size_t>(std::min(kBlock, std::max<std::int64_t>(plan.regionLength(), 1)));
    auto block = TryAllocate(blockSize);
    if (!block) {
        throw ArchiveError(ArchiveError::Kind::NoMemory, {.archive = l.path, .row = row});
    }

    // First the journal, whole and flushed under its name: from then on the
    // old bytes can always be put back.
    const std::filesystem::path folder = held.real.parent_path();
    const std::filesystem::path journalPath = JournalPathFor(held.real);
    RemoveStaleTemporaryFiles(folder);
    StagedFile journal(folder,
                       [&](int attempt) { return JournalWorkName(platform::PathToUtf8(journalPath.filename()), attempt); });
    // Only a journal that nobody but the archive's writers could have made
    // is ever applied: it is the archive's owner's, and only they may write it.
    platform::AdoptOwnerOf(journal.file(), archive);
    WriteJournal(journal.file(), archive, plan, block.get(), blockSize);
    platform::ThrowIfStopRequested();
    journal.Publish(journalPath);
    block.reset();

    try {
        platform::ThrowIfStopRequested();
        // The writes go into the file held, which must be the archive at the
        // path before they start and still after they are on disk: a move
        // into a file another program has put aside is no move of the archive.
        archive.ThrowIfNotAt(held.real);
        if (moveData) {
            const std::int64_t start = JournalDataStart(plan);
            platform::CopyBlock(journal.file(), start + aLen, archive, aOff, bLen);
            platform::CopyBlock(journal.file(), start, archive, aOff + bLen, aLen);
        }
        archive.WriteAt(plan.recordsPos, after, 2 * kRecordSize);
        archive.Flush();
        archive.ThrowIfNotAt(held.real);
    } catch (const platform::ReplacedError&) {
        UndoMove(archive, journal.file(), plan, journalPath);
        throw ReplacedRefusal(l.path);
    } catch (...) {
        UndoMove(archive, journal.file(), plan, journalPath);
        throw;
    }
    // The move is made and on disk; it lasts once the journal is gone.
    if (placesAfter) {
        placesAfter->first = a;
        placesAfter->places = {{ReadU32(after + kDataOffsetOffset), ReadU32(after + kDataLengthOffset)},
                               {ReadU32(after + kRecordSize + kDataOffsetOffset),
                                ReadU32(after + kRecordSize + kDataLengthOffset)}};
    }
    int err = 0;
    if (!platform::RemoveFile(journalPath, &err)) {
        // A journal left behind would undo the move later: undo it now.
        UndoMove(archive, journal.file(), plan, journalPath);
        platform::ThrowWriteError(err);
    }
    try {
        platform::FlushFolder(folder);
    } catch (const FileError& e) {
        throw platform::DurabilityError(e.systemError());
    }
}

}  // namespace tarvelo::engine
