// Entry names on their way between the terminal, the disk and the archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::cli {

// Converts names between the terminal's UTF-8 and the archive's code page,
// or passes the bytes unchanged both ways when raw.
class NameCodec {
public:
    NameCodec() = default;
    NameCodec(bool raw, std::string codePage) : raw_(raw), codePage_(std::move(codePage)) {}

    bool raw() const noexcept { return raw_; }
    // The code page in force, as a person would name it.
    std::string codePageName() const;

    // Archive bytes to terminal text.
    std::string ToTerminal(std::string_view archiveName) const;
    // The same, put at the end of out.
    void AppendToTerminal(std::string& out, std::string_view archiveName) const;
    // The same as a view: of the name itself for raw bytes, else of
    // scratch, which holds the decoded text.
    std::string_view TerminalText(std::string_view archiveName, std::string& scratch) const;
    // Terminal text to archive bytes; nullopt when a character has no byte
    // in the code page.
    std::optional<std::string> ToArchive(std::string_view text) const;

private:
    bool raw_ = false;
    std::string codePage_;  // empty: the default code page
};

// A key under which names that differ only in letter case are equal: the
// ASCII letters and the Cyrillic letters of UTF-8 are lowered, every other
// byte stays.
std::string CaseFoldKey(std::string_view text);

// A JSON string literal for text. With escapeHighBytes every byte from 0x80
// up becomes \u00XX of its own value (for names that are not UTF-8);
// otherwise those bytes are copied as they are.
std::string JsonString(std::string_view text, bool escapeHighBytes);
// The same, added to the end of out.
void AppendJsonString(std::string& out, std::string_view text, bool escapeHighBytes);

}  // namespace tarvelo::cli
