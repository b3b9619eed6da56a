// Tarvelo: a desktop tool for the SLF library archives of JA2.
#include "app/ErrorBox.h"
#include "app/Translations.h"
#include "ui/Dialogs.h"
#include "ui/Main.h"

int main(int argc, char** argv) {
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
