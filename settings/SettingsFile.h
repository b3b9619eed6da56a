// The settings file: a text of single-byte lines "name=value" beside the
// program. Lines are kept as the bytes they are (on POSIX a path's own
// bytes, never converted), so any path the system can name comes back the
// same.
//
// Reading: a line ends at CR, at LF or at CR LF; a zero byte ends the text
// and nothing after it is read. Writing: every line, the last one too, is
// followed by CR LF.
//
// Key lookup: lines are searched from the first; a line without "=" is
// skipped; the text before a line's first "=" is compared with the key
// ignoring letter case as the C library's current locale folds it; nothing
// is trimmed; the first match wins; sections are ordinary lines. The value
// is the rest of the line after its first "=", untrimmed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::settings {

using Lines = std::vector<std::string>;

// The lines of a file as the program creates it.
const Lines& NewFileLines();

// The lines of a file's bytes, by the reading rules.
Lines SplitLines(std::string_view text);
// The bytes of lines, each followed by CR LF.
std::string JoinLines(const Lines& lines);

// True when name equals key ignoring case: both are decoded with the C
// library's current locale (LC_CTYPE) and compared character by character
// after towlower(), as wcscasecmp() does; bytes that do not decode are
// compared with tolower().
bool SameKey(std::string_view name, std::string_view key);

// The row of the first line with the key, or nothing.
std::optional<std::size_t> FindKey(const Lines& lines, std::string_view key);
// The value of a line that holds "=": the rest after its first "=".
std::string_view ValueOf(std::string_view line);
// The line "key=value" in place of the first line with the key (so a key
// written in lower case comes back as given), or appended when there is none.
void SetKey(Lines& lines, std::string_view key, std::string_view value);

// The same change made to a file's bytes: the first key line (by the reading
// rules) is replaced and keeps its own line end; a new line goes at the end
// of the text that is read (before a zero byte), after a CR LF when the text
// does not end a line. Every other byte stays as it was.
std::string WithKey(std::string_view text, std::string_view key, std::string_view value);

// All lines of the file. Throws platform::FileError: "Cannot open file
// <path>" when it cannot be opened, "Stream read error" when it cannot be
// read.
Lines ReadLines(const std::filesystem::path& path);

// Creates the file with the lines when nothing is at the path; false when a
// file already is. Throws "Cannot create file <path>" when it cannot be
// created or written; a half-written file is removed again.
bool CreateWithLines(const std::filesystem::path& path, const Lines& lines);

// Sets the key line in the file for good: the file's present bytes get the
// change of WithKey(), or, when the file is missing, lines are written as
// they are. The new text goes to a temporary file beside the file, which
// then takes its place in one step; on any failure the file is left as it
// was. A symbolic link is written through, to its target. Throws
// std::runtime_error naming the file and the reason.
// A value holding CR, LF or a zero byte cannot stand in a line and is
// refused the same way.
void SaveKey(const std::filesystem::path& path, const Lines& lines, std::string_view key, std::string_view value);

// The value of key in the file the settings step will use (path, or
// fallback when nothing is at path), read before the window exists and
// without creating anything; empty when neither file holds the key or the
// file cannot be read (the settings step then reports it).
std::string PeekKey(const std::filesystem::path& path, const std::filesystem::path& fallback, std::string_view key);

// The settings step's file: read when it exists at path; otherwise the lines
// of a new file are appended to lines and the file is created at path or,
// when path's folder cannot take it, at fallback (read instead when one
// exists there; created with its missing folders otherwise). path is left
// naming the file in use, or the one that could not be read or created.
// Throws platform::FileError ("Cannot open file", "Cannot create file");
// lines then hold what was read or appended so far.
void LoadOrCreate(std::filesystem::path& path, const std::filesystem::path& fallback, Lines& lines);

}  // namespace tarvelo::settings
