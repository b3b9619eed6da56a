#include "engine/archive_ops.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/archive_format.h"
#include "engine/entry_names.h"
#include "engine/move_journal.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::FileError;
using platform::Share;
using platform::StagedFile;

namespace {

std::atomic<std::size_t> gAllocationLimit{std::numeric_limits<std::size_t>::max()};

void Report(ProgressSink* p, void (ProgressSink::*fn)(std::int64_t), std::int64_t value) {
    if (p) (p->*fn)(value);
}

// What an edit learns about the archive before it writes anything: the
// header, the whole table and where the data area ends.
struct Layout {
    std::filesystem::path path;
    std::int64_t size = 0;
    std::int64_t dataEnd = 0;  // start of the table
    ArchiveHeader header;
    EntryTable table;
};

// Reads and checks what every edit relies on. The count the caller holds
// must be the one in the file: a file changed behind the caller's back is
// refused instead of being edited on the strength of a stale count.
// The header and the checks of ReadLayout, without reading the table.
Layout ReadLayoutHead(const File& archive, std::uint16_t entryCount) {
    Layout l;
    l.path = archive.path();
    l.size = archive.Size();
    if (l.size < kHeaderSize) {
        throw ArchiveError(ArchiveError::Kind::TooShort,
                           "The file " + platform::PathToUtf8(archive.path()) + " is too short to be an SLF archive",
                           {.archive = archive.path()});
    }
    archive.ReadAt(0, l.header.bytes.data(), l.header.bytes.size());
    const std::uint32_t fileCount = l.header.count();
    if (fileCount > kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::TooManyEntries,
                           "The archive counts " + std::to_string(fileCount) + " entries; at most 65535 can be edited",
                           {.archive = archive.path(), .count = fileCount, .limit = kMaxEntries});
    }
    if (fileCount != entryCount) {
        throw ArchiveError(ArchiveError::Kind::CountChanged,
                           "The archive has changed since it was opened: it now counts " +
                               std::to_string(fileCount) + " entries, not " + std::to_string(entryCount) +
                               ". Open it again",
                           {.archive = archive.path(), .count = fileCount, .expected = entryCount});
    }
    l.dataEnd = l.size - std::int64_t{entryCount} * kRecordSize;
    if (l.dataEnd < kHeaderSize) {
        throw ArchiveError(ArchiveError::Kind::TableDoesNotFit,
                           "The archive is damaged: its table of " + std::to_string(entryCount) +
                               " entries does not fit in the file",
                           {.archive = archive.path(), .count = entryCount});
    }
    if (l.size > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::TooLarge,
                           "The archive is 4 GiB or larger; its 32-bit fields cannot describe it",
                           {.archive = archive.path(), .limit = kMaxFileSize});
    }
    return l;
}

Layout ReadLayout(const File& archive, std::uint16_t entryCount) {
    Layout l = ReadLayoutHead(archive, entryCount);
    l.table.resizeForRead(entryCount);
    archive.ReadAt(l.dataEnd, l.table.data(), l.table.byteSize());
    return l;
}

// Each row the caller showed must still hold the record it showed: an
// archive reordered by another program keeps its count, and an edit on the
// strength of a stale row would act on an entry nobody chose. Rows outside
// the table are left to each operation's own row checks.
ArchiveError RowChanged(const std::filesystem::path& archive, const ShownRow& shown, const std::string& nameNow) {
    return ArchiveError(ArchiveError::Kind::RowChanged,
                        "The archive has changed since it was opened: row " + std::to_string(shown.row) + " now holds " +
                            platform::AnsiToUtf8(nameNow) + ", not " + platform::AnsiToUtf8(shown.name) +
                            ". Open it again",
                        {.archive = archive, .row = shown.row, .entryName = nameNow, .shownName = shown.name});
}

bool HoldsShown(const EntryRecord& now, const ShownRow& shown) {
    return now.name() == shown.name && (!shown.place || *shown.place == RecordPlace{now.offset(), now.length()});
}

void RequireRowsAsShown(const File& archive, const Layout& l, const ShownRows& shown) {
    for (const ShownRow& s : shown) {
        if (s.row < 0 || s.row >= std::int64_t{l.header.count()}) continue;
        EntryRecord now;
        archive.ReadAt(l.dataEnd + s.row * kRecordSize, now.bytes.data(), now.bytes.size());
        if (!HoldsShown(now, s)) throw RowChanged(l.path, s, now.name());
    }
}

// An entry as a message names it: its row and its name, decoded for display.
std::string EntryText(const EntryTable& t, std::size_t k) {
    return "entry " + std::to_string(k) + " (" + platform::AnsiToUtf8(t.name(k)) + ")";
}

// The details of a refusal about record k.
ArchiveError::Details EntryDetails(const Layout& l, std::size_t k) {
    return {.archive = l.path, .row = static_cast<std::int64_t>(k), .entryName = l.table.name(k)};
}

// True when data at `offset` of `length` bytes lies in the data area. Empty
// records hold no data, so any offset does for them.
bool DataInside(std::int64_t offset, std::int64_t length, std::int64_t dataEnd) {
    return length == 0 || (offset >= kHeaderSize && offset + length <= dataEnd);
}

void RequireDataInside(const Layout& l) {
    for (std::size_t k = 0; k < l.table.size(); ++k) {
        if (!DataInside(l.table.offset(k), l.table.length(k), l.dataEnd)) {
            throw ArchiveError(ArchiveError::Kind::DataOutside,
                               "The archive is damaged: the data of " + EntryText(l.table, k) +
                                   " lies outside the data area",
                               EntryDetails(l, k));
        }
    }
}

// True when non-empty data at `offset` of `length` bytes shares a byte with
// [from, to).
bool Overlaps(std::int64_t offset, std::int64_t length, std::int64_t from, std::int64_t to) {
    return length != 0 && offset < to && offset + length > from;
}

bool Overlaps(const EntryTable& t, std::size_t k, std::int64_t from, std::int64_t to) {
    return Overlaps(t.offset(k), t.length(k), from, to);
}

// The names a rebuilt archive may take for the moment it needs one:
// try.slf, then try-1.slf, try-2.slf, ...
std::string TempArchiveName(int attempt) {
    return attempt == 0 ? std::string(kTempArchiveName) : "try-" + std::to_string(attempt) + ".slf";
}

bool IsTempArchiveName(std::string_view name) {
    if (name == kTempArchiveName) return true;
    constexpr std::string_view kStart = "try-", kEnd = ".slf";
    if (name.size() <= kStart.size() + kEnd.size() || name.substr(0, kStart.size()) != kStart ||
        name.substr(name.size() - kEnd.size()) != kEnd) {
        return false;
    }
    const std::string_view digits = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void WriteCounts(File& f, std::uint32_t count) {
    std::uint8_t both[8];
    WriteU32(both, count);
    WriteU32(both + 4, count);
    f.WriteAt(kCountOffset, both, sizeof both);
}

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

// A journal that stands in the way, as a refusal.
ArchiveError JournalRefusal(const JournalCheck& journal, const std::filesystem::path& archive) {
    ArchiveError::Kind kind = ArchiveError::Kind::JournalDamaged;
    switch (journal.status) {
        case JournalStatus::NotOurs: kind = ArchiveError::Kind::NotAJournal; break;
        case JournalStatus::NewerVersion: kind = ArchiveError::Kind::JournalFromNewer; break;
        case JournalStatus::OtherArchive: kind = ArchiveError::Kind::JournalDoesNotFit; break;
        case JournalStatus::NotTrusted: kind = ArchiveError::Kind::JournalNotTrusted; break;
        case JournalStatus::Undone: kind = ArchiveError::Kind::JournalLeftOver; break;
        case JournalStatus::Damaged:
        case JournalStatus::None:
        case JournalStatus::Undo: break;
    }
    return ArchiveError(kind, JournalProblem(journal), {.archive = archive, .journal = journal.path});
}

// The archive held for an edit.
struct HeldArchive {
    File file;
    std::filesystem::path real;  // its path with every link resolved
};

// Removes the journal of a move that is undone. One that cannot be removed
// (a folder the person may not change, beside an archive they may write)
// stops the edit, saying what to do: the archive is whole, and reading it
// goes on without undoing the move again.
void RemoveUndoneJournal(const JournalCheck& journal, const std::filesystem::path& archive) {
    int err = 0;
    if (!platform::RemoveFile(journal.path, &err)) {
        const std::string reason = platform::SystemErrorText(err);
        throw ArchiveError(ArchiveError::Kind::JournalLeftOver,
                           platform::PathToUtf8(journal.path) +
                               ", the journal of an interrupted move, could not be removed (" + reason +
                               ") after the move was undone; the archive is whole. Remove the journal to edit "
                               "the archive",
                           {.archive = archive, .journal = journal.path, .reason = reason});
    }
    try {
        platform::FlushFolder(journal.path.parent_path());
    } catch (const FileError&) {
        // A removal that does not last only means the journal is found
        // again, and is then seen to be undone.
    }
}

// Opens the archive for an edit, for sole use, and undoes a move that was
// cut short on it. A journal that cannot be undone stops the edit.
HeldArchive OpenForEdit(const std::filesystem::path& archive) {
    File file = File::Open(archive, Access::ReadWrite, Share::SoleUse);
    std::filesystem::path real = platform::ResolvedPath(archive);
    JournalCheck journal = CheckJournal(file, real);
    switch (journal.status) {
        case JournalStatus::None:
            break;
        case JournalStatus::Undo:
            RestoreFromJournal(file, *journal.file, journal.plan);
            journal.file.reset();
            RemoveUndoneJournal(journal, archive);
            break;
        case JournalStatus::Undone:
            RemoveUndoneJournal(journal, archive);
            break;
        case JournalStatus::NotTrusted:
        case JournalStatus::NotOurs:
        case JournalStatus::NewerVersion:
        case JournalStatus::Damaged:
        case JournalStatus::OtherArchive:
            throw JournalRefusal(journal, archive);
    }
    return {std::move(file), std::move(real)};
}

// The refusal of an edit whose archive another program replaced meanwhile.
ArchiveError ReplacedRefusal(const std::filesystem::path& archive) {
    return ArchiveError(ArchiveError::Kind::ReplacedDuringEdit,
                        "The archive " + platform::PathToUtf8(archive) +
                            " was replaced by another program during the edit; the edit was not made; the file now "
                            "at the path is the other program's",
                        {.archive = archive});
}

// Puts a rebuilt archive in place of the one held, and only of that one.
void PutInPlace(StagedFile& rebuilt, HeldArchive& held) {
    const std::filesystem::path given = held.file.path();
    try {
        rebuilt.Replace(held.real, &held.file);
    } catch (const platform::ReplacedError&) {
        throw ReplacedRefusal(given);
    }
}

// ------------------------------------------------ the table of an insertion

// One record of the table an insertion writes: where its data lies, and
// whether it is a record of the archive (its row there) or a new entry.
struct Slot {
    std::uint32_t offset;
    std::uint32_t length;
    std::int32_t source;  // >= 0: the row in the archive's table; -1 - i: entry i of the insertion
    bool moved;           // the offset differs from the one in the archive
};

// Records read or written at a time (280 KiB): few enough that the blocks
// stay in the cache and cost few fresh pages, many enough that a table of
// 65,535 records takes 64 reads.
constexpr std::size_t kRecordsPerBlock = 1024;

// The offsets and lengths of the archive's table, read a block at a time
// into `block`.
std::vector<Slot> ReadSlots(const File& archive, const Layout& l, std::size_t spare, EntryTable& block) {
    const auto count = static_cast<std::size_t>(l.header.count());
    std::vector<Slot> slots;
    slots.reserve(count + spare);
    for (std::size_t first = 0; first < count; first += kRecordsPerBlock) {
        const std::size_t m = std::min(kRecordsPerBlock, count - first);
        archive.ReadAt(l.dataEnd + static_cast<std::int64_t>(first) * kRecordSize, block.data(), m * kRecordSize);
        for (std::size_t k = 0; k < m; ++k) {
            slots.push_back(Slot{block.offset(k), block.length(k), static_cast<std::int32_t>(first + k), false});
        }
    }
    return slots;
}

// The name of a slot's record, read from the archive for an old record.
std::string SlotName(const File& archive, const Layout& l, const Slot& s, const std::vector<NewEntry>* entries) {
    if (s.source < 0) return entries ? (*entries)[static_cast<std::size_t>(-1 - s.source)].name : std::string();
    std::array<std::uint8_t, kTextFieldSize> field{};
    archive.ReadAt(l.dataEnd + std::int64_t{s.source} * kRecordSize, field.data(), field.size());
    return ReadTextField(field.data());
}

std::string SlotText(const File& archive, const Layout& l, const std::vector<Slot>& slots, std::size_t k,
                     const std::vector<NewEntry>* entries = nullptr) {
    return "entry " + std::to_string(k) + " (" + platform::AnsiToUtf8(SlotName(archive, l, slots[k], entries)) + ")";
}

ArchiveError::Details SlotDetails(const File& archive, const Layout& l, const std::vector<Slot>& slots, std::size_t k,
                                  const std::vector<NewEntry>* entries = nullptr) {
    return {.archive = l.path, .row = static_cast<std::int64_t>(k), .entryName = SlotName(archive, l, slots[k], entries)};
}

// An empty record whose offset points outside the data area carries no data;
// its offset is left as it stands when others move.
bool MeaninglessOffset(const Slot& s, std::int64_t dataEnd) {
    return s.length == 0 && (s.offset < kHeaderSize || s.offset > dataEnd);
}

// Where the data of every row of the table the slots describe lies.
PlacesAfter PlacesOf(const std::vector<Slot>& slots) {
    PlacesAfter after;
    after.places.reserve(slots.size());
    for (const Slot& s : slots) after.places.push_back({s.offset, s.length});
    return after;
}

// As RequireDataInside, for the records of an archive's table read as slots.
void RequireDataInside(const File& archive, const Layout& l, const std::vector<Slot>& slots) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& s = slots[k];
        if (!DataInside(s.offset, s.length, l.dataEnd)) {
            throw ArchiveError(ArchiveError::Kind::DataOutside,
                               "The archive is damaged: the data of " + SlotText(archive, l, slots, k) +
                                   " lies outside the data area",
                               SlotDetails(archive, l, slots, k));
        }
    }
}

// The first place the data after row r goes on: where the first non-empty
// record after it starts, or the end of the data. Empty records hold no
// bytes, so their offsets, whatever they say, do not decide it.
std::int64_t InsertionPoint(const std::vector<Slot>& slots, std::int64_t dataEnd, std::int64_t r) {
    for (auto k = static_cast<std::size_t>(r + 1); k < slots.size(); ++k) {
        if (slots[k].length != 0) return slots[k].offset;
    }
    return dataEnd;
}

// Writes the table the slots describe at `at` in `out`. Runs of the
// archive's records that keep their offsets are copied file to file; the
// rest goes through `block`: the archive's records read again with their new
// offsets put in, and the new entries' records.
void WriteSlots(const File& archive, const Layout& l, const std::vector<Slot>& slots,
                const std::vector<NewEntry>& entries, File& out, std::int64_t at, EntryTable& block) {
    // A run shorter than this is not worth a call of its own.
    constexpr std::size_t kCopiedRun = 64;
    // The length of the run of unmoved records, in the archive's order, that
    // starts at slot k, counted up to `enough`.
    auto runAt = [&](std::size_t k, std::size_t enough) {
        std::size_t m = 0;
        while (k + m < slots.size() && m < enough) {
            const Slot& s = slots[k + m];
            if (s.source < 0 || s.moved || (m > 0 && s.source != slots[k].source + static_cast<std::int32_t>(m))) break;
            ++m;
        }
        return m;
    };
    std::size_t k = 0;
    while (k < slots.size()) {
        if (const std::size_t run = runAt(k, slots.size()); run >= kCopiedRun) {
            platform::CopyBlock(archive, l.dataEnd + std::int64_t{slots[k].source} * kRecordSize, out,
                                at + static_cast<std::int64_t>(k) * kRecordSize, static_cast<std::int64_t>(run) * kRecordSize);
            k += run;
            continue;
        }
        // Old records keep their order among the new ones, so those of a
        // block are rows of the archive in rising order, consecutive but for
        // a removed row. One read brings the rows from the first to the last
        // to the end of the block, and each record is then moved to its own
        // place. The block takes slots while those rows and the new records
        // fit in it together: then every record moves towards the block's
        // start, never onto a place a later record has still to be taken
        // from, so in order nothing is overwritten before it has moved.
        const std::size_t room = block.size();
        std::size_t end = k, news = 0, span = 0;
        std::int32_t firstRow = -1;
        while (end < slots.size() && (end == k || runAt(end, kCopiedRun) < kCopiedRun)) {
            const Slot& s = slots[end];
            const bool old = s.source >= 0;
            const std::int32_t first = old && firstRow < 0 ? s.source : firstRow;
            const std::size_t spanWith = old ? static_cast<std::size_t>(s.source - first) + 1 : span;
            if (spanWith + news + (old ? 0 : 1) > room) break;
            firstRow = first;
            span = spanWith;
            news += old ? 0 : 1;
            ++end;
        }
        const std::size_t m = end - k;
        const std::size_t base = room - span;
        if (span > 0) {
            archive.ReadAt(l.dataEnd + std::int64_t{firstRow} * kRecordSize, block.record(base), span * kRecordSize);
        }
        for (std::size_t j = 0; j < m; ++j) {
            const Slot& s = slots[k + j];
            std::uint8_t* record = block.record(j);
            if (s.source >= 0) {
                const std::size_t from = base + static_cast<std::size_t>(s.source - firstRow);
                if (from != j) std::memmove(record, block.record(from), kRecordSize);
                WriteU32(record + kDataOffsetOffset, s.offset);
            } else {
                EntryRecord fresh;
                fresh.setName(entries[static_cast<std::size_t>(-1 - s.source)].name);
                fresh.setOffset(s.offset);
                fresh.setLength(s.length);
                std::memcpy(record, fresh.bytes.data(), kRecordSize);
            }
        }
        out.WriteAt(at + static_cast<std::int64_t>(k) * kRecordSize, block.data(), m * kRecordSize);
        k = end;
    }
}

}  // namespace

int RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
    return platform::RemoveStaleTemporaries(
        folder, [](std::string_view name) { return IsTempArchiveName(name) || IsJournalWorkName(name); });
}

std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size) {
    if (size > gAllocationLimit.load()) return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
}

void SetAllocationLimitForTesting(std::size_t maxBytes) { gAllocationLimit.store(maxBytes); }

// ---------------------------------------------------------------- listing

File OpenArchiveForReading(const std::filesystem::path& archive, std::filesystem::path* ignoredJournal) {
    std::optional<std::filesystem::path> real;
    // Other readers hold the archive shared for moments only: an undo waits
    // for them up to a second.
    constexpr int kAttempts = 100;
    for (int attempt = 0;; ++attempt) {
        File file = File::Open(archive, Access::Read, Share::Shared);
        if (!real) real = platform::ResolvedPath(archive);
        JournalCheck journal = CheckJournal(file, *real);
        switch (journal.status) {
            case JournalStatus::None:
            case JournalStatus::NotOurs:
            case JournalStatus::OtherArchive:
                // Nothing of ours to undo: the archive reads as it is.
                return file;
            case JournalStatus::Undone:
                // Only the journal is left. No move is under way while the
                // archive is held, even shared: it may go. When it cannot,
                // the archive reads as it is all the same.
                journal.file.reset();
                if (platform::RemoveFile(journal.path)) {
                    try {
                        platform::FlushFolder(journal.path.parent_path());
                    } catch (const FileError&) {
                    }
                }
                return file;
            case JournalStatus::NotTrusted:
                if (ignoredJournal) *ignoredJournal = journal.path;
                return file;
            case JournalStatus::NewerVersion:
            case JournalStatus::Damaged:
                throw JournalRefusal(journal, archive);
            case JournalStatus::Undo:
                break;
        }
        journal.file.reset();
        file.Close();
        try {
            platform::StopScope stop;
            OpenForEdit(archive);
        } catch (const ArchiveError& e) {
            // Undone, but the journal stays: the archive reads as it is now.
            if (e.kind() != ArchiveError::Kind::JournalLeftOver) throw;
        } catch (const FileError& e) {
            if (platform::InUseByAnother(e) && attempt + 1 < kAttempts) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            throw ArchiveError(ArchiveError::Kind::MoveNotUndone,
                               "A move of " + platform::PathToUtf8(archive) +
                                   " was cut short and has to be undone before the archive can be read, which cannot "
                                   "be done now: " +
                                   platform::DescribeFileError(e),
                               {.archive = archive, .reason = platform::DescribeFileError(e)});
        }
    }
}

ListResult ListArchive(const std::filesystem::path& archive, ProgressSink* progress) {
    std::vector<std::string> names;
    std::vector<RecordPlace> places;
    ListResult result = ReadTable(
        archive,
        [&](std::size_t, const std::uint8_t* record) {
            names.push_back(record ? ReadTextField(record) : std::string());
            places.push_back(record ? RecordPlace{ReadU32(record + kDataOffsetOffset), ReadU32(record + kDataLengthOffset)}
                                    : RecordPlace{});
        },
        progress);
    if (result.opened) {
        result.names = std::move(names);
        result.places = std::move(places);
    }
    return result;
}

ListResult ReadTable(const std::filesystem::path& archive, const RecordVisitor& onRecord, ProgressSink* progress,
                     const HeaderVisitor& onHeader) {
    ListResult result;
    auto fail = [&](const std::string& why, int systemError) {
        result = ListResult{};
        result.failure = why;
        result.systemError = systemError;
    };
    std::optional<File> file;
    std::filesystem::path ignoredJournal;
    try {
        file.emplace(OpenArchiveForReading(archive, &ignoredJournal));
    } catch (const FileError& e) {
        fail(platform::DescribeFileError(e), e.systemError());
        return result;
    } catch (const ArchiveError& e) {
        fail(e.what(), 0);
        result.refusal = e;
        return result;
    }
    result.opened = true;
    if (!ignoredJournal.empty()) {
        result.warning = platform::PathToUtf8(ignoredJournal) +
                         " was ignored: it lies under the name of the archive's journal but was not written by the "
                         "archive's owner (or others may change it); move it away to edit the archive";
        result.ignoredJournal = std::move(ignoredJournal);
    }

    try {
        const std::int64_t size = file->Size();
        ArchiveHeader header;  // bytes the file does not have read as zeros
        file->ReadSomeAt(0, header.bytes.data(), static_cast<std::size_t>(std::min(size, kHeaderSize)));
        result.libraryPath = header.libraryPath();
        if (size < static_cast<std::int64_t>(kCountOffset + 4)) {
            result.damaged = true;
            if (onHeader) onHeader(result);
            Report(progress, &ProgressSink::SetMax, 0);
            return result;
        }
        const std::uint32_t fileCount = header.count();
        result.headerCount = fileCount;
        result.entryCount = static_cast<std::uint16_t>(fileCount & 0xFFFF);
        const std::int64_t n = result.entryCount;
        // A table that does not fit after the whole header gives names
        // made of header bytes, or none at all.
        result.damaged = fileCount > kMaxEntries || size - n * kRecordSize < kHeaderSize;
        if (onHeader) onHeader(result);
        Report(progress, &ProgressSink::SetMax, n);
        if (!onRecord) return result;

        // Records whose start would lie before the file's beginning have no
        // bytes of their own.
        std::int64_t k = 0;
        for (; k < n && size + (k - n) * kRecordSize < 0; ++k) {
            onRecord(static_cast<std::size_t>(k), nullptr);
            result.damaged = true;
            Report(progress, &ProgressSink::Step, 1);
        }
        // The rest is read in large runs of whole records.
        constexpr std::int64_t kRun = 2048;
        std::vector<std::uint8_t> run;
        while (k < n) {
            const std::int64_t count = std::min(kRun, n - k);
            run.resize(static_cast<std::size_t>(count * kRecordSize));
            const std::size_t got = file->ReadSomeAt(size + (k - n) * kRecordSize, run.data(), run.size());
            std::fill(run.begin() + static_cast<std::ptrdiff_t>(got), run.end(), std::uint8_t{0});
            for (std::int64_t i = 0; i < count; ++i) {
                onRecord(static_cast<std::size_t>(k + i), run.data() + i * kRecordSize);
                Report(progress, &ProgressSink::Step, 1);
            }
            k += count;
        }
    } catch (const FileError& e) {
        // A read that fails half-way (an I/O error): what could not be read
        // is not shown, and nothing from an earlier archive is either.
        fail(platform::DescribeFileError(e), e.systemError());
    }
    return result;
}

// ------------------------------------------------------------- extraction

ExtractOutcome ExtractEntry(const std::filesystem::path& archive, std::uint32_t tailIndex,
                            const std::filesystem::path& output, std::string* failure, const ShownRow* shown) {
    // A stop request lets the output file be finished or removed first.
    platform::StopScope stop;
    return EntryExtractor(archive).Extract(tailIndex, output, failure, {}, shown);
}

EntryExtractor::EntryExtractor(const std::filesystem::path& archive)
    : archive_(archive), file_(OpenArchiveForReading(archive)), size_(file_.Size()) {}

std::pair<std::int64_t, std::int64_t> EntryExtractor::Place(std::uint32_t tailIndex) {
    if (tailIndex < windowFirst_ || tailIndex - windowFirst_ >= window_.size()) {
        // Rows are mostly taken in table order, TailIndex going down: the
        // window is the block that ends with this record.
        constexpr std::uint32_t kWindow = 1024;
        const std::uint32_t first = tailIndex >= kWindow - 1 ? tailIndex - (kWindow - 1) : 0;
        const std::uint32_t count = tailIndex - first + 1;
        const std::int64_t fieldPos = OffsetFieldPosFromTail(size_, tailIndex);
        if (fieldPos < 0) {
            throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                               "The archive " + platform::PathToUtf8(archive_) + " has no record for this entry",
                               {.archive = archive_});
        }
        window_.clear();
        if (RecordPosFromTail(size_, tailIndex) < 0) {
            // A damaged archive whose record begins before the file does:
            // only its two fields are there to be read.
            std::uint8_t field[8];
            file_.ReadAt(fieldPos, field, sizeof field);
            window_.emplace_back(ReadU32(field), ReadU32(field + 4));
            windowFirst_ = tailIndex;
        } else {
            records_.resizeForRead(count);
            file_.ReadAt(RecordPosFromTail(size_, tailIndex), records_.data(), records_.byteSize());
            // Stored from TailIndex `first` up, the file's order reversed.
            for (std::uint32_t k = count; k-- > 0;) window_.emplace_back(records_.offset(k), records_.length(k));
            windowFirst_ = first;
        }
    }
    const auto& [offset, length] = window_[tailIndex - windowFirst_];
    return {offset, length};
}

ExtractOutcome EntryExtractor::Extract(std::uint32_t tailIndex, const std::filesystem::path& output,
                                       std::string* failure, const std::function<std::string()>& refuseExisting,
                                       const ShownRow* shown) {
    const std::filesystem::path& archive = archive_;
    const auto [offset, length] = Place(tailIndex);
    if (shown) {
        // The record at this TailIndex must be the one the person chose; a
        // record that starts before the file's beginning is none they saw.
        EntryRecord now;
        const std::int64_t recordPos = RecordPosFromTail(size_, tailIndex);
        if (recordPos < 0) throw RowChanged(archive, *shown, {});
        file_.ReadAt(recordPos, now.bytes.data(), now.bytes.size());
        if (!HoldsShown(now, *shown)) throw RowChanged(archive, *shown, now.name());
    }
    if (length > 0 && offset + length > size_) {
        throw ArchiveError(ArchiveError::Kind::DataOutside,
                           "The data of this entry lies outside the archive " + platform::PathToUtf8(archive),
                           {.archive = archive});
    }

    // The entry goes through one block of at most 1 MiB, kept for the
    // next entry.
    constexpr std::int64_t kBlock = std::int64_t{1} << 20;
    const auto wanted = static_cast<std::size_t>(std::min(length, kBlock));
    if (wanted > blockSize_) {
        block_.reset();
        blockSize_ = 0;
        block_ = TryAllocate(wanted);
        if (!block_) return ExtractOutcome::NoMemory;
        blockSize_ = wanted;
    }

    // The first block is read before the output is made or emptied, so an
    // archive that cannot be read leaves an existing file as it was (an
    // entry of up to 1 MiB is then read whole).
    const auto first = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(blockSize_)));
    file_.ReadAt(offset, block_.get(), first);

    // Creating the output empties it; the archive itself (under this name or
    // another) is a file the entry can never be written to. A file made new
    // here cannot be the archive; only one that is there already is looked at.
    std::optional<File> out;
    try {
        out = File::CreateNew(output, Share::Shared);
        if (!out) {
            if (refuseExisting) {
                if (std::string refusal = refuseExisting(); !refusal.empty()) {
                    if (failure) *failure = std::move(refusal);
                    return ExtractOutcome::CannotCreate;
                }
            }
            if (platform::SameFile(archive, output)) {
                if (failure) *failure = "Cannot create file " + platform::PathToUtf8(output) + ": it is the archive itself";
                return ExtractOutcome::CannotCreate;
            }
            out.emplace(File::Create(output, Share::Shared));
        }
    } catch (const FileError& e) {
        if (failure) *failure = platform::DescribeFileError(e);
        return ExtractOutcome::CannotCreate;
    }
    try {
        out->WriteAt(0, block_.get(), first);
        for (auto done = static_cast<std::int64_t>(first); done < length;) {
            platform::ThrowIfStopRequested();
            const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - done, static_cast<std::int64_t>(blockSize_)));
            file_.ReadAt(offset + done, block_.get(), chunk);
            out->WriteAt(done, block_.get(), chunk);
            done += static_cast<std::int64_t>(chunk);
        }
    } catch (...) {
        // A half-written file is no copy of the entry: take it away again.
        out->Close();
        platform::RemoveFile(output);
        throw;
    }
    return ExtractOutcome::Written;
}

// --------------------------------------------------------------- creation

std::string LibraryPathForName(const std::string& fileName) {
    const std::string upper = AsciiUpper(fileName);
    std::string stem;
    if (upper.size() >= 4) {
        stem = upper.substr(0, upper.size() - 4);  // a dot and a three-letter extension
    } else {
        const auto dot = upper.rfind('.');
        stem = dot == std::string::npos ? upper : upper.substr(0, dot);
    }
    return AsciiLower(stem) + "\\";
}

void CreateArchive(const std::filesystem::path& archive) {
    platform::StopScope stop;
    // Like every name inside an archive, the header's names are in the ANSI
    // code page, whatever the disk's own encoding of the file name.
    const std::string fileName = platform::FileNameToAnsi(archive.filename());
    ArchiveHeader header;
    header.setLibraryName(AsciiUpper(fileName));
    header.setLibraryPath(LibraryPathForName(fileName));
    header.setCount(0);
    auto& b = header.bytes;
    b[520] = 0xFF;
    b[521] = 0xFF;
    b[522] = 0x00;
    b[523] = 0x02;
    b[524] = 0x01;

    // A file made here is taken away again when its bytes cannot all be
    // written, so that a failure leaves no broken archive where there was none.
    std::optional<File> made = File::CreateNew(archive, Share::SoleUse);
    const bool created = made.has_value();
    File file = created ? std::move(*made) : File::Create(archive, Share::SoleUse);
    try {
        file.WriteAt(0, b.data(), b.size());
        file.Flush();
    } catch (const FileError&) {
        if (created) {
            file.Close();
            platform::RemoveFile(archive);
        }
        throw;
    }
}

// -------------------------------------------------------------- insertion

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

    RemoveStaleTemporaryFiles(held.real.parent_path());
    StagedFile temp(held.real.parent_path(), TempArchiveName);
    File& out = temp.file();
    out.AdoptPermissionsOf(archive);
    std::int64_t pos = 0;
    for (const Piece& piece : pieces) {
        platform::CopyBlock(*piece.from, piece.start, out, pos, piece.length);
        pos += piece.length;
    }
    WriteSlots(archive, l, slots, entries, out, dataEnd, block);
    WriteCounts(out, static_cast<std::uint32_t>(n + added));
    if (after) *after = PlacesOf(slots);
    // The archive and the sources stay locked until the new archive is in
    // place (the archive as long as the system lets a held file be replaced).
    platform::ThrowIfStopRequested();
    PutInPlace(temp, held);
}

// ---------------------------------------------------------------- removal

void RemoveEntry(const std::filesystem::path& archiveGiven, std::uint32_t tailIndex, std::uint16_t entryCount,
                 ProgressSink* progress, const ShownRows& shown, PlacesAfter* after) {
    platform::StopScope stop;
    // Opened for writing although only read: an archive its owner made
    // read-only is refused here, as the in-place swap refuses it.
    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayoutHead(archive, entryCount);
    const std::int64_t n = entryCount;
    const std::int64_t t = tailIndex;
    if (t >= n) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow, "The entry to remove does not exist in the archive",
                           {.archive = l.path, .count = static_cast<std::uint64_t>(n), .row = n - 1 - t});
    }
    EntryTable block(std::min<std::size_t>(static_cast<std::size_t>(n), kRecordsPerBlock));
    std::vector<Slot> slots = ReadSlots(archive, l, 0, block);
    const auto removed = static_cast<std::size_t>(n - 1 - t);
    const std::int64_t o = slots[removed].offset;
    const std::int64_t len = slots[removed].length;
    RequireDataInside(archive, l, slots);
    RequireRowsAsShown(archive, l, shown);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& s = slots[k];
        if (k != removed && Overlaps(s.offset, s.length, o, o + len)) {
            throw ArchiveError(ArchiveError::Kind::SharesData,
                               "The archive is damaged: the data of " + SlotText(archive, l, slots, k) +
                                   " shares bytes with the entry to remove",
                               SlotDetails(archive, l, slots, k));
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
    RemoveStaleTemporaryFiles(held.real.parent_path());
    StagedFile temp(held.real.parent_path(), TempArchiveName);
    File& out = temp.file();
    out.AdoptPermissionsOf(archive);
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
    platform::ThrowIfStopRequested();
    PutInPlace(temp, held);
    Report(progress, &ProgressSink::SetPosition, l.size);
    Report(progress, &ProgressSink::SetPosition, 0);
}

// ------------------------------------------------------------- reordering

namespace {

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

void SwapWithNext(const std::filesystem::path& archivePath, int row, std::uint16_t entryCount, const ShownRows& shown,
                  PlacesAfter* placesAfter) {
    platform::StopScope stop;
    HeldArchive held = OpenForEdit(archivePath);
    File& archive = held.file;
    const Layout l = ReadLayout(archive, entryCount);
    if (row < 0 || std::int64_t{row} + 1 >= entryCount) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                           "Rows " + std::to_string(row) + " and " + std::to_string(std::int64_t{row} + 1) +
                               " do not both exist in the archive",
                           {.archive = l.path, .count = entryCount, .row = row});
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
    plan.recordsPos = RecordPosFromRow(l.size, entryCount, row);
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
        throw ArchiveError(ArchiveError::Kind::NoMemory,
                           "Not enough memory to exchange the two entries; the archive is unchanged",
                           {.archive = l.path, .row = row});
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

// ----------------------------------------------------- table reordering

bool ReorderRecords(const std::filesystem::path& archiveGiven, std::uint16_t entryCount, const RecordOrder& order,
                    ProgressSink* progress) {
    platform::StopScope stop;
    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayout(archive, entryCount);
    // No data moves, but an archive whose records point outside the data
    // area is refused here as by every other edit.
    RequireDataInside(l);

    const std::vector<std::size_t> rows = order(l.header, l.table);
    std::vector<bool> taken(l.table.size(), false);
    bool same = true;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] >= taken.size() || taken[rows[k]]) break;
        taken[rows[k]] = true;
        same = same && rows[k] == k;
    }
    if (rows.size() != l.table.size() || std::find(taken.begin(), taken.end(), false) != taken.end()) {
        throw std::logic_error("ReorderRecords: the order does not name every row exactly once");
    }
    if (same) return false;

    EntryTable table(l.table.size());
    for (std::size_t k = 0; k < rows.size(); ++k) std::memcpy(table.record(k), l.table.record(rows[k]), kRecordSize);

    Report(progress, &ProgressSink::SetMax, l.size);
    RemoveStaleTemporaryFiles(held.real.parent_path());
    StagedFile temp(held.real.parent_path(), TempArchiveName);
    File& out = temp.file();
    out.AdoptPermissionsOf(archive);
    // The data goes across in large pieces so that progress moves on a big
    // archive; each piece is still one kernel copy where the system has one.
    constexpr std::int64_t kPiece = std::int64_t{64} << 20;
    for (std::int64_t pos = 0; pos < l.dataEnd; pos += kPiece) {
        const std::int64_t count = std::min(kPiece, l.dataEnd - pos);
        platform::CopyBlock(archive, pos, out, pos, count);
        Report(progress, &ProgressSink::Step, count);
    }
    out.WriteAt(l.dataEnd, table.data(), table.byteSize());
    platform::ThrowIfStopRequested();
    PutInPlace(temp, held);
    Report(progress, &ProgressSink::SetPosition, l.size);
    return true;
}

}  // namespace tarvelo::engine
