// Code pages through MultiByteToWideChar and WideCharToMultiByte. Code pages
// are named as iconv names them on POSIX (WINDOWS-1251, CP866, KOI8-R,
// UTF-8, ...), so that the same names work on both systems.
#include "platform/codepage.h"

#include <cctype>
#include <optional>

#include <windows.h>

#include "platform/win32/wide.h"

namespace tarvelo::platform {

namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::optional<UINT> Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    UINT n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<UINT>(c - '0');
    }
    return n;
}

std::optional<UINT> CodePageNumber(std::string_view name) {
    const std::string n = Upper(name.empty() ? DefaultAnsiCodePage() : name);
    struct Known {
        const char* name;
        UINT number;
    };
    static constexpr Known kKnown[] = {
        {"UTF-8", CP_UTF8},      {"UTF8", CP_UTF8},      {"KOI8-R", 20866},     {"KOI8-U", 21866},
        {"ASCII", 20127},        {"US-ASCII", 20127},    {"LATIN1", 28591},     {"MACCYRILLIC", 10007},
        {"ISO-8859-15", 28605},  {"ISO8859-15", 28605},
    };
    for (const Known& k : kKnown) {
        if (n == k.name) return k.number;
    }
    for (const std::string_view prefix : {"WINDOWS-", "CP", "IBM", "ISO-8859-", "ISO8859-"}) {
        if (n.rfind(prefix, 0) != 0) continue;
        const std::optional<UINT> number = Number(std::string_view(n).substr(prefix.size()));
        if (!number) return std::nullopt;
        if (prefix.starts_with("ISO")) return *number >= 1 && *number <= 9 ? std::optional<UINT>(28590 + *number)
                                                                           : std::nullopt;
        return number;
    }
    return Number(n);
}

std::optional<UINT> Usable(std::string_view name) {
    const std::optional<UINT> cp = CodePageNumber(name);
    if (!cp || !::IsValidCodePage(*cp)) return std::nullopt;
    return cp;
}

// The Windows tables of the 125x code pages give their undefined bytes the
// C1 control characters of the same value; those bytes are not text.
bool UndefinedInCodePage(UINT cp, wchar_t c) {
    return ((cp >= 1250 && cp <= 1258) || cp == 874) && c >= 0x80 && c <= 0x9F;
}

// Decodes bytes, all of which must be defined; nullopt otherwise.
std::optional<std::wstring> Decode(UINT cp, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data(), n);
    for (const wchar_t c : out) {
        if (UndefinedInCodePage(cp, c)) return std::nullopt;
    }
    return out;
}

// Encodes text whose every character has bytes of its own in the code page:
// no best-fit look-alikes, no default character.
std::optional<std::string> Encode(UINT cp, std::wstring_view text) {
    if (text.empty()) return std::string();
    for (const wchar_t c : text) {
        if (UndefinedInCodePage(cp, c)) return std::nullopt;
    }
    const int size = static_cast<int>(text.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = &usedDefault;
    int n = ::WideCharToMultiByte(cp, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (n <= 0 && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        // UTF-8 and a few stateful code pages take neither; the round trip
        // below still catches every character they cannot hold.
        flags = 0;
        usedDefaultOut = nullptr;
        n = ::WideCharToMultiByte(cp, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(cp, flags, text.data(), size, out.data(), n, nullptr, usedDefaultOut);
    if (usedDefault) return std::nullopt;
    const std::optional<std::wstring> back = Decode(cp, out);
    if (!back || *back != text) return std::nullopt;
    return out;
}

// UTF-8 to UTF-16 that fails on anything that is not UTF-8.
std::optional<std::wstring> StrictWiden(std::string_view utf8) {
    return Decode(CP_UTF8, utf8);
}

}  // namespace

// The archives of the game are written in Windows-1251, whatever the code
// page of the system that edits them.
std::string_view DefaultAnsiCodePage() { return "WINDOWS-1251"; }

bool IsKnownCodePage(std::string_view codePage) { return Usable(codePage).has_value(); }

std::string AnsiToUtf8(std::string_view bytes, std::string_view codePage) {
    const std::optional<UINT> cp = Usable(codePage);
    if (!cp) return std::string(bytes);  // unknown code page: pass bytes through
    if (const std::optional<std::wstring> all = Decode(*cp, bytes)) return win32::Narrow(*all);
    // One character at a time: the shortest run of bytes that decodes is one
    // character; a byte that starts none becomes U+FFFD.
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t width = 1;
        std::optional<std::wstring> one;
        for (; width <= 4 && i + width <= bytes.size(); ++width) {
            if ((one = Decode(*cp, bytes.substr(i, width)))) break;
        }
        if (one) {
            out += *one;
            i += width;
        } else {
            out += L'\xFFFD';
            ++i;
        }
    }
    return win32::Narrow(out);
}

void AppendAnsiAsUtf8(std::string& out, std::string_view bytes, std::string_view codePage) {
    out += AnsiToUtf8(bytes, codePage);
}

bool Utf8ToAnsi(std::string_view utf8, std::string& out, std::string_view codePage) {
    out.clear();
    const std::optional<UINT> cp = Usable(codePage);
    if (!cp) return false;
    const std::optional<std::wstring> text = StrictWiden(utf8);
    if (!text) return false;
    if (*cp == CP_UTF8) {
        out.assign(utf8);
        return true;
    }
    const std::optional<std::string> bytes = Encode(*cp, *text);
    if (!bytes) return false;
    out = *bytes;
    return true;
}

std::string FileNameToAnsi(const std::filesystem::path& fileName) {
    // One character (one UTF-16 unit, or a surrogate pair) at a time: one
    // that has no byte in the code page keeps its UTF-8 bytes, as a POSIX
    // disk name would give them.
    const std::wstring& name = fileName.native();
    const std::optional<UINT> cp = Usable({});
    std::string ansi;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t width = 1;
        if (i + 1 < name.size() && name[i] >= 0xD800 && name[i] <= 0xDBFF && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            width = 2;
        }
        const std::wstring_view one = std::wstring_view(name).substr(i, width);
        std::optional<std::string> converted;
        if (cp) converted = Encode(*cp, one);
        ansi += converted ? *converted : win32::Narrow(one);
        i += width;
    }
    return ansi;
}

}  // namespace tarvelo::platform
