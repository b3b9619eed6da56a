/*
 * Converts between fixed 256-byte text fields and strings, and changes ASCII case without
 * consulting the locale.
 */
#include "engine/archive_format.h"

#include <cstring>

namespace tarvelo::engine {

std::string ReadTextField(const std::uint8_t* field) noexcept {
    const void* nul = std::memchr(field, 0, kMaxTextLength);
    // Without a NUL in the first 255 bytes the length is 255, so a field filled by a 256-byte text
    // reads back one byte shorter.
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field) : kMaxTextLength;
    return std::string(reinterpret_cast<const char*>(field), length);
}

void WriteTextField(std::uint8_t* field, std::string_view text) noexcept {
    const std::size_t length = std::min(text.size(), kTextFieldSize);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, kTextFieldSize - length);
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    // Bytes above 127 fail this range test whether char is signed or not, so they stay unchanged.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace tarvelo::engine
