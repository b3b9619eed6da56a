/*
 * Carries entry names between archive bytes and UTF-8 text, builds keys for comparing names
 * without regard to case, and writes JSON string literals. The NameCodec methods test raw_ first
 * and reach the platform's conversion with codePage_ only when it is off. The free functions keep
 * no state between calls, and JsonString is a thin wrapper over AppendJsonString.
 */
#include "cli/names.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/codepage.h"

namespace tarvelo::cli {

std::string NameCodec::codePageName() const {
    if (raw_) return "raw bytes";
    return codePage_.empty() ? std::string(platform::DefaultAnsiCodePage()) : codePage_;
}

std::string NameCodec::ToTerminal(std::string_view archiveName) const {
    if (raw_) return std::string(archiveName);
    return platform::AnsiToUtf8(archiveName, codePage_);
}

void NameCodec::AppendToTerminal(std::string& out, std::string_view archiveName) const {
    if (raw_) {
        out.append(archiveName);
    } else {
        platform::AppendAnsiAsUtf8(out, archiveName, codePage_);
    }
}

// The result borrows from archiveName or from scratch, so both must outlive it, and the next call
// with the same scratch overwrites an earlier decoded result.
std::string_view NameCodec::TerminalText(std::string_view archiveName, std::string& scratch) const {
    if (raw_) return archiveName;
    scratch.clear();
    platform::AppendAnsiAsUtf8(scratch, archiveName, codePage_);
    return scratch;
}

std::optional<std::string> NameCodec::ToArchive(std::string_view text) const {
    if (raw_) return std::string(text);
    std::string out;
    if (!platform::Utf8ToAnsi(text, out, codePage_)) return std::nullopt;
    return out;
}

// Each replacement is as long as what it replaces, so the key is edited in place and keeps the
// text's length.
std::string CaseFoldKey(std::string_view text) {
    std::string key(text);
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xD0 && i + 1 < key.size()) {
            // Ѐ..Џ (D0 80..8F) become D1 90..9F, А..П (D0 90..9F) D0 B0..BF, Р..Я (D0 A0..AF) D1 80..8F.
            const auto d = static_cast<unsigned char>(key[i + 1]);
            // For example Ё (D0 81) becomes ё (D1 91). Letters already lower, D0 B0..BF, match
            // none of the three ranges and stay.
            if (d >= 0x80 && d <= 0x8F) {
                key[i] = static_cast<char>(0xD1);
                key[i + 1] = static_cast<char>(d + 0x10);
            } else if (d >= 0x90 && d <= 0x9F) {
                key[i + 1] = static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {
                key[i] = static_cast<char>(0xD1);
                key[i + 1] = static_cast<char>(d - 0x20);
            }
            ++i;
        }
    }
    return key;
}

std::string JsonString(std::string_view text, bool escapeHighBytes) {
    std::string out;
    AppendJsonString(out, text, escapeHighBytes);
    return out;
}

namespace {

// For each byte: 1 when JSON needs it escaped, 2 when it is escaped only
// as a high byte.
constexpr std::array<std::uint8_t, 256> kJsonEscape = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < 0x20; ++c) table[c] = 1;
    table['"'] = table['\\'] = table[0x7F] = 1;
    for (std::size_t c = 0x80; c < 0x100; ++c) table[c] = 2;
    return table;
}();

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, bool escapeHighBytes) {
    out += '"';
    const std::uint8_t escaped = escapeHighBytes ? 3 : 1;
    std::size_t plainFrom = 0;  // the bytes from here on that need no escape are copied as one run
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((kJsonEscape[c] & escaped) == 0) continue;
        // Flushes the plain run before the escape. In a"b the quote at index 1 first sends out
        // "a", then the next run starts at 2; adjacent escapes give a run of length zero.
        out.append(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default: {
                // A byte never needs more than four hex digits, so the text is six characters and
                // a terminator, seven of the eight bytes.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            }
        }
    }
    // The run after the last escape, or the whole text when nothing was escaped.
    out.append(text.data() + plainFrom, text.size() - plainFrom);
    out += '"';
}

}  // namespace tarvelo::cli
