// sort: puts the table in the game's lookup order; the data stays where it
// is.
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/names.h"
#include "cli/progress.h"
#include "cli/shared.h"
#include "cli/verify_report.h"
#include "engine/archive_ops.h"
#include "engine/lookup_order.h"

namespace tarvelo::cli {

namespace {

class SortCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd =
            app.add_subcommand("sort", "Put the table in the game's lookup order; the data stays where it is");
        cmd->add_option("ARCHIVE", archive_, "The archive to change")->required();
        AddNameOptions(cmd, names_);
        cmd->footer(std::string(kLookupOrderHelp) + "\n" + app.get_footer());
        return cmd;
    }

    int Run() override {
        const NameCodec codec = MakeCodec(names_);
        TerminalProgress progress("Sorting");
        const engine::SortOutcome sorted = engine::SortArchive(DiskPath(archive_), std::nullopt, &progress);
        progress.Finish();
        // No order lets the game tell equal names apart: say so, as verify would.
        for (const engine::LookupCollision& c : sorted.after.collisions) {
            const std::string rows =
                RowsText(c.rows, [&](std::size_t row) { return sorted.records[row].name; }, codec);
            PrintError("warning: " + rows + " hold names the game cannot tell apart; it reads only one of them");
        }
        return 0;
    }

private:
    std::string archive_;
    NameOptions names_;
};

}  // namespace

std::unique_ptr<Command> MakeSortCommand() { return std::make_unique<SortCommand>(); }

}  // namespace tarvelo::cli
