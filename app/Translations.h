// The language of the window and of Qt's own texts (the buttons of message
// boxes, the file dialogs' labels and menus). Russian, as designed, unless
// a person asks for English: "--lang en" on the command line for one run,
// or the line "Language=en" in the settings file. The system's locale plays
// no part.
#pragma once

#include "ui/Language.h"

#include <optional>
#include <string>
#include <string_view>

#include <QStringList>

class QCoreApplication;

namespace tarvelo::app {

// The settings file's key of the language.
inline constexpr std::string_view kLanguageKey = "Language";

// Takes "--lang CODE" or "--lang=CODE" out of the program's arguments (the
// program's name first, as QCoreApplication::arguments() gives them), so
// that an archive to open stays the first argument, and gives CODE; the
// last one counts. A "--lang" with nothing after it is taken out and gives
// an empty code. The arguments are Qt's, not main's argv: on Windows only
// they hold names outside the ANSI code page, and only while argv is left
// as the system gave it.
std::optional<std::string> TakeLanguageOption(QStringList& arguments);

// The command line's choice over the settings file's; Russian when neither
// names a language the window knows.
ui::Language ChooseLanguage(const std::optional<std::string>& option, std::string_view settingsValue);

// The language from the command line's option and the settings file that
// the window will read (the settings step's file; see settings/Location.h).
ui::Language ChosenLanguage(const std::optional<std::string>& option);

// Installs the window's translation (built into the program) and Qt's own
// from the translations the system has installed (Debian's
// qt6-translations-l10n: "qtbase_ru" for Russian, nothing for English,
// Qt's own language), and makes the language the window's. For English the
// C library's messages (strerror) are untranslated as well; for Russian they
// stay as the session's locale gives them. False when a
// translation could not be loaded; the texts it would have given then stay
// in Qt's or the window's source language.
bool InstallTranslations(QCoreApplication& application, ui::Language language);

// Qt's own texts in Russian, as the designed window has them: "qtbase_ru"
// from Qt's translations folder; false when it is not installed.
bool InstallQtTranslations(QCoreApplication& application);

}  // namespace tarvelo::app
