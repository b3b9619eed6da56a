/*
 * Starts programs, documents and URLs as detached processes. ShellOpen first offers the request to
 * an installed handler; without one it chooses between running the target itself and passing it to
 * xdg-open. Both routes end in Spawn, which forks twice and brings a failed exec back to the
 * caller. Failures surface as a ShellError carrying the errno value.
 */
#include "platform/shell.h"

#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace tarvelo::platform {

namespace {

[[noreturn]] void Fail(int error) { throw ShellError(SystemErrorText(error), error); }

// Starts argv[0] (searched in PATH when it has no slash) detached from this
// process: an intermediate child forks the program and exits at once, so no
// zombie is left behind. The exec error, if any, comes back through a pipe
// that closes on a successful exec.
void Spawn(const std::vector<std::string>& args, bool searchPath) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers borrow the strings' buffers, so args must stay alive and unchanged until the
    // exec. Building the array before the fork keeps allocation out of the child.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    // With O_CLOEXEC a successful exec closes the program's write end, so the parent reads end of
    // file.
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail(errno);

    const pid_t middle = ::fork();
    if (middle < 0) {
        // close may overwrite errno, so it is saved first.
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        Fail(e);
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here on.
        ::close(fds[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program < 0) {
            const int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
            ::_exit(1);
        }
        if (program == 0) {
            if (searchPath)
                ::execvp(argv[0], argv.data());
            else
                ::execv(argv[0], argv.data());
            const int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
            ::_exit(127);
        }
        ::_exit(0);
    }

    ::close(fds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    // Blocks until the exec has succeeded or failed. Success gives got == 0; a missing program
    // sends ENOENT as a whole int, which is thrown below.
    do {
        got = ::read(fds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof error) && error != 0) Fail(error);
}

ShellHandler& Handler() {
    static ShellHandler handler;
    return handler;
}

bool LooksLikeUrl(const std::string& target) {
    const auto colon = target.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // "C:" and paths are not schemes
    // "mailto:x" has its colon at 6 and passes; "./a:b" fails on its first character.
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool IsExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void ShellOpenProgram(const std::filesystem::path& program, const std::string& parameters) {
    if (program.empty()) Fail(ENOENT);
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) Fail(errno);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    std::vector<std::string> args{program.string()};
    if (!parameters.empty()) args.push_back(parameters);
    Spawn(args, false);
}

void ShellOpenDocument(const std::string& target) {
    if (target.empty()) Fail(ENOENT);
    // Only non-URLs are checked on disk: a missing file is reported here, because xdg-open's own
    // exit status is never seen.
    if (!LooksLikeUrl(target)) {
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) Fail(errno);
    }
    Spawn({"xdg-open", target}, true);
}

ShellHandler SetShellHandler(ShellHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void ShellOpen(const std::string& target, const std::string& parameters) {
    if (Handler()) {
        Handler()(target, parameters);
        return;
    }
    // A plain file without execute permission but with parameters goes to ShellOpenProgram, so
    // execv reports EACCES instead of the parameters being silently dropped.
    if (IsExecutableFile(target))
        ShellOpenProgram(target, parameters);
    else if (!parameters.empty() && !LooksLikeUrl(target))
        ShellOpenProgram(target, parameters);  // reports why it cannot run
    else
        ShellOpenDocument(target);
}

}  // namespace tarvelo::platform
