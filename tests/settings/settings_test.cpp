// The settings file without a window: the line rules, the key lookup, the
// key line written back for good, and where the file lies.
#include "platform/file.h"
#include "settings/Location.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace tarvelo::settings;
using namespace std::string_literals;

namespace {

// Each object owns its own new folder, so tests cannot see each other's files. The folder and
// whatever a test left in it go when the object leaves its scope, also after a failed ASSERT,
// which returns early.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X in place with the name it picked, so it needs a writable
        // string and the result is read back from the same buffer.
        std::string pattern = (fs::temp_directory_path() / "tarvelo-settings-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempFolder() {
        // With an error_code, remove_all reports a file system error instead of throwing it; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// Binary mode keeps CR LF and zero bytes as they lie on disk. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held, since opening truncates it. The length comes from the view, so
// zero bytes are written too, and the unnamed stream is closed before the statement ends, so the
// next read sees the bytes.
void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts direct entries only: a folder counts as one, whatever it holds. Tests use it to show that
// no extra file was left beside the settings.
std::size_t FilesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // outlive a change to the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty means the variable did not exist, which differs from a variable set to an empty
    // string: the first is unset again, the second is set back to empty.
    std::optional<std::string> old_;
};

}  // namespace

struct LookupCase {
    const char* what;
    Lines lines;
    const char* key;
    // Counted from 0; nullopt says that no line may match, and then the value below is not
    // compared.
    std::optional<std::size_t> row;  // the line found
    const char* value;               // its value
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of a
// dump of its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }

class KeyLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(KeyLookup, FindsTheFirstMatchingLineAndItsValue) {
    const LookupCase& c = GetParam();
    const auto row = FindKey(c.lines, c.key);
    // ASSERT, not EXPECT: a wrong row ends the test here, before it is used as an index into the
    // lines.
    ASSERT_EQ(row, c.row) << c.what;
    if (row) {
        EXPECT_EQ(ValueOf(c.lines[*row]), c.value) << c.what;
    }
}

// The key must be all the text before the first "=", with only letter case ignored. So "STI =/x"
// and "STIX=/x" do not match STI, while "STI==x" matches with the value "=x". In the first case
// three lines stand before the key line, hence row 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLookup,
    testing::Values(
        LookupCase{"upper-case key", {"Tarvelo: CONFIGURATION FILE", "", "[Tools]", "STI=/opt/ed"}, "STI", 3, "/opt/ed"},
        LookupCase{"lower-case key matches", {"sti=/usr/bin/ed"}, "STI", 0, "/usr/bin/ed"},
        LookupCase{"mixed case", {"Edt=/x"}, "EDT", 0, "/x"},
        LookupCase{"blank before = does not match", {"STI =/x"}, "STI", std::nullopt, ""},
        LookupCase{"blank before the key does not match", {" STI=/x"}, "STI", std::nullopt, ""},
        LookupCase{"blanks in the value are kept", {"STI= /a b "}, "STI", 0, " /a b "},
        LookupCase{"empty value still counts", {"STI="}, "STI", 0, ""},
        LookupCase{"first of two wins", {"STI=/first", "sti=/second"}, "STI", 0, "/first"},
        LookupCase{"value may hold =", {"EDT=/opt/a=b=c"}, "EDT", 0, "/opt/a=b=c"},
        LookupCase{"the first = splits", {"STI==x"}, "STI", 0, "=x"},
        LookupCase{"a line without = is skipped", {"STI", "[STI]", "STI=/ok"}, "STI", 2, "/ok"},
        LookupCase{"sections are ordinary lines", {"STI=/top", "[Tools]", "STI=/below"}, "STI", 0, "/top"},
        LookupCase{"a longer name is another key", {"STIX=/x", "ST=/y"}, "STI", std::nullopt, ""},
        LookupCase{"one key is not the other", {"EDT=/e"}, "STI", std::nullopt, ""},
        LookupCase{"bytes of another code page", {"STI=/home/\xe9\xff/ed"}, "STI", 0, "/home/\xe9\xff/ed"}));

struct SplitCase {
    const char* what;
    // A std::string, since some cases hold a zero byte, at which a plain C string would end.
    std::string text;
    Lines lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class LineRules : public testing::TestWithParam<SplitCase> {};

TEST_P(LineRules, SplitTheTextIntoLines) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitLines(c.text), c.lines) << c.what;
}

// CR LF is one line end, but LF followed by CR is two, so "a\n\rb" has an empty line in the
// middle. An end closes its line without opening another: "a\nb\n" gives two lines, not three. The
// s suffix keeps the bytes behind a zero byte in the literal, so that the cases can show they are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    testing::Values(SplitCase{"CR LF", "a\r\nb\r\n", {"a", "b"}},
                    SplitCase{"LF", "a\nb\n", {"a", "b"}},
                    SplitCase{"CR", "a\rb\r", {"a", "b"}},
                    SplitCase{"LF then CR is two line ends", "a\n\rb", {"a", "", "b"}},
                    SplitCase{"mixed, empty lines kept", "a\r\n\r\n\nb", {"a", "", "", "b"}},
                    SplitCase{"last line without an end", "a\r\nSTI=/x", {"a", "STI=/x"}},
                    SplitCase{"a zero byte ends the text", "a\r\nSTI=/x\0EDT=/y\r\n"s, {"a", "STI=/x"}},
                    SplitCase{"a zero byte inside a line", "STI=/a\0b\r\nEDT=/y"s, {"STI=/a"}},
                    SplitCase{"empty text", "", {}}));

TEST(Settings, ChangingAKeyReplacesTheFirstLineOrAppends) {
    // Two lines match STI when case is ignored. Only the first, at index 3, may change, and it
    // takes the spelling of the key passed in, so "sti=/old" becomes "STI=/new".
    Lines lines = {"Tarvelo: CONFIGURATION FILE", "", "[Tools]", "sti=/old", "STI=/second"};
    SetKey(lines, "STI", "/new");
    EXPECT_EQ(lines, (Lines{"Tarvelo: CONFIGURATION FILE", "", "[Tools]", "STI=/new", "STI=/second"}));
    SetKey(lines, "EDT", "/edt");
    // No line holds EDT yet, so it goes to the end and the five lines become six.
    EXPECT_EQ(lines.back(), "EDT=/edt");
    EXPECT_EQ(lines.size(), 6u);
    SetKey(lines, "STI", "/again");
    EXPECT_EQ(FindKey(lines, "STI"), 3u);
    EXPECT_EQ(lines[3], "STI=/again");
}

// SameKey depends on the process-wide LC_CTYPE, so the same pair of keys may differ under one
// locale and match under another.
TEST(Settings, KeysFoldCaseAsTheLocaleDoes) {
    const std::string cyrillicLower = "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87";  // "ключ" in UTF-8
    const std::string cyrillicUpper = "\xd0\x9a\xd0\x9b\xd0\xae\xd0\xa7";  // "КЛЮЧ"
    // Copied into a string because later setlocale calls may overwrite the text the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C"));
    EXPECT_TRUE(SameKey("sti", "STI"));
    // The C locale folds ASCII letters only, so these UTF-8 bytes are compared as they are.
    EXPECT_FALSE(SameKey(cyrillicLower, cyrillicUpper));
    // A system may lack this locale. setlocale then returns null and changes nothing, and the
    // checks that need it are skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_TRUE(SameKey(cyrillicLower, cyrillicUpper));
        EXPECT_TRUE(SameKey("Sti", "STI"));
        // Bytes that are no UTF-8 still compare, ASCII letters folded.
        EXPECT_TRUE(SameKey("\xff" "a", "\xff" "A"));
        // Folding must not make different invalid bytes equal. The literals are split because a
        // hex escape takes every hex digit after it, and "a" is one.
        EXPECT_FALSE(SameKey("\xff" "a", "\xfe" "a"));
    }
    // Put back for the tests that run later in the same process.
    std::setlocale(LC_CTYPE, saved.c_str());
}

struct SpliceCase {
    const char* what;
    std::string before;
    std::string after;
};

void PrintTo(const SpliceCase& c, std::ostream* os) { *os << c.what; }

class KeyInFileBytes : public testing::TestWithParam<SpliceCase> {};

// WithKey takes the file's bytes and returns the new ones without touching the disk, so each case
// compares the complete result.
TEST_P(KeyInFileBytes, ChangesOnlyTheKeyLine) {
    const SpliceCase& c = GetParam();
    EXPECT_EQ(WithKey(c.before, "STI", "/new ed"), c.after) << c.what;
}

// A replaced line keeps the end it had, even none, while an appended one gets CR LF. Text that
// stops in mid-line is closed first: "EDT=/e" becomes "EDT=/e\r\nSTI=/new ed\r\n". A key behind a
// zero byte is not found, so the new line goes in just before that byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyInFileBytes,
    testing::Values(
        SpliceCase{"new file", "Tarvelo: CONFIGURATION FILE\r\n\r\n[Tools]\r\n",
                   "Tarvelo: CONFIGURATION FILE\r\n\r\n[Tools]\r\nSTI=/new ed\r\n"},
        SpliceCase{"other line ends are kept", "# mine\n[Tools]\rsti=/old\nEDT=/e\n",
                   "# mine\n[Tools]\rSTI=/new ed\nEDT=/e\n"},
        SpliceCase{"only the first key line", "STI=/a\r\nSTI=/b\r\n", "STI=/new ed\r\nSTI=/b\r\n"},
        SpliceCase{"last line without an end", "[Tools]\r\nSTI=/old", "[Tools]\r\nSTI=/new ed"},
        SpliceCase{"appended after a text without a final line end", "[Tools]\nEDT=/e",
                   "[Tools]\nEDT=/e\r\nSTI=/new ed\r\n"},
        SpliceCase{"appended before a zero byte, the rest kept", "[Tools]\r\n\0STI=/hidden\r\n"s,
                   "[Tools]\r\nSTI=/new ed\r\n\0STI=/hidden\r\n"s},
        SpliceCase{"empty file", "", "STI=/new ed\r\n"}));

TEST(SettingsFile, NewFileHoldsThreeLinesEndedByCrLf) {
    TempFolder dir;
    const fs::path ini = dir / "tarvelo.ini";
    // True means that this call made the file; the second call below returns false because the
    // name is taken.
    ASSERT_TRUE(CreateWithLines(ini, NewFileLines()));
    EXPECT_EQ(ReadBytes(ini), "Tarvelo: CONFIGURATION FILE\r\n\r\n[Tools]\r\n");
    EXPECT_EQ(ReadLines(ini), NewFileLines());
    // A file that is there is never replaced.
    WriteBytes(ini, "STI=/mine\n");
    EXPECT_FALSE(CreateWithLines(ini, NewFileLines()));
    EXPECT_EQ(ReadBytes(ini), "STI=/mine\n");
}

TEST(SettingsFile, SavedKeyComesBackAndEveryOtherByteStays) {
    TempFolder dir;
    const fs::path ini = dir / "tarvelo.ini";
    // Mixed line ends, a lower-case key and a tail behind a zero byte: only the third line may
    // differ after the save, and it keeps its CR LF.
    const std::string mine = "; my notes\n[Tools]\nsti=/old\r\nEDT=/usr/bin/edt\n\0tail"s;
    WriteBytes(ini, mine);
    // A mode unlike the usual 0644 or 0600 of a new file, so the check below shows that the save
    // carried the old mode over.
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
    // A path in bytes that are no UTF-8, with blanks and "=".
    const std::string editor = "/opt/r\xe9" "d a=b/ed";

    // The lines are empty, yet the notes and the EDT line survive: for an existing file the text
    // comes from the disk, not from this argument.
    SaveKey(ini, {}, "STI", editor);
    EXPECT_EQ(ReadBytes(ini), "; my notes\n[Tools]\nSTI=/opt/r\xe9" "d a=b/ed\r\nEDT=/usr/bin/edt\n\0tail"s);
    const Lines read = ReadLines(ini);
    ASSERT_TRUE(FindKey(read, "STI"));
    EXPECT_EQ(ValueOf(read[*FindKey(read, "STI")]), editor);
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(dir.path()), 1u);  // no temporary file left
}

TEST(SettingsFile, MissingFileIsWrittenFromTheLines) {
    TempFolder dir;
    const fs::path ini = dir / "tarvelo.ini";
    Lines lines = NewFileLines();
    SetKey(lines, "EDT", "/e");
    // With no file on disk the text comes from the lines, which already hold EDT; the key must
    // still appear only once.
    SaveKey(ini, lines, "EDT", "/e");
    EXPECT_EQ(ReadBytes(ini), "Tarvelo: CONFIGURATION FILE\r\n\r\n[Tools]\r\nEDT=/e\r\n");
}

TEST(SettingsFile, SymbolicLinkIsWrittenThrough) {
    TempFolder dir;
    fs::create_directory(dir / "dotfiles");
    const fs::path real = dir / "dotfiles" / "tarvelo.ini";
    WriteBytes(real, "[Tools]\r\n");
    const fs::path link = dir / "tarvelo.ini";
    fs::create_symlink(real, link);
    SaveKey(link, {}, "STI", "/ed");
    // Moving a new file onto the link's own path would replace the link with a regular file, so
    // the save has to act on the link's target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[Tools]\r\nSTI=/ed\r\n");
}

TEST(SettingsFile, FailedSaveLeavesTheFileAsItWas) {
    TempFolder dir;
    // The settings path is a folder: the new file cannot take its place.
    const fs::path ini = dir / "tarvelo.ini";
    fs::create_directory(ini);
    try {
        SaveKey(ini, NewFileLines(), "STI", "/ed");
        // FAIL records the failure and returns from the test; it throws nothing, so the handler
        // below does not see it.
        FAIL() << "saved over a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Не удалось сохранить настройки в файл " + ini.string()),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(ini));
    // The one entry is the folder itself, so the failed save left no temporary file beside it.
    EXPECT_EQ(FilesIn(dir.path()), 1u);

    // A value that would break the line is refused before anything is written.
    const fs::path file = dir / "other.ini";
    WriteBytes(file, "[Tools]\r\n");
    // Written as it is, this value would read back as two lines, the second one setting EDT.
    EXPECT_THROW(SaveKey(file, {}, "STI", "/a\nEDT=/evil"), std::runtime_error);
    EXPECT_EQ(ReadBytes(file), "[Tools]\r\n");
}

TEST(SettingsFile, StepReadsCreatesOrFallsBackToTheUserFolder) {
    TempFolder dir;
    const fs::path fallback = dir / "config" / "tarvelo" / "tarvelo.ini";

    // An existing file beside the program is read.
    fs::path beside = dir / "tarvelo.ini";
    WriteBytes(beside, "STI=/x\n");
    Lines lines;
    // The first argument is also a result: it ends up naming the file in use, so each step checks
    // the path as well as the lines.
    LoadOrCreate(beside, fallback, lines);
    EXPECT_EQ(beside, dir / "tarvelo.ini");
    EXPECT_EQ(lines, Lines{"STI=/x"});

    // None there: created beside the program, the user's folder untouched.
    fs::remove(beside);
    // Emptied before each step, so that the lines compared come from that step's call.
    lines.clear();
    LoadOrCreate(beside, fallback, lines);
    EXPECT_EQ(lines, NewFileLines());
    EXPECT_EQ(ReadBytes(beside), JoinLines(NewFileLines()));
    EXPECT_FALSE(fs::exists(dir / "config"));

    // A folder that cannot take the file: the user's folder is made and used.
    fs::path system = "/sys/tarvelo.ini";
    lines.clear();
    // On Linux /sys takes no new files, even from root, which makes it a folder that cannot hold
    // the settings. The fallback's parent folders do not exist yet and must be made as well.
    LoadOrCreate(system, fallback, lines);
    EXPECT_EQ(system, fallback);
    EXPECT_EQ(lines, NewFileLines());
    EXPECT_EQ(ReadBytes(fallback), JoinLines(NewFileLines()));

    // Next start: the file in the user's folder is read, not made again.
    WriteBytes(fallback, "EDT=/e\r\n");
    // The call before changed this path to the fallback, so it is set again to imitate a new
    // start.
    system = "/sys/tarvelo.ini";
    lines.clear();
    LoadOrCreate(system, fallback, lines);
    EXPECT_EQ(system, fallback);
    EXPECT_EQ(lines, Lines{"EDT=/e"});
}

TEST(SettingsFile, StepFailuresNameTheFile) {
    TempFolder dir;
    // A settings file that is there but cannot be opened: a named pipe,
    // which must not hang the start either.
    fs::path pipe = dir / "tarvelo.ini";
    // Opening a pipe for reading normally waits until some process opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Lines lines;
    try {
        LoadOrCreate(pipe, dir / "unused.ini", lines);
        FAIL() << "read a pipe";
    } catch (const tarvelo::platform::FileError& e) {
        // The message names the pipe: a file that is there but unreadable is an error, not a
        // reason to go on to the second path.
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + pipe.string());
    }
    EXPECT_TRUE(lines.empty());

    // Missing and nowhere to create it: the three lines stay in the lines.
    fs::path nowhere = "/sys/tarvelo.ini";
    const fs::path noFallback = "/sys/tarvelo/tarvelo.ini";
    try {
        LoadOrCreate(nowhere, noFallback, lines);
        FAIL() << "created a file in /sys";
    } catch (const tarvelo::platform::FileError& e) {
        // Both places were tried, and the error names the last one.
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + noFallback.string());
    }
    EXPECT_EQ(lines, NewFileLines());
}

// The language is read before the window exists: from the file beside the
// program, or from the user's file when none is there, creating nothing.
TEST(SettingsFile, KeyIsPeekedFromTheFileTheStepWillUse) {
    TempFolder dir;
    const fs::path own = dir.path() / "tarvelo.ini";
    const fs::path user = dir.path() / "user" / "tarvelo.ini";
    // With neither file there the answer is an empty string, the same as for a key that a file
    // lacks.
    EXPECT_EQ(PeekKey(own, user, "Language"), "");
    EXPECT_EQ(FilesIn(dir.path()), 0u);

    fs::create_directories(user.parent_path());
    WriteBytes(user, "[Tools]\r\nlanguage=en\r\n");
    EXPECT_EQ(PeekKey(own, user, "Language"), "en");

    WriteBytes(own, "STI=/bin/sti\nLanguage=ru\nLanguage=en\n");
    // The file beside the program goes before the user's, and within it the first of the two
    // Language lines counts.
    EXPECT_EQ(PeekKey(own, user, "Language"), "ru");
    // The user's path may be empty when the program's own file is there.
    EXPECT_EQ(PeekKey(own, {}, "language"), "ru");
    EXPECT_EQ(PeekKey(own, user, "EDT"), "");

    // A folder in the file's place cannot take the settings: the step falls
    // back to the user's file, and so does the language.
    fs::remove(own);
    fs::create_directory(own);
    EXPECT_EQ(PeekKey(own, user, "Language"), "en");
}

TEST(Location, FilesLieBesideTheProgramOrInTheUserFolder) {
    EXPECT_EQ(SettingsPathOf("/usr/lib/tarvelo/tarvelo"), "/usr/lib/tarvelo/tarvelo.ini");
    // Only the extension is replaced; the program's name keeps its case and the folder its blank.
    EXPECT_EQ(SettingsPathOf("/opt/my tools/Tarvelo.bin"), "/opt/my tools/Tarvelo.ini");
    EXPECT_EQ(ProgramDirOf("/usr/lib/tarvelo/tarvelo"), "/usr/lib/tarvelo");
    // The root keeps its slash, as it has no shorter name.
    EXPECT_EQ(ProgramDirOf("/tarvelo"), "/");
    EXPECT_EQ(ManualPathOf("/usr/lib/tarvelo"), "/usr/lib/tarvelo/SLFManual.chm");
    EXPECT_EQ(ManualPathOf("/usr/lib/tarvelo", "en"), "/usr/lib/tarvelo/SLFManual-en.chm");

    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/home/u/cfg");
        EXPECT_EQ(UserSettingsPathOf("/usr/lib/tarvelo/tarvelo.ini"), "/home/u/cfg/tarvelo/tarvelo.ini");
    }
    {
        // An empty XDG_CONFIG_HOME counts as not set, so the path is built from HOME and .config.
        // The blocks put both variables back at their ends.
        const ScopedEnv unset("XDG_CONFIG_HOME", "");
        const ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(UserSettingsPathOf("/usr/lib/tarvelo/tarvelo.ini"), "/home/u/.config/tarvelo/tarvelo.ini");
    }

    SetProgramPath("/somewhere/tarvelo");
    EXPECT_EQ(ProgramPath(), "/somewhere/tarvelo");
    // The program path outlives this test, so it is emptied again for those that follow.
    SetProgramPath({});
}
