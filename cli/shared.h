// What several commands share: the name options and their codec, opening an
// archive, the checks of a row the command line names, and printing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/names.h"
#include "engine/archive_ops.h"

namespace CLI {
class App;
}

namespace tarvelo::cli {

inline constexpr const char* kRowHelp = "Row in table order, counted from 0 as `list --long` prints it";

inline constexpr const char* kLookupOrderHelp =
    "The game finds an entry by a binary search of the table, comparing names without regard to the case of "
    "ASCII letters (other bytes as they are, so \\ sorts before _ and _ before letters) and skipping records "
    "whose state byte is not 0; an entry out of that order can be invisible to the game. Names that differ only "
    "in letter case are one name to it.";

struct NameOptions {
    bool raw = false;
    std::string codePage;  // empty: the default
};

// --codepage and --raw, for a command that reads or writes names.
void AddNameOptions(CLI::App* cmd, NameOptions& names);

NameCodec MakeCodec(const NameOptions& o);

// "tarvelo-cli: message" on standard error.
void PrintError(const std::string& message);

// Paths arrive and leave as UTF-8 text; on disk they are the system's own.
std::filesystem::path DiskPath(const std::string& text);
std::string Shown(const std::filesystem::path& path);

// A file whose bytes a command reads: a regular file, or a CommandError
// that says why not, a file that cannot be opened in the file layer's own
// words (the system's text), as every other command says it.
void RequireRegularFile(const std::string& file);

// Lists the archive, or fails with the reason it could not be listed.
engine::ListResult OpenArchive(const std::string& archive);

// What a reading found beside the archive and went on past (a file under
// the journal's name that is not trusted): said, but not a failure.
void PrintWarning(const engine::ListResult& r);

// Fails unless row is one of the archive's count rows.
void RequireRow(int row, std::uint16_t count);

// Carries out an edit of rows the command line names, which the engine
// checks against the archive as the edit holds it. Its refusal of a row
// that is not there (NoSuchRow) is worded by refuseRow, given the count
// the archive holds, which throws the command line's own message (such as
// RequireRow's); every other failure passes on as it is.
void EditRows(const std::function<void()>& edit, const std::function<void(std::uint16_t count)>& refuseRow);

// The row as the command line was told it must be (--expect-name), for an
// edit that then acts on that entry or on none.
engine::ShownRows ExpectedRow(int row, const std::optional<std::string>& name, const NameOptions& names);

// The archive's bytes for a name given as text; refuses (CommandError) one
// with characters the code page has no byte for, quoting typed.
std::string ArchiveBytesOf(std::string_view text, const NameCodec& codec, const std::string& typed);

// A new entry's name, typed as text, as the archive is to hold it; refuses
// (CommandError) a name that cannot be one, saying why.
std::string NewEntryBytes(const std::string& text, const NameCodec& codec);

// "row 4 (name)".
std::string EntryText(int row, const std::string& displayName);

// Standard output is where listings go; a listing that could not be
// written completely is a failure: returns 1 after saying so, else 0.
int FinishOutput();

}  // namespace tarvelo::cli
