// update: brings an archive up to date with a folder: changed files replace
// their entries, new ones are added, the same bytes are left alone; one
// rebuild for all of it.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/progress.h"
#include "cli/shared.h"
#include "engine/archive_ops.h"

namespace tarvelo::cli {

namespace fs = std::filesystem;

namespace {

// Both the JSON and the text listing take their action word from here. The switch has no default;
// the empty string after it is reached only by a value that is none of the three enumerators.
const char* ActionWord(engine::UpdateAction a) {
    switch (a) {
        case engine::UpdateAction::Replaced:
            return "replaced";
        case engine::UpdateAction::Added:
            return "added";
        case engine::UpdateAction::Left:
            return "left";
    }
    return "";
}

// The option parser keeps references to the fields below and fills them while it reads the command
// line, so the object has to outlive the parsing, and Run may count on their values only after it.
class UpdateCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand(
            "update", "Bring an archive up to date with a folder: changed files replace their entries, new ones "
                      "are added");
        cmd->add_option("ARCHIVE", archive_, "The archive to change")->required();
        cmd->add_option("FOLDER", folder_,
                        "The folder whose files (in all its subfolders) are the entries, each named by its path "
                        "below FOLDER with \\ between the parts")
            ->required();
        cmd->add_flag("--dry-run", dryRun_, "Only say what would be replaced, added and left; write nothing");
        cmd->add_flag("--json", json_, "Print the table as one JSON document");
        AddNameOptions(cmd, names_);
        return cmd;
    }

    int Run() override;

private:
    // The files below the folder with the names they are to have, in the
    // order of their paths.
    std::vector<engine::NewEntry> FolderFiles(const NameCodec& codec) const;

    std::string archive_;
    std::string folder_;
    bool dryRun_ = false;
    bool json_ = false;
    NameOptions names_;
};

// Works in two passes: the first gathers the paths and the second, after the sort, builds the
// names. Any refusal throws, so the caller gets the whole folder or nothing.
std::vector<engine::NewEntry> UpdateCommand::FolderFiles(const NameCodec& codec) const {
    const fs::path root = DiskPath(folder_);
    std::error_code ec;
    // With an error code given, is_directory answers false for a path that is missing or cannot be
    // examined, so those cases end in this message too.
    if (!fs::is_directory(root, ec)) throw CommandError(folder_ + " is not a folder");
    std::vector<fs::path> found;
    // An error while opening or advancing ends the loop just as the last file does; ec is what
    // tells the two apart afterwards. The status is taken without following links, so a link to a
    // folder counts as a link, not as a folder to pass over.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(st)) continue;
        // A link or a device is no file of the archive's: refused, not
        // followed, so that nothing outside the folder slips in.
        if (!fs::is_regular_file(st)) throw CommandError(Shown(it->path()) + " is not a regular file");
        std::error_code other;  // an archive that is not there is no file of the folder
        // This compares the files themselves, not how their paths are spelled, so a hard link to
        // the archive is skipped too. The separate error code matters: a failure stored in ec
        // would be taken for a failed walk.
        if (fs::equivalent(it->path(), DiskPath(archive_), other)) continue;  // the archive itself, kept in its folder
        found.push_back(it->path());
    }
    // Without this check a walk cut short would pass for a smaller folder, and the update would
    // quietly lack the files not reached.
    if (ec) throw CommandError("Cannot read the folder " + folder_ + ": " + ec.message());
    // The system lists a folder in no promised order; sorting gives the engine the same sequence
    // on every run. Paths compare part by part, so a/b comes before a.txt, although as plain text
    // it would come after.
    std::sort(found.begin(), found.end());

    std::vector<engine::NewEntry> files;
    for (const fs::path& path : found) {
        std::string text;
        for (const fs::path& part : path.lexically_relative(root)) {
            if (!text.empty()) text += '\\';
            text += Shown(part);
        }
        // One name the archive cannot hold throws here and stops the whole command, before the
        // engine is asked to update anything.
        files.push_back({path, NewEntryBytes(text, codec)});
    }
    return files;
}

// The folder is read and its names are checked before the engine is called, and nothing is printed
// until the engine has returned, so a failure leaves no partial listing on standard output.
int UpdateCommand::Run() {
    const NameCodec codec = MakeCodec(names_);
    const std::vector<engine::NewEntry> files = FolderFiles(codec);
    engine::UpdateOutcome outcome;
    {
        // The braces end the life of progress before the listing is printed; outcome is declared
        // outside them because the listing is made from it.
        TerminalProgress progress("Updating");
        outcome = engine::UpdateEntries(DiskPath(archive_), files, std::nullopt, dryRun_, &progress);
    }

    // Indexed by the enumerator's value: this relies on Replaced, Added and Left being 0, 1 and 2,
    // the order in which the counts are printed below. A further action needs a larger array.
    std::size_t counts[3] = {0, 0, 0};
    for (const engine::UpdatedEntry& e : outcome.entries) ++counts[static_cast<int>(e.action)];
    std::string out;
    const bool escapeHigh = codec.raw();
    if (json_) {
        out += "{\n  \"dryRun\": ";
        out += dryRun_ ? "true" : "false";
        out += ",\n  \"written\": ";
        out += outcome.written ? "true" : "false";
        out += ",\n  \"replaced\": " + std::to_string(counts[0]) + ",\n  \"added\": " + std::to_string(counts[1]) +
               ",\n  \"left\": " + std::to_string(counts[2]) + ",\n  \"entries\": [";
        bool first = true;
        for (const engine::UpdatedEntry& e : outcome.entries) {
            out += first ? "\n    {\"row\": " : ",\n    {\"row\": ";
            first = false;
            out += std::to_string(e.row) + ", \"action\": \"" + ActionWord(e.action) + "\", \"name\": ";
            AppendJsonString(out, codec.ToTerminal(e.name), escapeHigh);
            out += ", \"file\": ";
            AppendJsonString(out, Shown(e.source), false);
            out += '}';
        }
        // An empty list closes on the line that opened it, as []; otherwise the bracket gets a
        // line of its own.
        out += outcome.entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    } else {
        for (const engine::UpdatedEntry& e : outcome.entries) {
            out += ActionWord(e.action);
            out += '\t' + std::to_string(e.row) + '\t';
            codec.AppendToTerminal(out, e.name);
            out += '\n';
        }
        out += std::to_string(counts[0]) + " replaced, " + std::to_string(counts[1]) + " added, " +
               std::to_string(counts[2]) + " left" + (dryRun_ ? " (dry run: nothing was written)" : "") + "\n";
    }
    std::cout << out;
    // A listing that could not be written gives exit status 1 even though, without a dry run, the
    // update itself has already been carried out by then.
    return FinishOutput();
}

}  // namespace

std::unique_ptr<Command> MakeUpdateCommand() { return std::make_unique<UpdateCommand>(); }

}  // namespace tarvelo::cli
