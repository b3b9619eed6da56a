// Tarvelo: a desktop tool for the SLF library archives of JA2.
#include "app/ErrorBox.h"
#include "app/Translations.h"
#include "platform/stop.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"

int main(int argc, char** argv) {
    // Ctrl-C, a hang-up or kill's default signal in the middle of an edit:
    // the edit undoes itself and removes its working file, then the program
    // ends by that signal. At any other moment it ends at once, as before.
    tarvelo::platform::InstallStopHandlers();
    tarvelo::app::Application app(argc, argv);
    // "--lang en" is the program's, not an archive to open: taken out
    // before the window sees the arguments.
    QStringList arguments = QCoreApplication::arguments();
    const auto languageOption = tarvelo::app::TakeLanguageOption(arguments);
    // Chosen before the window is built, so that it is built in its language.
    tarvelo::app::InstallTranslations(app, tarvelo::app::ChosenLanguage(languageOption));
    tarvelo::ui::QtDialogs dialogs;
    app.SetDialogs(&dialogs);
    app.SetTitle(QStringLiteral("Tarvelo"));
    try {
        tarvelo::ui::TForm1 form(dialogs);
        form.SetProgramArguments(arguments);
        form.show();
        app.exec();
    } catch (...) {
        app.HandleException(std::current_exception());
    }
    return 0;
}
