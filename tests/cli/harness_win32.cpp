// Starting tarvelo-cli on Windows: CreateProcessW with the arguments quoted
// as the C runtime reads them back, standard output and error into files.
#include "harness.h"

#include <stdexcept>

#include <windows.h>

#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/win32/wide.h"

namespace clitest {

namespace {

using tarvelo::platform::win32::QuoteArgument;
using tarvelo::platform::win32::Widen;

// tarvelo-cli.exe lies beside the test program.
fs::path CliProgram() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        // A path that does not fit is cut and the buffer size returned, so a result below the size
        // means the whole path arrived. Otherwise the buffer doubles, from 260 to 520 characters
        // and so on.
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    return fs::path(self).parent_path() / fs::path(TARVELO_CLI_PATH).filename();
}

// Owns one handle and closes it at the end of the scope, also when RunCli throws. Copying is off
// because two owners would close the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// A file the child inherits as a standard stream, gone when closed.
HANDLE InheritableFile(const fs::path& path, DWORD access, DWORD disposition, DWORD flags) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   &inherit, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Text(path));
    return h;
}

// The inherited handle shares its file position with the child's, so the position is at the end of
// the output and has to go back to the start. A successful read of 0 bytes marks the end of the
// file.
std::string ReadAllFrom(HANDLE h) {
    std::string text;
    LARGE_INTEGER start{};
    ::SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    return text;
}

}  // namespace

RunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, bool stderrIsTerminal,
                 std::uint64_t fileSizeLimit) {
    // A test can ask kCanStartOnTerminal and kCanLimitFileSize beforehand; a request that gets
    // here anyway fails loudly instead of running without the condition it wanted.
    if (stderrIsTerminal || fileSizeLimit > 0) throw std::logic_error("not available on Windows");
    static int serial = 0;
    const fs::path io = fs::temp_directory_path() / ("tarvelo_cli_io_" + std::to_string(ProcessId()) + "_" +
                                                     std::to_string(++serial));
    // The system deletes these files once their last handle is closed, so the output must be read
    // while out and err are still in scope.
    const DWORD temporary = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
    Handle out(InheritableFile(io.native() + L".out", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, temporary));
    Handle err(InheritableFile(io.native() + L".err", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, temporary));
    Handle in(InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING, 0));

    const fs::path program = CliProgram();
    // The program's own path comes first, since the C runtime takes the first piece of the command
    // line as argv[0].
    std::wstring commandLine = QuoteArgument(program.native());
    for (const std::string& a : args) commandLine += L" " + QuoteArgument(Widen(a));

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in.get();
    start.hStdOutput = out.get();
    start.hStdError = err.get();
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, hence the modifiable buffer. The TRUE turns
    // on handle inheritance, without which the three standard handles would mean nothing in the
    // child.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          cwd.empty() ? nullptr : cwd.c_str(), &start, &child)) {
        throw std::runtime_error("cannot start " + Text(program));
    }
    ::CloseHandle(child.hThread);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hProcess);

    RunResult result;
    // A crash has no signal here: its exception code is the exit code, so 0xC0000005 arrives as a
    // negative status and signal stays 0.
    result.status = static_cast<int>(status);
    result.out = ReadAllFrom(out.get());
    result.err = ReadAllFrom(err.get());
    return result;
}

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

std::string Reason(Why why) {
    switch (why) {
        case Why::NoSuchFile: return tarvelo::platform::SystemErrorText(ERROR_FILE_NOT_FOUND);
        case Why::NoSuchFolder: return tarvelo::platform::SystemErrorText(ERROR_PATH_NOT_FOUND);
        // Windows answers an attempt to open a folder as a file for writing with access denied.
        case Why::IsAFolder: return tarvelo::platform::SystemErrorText(ERROR_ACCESS_DENIED);
    }
    return {};
}

// A share mode of 0 makes other attempts to open the file for reading, writing or deleting fail
// until this handle is closed.
SoleUseHold::SoleUseHold(const fs::path& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + Text(path));
}

SoleUseHold::~SoleUseHold() { ::CloseHandle(handle_); }

}  // namespace clitest
