// Qt's own texts (the buttons of message boxes, the file dialogs' labels
// and menus) in Russian, as on a Russian system, from the Qt translations
// the system has installed (Debian's qt6-translations-l10n).
#pragma once

class QCoreApplication;

namespace tarvelo::app {

// Loads "qtbase_ru" from Qt's translations folder into the application;
// false when it is not installed (Qt's texts then stay English).
bool InstallQtTranslations(QCoreApplication& application);

}  // namespace tarvelo::app
