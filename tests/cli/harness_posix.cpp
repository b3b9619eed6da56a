// Starting tarvelo-cli on POSIX: fork and exec, output into unnamed files.
#include "harness.h"

#include "platform/file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace {

// The child writes through a duplicate of this descriptor, and duplicates share one file offset.
// After the run that offset stands at the end of the output, so without the seek back to 0 nothing
// would be read.
std::string ReadAllFrom(int fd) {
    std::string text;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
    return text;
}

int TempFd() {
    char name[] = "/tmp/tarvelo_cli_io_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    return fd;
}

// Reads what is waiting on a pseudo-terminal's master side.
void DrainTerminal(int master, std::string& into) {
    char buf[4096];
    while (true) {
        const ssize_t got = ::read(master, buf, sizeof buf);
        // A negative result is a normal end here too: the master is non-blocking, so an empty
        // buffer gives an error instead of a wait.
        if (got <= 0) return;
        into.append(buf, static_cast<std::size_t>(got));
    }
}

}  // namespace

RunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, bool stderrIsTerminal,
                 std::uint64_t fileSizeLimit) {
    RunOptions options;
    options.stderrIsTerminal = stderrIsTerminal;
    options.fileSizeLimit = fileSizeLimit;
    return RunCli(args, cwd, options);
}

RunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, const RunOptions& options) {
    const bool stderrIsTerminal = options.stderrIsTerminal;
    const std::uint64_t fileSizeLimit = options.fileSizeLimit;
    const int outFd = TempFd();
    int errFd = -1;
    int master = -1;
    if (stderrIsTerminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pty");
        errFd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    } else {
        errFd = TempFd();
    }
    if (errFd < 0) throw std::runtime_error("no standard error for the child");

    std::vector<std::string> argvText{TARVELO_CLI_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argvText, so that vector has to be complete before
    // this loop and unchanged until execv.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child leaves this block through execv or _exit, never by returning into the test
    // program. _exit also skips flushing the stdio buffers copied from the parent. Status 126
    // means the setup failed, 127 that the program could not be started.
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // putenv keeps the pointer it is given; the strings live in options, which lasts until
        // execv replaces the process.
        for (const std::string& setting : options.environment) ::putenv(const_cast<char*>(setting.c_str()));
        if (fileSizeLimit > 0) {
            // An ignored signal stays ignored across execv, so a write past the limit returns an
            // error to the program.
            std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    RunResult result;
    int status = 0;
    // The child has not been waited for yet, so its process id stays valid here even if it has
    // already ended.
    if (options.meanwhile) options.meanwhile(pid);
    if (stderrIsTerminal) {
        // The terminal's buffer is small: read it while the program runs.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 20);
            DrainTerminal(master, result.err);
        }
        // Picks up what was written between the last read in the loop and the moment the exit was
        // noticed.
        DrainTerminal(master, result.err);
        ::close(errFd);
        ::close(master);
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.err = ReadAllFrom(errFd);
        ::close(errFd);
    }
    result.out = ReadAllFrom(outFd);
    ::close(outFd);
    // An exit with 2 gives status 2 and signal 0; an end by SIGTERM gives status -1 and signal
    // SIGTERM.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

long ProcessId() { return static_cast<long>(::getpid()); }

std::string Reason(Why why) {
    switch (why) {
        case Why::NoSuchFile:
        case Why::NoSuchFolder: return tarvelo::platform::SystemErrorText(ENOENT);
        case Why::IsAFolder: return tarvelo::platform::SystemErrorText(EISDIR);
    }
    return {};
}

SoleUseHold::SoleUseHold(const fs::path& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // LOCK_NB makes a file that is already locked an error at once instead of a wait. O_CLOEXEC
    // keeps programs started meanwhile from inheriting the descriptor, which would hold the lock
    // beyond the close in the destructor.
    if (handle_ < 0 || ::flock(handle_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot hold " + path.string());
}

SoleUseHold::~SoleUseHold() { ::close(handle_); }

}  // namespace clitest
