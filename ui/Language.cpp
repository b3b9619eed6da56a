/*
 * Holds the window's language in one process-wide variable and maps languages to and from their
 * codes.
 */
#include "ui/Language.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tarvelo::ui {

namespace {
Language& Current() {
    static Language language = Language::Russian;
    return language;
}
}  // namespace

std::optional<Language> LanguageOfCode(std::string_view code) {
    std::string lower(code);
    // tolower() needs a non-negative value, hence the unsigned char. "EN" becomes "en" and
    // matches; "en-US" matches neither code and gives nullopt.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "ru") return Language::Russian;
    if (lower == "en") return Language::English;
    return std::nullopt;
}

std::string_view TranslationCode(Language language) { return language == Language::English ? "en" : ""; }

Language WindowLanguage() { return Current(); }

void SetWindowLanguage(Language language) { Current() = language; }

}  // namespace tarvelo::ui
