// The commands of tarvelo-cli. Each is a class of its own that declares its
// subcommand with the options it reads, and runs once the command line has
// been parsed. Run returns the exit status: 0 success, 1 failure (after its
// messages on standard error). Failures may also leave as exceptions
// (CommandError, UsageError, platform::FileError, engine::ArchiveError),
// whose what() is the message to show (a FileError's with its system
// reason, platform::DescribeFileError).
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

namespace CLI {
class App;
}

namespace tarvelo::cli {

inline constexpr const char* kProgramName = "tarvelo-cli";

// The operation failed: exit status 1.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments do not make a valid command: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Command {
public:
    virtual ~Command() = default;
    // Adds the command to app as a subcommand, its options bound to this
    // object, and returns the subcommand. app's footer is already set: a
    // subcommand starts with it.
    virtual CLI::App* Declare(CLI::App& app) = 0;
    // Carries the command out with the options parsed.
    virtual int Run() = 0;
};

// Every command, in the order --help lists them.
std::vector<std::unique_ptr<Command>> AllCommands();

// One for each command, each defined in the command's own file.
std::unique_ptr<Command> MakeNewCommand();
std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeExtractCommand();
std::unique_ptr<Command> MakeAddCommand();
std::unique_ptr<Command> MakeReplaceCommand();
std::unique_ptr<Command> MakeUpdateCommand();
std::unique_ptr<Command> MakeRemoveCommand();
std::unique_ptr<Command> MakeMoveCommand();
std::unique_ptr<Command> MakeVerifyCommand();
std::unique_ptr<Command> MakeSortCommand();
std::unique_ptr<Command> MakePackCommand();

}  // namespace tarvelo::cli
