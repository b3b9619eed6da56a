// extract: writes entries to files, each under its own name's file-name
// part, with its folders (--paths) or into one file (-o).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/names.h"
#include "cli/progress.h"
#include "cli/shared.h"
#include "engine/archive_ops.h"
#include "engine/extract_target.h"
#include "platform/file.h"
#include "platform/stop.h"

namespace tarvelo::cli {

namespace fs = std::filesystem;

namespace {

// Why an entry is not written where its name leads.
std::string RefusalText(const engine::TargetRefusal& r, std::string_view name, const fs::path& dir) {
    using Kind = engine::TargetRefusal::Kind;
    switch (r.kind) {
        case Kind::UnsafeName: return engine::NameFaultText(r.fault, name);
        case Kind::LinkOnTheWay:
            return "its folder " + Shown(r.path) + " is a link, which may lead outside " + Shown(dir);
        case Kind::NotAFolder: return Shown(r.path) + " is in the way and is not a folder";
        case Kind::CannotMakeFolder: return "cannot create the folder " + Shown(r.path) + ": " + r.reason;
        case Kind::LinkAtTarget: return Shown(r.path) + " is a link, which may lead outside " + Shown(dir);
        case Kind::Exists: return Shown(r.path) + " is there already";
    }
    return {};
}

class ExtractCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("extract", "Write entries to files");
        cmd->add_option("ARCHIVE", archive_, "The archive to read")->required();
        cmd->add_option("ROW", rows_, kRowHelp);
        cmd->add_flag("--all", all_, "Every entry");
        auto* dirOpt = cmd->add_option("-C,--directory", directory_,
                                       "Folder to write into (default: the current folder)")
                           ->type_name("DIR");
        auto* pathsFlag = cmd->add_flag("--paths", paths_, "Recreate the folders of the entry names inside DIR");
        cmd->add_flag("--overwrite", overwrite_,
                      "Let a later row replace a file an earlier row of this command wrote (without it, such rows "
                      "are not written and the exit status is 1)");
        cmd->add_option("-o,--output", output_, "Write the single chosen row to FILE")
            ->type_name("FILE")
            ->excludes(dirOpt)
            ->excludes(pathsFlag);
        cmd->add_flag("--manifest", manifest_,
                      "With --all: also write tarvelo-manifest.txt, from which `pack` rebuilds the archive byte for "
                      "byte; entries whose names cannot be files as they are go below _tarvelo/ (implies --paths)");
        AddNameOptions(cmd, names_);
        cmd->footer(
            "Each entry is written under the file-name part of its name (the text after the last \\ or /). Names "
            "that are absolute, start with a drive letter, hold \"..\" or have no file-name part are refused; the "
            "other entries are still written.\n" +
            app.get_footer());
        return cmd;
    }

    int Run() override;

private:
    int RunWithManifest();

    std::string archive_;
    std::vector<int> rows_;
    bool all_ = false;
    std::string directory_;  // empty: the current folder
    std::string output_;     // empty: not given
    bool paths_ = false;
    bool overwrite_ = false;  // a later row may replace a file an earlier row wrote
    bool manifest_ = false;   // every entry and the manifest of a byte-exact rebuild
    NameOptions names_;
};

int ExtractCommand::Run() {
    if (all_ == !rows_.empty()) throw UsageError("extract needs either ROW numbers or --all, not both");
    const bool toFile = !output_.empty();
    if (toFile && (all_ || rows_.size() != 1)) throw UsageError("-o FILE takes exactly one ROW");

    if (manifest_) return RunWithManifest();

    const engine::ListResult r = OpenArchive(archive_);
    const NameCodec codec = MakeCodec(names_);
    std::vector<int> rows = rows_;
    if (all_) {
        rows.resize(r.entryCount);
        std::iota(rows.begin(), rows.end(), 0);
    }
    for (const int row : rows) RequireRow(row, r.entryCount);

    if (toFile) {
        const int row = rows.front();
        std::string failure;
        switch (engine::ExtractEntry(DiskPath(archive_), row, r.entryCount, DiskPath(output_), &failure)) {
            case engine::ExtractOutcome::Written: return 0;
            case engine::ExtractOutcome::NoMemory:
                throw CommandError("not enough memory to extract " + EntryText(row, codec.ToTerminal(r.names[row])));
            case engine::ExtractOutcome::CannotCreate: throw CommandError(failure);
        }
        return 1;
    }

    const fs::path dir = directory_.empty() ? fs::path(".") : DiskPath(directory_);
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
    engine::EntryExtractor extractor(DiskPath(archive_), r.entryCount);
    // Files already there are replaced, but never through a link.
    engine::ExtractFolder folder(dir, {.withFolders = paths_, .rawNames = codec.raw(), .replaceExisting = true});
    for (const int row : rows) {
        const std::string& name = r.names[static_cast<std::size_t>(row)];
        const std::string display = codec.ToTerminal(name);
        // Decoded names are UTF-8; raw ones are bytes for the disk to take as
        // its own names take them.
        const std::string_view diskName = codec.raw() ? std::string_view(name) : std::string_view(display);
        const engine::ExtractTarget target = folder.Prepare(diskName);
        if (target.refusal) {
            fail(row, display, RefusalText(*target.refusal, diskName, dir));
            progress.Step(1);
            continue;
        }
        const fs::path& path = target.path;
        std::vector<std::pair<fs::path::string_type, int>>& sameKey = written[CaseFoldKey(Shown(path))];
        int earlier = -1;
        for (const auto& [other, otherRow] : sameKey) {
            if (other == path.native() || platform::SameFile(fs::path(other), path)) {
                earlier = otherRow;
                break;
            }
        }
        if (earlier >= 0 && !overwrite_) {
            fail(row, display,
                 "it would replace " + Shown(path) + ", written for row " + std::to_string(earlier) +
                     " (" + codec.ToTerminal(r.names[static_cast<std::size_t>(earlier)]) +
                     "); give --overwrite to let later rows replace earlier ones");
            progress.Step(1);
            continue;
        }
        try {
            std::string failure;
            // A stop request lets this entry's file be finished or removed first.
            platform::StopScope stop;
            const auto refuseExisting = [&] {
                const std::optional<engine::TargetRefusal> refusal = folder.RefuseExisting(path);
                return refusal ? RefusalText(*refusal, diskName, dir) : std::string();
            };
            switch (extractor.Extract(row, path, &failure, refuseExisting)) {
                case engine::ExtractOutcome::Written:
                    if (earlier < 0) sameKey.emplace_back(path.native(), row);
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

int ExtractCommand::RunWithManifest() {
    if (!all_ || !rows_.empty() || !output_.empty() || overwrite_) {
        throw UsageError("--manifest takes --all, and neither ROW numbers, -o nor --overwrite");
    }
    const fs::path dir = directory_.empty() ? fs::path(".") : DiskPath(directory_);
    std::error_code ec;
    if (!fs::is_directory(fs::status(dir, ec))) throw CommandError("the folder " + Shown(dir) + " does not exist");
    const NameCodec codec = MakeCodec(names_);
    TerminalProgress progress("Extracting");
    const engine::UnpackResult result = engine::UnpackWithManifest(DiskPath(archive_), dir, &progress);
    progress.Finish();
    // Not a failure: the manifest maps each of them back to its name.
    for (const engine::UnpackResult::Renamed& r : result.renamed) {
        std::cout << EntryText(static_cast<int>(r.row), codec.ToTerminal(r.name)) << " written as " << r.file << '\n';
    }
    return FinishOutput();
}

}  // namespace

std::unique_ptr<Command> MakeExtractCommand() { return std::make_unique<ExtractCommand>(); }

}  // namespace tarvelo::cli
