// The rules a new entry's name has to pass before an edit writes it: the
// archive has to be able to hold it, give it back as the same name, and
// every tool that extracts the entry has to be able to do so safely. Both
// front ends ask here and only word the answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/entry_names.h"

namespace tarvelo::engine {

// Why a name cannot be a new entry's, as data for a front end to word.
struct NewNameFault {
    enum class Kind {
        None,
        NotInCodePage,  // characters of the text have no byte in the code page (.characters)
        Empty,          // no name at all
        Unsafe,         // a name extraction would refuse (.unsafe)
        TooLong,        // more bytes than a name field holds whole (.bytes)
    };
    Kind kind = Kind::None;
    std::string characters{};            // UTF-8, each once, in the order they first appear
    NameFault unsafe = NameFault::None;
    std::size_t bytes = 0;               // the bytes the name takes
    explicit operator bool() const noexcept { return kind != Kind::None; }
};

// Checks a new entry's name given as the archive's bytes. A longer name
// than kMaxTextLength would be read back from the archive as another name.
NewNameFault CheckNewEntryName(std::string_view bytes);

// The same for a name given as UTF-8 text: converts it to the archives'
// code page into bytes, then checks those. When a character has no byte
// there, bytes is left empty and the fault lists every such character.
NewNameFault NewEntryNameBytes(std::string_view text, std::string& bytes);

}  // namespace tarvelo::engine
