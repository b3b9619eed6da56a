// File layer: the program's only way to touch archive and data files.
//
// Every open is either shared (other readers and writers may keep the file
// open) or for sole use (while it is held, no other opener of this layer, in
// this process or another, gets the file, and it cannot be had while someone
// else holds it). Positions are 64-bit throughout.
//
// Errors travel as FileError, whose what() is the text shown to the user:
//   "Cannot open file <path>", "Cannot create file <path>",
//   "Stream read error", "Stream write error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvelo::platform {

class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError) {}
    // The operating system's error code behind the failure, 0 when none.
    int systemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

[[noreturn]] void ThrowReadError(int systemError = 0);
[[noreturn]] void ThrowWriteError(int systemError = 0);
// The system's own text for an error code (strerror on POSIX).
std::string SystemErrorText(int systemError);

#ifdef _WIN32
using NativeHandle = void*;  // HANDLE
#else
using NativeHandle = int;    // file descriptor
#endif

enum class Access { Read, ReadWrite };
enum class Share { Shared, SoleUse };

class File {
public:
    // Opens an existing file. Throws "Cannot open file <path>".
    static File Open(const std::filesystem::path& path, Access access, Share share);
    // Creates the file, or empties an existing one; opened for reading and
    // writing. Throws "Cannot create file <path>".
    static File Create(const std::filesystem::path& path, Share share);
    // Creates the file only when nothing exists at the path; nullopt when
    // something does. Throws "Cannot create file <path>" for other failures.
    static std::optional<File> CreateNew(const std::filesystem::path& path, Share share);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    const std::filesystem::path& path() const noexcept { return path_; }
    bool isOpen() const noexcept { return fd_ != kClosed; }

    std::int64_t Size() const;
    // Reads exactly count bytes at pos, or throws "Stream read error".
    void ReadAt(std::int64_t pos, void* buffer, std::size_t count) const;
    // Reads up to count bytes at pos; fewer only at the end of the file.
    std::size_t ReadSomeAt(std::int64_t pos, void* buffer, std::size_t count) const;
    // Writes all count bytes at pos, or throws "Stream write error".
    void WriteAt(std::int64_t pos, const void* buffer, std::size_t count);
    // Makes the written bytes durable. Throws "Stream write error".
    void Flush();
    // Gives this file the access rights of another (used so that a rebuilt
    // archive keeps the rights of the one it replaces). Best effort.
    void AdoptPermissionsOf(const File& other) noexcept;
    // Closes the file; the destructor does the same.
    void Close() noexcept;

    NativeHandle nativeHandle() const noexcept { return fd_; }

private:
#ifdef _WIN32
    static inline const NativeHandle kClosed = reinterpret_cast<NativeHandle>(-1);
#else
    static constexpr NativeHandle kClosed = -1;
#endif
    File(NativeHandle fd, std::filesystem::path path) noexcept : fd_(fd), path_(std::move(path)) {}
    NativeHandle fd_ = kClosed;
    std::filesystem::path path_;
};

// Copies count bytes from one file to another, using the kernel's own
// file-to-file copy where it has one and large blocks otherwise; memory use
// does not depend on count. Throws "Stream read error" when the source ends
// before count bytes, "Stream write error" when the destination cannot take
// them: either every byte moves or the call fails.
void CopyBlock(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos,
               std::int64_t count);

// Puts replacement in place of target in one atomic step (target need not
// exist), then makes the change durable. Both must lie on one volume. Throws
// FileError with the system's text on failure; target is then unchanged.
void ReplaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target);

// ReplaceFile for an archive that this program holds open as `held` (opened
// from target): afterwards `held` is closed. Where an open file can be
// replaced (POSIX), the hold lasts across the replacement, so that nobody
// gets in between. Where it cannot (Windows: a file that is open can be
// neither renamed nor replaced), `held` is closed just before; anyone who
// opens the file in that moment makes the replacement fail, target unchanged,
// instead of losing what they write.
void ReplaceHeldFile(const std::filesystem::path& replacement, File& held, const std::filesystem::path& target);

// Removes a file; false when it could not be removed. Never throws.
bool RemoveFile(const std::filesystem::path& path) noexcept;

bool FileExists(const std::filesystem::path& path) noexcept;
bool FolderExists(const std::filesystem::path& path) noexcept;

}  // namespace tarvelo::platform
