// move: moves an entry one row up or down; the neighbour takes its row.
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/shared.h"
#include "engine/archive_ops.h"

namespace tarvelo::cli {

namespace {

// Runs the move as a single swap of two neighbouring rows inside the archive. Declare binds the
// parsed options to the fields, so the object has to live until Run reads them. Run settles the
// direction first, then prepares the expected name, and leaves the row checks to EditRows, which
// words a refusal around the row the user typed.
class MoveCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("move", "Move an entry one row up or down");
        cmd->add_option("ARCHIVE", archive_, "The archive to change")->required();
        cmd->add_option("ROW", row_, kRowHelp)->required();
        auto* upFlag = cmd->add_flag("--up", up_, "Move the entry at ROW one row up");
        cmd->add_flag("--down", down_, "Move the entry at ROW one row down")->excludes(upFlag);
        cmd->add_option("--expect-name", expectName_,
                        "Move only while ROW holds an entry of this name (the archive may have been reordered "
                        "since it was listed)")
            ->type_name("NAME");
        AddNameOptions(cmd, names_);
        return cmd;
    }

    int Run() override {
        if (up_ == down_) throw UsageError("move needs exactly one of --up and --down");
        const engine::ShownRows expected = ExpectedRow(row_, expectName_, names_);
        // The swap takes the upper row of the pair: for row 5, --down passes 5 (rows 5 and 6) and
        // --up passes 4 (rows 4 and 5).
        EditRows([&] { engine::SwapWithNext(DiskPath(archive_), up_ ? row_ - 1 : row_, std::nullopt, expected); },
                 [&](std::uint16_t count) {
                     RequireRow(row_, count);
                     if (up_ && row_ == 0) throw CommandError("row 0 is the first row; it cannot move up");
                     // RequireRow has thrown for an empty archive by now, so count - 1 is a real
                     // row: with 4 entries, row 3 cannot go down.
                     if (down_ && row_ == count - 1) {
                         throw CommandError("row " + std::to_string(row_) + " is the last row; it cannot move down");
                     }
                 });
        return 0;
    }

private:
    std::string archive_;
    int row_ = 0;
    bool up_ = false;
    bool down_ = false;
    std::optional<std::string> expectName_;  // the name ROW must hold
    NameOptions names_;
};

}  // namespace

std::unique_ptr<Command> MakeMoveCommand() { return std::make_unique<MoveCommand>(); }

}  // namespace tarvelo::cli
