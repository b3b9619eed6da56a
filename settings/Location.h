// Where the program, its settings file and its manual lie.
//
// The settings file is the program's own path with the extension ".ini",
// and the manual "SLFManual.chm" (and its translations) lies in the
// program's folder. When that
// folder cannot take a settings file (a program installed in a system
// folder) and none is there, the file of the same name in the user's
// configuration folder is used instead: $XDG_CONFIG_HOME/tarvelo/ as Qt's
// standard locations give it (~/.config/tarvelo/ when the variable is not
// set).
#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo::settings {

// The running program's own path, links resolved. SetProgramPath() puts
// another in its place, and an empty path brings the real one back: the
// window tests run the program as if it lay in a folder of their own.
std::filesystem::path ProgramPath();
void SetProgramPath(const std::filesystem::path& path);

// The folder part of the program's path, without a trailing separator
// unless it is the root.
std::filesystem::path ProgramDirOf(const std::filesystem::path& program);
// The program's path with its extension changed to ".ini".
std::filesystem::path SettingsPathOf(const std::filesystem::path& program);
// The manual in the program's folder: "SLFManual.chm", or for another
// language than the designed Russian "SLFManual-<language>.chm".
std::filesystem::path ManualPathOf(const std::filesystem::path& programDir, std::string_view language = {});
// The file of the settings file's name in the user's configuration folder
// (POSIX: $XDG_CONFIG_HOME/tarvelo, ~/.config/tarvelo; Windows:
// %APPDATA%\Tarvelo); empty when the system names no such folder.
std::filesystem::path UserSettingsPathOf(const std::filesystem::path& settingsPath);

}  // namespace tarvelo::settings
