/*
 * Passes arguments through unchanged, needs no stream setup, and clears progress text on standard
 * error.
 */
#include "platform/console.h"

#include <cstdio>

#include <unistd.h>

namespace tarvelo::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseUtf8StandardStreams() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void EraseTerminalLine(std::size_t) {
    // Returns to column one and clears to the end, whatever the length.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace tarvelo::platform
