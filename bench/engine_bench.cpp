// Measures the engine against what the machine itself can do with the same
// files: every figure is printed beside a baseline taken in the same run,
// and as their ratio.
//
//   engine_bench [folder]   (default: the system's temporary folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "platform/file.h"

namespace fs = std::filesystem;
using namespace tarvelo;

namespace {

double MedianMs(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (setup) setup();
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Print(const char* what, double ms, const char* baseline, double baseMs) {
    std::printf("%-44s %9.2f ms | %-36s %9.2f ms | ratio %6.2f\n", what, ms, baseline, baseMs, ms / baseMs);
}

// An archive of `count` entries of `size` bytes each, data in table order.
void MakeArchive(const fs::path& path, int count, std::size_t size) {
    platform::File f = platform::File::Create(path, platform::Share::SoleUse);
    engine::ArchiveHeader header;
    header.setLibraryPath("bench\\");
    header.setCount(static_cast<std::uint32_t>(count));
    f.WriteAt(0, header.bytes.data(), header.bytes.size());
    std::vector<std::uint8_t> data(size * static_cast<std::size_t>(std::min(count, 4096)));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::int64_t pos = engine::kHeaderSize;
    for (int k = 0; k < count;) {
        const int run = std::min(count - k, 4096);
        f.WriteAt(pos, data.data(), size * static_cast<std::size_t>(run));
        pos += static_cast<std::int64_t>(size) * run;
        k += run;
    }
    engine::EntryTable table(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        engine::WriteTextField(table.record(k), "tiles\\entry" + std::to_string(k) + ".sti");
        table.setOffset(k, static_cast<std::uint32_t>(engine::kHeaderSize + static_cast<std::int64_t>(size) * k));
        engine::WriteU32(table.record(k) + engine::kDataLengthOffset, static_cast<std::uint32_t>(size));
    }
    f.WriteAt(pos, table.data(), table.byteSize());
}

// The machine's own copy of a whole file, flushed like a rebuilt archive.
void PlainCopy(const fs::path& from, const fs::path& to) {
    platform::File in = platform::File::Open(from, platform::Access::Read, platform::Share::Shared);
    platform::File out = platform::File::Create(to, platform::Share::SoleUse);
    platform::CopyBlock(in, 0, out, 0, in.Size());
    out.Flush();
}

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
    const double remove = MedianMs(5, restore, [&] { engine::RemoveEntry(big, 32, 64); });
    Print("remove 2 MiB from 128 MiB archive", remove, "plain copy of the archive + fsync", copy);
    const double extract = MedianMs(5, nullptr, [&] { engine::ExtractEntry(big, 10, dir / "out.bin"); });
    const double read2 = MedianMs(5, nullptr, [&] {
        std::vector<std::uint8_t> buffer(std::size_t{2} << 20);
        platform::File f = platform::File::Open(big, platform::Access::Read, platform::Share::Shared);
        f.ReadAt(engine::kHeaderSize, buffer.data(), buffer.size());
        platform::File o = platform::File::Create(dir / "plain.bin", platform::Share::Shared);
        o.WriteAt(0, buffer.data(), buffer.size());
    });
    Print("extract a 2 MiB entry", extract, "read 2 MiB + write a file", read2);

    fs::remove_all(dir);
    return 0;
}
