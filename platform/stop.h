// Requests to stop the program (Ctrl-C, a terminal that hangs up, the
// default signal of kill) arriving in the middle of file work. Work that must
// not be cut short runs inside a StopScope: a request that arrives then is
// only noted; the work notices it at its next check (ThrowIfStopRequested,
// also called between the blocks of CopyBlock), fails with Stopped and undoes
// itself as after any other failure, and when the outermost scope closes the
// program ends as the request asked. Outside every scope a request ends the
// program at once, as it would without these handlers. A second request
// while the first is still being honoured ends the program at once too,
// after removing the named temporary files that are registered.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tarvelo::platform {

// The work was stopped on request, before it changed anything it cannot undo.
class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("Interrupted") {}
};

// Takes over SIGINT, SIGTERM and SIGHUP (on POSIX); a signal the program was
// started with ignored stays ignored. Call once, early.
void InstallStopHandlers();

class StopScope {
public:
    StopScope() noexcept;
    // The outermost scope ends the program when a stop was requested.
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
};

bool StopRequested() noexcept;
// Throws Stopped when a stop was requested.
void ThrowIfStopRequested();
// Forgets a request, for a program that has finished its work and will end
// on its own with a status that says what was done.
void ClearStopRequest() noexcept;

// A named temporary file that a forced end (the second request) removes.
// Registration is cheap and safe to do around short windows.
class StopCleanup {
public:
    explicit StopCleanup(const std::filesystem::path& path) noexcept;
    ~StopCleanup();
    StopCleanup(const StopCleanup&) = delete;
    StopCleanup& operator=(const StopCleanup&) = delete;

private:
    int slot_;
};

}  // namespace tarvelo::platform
