// Starting programs and opening documents through ShellExecuteW.
#include "platform/shell.h"

#include <utility>

#include <windows.h>

#include <shellapi.h>

#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/win32/wide.h"

namespace tarvelo::platform {

namespace {

[[noreturn]] void Fail(DWORD error) {
    throw ShellError(SystemErrorText(static_cast<int>(error)), static_cast<int>(error));
}

// ShellExecuteW reports failure as a value of 32 or less, in codes of its
// own; most are system error codes already, the others are turned into the
// system error that says the same.
DWORD SystemErrorOf(INT_PTR result) {
    switch (result) {
        case 0: return ERROR_NOT_ENOUGH_MEMORY;
        case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
        case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
        default: return static_cast<DWORD>(result);
    }
}

void Execute(const std::wstring& file, const std::wstring& parameters) {
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (result <= 32) Fail(SystemErrorOf(result));
}

bool LooksLikeUrl(const std::string& target) {
    const auto colon = target.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // "C:" and paths are not schemes
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

ShellHandler& Handler() {
    static ShellHandler handler;
    return handler;
}

bool HasProgramExtension(const std::filesystem::path& path) {
    std::wstring ext = path.extension().native();
    for (wchar_t& c : ext) c = static_cast<wchar_t>(::towlower(c));
    return ext == L".exe" || ext == L".com" || ext == L".bat" || ext == L".cmd";
}

}  // namespace

bool IsExecutableFile(const std::filesystem::path& path) {
    if (path.empty()) return false;
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && HasProgramExtension(path);
}

void ShellOpenProgram(const std::filesystem::path& program, const std::string& parameters) {
    if (program.empty()) Fail(ERROR_FILE_NOT_FOUND);
    const DWORD a = ::GetFileAttributesW(program.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) Fail(::GetLastError());
    if (a & FILE_ATTRIBUTE_DIRECTORY) Fail(ERROR_ACCESS_DENIED);
    // The parameter text reaches the program as one argument, quoted the
    // way the C runtime reads its command line back.
    Execute(program.native(), parameters.empty() ? std::wstring() : win32::QuoteArgument(win32::Widen(parameters)));
}

void ShellOpenDocument(const std::string& target) {
    if (target.empty()) Fail(ERROR_FILE_NOT_FOUND);
    if (!LooksLikeUrl(target) && ::GetFileAttributesW(PathFromUtf8(target).c_str()) == INVALID_FILE_ATTRIBUTES) {
        Fail(::GetLastError());
    }
    Execute(win32::Widen(target), {});
}

ShellHandler SetShellHandler(ShellHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void ShellOpen(const std::string& target, const std::string& parameters) {
    if (Handler()) {
        Handler()(target, parameters);
        return;
    }
    const std::filesystem::path path = PathFromUtf8(target);
    if (IsExecutableFile(path))
        ShellOpenProgram(path, parameters);
    else if (!parameters.empty() && !LooksLikeUrl(target))
        ShellOpenProgram(path, parameters);  // reports why it cannot run
    else
        ShellOpenDocument(target);
}

}  // namespace tarvelo::platform
