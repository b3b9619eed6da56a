// The parts of the file layer that are the same on every system.
#include "platform/file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::platform {

[[noreturn]] void ThrowReadError(int systemError) { throw FileError(FileError::Kind::Read, "Stream read error", systemError); }
[[noreturn]] void ThrowWriteError(int systemError) { throw FileError(FileError::Kind::Write, "Stream write error", systemError); }

FileError OpenError(const std::filesystem::path& path, int systemError) {
    return FileError(FileError::Kind::Open, "Cannot open file " + PathToUtf8(path), systemError);
}

FileError CreateError(const std::filesystem::path& path, int systemError) {
    return FileError(FileError::Kind::Create, "Cannot create file " + PathToUtf8(path), systemError);
}

std::string DescribeFileError(const FileError& error) {
    std::string text = error.what();
    // A system error of 0 means the system gave no reason, so the message stands alone.
    if (error.systemError() != 0) text += ": " + SystemErrorText(error.systemError());
    return text;
}

// The source is left closed, so its destructor cannot close the descriptor this object now owns.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = kClosed; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The file held until now is closed first, or its descriptor and lock would leak; the self
        // check keeps an object from closing its own file.
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = kClosed;
    }
    return *this;
}

File::~File() { Close(); }

void File::ReadAt(std::int64_t pos, void* buffer, std::size_t count) const {
    // ReadSomeAt throws on system errors itself, so a lower count here means the file ended early.
    if (ReadSomeAt(pos, buffer, count) != count) ThrowReadError();
}

// blockSize must be above zero: with 0 each chunk would be empty and count would never fall.
void CopyThroughBuffer(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos,
                       std::int64_t count, std::size_t blockSize, Stops stops) {
    if (count <= 0) return;
    const auto block = static_cast<std::int64_t>(blockSize);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(std::min(count, block))]);
    while (count > 0) {
        if (stops == Stops::Honoured) ThrowIfStopRequested();
        // With 1 MiB blocks, 2.5 MiB goes as 1, 1 and 0.5 MiB. A stop or error between them leaves
        // the chunks already written in the target.
        const auto chunk = static_cast<std::size_t>(std::min(count, block));
        from.ReadAt(fromPos, buffer.get(), chunk);
        to.WriteAt(toPos, buffer.get(), chunk);
        fromPos += static_cast<std::int64_t>(chunk);
        toPos += static_cast<std::int64_t>(chunk);
        count -= static_cast<std::int64_t>(chunk);
    }
}

}  // namespace tarvelo::platform
