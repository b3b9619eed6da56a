/*
 * Turns a refused archive operation into one English message: the constructor of ArchiveError at
 * the end calls RefusalText, which picks a text by kind, and hands the result to
 * std::runtime_error. From then on what() returns that text, and ReadTable passes it on as the
 * failure of its result. The small helpers above RefusalText format paths, names and entries so
 * that the messages quote them alike. The messages carry no final full stop, and no state is
 * shared between calls.
 */
#include "engine/refusal_text.h"

#include "platform/codepage.h"
#include "platform/path_text.h"

namespace tarvelo::engine {

namespace {

std::string Path(const std::filesystem::path& path) { return platform::PathToUtf8(path); }

// Entry names arrive as the bytes the archive holds, in the ANSI code page, and are converted only
// here. Callers pass raw bytes: a name already in UTF-8 would be converted a second time and come
// out garbled.
std::string Name(const std::string& bytes) { return platform::AnsiToUtf8(bytes); }

// "entry 4 (name)".
std::string Entry(std::int64_t row, const std::string& name) {
    // The row is printed as it is stored, with nothing added, so row 0 reads "entry 0".
    return "entry " + std::to_string(row) + " (" + Name(name) + ")";
}

// The entries of a refusal about several: all of them when listed, else
// the two of its rows.
std::string Entries(const ArchiveError::Details& d) {
    // Without a list the other row comes first: otherRow 2 and row 5 give "entry 2 (a), entry 5
    // (b)". Both pairs of row and name must then be filled in.
    if (d.rows.empty()) return Entry(d.otherRow, d.otherName) + ", " + Entry(d.row, d.entryName);
    std::string text;
    // The separator depends on the text so far, so the first entry gets none and no comma is left
    // at the end.
    for (const ArchiveError::Details::NamedRow& r : d.rows) text += (text.empty() ? "" : ", ") + Entry(r.row, r.name);
    return text;
}

// The words in what continue the sentence after the entry, so they must start with a verb, as in
// "lies outside the data area".
std::string Damaged(const ArchiveError::Details& d, const std::string& what) {
    return "The archive is damaged: the data of " + Entry(d.row, d.entryName) + " " + what;
}

}  // namespace

// Which details count depends on the kind: each case reads just the fields its sentence needs and
// ignores the others. Whoever raises a refusal has to fill in those fields, or the text shows
// their initial values.
std::string RefusalText(ArchiveError::Kind kind, const ArchiveError::Details& d) {
    using Kind = ArchiveError::Kind;
    using Doing = ArchiveError::Doing;
    const bool unpacking = d.doing == Doing::Unpacking;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Kind added without a text.
    switch (kind) {
        case Kind::TooShort:
            return "The file " + Path(d.archive) +
                   (unpacking ? " is shorter than an archive's header" : " is too short to be an SLF archive");
        // Here count is what the archive says now and expected is what was read earlier; swapped,
        // the sentence would still read well but be wrong.
        case Kind::CountChanged:
            return "The archive has changed since it was read: it now counts " + std::to_string(d.count) +
                   " entries, not " + std::to_string(d.expected) + "; nothing was changed";
        case Kind::TooManyEntries:
            if (unpacking) {
                return "The archive " + Path(d.archive) + " counts " + std::to_string(d.count) +
                       " entries, more than an archive holds";
            }
            return "The archive counts " + std::to_string(d.count) + " entries; at most " + std::to_string(d.limit) +
                   " can be edited";
        case Kind::TableDoesNotFit:
            if (unpacking) {
                return "The archive " + Path(d.archive) +
                       " is damaged: its table runs into the header, so it cannot be described";
            }
            return "The archive is damaged: its table of " + std::to_string(d.count) +
                   " entries does not fit in the file";
        case Kind::TooLarge: return "The archive is 4 GiB or larger; its 32-bit fields cannot describe it";
        case Kind::DataOutside:
            // This wording names the archive and not the entry, so row and entryName are not
            // needed when extracting; the other operations need both.
            if (d.doing == Doing::Extracting) return "The data of this entry lies outside the archive " + Path(d.archive);
            return Damaged(d, "lies outside the data area");
        // count is what the archive holds and adding is what would come on top. With a limit of
        // 100, a count of 98 and 5 to add, the text says 103 entries; with a count of 100 already,
        // it says the archive is full, unless this is an update.
        case Kind::Full:
            // An update counts what it would come to even from a full archive.
            if (d.doing != Doing::Updating && d.count >= d.limit) {
                return "The archive already holds " + std::to_string(d.limit) + " entries, the most it can hold";
            }
            return "The archive would hold " + std::to_string(d.count + d.adding) + " entries; at most " +
                   std::to_string(d.limit) + " fit";
        case Kind::WouldBeTooLarge: return "The archive would reach 4 GiB, more than its 32-bit fields can describe";
        case Kind::SplitsEntry: return Damaged(d, "runs across the point where the new entry goes");
        case Kind::SharesData:
            // Any operation other than removing gets the wording about replacing.
            return Damaged(d, d.doing == Doing::Removing ? "shares bytes with the entry to remove"
                                                         : "shares bytes with the entry to replace");
        case Kind::NoSuchRow:
            switch (d.doing) {
                case Doing::Swapping:
                    // A swap is described by its upper row alone: row 3 stands for rows 3 and 4.
                    return "Rows " + std::to_string(d.row) + " and " + std::to_string(d.row + 1) +
                           " do not both exist in the archive";
                case Doing::Extracting: return "The archive " + Path(d.archive) + " has no record for this entry";
                case Doing::Removing: return "The row to remove does not exist in the archive";
                default: return "Row " + std::to_string(d.row) + " does not exist in the archive";
            }
        case Kind::NoMemory: return "Not enough memory to move the entry; the archive is unchanged";
        case Kind::NotAJournal:
            return Path(d.journal) + " lies beside the archive but is not a journal of Tarvelo; move it away to edit "
                                     "the archive";
        case Kind::JournalFromNewer:
            return Path(d.journal) + " is the journal of an interrupted move, written by a newer version of Tarvelo; "
                                     "open the archive with that version so that it undoes the move";
        case Kind::JournalDamaged:
            return Path(d.journal) + ", the journal of an interrupted move of this archive, is damaged, so the move "
                                     "cannot be undone; the two entries it was moving may be damaged. Move the journal "
                                     "away to use the archive as it is";
        case Kind::JournalDoesNotFit:
            return Path(d.journal) + ", the journal of an interrupted move, does not fit the archive as it is now "
                                     "(another program changed it since); move the journal away to edit the archive";
        case Kind::JournalNotTrusted:
            return Path(d.journal) + " lies beside the archive under the name of its journal, but was not written by "
                                     "the archive's owner (or others may change it), so it is not applied; move it "
                                     "away to edit the archive";
        case Kind::JournalLeftOver:
            // Only this wording quotes a reason, so it must be filled in when doing is
            // RemovingJournal. OpenArchiveForReading swallows this kind after its undo and checks
            // the journal again, which fits both texts: they ask for the journal's removal for
            // editing, not for reading.
            if (d.doing == Doing::RemovingJournal) {
                return Path(d.journal) + ", the journal of an interrupted move, could not be removed (" + d.reason +
                       ") after the move was undone; the archive is whole. Remove the journal to edit the archive";
            }
            return Path(d.journal) + ", the journal of an interrupted move, is still there although the move was "
                                     "undone and the archive is whole; remove the journal to edit the archive";
        // OpenArchiveForReading raises this when the undo fails with a file error, including when
        // the archive is still in use at the last attempt. The reason ends the sentence, so it is
        // placed after the colon.
        case Kind::MoveNotUndone:
            return "A move of " + Path(d.archive) +
                   " was cut short and has to be undone before the archive can be read, which cannot be done now: " +
                   d.reason;
        // entryName is what the row holds now, shownName what the caller saw there before.
        case Kind::RowChanged:
            return "The archive has changed since it was read: row " + std::to_string(d.row) + " now holds " +
                   Name(d.entryName) + ", not " + Name(d.shownName) + "; nothing was changed";
        // The text from NameFaultText stands between a colon and a comma, so it has to read as a
        // clause. It gets the raw bytes of the name, not the converted ones.
        case Kind::UnsafeName:
            return "The name " + Name(d.entryName) + " cannot be added: " + NameFaultText(d.nameFault, d.entryName) +
                   ", so the entry could not be extracted safely";
        case Kind::SameName:
            // Two files given, or one file and two entries of the archive.
            if (d.otherRow < 0) {
                // A negative otherRow means that the other name has no row in the archive. Row 0
                // is a real row and takes the longer text below.
                return "The names " + Name(d.otherName) + " and " + Name(d.entryName) + " are one name to the game";
            }
            return "The archive holds more than one entry called " + Name(d.givenName) +
                   " as the game compares names (" + Entries(d) + "), so which one to replace is not known";
        case Kind::NotInLookupOrder:
            return "The archive " + Path(d.archive) +
                   " is not in the game's lookup order, so no row is the right one for a new entry";
        case Kind::IndistinctName:
            // A negative row again means a name outside the archive, taken from otherName. With a
            // row, the name comes from entryName instead, so the raiser must fill the field that
            // matches.
            return "The game cannot tell " + Name(d.givenName) + " apart from " +
                   (d.row < 0 ? Name(d.otherName) : Entry(d.row, d.entryName)) + ": it would read only one of them";
        case Kind::NoSuchName: return "No entry of the archive is called " + Name(d.givenName);
        case Kind::ReplacedDuringEdit:
            return "The archive " + Path(d.archive) +
                   " was replaced by another program during the edit; the edit was not made; the file now at the path "
                   "is the other program's";
    }
    // Every case above returns, so this is reached only by a value that matches none of them, and
    // the message is then empty.
    return {};
}

// The base class is initialised before the members, so RefusalText reads the details while they
// are still whole; only afterwards are they moved into details_. The text is fixed at this point,
// and kind() lets a handler tell refusals apart without parsing it.
ArchiveError::ArchiveError(Kind kind, Details details)
    : std::runtime_error(RefusalText(kind, details)), kind_(kind), details_(std::move(details)) {}

}  // namespace tarvelo::engine
