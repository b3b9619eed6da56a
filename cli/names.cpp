#include "cli/names.h"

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

std::optional<std::string> NameCodec::ToArchive(std::string_view text) const {
    if (raw_) return std::string(text);
    std::string out;
    if (!platform::Utf8ToAnsi(text, out, codePage_)) return std::nullopt;
    return out;
}

std::string_view FileNamePart(std::string_view name) {
    const auto cut = name.find_last_of("\\/");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::string> SplitName(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            parts.emplace_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

EntryTarget TargetForEntry(std::string_view diskName, bool withFolders) {
    EntryTarget t;
    if (diskName.empty()) {
        t.refusal = "it has an empty name";
        return t;
    }
    if (IsSeparator(diskName.front())) {
        t.refusal = "it is an absolute name";
        return t;
    }
    if (diskName.size() >= 2 && IsAsciiLetter(diskName[0]) && diskName[1] == ':') {
        t.refusal = "it starts with a drive letter";
        return t;
    }
    const std::vector<std::string> parts = SplitName(diskName);
    for (const std::string& p : parts) {
        if (p == "..") {
            t.refusal = "it climbs out of the folder through \"..\"";
            return t;
        }
    }
    const std::string& file = parts.back();
    if (file.empty() || file == ".") {
        t.refusal = "it has no file name";
        return t;
    }
    if (withFolders) {
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // "a\\b" and "a\.\b" both mean the folder a\b.
            if (!parts[i].empty() && parts[i] != ".") t.parts.push_back(parts[i]);
        }
    }
    t.parts.push_back(file);
    return t;
}

std::string JsonString(std::string_view text, bool escapeHighBytes) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && escapeHighBytes)) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tarvelo::cli
