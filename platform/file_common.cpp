// The parts of the file layer that are the same on every system.
#include "platform/file.h"

#include <string>
#include <utility>

namespace tarvelo::platform {

[[noreturn]] void ThrowReadError(int systemError) { throw FileError("Stream read error", systemError); }
[[noreturn]] void ThrowWriteError(int systemError) { throw FileError("Stream write error", systemError); }

std::string DescribeFileError(const FileError& error) {
    std::string text = error.what();
    if (error.systemError() != 0) text += ": " + SystemErrorText(error.systemError());
    return text;
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = kClosed; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = kClosed;
    }
    return *this;
}

File::~File() { Close(); }

void File::ReadAt(std::int64_t pos, void* buffer, std::size_t count) const {
    if (ReadSomeAt(pos, buffer, count) != count) ThrowReadError();
}

}  // namespace tarvelo::platform
