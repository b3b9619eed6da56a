#include "app/Translations.h"

#include "settings/Location.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <cstring>

namespace tarvelo::app {

namespace {

bool Install(QCoreApplication& application, const QString& name, const QString& folder) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> TakeLanguageOption(int& argc, char** argv) {
    std::optional<std::string> code;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--lang") == 0) {
            code = i + 1 < argc ? std::string(argv[++i]) : std::string();
        } else if (std::strncmp(arg, "--lang=", 7) == 0) {
            code = std::string(arg + 7);
        } else {
            argv[kept++] = argv[i];
        }
    }
    for (int i = kept; i < argc; ++i) argv[i] = nullptr;
    argc = kept;
    return code;
}

ui::Language ChooseLanguage(const std::optional<std::string>& option, std::string_view settingsValue) {
    if (option) {
        if (const auto language = ui::LanguageOfCode(*option)) return *language;
    }
    return ui::LanguageOfCode(settingsValue).value_or(ui::Language::Russian);
}

ui::Language ChosenLanguage(const std::optional<std::string>& option) {
    if (option && ui::LanguageOfCode(*option)) return ChooseLanguage(option, {});
    const auto settingsPath = settings::SettingsPathOf(settings::ProgramPath());
    return ChooseLanguage(option,
                          settings::PeekKey(settingsPath, settings::UserSettingsPathOf(settingsPath), kLanguageKey));
}

bool InstallTranslations(QCoreApplication& application, ui::Language language) {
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
    return Install(application, QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace tarvelo::app
