#include "engine/archive_format.h"

#include <cstring>

namespace tarvelo::engine {

std::uint32_t ReadU32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void WriteU32(std::uint8_t* p, std::uint32_t value) noexcept {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

std::string ReadTextField(const std::uint8_t* field) noexcept {
    const void* nul = std::memchr(field, 0, kMaxTextLength);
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
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace tarvelo::engine
