// new: writes a new, empty archive.
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/shared.h"
#include "engine/archive_ops.h"

namespace tarvelo::cli {

namespace {

// Creates an empty archive at the given path. Run refuses an existing path unless --force is
// given, and leaves the writing to the engine.
class NewCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("new", "Write a new, empty archive");
        cmd->add_option("ARCHIVE", archive_, "The archive to write")->required();
        cmd->add_flag("--force", force_, "Replace an existing file");
        return cmd;
    }

    int Run() override {
        std::error_code ec;
        // symlink_status looks at a link itself, not its target, so a link that points nowhere
        // still counts as existing. The error code form reports a failed lookup without throwing.
        if (std::filesystem::exists(std::filesystem::symlink_status(DiskPath(archive_), ec)) && !force_) {
            throw CommandError(archive_ + " already exists; give --force to replace it");
        }
        engine::CreateArchive(DiskPath(archive_));
        return 0;
    }

private:
    std::string archive_;
    bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeNewCommand() { return std::make_unique<NewCommand>(); }

}  // namespace tarvelo::cli
