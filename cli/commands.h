// The commands of tarvelo-cli. Each returns the exit status: 0 success, 1
// failure (after its messages on standard error). Failures may also leave as
// exceptions (CommandError, UsageError, platform::FileError,
// engine::ArchiveError), whose what() is the message to show (a FileError's
// with its system reason, platform::DescribeFileError).
#pragma once

#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::cli {

inline constexpr const char* kProgramName = "tarvelo-cli";

// The operation failed: exit status 1.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments do not make a valid command: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NameOptions {
    bool raw = false;
    std::string codePage;  // empty: the default
};

struct NewOptions {
    std::string archive;
    bool force = false;
};

struct ListOptions {
    std::string archive;
    bool longFormat = false;
    bool json = false;
    NameOptions names;
};

struct ExtractOptions {
    std::string archive;
    std::vector<int> rows;
    bool all = false;
    std::string directory;  // empty: the current folder
    std::string output;     // empty: not given
    bool paths = false;
    bool overwrite = false;  // a later row may replace a file an earlier row wrote
    NameOptions names;
};

struct AddOptions {
    std::string archive;
    std::vector<std::string> files;
    bool hasAfter = false;
    int after = -1;
    bool hasName = false;
    std::string name;
    std::string prefix;
    bool sorted = false;  // each file at the row the game's lookup order asks for
    std::optional<std::string> expectName;  // the name the --after row must hold
    NameOptions names;
};

struct RemoveOptions {
    std::string archive;
    int row = 0;
    std::optional<std::string> expectName;  // the name ROW must hold
    NameOptions names;
};

struct MoveOptions {
    std::string archive;
    int row = 0;
    bool up = false;
    bool down = false;
    std::optional<std::string> expectName;  // the name ROW must hold
    NameOptions names;
};

struct VerifyOptions {
    std::string archive;
    bool json = false;
    NameOptions names;
};

struct SortOptions {
    std::string archive;
    NameOptions names;
};

int RunNew(const NewOptions& o);
int RunList(const ListOptions& o);
int RunExtract(const ExtractOptions& o);
int RunAdd(const AddOptions& o);
int RunRemove(const RemoveOptions& o);
int RunMove(const MoveOptions& o);
int RunVerify(const VerifyOptions& o);
int RunSort(const SortOptions& o);

}  // namespace tarvelo::cli
