/*
 * Builds archives byte by byte, reads them back, and controls a test's surroundings: temporary
 * folders, a file size limit and failing system calls. An archive here is a 532-byte header, a
 * data area and a table of 280-byte records that ends the file, so a record is found by counting
 * back from the end. Build lays out the bytes and BuildAt also writes them; once the engine has
 * edited the file, ExpectHolds compares it with the expected items, first from the raw bytes and
 * then through the engine. Objects that change process-wide state undo it in their destructors, so
 * their lifetime must span the code under test.
 */
#include "testkit.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/file.h"

namespace tarvelo::testkit {

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // The term i >> 8 is needed because i * 7 modulo 256 repeats after 256 bytes: byte 256 would
    // equal byte 0, but comes out one higher.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8));
    return b;
}

Tail TailOf(std::uint8_t seed) {
    Tail t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(seed + 0x40 + i * 13);
    return t;
}

std::uint32_t GetU32(const Bytes& b, std::size_t pos) {
    // Fields are stored low byte first. A position too near the end throws from at() instead of
    // reading past the buffer.
    return std::uint32_t{b.at(pos)} | std::uint32_t{b.at(pos + 1)} << 8 | std::uint32_t{b.at(pos + 2)} << 16 |
           std::uint32_t{b.at(pos + 3)} << 24;
}

void PutU32(Bytes& b, std::size_t pos, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The size is asked for only when the open succeeded. A missing file thus reaches the error
    // below, which names the path, and a read that comes up short ends there too.
    Bytes bytes(in ? fs::file_size(path) : 0);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("test could not read " + path.string());
    }
    return bytes;
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("test could not write " + path.string());
}

namespace {

// The caller must make sure that 256 bytes exist from pos on. Clearing the field first leaves
// zeros behind a short text; a text of 256 bytes or more fills the field and has no NUL after it.
void PutText(Bytes& b, std::size_t pos, std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 256);
    std::fill(b.begin() + pos, b.begin() + pos + 256, 0);
    std::copy_n(text.begin(), n, b.begin() + pos);
}

// The 256-byte name field a record holds for a name.
Bytes NameField(std::string_view name) {
    Bytes b(256);
    PutText(b, 0, name);
    return b;
}

}  // namespace

Bytes CreatedHeader(std::string_view libraryName, std::string_view libraryPath) {
    Bytes h(kHeader, 0);
    PutText(h, 0, libraryName);
    PutText(h, 256, libraryPath);
    const std::uint8_t tail[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0};
    // These 20 bytes fill positions 512 to 531 and so complete the header. The first eight are the
    // two counts, which Build overwrites.
    std::copy(std::begin(tail), std::end(tail), h.begin() + 512);
    return h;
}

void WriteFullArchive(const fs::path& path) {
    Bytes header = CreatedHeader("FULL.SLF", "full\\");
    PutU32(header, 512, 0xFFFF);
    PutU32(header, 516, 0xFFFF);
    WriteAll(path, header);
    // Growing the file adds zero bytes, so each record has an empty name, offset 0 and length 0.
    // This must follow WriteAll, which truncates. The size is 532 + 65,535 * 280 = 18,350,332
    // bytes.
    fs::resize_file(path, kHeader + 0xFFFFull * kRecord);
}

Bytes ForeignHeader() {
    Bytes h(kHeader, 0);
    PutText(h, 0, "Other tool");
    PutText(h, 256, "Data\\Other");
    h[300] = 0x5A;  // a byte after the text's NUL, which a rewrite must keep
    // Starting at 520 leaves the two counts at 0; Build and ExpectHolds put their own values
    // there.
    for (std::size_t i = 520; i < kHeader; ++i) h[i] = static_cast<std::uint8_t>(0xA0 + i);
    return h;
}

// Lays out header, data blocks with their gaps, then the table in row order. For items of 5, 7, 3
// and 9 bytes with order {1, 3, 0, 2}, gaps {0, 2, 0, 3} and gapAfter 1, row 1 lies at 532, row 3
// at 541, row 0 at 550 and row 2 at 558; the table starts at 562.
Built Build(const std::vector<Item>& items, const BuildOptions& options) {
    Built built;
    Bytes& b = built.bytes;
    b = options.header.empty() ? CreatedHeader("TEST.SLF", "test\\") : options.header;
    if (b.size() != kHeader) throw std::logic_error("a header has 532 bytes");
    // A count given in the options changes just the header fields; the table still gets one record
    // per item.
    const auto count = static_cast<std::uint32_t>(options.count < 0 ? items.size() : options.count);
    PutU32(b, 512, count);
    PutU32(b, 516, count);

    std::vector<std::size_t> order = options.order;
    if (order.empty()) {
        for (std::size_t k = 0; k < items.size(); ++k) order.push_back(k);
    }
    // The order must be a permutation of the rows, since a row's offset is set when its turn comes
    // below.
    if (order.size() != items.size()) throw std::logic_error("order must name every row once");
    built.offsets.assign(items.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Gaps go by position in the order, not by row: gaps[1] precedes the block that is laid
        // down second.
        const std::size_t gap = i < options.gaps.size() ? options.gaps[i] : 0;
        for (std::size_t g = 0; g < gap; ++g) b.push_back(static_cast<std::uint8_t>(0xE0 + g));
        // Taken after the gap and before the data, so it is the block's first byte. An empty item
        // gets the place where the next byte will go.
        built.offsets.at(order[i]) = static_cast<std::uint32_t>(b.size());
        const Bytes& data = items.at(order[i]).data;
        b.insert(b.end(), data.begin(), data.end());
    }
    for (std::size_t g = 0; g < options.gapAfter; ++g) b.push_back(0xEE);

    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::size_t at = b.size();
        b.resize(at + kRecord, 0);
        PutText(b, at, items[k].name);
        PutU32(b, at + 256, built.offsets[k]);
        PutU32(b, at + 260, static_cast<std::uint32_t>(items[k].data.size()));
        std::copy(items[k].tail.begin(), items[k].tail.end(), b.begin() + at + 264);
    }
    return built;
}

Built BuildAt(const fs::path& path, const std::vector<Item>& items, const BuildOptions& options) {
    Built built = Build(items, options);
    WriteAll(path, built.bytes);
    return built;
}

// Needs the number of records really in the table. In a file of 1676 bytes with 4 records, row 1
// starts at 1676 - 3 * 280 = 836.
std::size_t RecordAt(std::size_t size, std::size_t count, std::size_t row) {
    return size - (count - row) * kRecord;
}

void PatchRecord(const fs::path& archive, std::size_t count, std::size_t row, std::size_t field,
                 std::uint32_t value) {
    Bytes b = ReadAll(archive);
    // The file keeps its size, so the table stays where RecordAt looks for it.
    PutU32(b, RecordAt(b.size(), count, row) + field, value);
    WriteAll(archive, b);
}

std::vector<std::uint32_t> ExpectHolds(const fs::path& archive, const Bytes& header,
                                       const std::vector<Item>& items) {
    std::vector<std::uint32_t> offsets;
    const Bytes b = ReadAll(archive);
    const std::size_t n = items.size();
    // Without this check RecordAt could go below zero and the comparisons could read past the
    // buffer. The early return gives an empty list, so a caller must check its size before
    // indexing.
    if (b.size() < kHeader + n * kRecord) {
        ADD_FAILURE() << archive << " is " << b.size() << " bytes, too short for " << n << " records";
        return offsets;
    }
    Bytes expectedHeader = header;
    PutU32(expectedHeader, 512, static_cast<std::uint32_t>(n));
    PutU32(expectedHeader, 516, static_cast<std::uint32_t>(n));
    EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), b.begin())) << "header of " << archive;

    const std::size_t dataEnd = b.size() - n * kRecord;
    TempDir out(MemoryFolder());  // scratch for the extracted copies
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE("row " + std::to_string(k) + " (" + items[k].name.substr(0, 40) + ")");
        const std::size_t rec = RecordAt(b.size(), n, k);
        const Bytes nameField = NameField(items[k].name);
        EXPECT_TRUE(std::equal(nameField.begin(), nameField.end(), b.begin() + rec)) << "name field";
        const std::uint32_t off = GetU32(b, rec + 256);
        const std::uint32_t len = GetU32(b, rec + 260);
        offsets.push_back(off);
        EXPECT_EQ(len, items[k].data.size());
        EXPECT_TRUE(std::equal(items[k].tail.begin(), items[k].tail.end(), b.begin() + rec + 264)) << "last 16 bytes";
        // An empty record may point anywhere, so its offset is returned but not checked.
        if (len == 0) continue;
        // The sum is made in std::size_t because a damaged offset such as 0xFFFFFF00 plus a length
        // could wrap in 32 bits and seem to fit.
        if (off < kHeader || std::size_t{off} + len > dataEnd) {
            ADD_FAILURE() << "data [" << off << ", " << off + len << ") outside the data area [532, " << dataEnd << ")";
            continue;
        }
        // Comparing the lengths first keeps std::equal within the range just checked.
        EXPECT_TRUE(len == items[k].data.size() && std::equal(items[k].data.begin(), items[k].data.end(), b.begin() + off))
            << "data at " << off;
    }
    // The same, as the engine's own listing and extraction see it.
    std::vector<std::string> names;
    // The listing is expected to give at most 255 characters of a name, although the field
    // compared above holds 256.
    for (const Item& item : items) names.push_back(item.name.substr(0, 255));
    EXPECT_EQ(engine::ListArchive(archive).names, names);
    for (std::size_t k = 0; k < n; ++k) {
        const fs::path file = out / ("entry" + std::to_string(k));
        const auto outcome = engine::ExtractEntry(archive, static_cast<int>(k), static_cast<std::uint16_t>(n), file);
        EXPECT_EQ(outcome, engine::ExtractOutcome::Written) << "row " << k;
        // ReadAll throws on a missing file, which would end the test before the remaining rows are
        // checked.
        if (fs::exists(file)) {
            EXPECT_TRUE(ReadAll(file) == items[k].data) << "extracted bytes of row " << k;
        }
    }
    return offsets;
}

void ExpectSameBytes(const Bytes& actual, const Bytes& expected) {
    if (actual == expected) return;
    // With both ends given, the search stops at the shorter input. If 3 bytes are a prefix of 5,
    // the reported position is 3.
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    ADD_FAILURE() << "files differ: " << actual.size() << " bytes, expected " << expected.size()
                  << "; first difference at byte " << (diff.first - actual.begin());
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

bool HasTempArchive(const fs::path& folder, const std::string& except) {
    for (const std::string& name : Listing(folder)) {
        if (name == except) continue;
        // "try-.slf" has 8 characters, so more than 8 means that something stands between the dash
        // and the extension. The name in except is skipped, for an archive that itself has such a
        // name.
        if (name == "try.slf" || (name.rfind("try-", 0) == 0 && name.size() > 8 &&
                                  name.compare(name.size() - 4, 4, ".slf") == 0)) {
            return true;
        }
    }
    return false;
}

// An exception of another type passes through to the test instead of becoming an outcome.
std::string OutcomeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::FileError& e) {
        return std::string("FileError: ") + e.what();
    } catch (const engine::ArchiveError&) {
        return "ArchiveError";
    }
    return "ok";
}

// Drops everything but letters and digits, and starts a new word after each dropped run.
// Descriptions that differ only in punctuation give the same name ("row 1-2" and "row 1 2" both
// give Row12), while GoogleTest needs distinct names within a suite.
std::string Identifier(std::string_view what) {
    std::string id;
    bool upper = true;
    for (const char c : what) {
        // The cast is required: isalnum and toupper are undefined for negative char values other
        // than EOF.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            id += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return id;
}

#ifdef _WIN32
FileSizeLimit::FileSizeLimit(std::uint64_t) { throw std::logic_error("no file size limit on Windows"); }
FileSizeLimit::~FileSizeLimit() = default;
#else
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = limit.rlim_cur;
    // Set before the limit is lowered, since the default action of SIGXFSZ ends the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft one
    // again without special rights.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Restored last, when the low limit no longer applies.
    std::signal(SIGXFSZ, oldHandler_);
}
#endif

fs::path FixturesFolder() {
#ifdef _WIN32
    std::wstring self(32768, L'\0');
    // The call returns the length without the NUL, and the resize cuts the buffer to it.
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / "fixtures";
#else
    return TARVELO_FIXTURES;
#endif
}


SystemCalls::SystemCalls() {
    // The hook holds this object's address, hence the deleted copy operations. The destructor sets
    // an empty hook rather than an earlier one, so two of these objects must not overlap.
    platform::SetSystemCallHook([this](std::string_view call) { return OnCall(call); });
}

SystemCalls::~SystemCalls() { platform::SetSystemCallHook(nullptr); }

void SystemCalls::FailAt(std::uint64_t n, int error, bool onwards) {
    // Numbers count from now: after 10 calls, FailAt(1, ...) picks call 11. These setters do not
    // take the mutex, so arm them while no other thread is making calls.
    failAt_ = count_ + n;
    failError_ = error;
    onwards_ = onwards;
}

void SystemCalls::AlwaysFail(const std::string& call, int error) { always_[call] = error; }

void SystemCalls::Before(std::uint64_t n, std::function<void()> action) {
    actionAt_ = count_ + n;
    action_ = std::move(action);
}

void SystemCalls::BeforeEach(const std::string& call, std::function<bool()> action) {
    eachCall_ = call;
    // There is one slot, so a later BeforeEach replaces the earlier name and action. The action
    // runs from this slot and must not call BeforeEach itself.
    eachAction_ = std::move(action);
}

int SystemCalls::OnCall(std::string_view call) {
    std::unique_lock lock(mutex_);
    // Calls made while an action runs leave the count unchanged, so the numbers given to FailAt
    // and Before do not depend on what the action does.
    if (busy_) return 0;
    const std::uint64_t n = ++count_;
    names_.emplace_back(call);
    const bool each = eachAction_ && call == eachCall_;
    if ((action_ && n == actionAt_) || each) {
        // Run without the lock, as the action may run a whole edit whose
        // threads call in too.
        busy_ = true;
        std::function<void()> action;
        // Moving the action out first makes it run once and lets it arm a new one through Before.
        if (action_ && n == actionAt_) action = std::exchange(action_, nullptr);
        lock.unlock();
        if (action) action();
        const bool eachDone = each && eachAction_();
        lock.lock();
        if (eachDone) eachAction_ = nullptr;
        busy_ = false;
    }
    // Looked up after the actions, so AlwaysFail called from an action already affects this call,
    // whereas FailAt(1, ...) from there affects the next. A name listed here takes precedence over
    // FailAt.
    if (const auto it = always_.find(std::string(call)); it != always_.end()) return it->second;
    if (failAt_ != 0 && (n == failAt_ || (onwards_ && n > failAt_))) return failError_;
    return 0;
}

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "tarvelo-engine-";
        for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        // A return of false means the name is already taken, and another is tried; other errors
        // throw.
        if (fs::create_directory(parent / name)) {
            path_ = fs::canonical(parent / name);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path MemoryFolder() {
#ifdef _WIN32
    return fs::temp_directory_path();
#else
    const fs::path shm = "/dev/shm";
    return ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
#endif
}

EngineTest::EngineTest(const fs::path& parent) : dir(parent), startFolder_(fs::current_path()) {}

EngineTest::~EngineTest() {
    engine::SetAllocationLimitForTesting(std::numeric_limits<std::size_t>::max());
    std::error_code ec;
    // This runs before the member dir is destroyed, so the process has left the temporary folder
    // when it is removed; Windows refuses to delete a current folder.
    fs::current_path(startFolder_, ec);
}

}  // namespace tarvelo::testkit
