// POSIX file layer. Sole use is an exclusive flock() on the open file
// description, shared opens take a shared flock(): a shared opener and a
// sole-use opener exclude each other, two shared openers do not. flock()
// locks belong to each open, so two opens inside this process exclude each
// other just as two programs do.
//
// Every call into the system goes through Sys(), which asks the test hook
// first; the rest of the file only uses the wrappers below.
#include "platform/file.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/stop.h"

namespace tarvelo::platform {

namespace {

SystemCallHook gHook;

// 0 to go on, or the error the call must fail with.
int Injected(const char* call) {
    if (!gHook) return 0;
    return gHook(call);
}

// Runs a system call that reports failure as -1 with errno, through the
// hook, retrying when a signal interrupted it.
template <class Call>
auto Sys(const char* name, Call call) -> decltype(call()) {
    if (const int err = Injected(name)) {
        errno = err;
        return -1;
    }
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string PathText(const std::filesystem::path& path) { return PathToUtf8(path); }

// The mark that proves a file is one of our own working files: an extended
// attribute holding the name the file has while it is one, and, once it is
// known, the file name it is to replace, "try.slf/maps.slf", and the
// identity of the file that is to be there meanwhile, "try.slf/maps.slf/
// 2049:1234". A replace marks both files so: the new one with the old
// archive's identity, the old archive with the new one's. Bound to an
// identity, a mark that outlives a failed edit on an archive does not make
// it a leftover when it is later given the working name.
constexpr const char* kMarkName = "user.tarvelo";

// The identity text a mark gives a file.
std::string IdentityText(const struct stat& st) {
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ':' +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string MarkFor(const std::filesystem::path& workName, const std::filesystem::path& target,
                    const std::string& atTarget) {
    std::string mark = workName.filename().string();
    if (!target.empty()) {
        mark += '/';
        mark += target.filename().string();
        if (!atTarget.empty()) mark += '/' + atTarget;
    }
    return mark;
}

int OpenRaw(const std::filesystem::path& path, int flags) {
    return Sys("open", [&] { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); });
}

bool Lock(int fd, Share share) {
    const int op = (share == Share::SoleUse ? LOCK_EX : LOCK_SH) | LOCK_NB;
    return Sys("flock", [&] { return ::flock(fd, op); }) == 0;
}

// True when the path still names the file open on fd; false (errno set)
// when it names another file or nothing.
bool StillAtPath(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat now {};
    if (Sys("fstat", [&] { return ::fstat(fd, &held); }) != 0) return false;
    if (Sys("stat", [&] { return ::stat(path.c_str(), &now); }) != 0) return false;
    if (held.st_dev == now.st_dev && held.st_ino == now.st_ino) return true;
    errno = ESTALE;
    return false;
}

// Unlinks path only when it still names the file open on fd.
void UnlinkIfOurs(int fd, const std::filesystem::path& path) {
    if (StillAtPath(fd, path)) (void)Sys("unlink", [&] { return ::unlink(path.c_str()); });
}

// Takes the name away from a file this call made on fd and now gives up:
// only a path known to name another file now is left alone. A name that
// cannot be checked is still the one just made, and a failed create must
// not leave an empty file behind.
void UnlinkMade(int fd, const std::filesystem::path& path) {
    if (StillAtPath(fd, path) || (errno != ESTALE && errno != ENOENT)) {
        (void)Sys("unlink", [&] { return ::unlink(path.c_str()); });
    }
}

// A file replaced again and again between our open and our lock: give up
// after this many tries rather than loop for ever.
constexpr int kOpenAttempts = 64;

void CloseFd(int fd) { ::close(fd); }

bool HaveProcFd() {
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

// Gives the unnamed file open on fd the name path; fails with EEXIST when
// the name is taken.
int LinkUnnamed(int fd, const std::filesystem::path& path) {
    if (HaveProcFd()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return Sys("linkat", [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW); });
    }
    return Sys("linkat", [&] { return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
}

// Marks a file as the working file named workName, to replace target
// (empty: not known yet). A file system without extended attributes takes
// no mark: its leftovers are then never removed by a later run.
void Mark(int fd, const std::filesystem::path& workName, const std::filesystem::path& target,
          const std::string& atTarget = {}) {
    const std::string mark = MarkFor(workName, target, atTarget);
    (void)Sys("fsetxattr", [&] { return ::fsetxattr(fd, kMarkName, mark.data(), mark.size(), 0); });
}

// Takes the mark off a file; true when it carries none afterwards (a file
// system without extended attributes never had one).
bool Unmark(int fd) {
    if (Sys("fremovexattr", [&] { return ::fremovexattr(fd, kMarkName); }) == 0) return true;
    return errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

void SetSystemCallHook(SystemCallHook hook) { gHook = std::move(hook); }

std::string SystemErrorText(int systemError) {
    // flock() and opens refused because of a lease say EWOULDBLOCK: someone
    // else holds the file.
    if (systemError == EWOULDBLOCK) return "in use by another program";
    return std::strerror(systemError);
}

bool InUseByAnother(const FileError& error) noexcept { return error.systemError() == EWOULDBLOCK; }

File File::Open(const std::filesystem::path& path, Access access, Share share) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Opened without blocking, so that a named pipe or a device under an
        // archive's name cannot hang the program: only regular files are taken.
        const int fd = OpenRaw(path, (access == Access::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK);
        if (fd < 0) throw OpenError(path, errno);
        struct stat st {};
        if (Sys("fstat", [&] { return ::fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode) ||
            Sys("fcntl", [&] { return ::fcntl(fd, F_SETFL, 0); }) != 0) {
            const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
            CloseFd(fd);
            throw OpenError(path, err);
        }
        if (!Lock(fd, share)) {
            const int err = errno;
            CloseFd(fd);
            throw OpenError(path, err);
        }
        // The file locked must be the one at the path: another program may
        // have put a new file there between our open and our lock.
        if (StillAtPath(fd, path)) return File(fd, path);
        const int err = errno;
        CloseFd(fd);
        if (err != ESTALE && err != ENOENT) throw OpenError(path, err);
    }
    throw OpenError(path, EBUSY);
}

std::optional<File> File::TryOpen(const std::filesystem::path& path, Access access, Share share) {
    try {
        return Open(path, access, share);
    } catch (const FileError& e) {
        // A name too long for the folder cannot be there either.
        if (e.systemError() == ENOENT || e.systemError() == ENAMETOOLONG) return std::nullopt;
        throw;
    }
}

File File::Create(const std::filesystem::path& path, Share share) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        bool made = true;
        int fd = OpenRaw(path, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = OpenRaw(path, O_RDWR);
            if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile: make it
        }
        if (fd < 0) throw CreateError(path, errno);
        // The lock is taken before the file is emptied, so a file that
        // someone else holds is never cut short.
        bool ok = Lock(fd, share);
        if (ok && !StillAtPath(fd, path)) {
            const int err = errno;
            // Replaced by someone else: the path is theirs now. Otherwise a
            // file made here is taken away again.
            if (made && err != ESTALE && err != ENOENT) UnlinkMade(fd, path);
            CloseFd(fd);
            if (err == ESTALE || err == ENOENT) continue;
            throw CreateError(path, err);
        }
        if (ok && !made) ok = Sys("ftruncate", [&] { return ::ftruncate(fd, 0); }) == 0;
        if (ok) return File(fd, path);
        const int err = errno;
        // A file made here is taken away again: a failed create leaves
        // nothing where there was nothing.
        if (made) UnlinkMade(fd, path);
        CloseFd(fd);
        throw CreateError(path, err);
    }
    throw CreateError(path, EBUSY);
}

std::optional<File> File::CreateNew(const std::filesystem::path& path, Share share) {
    const int fd = OpenRaw(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        throw CreateError(path, errno);
    }
    if (!Lock(fd, share) || !StillAtPath(fd, path)) {
        const int err = errno;
        UnlinkMade(fd, path);
        CloseFd(fd);
        throw CreateError(path, err);
    }
    return File(fd, path);
}

void File::Close() noexcept {
    if (fd_ != kClosed) {
        CloseFd(fd_);  // releases the lock too
        fd_ = kClosed;
    }
}

void File::ThrowIfNotAt(const std::filesystem::path& path) const {
    if (StillAtPath(fd_, path)) return;
    if (errno == ESTALE || errno == ENOENT) throw ReplacedError(PathText(path));
    throw OpenError(path, errno);
}

std::int64_t File::Size() const {
    struct stat st {};
    if (Sys("fstat", [&] { return ::fstat(fd_, &st); }) != 0) ThrowReadError(errno);
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t File::ReadSomeAt(std::int64_t pos, void* buffer, std::size_t count) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowReadError(EINVAL);
    while (done < count) {
        const ssize_t got = Sys("pread", [&] {
            return ::pread(fd_, out + done, count - done, static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
        });
        if (got < 0) ThrowReadError(errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::WriteAt(std::int64_t pos, const void* buffer, std::size_t count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    if (pos < 0) ThrowWriteError(EINVAL);
    while (done < count) {
        const ssize_t put = Sys("pwrite", [&] {
            return ::pwrite(fd_, in + done, count - done, static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
        });
        if (put < 0) ThrowWriteError(errno);
        if (put == 0) ThrowWriteError(ENOSPC);
        done += static_cast<std::size_t>(put);
    }
}

void File::Flush() {
    // The data and what is needed to read it back (the size); times need
    // not wait for the disk.
    if (Sys("fdatasync", [&] { return ::fdatasync(fd_); }) != 0 && errno != EINVAL) ThrowWriteError(errno);
}

void File::AdoptPermissionsOf(const File& other) noexcept {
    struct stat st {};
    if (Sys("fstat", [&] { return ::fstat(other.fd_, &st); }) == 0) {
        (void)Sys("fchmod", [&] { return ::fchmod(fd_, st.st_mode & 07777); });
    }
}

// ----------------------------------------------------------- staged files

StagedFile::StagedFile(const std::filesystem::path& folder, NameSource nameFor)
    : folder_(folder.empty() ? std::filesystem::path(".") : folder), nameFor_(std::move(nameFor)) {
    const std::filesystem::path firstName = folder_ / PathFromUtf8(nameFor_(0));
    const int fd = Sys("open_tmpfile", [&] { return ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
    if (fd >= 0) {
        // Nobody else can reach an unnamed file, but the lock must already
        // be held when it gets a name.
        if (!Lock(fd, Share::SoleUse)) {
            const int err = errno;
            CloseFd(fd);
            throw CreateError(firstName, err);
        }
        file_ = File(fd, firstName);
        return;
    }
    // Only a system or file system without unnamed files is worked around;
    // any other failure is the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw CreateError(firstName, errno);
    }
    for (int i = 0; i < 1000 && !named_; ++i) {
        if (std::optional<File> f = File::CreateNew(folder_ / PathFromUtf8(nameFor_(i)), Share::SoleUse)) {
            file_ = std::move(*f);
            named_ = true;
        }
    }
    if (!named_) throw CreateError(firstName, EEXIST);
    // Marked once it is locked: a later run never takes it while we hold it.
    Mark(file_.fd_, file_.path_, {});
}

StagedFile::~StagedFile() {
    if (named_ && !placed_ && file_.isOpen()) UnlinkIfOurs(file_.fd_, file_.path_);
    file_.Close();
}

std::filesystem::path StagedFile::LinkUnderFreeName(const std::filesystem::path& target, const std::string& atTarget) {
    for (int i = 0; i < 1000; ++i) {
        const std::filesystem::path candidate = folder_ / PathFromUtf8(nameFor_(i));
        // Marked before it has the name, so that it never has it unmarked.
        Mark(file_.fd_, candidate, target, atTarget);
        if (LinkUnnamed(file_.fd_, candidate) == 0) return candidate;
        if (errno != EEXIST) throw CreateError(candidate, errno);
    }
    throw CreateError(folder_ / PathFromUtf8(nameFor_(0)), EEXIST);
}

void StagedFile::Replace(const std::filesystem::path& target, File* held) {
    // The target's own open stays until the new file is in its place (or the
    // attempt failed), so that nobody gets in between.
    struct Release {
        File* held;
        ~Release() {
            if (held) held->Close();
        }
    } release{held};
    file_.Flush();
    // The flush is the long part: a stop request that came meanwhile is
    // still honoured, as nothing has a new name yet.
    ThrowIfStopRequested();
    struct stat oldArchive {};
    struct stat self {};
    const bool known = held && Sys("fstat", [&] { return ::fstat(held->fd_, &oldArchive); }) == 0 &&
                       Sys("fstat", [&] { return ::fstat(file_.fd_, &self); }) == 0;
    if (!named_) {
        file_.path_ = LinkUnderFreeName(target, known ? IdentityText(oldArchive) : std::string());
        named_ = true;
    } else {
        Mark(file_.fd_, file_.path_, target, known ? IdentityText(oldArchive) : std::string());
    }
    const std::filesystem::path work = file_.path_;
    // A second stop request ends the program at once: the working name is
    // taken away then too, as long as it names the new file.
    std::optional<StopCleanup> cleanup(std::in_place, work);
#ifdef RENAME_EXCHANGE
    if (held) {
        // The archive taken out is marked as the new file is: whichever of
        // the two a killed edit leaves under the working name is provably a
        // leftover, and the other one's mark is taken off by whoever removes it.
        Mark(held->fd_, work, target, known ? IdentityText(self) : std::string());
        const int exchanged = Sys("renameat2", [&] {
            return ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
        });
        if (exchanged == 0) {
            cleanup.reset();
            PlaceByExchange(target, *held);
            return;
        }
        const int err = errno;
        (void)Unmark(held->fd_);
        // Only a system or file system without the exchange is worked
        // around; the checks below then come just before a plain rename.
        if (err == ENOENT) held->ThrowIfNotAt(target);
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) throw CreateError(target, err);
    }
#endif
    if (held) held->ThrowIfNotAt(target);
    if (!Unmark(file_.fd_)) throw CreateError(target, errno);
    if (Sys("rename", [&] { return ::rename(work.c_str(), target.c_str()); }) != 0) {
        throw CreateError(target, errno);
    }
    placed_ = true;
    file_.path_ = target;
    cleanup.reset();
    try {
        FlushFolder(target.parent_path());
    } catch (const FileError& e) {
        throw DurabilityError(e.systemError());
    }
}

#ifdef RENAME_EXCHANGE
void StagedFile::PlaceByExchange(const std::filesystem::path& target, File& held) {
    const std::filesystem::path work = file_.path_;
    // Exchanged back: the old archive in its place again, unmarked, and the
    // new file under the working name, to be removed with the staged file.
    // When even that fails the new file stays in place, the old one under
    // the working name with its mark, which makes it a leftover: the edit is
    // made, but not as it should be, and says so.
    auto back = [&](auto why) {
        if (Sys("renameat2", [&] {
                return ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
            }) != 0) {
            placed_ = true;
            file_.path_ = target;
            throw DurabilityError(errno);
        }
        (void)Unmark(held.fd_);
        throw why;
    };
    // What came out must be the file this edit holds: anything else is
    // another program's, put there during the edit, and goes back.
    struct stat ours {};
    struct stat out {};
    if (Sys("fstat", [&] { return ::fstat(held.fd_, &ours); }) != 0 ||
        Sys("lstat", [&] { return ::lstat(work.c_str(), &out); }) != 0) {
        back(CreateError(target, errno));
    }
    if (ours.st_dev != out.st_dev || ours.st_ino != out.st_ino) back(ReplacedError(PathText(target)));
    // The archive carries no mark of a working file: when the mark cannot
    // be taken off, the old archive goes back in its place.
    if (!Unmark(file_.fd_)) back(CreateError(target, errno));
    placed_ = true;
    file_.path_ = target;
    {
        // The old archive, now under the working name, goes. Should that
        // fail, its mark makes it a leftover that a later edit removes.
        const StopCleanup cleanup(work);
        UnlinkIfOurs(held.fd_, work);
    }
    try {
        FlushFolder(target.parent_path());
    } catch (const FileError& e) {
        throw DurabilityError(e.systemError());
    }
}
#endif

void StagedFile::Publish(const std::filesystem::path& target) {
    file_.Flush();
    ThrowIfStopRequested();
    if (!named_) {
        if (LinkUnnamed(file_.fd_, target) != 0) throw CreateError(target, errno);
    } else {
        if (Sys("link", [&] { return ::link(file_.path_.c_str(), target.c_str()); }) != 0) {
            throw CreateError(target, errno);
        }
        // The working name goes. If it cannot, it stays one more name of the
        // published file; its mark names it, so a later run removes it once
        // nobody holds the file, while the published name, which the mark
        // does not name, is never taken for a leftover.
        (void)Sys("unlink", [&] { return ::unlink(file_.path_.c_str()); });
    }
    named_ = true;
    placed_ = true;
    file_.path_ = target;
    try {
        FlushFolder(target.parent_path());
    } catch (const FileError&) {
        // A name that may not last is no use to whoever relies on it: it
        // goes again, and the file is nameless as before.
        UnlinkIfOurs(file_.fd_, target);
        placed_ = false;
        named_ = false;
        throw;
    }
}

namespace {

// Takes the mark off the file at path when it is the mark of a replace
// that was cut short ("try.slf/maps.slf" and what follows): the file is in
// its place, an archive, and must not keep a mark that names a working name.
void UnmarkPlaced(const std::filesystem::path& path, std::string_view names) {
    const int fd = OpenRaw(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return;
    char now[2 * NAME_MAX + 2] = {};
    const ssize_t got = Sys("fgetxattr", [&] { return ::fgetxattr(fd, kMarkName, now, sizeof now - 1); });
    const std::string_view mark = got > 0 ? std::string_view(now, static_cast<std::size_t>(got)) : std::string_view();
    const bool cutShort = mark.substr(0, names.size()) == names && (mark.size() == names.size() || mark[names.size()] == '/');
    if (!mark.empty() && cutShort && Lock(fd, Share::SoleUse)) (void)Unmark(fd);
    CloseFd(fd);
}

}  // namespace

int RemoveStaleTemporaries(const std::filesystem::path& folderGiven,
                           const std::function<bool(std::string_view name)>& isTemporaryName) noexcept {
    const std::filesystem::path folder = folderGiven.empty() ? std::filesystem::path(".") : folderGiven;
    std::vector<std::string> names;
    {
        if (Injected("opendir")) return 0;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return 0;
        while (const dirent* e = ::readdir(dir)) {
            if (isTemporaryName(e->d_name)) names.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }
    int removed = 0;
    for (const std::string& name : names) {
        const std::filesystem::path path = folder / name;
        const int fd = OpenRaw(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        char mark[2 * NAME_MAX + 2] = {};
        const ssize_t got = Sys("fgetxattr", [&] { return ::fgetxattr(fd, kMarkName, mark, sizeof mark - 1); });
        std::string_view text = got > 0 ? std::string_view(mark, static_cast<std::size_t>(got)) : std::string_view();
        const std::size_t slash = text.find('/');
        const std::string_view markedName = text.substr(0, slash);
        const std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        const std::string_view targetName = rest.substr(0, rest.find('/'));
        const std::string_view identity = rest.substr(std::min(rest.size(), targetName.size() + 1));
        // Ours: marked with this very name. A file that was to replace
        // another counts only while that other file is still there and is
        // not this one (and is the very file the mark names, when it names
        // one): a replacement that took its place (and was given this name
        // later by someone) is an archive, not a leftover.
        bool ours = !text.empty() && markedName == name &&
                    Sys("fstat", [&] { return ::fstat(fd, &st); }) == 0 && S_ISREG(st.st_mode);
        if (ours && !targetName.empty()) {
            struct stat target {};
            const std::filesystem::path targetPath = folder / std::string(targetName);
            ours = Sys("stat", [&] { return ::stat(targetPath.c_str(), &target); }) == 0 &&
                   (target.st_dev != st.st_dev || target.st_ino != st.st_ino) &&
                   (identity.empty() || identity == IdentityText(target));
        }
        // Held by its writer: not a leftover. A writer never lets go of a
        // file it still means to use, so a free one is abandoned.
        if (ours && Lock(fd, Share::SoleUse) && StillAtPath(fd, path)) {
            if (Sys("unlink", [&] { return ::unlink(path.c_str()); }) == 0) {
                ++removed;
                if (!targetName.empty()) {
                    UnmarkPlaced(folder / std::string(targetName), text.substr(0, slash + 1 + targetName.size()));
                }
            }
        }
        CloseFd(fd);
    }
    return removed;
}

// ------------------------------------------------------------- block copy

void CopyBlock(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos, std::int64_t count) {
    if (count <= 0) return;
    if (fromPos < 0 || toPos < 0) ThrowReadError(EINVAL);
    // The source must hold every byte asked for; copy_file_range would
    // otherwise stop short without saying which side failed.
    if (from.Size() - fromPos < count) ThrowReadError();

    // Blocks small enough that a stop request is seen soon.
    constexpr std::int64_t kKernelChunk = std::int64_t{8} << 20;
    std::int64_t left = count;
#ifdef __linux__
    // The kernel's copy moves whole pages of the page cache (and shares
    // blocks on file systems that can) only while both sides lie alike
    // within the cache's larger pages; shifted against each other, as an
    // entry's data lies 532 bytes or a record's length off, it is slower
    // than a copy through a buffer (on ext4 of Linux 7.3, 1 GiB shifted by
    // 532 bytes: 0.37 s against 0.24 s through 1 MiB blocks, and 0.26 s
    // for the kernel's copy of the same bytes unshifted).
    constexpr std::int64_t kAlike = std::int64_t{64} << 10;
    if ((fromPos - toPos) % kAlike == 0) {
        loff_t in = fromPos, out = toPos;
        while (left > 0) {
            ThrowIfStopRequested();
            const auto chunk = static_cast<std::size_t>(std::min(left, kKernelChunk));
            const ssize_t moved = Sys("copy_file_range", [&] {
                return ::copy_file_range(from.nativeHandle(), &in, to.nativeHandle(), &out, chunk, 0);
            });
            if (moved > 0) {
                left -= moved;
                continue;
            }
            if (moved < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) ThrowWriteError(errno);
            if (moved < 0 && errno == EIO) ThrowReadError(errno);
            break;  // not supported here, or an unexpected short copy: go on with plain blocks
        }
        fromPos = in;
        toPos = out;
    }
#endif
    CopyThroughBuffer(from, fromPos, to, toPos, left, std::size_t{1} << 20, Stops::Honoured);
}

// ----------------------------------------------------- who wrote a file

namespace {

// True when the user uid belongs to the group gid, as the user database
// says (its main group or one of its others).
bool UserInGroup(uid_t uid, gid_t gid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> text(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == gid) return true;
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 2 * static_cast<int>(groups.size()))));
    }
    return false;
}

}  // namespace

FoundFile OpenWithoutFollowing(const std::filesystem::path& path) {
    FoundFile found;
    // Without blocking, as Open: a named pipe under the name must not hang.
    const int fd = OpenRaw(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENAMETOOLONG) return found;
        // A symbolic link at the path.
        if (errno == ELOOP) {
            found.present = true;
            return found;
        }
        throw OpenError(path, errno);
    }
    found.present = true;
    struct stat st {};
    if (Sys("fstat", [&] { return ::fstat(fd, &st); }) != 0) {
        const int err = errno;
        CloseFd(fd);
        throw OpenError(path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        CloseFd(fd);
        return found;
    }
    if (Sys("fcntl", [&] { return ::fcntl(fd, F_SETFL, 0); }) != 0 || !Lock(fd, Share::Shared)) {
        const int err = errno;
        CloseFd(fd);
        throw OpenError(path, err);
    }
    found.file = File(fd, path);
    found.size = static_cast<std::int64_t>(st.st_size);
    return found;
}

WriterFacts WriterFactsOf(const File& file, const File& other) {
    struct stat st {};
    struct stat ot {};
    if (Sys("fstat", [&] { return ::fstat(file.nativeHandle(), &st); }) != 0) ThrowReadError(errno);
    if (Sys("fstat", [&] { return ::fstat(other.nativeHandle(), &ot); }) != 0) ThrowReadError(errno);
    WriterFacts facts;
    facts.regular = S_ISREG(st.st_mode);
    facts.links = static_cast<std::uint64_t>(st.st_nlink);
    facts.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    facts.sameVolume = st.st_dev == ot.st_dev;
    facts.ownerMayWriteOther = st.st_uid == ot.st_uid || st.st_uid == 0 || (ot.st_mode & S_IWOTH) != 0 ||
                               ((ot.st_mode & S_IWGRP) != 0 && UserInGroup(st.st_uid, ot.st_gid));
    return facts;
}

void AdoptOwnerOf(File& file, const File& other) noexcept {
    struct stat ot {};
    if (Sys("fstat", [&] { return ::fstat(other.nativeHandle(), &ot); }) != 0) return;
    (void)Sys("fchmod", [&] { return ::fchmod(file.nativeHandle(), ot.st_mode & 0644); });
    // Only the administrator may give a file away; for everyone else the
    // file stays their own, which the other file's group bits may allow.
    if (::geteuid() != ot.st_uid) {
        (void)Sys("fchown", [&] { return ::fchown(file.nativeHandle(), ot.st_uid, static_cast<gid_t>(-1)); });
    }
}

// --------------------------------------------------------------- folders

void ReplaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    if (Sys("rename", [&] { return ::rename(replacement.c_str(), target.c_str()); }) != 0) {
        throw CreateError(target, errno);
    }
    try {
        FlushFolder(target.parent_path());
    } catch (const FileError& e) {
        throw DurabilityError(e.systemError());
    }
}

void FlushFolder(const std::filesystem::path& folderGiven) {
    const std::filesystem::path folder = folderGiven.empty() ? std::filesystem::path(".") : folderGiven;
    const int fd = OpenRaw(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) ThrowWriteError(errno);
    const int r = Sys("fsync", [&] { return ::fsync(fd); });
    const int err = errno;
    CloseFd(fd);
    // Some file systems cannot flush a folder at all (EINVAL): nothing to wait for.
    if (r != 0 && err != EINVAL) ThrowWriteError(err);
}

bool RemoveFile(const std::filesystem::path& path, int* systemError) noexcept {
    if (Sys("unlink", [&] { return ::unlink(path.c_str()); }) == 0) return true;
    if (systemError) *systemError = errno;
    return false;
}

bool FileExists(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

NameFacts FactsOf(const struct stat& st) {
    NameFacts facts;
    using Kind = NameFacts::Kind;
    facts.kind = S_ISREG(st.st_mode)   ? Kind::Regular
                 : S_ISDIR(st.st_mode) ? Kind::Folder
                 : S_ISLNK(st.st_mode) ? Kind::Link
                                       : Kind::Other;
    if (facts.kind == Kind::Regular) facts.size = static_cast<std::int64_t>(st.st_size);
    // Whole seconds and nanoseconds to ticks, cut toward zero as
    // std::chrono's casts do; 11,644,473,600 s lie between 1601 and 1970.
    const std::int64_t ticks = (static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec) / 100;
    const std::int64_t since1601 = ticks + std::int64_t{11'644'473'600} * 10'000'000;
    facts.writeTime = since1601 < 0 ? 0 : static_cast<std::uint64_t>(since1601);
    return facts;
}

}  // namespace

NameFacts LookAt(const std::filesystem::path& path) {
    struct stat st {};
    if (Sys("lstat", [&] { return ::lstat(path.c_str(), &st); }) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throw OpenError(path, errno);
    }
    return FactsOf(st);
}

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) {
    const int fd = OpenRaw(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) throw OpenError(folder, errno);
    DIR* dir = nullptr;
    int err = Injected("opendir");
    if (err == 0) {
        dir = ::fdopendir(fd);
        if (!dir) err = errno;
    }
    if (!dir) {
        CloseFd(fd);
        throw OpenError(folder, err);
    }
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, CloseDir> closing(dir);
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) throw OpenError(folder, errno);
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (Sys("lstat", [&] { return ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
            if (errno == ENOENT) continue;
            throw OpenError(folder / e->d_name, errno);
        }
        entries.push_back({e->d_name, FactsOf(st)});
    }
    return entries;
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path) {
    if (const int err = Injected("realpath")) throw OpenError(path, err);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) throw OpenError(path, errno);
    return std::filesystem::path(real.get());
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    struct stat sa {};
    struct stat sb {};
    if (Sys("stat", [&] { return ::stat(a.c_str(), &sa); }) != 0) return false;
    if (Sys("stat", [&] { return ::stat(b.c_str(), &sb); }) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tarvelo::platform
