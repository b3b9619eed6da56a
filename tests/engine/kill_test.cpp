// Edits killed outright (SIGKILL: no handler runs, nothing is cleaned up),
// at every call into the system and at random moments. (A kill while a
// cut-short move is being undone is tried in fault_test.cpp, where failing
// every call from one on leaves what a kill at that call leaves.) Once the next operation has opened the
// archive it holds the old or the new archive, byte for byte, and the next
// edit leaves nothing else beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/lookup_order.h"
#include "engine/move_journal.h"
#include "platform/file.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

struct Edit {
    const char* what;
    std::function<void(const fs::path& dir, std::uint16_t count)> run;
};

const std::vector<Edit> kEdits = {
    {"insert", [](const fs::path& d, std::uint16_t n) { InsertEntry(d / "a.slf", d / "new.bin", "new.bin", n, 0); }},
    {"remove", [](const fs::path& d, std::uint16_t n) { RemoveEntry(d / "a.slf", n - 2, n); }},
    {"replace", [](const fs::path& d, std::uint16_t n) { ReplaceEntry(d / "a.slf", 1, d / "new.bin", n); }},
    // Replaces a.sti where the archive has one, adds the file elsewhere.
    {"update", [](const fs::path& d, std::uint16_t n) { UpdateEntries(d / "a.slf", {{d / "new.bin", "A.STI"}}, n); }},
    {"move", [](const fs::path& d, std::uint16_t n) { SwapWithNext(d / "a.slf", 1, n); }},
    {"sort", [](const fs::path& d, std::uint16_t n) { SortArchive(d / "a.slf", n); }},
    // The folder's files (new.bin) in place of the archive, time stamps fixed.
    {"pack", [](const fs::path& d, std::uint16_t) { PackFolder(d, d / "a.slf", {.time = 0, .replace = true}); }},
};

// What a killed process leaves, as the next run of the program finds it.
struct Aftermath {
    bool whole = false;        // the old or the new archive, no journal
    bool leftover = false;     // a named leftover that the next edit removed
    bool unprovable = false;   // a named leftover without our mark
    bool marked = false;       // the archive still carries a working file's mark
};

bool Marked(const fs::path& file) {
    char mark[512];
    return ::getxattr(file.c_str(), "user.tarvelo", mark, sizeof mark) >= 0;
}

Aftermath Inspect(const fs::path& d, const Bytes& before, const Bytes& after, const std::set<std::string>& inputs) {
    Aftermath a;
    const ListResult next = ListArchive(d / "a.slf");
    const Bytes now = ReadAll(d / "a.slf");
    a.whole = next.opened && (now == before || now == after) && !fs::exists(JournalPathFor(d / "a.slf"));
    if (Listing(d) != inputs) {
        RemoveStaleTemporaryFiles(d);
        (Listing(d) == inputs ? a.leftover : a.unprovable) = true;
    }
    a.marked = Marked(d / "a.slf");
    return a;
}

// Runs body in a child process and waits for it; true when it was killed.
// meanwhile runs in this process once the child is about to start body.
bool KilledInChild(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile = nullptr) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(ready[0]);
        const char go = 1;
        (void)!::write(ready[1], &go, 1);
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    (void)!::read(ready[0], &go, 1);
    ::close(ready[0]);
    if (meanwhile) meanwhile(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void Prepare(const fs::path& d, const Bytes& archive, const Bytes& source) {
    for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
    WriteAll(d / "a.slf", archive);
    WriteAll(d / "new.bin", source);
}

const std::set<std::string> kInputs = {"a.slf", "new.bin"};

class KillTest : public MemoryTest {};

TEST_F(KillTest, AKillAtAnyCallLeavesTheOldOrTheNewArchive) {
    // Out of the game's order, so that a sort has work to do.
    const std::vector<Item> items = {{"a.sti", Pattern(3000, 1)}, {"z.sti", Pattern(5000, 2)}, {"c.edt", Pattern(700, 3)}};
    const Bytes before = Build(items).bytes;
    const Bytes source = Pattern(2000, 9);
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.what);
        Prepare(dir.path(), before, source);
        std::uint64_t calls = 0;
        {
            SystemCalls counter;
            edit.run(dir.path(), 3);
            calls = counter.count();
        }
        const Bytes after = ReadAll(dir / "a.slf");
        int kills = 0, survived = 0, leftovers = 0, unprovable = 0;
        for (std::uint64_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE("killed before call " + std::to_string(n));
            Prepare(dir.path(), before, source);
            const bool killed = KilledInChild([&] {
                SystemCalls script;
                script.Before(n, [] { ::raise(SIGKILL); });
                edit.run(dir.path(), 3);
            });
            EXPECT_TRUE(killed);
            ++kills;
            const Aftermath a = Inspect(dir.path(), before, after, kInputs);
            EXPECT_TRUE(a.whole);
            // A mark left on the archive by the killed replace is taken off
            // with the leftover.
            EXPECT_FALSE(a.marked);
            survived += a.whole;
            leftovers += a.leftover;
            unprovable += a.unprovable;
        }
        // A working file is marked before it ever has a name.
        EXPECT_EQ(unprovable, 0);
        std::printf("killed at every call: %-7s %d of %d survived (leftovers removed by the next edit: %d, "
                    "unmarked: %d)\n",
                    edit.what, survived, kills, leftovers, unprovable);
    }
}

// Kills at random moments of edits of a generated archive on disk, where
// flushes take real time.
TEST_F(EngineTest, AKillAtARandomMomentLeavesTheOldOrTheNewArchive) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Item> items;
    for (int k = 0; k < 24; ++k) {
        items.push_back({"entry" + std::to_string(k) + ".sti",
                         Pattern(std::uniform_int_distribution<std::size_t>(1, 128 * 1024)(random),
                                 static_cast<std::uint8_t>(k))});
    }
    const Bytes before = Build(items).bytes;
    const Bytes source = Pattern(300 * 1024, 77);
    constexpr int kKillsPerEdit = 20;
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.what);
        // How long the edit takes here.
        Prepare(dir.path(), before, source);
        const auto start = std::chrono::steady_clock::now();
        edit.run(dir.path(), 24);
        const auto took = std::chrono::steady_clock::now() - start;
        const Bytes after = ReadAll(dir / "a.slf");
        ASSERT_NE(after, before);

        int survived = 0, completed = 0, leftovers = 0, unprovable = 0;
        for (int i = 0; i < kKillsPerEdit; ++i) {
            Prepare(dir.path(), before, source);
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(took) *
                               std::uniform_real_distribution<double>(0.0, 1.2)(random);
            const bool killed = KilledInChild([&] { edit.run(dir.path(), 24); },
                                              [&](pid_t pid) {
                                                  std::this_thread::sleep_for(delay);
                                                  ::kill(pid, SIGKILL);
                                              });
            completed += !killed;
            const Aftermath a = Inspect(dir.path(), before, after, kInputs);
            EXPECT_TRUE(a.whole) << "killed after " << delay.count() << " us";
            EXPECT_FALSE(a.unprovable);
            survived += a.whole;
            leftovers += a.leftover;
            unprovable += a.unprovable;
        }
        std::printf("killed at random moments: %-7s %d of %d survived (%d had finished first; leftovers removed by "
                    "the next edit: %d, unmarked: %d)\n",
                    edit.what, survived, kKillsPerEdit, completed, leftovers, unprovable);
    }
}

}  // namespace
}  // namespace tarvelo
