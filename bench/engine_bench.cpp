// Measures the engine against what the machine itself can do with the same
// files: every figure is printed beside a baseline taken in the same run,
// and as their ratio.
//
//   engine_bench [folder]   (default: the system's temporary folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchKit.h"
#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "engine/lookup_order.h"
#include "platform/file.h"

namespace fs = std::filesystem;
using namespace tarvelo;
using namespace tarvelo::bench;

namespace {

// The machine's own copy of a whole file, flushed like a rebuilt archive.
void PlainCopy(const fs::path& from, const fs::path& to) {
    platform::File in = platform::File::Open(from, platform::Access::Read, platform::Share::Shared);
    platform::File out = platform::File::Create(to, platform::Share::SoleUse);
    platform::CopyBlock(in, 0, out, 0, in.Size());
    out.Flush();
}

// A figure of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) value = std::atol(line + std::strlen(field) + 1);
    }
    std::fclose(f);
    return value;
}

// How much memory work needs beyond what the process already holds, in
// KiB: the peak of its resident memory while work runs, less what was
// resident before. Measured in a child process.
long PeakGrowthKiB(const std::function<void()>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const long before = StatusKiB("VmRSS:");
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);  // starts the peak over from here
            std::fclose(f);
        }
        work();
        const long growth = StatusKiB("VmHWM:") - before;
        (void)!::write(pipeFds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    long growth = -1;
    ::close(pipeFds[1]);
    (void)!::read(pipeFds[0], &growth, sizeof growth);
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    return growth;
}

#ifdef TARVELO_CLI_PATH
// Runs tarvelo-cli with args; its time.
double RunCli(const std::vector<std::string>& args) {
    std::vector<std::string> text{TARVELO_CLI_PATH};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Spawned, not forked: a forked copy of this process would count its
    // memory into the command's peak.
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("tarvelo-cli failed\n");
    return ms;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) / "tarvelo-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);

    // Many small entries: listing and reordering.
    const fs::path many = dir / "many.slf";
    MakeArchive(many, 65535, 16);
    const auto tableBytes = static_cast<std::size_t>(65535 * engine::kRecordSize);
    std::vector<std::uint8_t> sink(tableBytes);
    const double list = MedianMs(7, nullptr, [&] { engine::ListArchive(many); });
    const double readTable = MedianMs(7, nullptr, [&] {
        platform::File f = platform::File::Open(many, platform::Access::Read, platform::Share::Shared);
        f.ReadAt(f.Size() - static_cast<std::int64_t>(tableBytes), sink.data(), tableBytes);
    });
    Print("list 65,535 names", list, "one read of the whole table", readTable);
    const double swap = MedianMs(7, nullptr, [&] { engine::SwapWithNext(many, 30000, 65535); });
    Print("swap two of 65,535 entries", swap, "one read of the whole table", readTable);
    // Names entry0, entry1, ... entry10: far from the game's order.
    const double check = MedianMs(7, nullptr, [&] {
        platform::File f = platform::File::Open(many, platform::Access::Read, platform::Share::Shared);
        engine::EntryTable table(65535);
        f.ReadAt(f.Size() - static_cast<std::int64_t>(tableBytes), table.data(), tableBytes);
        engine::CheckLookupOrder("bench\\", engine::LookupRecords(table));
    });
    Print("check the lookup order of 65,535 names", check, "one read of the whole table", readTable);
    const fs::path manyOriginal = dir / "many.orig";
    fs::copy_file(many, manyOriginal);
    const double copyMany = MedianMs(5, nullptr, [&] { PlainCopy(manyOriginal, dir / "copy.slf"); });
    const double sortMany = MedianMs(
        5, [&] { fs::copy_file(manyOriginal, many, fs::copy_options::overwrite_existing); },
        [&] { engine::SortArchive(many, 65535); });
    Print("sort 65,535 entries", sortMany, "plain copy of the archive + fsync", copyMany);

    // Few large entries: the rebuilding edits against a plain copy.
    const fs::path big = dir / "big.slf";
    MakeArchive(big, 64, std::size_t{2} << 20);  // 128 MiB
    const fs::path added = dir / "added.bin";
    {
        platform::File f = platform::File::Create(added, platform::Share::SoleUse);
        std::vector<std::uint8_t> bytes(std::size_t{1} << 20, 0x5A);
        f.WriteAt(0, bytes.data(), bytes.size());
    }
    const fs::path original = dir / "big.orig";
    fs::copy_file(big, original);
    const auto restore = [&] { fs::copy_file(original, big, fs::copy_options::overwrite_existing); };
    const double copy = MedianMs(5, nullptr, [&] { PlainCopy(original, dir / "copy.slf"); });
    const double insert = MedianMs(5, restore, [&] { engine::InsertEntry(big, added, "added.bin", 64, 31); });
    Print("insert 1 MiB into 128 MiB archive", insert, "plain copy of the archive + fsync", copy);
    const double remove = MedianMs(5, restore, [&] { engine::RemoveEntry(big, 31, 64); });
    Print("remove 2 MiB from 128 MiB archive", remove, "plain copy of the archive + fsync", copy);
    const double sortBig = MedianMs(5, restore, [&] { engine::SortArchive(big, 64); });
    Print("sort the 64 entries of a 128 MiB archive", sortBig, "plain copy of the archive + fsync", copy);
    const double extract = MedianMs(5, nullptr, [&] { engine::ExtractEntry(big, 53, 64, dir / "out.bin"); });
    const double read2 = MedianMs(5, nullptr, [&] {
        std::vector<std::uint8_t> buffer(std::size_t{2} << 20);
        platform::File f = platform::File::Open(big, platform::Access::Read, platform::Share::Shared);
        f.ReadAt(engine::kHeaderSize, buffer.data(), buffer.size());
        platform::File o = platform::File::Create(dir / "plain.bin", platform::Share::Shared);
        o.WriteAt(0, buffer.data(), buffer.size());
    });
    Print("extract a 2 MiB entry", extract, "read 2 MiB + write a file", read2);

#ifdef TARVELO_CLI_PATH
    // Two adjacent 64 MiB entries exchanged by the command: a move that
    // survives a crash writes them twice (its journal, then in place).
    const fs::path pair = dir / "pair.slf";
    MakeArchive(pair, 2, std::size_t{64} << 20);
    // Command and baseline in alternation, so that a busy machine weighs on both.
    std::vector<double> moves, copies;
    for (int i = 0; i < 7; ++i) {
        moves.push_back(RunCli({"move", pair.string(), "0", "--down"}));
        copies.push_back(MedianMs(1, nullptr, [&] { PlainCopy(pair, dir / "pair-copy.slf"); }));
    }
    std::sort(moves.begin(), moves.end());
    std::sort(copies.begin(), copies.end());
    Print("tarvelo-cli move of two 64 MiB entries", moves[moves.size() / 2], "plain copy of the 128 MiB + fsync",
          copies[copies.size() / 2]);
    const long growth = PeakGrowthKiB([&] { engine::SwapWithNext(pair, 0, 2); });
    std::printf("%-44s %9ld KiB\n", "  memory that move needs (peak growth)", growth);
#endif

    fs::remove_all(dir);
    return 0;
}
