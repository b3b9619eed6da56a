/*
 * Settles the window's language and loads the matching translation. TakeLanguageOption first
 * strips the option from the arguments, ChosenLanguage then weighs its code against the settings
 * file through ChooseLanguage, and InstallTranslations applies the result. Translators are loaded
 * by Install, which answers false on failure and keeps no half-made translator.
 */
#include "app/Translations.h"

#include "settings/Location.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>

namespace tarvelo::app {

namespace {

bool Install(QCoreApplication& application, const QString& name, const QString& folder) {
    // Installing does not pass ownership to Qt, so the application is made the parent and the
    // translator lives as long as it does.
    auto* translator = new QTranslator(&application);
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> TakeLanguageOption(QStringList& arguments) {
    std::optional<std::string> code;
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (i == 0) {
            kept << arg;
        } else if (arg == QLatin1String("--lang")) {
            // The ++i also steps over the code itself: "prog --lang en a.slf" leaves "prog a.slf"
            // and gives "en".
            code = i + 1 < arguments.size() ? arguments[++i].toStdString() : std::string();
        } else if (arg.startsWith(QLatin1String("--lang="))) {
            code = arg.mid(7).toStdString();
        } else {
            kept << arg;
        }
    }
    arguments = kept;
    return code;
}

ui::Language ChooseLanguage(const std::optional<std::string>& option, std::string_view settingsValue) {
    if (option) {
        // An unknown code falls through to the settings value instead of forcing Russian.
        if (const auto language = ui::LanguageOfCode(*option)) return *language;
    }
    return ui::LanguageOfCode(settingsValue).value_or(ui::Language::Russian);
}

ui::Language ChosenLanguage(const std::optional<std::string>& option) {
    // A known code on the command line decides alone, so the settings file is not read then.
    if (option && ui::LanguageOfCode(*option)) return ChooseLanguage(option, {});
    const auto settingsPath = settings::SettingsPathOf(settings::ProgramPath());
    return ChooseLanguage(option,
                          settings::PeekKey(settingsPath, settings::UserSettingsPathOf(settingsPath), kLanguageKey));
}

bool InstallTranslations(QCoreApplication& application, ui::Language language) {
    // Set before any loading, so the window's language is chosen even when a translation fails to
    // load and false is returned.
    ui::SetWindowLanguage(language);
    switch (language) {
        case ui::Language::Russian:
            return InstallQtTranslations(application);
        case ui::Language::English:
#ifdef LC_MESSAGES
            // The system's own messages in the boxes ("No such file or
            // directory") untranslated too, whatever LANGUAGE and LC_MESSAGES
            // of the session say; in the C locale the C library ignores both.
            std::setlocale(LC_MESSAGES, "C");
#endif
            return Install(application, QStringLiteral("tarvelo_en"), QStringLiteral(":/i18n"));
    }
    return false;
}

bool InstallQtTranslations(QCoreApplication& application) {
#ifdef _WIN32
    // Built into the program (app/CMakeLists.txt): tarvelo.exe stands alone.
    return Install(application, QStringLiteral("qtbase_ru"), QStringLiteral(":/i18n"));
#else
    return Install(application, QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
#endif
}

}  // namespace tarvelo::app
