// extract --manifest and pack: the round trip through a folder, as a user
// runs it.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive_ops.h"
#include "harness.h"

namespace clitest {
namespace {

TEST_F(CliTest, ExtractWithAManifestAndPackGiveTheArchiveBack) {
    // Data out of table order, a gap, a name twice and one that leaves the folder.
    MakeRawArchive(root / "a.slf", "gapBBBBAAAAcc",
                   {{"a.txt", 539, 4}, {"tiles\\b.sti", 535, 4}, {"A.TXT", 543, 2, 1}, {"..\\up.txt", 535, 2}});
    Folder("out");
    RunResult r = RunCli({"extract", "a.slf", "--all", "--paths", "--manifest", "-C", "out"}, root);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "row 2 (A.TXT) written as _tarvelo/row-2-A.TXT\n"
              "row 3 (..\\up.txt) written as _tarvelo/row-3-up.txt\n");
    EXPECT_EQ(ReadBytes(root / "out" / "tiles" / "b.sti"), "BBBB");

    r = RunCli({"pack", "out", "b.slf"}, root);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadBytes(root / "b.slf"), ReadBytes(root / "a.slf"));

    // A changed file, packed over the archive: only with --force.
    WriteBytes(root / "out" / "a.txt", "changed");
    r = RunCli({"pack", "out", "b.slf"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: b.slf already exists; give --force to replace it\n");
    r = RunCli({"pack", "out", "b.slf", "--force"}, root);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli({"list", "b.slf", "--long"}, root);
    EXPECT_EQ(r.out,
              "raw\\\t4\n"
              "0\t539\t7\ta.txt\n"
              "1\t535\t4\ttiles\\b.sti\n"
              "2\t546\t2\tA.TXT\n"
              "3\t535\t2\t..\\up.txt\n");
}

TEST_F(CliTest, PackNamesEveryFileItCannotStoreAndWritesNothing) {
    const fs::path in = Folder("in");
    WriteBytes(in / "ok.txt", "1");
    WriteBytes(in / U8("\xE6\x97\xA5.txt"), "2");  // 日 has no byte in Windows-1251
    std::string tooLong;
#ifndef _WIN32
    // A 261-byte name: its path is longer than the 260 characters a Windows
    // program reaches without long-path support, so it is tried here only.
    fs::create_directory(in / std::string(200, 'd'));
    WriteBytes(in / std::string(200, 'd') / std::string(60, 'f'), "3");
    const std::string d(200, 'd'), f(60, 'f');
    tooLong = "  " + d + "/" + f + ": its name (" + d + "\\" + f +
              ") is 261 bytes long; an entry's name holds at most 255\n";
#endif
    const RunResult r = RunCli({"pack", "in", "a.slf"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvelo-cli: Cannot pack:\n" + tooLong +
                         "  \xE6\x97\xA5.txt: its name has characters without a byte in Windows-1251\n");
    EXPECT_FALSE(fs::exists(root / "a.slf"));
    EXPECT_TRUE(LeftoverTemporaries(root).empty());
}

#ifndef _WIN32
TEST_F(CliTest, SourceDateEpochMakesAPackReproducible) {
    const fs::path in = Folder("in");
    WriteBytes(in / "b.txt", "BB");
    WriteBytes(in / "a.txt", "A");
    RunOptions options;
    options.environment = {"SOURCE_DATE_EPOCH=1000000000"};
    RunResult r = RunCli({"pack", "in", "one.slf"}, root, options);
    ASSERT_EQ(r.status, 0) << r.err;
    fs::last_write_time(in / "a.txt", fs::last_write_time(in / "a.txt") - std::chrono::hours(1000));
    r = RunCli({"pack", "in", "two.slf", "--library-path", "one\\"}, root, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(root / "one.slf").substr(512), ReadBytes(root / "two.slf").substr(512));
    // The game's order, not the folder's.
    EXPECT_EQ(RunCli({"list", "one.slf"}, root).out, "a.txt\nb.txt\n");

    options.environment = {"SOURCE_DATE_EPOCH=soon"};
    r = RunCli({"pack", "in", "three.slf"}, root, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(root / "three.slf"));
}
#endif

}  // namespace
}  // namespace clitest
