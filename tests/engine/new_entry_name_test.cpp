// A new entry's name: whether the archive can hold it and give it back as
// itself, and whether extracting the entry would be safe.
#include <gtest/gtest.h>

#include <string>

#include "engine/archive_format.h"
#include "engine/new_entry_name.h"

namespace tarvelo {
namespace {

using namespace engine;
using Kind = NewNameFault::Kind;

TEST(NewEntryName, TextIsConvertedToTheCodePageAndChecked) {
    struct Case {
        std::string text;  // UTF-8
        Kind kind;
        std::string bytes = {};       // when accepted
        std::string characters = {};  // NotInCodePage
        NameFault unsafe = NameFault::None;
        std::size_t length = 0;       // TooLong
    };
    const std::string longest(kMaxTextLength, 'a');
    std::string cyrillic;  // the letter Ж, kMaxTextLength times: one byte each in the code page
    for (std::size_t i = 0; i < kMaxTextLength; ++i) cyrillic += "\xD0\x96";
    const std::vector<Case> cases = {
        {"tiles\\grass.sti", Kind::None, "tiles\\grass.sti"},
        {"Карта.edt", Kind::None, "\xCA\xE0\xF0\xF2\xE0.edt"},
        {longest, Kind::None, longest},
        // Each character without a byte once, in the order it first appears.
        {"caf\xC3\xA9-\xE6\x97\xA5-\xC3\xA9.sti", Kind::NotInCodePage, {}, "\xC3\xA9\xE6\x97\xA5"},
        {"", Kind::Empty},
        {"\\maps\\a.dat", Kind::Unsafe, {}, {}, NameFault::Absolute},
        {"c:a.dat", Kind::Unsafe, {}, {}, NameFault::DriveLetter},
        {"maps\\..\\a.dat", Kind::Unsafe, {}, {}, NameFault::ParentFolder},
        {"maps\\", Kind::Unsafe, {}, {}, NameFault::NoFileName},
        {longest + "b", Kind::TooLong, {}, {}, NameFault::None, kMaxTextLength + 1},
        // The code page's bytes, not UTF-8's, are what a name field holds.
        {cyrillic, Kind::None, std::string(kMaxTextLength, '\xC6')},
        {cyrillic + "x", Kind::TooLong, {}, {}, NameFault::None, kMaxTextLength + 1},
        // An unsafe name that is also too long says what makes it unsafe.
        {"..\\" + longest, Kind::Unsafe, {}, {}, NameFault::ParentFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes = "left over";
        const NewNameFault fault = NewEntryNameBytes(c.text, bytes);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(static_cast<bool>(fault), c.kind != Kind::None);
        if (c.kind == Kind::None || c.kind == Kind::NotInCodePage) {
            EXPECT_EQ(bytes, c.bytes);  // when refused, nothing is kept from before
        }
        EXPECT_EQ(fault.characters, c.characters);
        EXPECT_EQ(fault.unsafe, c.unsafe);
        if (c.kind == Kind::TooLong) {
            EXPECT_EQ(fault.bytes, c.length);
        }
    }
}

TEST(NewEntryName, BytesAreCheckedAsTheArchiveHoldsThem) {
    // Raw bytes that are no UTF-8 are a name all the same.
    EXPECT_EQ(CheckNewEntryName("\xFF\xFE.dat").kind, Kind::None);
    EXPECT_EQ(CheckNewEntryName("").kind, Kind::Empty);
    EXPECT_EQ(CheckNewEntryName("a/../b").unsafe, NameFault::ParentFolder);
    const NewNameFault tooLong = CheckNewEntryName(std::string(300, '\xE0'));
    EXPECT_EQ(tooLong.kind, Kind::TooLong);
    EXPECT_EQ(tooLong.bytes, 300u);
}

}  // namespace
}  // namespace tarvelo
