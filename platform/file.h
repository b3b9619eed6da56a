// File layer: the program's only way to touch archive and data files.
//
// Every open is either shared (other readers and writers may keep the file
// open) or for sole use (while it is held, no other opener of this layer, in
// this process or another, gets the file, and it cannot be had while someone
// else holds it). An open that takes its lock makes sure the file it locked
// is still the one at the path: a file replaced between the open and the lock
// is let go and the path opened again. Positions are 64-bit throughout.
//
// Errors travel as FileError, whose what() is the text shown to the user:
//   "Cannot open file <path>", "Cannot create file <path>",
//   "Stream read error", "Stream write error".
// The system's reason stays beside it, in systemError() (SystemErrorText
// words it), and the step that failed in kind(): callers that answer
// differently tell failures apart by it, never by the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelo::platform {

class FileError : public std::runtime_error {
public:
    // The step that failed. Other: a failure with a type of its own
    // (DurabilityError, ReplacedError) or one that names no step.
    enum class Kind { Open, Create, Read, Write, Other };

    explicit FileError(const std::string& message, int systemError = 0)
        : FileError(Kind::Other, message, systemError) {}
    FileError(Kind kind, const std::string& message, int systemError = 0)
        : std::runtime_error(message), kind_(kind), systemError_(systemError) {}
    Kind kind() const noexcept { return kind_; }
    // The operating system's error code behind the failure, 0 when none.
    int systemError() const noexcept { return systemError_; }

private:
    Kind kind_;
    int systemError_;
};

// The change was made, but a flush after its point of no return failed: the
// system could not confirm that it reached the disk. Thrown only after the
// new contents are in place.
class DurabilityError : public FileError {
public:
    explicit DurabilityError(int systemError)
        : FileError("The change was made, but the system could not confirm that it reached the disk", systemError) {}
};

// The file an edit holds is no longer the one at its path: another program
// put its own file there (or took the file away) during the edit. Nothing
// was put in place of what is at the path now.
class ReplacedError : public FileError {
public:
    explicit ReplacedError(const std::string& pathText)
        : FileError("The file " + pathText + " was replaced by another program") {}
};

[[noreturn]] void ThrowReadError(int systemError = 0);
[[noreturn]] void ThrowWriteError(int systemError = 0);
// "Cannot open file <path>" and "Cannot create file <path>", of their kinds.
FileError OpenError(const std::filesystem::path& path, int systemError);
FileError CreateError(const std::filesystem::path& path, int systemError);
// The system's own text for an error code (strerror on POSIX, FormatMessage
// on Windows), except that a file held by someone else is "in use by another
// program" on every system.
std::string SystemErrorText(int systemError);
// what(), then the system's reason when there is one: "Stream write error:
// No space left on device".
std::string DescribeFileError(const FileError& error);
// True when the failure is that someone else holds the file.
bool InUseByAnother(const FileError& error) noexcept;

#ifdef _WIN32
using NativeHandle = void*;  // HANDLE
#else
using NativeHandle = int;    // file descriptor
#endif

enum class Access { Read, ReadWrite };
struct FoundFile;
enum class Share { Shared, SoleUse };

class File {
public:
    // Opens an existing file. Throws "Cannot open file <path>".
    static File Open(const std::filesystem::path& path, Access access, Share share);
    // Creates the file, or empties an existing one; opened for reading and
    // writing. Throws "Cannot create file <path>"; a file this call made is
    // removed again when it fails.
    static File Create(const std::filesystem::path& path, Share share);
    // Creates the file only when nothing exists at the path; nullopt when
    // something does. Throws "Cannot create file <path>" for other failures.
    static std::optional<File> CreateNew(const std::filesystem::path& path, Share share);
    // Open, except that nothing at the path (or a name too long to be there)
    // gives nullopt instead of an error.
    static std::optional<File> TryOpen(const std::filesystem::path& path, Access access, Share share);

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
    // Throws ReplacedError when path no longer names this very file (another
    // file is there, or nothing is), FileError when that cannot be told.
    void ThrowIfNotAt(const std::filesystem::path& path) const;

    NativeHandle nativeHandle() const noexcept { return fd_; }

private:
    friend class StagedFile;
    friend FoundFile OpenWithoutFollowing(const std::filesystem::path& path);
    File() noexcept = default;
#ifdef _WIN32
    static inline const NativeHandle kClosed = reinterpret_cast<NativeHandle>(-1);
#else
    static constexpr NativeHandle kClosed = -1;
#endif
    File(NativeHandle fd, std::filesystem::path path) noexcept : fd_(fd), path_(std::move(path)) {}
    NativeHandle fd_ = kClosed;
    std::filesystem::path path_;
};

// A new file that nobody sees before it is whole. Where the system offers
// files without a name (Linux: O_TMPFILE), it has none while it is written,
// so that a process killed meanwhile leaves nothing behind; elsewhere it is
// written under the first free name of nameFor(0), nameFor(1), ... in its
// folder. Either way it is held for sole use and marked as this program's
// own temporary file (see RemoveStaleTemporaries). Dropped without being
// placed, it is removed.
class StagedFile {
public:
    // The file names to try, as UTF-8 text.
    using NameSource = std::function<std::string(int attempt)>;
    // Throws "Cannot create file <folder>/<nameFor(0)>" when no file can be made.
    StagedFile(const std::filesystem::path& folder, NameSource nameFor);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    File& file() noexcept { return file_; }

    // Flushes the file and puts it in place of target in one atomic step
    // (target need not exist; a link at target is replaced, not followed).
    // Before that step a failure throws FileError with target unchanged and
    // the staged file gone; after it, a failure to flush the folder throws
    // DurabilityError. The file carries no mark of a working file once it is
    // in place: a mark that cannot be taken off fails the replace. held,
    // when given, is this program's own open of target, which is closed:
    // after the step where an open file can be replaced (POSIX), so that
    // nobody gets in between, and just before it where it cannot (Windows),
    // so that anyone who opens the file in that moment makes the step fail
    // instead of losing what they write. Only held is ever replaced: when
    // another file has taken its place at target meanwhile, the step is not
    // made (on Linux it is undone) and ReplacedError is thrown, target being
    // the other program's file as it was.
    void Replace(const std::filesystem::path& target, File* held = nullptr);
    // Flushes the file and gives it the name target, which must be free
    // ("Cannot create file <target>" with the system's EEXIST otherwise); the
    // folder is flushed too, so that the name lasts. When that flush fails
    // the name is taken away again and the failure thrown.
    void Publish(const std::filesystem::path& target);

private:
#ifndef _WIN32
    // Gives an unnamed file the first free name; returns it.
    // atTarget, when known, is the identity of the file at target, as a mark
    // names it.
    std::filesystem::path LinkUnderFreeName(const std::filesystem::path& target, const std::string& atTarget);
    // The rest of Replace once the new file and held have been exchanged.
    void PlaceByExchange(const std::filesystem::path& target, File& held);
#endif

    std::filesystem::path folder_;
    NameSource nameFor_;
    File file_;
    bool named_ = false;  // false: the file has no name yet
    bool placed_ = false;
};

// Removes, in folder, every file whose name isTemporaryName accepts and that
// a StagedFile of this program made and nobody holds any more: the leftover
// of a process that was killed. A file counts as ours only when it carries
// the mark a StagedFile gives it while it has a working name (an extended
// attribute on POSIX), naming that very name, and, for a file that was to
// replace another, only while that other file is still there and is another
// file. An archive that a replace takes out of its place carries the same
// mark as the file that took it, so that it too is provably a leftover once
// it sits under the working name. Files without such a mark, or held by
// anyone, are never touched. Once a leftover is gone, a mark still on the
// file it was to replace (a replace cut short between its steps) is taken
// off. Best effort: returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& isTemporaryName) noexcept;

// Copies count bytes from one file to another, using the kernel's own
// file-to-file copy where it has one and large blocks otherwise; memory use
// does not depend on count. Throws "Stream read error" when the source ends
// before count bytes, "Stream write error" when the destination cannot take
// them: either every byte moves or the call fails. A stop request (see
// platform/stop.h) is honoured between blocks.
void CopyBlock(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos,
               std::int64_t count);

// The plain copy under CopyBlock: count bytes read and written through one
// buffer of at most blockSize bytes, with the errors of ReadAt and WriteAt.
// Stops::Honoured checks for a stop request before each block; Ignored is
// for copies that would leave things worse if stopped half-way.
enum class Stops { Honoured, Ignored };
void CopyThroughBuffer(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos,
                       std::int64_t count, std::size_t blockSize, Stops stops);

// Puts replacement in place of target in one atomic step (target need not
// exist), then makes the change durable. Both must lie on one volume. Throws
// FileError with the system's text when the step fails (target is then
// unchanged), DurabilityError when only the flush after it fails.
void ReplaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target);

// Removes a file; false when it could not be removed, with the system's
// reason in systemError when given. Never throws.
bool RemoveFile(const std::filesystem::path& path, int* systemError = nullptr) noexcept;
// Flushes a folder, so that the names just made or removed in it last.
// Throws FileError with the system's reason.
void FlushFolder(const std::filesystem::path& folder);

bool FileExists(const std::filesystem::path& path) noexcept;

// What a name holds, looked at without following a link at it: one question
// to the system, for walks over many files.
struct NameFacts {
    enum class Kind { Missing, Regular, Folder, Link, Other };
    Kind kind = Kind::Missing;
    std::int64_t size = 0;        // of a regular file
    std::uint64_t writeTime = 0;  // last write, in 100 ns ticks since 1601 (0 before then)
};
// Throws "Cannot open file <path>" when the name cannot be looked at for a
// reason other than its absence (no right to search its folder, a failing disk).
NameFacts LookAt(const std::filesystem::path& path);
// The names a folder holds ("." and ".." aside), in no particular order,
// each looked at as LookAt looks at it; a name gone between the listing and
// the look is left out. One question to the system per name, asked of the
// folder itself rather than along the whole path. The folder is not entered
// through a link at its own name. Throws "Cannot open file <folder>" when it
// cannot be listed or a name in it cannot be looked at.
struct FolderEntry {
    std::string name;  // UTF-8, as PathToUtf8 gives it
    NameFacts facts;
};
std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder);
// The path with every link resolved, as an absolute path. Throws "Cannot
// open file <path>" when it cannot be resolved.
std::filesystem::path ResolvedPath(const std::filesystem::path& path);
// True when both paths name one existing file (through links or other names).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// A file under a name that anyone who may create files in its folder could
// have chosen, opened for reading and shared, but never through a link: a
// symbolic link (on Windows, any reparse point) at the path is not followed,
// and only a regular file is opened.
struct FoundFile {
    bool present = false;       // something is at the path
    std::optional<File> file;   // open when that is a regular file reached through no link
    std::int64_t size = 0;      // its size when it was opened
};
// Throws "Cannot open file <path>" when something is there but cannot be
// opened for another reason (no right to read it, a failing disk).
FoundFile OpenWithoutFollowing(const std::filesystem::path& path);

// What the system records of who may have written a file, judged beside
// another file (the one it claims to belong to). The system's own facts
// only; what to trust is the caller's decision.
struct WriterFacts {
    bool regular = false;         // a regular file
    std::uint64_t links = 0;      // the names the file has
    bool othersMayWrite = false;  // its permissions let users other than its owner write it
    bool sameVolume = false;      // it lies on the other file's volume (file system)
    // Its owner is a user whom the other file's permissions let write that
    // file: the other file's owner, the administrator (root), a member of
    // its group when the group may write it, anyone when everyone may. On
    // Windows: its owner is the other file's owner.
    bool ownerMayWriteOther = false;
};
// Throws "Stream read error" when the system cannot tell.
WriterFacts WriterFactsOf(const File& file, const File& other);

// Gives a new file the owner of another (when this process may: the
// administrator may give any, everyone else only their own) and the other
// file's permissions less every right to write it but its owner's, so that
// only someone who may write the other file could have written this one,
// and those who may read the other can read this. Best effort.
void AdoptOwnerOf(File& file, const File& other) noexcept;

// Test seam. Each call that this layer makes into the operating system first
// calls the hook, when one is set, with the call's name ("open", "flock",
// "pread", "pwrite", "fsync", "rename", ...). The hook returns 0 to let the
// call go on, or an error code that the call then fails with, as if the
// system had returned it. It may also do anything else meanwhile, such as
// replace a file between an open and its lock. Closing a file is never
// failed. Not for use outside tests. The hook is called on whichever
// thread makes the call, so from several at once when the program reads on
// more than one; setting it is not thread-safe.
using SystemCallHook = std::function<int(std::string_view call)>;
void SetSystemCallHook(SystemCallHook hook);

}  // namespace tarvelo::platform
