/*
 * Derives the places of the settings file and the manual from a program path. The functions ending
 * in "Of" work on the path they are given and do not look at the disk; only ProgramPath() reads
 * the override that SetProgramPath() stores.
 */
#include "settings/Location.h"

#include "settings/DiskPath.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <string>

namespace tarvelo::settings {

namespace fs = std::filesystem;

namespace {
// A function-local static, so the path is constructed on first use.
fs::path& ProgramPathOverride() {
    static fs::path path;
    return path;
}

fs::path Native(const QString& path) { return DiskPath(path); }
}  // namespace

fs::path ProgramPath() {
    if (!ProgramPathOverride().empty()) return ProgramPathOverride();
    return Native(QCoreApplication::applicationFilePath());
}

void SetProgramPath(const fs::path& path) { ProgramPathOverride() = path; }

fs::path ProgramDirOf(const fs::path& program) { return program.parent_path(); }

fs::path SettingsPathOf(const fs::path& program) {
    fs::path settings = program;
    // Replaces only the last extension, or adds one: "tool" becomes "tool.ini" and "tool.v2.exe"
    // becomes "tool.v2.ini".
    settings.replace_extension(".ini");
    return settings;
}

fs::path ManualPathOf(const fs::path& programDir, std::string_view language) {
    if (language.empty()) return programDir / "SLFManual.chm";
    std::string name = "SLFManual-";
    name += language;
    name += ".chm";
    return programDir / name;
}

fs::path UserSettingsPathOf(const fs::path& settingsPath) {
#ifdef _WIN32
    // The roaming profile's folder, where Windows programs keep settings
    // that follow the person.
    const QString config = qEnvironmentVariable("APPDATA");
    // Without this check the result would be a path relative to the current folder.
    if (config.isEmpty()) return {};
    return Native(config) / "Tarvelo" / settingsPath.filename();
#else
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) return {};
    return Native(config) / "tarvelo" / settingsPath.filename();
#endif
}

}  // namespace tarvelo::settings
