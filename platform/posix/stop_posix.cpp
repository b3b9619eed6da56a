// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP. The handler only does
// what is safe inside a signal handler: it notes the signal, or, outside any
// scope or on a second request, unlinks the registered names and ends the
// process with the signal's own default action.
#include "platform/stop.h"

#include "platform/stop_table.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace tarvelo::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gDepth{0};
volatile std::sig_atomic_t gPending = 0;  // the signal to end with, 0 when none

internal::StopTable<char, 4096> gRegistered;

void RemoveRegistered() noexcept {
    gRegistered.RemoveAll([](const char* name) { ::unlink(name); });
}

[[noreturn]] void EndWith(int sig) noexcept {
    RemoveRegistered();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // only when the default action does not end the process
}

extern "C" void OnStopSignal(int sig) {
    if (gDepth.load() == 0 || gPending != 0) EndWith(sig);
    gPending = sig;
}

}  // namespace

void InstallStopHandlers() {
    for (const int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
}

StopScope::StopScope() noexcept { gDepth.fetch_add(1); }

StopScope::~StopScope() {
    if (gDepth.fetch_sub(1) == 1 && gPending != 0) EndWith(gPending);
}

bool StopRequested() noexcept { return gPending != 0; }

void ThrowIfStopRequested() {
    if (gPending != 0) throw Stopped();
}

void ClearStopRequest() noexcept { gPending = 0; }

StopCleanup::StopCleanup(const std::filesystem::path& path) noexcept : slot_(gRegistered.Register(path.native())) {}

StopCleanup::~StopCleanup() { gRegistered.Unregister(slot_); }

}  // namespace tarvelo::platform
