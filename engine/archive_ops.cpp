#include "engine/archive_ops.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "engine/archive_format.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::FileError;
using platform::Share;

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
Layout ReadLayout(const File& archive, std::uint16_t entryCount) {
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
    l.table = EntryTable(entryCount);
    archive.ReadAt(l.dataEnd, l.table.data(), l.table.byteSize());
    return l;
}

bool Empty(const EntryTable& t, std::size_t k) { return t.length(k) == 0; }

// An entry as a message names it: its row and its name, decoded for display.
std::string EntryText(const EntryTable& t, std::size_t k) {
    return "entry " + std::to_string(k) + " (" + platform::AnsiToUtf8(t.name(k)) + ")";
}

// The details of a refusal about record k.
ArchiveError::Details EntryDetails(const Layout& l, std::size_t k) {
    return {.archive = l.path, .row = static_cast<std::int64_t>(k), .entryName = l.table.name(k)};
}

// True when a record's data lies in the data area. Empty records hold no
// data, so any offset does for them.
bool DataInside(const Layout& l, std::size_t k) {
    if (Empty(l.table, k)) return true;
    const std::int64_t off = l.table.offset(k);
    return off >= kHeaderSize && off + l.table.length(k) <= l.dataEnd;
}

void RequireDataInside(const Layout& l) {
    for (std::size_t k = 0; k < l.table.size(); ++k) {
        if (!DataInside(l, k)) {
            throw ArchiveError(ArchiveError::Kind::DataOutside,
                               "The archive is damaged: the data of " + EntryText(l.table, k) +
                                   " lies outside the data area",
                               EntryDetails(l, k));
        }
    }
}

// True when the non-empty data of record k shares a byte with [from, to).
bool Overlaps(const EntryTable& t, std::size_t k, std::int64_t from, std::int64_t to) {
    if (Empty(t, k)) return false;
    const std::int64_t off = t.offset(k);
    return off < to && off + t.length(k) > from;
}

// An empty record whose offset points outside the data area carries no data;
// its offset is left as it stands when others move.
bool MeaninglessOffset(const Layout& l, std::size_t k) {
    const std::int64_t off = l.table.offset(k);
    return Empty(l.table, k) && (off < kHeaderSize || off > l.dataEnd);
}

// The temporary archive beside the target, opened for sole use. "try.slf"
// when that name is free; otherwise the first free of try-1.slf, try-2.slf...
// Nothing that already exists is replaced, and the archive is never its own
// temporary file.
class TempArchive {
public:
    explicit TempArchive(const std::filesystem::path& archive) : file_(CreateTemporaryArchive(archive)) {}
    ~TempArchive() {
        if (file_ && !committed_) {
            const std::filesystem::path path = file_->path();
            file_->Close();
            platform::RemoveFile(path);
        }
    }
    TempArchive(const TempArchive&) = delete;
    TempArchive& operator=(const TempArchive&) = delete;

    File& file() { return *file_; }

    // Makes the temporary file durable and puts it in place of the archive,
    // which `held` holds open, in one atomic step; both are closed after.
    void CommitOnto(File& held, const std::filesystem::path& archive) {
        file_->Flush();
        // Closed first: where a file that is open cannot be renamed
        // (Windows), it could not move otherwise.
        file_->Close();
        platform::ReplaceHeldFile(file_->path(), held, archive);
        committed_ = true;
    }

private:
    std::optional<File> file_;
    bool committed_ = false;
};

// The file a rebuilt archive must replace: a link is followed, so that the
// archive it names is replaced and the link stays a link.
std::filesystem::path ResolvedTarget(const std::filesystem::path& archive) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(archive, ec);
    return ec ? archive : real;
}

void WriteCounts(File& f, std::uint32_t count) {
    std::uint8_t both[8];
    WriteU32(both, count);
    WriteU32(both + 4, count);
    f.WriteAt(kCountOffset, both, sizeof both);
}

}  // namespace

File CreateTemporaryArchive(const std::filesystem::path& archive) {
    const std::filesystem::path folder = archive.parent_path();
    for (int i = 0; i < 1000; ++i) {
        const std::string name = i == 0 ? std::string(kTempArchiveName) : "try-" + std::to_string(i) + ".slf";
        const std::filesystem::path candidate = folder / name;
        if (candidate.filename() == archive.filename()) continue;
        if (std::optional<File> file = File::CreateNew(candidate, Share::SoleUse)) return std::move(*file);
    }
    throw FileError("Cannot create file " + platform::PathToUtf8(folder / kTempArchiveName));
}

std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size) {
    if (size > gAllocationLimit.load()) return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
}

void SetAllocationLimitForTesting(std::size_t maxBytes) { gAllocationLimit.store(maxBytes); }

// ---------------------------------------------------------------- listing

ListResult ListArchive(const std::filesystem::path& archive, ProgressSink* progress) {
    ListResult result;
    std::optional<File> file;
    try {
        file.emplace(File::Open(archive, Access::Read, Share::Shared));
    } catch (const FileError&) {
        return result;
    }
    result.opened = true;

    try {
        const std::int64_t size = file->Size();
        ArchiveHeader header;  // bytes the file does not have read as zeros
        file->ReadSomeAt(0, header.bytes.data(), static_cast<std::size_t>(std::min(size, kHeaderSize)));
        result.libraryPath = header.libraryPath();
        if (size < static_cast<std::int64_t>(kCountOffset + 4)) {
            result.damaged = true;
            Report(progress, &ProgressSink::SetMax, 0);
            return result;
        }
        const std::uint32_t fileCount = header.count();
        result.entryCount = static_cast<std::uint16_t>(fileCount & 0xFFFF);
        const std::int64_t n = result.entryCount;
        // A table that does not fit after the whole header gives names
        // made of header bytes, or none at all.
        result.damaged = fileCount > kMaxEntries || size - n * kRecordSize < kHeaderSize;
        Report(progress, &ProgressSink::SetMax, n);

        result.names.reserve(static_cast<std::size_t>(n));
        // Records whose start would lie before the file's beginning have no
        // bytes of their own: they get empty names.
        std::int64_t k = 0;
        for (; k < n && size + (k - n) * kRecordSize < 0; ++k) {
            result.names.emplace_back();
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
                result.names.push_back(ReadTextField(run.data() + i * kRecordSize));
                Report(progress, &ProgressSink::Step, 1);
            }
            k += count;
        }
    } catch (const FileError&) {
        // A read that fails half-way (an I/O error): what could not be read
        // is not shown, and nothing from an earlier archive is either.
        result = ListResult{};
    }
    return result;
}

// ------------------------------------------------------------- extraction

ExtractOutcome ExtractEntry(const std::filesystem::path& archive, std::uint32_t tailIndex,
                            const std::filesystem::path& output) {
    File file = File::Open(archive, Access::Read, Share::Shared);
    const std::int64_t size = file.Size();
    const std::int64_t fieldPos = OffsetFieldPosFromTail(size, tailIndex);
    if (fieldPos < 0) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow,
                           "The archive " + platform::PathToUtf8(archive) + " has no record for this entry", {.archive = archive});
    }
    std::uint8_t field[8];
    file.ReadAt(fieldPos, field, sizeof field);
    const std::int64_t offset = ReadU32(field);
    const std::int64_t length = ReadU32(field + 4);
    if (length > 0 && offset + length > size) {
        throw ArchiveError(ArchiveError::Kind::DataOutside,
                           "The data of this entry lies outside the archive " + platform::PathToUtf8(archive),
                           {.archive = archive});
    }

    auto buffer = TryAllocate(static_cast<std::size_t>(length));
    if (!buffer) return ExtractOutcome::NoMemory;
    file.ReadAt(offset, buffer.get(), static_cast<std::size_t>(length));
    file.Close();

    // Creating the output empties it; the archive itself (under this name or
    // another) is a file the entry can never be written to.
    std::error_code sameError;
    if (std::filesystem::equivalent(archive, output, sameError)) return ExtractOutcome::CannotCreate;

    std::optional<File> out;
    try {
        out.emplace(File::Create(output, Share::Shared));
    } catch (const FileError&) {
        return ExtractOutcome::CannotCreate;
    }
    try {
        out->WriteAt(0, buffer.get(), static_cast<std::size_t>(length));
    } catch (const FileError&) {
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

void InsertEntry(const std::filesystem::path& archiveGiven, const std::filesystem::path& sourcePath,
                 const std::string& entryName, std::uint16_t entryCount, int row) {
    // The source is opened first: adding the archive to itself fails on the
    // archive's own open, before anything is written.
    File source = File::Open(sourcePath, Access::Read, Share::SoleUse);
    // Opened for writing although only read: an archive its owner made
    // read-only is refused here, as the in-place swap refuses it.
    File archive = File::Open(archiveGiven, Access::ReadWrite, Share::SoleUse);
    const std::filesystem::path archivePath = ResolvedTarget(archiveGiven);
    const Layout l = ReadLayout(archive, entryCount);
    const std::int64_t n = entryCount;
    if (n >= kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::Full, "The archive already holds 65535 entries, the most it can hold",
                           {.archive = l.path, .count = static_cast<std::uint64_t>(n), .limit = kMaxEntries});
    }
    if (n > 0 && (row < -1 || row >= n)) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow, "Row " + std::to_string(row) + " does not exist in the archive",
                           {.archive = l.path, .count = static_cast<std::uint64_t>(n), .row = row});
    }
    const std::int64_t r = n == 0 ? -1 : row;
    const std::int64_t length = source.Size();
    if (l.size + length + kRecordSize > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::WouldBeTooLarge,
                           "The archive would reach 4 GiB, more than its 32-bit fields can describe",
                           {.archive = l.path, .limit = kMaxFileSize});
    }
    RequireDataInside(l);
    // The new data goes where the data of the row after r begins. An empty
    // record with an offset outside the data area says nothing about that
    // place; the next record that does decides, or the end of the data.
    std::int64_t x = l.dataEnd;
    for (std::int64_t k = r + 1; k < n; ++k) {
        if (!MeaninglessOffset(l, static_cast<std::size_t>(k))) {
            x = l.table.offset(static_cast<std::size_t>(k));
            break;
        }
    }
    for (std::size_t k = 0; k < l.table.size(); ++k) {
        const std::int64_t off = l.table.offset(k);
        if (!Empty(l.table, k) && off < x && off + l.table.length(k) > x) {
            throw ArchiveError(ArchiveError::Kind::SplitsEntry,
                               "The archive is damaged: the data of " + EntryText(l.table, k) +
                                   " runs across the point where the new entry goes",
                               EntryDetails(l, k));
        }
    }

    // The new table: rows 0..r, the new record, rows r+1..n-1. Every record
    // whose data lies at or beyond the insertion point moves with it; an
    // empty record before the new one that sits exactly at that point stays,
    // as it ends the data before it.
    EntryTable table(static_cast<std::size_t>(n + 1));
    for (std::int64_t k = 0; k < n; ++k) {
        const auto from = static_cast<std::size_t>(k);
        const auto to = static_cast<std::size_t>(k <= r ? k : k + 1);
        std::memcpy(table.record(to), l.table.record(from), kRecordSize);
        const std::int64_t off = l.table.offset(from);
        if (MeaninglessOffset(l, from)) continue;
        const bool moves = k > r ? off >= x : (off > x || (off == x && !Empty(l.table, from)));
        if (moves) table.setOffset(to, static_cast<std::uint32_t>(off + length));
    }
    EntryRecord added;
    added.setName(entryName);
    added.setOffset(static_cast<std::uint32_t>(x));
    added.setLength(static_cast<std::uint32_t>(length));
    std::memcpy(table.record(static_cast<std::size_t>(r + 1)), added.bytes.data(), kRecordSize);

    TempArchive temp(archivePath);
    File& out = temp.file();
    out.AdoptPermissionsOf(archive);
    platform::CopyBlock(archive, 0, out, 0, x);
    platform::CopyBlock(source, 0, out, x, length);
    platform::CopyBlock(archive, x, out, x + length, l.dataEnd - x);
    out.WriteAt(l.dataEnd + length, table.data(), table.byteSize());
    WriteCounts(out, static_cast<std::uint32_t>(n + 1));
    // The archive and the source stay locked until the new archive is in
    // place (the archive as long as the system lets a held file be replaced).
    temp.CommitOnto(archive, archivePath);
}

// ---------------------------------------------------------------- removal

void RemoveEntry(const std::filesystem::path& archiveGiven, std::uint32_t tailIndex, std::uint16_t entryCount,
                 ProgressSink* progress) {
    // Opened for writing although only read: an archive its owner made
    // read-only is refused here, as the in-place swap refuses it.
    File archive = File::Open(archiveGiven, Access::ReadWrite, Share::SoleUse);
    const std::filesystem::path archivePath = ResolvedTarget(archiveGiven);
    const Layout l = ReadLayout(archive, entryCount);
    const std::int64_t n = entryCount;
    const std::int64_t t = tailIndex;
    if (t >= n) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow, "The entry to remove does not exist in the archive",
                           {.archive = l.path, .count = static_cast<std::uint64_t>(n), .row = n - 1 - t});
    }
    const auto removed = static_cast<std::size_t>(n - 1 - t);
    const std::int64_t o = l.table.offset(removed);
    const std::int64_t len = l.table.length(removed);
    RequireDataInside(l);
    for (std::size_t k = 0; k < l.table.size(); ++k) {
        if (k != removed && Overlaps(l.table, k, o, o + len)) {
            throw ArchiveError(ArchiveError::Kind::SharesData,
                               "The archive is damaged: the data of " + EntryText(l.table, k) +
                                   " shares bytes with the entry to remove",
                               EntryDetails(l, k));
        }
    }
    // An empty removed record may carry any offset; it has no bytes to cut.
    const bool cut = len > 0;

    EntryTable table(static_cast<std::size_t>(n - 1));
    for (std::size_t k = 0, to = 0; k < l.table.size(); ++k) {
        if (k == removed) continue;
        std::memcpy(table.record(to), l.table.record(k), kRecordSize);
        const std::int64_t off = l.table.offset(k);
        if (cut && !MeaninglessOffset(l, k)) {
            if (off >= o + len) {
                table.setOffset(to, static_cast<std::uint32_t>(off - len));
            } else if (off > o) {
                table.setOffset(to, static_cast<std::uint32_t>(o));  // an empty record inside the cut
            }
        }
        ++to;
    }

    Report(progress, &ProgressSink::SetMax, l.size);
    TempArchive temp(archivePath);
    File& out = temp.file();
    out.AdoptPermissionsOf(archive);
    const std::int64_t keepFrom = cut ? o : l.dataEnd;  // with nothing to cut the data area is copied whole
    platform::CopyBlock(archive, 0, out, 0, keepFrom);
    Report(progress, &ProgressSink::Step, o);
    Report(progress, &ProgressSink::Step, len);
    if (cut) platform::CopyBlock(archive, o + len, out, o, l.dataEnd - o - len);
    const std::int64_t newDataEnd = l.dataEnd - (cut ? len : 0);
    out.WriteAt(newDataEnd, table.data(), table.byteSize());
    Report(progress, &ProgressSink::SetPosition, l.size - (t + 1) * kRecordSize);
    WriteCounts(out, static_cast<std::uint32_t>(n - 1));
    temp.CommitOnto(archive, archivePath);
    Report(progress, &ProgressSink::SetPosition, l.size);
    Report(progress, &ProgressSink::SetPosition, 0);
}

// ------------------------------------------------------------- reordering

void SwapWithNext(const std::filesystem::path& archivePath, int row, std::uint16_t entryCount) {
    File archive = File::Open(archivePath, Access::ReadWrite, Share::SoleUse);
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

    std::uint8_t records[2 * kRecordSize];
    std::memcpy(records, l.table.record(b), kRecordSize);
    std::memcpy(records + kRecordSize, l.table.record(a), kRecordSize);
    if (moveData) {
        auto bufA = TryAllocate(static_cast<std::size_t>(aLen));
        auto bufB = TryAllocate(static_cast<std::size_t>(bLen));
        if (!bufA || !bufB) {
            throw ArchiveError(ArchiveError::Kind::NoMemory,
                               "Not enough memory to exchange the two entries; the archive is unchanged",
                               {.archive = l.path, .row = row});
        }
        archive.ReadAt(aOff, bufA.get(), static_cast<std::size_t>(aLen));
        archive.ReadAt(bOff, bufB.get(), static_cast<std::size_t>(bLen));
        archive.WriteAt(aOff, bufB.get(), static_cast<std::size_t>(bLen));
        archive.WriteAt(aOff + bLen, bufA.get(), static_cast<std::size_t>(aLen));
        WriteU32(records + kDataOffsetOffset, static_cast<std::uint32_t>(aOff));
        WriteU32(records + kRecordSize + kDataOffsetOffset, static_cast<std::uint32_t>(aOff + bLen));
    }
    archive.WriteAt(RecordPosFromRow(l.size, entryCount, row), records, sizeof records);
    archive.Flush();
}

}  // namespace tarvelo::engine
