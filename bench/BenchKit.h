// What the benchmarks share: the median of timed runs, one printed line
// of a figure beside its baseline, and archives of a given shape.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "platform/file.h"

namespace tarvelo::bench {

namespace fs = std::filesystem;

inline double MedianMs(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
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

inline void Print(const char* what, double ms, const char* baseline, double baseMs) {
    std::printf("%-44s %9.2f ms | %-36s %9.2f ms | ratio %6.2f\n", what, ms, baseline, baseMs, ms / baseMs);
}

// An archive of `count` entries of `size` bytes each, data in table order,
// written through a buffer of at most 8 MiB whatever the entries' size.
inline void MakeArchive(const fs::path& path, int count, std::size_t size) {
    platform::File f = platform::File::Create(path, platform::Share::SoleUse);
    engine::ArchiveHeader header;
    header.setLibraryPath("bench\\");
    header.setCount(static_cast<std::uint32_t>(count));
    f.WriteAt(0, header.bytes.data(), header.bytes.size());
    const std::int64_t dataBytes = static_cast<std::int64_t>(size) * count;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min<std::int64_t>(dataBytes, 8 << 20)));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::int64_t pos = engine::kHeaderSize;
    for (std::int64_t done = 0; done < dataBytes;) {
        const auto run = static_cast<std::size_t>(std::min<std::int64_t>(dataBytes - done, static_cast<std::int64_t>(data.size())));
        f.WriteAt(pos, data.data(), run);
        pos += static_cast<std::int64_t>(run);
        done += static_cast<std::int64_t>(run);
    }
    engine::EntryTable table(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        engine::WriteTextField(table.record(k), "tiles\\entry" + std::to_string(k) + ".sti");
        table.setOffset(k, static_cast<std::uint32_t>(engine::kHeaderSize + static_cast<std::int64_t>(size) * k));
        engine::WriteU32(table.record(k) + engine::kDataLengthOffset, static_cast<std::uint32_t>(size));
    }
    f.WriteAt(pos, table.data(), table.byteSize());
}

}  // namespace tarvelo::bench
