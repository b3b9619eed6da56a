// The command line itself: usage errors, help, version, archives that are
// not there, and the progress bar.
#include <string>
#include <vector>

#include "harness.h"

namespace clitest {
namespace {

// Runs the program through RunCli in the fixture's root folder and judges each run by its exit
// status, its two output streams and, where nothing may change, the folder's contents. Status 2
// stands for a wrong command line, 1 for work that failed and 0 for success. Arguments name files
// relative to root, so a test puts what it needs there before its first run.
const std::vector<std::string> kCommands = {"new", "list", "extract", "add", "remove", "move", "verify", "sort", "pack"};

TEST_F(CliTest, UsageErrorsExitWithTwoAndChangeNothing) {
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"b.txt", "BB"}});
    // Taken once, after the archive is made: a stray x.bin or a changed data.slf after a run shows
    // up as a difference.
    const auto before = Snapshot(root);
    // data.slf exists and has rows 0 and 1, so a refusal has to come from the arguments: remove
    // with 0 and 1 fails for giving two rows, not for a row out of range.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"list"},
        {"list", "data.slf", "--bogus"},
        {"list", "data.slf", "--long", "--json"},
        {"list", "data.slf", "--raw", "--codepage", "KOI8-R"},
        {"list", "data.slf", "--codepage", "NO-SUCH-PAGE"},
        {"extract", "data.slf"},
        {"extract", "data.slf", "0", "--all"},
        {"extract", "data.slf", "0", "1", "-o", "x.bin"},
        {"extract", "data.slf", "--all", "-o", "x.bin"},
        {"extract", "data.slf", "0", "-o", "x.bin", "--paths"},
        {"remove", "data.slf"},
        {"remove", "data.slf", "0", "1"},
        {"new"},
        {"sort"},
        {"sort", "data.slf", "--json"},
        {"verify", "data.slf", "--json", "--long"},
        {"extract", "data.slf", "0", "--manifest"},
        {"extract", "data.slf", "--all", "--manifest", "--overwrite"},
        {"pack"},
        {"pack", "folder"},
        {"pack", "folder", "x.slf", "--order", "random"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        // rfind from position 0 can match only at the very start, so 0 means that the message
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("tarvelo-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Run with --help for more information."), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(root), before);
    }
}

TEST_F(CliTest, HelpOnEveryCommandAndVersion) {
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command);
        const RunResult r = RunCli({command, "--help"}, root);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Usage: tarvelo-cli " + command), std::string::npos) << r.out;
    }
    const RunResult help = RunCli({"--help"}, root);
    EXPECT_EQ(help.status, 0);
    // The spaces on both sides keep a command from being found inside a longer word: add is looked
    // for as "  add ".
    for (const std::string& command : kCommands) EXPECT_NE(help.out.find("  " + command + " "), std::string::npos);
    EXPECT_NE(RunCli({"list", "--help"}, root).out.find("\\u00XX"), std::string::npos);

    const RunResult version = RunCli({"--version"}, root);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tarvelo-cli 1.1\n");
}

TEST_F(CliTest, AMissingArchiveFailsEveryCommandAlike) {
    // add gets a source that exists, so that its failure can only be about the archive.
    WriteBytes(root / "one.txt", "1");
    const std::vector<std::vector<std::string>> cases = {
        {"list", "nothere.slf"},
        {"list", "nothere.slf", "--json"},
        {"extract", "nothere.slf", "--all"},
        {"extract", "nothere.slf", "0", "-o", "x.bin"},
        {"add", "nothere.slf", "one.txt"},
        {"remove", "nothere.slf", "0"},
        {"move", "nothere.slf", "0", "--down"},
        {"verify", "nothere.slf"},
        {"verify", "nothere.slf", "--json"},
        {"sort", "nothere.slf"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tarvelo-cli: Cannot open file nothere.slf: " + Reason(Why::NoSuchFile) + "\n");
        // one.txt alone may remain: neither an empty nothere.slf nor an x.bin is created.
        EXPECT_EQ(Snapshot(root), (std::map<std::string, std::string>{{"one.txt", "1"}}));
    }
}

// Long work draws a bar when standard error is a terminal; the other tests
// see that nothing is drawn otherwise (their standard error stays empty).
TEST_F(CliTest, ProgressBarOnlyOnATerminal) {
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"b.txt", "BB"}, {"c.txt", "C"}});
    MakeArchive(root / "unsorted.slf", {{"b.txt", "BB"}, {"a.txt", "AAAA"}});
    WriteBytes(root / "new.bin", "new");
    WriteBytes(Folder("changed") / "a.txt", "changed");
    Folder("out");
    // The order matters, as the runs share their files: data.slf goes from three entries to four
    // with add and back to three with remove, and pack takes the folder that the extractions have
    // filled.
    const std::vector<std::vector<std::string>> cases = {
        {"extract", "data.slf", "--all", "-C", "out"},
        {"replace", "data.slf", "0", "new.bin"},
        {"add", "data.slf", "new.bin"},
        {"remove", "data.slf", "1"},
        {"sort", "unsorted.slf"},
        {"extract", "data.slf", "--all", "--manifest", "-C", "out"},
        {"pack", "out", "packed.slf"},
        {"update", "data.slf", "changed"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        // Leaves the loop instead of skipping the test, so that the check without a terminal below
        // still runs.
        if (!kCanStartOnTerminal) break;
        const RunResult onTerminal = RunCli(args, root, /*stderrIsTerminal=*/true);
        EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
        EXPECT_NE(onTerminal.err.find("] 100%"), std::string::npos) << onTerminal.err;
        EXPECT_EQ(onTerminal.err.find("tarvelo-cli:"), std::string::npos) << onTerminal.err;
    }
    const RunResult piped = RunCli({"extract", "data.slf", "--all", "-C", "out"}, root);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace clitest
