/*
 * Works on the bytes of a name alone and never asks the disk. The entry check runs the folder
 * check first and looks at the file part only if that passes, so a name with several faults
 * reports just one, and the fault then chooses the wording.
 */
#include "engine/entry_names.h"

namespace tarvelo::engine {

std::string_view EntryFileNamePart(std::string_view name) noexcept {
    const auto cut = name.find_last_of("\\/");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::vector<std::string_view> EntryNameParts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        // The index runs one past the end so that the last part is pushed too: "maps\" gives
        // "maps" and "", and an empty name gives one empty part.
        if (i == name.size() || IsNameSeparator(name[i])) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

NameFault CheckFolderName(std::string_view folder) {
    if (!folder.empty() && IsNameSeparator(folder.front())) return NameFault::Absolute;
    const auto isAsciiLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (folder.size() >= 2 && isAsciiLetter(folder[0]) && folder[1] == ':') return NameFault::DriveLetter;
    for (const std::string_view part : EntryNameParts(folder)) {
        // Only a whole part equal to ".." is refused; "a..b" passes.
        if (part == "..") return NameFault::ParentFolder;
    }
    return NameFault::None;
}

NameFault CheckEntryName(std::string_view name) {
    const NameFault fault = CheckFolderName(name);
    if (fault != NameFault::None) return fault;
    const std::string_view file = EntryFileNamePart(name);
    // "maps\" passes as a folder name, but its file part is empty, so as an entry name it is
    // refused here.
    return file.empty() || file == "." ? NameFault::NoFileName : NameFault::None;
}

std::string NameFaultText(NameFault fault, std::string_view name) {
    switch (fault) {
        case NameFault::None: break;
        case NameFault::Absolute: return "it is an absolute name";
        case NameFault::DriveLetter: return "it starts with a drive letter";
        case NameFault::ParentFolder: return "it climbs out of the folder through \"..\"";
        case NameFault::NoFileName: return name.empty() ? "it has an empty name" : "it has no file name";
    }
    return {};
}

std::string NewEntryName(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

}  // namespace tarvelo::engine
