// What verify finds in an archive, and how it says so: as lines of text or
// as one JSON document.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/scan.h"

namespace tarvelo::cli {

class NameCodec;

struct VerifyProblem {
    enum class Kind {
        Layout,     // the header, the table or the data area
        Missed,     // the game's search for the entry's name does not end on it
        Collision,  // names the game cannot tell apart
    };
    Kind kind = Kind::Layout;
    std::string message{};           // one sentence, names decoded for the terminal
    std::vector<std::size_t> rows{}; // Missed: the entry; Collision: every entry of the name
    std::optional<std::size_t> finds{};  // Missed: the row the search reads instead; none: nothing
    std::size_t lastCompared = 0;      // Missed: the row the search compared with last
};

struct VerifyReport {
    std::vector<std::string> warnings;
    std::vector<VerifyProblem> problems;
    bool outOfOrder = false;  // some entry is missed because of the table's order: sort helps
};

// "rows 1 (a), 4 (b) and 7 (c)": each row with its name, given as archive
// bytes by nameOf and shown through names.
std::string RowsText(const std::vector<std::size_t>& rows, const std::function<std::string(std::size_t)>& nameOf,
                     const NameCodec& names);

// Checks the layout and, when the whole table could be read, the game's
// lookup order (engine/lookup_order.h).
VerifyReport MakeVerifyReport(const ArchiveScan& scan, const NameCodec& names);

// "warning: ..." and "problem: ..." lines, or the one line of a sound
// archive.
void PrintVerifyText(std::ostream& out, const std::string& archive, const ArchiveScan& scan,
                     const VerifyReport& report);
void PrintVerifyJson(std::ostream& out, const std::string& archive, const ArchiveScan& scan,
                     const VerifyReport& report, const NameCodec& names);

}  // namespace tarvelo::cli
