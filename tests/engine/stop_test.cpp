// Ctrl-C, a hang-up or kill's default signal in the middle of an edit: the
// edit stops at its next safe point, undoes itself and removes its working
// files, or, past its point of no return, finishes; then the program ends
// by that signal. With unnamed working files and without them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/move_journal.h"
#include "platform/stop.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

struct Edit {
    const char* what;
    std::function<void(const fs::path& d)> run;
};

const std::vector<Edit> kEdits = {
    {"insert", [](const fs::path& d) { InsertEntry(d / "a.slf", d / "new.bin", "new.bin", 3, 0); }},
    {"remove", [](const fs::path& d) { RemoveEntry(d / "a.slf", 1, 3); }},
    {"replace", [](const fs::path& d) { ReplaceEntry(d / "a.slf", 1, d / "new.bin", 3); }},
    {"update", [](const fs::path& d) { UpdateEntries(d / "a.slf", {{d / "new.bin", "c.EDT"}}, 3); }},
    // b.sti, as large as b.bin and holding its bytes, compared while the
    // rebuild writes.
    {"update comparing",
     [](const fs::path& d) { UpdateEntries(d / "a.slf", {{d / "b.bin", "B.STI"}, {d / "new.bin", "c.EDT"}}, 3); }},
    {"move", [](const fs::path& d) { SwapWithNext(d / "a.slf", 0, 3); }},
    {"pack", [](const fs::path& d) { PackFolder(d, d / "a.slf", {.time = 0, .replace = true}); }},
};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

class StopTest : public MemoryTest {
protected:
    void Prepare() {
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        WriteAll(dir / "a.slf", before);
        WriteAll(dir / "new.bin", Pattern(3000, 9));
        WriteAll(dir / "b.bin", Pattern(70000, 2));
    }
    const Bytes before = Build({{"a.sti", Pattern(4000, 1)}, {"b.sti", Pattern(70000, 2)}, {"c.edt", Pattern(500, 3)}}).bytes;
    const std::set<std::string> inputs = {"a.slf", "new.bin", "b.bin"};
};

// In this process, inside an outer scope as tarvelo-cli runs its commands,
// so that the request can be looked at instead of ending the tests: a
// signal before every call of every edit.
TEST_F(StopTest, AnEditStoppedAtAnyCallUndoesItselfOrFinishes) {
    platform::InstallStopHandlers();
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.what);
        Prepare();
        std::uint64_t calls = 0;
        {
            SystemCalls counter;
            edit.run(dir.path());
            calls = counter.count();
        }
        const Bytes after = ReadAll(dir / "a.slf");
        int stopped = 0, finished = 0;
        for (const bool unnamedFiles : {true, false}) {
            for (std::uint64_t n = 1; n <= calls; ++n) {
                const int sig = kSignals[n % 3];
                SCOPED_TRACE("signal " + std::to_string(sig) + " before call " + std::to_string(n) +
                             (unnamedFiles ? "" : ", no unnamed files"));
                Prepare();
                bool wasStopped = false;
                {
                    platform::StopScope outer;
                    SystemCalls script;
                    if (!unnamedFiles) script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
                    script.Before(n, [sig] { ::raise(sig); });
                    try {
                        edit.run(dir.path());
                    } catch (const platform::Stopped&) {
                        wasStopped = true;
                    }
                    EXPECT_TRUE(platform::StopRequested());
                    platform::ClearStopRequest();
                }
                (wasStopped ? stopped : finished) += 1;
                ExpectSameBytes(ReadAll(dir / "a.slf"), wasStopped ? before : after);
                // Nothing is left for a later run to clean up.
                EXPECT_EQ(Listing(dir.path()), inputs);
            }
        }
        EXPECT_GT(stopped, 0);
        std::printf("stop requested at every call: %-6s stopped and undone %d times, finished %d times\n", edit.what,
                    stopped, finished);
    }
}

// As in the window, where no outer scope waits: the program ends by the
// signal once the edit has cleaned up.
TEST_F(StopTest, TheProgramEndsByTheSignalWithNothingLeftBehind) {
    int round = 0;
    for (const Edit& edit : kEdits) {
        std::uint64_t started = 0;
        Prepare();
        {
            SystemCalls counter;
            counter.AlwaysFail("open_tmpfile", EOPNOTSUPP);
            edit.run(dir.path());
            // Every edit's first write goes into its working file, once
            // that exists.
            const auto& names = counter.names();
            started = static_cast<std::uint64_t>(std::find(names.begin(), names.end(), "pwrite") - names.begin()) + 1;
        }
        for (const int sig : kSignals) {
            SCOPED_TRACE(std::string(edit.what) + ", signal " + std::to_string(sig));
            Prepare();
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                platform::InstallStopHandlers();
                SystemCalls script;
                // The working file has a name: it must be removed.
                script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
                script.Before(started, [sig] { ::raise(sig); });
                try {
                    edit.run(dir.path());
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
            ExpectSameBytes(ReadAll(dir / "a.slf"), before);
            EXPECT_EQ(Listing(dir.path()), inputs);
            ++round;
        }
    }
    EXPECT_EQ(round, static_cast<int>(kEdits.size() * std::size(kSignals)));
}

// A second request while the first is being honoured ends the program at
// once; the named working copy about to be renamed is removed even so.
TEST_F(StopTest, ASecondRequestEndsAtOnceAndStillRemovesTheWorkingCopy) {
    // The last step is an exchange of names; where the file system has none,
    // a rename.
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "rename");
        Prepare();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::InstallStopHandlers();
            SystemCalls script;
            script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
            if (!exchange) script.AlwaysFail("renameat2", EINVAL);
            script.BeforeEach(exchange ? "renameat2" : "rename", [] {
                ::raise(SIGTERM);
                ::raise(SIGTERM);
                return true;
            });
            kEdits[0].run(dir.path());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        ExpectSameBytes(ReadAll(dir / "a.slf"), before);
        EXPECT_EQ(Listing(dir.path()), inputs);
    }
}

}  // namespace
}  // namespace tarvelo
