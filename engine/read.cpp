#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/archive_ops.h"
#include "engine/edit/held_archive.h"
#include "engine/move_journal.h"
#include "engine/report.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::FileError;
using platform::Share;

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

}  // namespace tarvelo::engine
