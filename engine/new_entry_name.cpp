/*
 * Tells whether a new entry may bear a name, reporting one kind of fault at a time. Text is
 * converted to code page bytes and those are judged; only when conversion fails is the text walked
 * again, character by character, to list what could not be converted.
 */
#include "engine/new_entry_name.h"

#include <algorithm>

#include "engine/archive_format.h"
#include "platform/codepage.h"

namespace tarvelo::engine {

namespace {

// The length of the UTF-8 sequence that starts with c; a byte that starts
// none stands for itself.
std::size_t SequenceLength(unsigned char c) noexcept {
    if (c >= 0xF0 && c <= 0xF7) return 4;
    // 0xF8 to 0xFF end up here too and count as 1, like a stray continuation byte.
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

std::string UnstorableCharacters(std::string_view text) {
    std::string found;
    for (std::size_t i = 0; i < text.size();) {
        // A sequence cut off by the end of the text is clamped: a final 0xE2 0x82 gives min(3, 2)
        // = 2.
        const std::size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string_view one = text.substr(i, n);
        std::string byte;
        if (!platform::Utf8ToAnsi(one, byte)) {
            bool seen = false;
            // Moves by whole sequences, so that no match starts inside a character.
            for (std::size_t j = 0; j < found.size() && !seen;) {
                const std::size_t m = SequenceLength(static_cast<unsigned char>(found[j]));
                seen = found.compare(j, m, one) == 0 && m == one.size();
                j += m;
            }
            if (!seen) found += one;
        }
        i += n;
    }
    return found;
}

}  // namespace

NewNameFault CheckNewEntryName(std::string_view bytes) {
    NewNameFault fault;
    fault.bytes = bytes.size();
    // The order decides the answer: a name both unsafe and too long is reported as Unsafe.
    if (bytes.empty()) {
        fault.kind = NewNameFault::Kind::Empty;
    } else if (const NameFault unsafe = CheckEntryName(bytes); unsafe != NameFault::None) {
        fault.kind = NewNameFault::Kind::Unsafe;
        fault.unsafe = unsafe;
    } else if (bytes.size() > kMaxTextLength) {
        fault.kind = NewNameFault::Kind::TooLong;
    }
    return fault;
}

NewNameFault NewEntryNameBytes(std::string_view text, std::string& bytes) {
    if (!platform::Utf8ToAnsi(text, bytes)) {
        bytes.clear();
        NewNameFault fault;
        fault.kind = NewNameFault::Kind::NotInCodePage;
        fault.characters = UnstorableCharacters(text);
        return fault;
    }
    return CheckNewEntryName(bytes);
}

}  // namespace tarvelo::engine
