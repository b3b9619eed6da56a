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
#include "platform/file.h"

namespace tarvelo::cli {

namespace fs = std::filesystem;

namespace {

// add --sorted's refusals, in the command line's words: an archive that
// is damaged or not in the game's lookup order, where no row is right, and
// names the game could not tell apart from another. Any other refusal
// passes on as it is.
void RefuseSorted(const engine::ArchiveError& e, const std::string& archive, const std::vector<std::string>& texts,
                  const NameCodec& codec) {
    using Kind = engine::ArchiveError::Kind;
    const engine::ArchiveError::Details& d = e.details();
    switch (e.kind()) {
        case Kind::TooShort:
        case Kind::TooManyEntries:
        case Kind::TableDoesNotFit:
            throw CommandError(archive + " is damaged, so no row is the right one (see verify)");
        case Kind::NotInLookupOrder:
            throw CommandError(archive + " is not in the game's lookup order, so no row is the right one (see verify); "
                               "tarvelo-cli sort puts it in order");
        case Kind::IndistinctName: {
            const std::string& text = texts[static_cast<std::size_t>(d.file)];
            if (d.row < 0) {
                throw CommandError("the game cannot tell \"" + text + "\" apart from \"" +
                                   texts[static_cast<std::size_t>(d.otherFile)] + "\": it would read only one of them");
            }
            throw CommandError("the game cannot tell \"" + text + "\" apart from row " + std::to_string(d.row) + " (" +
                               codec.ToTerminal(d.entryName) + "): it would read only one of them");
        }
        default: break;
    }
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
    // Rows are checked, and those of --sorted worked out, by the edit, on the
    // archive as it holds it.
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
    if (!sorted_) {
        for (std::size_t i = 0; i < files_.size(); ++i) rows.push_back(hasAfter ? after + static_cast<int>(i) : after);
    }

    if (expectName_ && after < 0) throw UsageError("--expect-name needs a row to check: --after -1 names none");
    const engine::ShownRows expected = ExpectedRow(after, expectName_, names_);

    // All files go in as one edit: either every one of them or none.
    std::vector<engine::NewEntry> entries;
    for (std::size_t i = 0; i < files_.size(); ++i) entries.push_back({DiskPath(files_[i]), stored[i]});
    // The bar follows the bytes of the new archive as they are written.
    TerminalProgress progress("Adding");
    // A row past the table, an archive without room and what keeps --sorted
    // from its rows are the edit's refusals, worded as the command line words
    // them. Of the rows counted on from --after only the first can be missing.
    const auto insert = [&] {
        try {
            EditRows(
                [&] {
                    if (sorted_) {
                        engine::InsertEntries(DiskPath(archive_), entries, std::nullopt, engine::kInLookupOrder, expected,
                                              nullptr, &progress);
                    } else {
                        engine::InsertEntries(DiskPath(archive_), entries, std::nullopt, rows, expected, nullptr,
                                              &progress);
                    }
                },
                [&](std::uint16_t n) { RequireRow(after, n); });
        } catch (const engine::ArchiveError& e) {
            if (sorted_) RefuseSorted(e, archive_, texts, codec);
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
