// The operations on an archive file, each in the engine's file of its name
// (read, extract, create, insert, replace, update, remove, swap, reorder). Each opens the files
// it needs and closes them before it returns: nothing stays open between
// calls. Nothing is shown to a person: outcomes are values, failures throw.
//
// Failures:
//   platform::FileError  - a file could not be opened or created, or a read
//                          or write could not move all its bytes; what() is
//                          the platform's text ("Cannot open file <path>", ...)
//   engine::ArchiveError - the archive cannot be edited safely (damaged
//                          layout, limits of the format, a journal that
//                          stands in the way); what() says why, in UTF-8
//                          (entry names decoded from the archive code
//                          page), kind() and details() say the same to a
//                          front end that words it itself
//   platform::DurabilityError - the edit was made, but the last flush after
//                          it failed
//   platform::Stopped    - a stop was requested (platform/stop.h); nothing
//                          was changed
// After a failed edit the archive is exactly as it was before the call, or,
// when even putting it back failed, it is put back by whichever operation
// of this file opens it next (see docs/editing-safety.md).
//
// Every operation first undoes a move that was cut short (a crash, a killed
// process, a failed disk) on the archive it opens, and every edit removes
// the temporary files that killed edits left in the archive's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive_format.h"
#include "engine/entry_names.h"
#include "platform/file.h"

namespace tarvelo::engine {

class ArchiveError : public std::runtime_error {
public:
    // Why the archive was refused. A front end words each kind in its own
    // language from the details; what() is the English sentence
    // (engine/refusal_text.h; the window's are in ui/Refusals.cpp).
    enum class Kind {
        TooShort,         // the file is shorter than a header
        CountChanged,     // the header counts other than the count the caller gave: changed since it was opened
        TooManyEntries,   // the header counts more than kMaxEntries
        TableDoesNotFit,  // damaged: the table runs into the header
        TooLarge,         // the file is 4 GiB or larger
        DataOutside,      // damaged: an entry's data lies outside the data area
        Full,             // already kMaxEntries entries: no room for one more
        WouldBeTooLarge,  // the new entry would take the file to 4 GiB
        SplitsEntry,      // damaged: the insertion point lies inside another entry's data
        SharesData,       // damaged: another entry's data shares bytes with the one to remove
        NoSuchRow,        // the row (or the rows of a swap) does not exist
        NoMemory,         // no memory for the data to move; nothing was changed
        // A file lies under the name of the archive's journal (details().journal):
        NotAJournal,          // not a journal of Tarvelo; edits stop, reading goes on
        JournalFromNewer,     // a journal a newer version wrote; nothing goes on
        JournalDamaged,       // a journal that is not whole: the move it keeps cannot be undone
        JournalDoesNotFit,    // whole, but the archive changed since; edits stop, reading goes on
        JournalNotTrusted,    // not written by the archive's owner, or others may change it; never applied, edits stop, reading goes on
        JournalLeftOver,      // undone, the archive whole, but the journal could not be removed (details().reason when known); edits stop, reading goes on
        MoveNotUndone,        // a move cut short must be undone first, which cannot be done now (details().reason)
        RowChanged,       // the record at a row the caller showed is another now (details().row, .entryName, .shownName)
        UnsafeName,       // a new entry's name that could not be extracted safely (.entryName, .nameFault)
        SameName,         // names the game cannot tell apart: which entry a file is for is not known (.row, .entryName; .rows every such entry, when replacing by name)
        NotInLookupOrder,  // the table is not in the game's lookup order, so no row is right for a new entry by it
        // A new name the game cannot tell apart from the entry at .row
        // (.entryName) or, with .row -1, from the name of the file given at
        // .otherFile (.otherName); .givenName the new name, of the file at .file.
        IndistinctName,
        NoSuchName,        // no entry is called .givenName as the game compares names
        // Another program put its own file at the archive's path during the
        // edit: the edit was not made, and that file was left as it is.
        ReplacedDuringEdit,
    };
    // What the refusing operation was doing, where a kind is said in more
    // than one way.
    enum class Doing {
        Editing,
        Unpacking,
        Extracting,
        Swapping,
        Removing,
        Replacing,
        Updating,
        RemovingJournal,  // of a move just undone
    };
    // What a front end needs to say more than the kind: only the fields the
    // kind uses are set.
    struct Details {
        std::filesystem::path archive{};
        std::uint64_t count = 0;     // entries the header counts
        std::uint64_t expected = 0;  // entries the caller held
        std::uint64_t limit = 0;     // the format's limit (entries or bytes)
        std::int64_t row = -1;       // the entry concerned, or the row asked for
        std::string entryName{};     // its name, raw archive bytes
        std::filesystem::path journal{};  // the journal beside the archive
        std::string reason{};        // why something could not be done, in the file layer's words
        std::string shownName{};     // the name the caller showed at details().row, raw archive bytes
        NameFault nameFault = NameFault::None;  // what is wrong with entryName
        Doing doing = Doing::Editing;
        std::uint64_t adding = 0;    // entries the edit would add (Full)
        std::int64_t otherRow = -1;  // a second entry concerned (SameName)
        std::string otherName{};     // its name, or the other file's name given, raw archive bytes
        std::string givenName{};     // the name a file was given, raw archive bytes (SameName)
        std::int64_t file = -1;      // a file given, by its place among the files given (IndistinctName)
        std::int64_t otherFile = -1; // a second one
        // Every entry concerned, in table order, with its name (raw archive bytes).
        struct NamedRow {
            std::int64_t row = -1;
            std::string name{};
        };
        std::vector<NamedRow> rows{};
    };

    // what() is RefusalText(kind, details).
    ArchiveError(Kind kind, Details details);

    Kind kind() const noexcept { return kind_; }
    const Details& details() const noexcept { return details_; }

private:
    Kind kind_;
    Details details_;
};

// A row as the person was shown it when they chose it: its name and, where
// the front end knows them, where its data lies. An operation given the rows
// a person chose acts only while each of them still holds that record, and
// refuses (RowChanged) otherwise: the archive may have been reordered by
// another program without its count changing.
struct ShownRow {
    std::int64_t row = -1;              // in table order
    std::string name;                   // raw archive bytes
    std::optional<RecordPlace> place;   // offset and length, when known
};
using ShownRows = std::vector<ShownRow>;

// Where the data of the rows of a table just written lies, for a front end
// that keeps it: rows first, first + 1, ... of the new table; the other rows
// keep what they had.
struct PlacesAfter {
    std::size_t first = 0;
    std::vector<RecordPlace> places;
};

// Receives the progress of a long operation. The default does nothing.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetMax(std::int64_t max) { (void)max; }
    virtual void Step(std::int64_t amount) { (void)amount; }
    virtual void SetPosition(std::int64_t position) { (void)position; }
};

struct ListResult {
    bool opened = false;           // false: nothing else here but failure is meaningful
    // When nothing could be listed: why, as a person reads it (the file
    // layer's text and the system's reason, such as "Stream read error:
    // Input/output error"), and the system's error code, 0 when none.
    std::string failure;
    int systemError = 0;
    std::string libraryPath;       // at most 255 bytes
    std::uint16_t entryCount = 0;  // low 16 bits of the header's count
    std::uint32_t headerCount = 0;  // the header's count as it stands
    std::vector<std::string> names;  // one per record, table order, at most 255 bytes each
    std::vector<RecordPlace> places;  // ListArchive only: where each record's data lies, beside names
    // True when the file could not hold what its header promises: shorter
    // than the count field (entryCount is then 0), or a table that does not
    // fit after the 532-byte header (names of records that would start
    // before the beginning of the file are empty), or a count above 65535.
    bool damaged = false;
    // A file under the name of the archive's journal that the listing read
    // past without applying it, since someone who may not write the archive
    // could have put it there (empty when none), and that, as a sentence.
    std::filesystem::path ignoredJournal;
    std::string warning;
    // When the archive's journal stood in the way of reading: the refusal
    // behind failure, for a front end that words it itself.
    std::optional<ArchiveError> refusal;
};

// Opens an archive for reading, sharing it with other readers and writers,
// after undoing a move that was cut short (which takes the archive for sole
// use for a moment, waiting briefly for other readers to let go). Throws
// FileError when the archive cannot be opened, ArchiveError when a journal
// beside it cannot be undone. A file under the journal's name that is read
// past without being applied because it is not trusted (see CheckJournal in
// engine/move_journal.h) is named in ignoredJournal, when given.
platform::File OpenArchiveForReading(const std::filesystem::path& archive,
                                     std::filesystem::path* ignoredJournal = nullptr);

// Reads the LibraryPath, EntryCount and names of an archive, sharing the
// file with other readers and writers. Progress: SetMax(EntryCount), then
// Step(1) after each name; nothing when the archive cannot be opened.
// Never throws for a file that cannot be opened or read: the result says so.
ListResult ListArchive(const std::filesystem::path& archive, ProgressSink* progress = nullptr);

// What ListArchive reads, one record at a time and without holding the
// table: onRecord(row, record) for each of the EntryCount rows in table
// order, record nullptr for a row whose record would start before the
// file's beginning (ListArchive gives it an empty name). The result is
// ListArchive's without names; when a read fails half-way it says so and
// the records already given must not be used. onHeader, when given, is told
// the result as it stands once the header is read, before the first record:
// LibraryPath, the counts and whether the archive is damaged are final then.
// With onRecord empty only the header is read.
using RecordVisitor = std::function<void(std::size_t row, const std::uint8_t* record)>;
using HeaderVisitor = std::function<void(const ListResult& header)>;
ListResult ReadTable(const std::filesystem::path& archive, const RecordVisitor& onRecord,
                     ProgressSink* progress = nullptr, const HeaderVisitor& onHeader = {});

enum class ExtractOutcome {
    Written,       // the output file holds the entry's bytes
    NoMemory,      // no buffer for the entry; no output file was made
    CannotCreate,  // the output file could not be created (or is the archive itself)
};

// Writes the bytes of the entry at row (in table order, of the entryCount
// rows the caller holds) to output, creating or emptying it. Throws
// FileError when the archive cannot be opened or read and ArchiveError when
// the archive has no record for the row or the entry's data lies outside
// the file; in both cases no output file is made. When output cannot be
// created, failure (if given) receives why ("Cannot create file <path>: No
// such file or directory"). An output file that cannot be written whole is
// removed again.
// With shown, the entry must still be the record the person chose (its row
// is row); otherwise ArchiveError RowChanged and no output file is made.
ExtractOutcome ExtractEntry(const std::filesystem::path& archive, int row, std::uint16_t entryCount,
                            const std::filesystem::path& output, std::string* failure = nullptr,
                            const ShownRow* shown = nullptr);

// An archive held open for reading while many entries are taken out of it:
// opened (and a move cut short undone) once, not once per entry. Extract
// does what ExtractEntry does, on the file opened at the start. Memory is
// at most one block of 1 MiB, whatever the size of the entry: NoMemory
// means not even that could be had.
class EntryExtractor {
public:
    // Rows are counted as one of entryCount rows, the count the caller holds.
    // Throws FileError when the archive cannot be opened, ArchiveError
    // when a journal beside it cannot be undone.
    EntryExtractor(const std::filesystem::path& archive, std::uint16_t entryCount);
    // refuseExisting, when given, is asked only when a file is already at
    // the output, before it is opened: a text it returns refuses that file
    // (CannotCreate, the text as the failure).
    ExtractOutcome Extract(int row, const std::filesystem::path& output, std::string* failure = nullptr,
                           const std::function<std::string()>& refuseExisting = {},
                           const ShownRow* shown = nullptr);

private:
    // Where the entry with this TailIndex lies, from a window of the table
    // read a block of records at a time: extracting every entry reads the
    // table once.
    std::pair<std::int64_t, std::int64_t> Place(std::uint32_t tailIndex);

    std::filesystem::path archive_;
    std::uint16_t entryCount_;
    platform::File file_;
    std::int64_t size_;  // the archive is held: no edit changes it meanwhile
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t blockSize_ = 0;
    // Offset and length of the records with TailIndex windowFirst_ and up.
    std::uint32_t windowFirst_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> window_;
    EntryTable records_;  // the window's records as read
};

// The entry count an edit is given: the count the caller holds, for a caller
// that shows the archive (an edit then refuses, CountChanged, an archive
// whose header counts otherwise, changed behind the caller's back), or none:
// the edit works on whatever the header counts once the edit holds the
// archive, read once, under the edit's own hold. Rows the caller names are
// checked against that count either way (NoSuchRow).
using ExpectedCount = std::optional<std::uint16_t>;

// A row to insert after meaning "after the last row", whatever the count:
// resolved once the edit holds the archive. In a list of rows, after the
// last row of the table grown by the entries before.
inline constexpr int kAfterLastRow = std::numeric_limits<int>::max();

// Writes a new archive with no entries (532 bytes), replacing any file at the
// path. Throws FileError when the file cannot be created or written; a file
// that did not exist before the call does not exist after such a failure.
void CreateArchive(const std::filesystem::path& archive);

// Adds the file at source as a new entry named entryName right after row
// (-1: before all rows, kAfterLastRow: after the last; in an archive without
// entries every row means the one place there is), in the table and in the
// data area. entryCount as ExpectedCount says; a row that is not in the
// table is refused (NoSuchRow), and so is one entry more than kMaxEntries
// (Full). The archive is rebuilt in a temporary file beside it and replaced
// in one atomic step.
// shown: the rows the caller showed, each refused when it holds another
// record now (see ShownRow); after, when given, receives where every row's
// data lies in the new table.
void InsertEntry(const std::filesystem::path& archive, const std::filesystem::path& source,
                 const std::string& entryName, ExpectedCount entryCount, int row, const ShownRows& shown = {},
                 PlacesAfter* after = nullptr);

struct NewEntry {
    std::filesystem::path source;
    std::string name;
};
// A name that CheckEntryName refuses is refused here too (UnsafeName),
// before anything is opened: an archive holding it would be a trap for
// every tool that extracts it.
//
// Adds several files as one edit: the first right after row, each next one
// right after the one before, exactly as that many InsertEntry calls would,
// but in one rebuild that either puts all of them in or none.
// Progress in bytes of the new archive of size S: SetMax(S), Step() as its
// data is written, SetPosition(S) once it is in place.
void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   ExpectedCount entryCount, int row, const ShownRows& shown = {}, PlacesAfter* after = nullptr,
                   ProgressSink* progress = nullptr);
// The same with a row of its own for each file: entries[i] goes in after
// rows[i] of the table grown by the files before it (kAfterLastRow: after
// its last row), and its data where the data after that row goes on, as
// InsertEntry would put it. A row outside that table is refused (NoSuchRow,
// details().count the grown table's count).
void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   ExpectedCount entryCount, const std::vector<int>& rows, const ShownRows& shown = {},
                   PlacesAfter* after = nullptr, ProgressSink* progress = nullptr);

// Each file where the game's lookup order asks for it, worked out from the
// table the edit holds: after every looked-up entry whose name sorts before
// it or the same as it, the files before it already in (see
// PlaceInLookupOrder in engine/lookup_order.h), as InsertEntries with those
// rows would put it. Refused besides: a table that is not in the game's
// order, where no row is the right one (NotInLookupOrder), and a name the
// game cannot tell apart from a looked-up entry's or another file's
// (IndistinctName), the first in the order of the files.
struct LookupOrderRows {};
inline constexpr LookupOrderRows kInLookupOrder{};
void InsertEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& entries,
                   ExpectedCount entryCount, LookupOrderRows, const ShownRows& shown = {},
                   PlacesAfter* after = nullptr, ProgressSink* progress = nullptr);

// Puts the bytes of the file at source in place of the data of the entry at
// row: the entry keeps its row, its name and every other byte of its record
// (state byte and time stamp included) but its offset and length, the data
// of the entries after it moves by the difference in length, and nothing
// else changes. A row that is not in the table is refused (NoSuchRow);
// entryCount as ExpectedCount says. The data goes where the old data was;
// an empty entry whose offset points nowhere gets its data at the end of
// the data area. An entry whose bytes another entry shares is refused
// (SharesData). Rebuilt beside
// the archive and replaced in one atomic step, as InsertEntry.
// Progress in bytes of the new archive of size S: SetMax(S), Step() as its
// data is written, SetPosition(S) once it is in place.
// shown and after as for InsertEntry.
void ReplaceEntry(const std::filesystem::path& archive, int row, const std::filesystem::path& source,
                  ExpectedCount entryCount, ProgressSink* progress = nullptr, const ShownRows& shown = {},
                  PlacesAfter* after = nullptr);
// An entry named instead of counted: the one whose name the game compares
// equal to name (raw archive bytes; ASCII letters in either case), whatever
// its state byte, found once the edit holds the archive.
struct EntryCalled {
    std::string name;
};
// The same for the entry called so: refused when none is (NoSuchName) or
// more than one (SameName, with every one of them in details().rows).
void ReplaceEntry(const std::filesystem::path& archive, const EntryCalled& entry, const std::filesystem::path& source,
                  ProgressSink* progress = nullptr, PlacesAfter* after = nullptr);

enum class UpdateAction {
    Replaced,  // the file's bytes took the place of the entry's data
    Added,     // no entry had its name: it is a new entry
    Left,      // the entry already holds exactly the file's bytes
};
struct UpdatedEntry {
    std::string name;  // raw archive bytes, as given
    std::filesystem::path source;
    UpdateAction action;
    std::int64_t row;  // in the new table
};
struct UpdateOutcome {
    std::vector<UpdatedEntry> entries;  // one per file, in row order
    bool written = false;               // false: nothing needed writing, or a dry run
};

// Brings the archive up to date with files, each with the name it is to
// have: a file whose name matches an entry's as the game compares names
// (ASCII letters in either case) replaces that entry's data as ReplaceEntry
// would, unless the entry holds exactly its bytes already (Left); a file
// whose name matches none is added, at the row the game's lookup order asks
// for when the archive is in that order (see LookupInsertionRow), else after
// the last row, in the order given. One rebuild for all of it: every change
// is made or none. Refused before anything is written: unsafe names
// (UnsafeName), two files that are one name to the game, or a file whose
// name matches several entries (SameName), and the limits of the format.
// With dryRun nothing is written; the outcome says what would be done.
// entryCount as ExpectedCount says. Progress as for ReplaceEntry, when
// anything is written.
UpdateOutcome UpdateEntries(const std::filesystem::path& archive, const std::vector<NewEntry>& files,
                            ExpectedCount entryCount, bool dryRun = false, ProgressSink* progress = nullptr);

// Removes the entry at row (in table order), its data and its record. A row
// that is not in the table is refused (NoSuchRow); entryCount as
// ExpectedCount says. Progress in bytes of the old archive of size S, the
// archive counting n entries: SetMax(S), Step(O), Step(R),
// SetPosition(S - (n - row) * 280), SetPosition(S), SetPosition(0).
// shown and after as for InsertEntry.
void RemoveEntry(const std::filesystem::path& archive, int row, ExpectedCount entryCount,
                 ProgressSink* progress = nullptr, const ShownRows& shown = {}, PlacesAfter* after = nullptr);

// Exchanges rows row and row + 1, in place; both must be in the table
// (NoSuchRow, details().row the row given); entryCount as ExpectedCount
// says. The bytes it overwrites are first kept in a journal beside the
// archive, so that a move cut short at any point is undone (see
// move_journal.h); memory use does not depend on the entries' size.
// shown and after as for InsertEntry (after gets the two rows).
void SwapWithNext(const std::filesystem::path& archive, int row, ExpectedCount entryCount,
                  const ShownRows& shown = {}, PlacesAfter* after = nullptr);

// Gives, for the header and table of an archive, the row each new row takes
// its record from (a permutation of the rows).
using RecordOrder = std::function<std::vector<std::size_t>(const ArchiveHeader&, const EntryTable&)>;

// Puts the archive's records in the order that order gives and changes
// nothing else: the header and the data area stay byte for byte and every
// record keeps all of its bytes. The archive is rebuilt in "try.slf" beside
// it and replaced in one atomic step; when the order leaves every record
// where it is, nothing is written and the result is false. Progress in bytes
// of the archive of size S: SetMax(S), Step() as the data is copied,
// SetPosition(S) once the new archive is in place. entryCount as
// ExpectedCount says.
bool ReorderRecords(const std::filesystem::path& archive, ExpectedCount entryCount, const RecordOrder& order,
                    ProgressSink* progress = nullptr);

// The name of the temporary file that insertion and removal build beside
// the archive, where it needs a name: on systems with unnamed files it gets
// one only for the moment between being whole and taking the archive's
// place. When something else already lies under that name, the first free
// name of "try-1.slf", "try-2.slf", ... is taken instead: nothing already on
// disk is replaced.
inline constexpr const char* kTempArchiveName = "try.slf";

// Removes from a folder the temporary files (try.slf, try-N.slf and journals
// being written) that edits killed before they could clean up left behind,
// and only those: files marked as Tarvelo's own and held by nobody. Returns
// how many were removed. Every edit does this in its archive's folder.
int RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

// ---- Unpacking with a manifest, and packing a folder (unpack.cpp, pack.cpp) ----

struct UnpackResult {
    std::size_t entries = 0;
    // Rows written under another file than their name (see ManifestFileNames
    // in engine/manifest.h), with that file.
    struct Renamed {
        std::size_t row = 0;
        std::string name;  // raw archive bytes
        std::string file;  // UTF-8, '/' between parts
    };
    std::vector<Renamed> renamed;
    std::size_t fills = 0;  // files of bytes that belong to no entry
};

// Writes every entry of the archive to a file below folder, and the
// manifest (engine/manifest.h) from which PackFolder rebuilds the archive
// byte for byte: its name kManifestFileName, what has no file of its own
// name below kManifestExtraFolder. Files already there are replaced; nothing
// is written through a link. Progress: SetMax(entries + fills), Step(1)
// after each file. Throws FileError and ArchiveError (an archive whose
// table does not fit cannot be described).
UnpackResult UnpackWithManifest(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                ProgressSink* progress = nullptr);

// Something a pack cannot store, or a manifest it cannot follow.
struct PackProblem {
    enum class Kind {
        TooManyFiles,        // more than kMaxEntries (count)
        NameTooLong,         // over 255 bytes (file, name)
        NameOutsideCodePage, // a character without a byte in Windows-1251 (file)
        UnsafeName,          // a manifest file name outside the folder (file)
        UnsafeEntryName,     // a file whose entry name extraction would refuse (file, name, fault)
        NotAFile,            // a link or something else than a regular file (file)
        Missing,             // a file the manifest names is not there (file)
        TooLarge,            // the archive would reach 4 GiB (size)
        Manifest,            // the manifest cannot be read or followed (line when known, reason)
        ArchiveExists,       // the archive is there and replacing it was not asked for (file)
        Changed,             // a file changed size while it was packed (file)
    };
    Kind kind = Kind::Manifest;
    std::string file{};         // UTF-8: a path inside the folder, or the archive
    std::string name{};         // raw archive bytes, where one is concerned
    std::uint64_t value = 0;    // a count, a size or a line of the manifest
    std::string reason{};       // for Manifest
    NameFault fault = NameFault::None;  // for UnsafeEntryName
};
// What() names every problem, one a line.
class PackError : public std::runtime_error {
public:
    explicit PackError(std::vector<PackProblem> problems);
    const std::vector<PackProblem>& problems() const noexcept { return problems_; }

private:
    std::vector<PackProblem> problems_;
};
std::string PackProblemText(const PackProblem& problem);

enum class PackOrder {
    Lookup,  // the game's lookup order (engine/lookup_order.h)
    Folder,  // by path inside the folder, part by part, byte by byte
};

struct PackOptions {
    std::optional<std::string> libraryPath{};  // raw bytes; none: as CreateArchive derives it (or the manifest's)
    PackOrder order = PackOrder::Lookup;     // without a manifest
    // Seconds since 1970 for every entry's time stamp (SOURCE_DATE_EPOCH);
    // none: each file's last change.
    std::optional<std::int64_t> time{};
    bool replace = false;  // replace an archive already at the path
};

struct PackResult {
    bool usedManifest = false;
    std::size_t entries = 0;
};

// Builds an archive from the files below folder. With kManifestFileName in
// the folder, the archive it describes (from the files it names); without,
// one entry per regular file, named by its path inside the folder with a
// backslash between parts. Everything is checked before anything is written: what
// cannot be stored throws PackError naming every offender. The archive is
// written beside its place and put there in one atomic step; one already
// there is replaced only with options.replace, as an edit replaces it (held
// for sole use meanwhile). Data goes through a block copy, one file open at
// a time. Progress in bytes of data: SetMax(total), Step(n) after each file.
PackResult PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                      const PackOptions& options = {}, ProgressSink* progress = nullptr);

// The LibraryPath that CreateArchive writes for a file name.
std::string LibraryPathForName(const std::string& fileName);

// Memory for entry data, uninitialised; nullptr when it cannot be had (a
// request of 0 bytes still gives a buffer). Tests may cap what it hands out
// to see how the operations cope.
std::unique_ptr<std::uint8_t[]> TryAllocate(std::size_t size);
void SetAllocationLimitForTesting(std::size_t maxBytes);  // SIZE_MAX: no limit

}  // namespace tarvelo::engine
