// POSIX file layer. Sole use is an exclusive flock() on the open file
// description, shared opens take a shared flock(): a shared opener and a
// sole-use opener exclude each other, two shared openers do not. flock()
// locks belong to each open, so two opens inside this process exclude each
// other just as two programs do.
#include "platform/file.h"
#include "platform/path_text.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform {

namespace {

std::string PathText(const std::filesystem::path& path) { return PathToUtf8(path); }

bool Lock(int fd, Share share) {
    const int op = (share == Share::SoleUse ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int OpenRaw(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

[[noreturn]] void ThrowReadError(int systemError) { throw FileError("Stream read error", systemError); }
[[noreturn]] void ThrowWriteError(int systemError) { throw FileError("Stream write error", systemError); }

std::string SystemErrorText(int systemError) { return std::strerror(systemError); }

File File::Open(const std::filesystem::path& path, Access access, Share share) {
    // Opened without blocking, so that a named pipe or a device under an
    // archive's name cannot hang the program: only regular files are taken.
    const int fd = OpenRaw(path, (access == Access::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK);
    if (fd < 0) throw FileError("Cannot open file " + PathText(path), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        ::close(fd);
        throw FileError("Cannot open file " + PathText(path), err);
    }
    if (!Lock(fd, share)) {
        const int err = errno;
        ::close(fd);
        throw FileError("Cannot open file " + PathText(path), err);
    }
    return File(fd, path);
}

File File::Create(const std::filesystem::path& path, Share share) {
    // The lock is taken before the file is emptied, so a file that someone
    // else holds is never cut short.
    const int fd = OpenRaw(path, O_RDWR | O_CREAT);
    if (fd < 0) throw FileError("Cannot create file " + PathText(path), errno);
    if (!Lock(fd, share) || ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        throw FileError("Cannot create file " + PathText(path), err);
    }
    return File(fd, path);
}

std::optional<File> File::CreateNew(const std::filesystem::path& path, Share share) {
    const int fd = OpenRaw(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        throw FileError("Cannot create file " + PathText(path), errno);
    }
    if (!Lock(fd, share)) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throw FileError("Cannot create file " + PathText(path), err);
    }
    return File(fd, path);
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

void File::Close() noexcept {
    if (fd_ != kClosed) {
        ::close(fd_);  // releases the lock too
        fd_ = kClosed;
    }
}

std::int64_t File::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ThrowReadError(errno);
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t File::ReadSomeAt(std::int64_t pos, void* buffer, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowReadError(EINVAL);
    while (done < count) {
        const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(pos + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowReadError(errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::ReadAt(std::int64_t pos, void* buffer, std::size_t count) const {
    if (ReadSomeAt(pos, buffer, count) != count) ThrowReadError();
}

void File::WriteAt(std::int64_t pos, const void* buffer, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowWriteError(EINVAL);
    while (done < count) {
        const ssize_t put = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(pos + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            ThrowWriteError(errno);
        }
        if (put == 0) ThrowWriteError(ENOSPC);
        done += static_cast<std::size_t>(put);
    }
}

void File::Flush() {
    if (::fsync(fd_) != 0 && errno != EINVAL) ThrowWriteError(errno);
}

void File::AdoptPermissionsOf(const File& other) noexcept {
    struct stat st {};
    if (::fstat(other.fd_, &st) == 0) {
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
}

void CopyBlock(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos, std::int64_t count) {
    if (count <= 0) return;
    if (fromPos < 0 || toPos < 0) ThrowReadError(EINVAL);
    // The source must hold every byte asked for; copy_file_range would
    // otherwise stop short without saying which side failed.
    if (from.Size() - fromPos < count) ThrowReadError();

    std::int64_t left = count;
#ifdef __linux__
    {
        loff_t in = fromPos, out = toPos;
        while (left > 0) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t{1} << 30));
            const ssize_t moved = ::copy_file_range(from.nativeHandle(), &in, to.nativeHandle(), &out, chunk, 0);
            if (moved > 0) {
                left -= moved;
                continue;
            }
            if (moved < 0 && errno == EINTR) continue;
            if (moved < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) ThrowWriteError(errno);
            if (moved < 0 && errno == EIO) ThrowReadError(errno);
            break;  // not supported here, or an unexpected short copy: go on with plain blocks
        }
        fromPos = in;
        toPos = out;
    }
#endif
    if (left == 0) return;

    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlock));
        from.ReadAt(fromPos, buffer.get(), chunk);
        to.WriteAt(toPos, buffer.get(), chunk);
        fromPos += static_cast<std::int64_t>(chunk);
        toPos += static_cast<std::int64_t>(chunk);
        left -= static_cast<std::int64_t>(chunk);
    }
}

void ReplaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    if (::rename(replacement.c_str(), target.c_str()) != 0) {
        const int err = errno;
        throw FileError("Cannot replace " + PathText(target) + ": " + SystemErrorText(err), err);
    }
    // Make the new name durable: flush the folder that holds it.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = OpenRaw(folder, O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

void ReplaceHeldFile(const std::filesystem::path& replacement, File& held, const std::filesystem::path& target) {
    // The lock on the held archive stays until the new one is in its place.
    try {
        ReplaceFile(replacement, target);
    } catch (...) {
        held.Close();
        throw;
    }
    held.Close();
}

bool RemoveFile(const std::filesystem::path& path) noexcept { return ::unlink(path.c_str()) == 0; }

bool FileExists(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tarvelo::platform
