// pack: a new archive from a folder, rebuilt byte for byte from the folder's
// manifest when it has one (extract --manifest writes it).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/progress.h"
#include "cli/shared.h"
#include "engine/archive_ops.h"

namespace tarvelo::cli {

namespace {

// SOURCE_DATE_EPOCH, when set: the time stamp of every entry.
std::optional<std::int64_t> SourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    // A variable that is set but empty counts as not set.
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    // The whole text must be used up: 12x stops at the x, and text without digits leaves end at
    // its start. Both are refused, as are negative numbers and values out of range.
    if (*end != '\0' || errno != 0 || seconds < 0) {
        throw UsageError("SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"" + std::string(text) + "\"");
    }
    return seconds;
}

// Gathers the options into engine::PackOptions and lets the engine do the packing. Run settles the
// time stamp and the library path first, so a bad value ends the command before the folder is
// touched.
class PackCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("pack", "Build a new archive from the files of a folder");
        cmd->add_option("FOLDER", folder_, "The folder to pack")->required();
        cmd->add_option("ARCHIVE", archive_, "The archive to write")->required();
        cmd->add_flag("--force", force_, "Replace an existing file");
        cmd->add_option("--library-path", libraryPath_,
                        "The archive's library path (default: as `new` derives it from ARCHIVE's name, or the "
                        "manifest's)")
            ->type_name("TEXT");
        cmd->add_option("--order", order_,
                        "Without a manifest: lookup (the game's lookup order, the default) or folder (by path, part "
                        "by part)")
            ->transform(CLI::CheckedTransformer(
                std::map<std::string, engine::PackOrder>{{"lookup", engine::PackOrder::Lookup},
                                                         {"folder", engine::PackOrder::Folder}}))
            ->type_name("lookup|folder");
        AddNameOptions(cmd, names_);
        // A footer set here takes the place of the one inherited from app, so the general text is
        // added at the end. It is read while Declare runs, which means that app's footer must be
        // set before the commands are declared.
        cmd->footer(
            "With the file tarvelo-manifest.txt in FOLDER (written by extract --manifest), the archive it describes "
            "is rebuilt from the files it names: byte for byte what was unpacked, but for the files changed since. "
            "Without it, every regular file below FOLDER becomes an entry named by its path inside FOLDER, \\ "
            "between the parts, its time stamp the file's last change (SOURCE_DATE_EPOCH, when set, for every "
            "entry). Nothing is written when a file cannot be stored: each one is named.\n" +
            app.get_footer());
        return cmd;
    }

    int Run() override {
        engine::PackOptions options;
        options.order = order_;
        options.replace = force_;
        options.time = SourceDateEpoch();
        // Only a path given on the command line is passed on; otherwise the field keeps its
        // initial value and the engine applies its default.
        if (libraryPath_) {
            const std::optional<std::string> bytes = MakeCodec(names_).ToArchive(*libraryPath_);
            // A character without a byte in the code page is a usage error, not replaced by a
            // similar one.
            if (!bytes) throw UsageError("the library path " + *libraryPath_ + " has characters outside the code page");
            options.libraryPath = engine::NewEntryName(*bytes);
        }
        TerminalProgress progress("Packing");
        try {
            engine::PackFolder(DiskPath(folder_), DiskPath(archive_), options, &progress);
        } catch (const engine::PackError& e) {
            // Ends the progress display before the exception leaves, as main prints the message
            // only afterwards.
            progress.Finish();
            const auto& problems = e.problems();
            // Only when the existing archive is the sole problem is the message replaced by one
            // that names --force. With several problems the engine's own error goes on, so that
            // none is hidden.
            if (problems.size() == 1 && problems.front().kind == engine::PackProblem::Kind::ArchiveExists) {
                throw CommandError(archive_ + " already exists; give --force to replace it");
            }
            // A bare throw passes on the original exception with its full type and list of
            // problems.
            throw;
        }
        return 0;
    }

private:
    std::string folder_;
    std::string archive_;
    bool force_ = false;
    // Optional, so that an empty path given on purpose differs from none given.
    std::optional<std::string> libraryPath_;
    engine::PackOrder order_ = engine::PackOrder::Lookup;
    NameOptions names_;
};

}  // namespace

std::unique_ptr<Command> MakePackCommand() { return std::make_unique<PackCommand>(); }

}  // namespace tarvelo::cli
