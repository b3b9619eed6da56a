/*
 * Turns a scanned archive into warnings and problems, then writes them as text or JSON.
 * MakeVerifyReport takes the layout findings first and adds the lookup findings only when the
 * table is whole. It words the lookup messages itself, so both printers repeat the same sentences.
 * The printers choose only the form: an archive is sound when the problem list is empty, whatever
 * the warnings say.
 */
#include "cli/verify_report.h"

#include "cli/names.h"
#include "engine/lookup_order.h"

namespace tarvelo::cli {

namespace {

std::string RowsText(const ArchiveScan& s, const std::vector<std::size_t>& rows, const NameCodec& names) {
    return RowsText(rows, [&](std::size_t row) { return s.table.name(row); }, names);
}

std::string RowText(const ArchiveScan& s, std::size_t row, const NameCodec& names) {
    return RowsText(s, {row}, names);
}

// True when every record of the table was read from the file.
bool WholeTable(const ArchiveScan& s) {
    // A partial table could make the lookup check report misses for records that were never read.
    // A table starting before byte 532 does not count as whole either, since its first records
    // would contain header bytes.
    return s.headerComplete && s.count <= engine::kMaxEntries && s.missingRecords == 0 &&
           s.tableStart() >= engine::kHeaderSize;
}

}  // namespace

std::string RowsText(const std::vector<std::size_t>& rows, const std::function<std::string(std::size_t)>& nameOf,
                     const NameCodec& names) {
    std::string text = rows.size() == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The separator goes before each row but the first: with three rows, i = 1 gets a comma
        // and i = 2, where i + 1 equals the size, gets "and". Two rows are joined by "and" alone.
        if (i > 0) text += i + 1 == rows.size() ? " and " : ", ";
        text += std::to_string(rows[i]) + " (" + names.ToTerminal(nameOf(rows[i])) + ")";
    }
    return text;
}

VerifyReport MakeVerifyReport(const ArchiveScan& scan, const NameCodec& names) {
    VerifyReport report;
    report.warnings = FindLayoutWarnings(scan);
    for (std::string& p : FindLayoutProblems(scan, names)) {
        report.problems.push_back({.kind = VerifyProblem::Kind::Layout, .message = std::move(p)});
    }
    // The layout findings gathered so far are kept. outOfOrder stays false, so no sort is
    // suggested for a table whose order was not checked.
    if (!WholeTable(scan)) return report;

    const engine::LookupCheck check =
        engine::CheckLookupOrder(scan.header.libraryPath(), engine::LookupRecords(scan.table));
    if (!check.skipped.empty()) {
        report.warnings.push_back(RowsText(scan, check.skipped, names) +
                                  (check.skipped.size() == 1 ? " has" : " have") +
                                  " a state byte other than 0: the game never looks " +
                                  (check.skipped.size() == 1 ? "it" : "them") + " up");
    }
    for (const engine::LookupMiss& m : check.misses) {
        VerifyProblem p{.kind = VerifyProblem::Kind::Missed, .rows = {m.row}, .lastCompared = m.lastCompared};
        // A search that ends on another row is a problem but does not set outOfOrder. Only one
        // that finds nothing does, and a single such miss is enough for the sort hint.
        if (m.found) {
            p.finds = m.foundRow;
            p.message = RowText(scan, m.row, names) + ": the game's search for it reads " +
                        RowText(scan, m.foundRow, names) + " instead";
        } else {
            report.outOfOrder = true;
            p.message = RowText(scan, m.row, names) +
                        ": out of the game's lookup order: the game's search for it ends at " +
                        RowText(scan, m.lastCompared, names) + " and finds nothing";
        }
        report.problems.push_back(std::move(p));
    }
    for (const engine::LookupCollision& c : check.collisions) {
        // A collision is one problem however many rows share the name: three such rows add 1 to
        // the problem count, not 3.
        report.problems.push_back({.kind = VerifyProblem::Kind::Collision,
                                   .message = RowsText(scan, c.rows, names) +
                                              ": names the game cannot tell apart; it reads only one of them",
                                   .rows = c.rows});
    }
    return report;
}

void PrintVerifyText(std::ostream& out, const std::string& archive, const ArchiveScan& scan,
                     const VerifyReport& report) {
    for (const std::string& w : report.warnings) out << "warning: " << w << '\n';
    for (const VerifyProblem& p : report.problems) out << "problem: " << p.message << '\n';
    if (report.outOfOrder) out << "hint: tarvelo-cli sort " << archive << " puts the table in the game's order\n";
    if (report.problems.empty()) {
        out << archive << ": sound, " << scan.count << (scan.count == 1 ? " entry" : " entries") << '\n';
    }
}

void PrintVerifyJson(std::ostream& out, const std::string& archive, const ArchiveScan& scan,
                     const VerifyReport& report, const NameCodec& names) {
    const bool escapeHigh = names.raw();
    // The row must be one of the table's. Layout problems carry no rows, so their case does not
    // call this.
    auto name = [&](std::size_t row) { return JsonString(names.ToTerminal(scan.table.name(row)), escapeHigh); };
    out << "{\n  \"archive\": " << JsonString(archive, false) << ",\n  \"entryCount\": " << scan.count
        << ",\n  \"sound\": " << (report.problems.empty() ? "true" : "false") << ",\n  \"warnings\": [";
    for (std::size_t i = 0; i < report.warnings.size(); ++i) {
        out << (i ? ",\n    " : "\n    ") << JsonString(report.warnings[i], escapeHigh);
    }
    out << (report.warnings.empty() ? "]" : "\n  ]") << ",\n  \"problems\": [";
    for (std::size_t i = 0; i < report.problems.size(); ++i) {
        const VerifyProblem& p = report.problems[i];
        out << (i ? ",\n    " : "\n    ");
        switch (p.kind) {
            // Each case leaves its JSON object open; the message and the closing brace written
            // after the switch complete it.
            case VerifyProblem::Kind::Layout: out << "{\"kind\": \"layout\""; break;
            case VerifyProblem::Kind::Missed:
                out << "{\"kind\": \"missed\", \"row\": " << p.rows.front() << ", \"name\": " << name(p.rows.front())
                    << ", \"finds\": " << (p.finds ? std::to_string(*p.finds) : "null")
                    << ", \"lastCompared\": " << p.lastCompared;
                break;
            case VerifyProblem::Kind::Collision:
                out << "{\"kind\": \"collision\", \"rows\": [";
                // This loop and the one for the names walk p.rows in the same order, so the name
                // at index k belongs to the row at index k.
                for (std::size_t k = 0; k < p.rows.size(); ++k) out << (k ? ", " : "") << p.rows[k];
                out << "], \"names\": [";
                for (std::size_t k = 0; k < p.rows.size(); ++k) out << (k ? ", " : "") << name(p.rows[k]);
                out << ']';
                break;
        }
        out << ", \"message\": " << JsonString(p.message, escapeHigh) << '}';
    }
    out << (report.problems.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace tarvelo::cli
