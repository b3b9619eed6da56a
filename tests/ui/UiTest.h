// Shared pieces of the window tests: the program's application object (so
// that errors escaping a handler reach the error box) and a shown, active
// main window that talks to a ScriptedDialogs.
#pragma once

#include "app/ErrorBox.h"
#include "platform/file.h"
#include "settings/DiskPath.h"
#include "settings/Location.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"

#include "TestProgram.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

namespace tarvelo::test {

// A main window on a scripted seam; the application's error box reports to
// the same seam while the window lives. The program seems to lie at
// programPath, or in a fresh folder of the window's own, where its settings
// file is made.
struct ShownWindow {
    QTemporaryDir ownProgramFolder;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<ui::TForm1> form;

    explicit ShownWindow(const QString& programPath = {}) {
        const QString program =
            programPath.isEmpty() ? ownProgramFolder.filePath(QStringLiteral("tarvelo")) : programPath;
        settings::SetProgramPath(settings::DiskPath(program));
        app::Application::Instance()->SetDialogs(&dialogs);
        form = std::make_unique<ui::TForm1>(dialogs);
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get())) qWarning("the window did not become active");
    }
    ~ShownWindow() {
        form.reset();
        app::Application::Instance()->SetDialogs(nullptr);
        settings::SetProgramPath({});
    }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;
};

// The system's error codes for a missing file and a missing folder on the
// way to it, and the system's text for an error as the window's boxes end it.
#ifdef _WIN32
constexpr int kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr int kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kFileNotFound = ENOENT;
constexpr int kPathNotFound = ENOENT;
#endif
inline QString SystemText(int error) { return QString::fromStdString(platform::SystemErrorText(error)); }

// Whether text can be measured: Qt's offscreen platform on Windows reads
// fonts only from a folder inside Qt's own prefix, which a Qt built from
// source here leaves empty.
inline bool FontsToMeasureWith() { return !QFontDatabase::families().isEmpty(); }

// A path as the window shows it, in '/' form: on Windows the window's texts
// may join a folder given with '/' and a name with '\\'.
inline QString Slashed(const QString& path) { return QDir::fromNativeSeparators(path); }

}  // namespace tarvelo::test

// Runs a Qt Test class under the program's own application object. The
// application sees only the program's name: the window would take a test
// function named on the command line for an archive to open.
// The user's configuration folder is a temporary one.
#ifdef _WIN32
#define TARVELO_USER_CONFIG_VARIABLE "APPDATA"
#else
#define TARVELO_USER_CONFIG_VARIABLE "XDG_CONFIG_HOME"
#endif
#define TARVELO_UI_TEST_MAIN(TestClass)                                \
    int main(int argc, char** argv) {                                  \
        QTemporaryDir userConfig;                                      \
        qputenv(TARVELO_USER_CONFIG_VARIABLE, settings::NativeText(userConfig.path())); \
        tarvelo::test::SetUpTestProgram();                             \
        int appArgc = 1;                                               \
        tarvelo::app::Application app(appArgc, argv);                  \
        TestClass test;                                                \
        return QTest::qExec(&test, argc, argv);                        \
    }
