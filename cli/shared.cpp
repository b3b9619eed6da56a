/*
 * Gathers what the commands share: name options and conversion, path checks, opening an archive
 * for listing, row refusals and error output. Paths typed by the user go through DiskPath and
 * entry names through ArchiveBytesOf, since the disk and the archive encode text differently.
 * Failures mostly leave as CommandError, which main prints and turns into status 1; FinishOutput
 * returns its status instead.
 */
#include "cli/shared.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "engine/new_entry_name.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace tarvelo::cli {

namespace fs = std::filesystem;

void AddNameOptions(CLI::App* cmd, NameOptions& names) {
    auto* codePage = cmd->add_option("--codepage", names.codePage,
                                     "Code page of the names inside the archive (default: WINDOWS-1251)")
                         ->type_name("NAME")
                         ->check(CLI::Validator(
                             [](std::string& name) {
                                 // CLI11 takes an empty string as acceptance and any other text as
                                 // the error to show.
                                 return platform::IsKnownCodePage(name) ? std::string()
                                                                        : "unknown code page " + name;
                             },
                             "", "CODEPAGE"));
    cmd->add_flag("--raw", names.raw, "Pass names as raw bytes both ways, without any conversion")
        ->excludes(codePage);
}

NameCodec MakeCodec(const NameOptions& o) { return NameCodec(o.raw, o.codePage); }

void PrintError(const std::string& message) { std::cerr << kProgramName << ": " << message << '\n'; }

fs::path DiskPath(const std::string& text) { return platform::PathFromUtf8(text); }

void RequireRegularFile(const std::string& file) {
    const fs::path path = DiskPath(file);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::is_regular_file(st)) return;
    if (!ec && fs::exists(st)) throw CommandError(file + " is not a regular file");
    // Reached when the status query failed or found nothing. The open is tried for the sake of its
    // exception, which carries the system's reason; should it succeed after all, the path is still
    // refused below.
    try {
        (void)platform::File::Open(path, platform::Access::Read, platform::Share::Shared);
    } catch (const platform::FileError& e) {
        throw CommandError(platform::DescribeFileError(e));
    }
    throw CommandError(file + " is not a regular file");
}

std::string Shown(const fs::path& path) { return platform::PathToUtf8(path); }

engine::ListResult OpenArchive(const std::string& archive) {
    engine::ListResult r = engine::ListArchive(DiskPath(archive));
    // The engine's own reason is preferred, with a general message when it gave none. A warning
    // does not stop the command; it goes to standard error.
    if (!r.opened) throw CommandError(r.failure.empty() ? "Cannot open file " + archive : r.failure);
    PrintWarning(r);
    return r;
}

void PrintWarning(const engine::ListResult& r) {
    if (!r.warning.empty()) PrintError("warning: " + r.warning);
}

void RequireRow(int row, std::uint16_t count) {
    if (row >= 0 && row < count) return;
    // Handled apart because count - 1 would otherwise print "rows 0 to -1".
    if (count == 0) throw CommandError("row " + std::to_string(row) + " does not exist: the archive has no entries");
    throw CommandError("row " + std::to_string(row) + " does not exist: the archive has " + std::to_string(count) +
                       " entries, rows 0 to " + std::to_string(count - 1));
}

// The edit runs first and the row is judged only after it refuses, against the count the edit
// itself read, so no earlier and possibly outdated count is involved. refuseRow is expected to
// throw a clearer message; if it returns, the engine's error goes on unchanged.
void EditRows(const std::function<void()>& edit, const std::function<void(std::uint16_t count)>& refuseRow) {
    try {
        edit();
    } catch (const engine::ArchiveError& e) {
        if (e.kind() != engine::ArchiveError::Kind::NoSuchRow) throw;
        // The edit checked the rows after reading the count, which is then
        // at most kMaxEntries.
        refuseRow(static_cast<std::uint16_t>(e.details().count));
        throw;
    }
}

engine::ShownRows ExpectedRow(int row, const std::optional<std::string>& name, const NameOptions& names) {
    // Without --expect-name there is nothing to hold the row to, so the list stays empty.
    if (!name) return {};
    return {engine::ShownRow{row, ArchiveBytesOf(*name, MakeCodec(names), *name), std::nullopt}};
}

// typed is separate from text so that the message quotes what the user wrote even when the caller
// altered the name first. A raw codec accepts every name, so the error arises only with a code
// page.
std::string ArchiveBytesOf(std::string_view text, const NameCodec& codec, const std::string& typed) {
    std::optional<std::string> bytes = codec.ToArchive(text);
    if (!bytes) throw CommandError("the name \"" + typed + "\" cannot be written in the code page " + codec.codePageName());
    return std::move(*bytes);
}

std::string NewEntryBytes(const std::string& text, const NameCodec& codec) {
    using Kind = engine::NewNameFault::Kind;
    // Converted first because the checks concern the bytes to be stored: a Cyrillic letter takes
    // two bytes in UTF-8 but one in WINDOWS-1251.
    const std::string bytes = ArchiveBytesOf(text, codec, text);
    const engine::NewNameFault fault = engine::CheckNewEntryName(bytes);
    switch (fault.kind) {
        case Kind::None:
        case Kind::NotInCodePage:  // the bytes are the code page's already
            break;
        case Kind::Empty: throw CommandError("an entry name cannot be empty");
        case Kind::Unsafe:
            throw CommandError("the name \"" + text + "\" cannot be added: " + engine::NameFaultText(fault.unsafe, bytes) +
                               ", so the entry could not be extracted safely");
        case Kind::TooLong:
            throw CommandError("the name \"" + text + "\" takes " + std::to_string(fault.bytes) +
                               " bytes; an entry name holds at most " + std::to_string(engine::kMaxTextLength));
    }
    return bytes;
}

std::string EntryText(int row, const std::string& displayName) {
    return "row " + std::to_string(row) + " (" + displayName + ")";
}

int FinishOutput() {
    // Buffered output may fail only when it is written out, so the stream is flushed before its
    // state is tested; a failure from an earlier write shows here too.
    std::cout.flush();
    if (!std::cout) {
        PrintError("cannot write to standard output");
        return 1;
    }
    return 0;
}

}  // namespace tarvelo::cli
