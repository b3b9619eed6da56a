/*
 * Calls each command's factory once and hands the caller ownership of the new objects; a command
 * not pushed here is absent from the list.
 */
#include "cli/command.h"

namespace tarvelo::cli {

std::vector<std::unique_ptr<Command>> AllCommands() {
    // Filled by push_back: a braced initializer list would copy its elements, which unique_ptr
    // forbids.
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeNewCommand());
    commands.push_back(MakeListCommand());
    commands.push_back(MakeExtractCommand());
    commands.push_back(MakeAddCommand());
    commands.push_back(MakeReplaceCommand());
    commands.push_back(MakeUpdateCommand());
    commands.push_back(MakeRemoveCommand());
    commands.push_back(MakeMoveCommand());
    commands.push_back(MakeVerifyCommand());
    commands.push_back(MakeSortCommand());
    commands.push_back(MakePackCommand());
    return commands;
}

}  // namespace tarvelo::cli
