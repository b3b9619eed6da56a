// tarvelo-cli: the SLF archive operations for scripts and machines without a
// display. Exit status: 0 success, 1 the operation failed (or verify found
// problems), 2 the command line is not valid, 3 the edit was made but the
// system could not confirm that it reached the disk.
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/stop.h"

namespace {

using namespace tarvelo::cli;

constexpr int kUsageStatus = 2;
constexpr int kUnconfirmedStatus = 3;

const char* const kRowHelp = "Row in table order, counted from 0 as `list --long` prints it";

const char* const kLookupOrderHelp =
    "The game finds an entry by a binary search of the table, comparing names without regard to the case of "
    "ASCII letters (other bytes as they are, so \\ sorts before _ and _ before letters) and skipping records "
    "whose state byte is not 0; an entry out of that order can be invisible to the game. Names that differ only "
    "in letter case are one name to it.";

void AddNameOptions(CLI::App* cmd, NameOptions& names) {
    auto* codePage = cmd->add_option("--codepage", names.codePage,
                                     "Code page of the names inside the archive (default: WINDOWS-1251)")
                         ->type_name("NAME")
                         ->check(CLI::Validator(
                             [](std::string& name) {
                                 return tarvelo::platform::IsKnownCodePage(name) ? std::string()
                                                                                 : "unknown code page " + name;
                             },
                             "", "CODEPAGE"));
    cmd->add_flag("--raw", names.raw, "Pass names as raw bytes both ways, without any conversion")
        ->excludes(codePage);
}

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

    std::function<int()> run;

    NewOptions newOpt;
    auto* cmdNew = app.add_subcommand("new", "Write a new, empty archive");
    cmdNew->add_option("ARCHIVE", newOpt.archive, "The archive to write")->required();
    cmdNew->add_flag("--force", newOpt.force, "Replace an existing file");
    cmdNew->callback([&] { run = [&] { return RunNew(newOpt); }; });

    ListOptions listOpt;
    auto* cmdList = app.add_subcommand("list", "Print the entry names in table order");
    cmdList->add_option("ARCHIVE", listOpt.archive, "The archive to list")->required();
    auto* longFlag = cmdList->add_flag(
        "--long", listOpt.longFormat,
        "First the LibraryPath and the count, then row, data offset, length and name of each entry, "
        "separated by tabs");
    cmdList->add_flag("--json", listOpt.json,
                      "The same as --long as one JSON document; with --raw every byte from 0x80 up in a name is "
                      "written as \\u00XX of its own value")
        ->excludes(longFlag);
    AddNameOptions(cmdList, listOpt.names);
    cmdList->callback([&] { run = [&] { return RunList(listOpt); }; });

    ExtractOptions extractOpt;
    auto* cmdExtract = app.add_subcommand("extract", "Write entries to files");
    cmdExtract->add_option("ARCHIVE", extractOpt.archive, "The archive to read")->required();
    cmdExtract->add_option("ROW", extractOpt.rows, kRowHelp);
    cmdExtract->add_flag("--all", extractOpt.all, "Every entry");
    auto* dirOpt = cmdExtract->add_option("-C,--directory", extractOpt.directory,
                                          "Folder to write into (default: the current folder)")
                       ->type_name("DIR");
    auto* pathsFlag = cmdExtract->add_flag("--paths", extractOpt.paths,
                                           "Recreate the folders of the entry names inside DIR");
    cmdExtract->add_flag("--overwrite", extractOpt.overwrite,
                         "Let a later row replace a file an earlier row of this command wrote (without it, such rows "
                         "are not written and the exit status is 1)");
    cmdExtract->add_option("-o,--output", extractOpt.output, "Write the single chosen row to FILE")
        ->type_name("FILE")
        ->excludes(dirOpt)
        ->excludes(pathsFlag);
    AddNameOptions(cmdExtract, extractOpt.names);
    cmdExtract->footer(
        "Each entry is written under the file-name part of its name (the text after the last \\ or /). Names that "
        "are absolute, start with a drive letter, hold \"..\" or have no file-name part are refused; the other "
        "entries are still written.\n" +
        footer);
    cmdExtract->callback([&] { run = [&] { return RunExtract(extractOpt); }; });

    AddOptions addOpt;
    auto* cmdAdd = app.add_subcommand("add", "Insert files as new entries");
    cmdAdd->add_option("ARCHIVE", addOpt.archive, "The archive to change")->required();
    cmdAdd->add_option("FILE", addOpt.files, "Files to add, in this order")->required();
    auto* afterOpt = cmdAdd->add_option("--after", addOpt.after,
                                        "Put the first file after this row; -1 puts it before all rows "
                                        "(default: after the last row)")
                         ->type_name("ROW");
    auto* nameOpt = cmdAdd->add_option("--name", addOpt.name, "Entry name for a single file")->type_name("NAME");
    cmdAdd->add_option("--prefix", addOpt.prefix, "Text put in front of each file's name, such as tiles\\")
        ->type_name("TEXT")
        ->excludes(nameOpt);
    cmdAdd->add_flag("--sorted", addOpt.sorted,
                     "Put each file at the row the game's lookup order asks for, after any entry whose name sorts "
                     "the same; the archive must be in that order already (see sort)")
        ->excludes(afterOpt);
    cmdAdd->add_option("--expect-name", addOpt.expectName,
                       "Add only while the --after row holds an entry of this name (the archive may have been "
                       "reordered since it was listed)")
        ->type_name("NAME")
        ->needs(afterOpt);
    AddNameOptions(cmdAdd, addOpt.names);
    cmdAdd->callback([&] {
        addOpt.hasAfter = afterOpt->count() > 0;
        addOpt.hasName = nameOpt->count() > 0;
        run = [&] { return RunAdd(addOpt); };
    });

    RemoveOptions removeOpt;
    auto* cmdRemove = app.add_subcommand("remove", "Delete one entry");
    cmdRemove->add_option("ARCHIVE", removeOpt.archive, "The archive to change")->required();
    cmdRemove->add_option("ROW", removeOpt.row, kRowHelp)->required();
    cmdRemove->add_option("--expect-name", removeOpt.expectName,
                          "Remove only while ROW holds an entry of this name (the archive may have been reordered "
                          "since it was listed)")
        ->type_name("NAME");
    AddNameOptions(cmdRemove, removeOpt.names);
    cmdRemove->callback([&] { run = [&] { return RunRemove(removeOpt); }; });

    MoveOptions moveOpt;
    auto* cmdMove = app.add_subcommand("move", "Exchange an entry with its neighbour");
    cmdMove->add_option("ARCHIVE", moveOpt.archive, "The archive to change")->required();
    cmdMove->add_option("ROW", moveOpt.row, kRowHelp)->required();
    auto* upFlag = cmdMove->add_flag("--up", moveOpt.up, "Exchange ROW with the row above it");
    cmdMove->add_flag("--down", moveOpt.down, "Exchange ROW with the row below it")->excludes(upFlag);
    cmdMove->add_option("--expect-name", moveOpt.expectName,
                        "Move only while ROW holds an entry of this name (the archive may have been reordered "
                        "since it was listed)")
        ->type_name("NAME");
    AddNameOptions(cmdMove, moveOpt.names);
    cmdMove->callback([&] { run = [&] { return RunMove(moveOpt); }; });

    VerifyOptions verifyOpt;
    auto* cmdVerify = app.add_subcommand(
        "verify",
        "Check the header, the table, the data layout and the game's lookup order; exit status 1 when a problem "
        "is found");
    cmdVerify->add_option("ARCHIVE", verifyOpt.archive, "The archive to check")->required();
    cmdVerify->add_flag("--json", verifyOpt.json, "The findings as one JSON document");
    AddNameOptions(cmdVerify, verifyOpt.names);
    cmdVerify->footer(std::string(kLookupOrderHelp) + "\n" + footer);
    cmdVerify->callback([&] { run = [&] { return RunVerify(verifyOpt); }; });

    SortOptions sortOpt;
    auto* cmdSort = app.add_subcommand("sort", "Put the table in the game's lookup order; the data stays where it is");
    cmdSort->add_option("ARCHIVE", sortOpt.archive, "The archive to change")->required();
    AddNameOptions(cmdSort, sortOpt.names);
    cmdSort->footer(std::string(kLookupOrderHelp) + "\n" + footer);
    cmdSort->callback([&] { run = [&] { return RunSort(sortOpt); }; });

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
        status = run();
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
