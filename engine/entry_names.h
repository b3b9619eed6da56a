// Entry names on their way to the disk. Names come from whoever made the
// archive; before one becomes part of a disk path it has to pass these
// checks, and whatever passes stays below the folder it is joined to.
//
// Both `\` and `/` separate parts. A name is refused when it starts with a
// separator (absolute), starts with an ASCII letter and a colon (a drive), or
// has a ".." part; an entry's file-name part (after the last separator) may
// not be empty or ".". A folder name (such as a LibraryPath, "maps\") may end
// with a separator.
//
// The checks only look at ASCII bytes, so they serve raw archive bytes and
// the same names decoded to UTF-8 alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::engine {

enum class NameFault {
    None,
    Absolute,      // starts with \ or /
    DriveLetter,   // starts with X:
    ParentFolder,  // has a ".." part
    NoFileName,    // the file-name part is empty or "."
};

constexpr bool IsNameSeparator(char c) noexcept { return c == '\\' || c == '/'; }

// The text after the last \ or /.
std::string_view EntryFileNamePart(std::string_view name) noexcept;

// The parts between separators, empty ones included ("a\\b" gives a, "", b).
std::vector<std::string_view> EntryNameParts(std::string_view name);

NameFault CheckFolderName(std::string_view folder);
NameFault CheckEntryName(std::string_view name);

// Why a name was refused, in English: "it is an absolute name", ...
// (an empty name says "it has an empty name").
std::string NameFaultText(NameFault fault, std::string_view name);

// A name typed for a new entry as the archive is to hold it: every '/'
// becomes '\'. The game looks entries up by names with '\' between folder
// and file, so a name with '/' would be one it never finds, while every tool
// that extracts it takes '/' for a folder all the same.
std::string NewEntryName(std::string_view text);

}  // namespace tarvelo::engine
