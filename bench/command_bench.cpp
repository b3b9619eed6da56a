// Times what a person runs: each operation as a whole tarvelo-cli (or
// window) process, beside a baseline process that touches the same bytes
// the plainest way (reading the table, cp with fsync, cp -r, tar -x, the
// window opening an empty archive). The command and its baseline run in
// turns, A B A B ..., so that a slow spell of the machine weighs on both;
// each figure is the median of the runs with the fastest and slowest run,
// the ratio the median of the pairwise ratios, and the peak memory the
// largest resident size of any one run (getrusage of the child).
//
//   command_bench CLI WINDOW_OPEN FOLDER [RUNS]
//   TARVELO_BENCH_ONLY=window command_bench ...   the window's row alone
//   TARVELO_BENCH_ONLY=list command_bench ...     the rows of list alone
//   TARVELO_BENCH_ONLY=big command_bench ...      the 1 GiB rows alone, RUNS times
//   TARVELO_BENCH_ONLY=roundtrip command_bench ...  pack, replace, update and
//                                                  unpack + pack alone, RUNS times
//
// The archives are made in FOLDER/tarvelo-command-bench and removed after.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchKit.h"

namespace fs = std::filesystem;
using namespace tarvelo;

namespace {

struct Run {
    double ms = 0;
    double cpuMs = 0;
    long peakKiB = 0;
};

// Runs argv with its standard output sent to /dev/null and gives its wall
// time, CPU time and peak resident size. A forked child (not a spawned
// one, which shares this process's memory until it starts the program)
// starts its peak from this process's present size, a few MiB, not from
// the largest this process has ever been.
Run Spawn(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run r;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    r.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : args) line += a + ' ';
        std::fprintf(stderr, "failed (status %d): %s\n", status, line.c_str());
        std::exit(1);
    }
    return r;
}

struct Step {
    std::vector<std::string> args;
    std::function<void()> setup;  // not timed
    fs::path cwd;
};

struct Figures {
    double median = 0, low = 0, high = 0, cpu = 0;
    long peakKiB = 0;
};

Figures Summarise(const std::vector<Run>& runs) {
    std::vector<double> ms, cpu;
    Figures f;
    for (const Run& r : runs) {
        ms.push_back(r.ms);
        cpu.push_back(r.cpuMs);
        f.peakKiB = std::max(f.peakKiB, r.peakKiB);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    f.median = ms[ms.size() / 2];
    f.low = ms.front();
    f.high = ms.back();
    f.cpu = cpu[cpu.size() / 2];
    return f;
}

std::string Ms(double ms) {
    char buf[32];
    if (ms >= 1000) {
        std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000);
    } else if (ms < 20) {
        std::snprintf(buf, sizeof buf, "%.1f ms", ms);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f ms", ms);
    }
    return buf;
}

void PrintRow(const std::string& what, const Figures& a, const std::string& baseline, const Figures& b, double ratio) {
    std::printf("| %s | %s (%s–%s) | %.0f MiB | %s | %s | %.0f MiB | %.2f | %.2f |\n", what.c_str(),
                Ms(a.median).c_str(), Ms(a.low).c_str(), Ms(a.high).c_str(), static_cast<double>(a.peakKiB) / 1024.0,
                baseline.c_str(), Ms(b.median).c_str(), static_cast<double>(b.peakKiB) / 1024.0, ratio,
                b.cpu > 0 ? a.cpu / b.cpu : 0.0);
    std::fflush(stdout);
}

// Runs the steps in turns, `runs` rounds after one warm-up round, and
// prints one row for each command against each baseline: the last
// `baselines` steps are the baselines.
void Compare(int runs, const std::vector<std::pair<std::string, Step>>& steps, std::size_t baselines = 1) {
    std::vector<std::vector<Run>> times(steps.size());
    for (int round = -1; round < runs; ++round) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i].second;
            if (s.setup) s.setup();
            const Run r = Spawn(s.args, s.cwd);
            if (round >= 0) times[i].push_back(r);
        }
    }
    const std::size_t commands = steps.size() - baselines;
    for (std::size_t i = 0; i < commands; ++i) {
        for (std::size_t base = commands; base < steps.size(); ++base) {
            std::vector<double> ratios;
            for (int k = 0; k < runs; ++k) ratios.push_back(times[i][k].ms / times[base][k].ms);
            std::sort(ratios.begin(), ratios.end());
            PrintRow(steps[i].first, Summarise(times[i]), steps[base].first, Summarise(times[base]),
                     ratios[ratios.size() / 2]);
        }
    }
}

// A file of `size` bytes to add.
void MakeFile(const fs::path& path, std::size_t size) {
    platform::File f = platform::File::Create(path, platform::Share::SoleUse);
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    f.WriteAt(0, data.data(), data.size());
}

void Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// The plainest durable copy of a file: $1 source, $2 the copy.
constexpr const char* kCopy = "cp \"$1\" \"$2\" && sync \"$2\"";

// The plainest atomic replacement of a file by a copy, the work an edit of
// an archive does: copy, flush, rename over the old file, which drops the
// old file's blocks (on a file system that discards freed blocks at once,
// a real cost). $1 source, $2 the copy, $3 the file it replaces.
constexpr const char* kReplace = "cp \"$1\" \"$2\" && sync \"$2\" && mv \"$2\" \"$3\"";
constexpr const char* kReplaced = "cp + fsync + rename over the archive";

std::string TableBytes(int count) { return std::to_string(static_cast<long>(count) * engine::kRecordSize); }

// A durable copy of a folder: $1 the folder, $2 the copy; then the file
// system holding the copy flushed in one call.
constexpr const char* kCopyFolder = "cp -r \"$1\" \"$2\" && sync -f \"$2\"";

// A folder packed into one file the plainest way, made durable: $1 the
// folder, $2 the file.
constexpr const char* kTarFolder = "tar -cf \"$2\" -C \"$1\" . && sync \"$2\"";

// A file of `size` bytes whose content depends on `version`, to stand for a
// file a person changed.
void MakeChangedFile(const fs::path& path, std::size_t size, int version) {
    platform::File f = platform::File::Create(path, platform::Share::SoleUse);
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(version) * 37 + 1);
    f.WriteAt(0, data.data(), data.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: command_bench CLI WINDOW_OPEN FOLDER [RUNS]\n");
        return 2;
    }
    // Freed memory goes back to the system at once, so that this process
    // stays small: a child's peak starts from this process's size.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const std::string cli = fs::absolute(argv[1]).string();
    const std::string window = fs::absolute(argv[2]).string();
    const fs::path dir = fs::absolute(argv[3]) / "tarvelo-command-bench";
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    // TARVELO_BENCH_ONLY=window, =list or =big: those rows alone (the 1 GiB
    // rows then as many times as the rest), while working on them.
    const char* onlyVariable = std::getenv("TARVELO_BENCH_ONLY");
    const std::string only = onlyVariable ? onlyVariable : "";
    const int bigRuns = only == "big" || only == "roundtrip" ? runs : std::max(1, (runs + 1) / 2);  // the 1 GiB rows
    Fresh(dir);
    auto path = [&](const char* name) { return (dir / name).string(); };

    std::printf("Each figure: median of %d runs (%d for the 1 GiB rows) after one warm-up, fastest–slowest in\n"
                "brackets; ratio: median of the pairwise ratios to the baseline run beside it; CPU: user+sys\n"
                "of the command over its baseline's.\n\n",
                runs, bigRuns);
    std::printf("| operation | time | peak | baseline | baseline time | baseline peak | ratio | CPU ratio |\n"
                "|---|---|---|---|---|---|---|---|\n");

    // ---- the 1 GiB archive of 1,024 × 1 MiB
    auto bigRows = [&] {
        bench::MakeArchive(path("big.slf"), 1024, std::size_t{1} << 20);
        MakeFile(path("mib.bin"), std::size_t{1} << 20);
        Fresh(dir / "big-out");
        Spawn({cli, "extract", "--all", "--paths", path("big.slf"), "-C", (dir / "big-out").string()});
        Compare(bigRuns, {{"`extract --all --paths` of 1 GiB (1,024 × 1 MiB)",
                           {{cli, "extract", "--all", "--paths", path("big.slf"), "-C", (dir / "out").string()},
                            [&] { Fresh(dir / "out"); },
                            {}}},
                          {"`cp -r` of the same 1 GiB of files",
                           {{"cp", "-r", (dir / "big-out").string(), (dir / "out").string()},
                            [&] { fs::remove_all(dir / "out"); },
                            {}}}});
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "big-out");
        Compare(bigRuns, {{"`add` 1 MiB in a 1 GiB archive", {{cli, "add", path("big.slf"), path("mib.bin"), "--after", "511"}, nullptr, {}}},
                          {"`remove` 1 MiB from a 1 GiB archive", {{cli, "remove", path("big.slf"), "512"}, nullptr, {}}},
                          {"cp + fsync of the archive",
                           {{"sh", "-c", kCopy, "sh", path("big.slf"), path("big-copy")},
                            [&] { fs::remove(path("big-copy")); },
                            {}}},
                          {kReplaced, {{"sh", "-c", kReplace, "sh", path("big.slf"), path("big-copy"), path("big.slf")}, nullptr, {}}}},
                 2);
        fs::remove(path("big-copy"));
    };
    // ---- the round trip: pack, replace, update, unpack + pack
    auto roundTripRows = [&] {
        const std::string big = path("big.slf"), mib = path("mib.bin");
        if (!fs::exists(big)) bench::MakeArchive(big, 1024, std::size_t{1} << 20);
        if (!fs::exists(mib)) MakeFile(mib, std::size_t{1} << 20);
        const fs::path copy = dir / "copy", packed = dir / "packed.slf";
        auto clearOutputs = [&] {
            fs::remove_all(copy);
            fs::remove(packed);
        };
        // A folder of the entries of a new archive of `count` × `size`, as
        // extract --all --paths writes them.
        auto filesOf = [&](const char* name, int count, std::size_t size) {
            const fs::path folder = dir / name;
            const std::string archive = path("files.slf");
            bench::MakeArchive(archive, count, size);
            Fresh(folder);
            Spawn({cli, "extract", "--all", "--paths", archive, "-C", folder.string()});
            fs::remove(archive);
            return folder.string();
        };
        auto packRows = [&](const std::string& what, const std::string& folder, int times, const std::string& baseline,
                            const char* script) {
            Compare(times, {{what, {{cli, "pack", folder, packed.string()}, clearOutputs, {}}},
                            {baseline, {{"sh", "-c", script, "sh", folder, copy.string()}, clearOutputs, {}}}});
            clearOutputs();
        };

        // The peak of pack for 1,024 files of 16 B beside its peak for 1,024
        // files of 1 MiB shows whether its memory grows with the files' size.
        const std::string small = filesOf("small-files", 65535, 16);
        packRows("`pack` of 65,535 files of 16 B", small, runs, "`tar -c` of the folder + sync", kTarFolder);
        fs::remove_all(small);
        const std::string tiny = filesOf("tiny-files", 1024, 16);
        packRows("`pack` of 1,024 files of 16 B", tiny, runs, "`tar -c` of the folder + sync", kTarFolder);
        fs::remove_all(tiny);
        const std::string bigFiles = filesOf("big-files", 1024, std::size_t{1} << 20);
        packRows("`pack` of 1,024 files of 1 MiB", bigFiles, bigRuns, "`cp -r` of the folder + sync", kCopyFolder);

        // add puts its entry at row 512, which an untimed remove takes out
        // again before the next command runs: each run finds the same
        // 1,024 entries.
        bool added = false;
        auto undoAdd = [&] {
            if (added) Spawn({cli, "remove", big, "512"});
            added = false;
        };
        const Step addOne{{cli, "add", big, mib, "--after", "511"}, [&] { added = true; }, {}};

        // update gets 100 files of the folder (the archive's own entries,
        // extracted from it) changed, each run to other bytes than the run
        // before, so that each run replaces all 100 and leaves the other 924.
        int version = 0;
        auto changeHundred = [&] {
            undoAdd();
            ++version;
            for (int k = 0; k < 100; ++k) {
                MakeChangedFile(fs::path(bigFiles) / "tiles" / ("entry" + std::to_string(k * 10 + 5) + ".sti"),
                                std::size_t{1} << 20, 1 + version % 2);
            }
            Spawn({"sync"});
        };
        Compare(bigRuns, {{"`update` with 100 changed files of 1,024 (1 GiB)", {{cli, "update", big, bigFiles}, changeHundred, {}}},
                          {"one `add` of 1 MiB in the same archive", addOne}});
        undoAdd();
        fs::remove_all(bigFiles);

        // replace writes the same bytes into row 512 each time: a rebuild
        // all the same.
        Compare(bigRuns, {{"`replace` of 1 MiB in a 1 GiB archive", {{cli, "replace", big, "512", mib}, undoAdd, {}}},
                          {"`add` of the same 1 MiB in the same archive", addOne}});
        undoAdd();

        const fs::path unpacked = dir / "unpacked";
        Compare(bigRuns,
                {{"`extract --all --manifest` + `pack` of 1 GiB",
                  {{"sh", "-c", "\"$1\" extract --all --manifest \"$2\" -C \"$3\" && \"$1\" pack \"$3\" \"$4\"", "sh",
                    cli, big, unpacked.string(), packed.string()},
                   [&] {
                       Fresh(unpacked);
                       fs::remove(packed);
                   },
                   {}}},
                 {"cp + fsync of the archive",
                  {{"sh", "-c", kCopy, "sh", big, copy.string()}, [&] { fs::remove(copy); }, {}}}});
        // The round trip gives the archive back byte for byte, or the
        // figures above are of something else.
        Spawn({"cmp", "-s", big, packed.string()});
        fs::remove_all(unpacked);
        clearOutputs();
    };
    if (only == "roundtrip") {
        roundTripRows();
        fs::remove_all(dir);
        return 0;
    }
    if (only == "big") {
        bigRows();
        fs::remove_all(dir);
        return 0;
    }

    // ---- listing 65,535 names
    bench::MakeArchive(path("many.slf"), 65535, 16);
    bench::MakeArchive(path("empty.slf"), 0, 0);
    auto openWindow = [&](int times) {
        Compare(times, {{"window opening 65,535 names", {{window, path("many.slf")}, nullptr, {}}},
                        {"the window opening an empty archive", {{window, path("empty.slf")}, nullptr, {}}}});
    };
    if (only == "window") {
        openWindow(runs);
        fs::remove_all(dir);
        return 0;
    }
    const Step readTable{{"tail", "-c", TableBytes(65535), path("many.slf")}, nullptr, {}};
    Compare(runs, {{"`list` of 65,535 names", {{cli, "list", path("many.slf")}, nullptr, {}}},
                   {"`list --json` of 65,535 names", {{cli, "list", "--json", path("many.slf")}, nullptr, {}}},
                   {"reading the table bytes", readTable}});
    if (only == "list") {
        fs::remove_all(dir);
        return 0;
    }

    // ---- moving two adjacent 64 MiB entries
    bench::MakeArchive(path("two.slf"), 2, std::size_t{64} << 20);
    Compare(runs, {{"`move` of two adjacent 64 MiB entries", {{cli, "move", path("two.slf"), "0", "--down"}, nullptr, {}}},
                   {"cp + fsync of 128 MiB",
                    {{"sh", "-c", kCopy, "sh", path("two.slf"), path("two-copy")},
                     [&] { fs::remove(path("two-copy")); },
                     {}}}});

    // ---- adding 16 B into 65,500 entries
    bench::MakeArchive(path("fill.slf"), 65500, 16);
    MakeFile(path("small.bin"), 16);
    Compare(runs, {{"`add` 16 B into 65,500 entries",
                    {{cli, "add", path("fill-work.slf"), path("small.bin"), "--after", "30000"},
                     [&] { fs::copy_file(path("fill.slf"), path("fill-work.slf"), fs::copy_options::overwrite_existing); },
                     {}}},
                   {"cp + fsync of the archive",
                    {{"sh", "-c", kCopy, "sh", path("fill.slf"), path("fill-copy")},
                     [&] { fs::remove(path("fill-copy")); },
                     {}}},
                   {kReplaced,
                    {{"sh", "-c", kReplace, "sh", path("fill.slf"), path("fill-copy"), path("fill-old.slf")},
                     [&] { fs::copy_file(path("fill.slf"), path("fill-old.slf"), fs::copy_options::overwrite_existing); },
                     {}}}},
            2);

    // ---- extracting 65,535 × 16 B
    Fresh(dir / "out");
    Spawn({cli, "extract", "--all", "--paths", path("many.slf"), "-C", (dir / "out").string()});
    Spawn({"tar", "-cf", path("many.tar"), "-C", (dir / "out").string(), "."});
    Compare(runs, {{"`extract --all --paths` of 65,535 × 16 B",
                    {{cli, "extract", "--all", "--paths", path("many.slf"), "-C", (dir / "out").string()},
                     [&] { Fresh(dir / "out"); },
                     {}}},
                   {"`tar -x` of the same files",
                    {{"tar", "-xf", path("many.tar"), "-C", (dir / "out").string()}, [&] { Fresh(dir / "out"); }, {}}}});

    // ---- opening 65,535 names in the window
    openWindow(runs);

    bigRows();
    roundTripRows();

    // ---- scaling: list and add by entry count, add by archive size
    // A process's start costs the same at every size, so what shows whether
    // an operation is linear is the time each further unit adds: the step
    // from the row of the next smaller size, per unit of the difference.
    std::printf("\nScaling (median of %d runs; per further unit = (time - time of the next smaller size) / "
                "(units - its units)):\n\n",
                runs);
    std::printf("| operation | units | time | per further unit | peak |\n|---|---|---|---|---|\n");
    std::map<std::string, std::pair<double, double>> previous;  // operation: units, median
    auto scale = [&](const std::string& what, const std::string& units, double count, const Step& step) {
        std::vector<Run> times;
        for (int round = -1; round < runs; ++round) {
            if (step.setup) step.setup();
            const Run r = Spawn(step.args, step.cwd);
            if (round >= 0) times.push_back(r);
        }
        const Figures f = Summarise(times);
        std::string further = "—";
        if (const auto before = previous.find(what); before != previous.end()) {
            const double perUnit = (f.median - before->second.second) / (count - before->second.first);
            char buf[32];
            std::snprintf(buf, sizeof buf, perUnit < 0.1 ? "%.2f µs" : "%.3f ms", perUnit < 0.1 ? perUnit * 1000 : perUnit);
            further = buf;
        }
        previous[what] = {count, f.median};
        std::printf("| %s | %s | %s | %s | %.0f MiB |\n", what.c_str(), units.c_str(), Ms(f.median).c_str(),
                    further.c_str(), static_cast<double>(f.peakKiB) / 1024.0);
        std::fflush(stdout);
    };
    for (const int count : {1000, 8000, 65500}) {
        const std::string a = path("scale.slf"), w = path("scale-work.slf");
        bench::MakeArchive(a, count, 16);
        const std::string units = std::to_string(count) + " entries";
        scale("`list`", units, count, {{cli, "list", a}, nullptr, {}});
        scale("`list --json`", units, count, {{cli, "list", "--json", a}, nullptr, {}});
        scale("`add` 16 B in the middle", units, count,
              {{cli, "add", w, path("small.bin"), "--after", std::to_string(count / 2 - 1)},
               [&] { fs::copy_file(a, w, fs::copy_options::overwrite_existing); },
               {}});
    }
    for (const int mib : {64, 256, 1024}) {
        const std::string a = path("size.slf");
        bench::MakeArchive(a, mib, std::size_t{1} << 20);
        const std::string units = std::to_string(mib) + " MiB";
        // Listing reads the header and the table only: the same time whatever the data's size.
        scale("`list` (1 MiB entries)", units, mib, {{cli, "list", a}, nullptr, {}});
        scale("`add` 1 MiB in the middle, then `remove` it", units, mib,
              {{"sh", "-c", "\"$1\" add \"$2\" \"$3\" --after \"$4\" && \"$1\" remove \"$2\" \"$5\"", "sh", cli, a,
                path("mib.bin"), std::to_string(mib / 2 - 1), std::to_string(mib / 2)},
               nullptr,
               {}});
        fs::remove(a);
    }
    fs::remove_all(dir);
    return 0;
}
