// Disk paths as text. The program's own text (messages, command-line
// arguments, names a person types) is UTF-8; a disk path keeps the system's
// own form: bytes on POSIX, UTF-16 on Windows, so that names in any script
// work. Nothing here goes through the narrow code page of the locale.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::platform {

// A path from UTF-8 text (POSIX: the bytes as they are).
std::filesystem::path PathFromUtf8(std::string_view text);

// A name given as bytes, with no code page of its own (names inside archives
// taken raw). POSIX: the bytes themselves; Windows: the bytes read in the
// system's ANSI code page, the name a program using the ANSI calls would make.
std::filesystem::path PathFromNativeBytes(std::string_view bytes);

// A path as UTF-8 text for messages and output (POSIX: the bytes as they
// are; Windows: UTF-16 that is not valid becomes U+FFFD).
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace tarvelo::platform
