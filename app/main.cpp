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
    tarvelo::app::InstallQtTranslations(app);
    tarvelo::ui::QtDialogs dialogs;
    app.SetDialogs(&dialogs);
    app.SetTitle(QStringLiteral("Tarvelo"));
    try {
        tarvelo::ui::TForm1 form(dialogs);
        form.show();
        app.exec();
    } catch (...) {
        app.HandleException(std::current_exception());
    }
    return 0;
}
