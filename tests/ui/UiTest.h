// Shared pieces of the window tests: the program's application object (so
// that errors escaping a handler reach the error box) and a shown, active
// main window that talks to a ScriptedDialogs.
#pragma once

#include "app/ErrorBox.h"
#include "settings/DiskPath.h"
#include "settings/Location.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
        int appArgc = 1;                                               \
        tarvelo::app::Application app(appArgc, argv);                  \
        TestClass test;                                                \
        return QTest::qExec(&test, argc, argv);                        \
    }
