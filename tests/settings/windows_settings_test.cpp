// The settings file where Windows keeps it: beside the program, or under
// %APPDATA%\Tarvelo when the program's folder cannot take a file, with
// paths in any script.
#include "settings/Location.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace tarvelo::settings;

namespace {

// A folder whose name no ANSI code page holds.
class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() / (L"tarvelo-настройки-☃-" + std::to_wstring(::GetCurrentProcessId()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(WindowsLocation, UserFileIsUnderAppData) {
    const fs::path ini = LR"(C:\Program Files\Tarvelo\tarvelo.ini)";
    EXPECT_EQ(SettingsPathOf(LR"(C:\Program Files\Tarvelo\tarvelo.exe)"), ini);
    EXPECT_EQ(ProgramDirOf(LR"(C:\Program Files\Tarvelo\tarvelo.exe)"), LR"(C:\Program Files\Tarvelo)");
    EXPECT_EQ(ManualPathOf(LR"(C:\Program Files\Tarvelo)", "en"), LR"(C:\Program Files\Tarvelo\SLFManual-en.chm)");

    const std::wstring old = _wgetenv(L"APPDATA") ? _wgetenv(L"APPDATA") : L"";
    ASSERT_EQ(_wputenv_s(L"APPDATA", LR"(C:\users\Пётр\AppData\Roaming)"), 0);
    EXPECT_EQ(UserSettingsPathOf(ini), LR"(C:\users\Пётр\AppData\Roaming\Tarvelo\tarvelo.ini)");
    ASSERT_EQ(_wputenv_s(L"APPDATA", L""), 0);
    EXPECT_EQ(UserSettingsPathOf(ini), fs::path());
    _wputenv_s(L"APPDATA", old.c_str());
}

// The step creates the file beside the program; a folder that cannot take
// it sends the settings to the user's file, which is made on the way.
TEST(WindowsSettingsFile, StepCreatesBesideTheProgramOrInTheUserFolder) {
    TempFolder dir;
    fs::path beside = dir.path() / L"tarvelo.ini";
    const fs::path user = dir.path() / L"AppData" / L"Tarvelo" / L"tarvelo.ini";
    Lines lines;
    LoadOrCreate(beside, user, lines);
    EXPECT_EQ(beside, dir.path() / L"tarvelo.ini");
    EXPECT_EQ(lines, NewFileLines());
    EXPECT_TRUE(fs::is_regular_file(beside));

    fs::remove(beside);
    fs::create_directory(beside);  // a folder in the file's place
    fs::path taken = beside;
    lines.clear();
    LoadOrCreate(taken, user, lines);
    EXPECT_EQ(taken, user);
    EXPECT_EQ(ReadBytes(user), JoinLines(NewFileLines()));
}

// An editor's path in UTF-8 comes back as it was saved, the other bytes of
// the file untouched.
TEST(WindowsSettingsFile, SavedPathInAnyScriptComesBack) {
    TempFolder dir;
    const fs::path ini = dir.path() / L"tarvelo.ini";
    std::ofstream(ini, std::ios::binary) << "; notes\r\n[Tools]\r\nEDT=C:\\edt.exe\r\n";
    const std::string editor = "C:\\Редакторы ☃\\sti.exe";
    SaveKey(ini, {}, "STI", editor);
    EXPECT_EQ(ReadBytes(ini), "; notes\r\n[Tools]\r\nEDT=C:\\edt.exe\r\nSTI=" + editor + "\r\n");
    const Lines read = ReadLines(ini);
    ASSERT_TRUE(FindKey(read, "STI"));
    EXPECT_EQ(ValueOf(read[*FindKey(read, "STI")]), editor);
}
