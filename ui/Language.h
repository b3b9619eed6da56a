// The language the window speaks: the designed Russian, or English when a
// person asks for it (Language=en in the settings file, or --lang en for
// one run). The window's Russian texts are the source texts of Qt's
// translations, so Russian needs no translation of the window's own.
#pragma once

#include <optional>
#include <string_view>

namespace tarvelo::ui {

enum class Language { Russian, English };

// The language named by a code ("ru", "en", letter case ignored), or none.
std::optional<Language> LanguageOfCode(std::string_view code);
// The code of a language other than the designed one ("en"); empty for
// Russian. It names the translated manual (settings::ManualPathOf).
std::string_view TranslationCode(Language language);

// The language the window's texts were translated into; Russian until the
// program chooses another.
Language WindowLanguage();
void SetWindowLanguage(Language language);

}  // namespace tarvelo::ui
