/*
 * Turns the engine's findings into English sentences and lays them out as plain lines or as a JSON
 * document. FindingText chooses the sentence by the finding's kind, and both printers call it, so
 * a finding reads the same in either form. Entry names arrive as archive bytes and pass through
 * the codec on their way into the text. Which fields of a finding are read depends on its kind, so
 * the engine must have filled those that the kind needs. Nothing is kept between calls, and
 * whether the stream took the output is left for the caller to check.
 */
#include "cli/verify_report.h"

#include "cli/names.h"

namespace tarvelo::cli {

using engine::Finding;
using engine::FindingKind;
using engine::FindingRow;

namespace {

// The last row is joined with "and", those before it with commas. With two rows, i = 1 is already
// the last, which gives "rows 1 (a) and 4 (b)".
std::string RowsText(const std::vector<FindingRow>& rows, const NameCodec& names) {
    std::string text = rows.size() == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) text += i + 1 == rows.size() ? " and " : ", ";
        text += std::to_string(rows[i].row) + " (" + names.ToTerminal(rows[i].name) + ")";
    }
    return text;
}

std::string RowText(const FindingRow& row, const NameCodec& names) { return RowsText({row}, names); }

// The end is exclusive, as the lengths computed from runs show: 532 to 540 is 8 bytes, and 540 is
// the first byte after them.
std::string Run(const engine::ByteRun& run) { return std::to_string(run.from) + " to " + std::to_string(run.to); }

// A finding without rows stands for a gap that reaches the table; otherwise the first row is the
// entry whose data follows the gap. A run from 532 to 533 reads "a gap of 1 byte (532 to 533)".
std::string GapText(const Finding& f, const NameCodec& names) {
    const std::int64_t n = f.data.to - f.data.from;
    return "a gap of " + std::to_string(n) + (n == 1 ? " byte (" : " bytes (") + Run(f.data) +
           ") that no entry's data covers, before " +
           (f.rows.empty() ? std::string("the table") : "the data of " + RowText(f.rows.front(), names));
}

}  // namespace

// Only pairs each row with its name; the decoding is left to the overload above, so nameOf must
// return archive bytes, not text already decoded.
std::string RowsText(const std::vector<std::size_t>& rows, const std::function<std::string(std::size_t)>& nameOf,
                     const NameCodec& names) {
    std::vector<FindingRow> named;
    for (const std::size_t row : rows) named.push_back({row, nameOf(row)});
    return RowsText(named, names);
}

// Each case reads its fields unchecked: the kinds that name a row need rows to be non-empty, and
// Overlap and ReadsOther need more, as noted there.
std::string FindingText(const Finding& f, const NameCodec& names) {
    switch (f.kind) {
        case FindingKind::FileTooShort:
            return "the file is " + std::to_string(f.fileSize) + " bytes long, shorter than the " +
                   std::to_string(engine::kHeaderSize) + "-byte header";
        case FindingKind::TooManyEntries:
            return "the header counts " + std::to_string(f.count) + " entries, more than the " +
                   std::to_string(engine::kMaxEntries) + " an archive can hold";
        // The byte count shows why it cannot fit: 10 entries take 2800 bytes, so with the 532-byte
        // header the file would need at least 3332.
        case FindingKind::TableDoesNotFit:
            return "the table of " + std::to_string(f.count) + " entries (" +
                   std::to_string(std::int64_t{f.count} * engine::kRecordSize) +
                   " bytes) does not fit in the file after the header (the file is " + std::to_string(f.fileSize) +
                   " bytes long)";
        case FindingKind::FileTooLarge:
            return "the file is " + std::to_string(f.fileSize) +
                   " bytes long, more than its 32-bit offsets can describe";
        case FindingKind::DataOutside: {
            // Appended piece by piece: "(" + std::string makes GCC 12 warn
            // falsely (-Wrestrict) once this is inlined.
            std::string text = RowText(f.rows.front(), names);
            // The entry's run is given as offset and length, the form its record stores: 1000 to
            // 1500 becomes offset 1000, length 500. The other run is the data area and stays a
            // range.
            text += ": its data (offset " + std::to_string(f.data.from) + ", length " +
                    std::to_string(f.data.to - f.data.from) + ") lies outside the data area (";
            text += Run(f.other);
            text += ")";
            return text;
        }
        case FindingKind::Gap: return GapText(f, names);
        // Needs two rows, and their order counts: data belongs to rows[0] and other to rows[1].
        case FindingKind::Overlap:
            return RowText(f.rows[0], names) + ": its data (" + Run(f.data) + ") overlaps the data of " +
                   RowText(f.rows[1], names) + " (" + Run(f.other) + ")";
        // Here found must be set, as value() throws on an empty optional. NotFound instead names
        // the row where the search ended.
        case FindingKind::ReadsOther:
            return RowText(f.rows.front(), names) + ": the game's search for it reads " +
                   RowText(f.found.value(), names) + " instead";
        case FindingKind::NotFound:
            return RowText(f.rows.front(), names) +
                   ": out of the game's lookup order: the game's search for it ends at " +
                   RowText(f.lastCompared, names) + " and finds nothing";
        case FindingKind::Collision:
            return RowsText(f.rows, names) + ": names the game cannot tell apart; it reads only one of them";
        case FindingKind::CountCopyDiffers:
            return "the second count field holds " + std::to_string(f.countCopy) + ", not " +
                   std::to_string(f.count) + "; only the first one is read";
        case FindingKind::NotLookedUp: {
            const bool one = f.rows.size() == 1;
            return RowsText(f.rows, names) + (one ? " has" : " have") +
                   " a state byte other than 0: the game never looks " + (one ? "it" : "them") + " up";
        }
    }
    // Reached only by a value outside the enumerators; without it the function would end with no
    // return value.
    return {};
}

// The closing line depends on sound() alone, so it can follow warnings. The sort hint likewise has
// its own flag and does not depend on which problems were listed.
void PrintVerifyText(std::ostream& out, const std::string& archive, const engine::VerifyFindings& findings,
                     const NameCodec& names) {
    for (const Finding& w : findings.warnings) out << "warning: " << FindingText(w, names) << '\n';
    for (const Finding& p : findings.problems) out << "problem: " << FindingText(p, names) << '\n';
    if (findings.sortHelps) out << "hint: tarvelo-cli sort " << archive << " puts the table in the game's order\n";
    if (findings.sound()) {
        out << archive << ": sound, " << findings.count << (findings.count == 1 ? " entry" : " entries") << '\n';
    }
}

void PrintVerifyJson(std::ostream& out, const std::string& archive, const engine::VerifyFindings& findings,
                     const NameCodec& names) {
    // Applies to names and also to messages, since these have names inside them; the archive's
    // path is passed with false.
    const bool escapeHigh = names.raw();
    auto name = [&](const FindingRow& row) { return JsonString(names.ToTerminal(row.name), escapeHigh); };
    out << "{\n  \"archive\": " << JsonString(archive, false) << ",\n  \"entryCount\": " << findings.count
        << ",\n  \"sound\": " << (findings.sound() ? "true" : "false") << ",\n  \"warnings\": [";
    for (std::size_t i = 0; i < findings.warnings.size(); ++i) {
        out << (i ? ",\n    " : "\n    ") << JsonString(FindingText(findings.warnings[i], names), escapeHigh);
    }
    out << (findings.warnings.empty() ? "]" : "\n  ]") << ",\n  \"problems\": [";
    for (std::size_t i = 0; i < findings.problems.size(); ++i) {
        const Finding& p = findings.problems[i];
        out << (i ? ",\n    " : "\n    ");
        // Each case opens an object and leaves it open; the shared line after the switch adds the
        // message and the closing brace.
        switch (p.kind) {
            case FindingKind::ReadsOther:
            case FindingKind::NotFound:
                // Both kinds of failed search are reported as "missed"; "finds" tells them apart,
                // holding the row reached instead, or null when there is none.
                out << "{\"kind\": \"missed\", \"row\": " << p.rows.front().row << ", \"name\": " << name(p.rows.front())
                    << ", \"finds\": " << (p.found ? std::to_string(p.found->row) : "null")
                    << ", \"lastCompared\": " << p.lastCompared.row;
                break;
            case FindingKind::Collision:
                out << "{\"kind\": \"collision\", \"rows\": [";
                // The two arrays run in parallel: the k-th name belongs to the k-th row.
                for (std::size_t k = 0; k < p.rows.size(); ++k) out << (k ? ", " : "") << p.rows[k].row;
                out << "], \"names\": [";
                for (std::size_t k = 0; k < p.rows.size(); ++k) out << (k ? ", " : "") << name(p.rows[k]);
                out << ']';
                break;
            // Any kind without a case of its own lands here, so a new kind is reported as "layout"
            // until it gets one.
            default: out << "{\"kind\": \"layout\""; break;  // the faults of the layout
        }
        out << ", \"message\": " << JsonString(FindingText(p, names), escapeHigh) << '}';
    }
    // Only the line break before the bracket depends on sound(); the document is well formed
    // either way.
    out << (findings.sound() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace tarvelo::cli
