// tarvelo-cli: the SLF archive operations for scripts and machines without a
// display. Exit status: 0 success, 1 the operation failed (or verify found
// problems), 2 the command line is not valid, 3 the edit was made but the
// system could not confirm that it reached the disk.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/stop.h"

namespace {

using namespace tarvelo::cli;

constexpr int kUsageStatus = 2;
constexpr int kUnconfirmedStatus = 3;

std::string FailureMessage(const CLI::App*, const CLI::Error& e) {
    return std::string(kProgramName) + ": " + e.what() + "\nRun with --help for more information.\n";
}

}  // namespace

int main(int argc, char** argv) {
    tarvelo::platform::UseUtf8StandardStreams();
    CLI::App app{"Tarvelo: SLF archives of JA2 from the command line.", kProgramName};
    app.set_version_flag("--version", std::string(kProgramName) + " " + TARVELO_VERSION);
    app.require_subcommand(1);
    app.failure_message(FailureMessage);
    const std::string footer =
        "Names are converted between the terminal's UTF-8 and the archive's code page (WINDOWS-1251 unless "
        "--codepage names another); --raw passes their bytes unchanged.\n"
        "Exit status: 0 success, 1 the operation failed or verify found problems (an archive is then as it was), "
        "2 a usage error, 3 the edit was made but the system could not confirm that it reached the disk.";
    app.footer(footer);

    // The command the parse chose; each command's options live in its own
    // object, which must outlast the parse.
    const std::vector<std::unique_ptr<Command>> commands = AllCommands();
    Command* chosen = nullptr;
    for (const std::unique_ptr<Command>& command : commands) {
        command->Declare(app)->callback([&chosen, c = command.get()] { chosen = c; });
    }

    try {
        // Arguments as UTF-8, whatever the system's own code page.
        std::vector<std::string> args = tarvelo::platform::CommandLineArguments(argc, argv);
        std::vector<char*> argvUtf8;
        for (std::string& a : args) argvUtf8.push_back(a.data());
        app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kUsageStatus;
    }

    // Ctrl-C, a hang-up or kill's default signal during an edit: the edit
    // stops at its next safe point and undoes itself; the program then ends
    // by that signal.
    tarvelo::platform::InstallStopHandlers();
    tarvelo::platform::StopScope stop;
    int status = 1;
    try {
        status = chosen->Run();
    } catch (const UsageError& e) {
        std::cerr << kProgramName << ": " << e.what() << "\nRun with --help for more information.\n";
        status = kUsageStatus;
    } catch (const tarvelo::platform::DurabilityError& e) {
        std::cerr << kProgramName << ": " << tarvelo::platform::DescribeFileError(e)
                  << " (do not repeat the command: it was carried out)\n";
        status = kUnconfirmedStatus;
    } catch (const tarvelo::platform::Stopped& e) {
        std::cerr << kProgramName << ": " << e.what() << "; the archive is as it was\n";
        return 1;  // the stop scope ends the program by the signal
    } catch (const tarvelo::platform::FileError& e) {
        // The platform's text and the system's reason beside it.
        std::cerr << kProgramName << ": " << tarvelo::platform::DescribeFileError(e) << '\n';
    } catch (const std::exception& e) {
        // CommandError and engine::ArchiveError carry texts meant for the user.
        std::cerr << kProgramName << ": " << e.what() << '\n';
    }
    // The command has finished: its status says what was done, so a late
    // stop request is not honoured by ending with the signal.
    tarvelo::platform::ClearStopRequest();
    return status;
}
