// Stop requests on Windows: Ctrl-C and Ctrl-Break at the console, the
// console window closed, the user logging off or the system shutting down.
// The console calls the handler on a thread of its own. Inside a scope a
// Ctrl-C or Ctrl-Break is only noted and the work undoes itself; the other
// events end the process as soon as the handler returns, so the handler
// waits (a few seconds at most, as the system allows) for the scope to close
// and the work to be undone before it lets the system go on.
#include "platform/stop.h"

#include "platform/stop_table.h"

#include <atomic>

#include <windows.h>

namespace tarvelo::platform {

namespace {

std::atomic<int> gDepth{0};
std::atomic<DWORD> gPending{0};  // the event that asked, plus one; 0 when none

internal::StopTable<wchar_t, 32768> gRegistered;

void RemoveRegistered() noexcept {
    gRegistered.RemoveAll([](const wchar_t* name) { ::DeleteFileW(name); });
}

// What the system's own handler ends a process with on Ctrl-C.
constexpr UINT kInterruptedStatus = 0xC000013Au;

[[noreturn]] void EndNow() noexcept {
    RemoveRegistered();
    ::ExitProcess(kInterruptedStatus);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool ending = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    if (gDepth.load() == 0 || gPending.load() != 0) EndNow();
    gPending.store(event + 1);
    if (!ending) return TRUE;
    // The process ends when this returns: give the work the time it has to
    // undo itself (the system allows a few seconds), then end.
    for (int waited = 0; waited < 400 && gDepth.load() != 0; ++waited) ::Sleep(10);
    EndNow();
}

}  // namespace

void InstallStopHandlers() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

StopScope::StopScope() noexcept { gDepth.fetch_add(1); }

StopScope::~StopScope() {
    if (gDepth.fetch_sub(1) == 1 && gPending.load() != 0) EndNow();
}

bool StopRequested() noexcept { return gPending.load() != 0; }

void ThrowIfStopRequested() {
    if (gPending.load() != 0) throw Stopped();
}

void ClearStopRequest() noexcept { gPending.store(0); }

StopCleanup::StopCleanup(const std::filesystem::path& path) noexcept : slot_(gRegistered.Register(path.native())) {}

StopCleanup::~StopCleanup() { gRegistered.Unregister(slot_); }

}  // namespace tarvelo::platform
