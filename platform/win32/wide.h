// UTF-8 and UTF-16 for the Win32 layer, whose calls all take wide strings.
#pragma once

#include <string>
#include <string_view>

namespace tarvelo::platform::win32 {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

// One argument as the C runtime and CommandLineToArgvW read it back: quoted
// when it holds a space, a tab or a quote (or is empty), with backslashes
// doubled only where a quote follows them.
std::wstring QuoteArgument(std::wstring_view argument);

}  // namespace tarvelo::platform::win32
