// Win32 file layer. Sole use is a share mode of 0: while such a handle is
// open, every other open of the file fails with a sharing violation, in this
// process or another, and a sole-use open fails while anyone else has the
// file open. Shared opens let other readers and writers in (FILE_SHARE_READ |
// FILE_SHARE_WRITE) but not a sole-use opener, nor a rename or a delete.
// Share modes belong to each handle, so two opens inside this process
// exclude each other just as two programs do.
#include "platform/file.h"

#include <algorithm>
#include <memory>

#include <windows.h>

#include "platform/path_text.h"
#include "platform/win32/wide.h"

namespace tarvelo::platform {

namespace {

constexpr DWORD kMaxTransfer = DWORD{1} << 30;

std::string PathText(const std::filesystem::path& path) { return PathToUtf8(path); }

int LastError() { return static_cast<int>(::GetLastError()); }

DWORD ShareMode(Share share) { return share == Share::SoleUse ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE; }

HANDLE OpenRaw(const std::filesystem::path& path, DWORD access, Share share, DWORD disposition) {
    return ::CreateFileW(path.c_str(), access, ShareMode(share), nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

OVERLAPPED At(std::int64_t pos) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(pos) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(pos) >> 32);
    return o;
}

// Cuts an open file to nothing, through its handle.
bool Truncate(HANDLE h) {
    FILE_END_OF_FILE_INFO end{};
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

}  // namespace

[[noreturn]] void ThrowReadError(int systemError) { throw FileError("Stream read error", systemError); }
[[noreturn]] void ThrowWriteError(int systemError) { throw FileError("Stream write error", systemError); }

std::string SystemErrorText(int systemError) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text) return "Error " + std::to_string(static_cast<unsigned>(systemError));
    std::wstring message(text, n);
    ::LocalFree(text);
    // The system's texts end in a full stop and a line break; messages put
    // them after a colon.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.')) {
        message.pop_back();
    }
    return win32::Narrow(message);
}

File File::Open(const std::filesystem::path& path, Access access, Share share) {
    const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const HANDLE h = OpenRaw(path, rights, share, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) throw FileError("Cannot open file " + PathText(path), LastError());
    // Only files on a disk: a pipe, a console or a device under an
    // archive's name (CON, NUL, \\.\pipe\...) is not an archive.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        throw FileError("Cannot open file " + PathText(path), ERROR_BAD_FILE_TYPE);
    }
    return File(h, path);
}

File File::Create(const std::filesystem::path& path, Share share) {
    // Opened first and emptied after: a file that someone else holds is
    // refused by the open and never cut short. (CREATE_ALWAYS would also
    // refuse hidden or system files outright.)
    const HANDLE h = OpenRaw(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) throw FileError("Cannot create file " + PathText(path), LastError());
    if (!Truncate(h)) {
        const int err = LastError();
        ::CloseHandle(h);
        throw FileError("Cannot create file " + PathText(path), err);
    }
    return File(h, path);
}

std::optional<File> File::CreateNew(const std::filesystem::path& path, Share share) {
    const HANDLE h = OpenRaw(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = LastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::nullopt;
        // A folder under the name refuses with "access denied".
        if (err == ERROR_ACCESS_DENIED && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return std::nullopt;
        }
        throw FileError("Cannot create file " + PathText(path), err);
    }
    return File(h, path);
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
        ::CloseHandle(fd_);
        fd_ = kClosed;
    }
}

std::int64_t File::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(fd_, &size)) ThrowReadError(LastError());
    return size.QuadPart;
}

std::size_t File::ReadSomeAt(std::int64_t pos, void* buffer, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowReadError(ERROR_NEGATIVE_SEEK);
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, kMaxTransfer));
        OVERLAPPED at = At(pos + static_cast<std::int64_t>(done));
        DWORD got = 0;
        if (!::ReadFile(fd_, out + done, chunk, &got, &at)) {
            const int err = LastError();
            if (err == ERROR_HANDLE_EOF) break;
            ThrowReadError(err);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void File::ReadAt(std::int64_t pos, void* buffer, std::size_t count) const {
    if (ReadSomeAt(pos, buffer, count) != count) ThrowReadError();
}

void File::WriteAt(std::int64_t pos, const void* buffer, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowWriteError(ERROR_NEGATIVE_SEEK);
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, kMaxTransfer));
        OVERLAPPED at = At(pos + static_cast<std::int64_t>(done));
        DWORD put = 0;
        if (!::WriteFile(fd_, in + done, chunk, &put, &at)) ThrowWriteError(LastError());
        if (put == 0) ThrowWriteError(ERROR_DISK_FULL);
        done += put;
    }
}

void File::Flush() {
    if (!::FlushFileBuffers(fd_)) ThrowWriteError(LastError());
}

void File::AdoptPermissionsOf(const File& other) noexcept {
    // What a rebuilt archive can keep of the one it replaces: the hidden,
    // system and archive marks and whether it is indexed. Its access control
    // list is the one the folder gives new files.
    FILE_BASIC_INFO theirs{};
    FILE_BASIC_INFO mine{};
    if (!::GetFileInformationByHandleEx(other.fd_, FileBasicInfo, &theirs, sizeof theirs) ||
        !::GetFileInformationByHandleEx(fd_, FileBasicInfo, &mine, sizeof mine)) {
        return;
    }
    constexpr DWORD kKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO change{};  // zero times: left as they are
    change.FileAttributes = (mine.FileAttributes & ~kKept) | (theirs.FileAttributes & kKept);
    if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    (void)::SetFileInformationByHandle(fd_, FileBasicInfo, &change, sizeof change);
}

void CopyBlock(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos, std::int64_t count) {
    if (count <= 0) return;
    if (fromPos < 0 || toPos < 0) ThrowReadError(ERROR_NEGATIVE_SEEK);
    // The source must hold every byte asked for before anything is written.
    if (from.Size() - fromPos < count) ThrowReadError();

    constexpr std::size_t kBlock = std::size_t{4} << 20;
    const std::size_t blockSize = static_cast<std::size_t>(std::min<std::int64_t>(count, kBlock));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, kBlock));
        from.ReadAt(fromPos, buffer.get(), chunk);
        to.WriteAt(toPos, buffer.get(), chunk);
        fromPos += static_cast<std::int64_t>(chunk);
        toPos += static_cast<std::int64_t>(chunk);
        count -= static_cast<std::int64_t>(chunk);
    }
}

void ReplaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    auto fail = [&](int err) {
        throw FileError("Cannot replace " + PathText(target) + ": " + SystemErrorText(err), err);
    };
    // The new file's bytes reach the disk before its name does. Opened for
    // sole use: a replacement that someone else holds is not moved.
    const HANDLE h = ::CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(LastError());
    const bool flushed = ::FlushFileBuffers(h) != 0;
    const int flushError = LastError();
    ::CloseHandle(h);
    if (!flushed) fail(flushError);
    // The rename is one step on one volume; WRITE_THROUGH returns only once
    // it is on the disk. A target that anyone holds open is refused.
    if (!::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail(LastError());
    }
}

void ReplaceHeldFile(const std::filesystem::path& replacement, File& held, const std::filesystem::path& target) {
    held.Close();
    ReplaceFile(replacement, target);
}

bool RemoveFile(const std::filesystem::path& path) noexcept { return ::DeleteFileW(path.c_str()) != 0; }

bool FileExists(const std::filesystem::path& path) noexcept {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::filesystem::path& path) noexcept {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace tarvelo::platform
