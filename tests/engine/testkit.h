// Helpers shared by the engine tests: a temporary folder per test, an
// archive builder that knows the byte layout on its own (it does not use the
// engine's helpers), and a checker that reads an archive back field by field.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/archive_ops.h"

namespace tarvelo::testkit {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Tail = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kHeader = 532;
inline constexpr std::size_t kRecord = 280;

Bytes ToBytes(std::string_view text);
// n bytes that differ from one seed to the next, so that a block read from
// the wrong place is noticed.
Bytes Pattern(std::size_t n, std::uint8_t seed);
Tail TailOf(std::uint8_t seed);

std::uint32_t GetU32(const Bytes& b, std::size_t pos);
void PutU32(Bytes& b, std::size_t pos, std::uint32_t value);

Bytes ReadAll(const fs::path& path);
void WriteAll(const fs::path& path, const Bytes& bytes);

// One entry as a test expects it.
struct Item {
    std::string name;
    Bytes data;
    Tail tail{};  // the record's last 16 bytes
};

// A header as creation writes it, with both counts 0.
Bytes CreatedHeader(std::string_view libraryName, std::string_view libraryPath);
// A header unlike what creation writes: other text, and odd bytes 520-531.
Bytes ForeignHeader();
// An archive of 65,535 entries, as its header and size tell: a table of
// empty records in a sparse file of about 18 MB.
void WriteFullArchive(const fs::path& path);

struct BuildOptions {
    Bytes header{};                 // 532 bytes; empty: CreatedHeader("TEST.SLF", "test\\")
    std::vector<std::size_t> order{};  // rows in the order their data lies; empty: table order
    std::vector<std::size_t> gaps{};   // filler bytes before each block of `order`; missing: 0
    std::size_t gapAfter = 0;        // filler bytes between the last block and the table
    long long count = -1;            // both header count fields; -1: the number of items
};

struct Built {
    Bytes bytes;
    std::vector<std::uint32_t> offsets;  // per row
};

// The archive holding items. With default options this is a sound archive:
// data right after the header, in table order, no gaps.
Built Build(const std::vector<Item>& items, const BuildOptions& options = {});
Built BuildAt(const fs::path& path, const std::vector<Item>& items, const BuildOptions& options = {});

// Start of record `row` in a file of `size` bytes holding `count` records.
std::size_t RecordAt(std::size_t size, std::size_t count, std::size_t row);
// Sets a 32-bit field (256: data offset, 260: data length) of a record.
void PatchRecord(const fs::path& archive, std::size_t count, std::size_t row, std::size_t field,
                 std::uint32_t value);

// Checks, field by field, that the archive holds `items` in table order:
// the header (counts set to the number of items), the table at the very end,
// each record's name field, length, last 16 bytes and data, that every data
// block lies between the header and the table, that ListArchive gives the
// names in this order and that ExtractEntry gives every entry's bytes back. Returns the offsets read, per row.
std::vector<std::uint32_t> ExpectHolds(const fs::path& archive, const Bytes& header,
                                       const std::vector<Item>& items);

// Fails with the first differing position instead of printing both files.
void ExpectSameBytes(const Bytes& actual, const Bytes& expected);

// Names of the files in a folder.
std::set<std::string> Listing(const fs::path& folder);
// True when the folder holds a temporary archive: try.slf or try-N.slf.
bool HasTempArchive(const fs::path& folder, const std::string& except = {});

// What a call ended with: "ok", "ArchiveError", or "FileError: <message>".
std::string OutcomeOf(const std::function<void()>& call);

// Every call a progress sink receives, in order.
struct ProgressLog : engine::ProgressSink {
    enum Kind { kMax, kStep, kPosition };
    std::vector<std::pair<Kind, std::int64_t>> calls;
    void SetMax(std::int64_t v) override { calls.emplace_back(kMax, v); }
    void Step(std::int64_t v) override { calls.emplace_back(kStep, v); }
    void SetPosition(std::int64_t v) override { calls.emplace_back(kPosition, v); }
};

// While it lives, no file of this process may grow past `bytes`: writes
// beyond fail as they would on a full disk. POSIX only (RLIMIT_FSIZE).
#ifdef _WIN32
inline constexpr bool kCanLimitFileSize = false;
#else
inline constexpr bool kCanLimitFileSize = true;
#endif
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// The archives written by other programs (tests/fixtures), copied beside
// the test program on Windows so that its folder stands alone.
fs::path FixturesFolder();
// Drives the file layer's test seam while it lives: counts the calls the
// layer makes into the system and makes chosen ones fail, or runs something
// just before one. What an action does is neither counted nor failed, nor
// what another thread of the program asks meanwhile; calls from several
// threads are counted one at a time.
class SystemCalls {
public:
    SystemCalls();
    ~SystemCalls();
    SystemCalls(const SystemCalls&) = delete;
    SystemCalls& operator=(const SystemCalls&) = delete;

    // Call number n (1: the first from now on) fails with error; with
    // onwards, every call after it too, as on a disk that has died.
    void FailAt(std::uint64_t n, int error, bool onwards = false);
    // Every call of this name fails with error: "open_tmpfile" with
    // EOPNOTSUPP is a file system without unnamed files.
    void AlwaysFail(const std::string& call, int error);
    // Runs action once, just before call number n.
    void Before(std::uint64_t n, std::function<void()> action);
    // Runs action just before every call of this name, until it returns true.
    void BeforeEach(const std::string& call, std::function<bool()> action);

    std::uint64_t count() const { return count_; }
    // The names of the calls made so far, in order.
    const std::vector<std::string>& names() const { return names_; }

private:
    int OnCall(std::string_view call);

    std::uint64_t count_ = 0;
    std::vector<std::string> names_;
    std::uint64_t failAt_ = 0;
    int failError_ = 0;
    bool onwards_ = false;
    std::map<std::string, int> always_;
    std::uint64_t actionAt_ = 0;
    std::function<void()> action_;
    std::string eachCall_;
    std::function<bool()> eachAction_;
    bool busy_ = false;
    std::mutex mutex_;
};

// A fresh folder for one test, removed afterwards; made in the system's
// temporary folder unless another parent is given.
class TempDir {
public:
    TempDir();
    explicit TempDir(const fs::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A folder in memory (/dev/shm) when the system has one, where flushing to
// disk costs nothing; the system's temporary folder otherwise.
fs::path MemoryFolder();

// Base of the engine tests: a temporary folder, the allocation limit and the
// working folder put back after every test. The folder is on disk, where the
// file layer meets a real file system (locks, renames, links, rights, flushes).
class EngineTest : public ::testing::Test {
protected:
    EngineTest() : EngineTest(fs::temp_directory_path()) {}
    explicit EngineTest(const fs::path& parent);
    ~EngineTest() override;

    TempDir dir;

private:
    fs::path startFolder_;
};

// The same in memory, for tests of the layout logic that rebuild archives
// many times and would otherwise mostly wait for the disk.
class MemoryTest : public EngineTest {
protected:
    MemoryTest() : EngineTest(MemoryFolder()) {}
};

// A test name made of a case's description ("after row 0" -> AfterRow0).
std::string Identifier(std::string_view what);
struct CaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return Identifier(info.param.what);
    }
};

template <class T>
class EngineTestWithParam : public EngineTest, public ::testing::WithParamInterface<T> {};
template <class T>
class MemoryTestWithParam : public MemoryTest, public ::testing::WithParamInterface<T> {};

}  // namespace tarvelo::testkit
