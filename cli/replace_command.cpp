// replace: puts a file's bytes in place of one entry's data, the entry kept
// in its row under its name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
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

class ReplaceCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("replace", "Put a file's bytes in place of one entry's data");
        cmd->add_option("ARCHIVE", archive_, "The archive to change")->required();
        // With --name the one argument after ARCHIVE is the file: CLI11 fills
        // the positionals in order, so both are read as text and sorted out
        // in Run.
        cmd->add_option("ROW", first_, std::string(kRowHelp) + "; left out with --name")->required();
        // Not marked required, because with --name the file has already landed in first_; Run
        // reports it when it is missing after a ROW.
        cmd->add_option("FILE", second_, "The file whose bytes the entry is to hold");
        nameOpt_ = cmd->add_option("--name", name_,
                                   "The entry to replace, by its name as the game compares names (ASCII letters "
                                   "in either case), in place of ROW")
                       ->type_name("NAME");
        cmd->add_option("--expect-name", expectName_,
                        "Replace only while ROW holds an entry of this name (the archive may have been "
                        "reordered since it was listed)")
            ->type_name("NAME")
            ->excludes(nameOpt_);
        AddNameOptions(cmd, names_);
        return cmd;
    }

    int Run() override;

private:
    // The entry --name names, as the edit looks it up.
    engine::EntryCalled Called(const NameCodec& codec) const;
    // The edit's refusals of that name, in the command line's words.
    [[noreturn]] void RefuseName(const engine::ArchiveError& e, const NameCodec& codec) const;

    std::string archive_;
    std::string first_;   // ROW, or FILE with --name
    std::string second_;  // FILE after a ROW
    // Kept from Declare so that Run can ask whether --name was given at all, which an empty name_
    // could not tell.
    CLI::Option* nameOpt_ = nullptr;
    std::string name_;
    std::optional<std::string> expectName_;  // the name ROW must hold
    NameOptions names_;
};

engine::EntryCalled ReplaceCommand::Called(const NameCodec& codec) const {
    return {ArchiveBytesOf(engine::NewEntryName(name_), codec, name_)};
}

void ReplaceCommand::RefuseName(const engine::ArchiveError& e, const NameCodec& codec) const {
    using Kind = engine::ArchiveError::Kind;
    if (e.kind() == Kind::NoSuchName) throw CommandError("no entry of " + archive_ + " is called \"" + name_ + "\"");
    if (e.kind() == Kind::SameName) {
        std::string which;
        for (const engine::ArchiveError::Details::NamedRow& r : e.details().rows) {
            which += (which.empty() ? "" : ", ") + EntryText(static_cast<int>(r.row), codec.ToTerminal(r.name));
        }
        throw CommandError("more than one entry is called \"" + name_ + "\" (" + which + "); give the ROW instead");
    }
    throw e;
}

int ReplaceCommand::Run() {
    const bool byName = nameOpt_->count() > 0;
    if (byName && !second_.empty()) throw UsageError("--name takes the place of ROW: give only ARCHIVE and FILE");
    if (!byName && second_.empty()) throw UsageError("give the ROW of the entry to replace and the FILE, or --name NAME FILE");
    const std::string& file = byName ? first_ : second_;
    int row = 0;
    if (!byName) {
        try {
            std::size_t used = 0;
            row = std::stoi(first_, &used);
            if (used != first_.size()) throw std::invalid_argument(first_);
        } catch (const std::logic_error&) {
            throw UsageError("ROW: " + first_ + " is not a row number");
        }
    }
    RequireRegularFile(file);
    std::error_code ec;
    if (fs::equivalent(DiskPath(file), DiskPath(archive_), ec)) {
        throw CommandError("an entry of the archive cannot be replaced by the archive itself");
    }

    // A row the command line names is checked, and the row of a name found,
    // by the edit itself, on the archive as it holds it.
    TerminalProgress progress("Replacing");
    if (byName) {
        const NameCodec codec = MakeCodec(names_);
        const engine::EntryCalled called = Called(codec);
        try {
            engine::ReplaceEntry(DiskPath(archive_), called, DiskPath(file), &progress);
        } catch (const engine::ArchiveError& e) {
            RefuseName(e, codec);
        }
        return 0;
    }
    const engine::ShownRows expected = ExpectedRow(row, expectName_, names_);
    EditRows([&] { engine::ReplaceEntry(DiskPath(archive_), row, DiskPath(file), std::nullopt, &progress, expected); },
             [&](std::uint16_t n) { RequireRow(row, n); });
    return 0;
}

}  // namespace

std::unique_ptr<Command> MakeReplaceCommand() { return std::make_unique<ReplaceCommand>(); }

}  // namespace tarvelo::cli
