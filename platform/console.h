// The command line and the standard streams of a console program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvelo::platform {

// The program's arguments as UTF-8 text, the program's own name first. On
// POSIX these are argv as given; on Windows they are read from the UTF-16
// command line, so that file names outside the ANSI code page arrive whole.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes std::cout and std::cerr carry UTF-8 text. On Windows a console shows
// the characters themselves, and a file or a pipe receives the UTF-8 bytes
// with "\n" line ends, as on POSIX. Nothing to do on POSIX.
void UseUtf8StandardStreams();

// True when standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

// Takes a progress line of the given width off the terminal on standard
// error, leaving the cursor at its start.
void EraseTerminalLine(std::size_t width);

}  // namespace tarvelo::platform
