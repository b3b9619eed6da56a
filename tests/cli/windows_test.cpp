// tarvelo-cli on Windows: arguments that hold any script arrive whole (the
// UTF-16 command line), paths with backslashes, archives another program
// holds.
#include <map>
#include <string>
#include <vector>

#include "engine/archive_ops.h"
#include "harness.h"

namespace clitest {
namespace {

// Drives whole sequences of commands on one archive, where each run builds on what the runs before
// it left on disk. Paths go to RunCli as UTF-8 text, while U8 turns the same text into a path for
// the test's own file access. The last test holds the archive open for sole use during its edits
// and compares its bytes once the hold has ended.
TEST_F(CliTest, NamesOutsideWindows1251OnTheCommandLine) {
    const std::string folder = "日本語 Ωμέγα 😀";
    const std::string archive = folder + "\\архив 中文 😀.slf";
    fs::create_directory(root / U8(folder));
    WriteBytes(root / U8(folder) / U8("新しい Δ.bin"), "DATA");

    RunResult r = RunCli({"new", archive}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    // The file's own name has no Windows-1251 form: the entry is named.
    r = RunCli({"add", archive, folder + "\\新しい Δ.bin", "--name", "новый.bin"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    // The same source without --name: the entry would take the file's own name, so the add is
    // refused, and the listing below must still show one entry.
    r = RunCli({"add", archive, folder + "\\新しい Δ.bin"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: the name \"新しい Δ.bin\" cannot be written in the code page WINDOWS-1251\n");

    r = RunCli({"list", archive}, root);
    EXPECT_EQ(r.out, "новый.bin\n");
    r = RunCli({"extract", archive, "0", "-o", folder + "\\出力 😀.bin"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(root / U8(folder) / U8("出力 😀.bin")), "DATA");
    r = RunCli({"verify", archive}, root);
    EXPECT_EQ(r.out, archive + ": sound, 1 entry\n");

    r = RunCli({"remove", folder + "\\нет 無.slf", "0"}, root);
    EXPECT_EQ(r.status, 1);
    // The file's name, then the system's reason.
    EXPECT_EQ(r.err.rfind("tarvelo-cli: Cannot open file " + folder + "\\нет 無.slf: ", 0), 0u) << r.err;
    // The three are the archive, the source file and the extracted file; the folder itself is not
    // counted.
    EXPECT_EQ(Snapshot(root).size(), 3u) << "no temporary archive is left";
}

TEST_F(CliTest, BackslashPaths) {
    const fs::path sub = Folder("sub");
    fs::create_directory(sub / "deeper");
    WriteBytes(sub / "one.txt", "11111");
    const std::string archive = Text(root) + "\\sub\\deeper\\a.slf";
    MakeArchive(U8(archive), {{"a.txt", "AAAA"}, {"tiles\\grass.sti", "GRASS"}});

    // Rows start as a.txt, tiles\grass.sti. Adding after row 0 puts one.txt in row 1, and moving
    // row 1 up makes it row 0, the order the listing below expects.
    EXPECT_EQ(RunCli({"add", "sub\\deeper\\a.slf", "sub\\one.txt", "--after", "0"}, root).status, 0);
    EXPECT_EQ(RunCli({"move", ".\\sub\\deeper\\a.slf", "1", "--up"}, root).status, 0);
    const RunResult r = RunCli({"extract", archive, "--all", "--paths", "-C", "sub\\out"}, root);
    EXPECT_EQ(r.status, 1) << "the folder does not exist yet";
    fs::create_directory(sub / "out");
    // Run from sub, so both the archive and the output folder are found from there and not from
    // root.
    EXPECT_EQ(RunCli({"extract", "deeper\\a.slf", "--all", "--paths", "-C", "out"}, sub).status, 0);
    EXPECT_EQ(RunCli({"list", "sub/deeper\\a.slf"}, root).out, "one.txt\na.txt\ntiles\\grass.sti\n");
    // With --paths the backslash in an entry's name becomes a folder on disk, which Snapshot
    // writes with a forward slash.
    EXPECT_EQ(Snapshot(sub / "out"), (std::map<std::string, std::string>{
                                         {"one.txt", "11111"}, {"a.txt", "AAAA"}, {"tiles/grass.sti", "GRASS"}}));
}

// An archive that another program holds for its sole use is not edited, and
// the user is told which file could not be had.
TEST_F(CliTest, ArchiveHeldByAnotherProgram) {
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"b.txt", "BB"}});
    WriteBytes(root / "one.txt", "1");
    const std::string before = ReadBytes(root / "data.slf");
    {
        // Lives only in this block: the hold must be gone before the archive is read again below.
        SoleUseHold held(root / "data.slf");
        // Each edit would be valid on a free archive: one.txt exists, and row 0 has a row below it
        // to move past.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"add", "data.slf", "one.txt"}, {"remove", "data.slf", "0"}, {"move", "data.slf", "0", "--down"}}) {
            SCOPED_TRACE(args[0]);
            const RunResult r = RunCli(args, root);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "tarvelo-cli: Cannot open file data.slf: in use by another program\n");
        }
    }
    EXPECT_EQ(ReadBytes(root / "data.slf"), before);
    EXPECT_EQ(LeftoverTemporaries(root), std::vector<std::string>{});
}

}  // namespace
}  // namespace clitest
