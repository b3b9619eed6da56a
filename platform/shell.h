// Starting other programs the way a desktop shell "opens" things. Nothing
// here goes through /bin/sh: a program is started directly, with its
// parameter text handed over as one argument, untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarvelo::platform {

class ShellError : public std::runtime_error {
public:
    ShellError(const std::string& message, int systemError)
        : std::runtime_error(message), systemError_(systemError) {}
    int systemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

// True when path names a regular file that this process may execute.
bool IsExecutableFile(const std::filesystem::path& path);

// Starts program with parameters as its single argument (no argument when
// parameters is empty) and does not wait for it. Throws ShellError with the
// system's text when the program cannot be started.
void ShellOpenProgram(const std::filesystem::path& program, const std::string& parameters);

// Opens a document or a URL ("http://...", "mailto:...") with the desktop's
// handler (xdg-open). A document that does not exist is refused with the
// system's text; so is a handler that cannot be started.
void ShellOpenDocument(const std::string& target);

// "open" as a shell does it: an executable file is started with the
// parameters; anything else is handed to ShellOpenDocument. While a handler
// is set (below), the request goes to it instead.
void ShellOpen(const std::string& target, const std::string& parameters);

// Takes ShellOpen's requests in place of the system; tests record them
// with it. An empty handler gives them back to the system. Returns the
// handler that was set before.
using ShellHandler = std::function<void(const std::string& target, const std::string& parameters)>;
ShellHandler SetShellHandler(ShellHandler handler);

}  // namespace tarvelo::platform
