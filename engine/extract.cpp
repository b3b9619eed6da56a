#include <algorithm>
#include <optional>

#include "engine/archive_ops.h"
#include "engine/shown_rows.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;
using platform::FileError;
using platform::Share;

ExtractOutcome ExtractEntry(const std::filesystem::path& archive, int row, std::uint16_t entryCount,
                            const std::filesystem::path& output, std::string* failure, const ShownRow* shown) {
    // A stop request lets the output file be finished or removed first.
    platform::StopScope stop;
    return EntryExtractor(archive, entryCount).Extract(row, output, failure, {}, shown);
}

EntryExtractor::EntryExtractor(const std::filesystem::path& archive, std::uint16_t entryCount)
    : archive_(archive), entryCount_(entryCount), file_(OpenArchiveForReading(archive)), size_(file_.Size()) {}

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
                               {.archive = archive_, .doing = ArchiveError::Doing::Extracting});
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

ExtractOutcome EntryExtractor::Extract(int row, const std::filesystem::path& output, std::string* failure,
                                       const std::function<std::string()>& refuseExisting, const ShownRow* shown) {
    const std::filesystem::path& archive = archive_;
    if (row < 0 || row >= int{entryCount_}) {
        throw ArchiveError(ArchiveError::Kind::NoSuchRow, {.archive = archive,
                                                           .count = entryCount_,
                                                           .row = row,
                                                           .doing = ArchiveError::Doing::Extracting});
    }
    const auto tailIndex = static_cast<std::uint32_t>(int{entryCount_} - row - 1);
    const auto [offset, length] = Place(tailIndex);
    if (shown) {
        // The record at this row must be the one the person chose; a
        // record that starts before the file's beginning is none they saw.
        EntryRecord now;
        const std::int64_t recordPos = RecordPosFromTail(size_, tailIndex);
        if (recordPos < 0) throw RowChanged(archive, *shown, {});
        file_.ReadAt(recordPos, now.bytes.data(), now.bytes.size());
        if (!HoldsShown(now, *shown)) throw RowChanged(archive, *shown, now.name());
    }
    if (length > 0 && offset + length > size_) {
        throw ArchiveError(ArchiveError::Kind::DataOutside,
                           {.archive = archive, .doing = ArchiveError::Doing::Extracting});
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

}  // namespace tarvelo::engine
