/*
 * Writes a Manifest as text, reads that text back into an equivalent one, and chooses the file on
 * disk that each archive entry goes to. ManifestText escapes names and turns raw record bytes into
 * hexadecimal, numbers and dates; ParseManifest takes the text line by line, splits each line with
 * Tokens, and undoes the escapes and conversions on the separate values. ManifestFileNames works
 * on the raw entry names and keeps a name as a path only where it can be a file on any disk and
 * clashes with no earlier row. Quoting and naming share the ByteTexts table, so a byte that needs
 * an escape in an archive name does not get into a chosen file name either.
 */
#include "engine/manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "engine/entry_names.h"
#include "platform/codepage.h"

namespace tarvelo::engine {

namespace {

// ParseManifest requires this word to start the first line that is neither blank nor a comment, so
// changing it makes every manifest already written unreadable.
constexpr std::string_view kMagic = "tarvelo-manifest";
// The reader compares the version as text and accepts this one alone, so raising the number also
// shuts out manifests of the earlier version.
constexpr int kVersion = 1;

// What each archive byte is in a manifest: the UTF-8 of its character in the
// code page, or empty where it has to be written %HH (no character, a
// control, or one of the characters the quoting itself uses).
const std::array<std::string, 256>& ByteTexts() {
    // Built once, on the first call, and only read afterwards. An empty string is the mark for
    // "write this byte as %HH", so the skipped bytes are simply left at their default.
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> t;
        for (int b = 0x20; b < 0x100; ++b) {
            if (b == 0x7F || b == '%' || b == '"') continue;
            const std::string byte(1, static_cast<char>(b));
            std::string utf8 = platform::AnsiToUtf8(byte);
            std::string back;
            // A character is used only if it converts back to the very same byte. Without that
            // round trip, a byte whose character maps to another byte, or the replacement
            // character U+FFFD, would come back changed when Unquote reads the manifest. The order
            // of the tests matters: back is filled by the conversion before it is compared.
            if (utf8 != "\xEF\xBF\xBD" && platform::Utf8ToAnsi(utf8, back) && back == byte) t[b] = std::move(utf8);
        }
        return t;
    }();
    return texts;
}

// The high four bits give the first digit: a quote, 0x22, becomes %22, and a percent sign, 0x25,
// becomes %25. Two digits are always written because Unquote takes exactly two.
void AppendEscaped(std::string& out, unsigned char b) {
    static const char* kHex = "0123456789ABCDEF";
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// An archive name (raw bytes) as a quoted manifest string.
std::string QuoteName(std::string_view bytes) {
    // No byte inside the quotes can come out as a bare quote, since the table is empty for it.
    // Tokens relies on this when it ends a quoted text at the next quote it meets.
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (ByteTexts()[b].empty()) {
            AppendEscaped(out, b);
        } else {
            out += ByteTexts()[b];
        }
    }
    return out + '"';
}

// A path inside the folder (UTF-8) as a quoted manifest string.
std::string QuoteFile(std::string_view text) {
    // The text is UTF-8 already, so bytes from 0x80 up pass through untouched and the sequences
    // stay whole; going through ByteTexts here would convert them a second time.
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '%' || b == '"') {
            AppendEscaped(out, b);
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Gives two lower-case digits a byte, in memory order, so n bytes become 2n characters. HexBytes
// depends on that exact length when it reads the text back.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

// ManifestText uses this to leave out the pad= and rest= items when they would say nothing but
// zeros. An empty range counts as all zero.
bool AllZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// A field holds just its text when writing the text again gives every byte.
template <class Field>
bool JustText(const Field& field, std::string_view text) {
    Field again{};
    WriteTextField(again.data(), text);
    return again == field;
}

// ---- Reading ----

struct Token {
    std::string key;    // empty for a value on its own
    std::string value;  // quoted values still escaped
    // Needed after the quotes are gone: it lets the reader refuse a quoted first word, and insist
    // on quotes around names and files.
    bool quoted = false;
};

// Splits a line into bare words, key=value items and quoted texts. For example, entry "a b"
// name="c" state=0 gives four tokens: the word entry, the quoted value a b, then the keys name and
// state with their values. Escapes are left in place, because undoing %22 before the split would
// produce a quote that ends the text too early. A line with anything but blanks gives at least one
// token or throws, which is why ParseManifest may read tokens[0].
std::vector<Token> Tokens(std::string_view line, std::size_t lineNo) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        Token t;
        if (line[i] != '"') {
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '=' && line[i] != '"') ++i;
            t.value = std::string(line.substr(start, i - start));
            if (i < line.size() && line[i] == '=') {
                // What was read as a word turns out to be a key, so it moves over and the value
                // starts empty. A quoted value is then picked up by the quote branch below; a key
                // at the very end of the line keeps an empty value.
                t.key = std::move(t.value);
                t.value.clear();
                ++i;
                if (i < line.size() && line[i] != '"') {
                    const std::size_t vstart = i;
                    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
                    // An unquoted value runs to the next blank, so it may itself contain an equals
                    // sign. In key= followed by a space the value is empty and the text after the
                    // space becomes a token of its own.
                    t.value = std::string(line.substr(vstart, i - vstart));
                    tokens.push_back(std::move(t));
                    continue;
                }
            } else if (i < line.size() && line[i] == '"') {
                throw ManifestError(lineNo, "a quote inside a word");
            }
        }
        if (i < line.size() && line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            // A quoted text cannot go on to the next line, since only one line is searched for its
            // end.
            if (end == std::string_view::npos) throw ManifestError(lineNo, "a quoted text without its closing quote");
            t.value = std::string(line.substr(i + 1, end - i - 1));
            t.quoted = true;
            i = end + 1;
            // Two texts written without a gap, such as "a""b", are refused rather than taken as
            // two values; a doubled quote is not an escape here.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                throw ManifestError(lineNo, "no space after a quoted text");
            }
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Takes both letter cases and returns -1 for any other character, which callers must test before
// they combine digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escapes undone: %HH gives the byte HH; with toArchive every other
// character is put into the code page.
std::string Unquote(const std::string& text, bool toArchive, std::size_t lineNo) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%') {
            // Both digits must lie inside the text: for "%4" the size is 2 and i + 2 is 2, so it
            // is refused before anything past the end is read.
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) {
                throw ManifestError(lineNo, "% must be followed by two hexadecimal digits");
            }
            // The byte goes straight to the output without the code page, also when toArchive is
            // set. That is how bytes with no character of their own survive the way through a
            // manifest.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 3;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the UTF-8 character has: 0xD0 gives 2, 0xE2 gives 3,
        // 0xF0 gives 4. The whole sequence has to be converted at once, as its single bytes mean
        // nothing to the code page. The next line cuts the length to what is left, so a sequence
        // broken off at the end is not read past the text.
        std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        n = std::min(n, text.size() - i);
        const std::string_view ch(text.data() + i, n);
        if (!toArchive || lead < 0x80) {
            out += ch;
        } else {
            std::string bytes;
            if (!platform::Utf8ToAnsi(ch, bytes)) {
                throw ManifestError(lineNo, "the character " + std::string(ch) +
                                                " has no byte in Windows-1251 (write %HH for a byte)");
            }
            out += bytes;
        }
        i += n;
    }
    return out;
}

std::uint32_t Number(const std::string& text, std::size_t lineNo) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that is no digit, so the end test is what refuses
    // "12x". A minus sign, an empty text and a value above 4294967295 are reported through ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw ManifestError(lineNo, "\"" + text + "\" is not a number from 0 to 4294967295");
    }
    return v;
}

template <std::size_t N>
std::array<std::uint8_t, N> HexBytes(const std::string& text, std::size_t lineNo) {
    // The exact length is checked first, so the loop can index both digits of each pair freely:
    // for N = 3 the text must have 6 characters.
    if (text.size() != 2 * N) {
        throw ManifestError(lineNo, "\"" + text + "\" must be " + std::to_string(N) + " bytes in hexadecimal");
    }
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw ManifestError(lineNo, "\"" + text + "\" is not hexadecimal");
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

// The file named on a line: one quoted value.
std::string FileOf(const std::vector<Token>& tokens, std::size_t lineNo) {
    // tokens[0] is the line's own word and tokens[1] the file. Any further tokens are left to the
    // caller, which starts its own loop at index 2.
    if (tokens.size() < 2 || !tokens[1].key.empty() || !tokens[1].quoted) {
        throw ManifestError(lineNo, tokens[0].value + " needs a quoted file name");
    }
    // A file name stays UTF-8, unlike an entry name, which is converted to the archive's code
    // page.
    std::string file = Unquote(tokens[1].value, false, lineNo);
    if (file.empty()) throw ManifestError(lineNo, "an empty file name");
    return file;
}

// ---- Time stamps ----

constexpr std::int64_t kDaysFrom1601To1970 = 134774;
// Time stamps count steps of 100 nanoseconds, as a Windows FILETIME does, so a fraction of a
// second needs seven digits to be exact.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// Days since 1970-01-01 of a date, and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February are counted with the year before, so that the leap day falls at the end
    // of the year and the month formula needs no special case for it. For 1970-01-01 this gives
    // year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Integer division rounds towards zero, so a negative z is shifted by 146096 first to get the
    // era below it. That keeps doe within 0 to 146096, as the unsigned steps that follow need.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 0 to 9 are March to December and 10 and 11 are January and
    // February. Those two belong to the next calendar year, which the line below adds back.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

// Writes every value without loss: the fraction always has all seven digits. Zero gives
// 1601-01-01T00:00:00.0000000Z, and the largest values reach years of five digits, which
// ParseFileTime accepts as well.
std::string FileTimeText(std::uint64_t fileTime) {
    const std::uint64_t seconds = fileTime / kTicksPerSecond;
    const auto fraction = static_cast<unsigned>(fileTime % kTicksPerSecond);
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    // The subtraction is done on signed numbers because dates before 1970 give a negative day
    // count, which CivilFromDays handles.
    CivilFromDays(static_cast<std::int64_t>(seconds / 86400) - kDaysFrom1601To1970, y, m, d);
    const auto s = static_cast<unsigned>(seconds % 86400);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%07uZ", static_cast<long long>(y), m, d, s / 3600,
                  s / 60 % 60, s % 60, fraction);
    return text;
}

// Accepts what FileTimeText writes, and shorter fractions too. Text that does not fit, a date that
// does not exist and a time outside the 64-bit range all give nullopt; nothing is rounded or
// clamped.
std::optional<std::uint64_t> ParseFileTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z, the year of 4 or 5 digits.
    long long y = 0;
    unsigned m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    int used = 0;
    const std::string s(text);
    // %n stores how many characters were read but is not counted in the result, so six means that
    // all the numbers matched. The rest of the text is checked from that position by hand.
    if (std::sscanf(s.c_str(), "%5lld-%2u-%2uT%2u:%2u:%2u%n", &y, &m, &d, &hh, &mm, &ss, &used) != 6) return std::nullopt;
    // sscanf itself would take a sign or a leading space before the year.
    if (s[0] == '-' || s[0] == '+' || s[0] == ' ') return std::nullopt;
    std::uint64_t fraction = 0;
    std::size_t i = static_cast<std::size_t>(used);
    if (i < s.size() && s[i] == '.') {
        unsigned digits = 0;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
            // An eighth digit would be finer than one tick and could not be written back, so it is
            // refused instead of dropped.
            if (digits == 7) return std::nullopt;
            fraction = fraction * 10 + static_cast<unsigned>(s[i] - '0');
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction up to ticks: ".5" is read as 5 and multiplied by ten six times,
        // giving 5000000, half a second.
        for (; digits < 7; ++digits) fraction *= 10;
    }
    // Exactly one character may be left, and it must be Z. The length is tested first, so s[i] is
    // read only when it exists.
    if (i + 1 != s.size() || s[i] != 'Z') return std::nullopt;
    if (y < 1601 || m < 1 || m > 12 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    const std::int64_t days = DaysFromCivil(y, m, d) + kDaysFrom1601To1970;
    std::int64_t cy = 0;
    unsigned cm = 0, cd = 0;
    // The day range above lets 31 through for every month. Turning the day count back into a date
    // exposes the impossible ones: 2021-02-30 comes back as March 2, so month and day differ.
    CivilFromDays(days - kDaysFrom1601To1970, cy, cm, cd);
    if (cm != m || cd != d) return std::nullopt;  // such as February 30
    const std::uint64_t seconds = static_cast<std::uint64_t>(days) * 86400 + hh * 3600u + mm * 60u + ss;
    // Tests by division whether the result fits, because the product itself could wrap around
    // before it could be compared.
    if (seconds > (UINT64_MAX - fraction) / kTicksPerSecond) return std::nullopt;
    return seconds * kTicksPerSecond + fraction;
}

// Moves Unix seconds to the 1601 epoch: 0 becomes 11644473600 seconds, or 116444736000000000
// ticks. Moments before 1601 cannot be expressed in the unsigned count and become 0.
std::uint64_t FileTimeFromUnix(std::int64_t seconds) {
    const std::int64_t since1601 = seconds + kDaysFrom1601To1970 * 86400;
    return since1601 <= 0 ? 0 : static_cast<std::uint64_t>(since1601) * kTicksPerSecond;
}

// Optional fields are written only when they are set, and the reader leaves them unset when their
// line or item is absent. A new item needs its counterpart in ParseManifest, which throws on any
// word or key it does not know.
std::string ManifestText(const Manifest& m) {
    std::string out;
    out += "# Tarvelo's manifest of an unpacked archive: `tarvelo-cli pack` rebuilds the archive from it and\n";
    out += "# the files beside it, byte for byte while nothing changes. Names are Windows-1251 text; %HH is\n";
    out += "# the byte HH (also for % and \"). Lines: entry (table order), data and fill (the order of the\n";
    out += "# data area, when it is not table order or holds bytes of no entry). See docs/manifest.md.\n";
    out += std::string(kMagic) + ' ' + std::to_string(kVersion) + '\n';
    out += "library-name " + QuoteName(m.libraryName) + '\n';
    if (m.libraryNameField) out += "library-name-field " + Hex(m.libraryNameField->data(), kTextFieldSize) + '\n';
    out += "library-path " + QuoteName(m.libraryPath) + '\n';
    if (m.libraryPathField) out += "library-path-field " + Hex(m.libraryPathField->data(), kTextFieldSize) + '\n';
    out += "header-rest " + Hex(m.headerRest.data(), m.headerRest.size()) + '\n';
    if (m.countCopy) out += "count-copy " + std::to_string(*m.countCopy) + '\n';
    for (const ManifestEntry& e : m.entries) {
        out += "entry " + QuoteFile(e.file) + " name=" + QuoteName(e.name);
        if (e.nameField) out += " name-field=" + Hex(e.nameField->data(), kTextFieldSize);
        // Own data gets no data= item; the other two kinds are named and, to be readable again,
        // must also carry offset= and length=.
        if (e.data == ManifestEntry::Data::Shared) out += " data=shared";
        if (e.data == ManifestEntry::Data::Fixed) out += " data=fixed";
        if (e.offset) out += " offset=" + std::to_string(*e.offset);
        if (e.length) out += " length=" + std::to_string(*e.length);
        // The 16 tail bytes are split up as state (byte 0), pad (1 to 3), time (4 to 11) and rest
        // (12 to 15). The reader puts each part back at the same place, so the two sides must
        // change together.
        out += " state=" + std::to_string(e.tail[0]);
        if (!AllZero(e.tail.data() + 1, 3)) out += " pad=" + Hex(e.tail.data() + 1, 3);
        std::uint64_t time = 0;
        // The time is stored with its lowest byte first, so the loop starts at the highest,
        // tail[11], and shifts downwards.
        for (int i = 7; i >= 0; --i) time = (time << 8) | e.tail[4 + static_cast<std::size_t>(i)];
        out += " time=" + FileTimeText(time);
        if (!AllZero(e.tail.data() + 12, 4)) out += " rest=" + Hex(e.tail.data() + 12, 4);
        out += '\n';
    }
    for (const ManifestPiece& p : m.dataOrder) {
        out += (p.fill ? "fill " : "data ") + QuoteFile(p.file);
        if (p.fill && p.offset) out += " offset=" + std::to_string(*p.offset);
        if (p.fill && p.length) out += " length=" + std::to_string(*p.length);
        out += '\n';
    }
    return out;
}

// Throws ManifestError with the line number at the first thing it cannot accept, so a caller never
// gets a half-read manifest. Entries and data pieces keep the order of their lines, which carries
// meaning: it is the order of the table and of the data area.
Manifest ParseManifest(std::string_view text) {
    Manifest m;
    bool started = false, sawName = false, sawPath = false, sawRest = false;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so that the number in an error
        // matches what an editor shows.
        ++lineNo;
        // Lets a manifest saved with CR LF line ends be read; otherwise the CR would stick to the
        // last value of the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        const std::vector<Token> tokens = Tokens(line, lineNo);
        const std::string& word = tokens[0].value;
        if (!tokens[0].key.empty() || tokens[0].quoted) throw ManifestError(lineNo, "a line must start with a word");
        if (!started) {
            if (word != kMagic) throw ManifestError(lineNo, "not a Tarvelo manifest (no tarvelo-manifest line first)");
            if (tokens.size() != 2 || tokens[1].value != std::to_string(kVersion)) {
                throw ManifestError(lineNo, "a manifest of another version than " + std::to_string(kVersion));
            }
            started = true;
            continue;
        }
        auto single = [&]() -> const Token& {
            // The check is shared by the lines that hold one value. It sits in a lambda because it
            // needs this line's tokens and number, and the reference it returns is good only while
            // tokens lives.
            if (tokens.size() != 2 || !tokens[1].key.empty()) throw ManifestError(lineNo, word + " takes one value");
            return tokens[1];
        };
        if (word == "library-name" || word == "library-path") {
            const Token& t = single();
            if (!t.quoted) throw ManifestError(lineNo, word + " needs a quoted text");
            (word == "library-name" ? m.libraryName : m.libraryPath) = Unquote(t.value, true, lineNo);
            (word == "library-name" ? sawName : sawPath) = true;
        } else if (word == "library-name-field") {
            m.libraryNameField = HexBytes<kTextFieldSize>(single().value, lineNo);
        } else if (word == "library-path-field") {
            m.libraryPathField = HexBytes<kTextFieldSize>(single().value, lineNo);
        } else if (word == "header-rest") {
            m.headerRest = HexBytes<std::tuple_size_v<HeaderRest>>(single().value, lineNo);
            sawRest = true;
        } else if (word == "count-copy") {
            m.countCopy = Number(single().value, lineNo);
        } else if (word == "entry") {
            ManifestEntry e;
            e.file = FileOf(tokens, lineNo);
            bool sawEntryName = false;
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                // An unquoted name= does not match here and ends up in the last branch as an
                // unknown item.
                if (t.key == "name" && t.quoted) {
                    e.name = Unquote(t.value, true, lineNo);
                    sawEntryName = true;
                } else if (t.key == "name-field") {
                    e.nameField = HexBytes<kTextFieldSize>(t.value, lineNo);
                } else if (t.key == "data") {
                    if (t.value == "own") {
                        e.data = ManifestEntry::Data::Own;
                    } else if (t.value == "shared") {
                        e.data = ManifestEntry::Data::Shared;
                    } else if (t.value == "fixed") {
                        e.data = ManifestEntry::Data::Fixed;
                    } else {
                        throw ManifestError(lineNo, "data= is own, shared or fixed");
                    }
                } else if (t.key == "offset") {
                    e.offset = Number(t.value, lineNo);
                } else if (t.key == "length") {
                    e.length = Number(t.value, lineNo);
                } else if (t.key == "state") {
                    const std::uint32_t state = Number(t.value, lineNo);
                    if (state > 255) throw ManifestError(lineNo, "state= is a byte, 0 to 255");
                    e.tail[0] = static_cast<std::uint8_t>(state);
                } else if (t.key == "pad") {
                    const auto pad = HexBytes<3>(t.value, lineNo);
                    std::copy(pad.begin(), pad.end(), e.tail.begin() + 1);
                } else if (t.key == "time") {
                    const std::optional<std::uint64_t> time = ParseFileTime(t.value);
                    if (!time) throw ManifestError(lineNo, "time= is written as 2021-05-24T10:20:30.1234567Z");
                    // The reverse of the loop in ManifestText: b = 0 stores the lowest eight bits
                    // in tail[4], b = 7 the highest in tail[11].
                    for (std::size_t b = 0; b < 8; ++b) e.tail[4 + b] = static_cast<std::uint8_t>(*time >> (8 * b));
                } else if (t.key == "rest") {
                    const auto rest = HexBytes<4>(t.value, lineNo);
                    std::copy(rest.begin(), rest.end(), e.tail.begin() + 12);
                } else {
                    throw ManifestError(lineNo, "unknown item " + (t.key.empty() ? t.value : t.key + "="));
                }
            }
            if (!sawEntryName) throw ManifestError(lineNo, "entry needs name=\"...\"");
            // Tested after the loop because the items may come in any order. Only an entry with
            // data of its own may leave its place and size open.
            if (e.data != ManifestEntry::Data::Own && (!e.offset || !e.length)) {
                throw ManifestError(lineNo, "shared and fixed data need offset= and length=");
            }
            m.entries.push_back(std::move(e));
        } else if (word == "data" || word == "fill") {
            ManifestPiece p;
            p.fill = word == "fill";
            p.file = FileOf(tokens, lineNo);
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                // offset= and length= belong to fill lines; on a data line they drop to the error
                // below instead of being silently ignored.
                if (p.fill && t.key == "offset") {
                    p.offset = Number(t.value, lineNo);
                } else if (p.fill && t.key == "length") {
                    p.length = Number(t.value, lineNo);
                } else {
                    throw ManifestError(lineNo, "unknown item " + (t.key.empty() ? t.value : t.key + "="));
                }
            }
            m.dataOrder.push_back(std::move(p));
        } else {
            throw ManifestError(lineNo, "unknown line " + word);
        }
    }
    if (!started) throw ManifestError(lineNo, "not a Tarvelo manifest (no tarvelo-manifest line)");
    // These three can be missing only by mistake, as ManifestText writes them for every archive.
    // The field copies and count-copy are optional and are not asked for.
    if (!sawName || !sawPath || !sawRest) {
        throw ManifestError(lineNo, "library-name, library-path and header-rest are needed");
    }
    return m;
}

// ---- The files the entries go to ----

namespace {

// Lowers the letters of a Windows-1251 name that a disk blind to case takes
// for one: ASCII and Cyrillic.
std::string FoldCase(std::string_view bytes) {
    std::string key(bytes);
    for (char& c : key) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<unsigned char>(b + 0x20);
        } else if (b >= 0xC0 && b <= 0xDF) {
            // Capitals and small letters lie 0x20 apart in this block, so 0xC0 becomes 0xE0 and
            // 0xDF becomes 0xFF.
            b = static_cast<unsigned char>(b + 0x20);
        } else {
            // The remaining letter pairs have no common distance: 0xA8 goes to 0xB8, but 0xB2 to
            // 0xB3. Every result is a small letter that no case changes again, so folding twice
            // gives the same key.
            switch (b) {
                case 0x80: b = 0x90; break;
                case 0x81: b = 0x83; break;
                case 0x8A: b = 0x9A; break;
                case 0x8C: b = 0x9C; break;
                case 0x8D: b = 0x9D; break;
                case 0x8E: b = 0x9E; break;
                case 0x8F: b = 0x9F; break;
                case 0xA1: b = 0xA2; break;
                case 0xA3: b = 0xBC; break;
                case 0xA5: b = 0xB4; break;
                case 0xA8: b = 0xB8; break;
                case 0xAA: b = 0xBA; break;
                case 0xAF: b = 0xBF; break;
                case 0xB2: b = 0xB3; break;
                case 0xBD: b = 0xBE; break;
                default: break;
            }
        }
        c = static_cast<char>(b);
    }
    return key;
}

bool IsReservedDeviceName(std::string_view part) {
    // Windows reserves these names with an extension too, so only the text before the first dot
    // counts: "nul.txt" gives NUL and is reserved, while "COM10" has five characters and is not.
    const std::string base = AsciiUpper(part.substr(0, part.find('.')));
    static const std::set<std::string> kReserved = {"CON", "PRN", "AUX", "NUL"};
    if (kReserved.contains(base)) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// A byte that no disk of any system the program runs on takes in a name.
bool ForbiddenOnDisk(unsigned char b) {
    return b < 0x20 || b == 0x7F || std::string_view("<>:\"|?*").find(static_cast<char>(b)) != std::string_view::npos;
}

// The UTF-8 of a name part, or nothing when it cannot be a file or folder
// name on every disk as it is.
std::optional<std::string> PortablePart(std::string_view part) {
    // "." and ".." would lead to other folders, and Windows drops a dot or space at the end of a
    // name, so two different names could meet in one file.
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return std::nullopt;
    if (IsReservedDeviceName(part)) return std::nullopt;
    std::string utf8;
    for (const char c : part) {
        const auto b = static_cast<unsigned char>(c);
        if (ForbiddenOnDisk(b) || b == '%') {
            // % is left out too: it keeps every natural file name free of
            // the manifest's escapes.
            return std::nullopt;
        }
        if (ByteTexts()[b].empty()) return std::nullopt;
        utf8 += ByteTexts()[b];
    }
    // The limit applies to the UTF-8 bytes, not the characters: 127 Cyrillic letters take 254
    // bytes and pass, 128 take 256 and do not.
    if (utf8.size() > 255) return std::nullopt;
    return utf8;
}

// The file-name part made safe for a renamed entry's file.
std::string SafeFileNamePart(std::string_view name) {
    std::string_view part = EntryFileNamePart(name);
    // Keeps the last 64 bytes rather than the first, so that the extension survives.
    if (part.size() > 64) part = part.substr(part.size() - 64);
    std::string out;
    for (const char c : part) {
        const auto b = static_cast<unsigned char>(c);
        // Several names may become the same text here; the row number that ManifestFileNames puts
        // in front keeps the files apart.
        out += ForbiddenOnDisk(b) || b == '%' || ByteTexts()[b].empty() ? std::string("_") : ByteTexts()[b];
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
    return out;
}

}  // namespace

// Returns one path for each name, at the same index. Rows are served in order and the first to
// claim a path keeps it, so the same list always gives the same files, but a change of order can
// move a file from one row to another.
std::vector<std::string> ManifestFileNames(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    files.reserve(names.size());
    // Keys that letter case does not change: of every file taken, and of
    // every folder on the way to one (a file may not take a folder's name).
    std::set<std::string> fileKeys, folderKeys;
    // The manifest's own name and the folder for renamed entries are closed to natural paths, in
    // any letter case. Otherwise an entry could overwrite the manifest or take the path of a
    // renamed row.
    const std::string manifestKey = FoldCase(kManifestFileName), extraKey = FoldCase(kManifestExtraFolder);
    for (std::size_t row = 0; row < names.size(); ++row) {
        const std::string& name = names[row];
        std::optional<std::string> natural;
        if (CheckEntryName(name) == NameFault::None) {
            std::string path, key;
            std::vector<std::string> prefixes;
            bool portable = true;
            for (const std::string_view part : EntryNameParts(name)) {
                const std::optional<std::string> utf8 = PortablePart(part);
                if (!utf8) {
                    portable = false;
                    break;
                }
                if (!key.empty()) {
                    // Before a further part is added, the key so far is a folder: parts a, b, c
                    // leave the prefixes "a" and "a/b" and the key "a/b/c".
                    prefixes.push_back(key);
                    key += '/';
                    path += '/';
                }
                key += FoldCase(part);
                path += *utf8;
            }
            const std::string top = prefixes.empty() ? key : prefixes.front();
            // A path is free if no earlier file has it, no earlier file needs it as a folder, and
            // none of its own folders is an earlier file. If row 0 took "Data", a later "data/x"
            // fails the last test, because its prefix "data" is a file key.
            const bool free = portable && top != manifestKey && top != extraKey && !fileKeys.contains(key) &&
                              !folderKeys.contains(key) &&
                              std::none_of(prefixes.begin(), prefixes.end(),
                                           [&](const std::string& p) { return fileKeys.contains(p); });
            if (free) {
                // Keys are recorded only for a path that is really taken, so a row that gets a
                // substitute name does not block later rows.
                fileKeys.insert(key);
                folderKeys.insert(prefixes.begin(), prefixes.end());
                natural = std::move(path);
            }
        }
        if (natural) {
            files.push_back(std::move(*natural));
        } else {
            const std::string part = SafeFileNamePart(name);
            // The row number makes the path unique without a look at fileKeys, and natural paths
            // cannot enter this folder. Row 3 whose safe part is "a_b.txt" becomes row-3-a_b.txt;
            // with an empty part it is just row-3.
            files.push_back(std::string(kManifestExtraFolder) + "/row-" + std::to_string(row) +
                            (part.empty() ? "" : "-" + part));
        }
    }
    return files;
}

}  // namespace tarvelo::engine
