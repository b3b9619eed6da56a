// verify: the engine checks the header, the table, the data layout and the
// game's lookup order; verify_report words what it finds.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/names.h"
#include "cli/shared.h"
#include "cli/verify_report.h"

namespace tarvelo::cli {

namespace {

// Run reports in two ways: the findings go to standard output, and a failure shows in the exit
// status and in a line on standard error.
class VerifyCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand(
            "verify",
            "Check the header, the table, the data layout and the game's lookup order; exit status 1 when a "
            "problem is found");
        cmd->add_option("ARCHIVE", archive_, "The archive to check")->required();
        cmd->add_flag("--json", json_, "The findings as one JSON document");
        AddNameOptions(cmd, names_);
        // Setting a footer replaces the one a subcommand takes over from the app, so the app's
        // text is added again. It is read at this moment: a footer the app receives later would
        // not appear here.
        cmd->footer(std::string(kLookupOrderHelp) + "\n" + app.get_footer());
        return cmd;
    }

    int Run() override {
        const engine::VerifyFindings findings = engine::VerifyArchive(DiskPath(archive_));
        const NameCodec codec = MakeCodec(names_);
        if (json_) {
            PrintVerifyJson(std::cout, archive_, findings, codec);
        } else {
            PrintVerifyText(std::cout, archive_, findings, codec);
        }
        // This comes first because a lost listing is a failure even for a sound archive;
        // FinishOutput has then already said why.
        if (FinishOutput() != 0) return 1;
        if (!findings.sound()) {
            // Standard error keeps this line out of the JSON document. Two problems in a.slf give
            // "a.slf: 2 problems found".
            PrintError(archive_ + ": " + std::to_string(findings.problems.size()) +
                       (findings.problems.size() == 1 ? " problem found" : " problems found"));
            return 1;
        }
        return 0;
    }

private:
    std::string archive_;
    bool json_ = false;
    NameOptions names_;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand() { return std::make_unique<VerifyCommand>(); }

}  // namespace tarvelo::cli
