#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/archive_format.h"
#include "engine/archive_ops.h"

namespace clitest {

namespace {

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
        if (got <= 0) return;
        into.append(buf, static_cast<std::size_t>(got));
    }
}

}  // namespace

RunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, bool stderrIsTerminal,
                 std::uint64_t fileSizeLimit) {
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
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (fileSizeLimit > 0) {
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
    if (stderrIsTerminal) {
        // The terminal's buffer is small: read it while the program runs.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            pollfd p{master, POLLIN, 0};
            ::poll(&p, 1, 20);
            DrainTerminal(master, result.err);
        }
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
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void MakeArchive(const fs::path& archive, const std::vector<Entry>& entries) {
    namespace engine = tarvelo::engine;
    engine::CreateArchive(archive);
    const fs::path source = archive.parent_path() / "entry-source.tmp";
    std::uint16_t count = 0;
    for (const Entry& e : entries) {
        WriteBytes(source, e.data);
        engine::InsertEntry(archive, source, e.name, count, count - 1);
        ++count;
    }
    fs::remove(source);
}

void MakeRawArchive(const fs::path& archive, const std::string& data, const std::vector<RawRecord>& records) {
    namespace engine = tarvelo::engine;
    engine::ArchiveHeader header;
    header.setLibraryPath("raw\\");
    header.setCount(static_cast<std::uint32_t>(records.size()));
    std::string bytes(header.bytes.begin(), header.bytes.end());
    bytes += data;
    for (const RawRecord& r : records) {
        engine::EntryRecord record;
        record.setName(r.name);
        record.setOffset(r.offset);
        record.setLength(r.length);
        bytes.append(record.bytes.begin(), record.bytes.end());
    }
    WriteBytes(archive, bytes);
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            files[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            files[rel] = ReadBytes(it->path());
        }
    }
    return files;
}

std::vector<std::string> LeftoverTemporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name == "try.slf" || name.rfind("try-", 0) == 0) found.push_back(name);
    }
    return found;
}

void CliTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("tarvelo_cli_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
}

void CliTest::TearDown() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

fs::path CliTest::Folder(const std::string& name) {
    const fs::path p = root / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

}  // namespace clitest
