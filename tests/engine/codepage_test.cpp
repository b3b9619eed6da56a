// The code page layer: archive names between their bytes and UTF-8, the same
// on every system (iconv on POSIX, the Win32 conversions on Windows).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/codepage.h"

namespace tarvelo {
namespace {

using platform::AnsiToUtf8;
using platform::IsKnownCodePage;
using platform::Utf8ToAnsi;

TEST(CodePageTest, ArchiveBytesToText) {
    struct Case {
        std::string bytes;
        std::string codePage;
        std::string text;
    };
    for (const Case& c : {
             Case{"\xCA\xE0\xF0\xF2\xE0.sti", "", "Карта.sti"},
             Case{"tiles\\grass.sti", "", "tiles\\grass.sti"},
             Case{"\x88 \xB9 \x80", "", "€ № Ђ"},
             // The one byte Windows-1251 leaves undefined.
             Case{"a\x98z", "", "a\uFFFDz"},
             Case{"\xF1", "KOI8-R", "Я"},
             Case{"\x8A", "CP866", "К"},
             Case{"\xD0\xAF", "UTF-8", "Я"},
             Case{"\xD0\xAF\xFF", "UTF-8", "Я\uFFFD"},
             // A code page nobody knows passes the bytes through.
             Case{"\xCA\xE0", "NO-SUCH-PAGE", "\xCA\xE0"},
         }) {
        SCOPED_TRACE(c.text + " in " + (c.codePage.empty() ? "the default" : c.codePage));
        EXPECT_EQ(AnsiToUtf8(c.bytes, c.codePage), c.text);
    }
}

TEST(CodePageTest, TextToArchiveBytes) {
    struct Case {
        std::string text;
        std::string codePage;
        std::optional<std::string> bytes;  // nullopt: refused
    };
    for (const Case& c : {
             Case{"Карта\\гора.sti", "", "\xCA\xE0\xF0\xF2\xE0\\\xE3\xEE\xF0\xE0.sti"},
             Case{"€№", "", "\x88\xB9"},
             // No look-alike stands in for a character the code page lacks.
             Case{"ä", "", std::nullopt},
             Case{"日本", "", std::nullopt},
             Case{"\u0098", "", std::nullopt},
             Case{"\xFF", "", std::nullopt},  // not UTF-8
             Case{"Я", "KOI8-R", "\xF1"},
             Case{"Я", "UTF-8", "\xD0\xAF"},
             Case{"x", "NO-SUCH-PAGE", std::nullopt},
         }) {
        SCOPED_TRACE(c.text + " in " + (c.codePage.empty() ? "the default" : c.codePage));
        std::string out = "left over";
        const bool converted = Utf8ToAnsi(c.text, out, c.codePage);
        EXPECT_EQ(converted ? std::optional<std::string>(out) : std::nullopt, c.bytes);
        if (!converted) {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(CodePageTest, KnownNames) {
    for (const char* name : {"WINDOWS-1251", "windows-1251", "CP1251", "CP866", "KOI8-R", "UTF-8", "ISO-8859-5"}) {
        EXPECT_TRUE(IsKnownCodePage(name)) << name;
    }
    for (const char* name : {"NO-SUCH-PAGE", "WINDOWS-", "CP"}) EXPECT_FALSE(IsKnownCodePage(name)) << name;
    EXPECT_EQ(platform::DefaultAnsiCodePage(), "WINDOWS-1251");
}

}  // namespace
}  // namespace tarvelo
