// add: inserts files as new entries, after a row, at the end, or each at
// the row the game's lookup order asks for (--sorted).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/names.h"
#include "cli/progress.h"
#include "cli/shared.h"
#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "engine/lookup_order.h"
#include "engine/scan.h"
#include "platform/file.h"

namespace tarvelo::cli {

namespace fs = std::filesystem;

namespace {

// The rows after which add --sorted puts each new entry, counted in the
// table as it stands when that entry goes in (the ones before it already
// in). Refuses an archive that is not in the game's lookup order, where no
// row is right, and names the game could not tell apart from another.
std::vector<int> SortedRows(const std::string& archive, std::uint16_t entryCount,
                            const std::vector<std::string>& newNames, const std::vector<std::string>& texts,
                            const NameCodec& codec) {
    const engine::ArchiveScan scan = engine::ScanArchive(DiskPath(archive));
    if (!scan.headerComplete || scan.count > engine::kMaxEntries || scan.missingRecords != 0 ||
        scan.tableStart() < engine::kHeaderSize) {
        throw CommandError(archive + " is damaged, so no row is the right one (see verify)");
    }
    if (scan.count != entryCount) throw CommandError(archive + " has changed since it was listed; try again");
    const std::vector<engine::LookupRecord> existing = engine::LookupRecords(scan.table);
    const engine::LookupPlacement placed = engine::PlaceInLookupOrder(scan.header.libraryPath(), existing, newNames);
    using Refusal = engine::LookupPlacement::Refusal;
    switch (placed.refusal) {
        case Refusal::None: break;
        case Refusal::NotInOrder:
            throw CommandError(archive + " is not in the game's lookup order, so no row is the right one (see verify); "
                               "tarvelo-cli sort puts it in order");
        case Refusal::SameAsEntry:
            throw CommandError("the game cannot tell \"" + texts[placed.name] + "\" apart from row " +
                               std::to_string(placed.other) + " (" + codec.ToTerminal(existing[placed.other].name) +
                               "): it would read only one of them");
        case Refusal::SameAsNew:
            throw CommandError("the game cannot tell \"" + texts[placed.name] + "\" apart from \"" +
                               texts[placed.other] + "\": it would read only one of them");
    }
    return placed.rows;
}

class AddCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("add", "Insert files as new entries");
        cmd->add_option("ARCHIVE", archive_, "The archive to change")->required();
        cmd->add_option("FILE", files_, "Files to add, in this order")->required();
        afterOpt_ = cmd->add_option("--after", after_,
                                    "Put the first file after this row; -1 puts it before all rows "
                                    "(default: after the last row)")
                        ->type_name("ROW");
        nameOpt_ = cmd->add_option("--name", name_, "Entry name for a single file")->type_name("NAME");
        cmd->add_option("--prefix", prefix_, "Text put in front of each file's name, such as tiles\\")
            ->type_name("TEXT")
            ->excludes(nameOpt_);
        cmd->add_flag("--sorted", sorted_,
                      "Put each file at the row the game's lookup order asks for, after any entry whose name sorts "
                      "the same; the archive must be in that order already (see sort)")
            ->excludes(afterOpt_);
        cmd->add_option("--expect-name", expectName_,
                        "Add only while the --after row holds an entry of this name (the archive may have been "
                        "reordered since it was listed)")
            ->type_name("NAME")
            ->needs(afterOpt_);
        AddNameOptions(cmd, names_);
        return cmd;
    }

    int Run() override;

private:
    std::string archive_;
    std::vector<std::string> files_;
    CLI::Option* afterOpt_ = nullptr;
    int after_ = -1;
    CLI::Option* nameOpt_ = nullptr;
    std::string name_;
    std::string prefix_;
    bool sorted_ = false;  // each file at the row the game's lookup order asks for
    std::optional<std::string> expectName_;  // the name the --after row must hold
    NameOptions names_;
};

int AddCommand::Run() {
    const bool hasAfter = afterOpt_->count() > 0;
    const bool hasName = nameOpt_->count() > 0;
    if (hasName && files_.size() != 1) throw UsageError("--name can only be given with a single FILE");
    // Rows are checked by the edit, on the archive as it holds it; only the
    // rows of --sorted are computed here, from the table read before.
    engine::ExpectedCount count;
    if (sorted_) count = OpenArchiveHeader(archive_).entryCount;
    const NameCodec codec = MakeCodec(names_);
    const int after = hasAfter ? after_ : engine::kAfterLastRow;

    // Everything that can be known before the archive changes is checked
    // first, so that a bad file or name leaves the archive untouched.
    std::vector<std::string> stored;
    std::vector<std::string> texts;
    for (const std::string& file : files_) {
        RequireRegularFile(file);
        std::error_code ec;
        if (fs::equivalent(DiskPath(file), DiskPath(archive_), ec)) throw CommandError("the archive cannot be added to itself");
        // A '/' in the name is the game's '\\'.
        const std::string text = engine::NewEntryName(hasName ? name_ : prefix_ + Shown(DiskPath(file).filename()));
        stored.push_back(NewEntryBytes(text, codec));
        texts.push_back(text);
    }
    // Each file goes in after the row given here, the table grown by the
    // files before it.
    std::vector<int> rows;
    if (sorted_) {
        rows = SortedRows(archive_, *count, stored, texts, codec);
    } else {
        for (std::size_t i = 0; i < files_.size(); ++i) rows.push_back(hasAfter ? after + static_cast<int>(i) : after);
    }

    if (expectName_ && after < 0) throw UsageError("--expect-name needs a row to check: --after -1 names none");
    const engine::ShownRows expected = ExpectedRow(after, expectName_, names_);

    // All files go in as one edit: either every one of them or none.
    std::vector<engine::NewEntry> entries;
    for (std::size_t i = 0; i < files_.size(); ++i) entries.push_back({DiskPath(files_[i]), stored[i]});
    // The bar follows the bytes of the new archive as they are written.
    TerminalProgress progress("Adding");
    // A row past the table and an archive without room are the edit's
    // refusals, worded as the command line words them. Of the rows counted
    // on from --after only the first can be missing.
    const auto insert = [&] {
        try {
            EditRows([&] { engine::InsertEntries(DiskPath(archive_), entries, count, rows, expected, nullptr, &progress); },
                     [&](std::uint16_t n) { RequireRow(after, n); });
        } catch (const engine::ArchiveError& e) {
            if (e.kind() != engine::ArchiveError::Kind::Full) throw;
            throw CommandError("the archive would hold more than " + std::to_string(engine::kMaxEntries) + " entries");
        }
    };
    if (files_.size() == 1) {
        insert();
    } else {
        try {
            insert();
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
    return 0;
}

}  // namespace

std::unique_ptr<Command> MakeAddCommand() { return std::make_unique<AddCommand>(); }

}  // namespace tarvelo::cli
