// What tarvelo-cli says and leaves when things go wrong around an edit:
// entries that would replace one another on extraction, an archive another
// program holds, a change the disk cannot confirm, and Ctrl-C, a hang-up or
// kill's default signal in the middle of an edit.
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/archive_ops.h"
#include "harness.h"

namespace clitest {
namespace {

namespace engine = tarvelo::engine;

// ----------------------------------------------------- extract collisions

TEST_F(CliTest, ExtractReportsEntriesThatWouldReplaceOneAnother) {
    MakeArchive(root / "data.slf", {
                                       {"a.txt", "AAAA"},
                                       {"dir\\a.txt", "BB"},
                                       {"b.txt", "C"},
                                       {"a.txt", "DDD"},
                                       {"B.TXT", "E"},
                                   });
    const std::string replaces0 = " would replace out/a.txt, written for row 0 (a.txt); give --overwrite to let later "
                                  "rows replace earlier ones\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after "extract data.slf --all -C out"
        int status;
        std::string err;
        std::map<std::string, std::string> written;
        bool caseBlindDisk = false;  // out/B.TXT is another name of out/b.txt
    };
    const std::vector<Case> cases = {
        {"the first of the same name is written, the others named",
         {},
         1,
         "tarvelo-cli: row 1 (dir\\a.txt) was not written: it" + replaces0 +
             "tarvelo-cli: row 3 (a.txt) was not written: it" + replaces0,
         {{"a.txt", "AAAA"}, {"b.txt", "C"}, {"B.TXT", "E"}}},
        {"--overwrite lets the last one stand", {"--overwrite"}, 0, "",
         {{"a.txt", "DDD"}, {"b.txt", "C"}, {"B.TXT", "E"}}},
        {"with --paths only the true twins meet",
         {"--paths"},
         1,
         "tarvelo-cli: row 3 (a.txt) was not written: it" + replaces0,
         {{"a.txt", "AAAA"}, {"dir/a.txt", "BB"}, {"b.txt", "C"}, {"B.TXT", "E"}}},
        {"names that differ in case meet on a disk that ignores case",
         {"--paths"},
         1,
         "tarvelo-cli: row 3 (a.txt) was not written: it" + replaces0 +
             "tarvelo-cli: row 4 (B.TXT) was not written: it would replace out/B.TXT, written for row 2 (b.txt); give "
             "--overwrite to let later rows replace earlier ones\n",
         {{"a.txt", "AAAA"}, {"dir/a.txt", "BB"}, {"b.txt", "C"}, {"B.TXT", "C"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = Folder("out");
        if (c.caseBlindDisk) {
            WriteBytes(out / "b.txt", "old");
            fs::create_hard_link(out / "b.txt", out / "B.TXT");
        }
        std::vector<std::string> args = {"extract", "data.slf", "--all", "-C", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Snapshot(out), c.written);
    }
}

// ------------------------------------------------------ in use, unconfirmed

TEST_F(CliTest, AnArchiveHeldByAnotherProgramIsNamedSo) {
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"b.txt", "BB"}});
    const std::string before = ReadBytes(root / "data.slf");
    const int held = ::open((root / "data.slf").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list", "data.slf"}, {"remove", "data.slf", "0"}, {"move", "data.slf", "0", "--down"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarvelo-cli: Cannot open file data.slf: in use by another program\n");
    }
    ::close(held);
    EXPECT_EQ(ReadBytes(root / "data.slf"), before);
}

// A file under the name of the archive's journal that someone who may not
// write the archive could have put there (here a link) is never applied:
// listing and extraction go on and warn, edits refuse, and the link stays.
TEST_F(CliTest, AJournalNotWrittenByTheArchivesOwnerIsIgnoredWithAWarning) {
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"b.txt", "BB"}});
    WriteBytes(root / "notes.txt", "somebody's notes");
    fs::create_symlink("notes.txt", root / "data.slf.tarvelo-journal");
    const std::string before = ReadBytes(root / "data.slf");
    const std::string warning = "tarvelo-cli: warning: " + Text(root / "data.slf.tarvelo-journal") +
                                " was ignored: it lies under the name of the archive's journal but was not written "
                                "by the archive's owner (or others may change it); move it away to edit the archive\n";

    RunResult r = RunCli({"list", "data.slf"}, root);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.txt\nb.txt\n");
    EXPECT_EQ(r.err, warning);
    r = RunCli({"extract", "data.slf", "0", "-o", "a.out"}, root);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(ReadBytes(root / "a.out"), "AAAA");
    r = RunCli({"move", "data.slf", "0", "--down"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("was not written by the archive's owner"), std::string::npos) << r.err;

    EXPECT_EQ(ReadBytes(root / "data.slf"), before);
    EXPECT_TRUE(fs::is_symlink(root / "data.slf.tarvelo-journal"));
}

// The flush of the folder after the new archive took the old one's place
// fails: the edit is made, and the exit status and the message say so. A
// move whose journal cannot be flushed is not made at all.
TEST_F(CliTest, AnEditTheDiskCannotConfirmExitsWithThree) {
    WriteBytes(root / "one.txt", "11111");
    const std::string unconfirmed =
        "tarvelo-cli: The change was made, but the system could not confirm that it reached the disk: "
        "Input/output error (do not repeat the command: it was carried out)\n";
    struct Case {
        std::vector<std::string> args;
        int flushesThatWork;
        std::function<void(const fs::path&)> sameEdit;  // nullptr: nothing changes
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"add", "data.slf", "one.txt"}, 0,
         [&](const fs::path& a) { engine::InsertEntry(a, root / "one.txt", "one.txt", 3, 2); }, 3, unconfirmed},
        {{"remove", "data.slf", "1"}, 0, [](const fs::path& a) { engine::RemoveEntry(a, 1, 3); }, 3, unconfirmed},
        // The journal's name is flushed first, then the removal of the journal.
        {{"move", "data.slf", "0", "--down"}, 1, [](const fs::path& a) { engine::SwapWithNext(a, 0, 3); }, 3,
         unconfirmed},
        {{"move", "data.slf", "0", "--down"}, 0, nullptr, 1, "tarvelo-cli: Stream write error: Input/output error\n"},
    };
    const std::vector<Entry> three = {{"a.txt", "AAAA"}, {"b.txt", "BB"}, {"c.txt", "C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + ", " + std::to_string(c.flushesThatWork) + " folder flushes work");
        MakeArchive(root / "data.slf", three);
        const fs::path want = Folder("want") / "data.slf";
        MakeArchive(want, three);
        if (c.sameEdit) c.sameEdit(want);
        RunOptions options;
        options.environment = {std::string("LD_PRELOAD=") + TARVELO_UNFLUSHABLE_FOLDERS,
                               "ASAN_OPTIONS=verify_asan_link_order=0",
                               "TARVELO_TEST_FOLDER_FLUSHES_THAT_WORK=" + std::to_string(c.flushesThatWork)};
        const RunResult r = RunCli(c.args, root, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadBytes(root / "data.slf"), ReadBytes(want));
        EXPECT_EQ(Snapshot(root).size(), 3u) << "data.slf, one.txt and want/data.slf, nothing else";
    }
}

// ------------------------------------------------------------- signals

// Each edit gets a signal (another one for each edit) at a random moment
// while it works on an archive on disk: it ends by the signal with the
// archive as it was and nothing left, or, when the signal came too late to
// stop it, it finishes. Run it repeatedly for more moments.
TEST_F(CliTest, AnInterruptedEditLeavesTheOldArchiveAndNothingElse) {
    // On disk, where flushing takes time.
    const fs::path work = fs::temp_directory_path() / ("tarvelo_cli_signals_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    WriteBytes(work / "add.bin", std::string(2 << 20, 'n'));
    const std::vector<Entry> entries = {
        {"a.bin", std::string(2 << 20, 'a')}, {"b.bin", std::string(1 << 20, 'b')}, {"c.txt", "C"}};
    MakeArchive(work / "data.slf", entries);
    const std::string before = ReadBytes(work / "data.slf");
    const std::vector<std::pair<std::vector<std::string>, int>> edits = {
        {{"add", "data.slf", "add.bin"}, SIGINT},
        {{"remove", "data.slf", "0"}, SIGTERM},
        {{"move", "data.slf", "0", "--down"}, SIGHUP}};
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The program's own start and end, which a listing also takes: the
    // signals are aimed at the time the edit takes beyond that.
    const auto timed = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunCli(args, work).status, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    const auto startAndEnd = timed({"list", "data.slf"});
    int runs = 0, stopped = 0;
    for (const auto& [edit, sig] : edits) {
        WriteBytes(work / "data.slf", before);
        const auto took = timed(edit);
        const std::string after = ReadBytes(work / "data.slf");
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(edit[0] + ", signal " + std::to_string(sig));
            WriteBytes(work / "data.slf", before);
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
                startAndEnd + (took - startAndEnd) * std::uniform_real_distribution<double>(0.0, 0.8)(random));
            RunOptions options;
            options.meanwhile = [&](int pid) {
                std::this_thread::sleep_for(delay);
                ::kill(pid, sig);
            };
            const RunResult r = RunCli(edit, work, options);
            ++runs;
            const std::string now = ReadBytes(work / "data.slf");
            if (r.err == "tarvelo-cli: Interrupted; the archive is as it was\n") {
                ++stopped;
                EXPECT_EQ(r.signal, sig);
                EXPECT_EQ(now, before) << "stopped after " << delay.count() << " us";
            } else if (r.signal != 0) {
                // Ended by the signal without a word: before its handlers
                // were set, or once its work was done, while it ended.
                EXPECT_EQ(r.signal, sig);
                EXPECT_EQ(r.err, "");
                EXPECT_TRUE(now == before || now == after);
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(now, after);
            }
            EXPECT_EQ(Snapshot(work).size(), 2u) << "data.slf and add.bin, nothing else";
        }
    }
    std::printf("interrupted edits: %d of %d stopped and undone, the rest ended before or after their work\n",
                stopped, runs);
    fs::remove_all(work);
}

}  // namespace
}  // namespace clitest
