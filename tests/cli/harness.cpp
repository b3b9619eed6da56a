/*
 * Builds the files the command-line tests start from and reads back what a run left behind. Each
 * archive builder assembles the whole image in memory, header first, then data, then the table of
 * records, and passes it to WriteBytes in one piece. The fixture ties this together: SetUp makes a
 * folder whose path goes into root, tests place archives and output below it, and TearDown removes
 * it. root is empty until SetUp has run.
 */
#include "harness.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "platform/path_text.h"

namespace clitest {

fs::path U8(std::string_view text) { return tarvelo::platform::PathFromUtf8(text); }

std::string Text(const fs::path& path) { return tarvelo::platform::PathToUtf8(path); }

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + Text(path));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + Text(path));
}

void MakeArchive(const fs::path& archive, const std::vector<Entry>& entries) {
    namespace engine = tarvelo::engine;
    // The header creation writes, then the entries as adding them one after
    // another would lay them out. The records are written here, not added,
    // since the tests need names that no edit adds (unsafe ones).
    engine::CreateArchive(archive);
    std::string bytes = ReadBytes(archive);
    std::string table;
    for (const Entry& e : entries) {
        engine::EntryRecord record;
        record.setName(e.name);
        // The offset is taken before the data is appended, so it counts from the start of the
        // file. After a 532-byte header, entries of 4 and 2 bytes get the offsets 532 and 536.
        record.setOffset(static_cast<std::uint32_t>(bytes.size()));
        record.setLength(static_cast<std::uint32_t>(e.data.size()));
        bytes += e.data;
        table.append(record.bytes.begin(), record.bytes.end());
    }
    engine::ArchiveHeader header;
    // The header is copied out, given the real count and copied back, which keeps everything else
    // CreateArchive put there, the library path included.
    std::copy_n(bytes.begin(), header.bytes.size(), header.bytes.begin());
    header.setCount(static_cast<std::uint32_t>(entries.size()));
    std::copy(header.bytes.begin(), header.bytes.end(), bytes.begin());
    WriteBytes(archive, bytes + table);
}

void MakeRawArchive(const fs::path& archive, const std::string& data, const std::vector<RawRecord>& records) {
    namespace engine = tarvelo::engine;
    engine::ArchiveHeader header;
    header.setLibraryPath("raw\\");
    header.setCount(static_cast<std::uint32_t>(records.size()));
    std::string bytes(header.bytes.begin(), header.bytes.end());
    bytes += data;
    for (const RawRecord& r : records) {
        engine::EntryRecord record;
        record.setName(r.name);
        record.setOffset(r.offset);
        record.setLength(r.length);
        record.bytes[tarvelo::engine::kReservedOffset] = r.state;
        bytes.append(record.bytes.begin(), record.bytes.end());
    }
    WriteBytes(archive, bytes);
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = Text(fs::relative(it->path(), root));
#ifdef _WIN32
        std::replace(rel.begin(), rel.end(), '\\', '/');  // the same keys on every system
#endif
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be stored as that file's content. The iterator does not descend into linked
        // folders, so such a folder shows up as a single link entry.
        if (it->is_symlink()) {
            files[rel] = "-> " + Text(fs::read_symlink(it->path()));
        } else if (it->is_regular_file()) {
            files[rel] = ReadBytes(it->path());
        }
    }
    return files;
}

std::vector<std::string> LeftoverTemporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = Text(e.path().filename());
        if (name == "try.slf" || name.rfind("try-", 0) == 0) found.push_back(name);
    }
    return found;
}

void CliTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test name and process id keep apart tests that run at the same time in separate
    // processes.
    root = fs::temp_directory_path() /
           ("tarvelo_cli_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
            std::to_string(ProcessId()));
    fs::remove_all(root);
    fs::create_directories(root);
}

void CliTest::TearDown() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

fs::path CliTest::Folder(const std::string& name) {
    const fs::path p = root / name;
    // A second call with the same name empties the folder again, which tests that loop over cases
    // rely on.
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

}  // namespace clitest
