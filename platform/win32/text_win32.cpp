/*
 * Converts text between UTF-8 and UTF-16 by calling each system converter twice: without a buffer
 * it returns the length needed, then it fills a string of exactly that size. Paths are built on
 * the same conversions, except those from native bytes, which are read in the system's ANSI code
 * page.
 */
#include "platform/path_text.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace tarvelo::platform {

namespace win32 {

std::wstring Widen(std::string_view utf8) {
    // A length of zero is an error to the converter, so empty text is answered here.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // With the length passed explicitly, n counts no terminator.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring QuoteArgument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            // Held back until the next character shows whether they must be doubled: one backslash
            // before a quote is written as three, 1 * 2 + 1, then the quote.
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Undoubled, a trailing backslash would escape the closing quote.
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out += L'"';
    return out;
}

}  // namespace win32

std::filesystem::path PathFromUtf8(std::string_view text) { return std::filesystem::path(win32::Widen(text)); }

std::filesystem::path PathFromNativeBytes(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, name.data(), n);
    return std::filesystem::path(std::move(name));
}

std::string PathToUtf8(const std::filesystem::path& path) { return win32::Narrow(path.native()); }

}  // namespace tarvelo::platform
