// The settings step of the window's creation and the choice of the external
// editors.
#include "settings/Location.h"
#include "settings/SettingsFile.h"
#include "ui/DiskPath.h"
#include "ui/Language.h"
#include "ui/Main.h"


#include <filesystem>

namespace tarvelo::ui {

namespace {

namespace fs = std::filesystem;

// Copies by length, so the view needs no terminating zero and need not outlive the call.
QByteArray Bytes(const std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// SettingsStep looks the editors up under these keys and ChooseEditor writes them, so both must
// use the same text.
constexpr std::string_view kSti = "STI";
constexpr std::string_view kEdt = "EDT";

}  // namespace

void TForm1::SettingsStep() {
    const fs::path program = settings::ProgramPath();
    const fs::path programDir = settings::ProgramDirOf(program);
    fs::path settingsPath = settings::SettingsPathOf(program);
    Session.ProgramDir = DisplayPath(programDir);
    Session.SettingsPath = DisplayPath(settingsPath);
    // Set before the settings are loaded, so N5Click has a manual to look for even when loading
    // throws.
    Manual->SetNativeFileName(settings::NativeTextOf(settings::ManualPathOf(programDir, TranslationCode(WindowLanguage()))));

    // LoadOrCreate may change settingsPath, so the session's copy is taken again on both ways out;
    // ChooseEditor later saves to that path. After a throw the editors below are not set up.
    try {
        settings::LoadOrCreate(settingsPath, settings::UserSettingsPathOf(settingsPath), Session.Settings);
    } catch (...) {
        Session.SettingsPath = DisplayPath(settingsPath);
        throw;
    }
    Session.SettingsPath = DisplayPath(settingsPath);

    const std::pair<std::string_view, std::pair<RunFileAction*, MenuItem*>> editors[] = {
        {kSti, {RunSTI, MI_RunSTI}},
        {kEdt, {RunEDT, MI_RunEDT}},
    };
    for (const auto& [key, target] : editors) {
        const auto row = settings::FindKey(Session.Settings, key);
        // A missing key leaves that editor's action and menu item as they were.
        if (!row) continue;
        target.first->SetNativeFileName(Bytes(settings::ValueOf(Session.Settings[*row])));
        target.second->setEnabled(true);
    }
}

// The action and the settings get the same bytes, so the next SettingsStep gives the action the
// program chosen here. The save stays last because a throw from it skips whatever follows.
void TForm1::ChooseEditor(const FileDialogAction* dialog, std::string_view key, RunFileAction* run, MenuItem* item) {
    const QByteArray program = settings::NativeText(dialog->Dialog().fileName);
    const std::string value = program.toStdString();
    run->SetNativeFileName(program);
    settings::SetKey(Session.Settings, key, value);
    item->setEnabled(true);
    // Kept for the next start; when that fails the choice still holds for
    // this run and the error box says why.
    settings::SaveKey(DiskPath(Session.SettingsPath), Session.Settings, key, value);
}

void TForm1::ChoiseSTIAccept() { ChooseEditor(ChoiseSTI, kSti, RunSTI, MI_RunSTI); }

void TForm1::ChoiseEDTAccept() { ChooseEditor(ChoiseEDT, kEdt, RunEDT, MI_RunEDT); }

}  // namespace tarvelo::ui
