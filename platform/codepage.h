// The text code page of archive names. Names inside archives are bytes in
// the ANSI code page and stay bytes everywhere in the program; only what is
// shown to a person is decoded, and only what a person types is encoded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::platform {

// The code page used when none is named: Windows-1251, the code page the
// game's archives are written in, on every system (on Windows whatever the
// system's own ANSI code page is).
std::string_view DefaultAnsiCodePage();

// Bytes in the code page to UTF-8. Bytes the code page does not define
// become U+FFFD. codePage empty means DefaultAnsiCodePage().
std::string AnsiToUtf8(std::string_view bytes, std::string_view codePage = {});
// The same, put at the end of out: a listing of tens of thousands of names
// decodes them into one buffer without a string of its own for each.
void AppendAnsiAsUtf8(std::string& out, std::string_view bytes, std::string_view codePage = {});

// UTF-8 to bytes in the code page. Returns false (and leaves out empty)
// when a character has no byte in the code page or the input is not UTF-8.
bool Utf8ToAnsi(std::string_view utf8, std::string& out, std::string_view codePage = {});

// A disk file name as bytes in the ANSI code page. Characters that have no
// byte there keep the bytes the disk name gives them.
std::string FileNameToAnsi(const std::filesystem::path& fileName);

// True when the code page is known to the converter.
bool IsKnownCodePage(std::string_view codePage);

}  // namespace tarvelo::platform
