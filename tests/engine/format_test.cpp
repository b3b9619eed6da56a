// Layout helpers: record positions, text fields, little-endian fields.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/archive_format.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

// Records are 280 bytes and end the file, with the offset field 256 bytes into each. The last
// record's field is therefore at S - 24, and two records earlier it is at S - 24 - 560 = S - 584.
TEST(Layout, RecordPositionsOfThreeEntries) {
    const Built built = Build({{"a", Pattern(5, 1)}, {"b", Pattern(9, 2)}, {"c", Pattern(2, 3)}});
    const auto S = static_cast<std::int64_t>(built.bytes.size());
    EXPECT_EQ(OffsetFieldPosFromTail(S, 0), S - 24);
    EXPECT_EQ(OffsetFieldPosFromTail(S, 2), S - 584);
    for (std::int64_t row = 0; row < 3; ++row) {
        // Tail positions count back from the last record: of three rows, row 0 is tail 2 and row 2
        // is tail 0.
        const std::int64_t tail = 3 - row - 1;
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(RecordPosFromRow(S, 3, row), RecordPosFromTail(S, tail));
        EXPECT_EQ(RecordPosFromTail(S, tail) + 256, OffsetFieldPosFromTail(S, tail));
        // The offset field found from the end holds the row's own offset.
        const auto field = static_cast<std::size_t>(OffsetFieldPosFromTail(S, tail));
        EXPECT_EQ(ReadU32(built.bytes.data() + field), built.offsets[static_cast<std::size_t>(row)]);
    }
}

TEST(Layout, TextFieldsAreCutAndEndedAsStored) {
    struct Case {
        std::size_t length;
        std::size_t readBack;
        bool nulAt255;
    };
    // A text of 255 bytes leaves room for one NUL. At 256 the field is full and has none, yet
    // reading gives back 255; a text of 300 is stored as its first 256 bytes and also reads back
    // as 255.
    for (const Case c : {Case{0, 0, true}, Case{255, 255, true}, Case{256, 255, false}, Case{300, 255, false}}) {
        SCOPED_TRACE("text of " + std::to_string(c.length) + " bytes");
        std::string text(c.length, '\0');
        for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('A' + i % 26);
        // Four bytes longer than the 256-byte field, so that a write past its end shows.
        std::uint8_t field[260];
        std::memset(field, 0xAA, sizeof field);  // earlier contents must not show through
        WriteTextField(field, text);

        const std::size_t stored = std::min<std::size_t>(c.length, 256);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(field), stored), text.substr(0, stored));
        for (std::size_t i = stored; i < 256; ++i) ASSERT_EQ(field[i], 0) << "byte " << i;
        EXPECT_EQ(field[255] == 0, c.nulAt255);
        EXPECT_EQ(field[256], 0xAA) << "the write went past the field";
        EXPECT_EQ(ReadTextField(field), text.substr(0, c.readBack));
    }
}

TEST(Layout, TextFieldReadStopsAtFirstNul) {
    std::uint8_t field[256];
    std::memset(field, 'x', sizeof field);
    // Copies 11 characters, the NUL at index 11 and "junk", 16 bytes in all. The rest stays 'x',
    // so that NUL is the only one in the field and reading on past it would show.
    std::memcpy(field, "tiles\\a.sti\0junk", 16);
    EXPECT_EQ(ReadTextField(field), "tiles\\a.sti");
    // Bytes above 0x7F are text like any other.
    const std::string cyrillic = "\xCA\xE0\xF0\xF2\xE0.sti";
    WriteTextField(field, cyrillic);
    EXPECT_EQ(ReadTextField(field), cyrillic);
}

TEST(Layout, LittleEndianFields) {
    struct Case {
        std::uint32_t value;
        std::array<std::uint8_t, 4> bytes;
    };
    // The last two values have the top bit set, which a reader that widened bytes as signed would
    // get wrong.
    for (const Case c : {Case{0, {0, 0, 0, 0}}, Case{0x214, {0x14, 0x02, 0, 0}},
                         Case{0x12345678, {0x78, 0x56, 0x34, 0x12}}, Case{0x80000000u, {0, 0, 0, 0x80}},
                         Case{0xFFFFFFFEu, {0xFE, 0xFF, 0xFF, 0xFF}}}) {
        SCOPED_TRACE(c.value);
        // The 0xAA bytes on both sides show a write of more than four bytes.
        std::uint8_t buf[6] = {0xAA, 0, 0, 0, 0, 0xAA};
        WriteU32(buf + 1, c.value);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), buf + 1));
        EXPECT_EQ(buf[0], 0xAA);
        EXPECT_EQ(buf[5], 0xAA);
        // Reads the table's bytes, not buf, so that matching mistakes in WriteU32 and ReadU32
        // cannot cancel out.
        EXPECT_EQ(ReadU32(c.bytes.data()), c.value);
    }
}

}  // namespace
}  // namespace tarvelo
