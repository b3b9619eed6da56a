#include "cli/commands.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cli/names.h"
#include "cli/progress.h"
#include "cli/scan.h"
#include "cli/verify_report.h"
#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "engine/lookup_order.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::cli {

namespace fs = std::filesystem;

namespace {

void PrintError(const std::string& message) { std::cerr << kProgramName << ": " << message << '\n'; }

// Paths arrive and leave as UTF-8 text; on disk they are the system's own.
fs::path DiskPath(const std::string& text) { return platform::PathFromUtf8(text); }
std::string Shown(const fs::path& path) { return platform::PathToUtf8(path); }

NameCodec MakeCodec(const NameOptions& o) { return NameCodec(o.raw, o.codePage); }

// The row as the command line was told it must be (--expect-name), for an
// edit that then acts on that entry or on none.
engine::ShownRows ExpectedRow(int row, const std::optional<std::string>& name, const NameOptions& names) {
    if (!name) return {};
    const NameCodec codec = MakeCodec(names);
    const std::optional<std::string> bytes = codec.ToArchive(*name);
    if (!bytes) throw CommandError("the name \"" + *name + "\" cannot be written in the code page " + codec.codePageName());
    return {engine::ShownRow{row, *bytes, std::nullopt}};
}

// What a reading found beside the archive and went on past (a file under
// the journal's name that is not trusted): said, but not a failure.
void PrintWarning(const engine::ListResult& r) {
    if (!r.warning.empty()) PrintError("warning: " + r.warning);
}

// Lists the archive, or fails with the reason it could not be listed.
engine::ListResult OpenArchive(const std::string& archive) {
    engine::ListResult r = engine::ListArchive(DiskPath(archive));
    if (!r.opened) throw CommandError(r.failure.empty() ? "Cannot open file " + archive : r.failure);
    PrintWarning(r);
    return r;
}

// The same, for a command that needs the count but not the names: the
// header alone is read (the edit reads the table itself).
engine::ListResult OpenArchiveHeader(const std::string& archive) {
    engine::ListResult r = engine::ReadTable(DiskPath(archive), {});
    if (!r.opened) throw CommandError(r.failure.empty() ? "Cannot open file " + archive : r.failure);
    return r;
}

void RequireRow(int row, std::uint16_t count) {
    if (row >= 0 && row < count) return;
    if (count == 0) throw CommandError("row " + std::to_string(row) + " does not exist: the archive has no entries");
    throw CommandError("row " + std::to_string(row) + " does not exist: the archive has " + std::to_string(count) +
                       " entries, rows 0 to " + std::to_string(count - 1));
}

std::uint32_t TailIndexOf(int row, std::uint16_t count) { return static_cast<std::uint32_t>(count - row - 1); }

// Standard output is where listings go; a listing that could not be
// written completely is a failure.
int FinishOutput() {
    std::cout.flush();
    if (!std::cout) {
        PrintError("cannot write to standard output");
        return 1;
    }
    return 0;
}

std::string EntryText(int row, const std::string& displayName) {
    return "row " + std::to_string(row) + " (" + displayName + ")";
}

// Makes the folders of an entry below dir and gives the file's path. Nothing
// is created through a link: a link on the way, or in the file's own place,
// could point anywhere outside dir. Returns the reason when the entry
// cannot be written there.
// Folders already checked (or made) by this command are in `checked` and
// are not looked at again.
std::optional<fs::path> PrepareTarget(const fs::path& dir, const std::vector<std::string>& parts, bool raw,
                                      std::string& reason, std::unordered_set<fs::path::string_type>& checked) {
    // Decoded names are UTF-8; raw ones are bytes for the disk to take as
    // its own names take them.
    auto diskName = [raw](const std::string& part) {
        return raw ? platform::PathFromNativeBytes(part) : platform::PathFromUtf8(part);
    };
    fs::path p = dir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        p /= diskName(parts[i]);
        if (checked.contains(p.native())) continue;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        if (fs::is_symlink(st)) {
            reason = "its folder " + Shown(p) + " is a link, which may lead outside " + Shown(dir);
            return std::nullopt;
        }
        if (!fs::exists(st)) {
            if (!fs::create_directory(p, ec) && ec) {
                reason = "cannot create the folder " + Shown(p) + ": " + ec.message();
                return std::nullopt;
            }
        } else if (!fs::is_directory(st)) {
            reason = Shown(p) + " is in the way and is not a folder";
            return std::nullopt;
        }
        checked.insert(p.native());
    }
    // Whether the file itself is a link is asked only when it is there (see
    // LinkRefusal): a new file is made without following anything.
    return p / diskName(parts.back());
}

// The refusal of an output path that is a link, which may lead outside dir.
std::string LinkRefusal(const fs::path& path, const fs::path& dir) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) return Shown(path) + " is a link, which may lead outside " + Shown(dir);
    return {};
}

// The rows after which add --sorted puts each new entry, counted in the
// table as it stands when that entry goes in (the ones before it already
// in). Refuses an archive that is not in the game's lookup order, where no
// row is right, and names the game could not tell apart from another.
std::vector<int> SortedRows(const std::string& archive, std::uint16_t entryCount,
                            const std::vector<std::string>& newNames, const std::vector<std::string>& texts,
                            const NameCodec& codec) {
    const ArchiveScan scan = ScanArchive(DiskPath(archive));
    if (!scan.headerComplete || scan.count > engine::kMaxEntries || scan.missingRecords != 0 ||
        scan.tableStart() < engine::kHeaderSize) {
        throw CommandError(archive + " is damaged, so no row is the right one (see verify)");
    }
    if (scan.count != entryCount) throw CommandError(archive + " has changed since it was listed; try again");
    const std::string libraryPath = scan.header.libraryPath();
    const std::vector<engine::LookupRecord> existing = engine::LookupRecords(scan.table);
    if (!engine::InLookupOrder(libraryPath, existing)) {
        throw CommandError(archive + " is not in the game's lookup order, so no row is the right one (see verify); "
                           "tarvelo-cli sort puts it in order");
    }
    // Names the game cannot tell apart are the same once their ASCII letters
    // are lowered.
    std::unordered_map<std::string, std::size_t> taken;  // existing looked-up names, with their rows
    for (std::size_t k = existing.size(); k-- > 0;) {
        if (existing[k].lookedUp) taken[engine::AsciiLower(existing[k].name)] = k;
    }
    std::unordered_map<std::string, std::size_t> adding;  // the new names, with their place in texts
    for (std::size_t i = 0; i < newNames.size(); ++i) {
        const std::string key = engine::AsciiLower(newNames[i]);
        if (const auto at = taken.find(key); at != taken.end()) {
            throw CommandError("the game cannot tell \"" + texts[i] + "\" apart from row " +
                               std::to_string(at->second) + " (" + codec.ToTerminal(existing[at->second].name) +
                               "): it would read only one of them");
        }
        if (const auto [at, added] = adding.emplace(key, i); !added) {
            throw CommandError("the game cannot tell \"" + texts[i] + "\" apart from \"" + texts[at->second] +
                               "\": it would read only one of them");
        }
    }
    std::vector<engine::LookupRecord> records = existing;
    std::vector<int> rows;
    for (const std::string& name : newNames) {
        const int row = engine::LookupInsertionRow(records, name);
        records.insert(records.begin() + (row + 1), engine::LookupRecord{name, true});
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// ------------------------------------------------------------------- new

int RunNew(const NewOptions& o) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(DiskPath(o.archive), ec)) && !o.force) {
        throw CommandError(o.archive + " already exists; give --force to replace it");
    }
    engine::CreateArchive(DiskPath(o.archive));
    return 0;
}

// ------------------------------------------------------------------ list

int RunList(const ListOptions& o) {
    const NameCodec codec = MakeCodec(o.names);
    const bool escapeHigh = codec.raw();
    // The listing is printed as the table is read, a few hundred KiB at a
    // time, so that its memory does not grow with the table. A read that
    // fails half-way leaves the rows printed so far and says so (exit 1);
    // a listing that fits in one piece is printed only once all is read.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    std::string out;
    out.reserve(kPiece + 1024);
    auto flush = [&out] {
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    };
    auto number = [&out](std::uint64_t v) {
        char buf[24];
        out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    };
    // Offsets are shown when the header's count is the count of rows; a
    // count above 65535 leaves the rows without any.
    bool offsetsKnown = true;
    const engine::HeaderVisitor onHeader = [&](const engine::ListResult& h) {
        offsetsKnown = h.headerCount == h.entryCount;
        if (o.longFormat) {
            codec.AppendToTerminal(out, h.libraryPath);
            out += '\t';
            number(h.entryCount);
            out += '\n';
        } else if (o.json) {
            out += "{\n  \"libraryPath\": ";
            AppendJsonString(out, codec.ToTerminal(h.libraryPath), escapeHigh);
            out += ",\n  \"entryCount\": ";
            number(h.entryCount);
            out += ",\n  \"damaged\": ";
            out += h.damaged ? "true" : "false";
            out += ",\n  \"entries\": [";
        }
    };
    std::string text;  // a name as the terminal shows it, before JSON escapes
    const engine::RecordVisitor onRecord = [&](std::size_t row, const std::uint8_t* record) {
        if (out.size() >= kPiece) flush();
        std::string_view name;
        if (record) {
            const auto* bytes = reinterpret_cast<const char*>(record + engine::kNameOffset);
            name = std::string_view(bytes, ::strnlen(bytes, engine::kMaxTextLength));
        }
        if (!o.longFormat && !o.json) {
            codec.AppendToTerminal(out, name);
            out += '\n';
            return;
        }
        // Offsets and lengths come from the records the file really holds.
        const bool present = offsetsKnown && record != nullptr;
        if (o.longFormat) {
            number(row);
            out += '\t';
            if (present) {
                number(engine::ReadU32(record + engine::kDataOffsetOffset));
                out += '\t';
                number(engine::ReadU32(record + engine::kDataLengthOffset));
            } else {
                out += "-\t-";
            }
            out += '\t';
            codec.AppendToTerminal(out, name);
            out += '\n';
        } else {
            // The fields before the name go into a line of their own and
            // join the listing in one piece.
            char line[128];
            char* end = line;
            auto put = [&end, &line](std::string_view piece) {
                const auto room = static_cast<std::size_t>(line + sizeof line - end);  // always enough
                end = std::copy_n(piece.data(), std::min(piece.size(), room), end);
            };
            auto putNumber = [&end, &line](std::uint64_t v) { end = std::to_chars(end, line + sizeof line, v).ptr; };
            put(row ? ",\n    {\"row\": " : "\n    {\"row\": ");
            putNumber(row);
            put(", \"offset\": ");
            if (present) {
                putNumber(engine::ReadU32(record + engine::kDataOffsetOffset));
                put(", \"length\": ");
                putNumber(engine::ReadU32(record + engine::kDataLengthOffset));
            } else {
                put("null, \"length\": null");
            }
            put(", \"name\": ");
            out.append(line, static_cast<std::size_t>(end - line));
            AppendJsonString(out, codec.TerminalText(name, text), escapeHigh);
            out += '}';
        }
    };
    const engine::ListResult r = engine::ReadTable(DiskPath(o.archive), onRecord, nullptr, onHeader);
    if (!r.opened) {
        // Rows already printed stay; the piece not yet printed is dropped
        // with the rest of what could not be read.
        std::cout.flush();
        throw CommandError(r.failure.empty() ? "Cannot open file " + o.archive : r.failure);
    }
    if (o.json) out += r.entryCount == 0 ? "]\n}\n" : "\n  ]\n}\n";
    flush();
    if (FinishOutput() != 0) return 1;
    PrintWarning(r);
    if (r.damaged) {
        PrintError(o.archive + ": the archive is damaged: its header promises more than the file holds (see verify)");
        return 1;
    }
    return 0;
}

// --------------------------------------------------------------- extract

int RunExtract(const ExtractOptions& o) {
    if (o.all == !o.rows.empty()) throw UsageError("extract needs either ROW numbers or --all, not both");
    const bool toFile = !o.output.empty();
    if (toFile && (o.all || o.rows.size() != 1)) throw UsageError("-o FILE takes exactly one ROW");

    const engine::ListResult r = OpenArchive(o.archive);
    const NameCodec codec = MakeCodec(o.names);
    std::vector<int> rows = o.rows;
    if (o.all) {
        rows.resize(r.entryCount);
        std::iota(rows.begin(), rows.end(), 0);
    }
    for (const int row : rows) RequireRow(row, r.entryCount);

    if (toFile) {
        const int row = rows.front();
        std::string failure;
        switch (engine::ExtractEntry(DiskPath(o.archive), TailIndexOf(row, r.entryCount), DiskPath(o.output), &failure)) {
            case engine::ExtractOutcome::Written: return 0;
            case engine::ExtractOutcome::NoMemory:
                throw CommandError("not enough memory to extract " + EntryText(row, codec.ToTerminal(r.names[row])));
            case engine::ExtractOutcome::CannotCreate: throw CommandError(failure);
        }
        return 1;
    }

    const fs::path dir = o.directory.empty() ? fs::path(".") : DiskPath(o.directory);
    std::error_code ec;
    const fs::file_status dirStatus = fs::status(dir, ec);
    // Only a folder that is not there is called missing; any other failure
    // to look at it is given with the system's reason.
    if (dirStatus.type() == fs::file_type::not_found) throw CommandError("the folder " + Shown(dir) + " does not exist");
    if (ec) throw CommandError("cannot open the folder " + Shown(dir) + ": " + ec.message());
    if (!fs::is_directory(dirStatus)) throw CommandError(Shown(dir) + " is not a folder");

    // A row given twice is written once.
    std::set<int> seen;
    std::erase_if(rows, [&](int row) { return !seen.insert(row).second; });

    bool failed = false;
    TerminalProgress progress("Extracting");
    progress.SetMax(static_cast<std::int64_t>(rows.size()));
    auto fail = [&](int row, const std::string& displayName, const std::string& reason) {
        progress.Finish();
        PrintError(EntryText(row, displayName) + " was not written: " + reason);
        failed = true;
    };
    // The files this command has written, under a key that letter case does
    // not change, with the row that wrote each: two entries whose names
    // differ only in case are one file on a disk that ignores case. The
    // file system itself decides whether two such paths are one file.
    // Paths are kept as plain strings: a path object also holds its parts.
    std::unordered_map<std::string, std::vector<std::pair<fs::path::string_type, int>>> written;
    written.reserve(rows.size());
    // The archive is opened once for all the entries.
    engine::EntryExtractor extractor(DiskPath(o.archive));
    // Folders already checked or made by this command.
    std::unordered_set<fs::path::string_type> folders;
    for (const int row : rows) {
        const std::string& name = r.names[static_cast<std::size_t>(row)];
        const std::string display = codec.ToTerminal(name);
        const EntryTarget target = TargetForEntry(codec.raw() ? name : display, o.paths);
        std::string reason = target.refusal;
        std::optional<fs::path> path;
        if (reason.empty()) path = PrepareTarget(dir, target.parts, codec.raw(), reason, folders);
        if (!path) {
            fail(row, display, reason);
            progress.Step(1);
            continue;
        }
        std::vector<std::pair<fs::path::string_type, int>>& sameKey = written[CaseFoldKey(Shown(*path))];
        int earlier = -1;
        for (const auto& [other, otherRow] : sameKey) {
            if (other == path->native() || platform::SameFile(fs::path(other), *path)) {
                earlier = otherRow;
                break;
            }
        }
        if (earlier >= 0 && !o.overwrite) {
            fail(row, display,
                 "it would replace " + Shown(*path) + ", written for row " + std::to_string(earlier) +
                     " (" + codec.ToTerminal(r.names[static_cast<std::size_t>(earlier)]) +
                     "); give --overwrite to let later rows replace earlier ones");
            progress.Step(1);
            continue;
        }
        try {
            std::string failure;
            // A stop request lets this entry's file be finished or removed first.
            platform::StopScope stop;
            switch (extractor.Extract(TailIndexOf(row, r.entryCount), *path, &failure,
                                      [&] { return LinkRefusal(*path, dir); })) {
                case engine::ExtractOutcome::Written:
                    if (earlier < 0) sameKey.emplace_back(path->native(), row);
                    break;
                case engine::ExtractOutcome::NoMemory: fail(row, display, "not enough memory for it"); break;
                case engine::ExtractOutcome::CannotCreate: fail(row, display, failure); break;
            }
        } catch (const engine::ArchiveError& e) {
            fail(row, display, e.what());
        } catch (const platform::FileError& e) {
            // A full disk or an unreadable archive: this entry is lost,
            // the others are still tried.
            fail(row, display, platform::DescribeFileError(e));
        }
        progress.Step(1);
    }
    progress.Finish();
    return failed ? 1 : 0;
}

// ------------------------------------------------------------------- add

int RunAdd(const AddOptions& o) {
    if (o.hasName && o.files.size() != 1) throw UsageError("--name can only be given with a single FILE");
    const engine::ListResult r = OpenArchiveHeader(o.archive);
    const NameCodec codec = MakeCodec(o.names);
    const int after = o.hasAfter ? o.after : r.entryCount - 1;
    if (after != -1) RequireRow(after, r.entryCount);

    // Everything that can be known before the archive changes is checked
    // first, so that a bad file or name leaves the archive untouched.
    std::vector<std::string> stored;
    std::vector<std::string> texts;
    for (const std::string& file : o.files) {
        std::error_code ec;
        const fs::file_status st = fs::status(DiskPath(file), ec);
        if (ec || !fs::exists(st)) {
            throw CommandError("Cannot open file " + file + ": " +
                               (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
        }
        if (!fs::is_regular_file(st)) throw CommandError(file + " is not a regular file");
        if (fs::equivalent(DiskPath(file), DiskPath(o.archive), ec)) throw CommandError("the archive cannot be added to itself");
        // A '/' in the name is the game's '\\'.
        const std::string text = engine::NewEntryName(o.hasName ? o.name : o.prefix + Shown(DiskPath(file).filename()));
        const std::optional<std::string> name = codec.ToArchive(text);
        if (!name) {
            throw CommandError("the name \"" + text + "\" cannot be written in the code page " + codec.codePageName());
        }
        if (name->empty()) throw CommandError("an entry name cannot be empty");
        if (const engine::NameFault fault = engine::CheckEntryName(*name); fault != engine::NameFault::None) {
            throw CommandError("the name \"" + text + "\" cannot be added: " + engine::NameFaultText(fault, *name) +
                               ", so the entry could not be extracted safely");
        }
        if (name->size() > engine::kMaxTextLength) {
            throw CommandError("the name \"" + text + "\" takes " + std::to_string(name->size()) +
                               " bytes; an entry name holds at most " + std::to_string(engine::kMaxTextLength));
        }
        stored.push_back(*name);
        texts.push_back(text);
    }
    if (std::size_t{r.entryCount} + o.files.size() > engine::kMaxEntries) {
        throw CommandError("the archive would hold more than " + std::to_string(engine::kMaxEntries) + " entries");
    }
    // Each file goes in after the row given here, the table grown by the
    // files before it.
    std::vector<int> rows;
    if (o.sorted) {
        rows = SortedRows(o.archive, r.entryCount, stored, texts, codec);
    } else {
        for (std::size_t i = 0; i < o.files.size(); ++i) rows.push_back(after + static_cast<int>(i));
    }

    if (o.expectName && after < 0) throw UsageError("--expect-name needs a row to check: --after -1 names none");
    const engine::ShownRows expected = ExpectedRow(after, o.expectName, o.names);

    // All files go in as one edit: either every one of them or none.
    std::vector<engine::NewEntry> entries;
    for (std::size_t i = 0; i < o.files.size(); ++i) entries.push_back({DiskPath(o.files[i]), stored[i]});
    TerminalProgress progress("Adding");
    progress.SetMax(static_cast<std::int64_t>(o.files.size()));
    if (o.files.size() == 1) {
        engine::InsertEntries(DiskPath(o.archive), entries, r.entryCount, rows, expected);
    } else {
        try {
            engine::InsertEntries(DiskPath(o.archive), entries, r.entryCount, rows, expected);
        } catch (const platform::DurabilityError&) {
            throw;
        } catch (const platform::FileError& e) {
            progress.Finish();
            throw CommandError(platform::DescribeFileError(e) + " (nothing was added)");
        } catch (const engine::ArchiveError& e) {
            progress.Finish();
            throw CommandError(std::string(e.what()) + " (nothing was added)");
        }
    }
    progress.Step(static_cast<std::int64_t>(o.files.size()));
    return 0;
}

// ---------------------------------------------------------------- remove

int RunRemove(const RemoveOptions& o) {
    const engine::ListResult r = OpenArchiveHeader(o.archive);
    RequireRow(o.row, r.entryCount);
    const engine::ShownRows expected = ExpectedRow(o.row, o.expectName, o.names);
    TerminalProgress progress("Removing");
    engine::RemoveEntry(DiskPath(o.archive), TailIndexOf(o.row, r.entryCount), r.entryCount, &progress, expected);
    return 0;
}

// ------------------------------------------------------------------ move

int RunMove(const MoveOptions& o) {
    if (o.up == o.down) throw UsageError("move needs exactly one of --up and --down");
    const engine::ListResult r = OpenArchiveHeader(o.archive);
    RequireRow(o.row, r.entryCount);
    if (o.up && o.row == 0) throw CommandError("row 0 is the first row; it cannot move up");
    if (o.down && o.row == r.entryCount - 1) {
        throw CommandError("row " + std::to_string(o.row) + " is the last row; it cannot move down");
    }
    engine::SwapWithNext(DiskPath(o.archive), o.up ? o.row - 1 : o.row, r.entryCount,
                         ExpectedRow(o.row, o.expectName, o.names));
    return 0;
}

// ---------------------------------------------------------------- verify

int RunVerify(const VerifyOptions& o) {
    const ArchiveScan scan = ScanArchive(DiskPath(o.archive));
    const NameCodec codec = MakeCodec(o.names);
    const VerifyReport report = MakeVerifyReport(scan, codec);
    if (o.json) {
        PrintVerifyJson(std::cout, o.archive, scan, report, codec);
    } else {
        PrintVerifyText(std::cout, o.archive, scan, report);
    }
    if (FinishOutput() != 0) return 1;
    if (!report.problems.empty()) {
        PrintError(o.archive + ": " + std::to_string(report.problems.size()) +
                   (report.problems.size() == 1 ? " problem found" : " problems found"));
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------------ sort

int RunSort(const SortOptions& o) {
    const engine::ListResult r = OpenArchiveHeader(o.archive);
    const NameCodec codec = MakeCodec(o.names);
    TerminalProgress progress("Sorting");
    const engine::SortOutcome sorted = engine::SortArchive(DiskPath(o.archive), r.entryCount, &progress);
    progress.Finish();
    // No order lets the game tell equal names apart: say so, as verify would.
    for (const engine::LookupCollision& c : sorted.after.collisions) {
        const std::string rows = RowsText(c.rows, [&](std::size_t row) { return sorted.records[row].name; }, codec);
        PrintError("warning: " + rows + " hold names the game cannot tell apart; it reads only one of them");
    }
    return 0;
}

}  // namespace tarvelo::cli
