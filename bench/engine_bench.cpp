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

#include "bench/BenchKit.h"
#include "engine/archive_format.h"
#include "engine/archive_ops.h"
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
