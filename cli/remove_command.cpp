// remove: deletes one entry, its record and its data.
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/progress.h"
#include "cli/shared.h"
#include "engine/archive_ops.h"

namespace tarvelo::cli {

namespace {

// Deletes the entry at one row through the engine, showing progress meanwhile. Declare binds the
// options to the fields that Run reads later, so the object must outlive the parse. The row is not
// checked beforehand: the edit refuses it, and RequireRow then words the message.
class RemoveCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("remove", "Remove one entry");
        cmd->add_option("ARCHIVE", archive_, "The archive to change")->required();
        cmd->add_option("ROW", row_, kRowHelp)->required();
        cmd->add_option("--expect-name", expectName_,
                        "Remove only while ROW holds an entry of this name (the archive may have been reordered "
                        "since it was listed)")
            ->type_name("NAME");
        AddNameOptions(cmd, names_);
        return cmd;
    }

    int Run() override {
        const engine::ShownRows expected = ExpectedRow(row_, expectName_, names_);
        // Declared outside the edit because the lambda passes its address; on a failure it is
        // destroyed before main's handler prints the message.
        TerminalProgress progress("Removing");
        EditRows([&] { engine::RemoveEntry(DiskPath(archive_), row_, std::nullopt, &progress, expected); },
                 [&](std::uint16_t count) { RequireRow(row_, count); });
        return 0;
    }

private:
    std::string archive_;
    int row_ = 0;
    std::optional<std::string> expectName_;  // the name ROW must hold
    NameOptions names_;
};

}  // namespace

std::unique_ptr<Command> MakeRemoveCommand() { return std::make_unique<RemoveCommand>(); }

}  // namespace tarvelo::cli
