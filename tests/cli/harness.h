// Runs the built tarvelo-cli as a user would and gives the tests small
// tools for files and archives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace clitest {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // exit status; -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, 0 when none did
    std::string out;
    std::string err;
};

// What the system lets the harness do to the program it starts: give it a
// terminal for standard error, and a disk that fills up (a file size limit).
// Neither exists on Windows.
#ifdef _WIN32
inline constexpr bool kCanStartOnTerminal = false;
inline constexpr bool kCanLimitFileSize = false;
#else
inline constexpr bool kCanStartOnTerminal = true;
inline constexpr bool kCanLimitFileSize = true;
#endif

// Starts tarvelo-cli with args (UTF-8) in the folder cwd, standard input
// empty. Standard error goes to a pseudo-terminal when stderrIsTerminal.
// With a fileSizeLimit, no file the program writes may grow past that many
// bytes: writes beyond fail as they would on a full disk.
RunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, bool stderrIsTerminal = false,
                 std::uint64_t fileSizeLimit = 0);

#ifndef _WIN32
// More of what the harness can do on POSIX: the program's environment, and
// something to do while it runs (send it a signal, say).
struct RunOptions {
    bool stderrIsTerminal = false;
    std::uint64_t fileSizeLimit = 0;
    // NAME=value settings added to the program's environment.
    std::vector<std::string> environment;
    // Runs here while the program runs, given its process id.
    std::function<void(int pid)> meanwhile;
};
RunResult RunCli(const std::vector<std::string>& args, const fs::path& cwd, const RunOptions& options);
#endif

// The system's reason for a failure, in the words tarvelo-cli prints after
// the file layer's text.
enum class Why {
    NoSuchFile,    // the file is not there
    NoSuchFolder,  // the folder that would hold it is not there
    IsAFolder,     // a folder lies where a file should be written
};
std::string Reason(Why why);

// Paths from and to UTF-8 text, as tarvelo-cli takes and prints them.
fs::path U8(std::string_view text);
std::string Text(const fs::path& path);

long ProcessId();

// The system's separator in paths that tarvelo-cli prints.
inline const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));

// Holds a file for sole use while it lives, as another program would.
class SoleUseHold {
public:
    explicit SoleUseHold(const fs::path& path);
    ~SoleUseHold();
    SoleUseHold(const SoleUseHold&) = delete;
    SoleUseHold& operator=(const SoleUseHold&) = delete;

private:
#ifdef _WIN32
    void* handle_;
#else
    int handle_;
#endif
};

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);

struct Entry {
    std::string name;  // bytes as stored in the archive
    std::string data;
};

// Builds an archive with the engine itself: created empty, then each entry
// added after the last row.
void MakeArchive(const fs::path& archive, const std::vector<Entry>& entries);

// Builds an archive byte by byte, records given as they are, so that the
// layout can be as broken as a test needs.
struct RawRecord {
    std::string name;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint8_t state = 0;  // byte 264; the game looks up only records where it is 0
};
void MakeRawArchive(const fs::path& archive, const std::string& data, const std::vector<RawRecord>& records);

// Every file and link below root (not the folders themselves), by relative
// path, with its content; a link shows as "-> target".
std::map<std::string, std::string> Snapshot(const fs::path& root);

// The temporary archives an edit may leave behind: try.slf, try-N.slf.
std::vector<std::string> LeftoverTemporaries(const fs::path& folder);

// A fresh folder for each test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new empty folder inside the test's folder.
    fs::path Folder(const std::string& name);

    fs::path root;
};

}  // namespace clitest
