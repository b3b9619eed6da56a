// Win32 file layer. Sole use is a share mode of 0: while such a handle is
// open, every other open of the file fails with a sharing violation, in this
// process or another, and a sole-use open fails while anyone else has the
// file open. Shared opens let other readers and writers in (FILE_SHARE_READ |
// FILE_SHARE_WRITE) but not a sole-use opener, nor a rename or a delete.
// Share modes belong to each handle, so two opens inside this process
// exclude each other just as two programs do.
#include "platform/file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include <aclapi.h>
// <windows.h> makes ReplaceFile a macro for ReplaceFileW, which would
// rename this layer's own ReplaceFile below and leave its callers unlinked.
#undef ReplaceFile

#include "platform/path_text.h"
#include "platform/stop.h"
#include "platform/win32/wide.h"

namespace tarvelo::platform {

namespace {

constexpr DWORD kMaxTransfer = DWORD{1} << 30;

std::string PathText(const std::filesystem::path& path) { return PathToUtf8(path); }

int LastError() { return static_cast<int>(::GetLastError()); }

SystemCallHook gHook;

// 0 to go on, or the error the call must fail with (a Win32 error code);
// the failing call also leaves it in GetLastError().
int Injected(const char* call) {
    if (!gHook) return 0;
    const int err = gHook(call);
    if (err != 0) ::SetLastError(static_cast<DWORD>(err));
    return err;
}

DWORD ShareMode(Share share) { return share == Share::SoleUse ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE; }

HANDLE OpenRaw(const std::filesystem::path& path, DWORD access, Share share, DWORD disposition) {
    if (Injected("open")) return INVALID_HANDLE_VALUE;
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

// A handle that only asks for the file's identity: it needs no right to the
// data, so it is had even while someone holds the file for sole use.
HANDLE OpenForIdentity(const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The identity (volume and file index) of the file at path; false with
// the system's error in GetLastError() when it cannot be had.
bool IdentityOf(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION* info) noexcept {
    const HANDLE h = OpenForIdentity(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool got = ::GetFileInformationByHandle(h, info) != 0;
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    ::SetLastError(err);
    return got;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool IsMissing(int err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_FILENAME_EXCED_RANGE ||
           err == ERROR_INVALID_NAME;
}

// Gives the file open on h the name target, through the handle, which stays
// open: the file never has to be let go to be renamed.
bool RenameOpenFile(HANDLE h, const std::filesystem::path& target) {
    if (Injected("rename")) return false;
    const std::wstring& name = target.native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    name.copy(info->FileName, name.size());
    info->FileName[name.size()] = L'\0';
    return ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

void SetSystemCallHook(SystemCallHook hook) { gHook = std::move(hook); }

std::string SystemErrorText(int systemError) {
    // Worded as on every system: someone else holds the file.
    if (systemError == ERROR_SHARING_VIOLATION || systemError == ERROR_LOCK_VIOLATION) return "in use by another program";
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

bool InUseByAnother(const FileError& error) noexcept {
    return error.systemError() == ERROR_SHARING_VIOLATION || error.systemError() == ERROR_LOCK_VIOLATION;
}

File File::Open(const std::filesystem::path& path, Access access, Share share) {
    const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const HANDLE h = OpenRaw(path, rights, share, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) throw OpenError(path, LastError());
    // Only files on a disk: a pipe, a console or a device under an
    // archive's name (CON, NUL, \\.\pipe\...) is not an archive.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        throw OpenError(path, ERROR_BAD_FILE_TYPE);
    }
    return File(h, path);
}

std::optional<File> File::TryOpen(const std::filesystem::path& path, Access access, Share share) {
    try {
        return Open(path, access, share);
    } catch (const FileError& e) {
        if (IsMissing(e.systemError())) return std::nullopt;
        throw;
    }
}

File File::Create(const std::filesystem::path& path, Share share) {
    // Opened first and emptied after: a file that someone else holds is
    // refused by the open and never cut short. (CREATE_ALWAYS would also
    // refuse hidden or system files outright.)
    const HANDLE h = OpenRaw(path, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) throw CreateError(path, LastError());
    const bool made = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (!Truncate(h)) {
        const int err = LastError();
        ::CloseHandle(h);
        // A file made here is taken away again: a failed create leaves
        // nothing where there was nothing.
        if (made) ::DeleteFileW(path.c_str());
        throw CreateError(path, err);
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
        throw CreateError(path, err);
    }
    return File(h, path);
}

void File::Close() noexcept {
    if (fd_ != kClosed) {
        ::CloseHandle(fd_);
        fd_ = kClosed;
    }
}

void File::ThrowIfNotAt(const std::filesystem::path& path) const {
    BY_HANDLE_FILE_INFORMATION ours{};
    BY_HANDLE_FILE_INFORMATION now{};
    if (!Injected("identity") && ::GetFileInformationByHandle(fd_, &ours) && IdentityOf(path, &now)) {
        if (SameIdentity(ours, now)) return;
        throw ReplacedError(PathText(path));
    }
    const int err = LastError();
    if (IsMissing(err)) throw ReplacedError(PathText(path));
    throw OpenError(path, err);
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
        if (Injected("pread") || !::ReadFile(fd_, out + done, chunk, &got, &at)) {
            const int err = LastError();
            if (err == ERROR_HANDLE_EOF) break;
            ThrowReadError(err);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void File::WriteAt(std::int64_t pos, const void* buffer, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowWriteError(ERROR_NEGATIVE_SEEK);
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, kMaxTransfer));
        OVERLAPPED at = At(pos + static_cast<std::int64_t>(done));
        DWORD put = 0;
        if (Injected("pwrite") || !::WriteFile(fd_, in + done, chunk, &put, &at)) ThrowWriteError(LastError());
        if (put == 0) ThrowWriteError(ERROR_DISK_FULL);
        done += put;
    }
}

void File::Flush() {
    if (Injected("fsync") || !::FlushFileBuffers(fd_)) ThrowWriteError(LastError());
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
    CopyThroughBuffer(from, fromPos, to, toPos, count, std::size_t{4} << 20, Stops::Honoured);
}

namespace {

[[noreturn]] void ThrowCannotReplace(const std::filesystem::path& target, int err) {
    throw FileError(FileError::Kind::Create, "Cannot replace " + PathText(target) + ": " + SystemErrorText(err), err);
}

// The new file's bytes reach the disk before its name does. Opened for
// sole use: a replacement that someone else holds is not moved.
void FlushReplacement(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    const HANDLE h = ::CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowCannotReplace(target, LastError());
    const bool flushed = ::FlushFileBuffers(h) != 0;
    const int flushError = LastError();
    ::CloseHandle(h);
    if (!flushed) ThrowCannotReplace(target, flushError);
}

// The rename is one step on one volume; WRITE_THROUGH returns only once it
// is on the disk. A target that anyone holds open is refused.
void MoveOver(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    if (Injected("rename") ||
        !::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ThrowCannotReplace(target, LastError());
    }
}

}  // namespace

void ReplaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    FlushReplacement(replacement, target);
    MoveOver(replacement, target);
}

// ----------------------------------------------------- who wrote a file

namespace {

// The owner of the file open on h, compared with the owner of the file open
// on other.
bool SameOwner(HANDLE h, HANDLE other) {
    PSID mine = nullptr;
    PSID theirs = nullptr;
    PSECURITY_DESCRIPTOR myDescriptor = nullptr;
    PSECURITY_DESCRIPTOR theirDescriptor = nullptr;
    DWORD err = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &mine, nullptr, nullptr, nullptr,
                                  &myDescriptor);
    if (err == ERROR_SUCCESS) {
        err = ::GetSecurityInfo(other, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &theirs, nullptr, nullptr, nullptr,
                                &theirDescriptor);
    }
    const bool same = err == ERROR_SUCCESS && mine && theirs && ::EqualSid(mine, theirs);
    if (myDescriptor) ::LocalFree(myDescriptor);
    if (theirDescriptor) ::LocalFree(theirDescriptor);
    if (err != ERROR_SUCCESS) ThrowReadError(static_cast<int>(err));
    return same;
}

}  // namespace

FoundFile OpenWithoutFollowing(const std::filesystem::path& path) {
    FoundFile found;
    // A reparse point (a symbolic link, a junction) is opened as itself, and
    // a folder can be opened too, so that either is seen for what it is.
    const HANDLE h = Injected("open") ? INVALID_HANDLE_VALUE
                                      : ::CreateFileW(path.c_str(), GENERIC_READ, ShareMode(Share::Shared), nullptr,
                                                      OPEN_EXISTING,
                                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = LastError();
        if (IsMissing(err)) return found;
        throw OpenError(path, err);
    }
    found.present = true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        const int err = LastError();
        ::CloseHandle(h);
        throw OpenError(path, err);
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        ::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return found;
    }
    found.file = File(h, path);
    found.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return found;
}

WriterFacts WriterFactsOf(const File& file, const File& other) {
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION theirs{};
    if (!::GetFileInformationByHandle(file.nativeHandle(), &mine) ||
        !::GetFileInformationByHandle(other.nativeHandle(), &theirs)) {
        ThrowReadError(LastError());
    }
    WriterFacts facts;
    facts.regular = (mine.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    facts.links = mine.nNumberOfLinks;
    facts.sameVolume = mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber;
    // The access list is not read: a new file takes the one its folder
    // gives, the same as the archive beside it usually has. The owner is
    // what another user cannot forge.
    facts.othersMayWrite = false;
    facts.ownerMayWriteOther = SameOwner(file.nativeHandle(), other.nativeHandle());
    return facts;
}

void AdoptOwnerOf(File&, const File&) noexcept {
    // Giving a file to another owner takes a privilege (SeRestorePrivilege)
    // that programs do not hold enabled: a new file stays its maker's.
}

bool RemoveFile(const std::filesystem::path& path, int* systemError) noexcept {
    if (!Injected("unlink") && ::DeleteFileW(path.c_str())) return true;
    if (systemError) *systemError = LastError();
    return false;
}

void FlushFolder(const std::filesystem::path&) {
    // Windows gives ordinary programs no flush of a folder; the renames of
    // this layer are made with MOVEFILE_WRITE_THROUGH or flushed through the
    // renamed file's own handle instead.
}

bool FileExists(const std::filesystem::path& path) noexcept {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

NameFacts FactsOf(DWORD a, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
    NameFacts facts;
    using Kind = NameFacts::Kind;
    facts.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::Link
                 : (a & FILE_ATTRIBUTE_DIRECTORY)   ? Kind::Folder
                 : (a & FILE_ATTRIBUTE_DEVICE)      ? Kind::Other
                                                    : Kind::Regular;
    if (facts.kind == Kind::Regular) {
        facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    }
    facts.writeTime = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return facts;
}

}  // namespace

NameFacts LookAt(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (Injected("lstat") || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const int err = LastError();
        if (IsMissing(err)) return {};
        throw OpenError(path, err);
    }
    return FactsOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) {
    // The listing reports each name as the folder holds it, links and
    // junctions as reparse points, without following them; the folder's own
    // name must not be one.
    if (LookAt(folder).kind != NameFacts::Kind::Folder) throw OpenError(folder, ERROR_DIRECTORY);
    WIN32_FIND_DATAW data{};
    const HANDLE h = Injected("opendir") ? INVALID_HANDLE_VALUE
                                         : ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data,
                                                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) throw OpenError(folder, LastError());
    std::vector<FolderEntry> entries;
    int err = 0;
    for (;;) {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({PathToUtf8(std::filesystem::path(name)),
                               FactsOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime)});
        }
        if (!::FindNextFileW(h, &data)) {
            err = LastError();
            break;
        }
    }
    ::FindClose(h);
    if (err != ERROR_NO_MORE_FILES) throw OpenError(folder, err);
    return entries;
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path) {
    const HANDLE h = OpenForIdentity(path);
    if (h == INVALID_HANDLE_VALUE) throw OpenError(path, LastError());
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    const int err = LastError();
    ::CloseHandle(h);
    if (n == 0 || n >= name.size()) throw OpenError(path, err);
    name.resize(n);
    // The system answers in its long form: \\?\C:\... or \\?\UNC\server\...
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        name = L"\\\\" + name.substr(8);
    } else if (name.rfind(L"\\\\?\\", 0) == 0) {
        name = name.substr(4);
    }
    return std::filesystem::path(name);
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return IdentityOf(a, &ia) && IdentityOf(b, &ib) && SameIdentity(ia, ib);
}

// ----------------------------------------------------------- staged files
//
// Windows has no files without a name: a staged file is made under the
// first free working name, held for sole use with the right to rename it
// through its own handle. Only deleting is shared, so that its name can be
// removed while it is still open (a journal is removed before it is let go);
// the file goes when the handle closes. Leftovers of a killed process carry
// no mark that would prove them ours, so RemoveStaleTemporaries leaves them
// alone here.

StagedFile::StagedFile(const std::filesystem::path& folder, NameSource nameFor)
    : folder_(folder.empty() ? std::filesystem::path(".") : folder), nameFor_(std::move(nameFor)) {
    for (int i = 0; i < 1000 && !named_; ++i) {
        const std::filesystem::path name = folder_ / PathFromUtf8(nameFor_(i));
        const HANDLE h = Injected("open") ? INVALID_HANDLE_VALUE
                                          : ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                                          FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file_ = File(h, name);
            named_ = true;
            break;
        }
        const int err = LastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
        // A folder under the name refuses with "access denied".
        if (err == ERROR_ACCESS_DENIED && ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        throw CreateError(name, err);
    }
    if (!named_) throw CreateError(folder_ / PathFromUtf8(nameFor_(0)), ERROR_FILE_EXISTS);
}

StagedFile::~StagedFile() {
    if (named_ && !placed_) {
        if (file_.isOpen()) {
            // Deleted through the handle, so that only this very file goes.
            FILE_DISPOSITION_INFO gone{};
            gone.DeleteFile = TRUE;
            (void)::SetFileInformationByHandle(file_.fd_, FileDispositionInfo, &gone, sizeof gone);
        } else {
            ::DeleteFileW(file_.path_.c_str());
        }
    }
    file_.Close();
}

void StagedFile::Replace(const std::filesystem::path& target, File* held) {
    struct Release {
        File* held;
        ~Release() {
            if (held) held->Close();
        }
    } release{held};
    file_.Flush();
    ThrowIfStopRequested();
    // A file open here cannot be replaced on Windows: the archive's own open
    // goes just before the step, so that anyone who opens it in that moment
    // makes the step fail instead of losing what they write.
    // The step itself is ReplaceFile's: flushed, then MoveFileExW with
    // MOVEFILE_WRITE_THROUGH, which needs the working file let go too; the
    // check of the target comes between the two.
    BY_HANDLE_FILE_INFORMATION ours{};
    if (held && !::GetFileInformationByHandle(held->fd_, &ours)) {
        throw CreateError(target, LastError());
    }
    file_.Close();
    if (held) held->Close();
    const StopCleanup cleanup(file_.path_);
    FlushReplacement(file_.path_, target);
    // Nobody could put another file at target while it was held; from its
    // close to the step below, only the moment of this check is open.
    if (held) {
        BY_HANDLE_FILE_INFORMATION now{};
        if (Injected("identity") || !IdentityOf(target, &now)) {
            const int err = LastError();
            if (IsMissing(err)) throw ReplacedError(PathText(target));
            throw CreateError(target, err);
        }
        if (!SameIdentity(ours, now)) throw ReplacedError(PathText(target));
    }
    MoveOver(file_.path_, target);
    placed_ = true;
    file_.path_ = target;
}

void StagedFile::Publish(const std::filesystem::path& target) {
    file_.Flush();
    ThrowIfStopRequested();
    if (!RenameOpenFile(file_.fd_, target)) throw CreateError(target, LastError());
    placed_ = true;
    file_.path_ = target;
    if (Injected("fsync") || !::FlushFileBuffers(file_.fd_)) {
        const int err = LastError();
        // A name that may not last is no use to whoever relies on it: the
        // file goes with it.
        placed_ = false;
        throw CreateError(target, err);
    }
}

int RemoveStaleTemporaries(const std::filesystem::path&, const std::function<bool(std::string_view name)>&) noexcept {
    return 0;
}

}  // namespace tarvelo::platform
