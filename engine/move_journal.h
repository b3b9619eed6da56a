// The journal that lets a move (SwapWithNext) be undone. A move rewrites
// bytes of the archive in place; before it writes any of them, the bytes it
// will overwrite (the two data blocks and the two records) are written whole
// into a journal beside the archive, "<archive>.tarvelo-journal", and flushed.
// The journal is removed once the archive is flushed. Whoever opens the
// archive next (listing, extraction, an edit) finds a journal left by a move
// that never finished and puts the original bytes back first.
//
// Layout (little-endian):
//   0     8   "TRVLMOVE"
//   8     4   version (1)
//  12     4   0
//  16     8   checksum of the whole journal, these 8 bytes counted as zero
//  24     8   size of the journal
//  32     8   size of the archive
//  40     8   position of the two records in the archive
//  48     8   start of the data region the move rewrites
//  56     8   length of the first block (0 when only the records change)
//  64     8   length of the second block (0 when only the records change)
//  72     8   checksum of the archive's table less the two records
//  80   532   the archive's header
// 612   560   the two records before the move
// 1172  560   the two records after the move
// 1732    4   length N of the archive's file name
// 1736    N   the archive's file name
// 1736+N      the original bytes of the data region
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/archive_format.h"
#include "platform/file.h"

namespace tarvelo::engine {

inline constexpr const char* kJournalSuffix = ".tarvelo-journal";

// What a move rewrites, and what identifies the archive it belongs to.
struct MovePlan {
    std::int64_t archiveSize = 0;
    std::int64_t recordsPos = 0;
    std::int64_t regionStart = 0;
    std::int64_t firstLength = 0;
    std::int64_t secondLength = 0;
    std::uint64_t tableChecksum = 0;
    std::array<std::uint8_t, kHeaderSize> header{};
    std::array<std::uint8_t, 2 * kRecordSize> recordsBefore{};
    std::array<std::uint8_t, 2 * kRecordSize> recordsAfter{};
    std::string archiveName;

    std::int64_t regionLength() const { return firstLength + secondLength; }
};

// The journal of the archive whose links are all resolved to realPath:
// "<archive>.tarvelo-journal" (for names too long for that, a shortened
// name with a checksum of the whole one).
std::filesystem::path JournalPathFor(const std::filesystem::path& realPath);
// Names a journal (of file name journalName) may have while it is written,
// on systems without unnamed files; IsJournalWorkName recognises them.
std::string JournalWorkName(const std::string& journalName, int attempt);
bool IsJournalWorkName(std::string_view name);

// The checksum of a table less the two records at recordsPos.
std::uint64_t TableChecksumWithout(const std::uint8_t* table, std::size_t tableBytes, std::size_t recordsAt);

// Writes a whole journal into an empty file: the plan, then the region's
// bytes read from the archive through buffer, in blocks of bufferSize.
// Honours stop requests between blocks.
void WriteJournal(platform::File& journal, const platform::File& archive, const MovePlan& plan,
                  std::uint8_t* buffer, std::size_t bufferSize);

enum class JournalStatus {
    None,          // no journal: nothing to do
    Undo,          // a move of this archive that did not finish: undo it
    Undone,        // a whole journal whose "before" bytes the archive already holds: only the journal is left
    NotTrusted,    // something that someone unable to write the archive could have put there (see below)
    NotOurs,       // something else lies under the journal's name
    NewerVersion,  // a journal this version cannot read
    Damaged,       // a journal that is not whole: the move cannot be undone
    OtherArchive,  // a whole journal that does not fit this archive as it is
};

struct JournalCheck {
    JournalStatus status = JournalStatus::None;
    std::filesystem::path path;
    std::optional<platform::File> file;  // open while status is Undo
    MovePlan plan;
};

// Looks for the journal of the archive held open (shared or for sole use),
// whose real path is realPath, and says what it means for that archive.
//
// Anyone who may create files in the archive's folder can put a file under
// the journal's name, and the journal says what to write into the archive:
// only a journal that nobody but those who may write the archive could have
// written is read at all. It must be a regular file reached through no link,
// with one name, on the archive's volume, that its permissions let nobody
// but its owner write, and whose owner may write the archive (see
// platform::WriterFactsOf). Anything else is NotTrusted, decided from what
// the system records of the file before a byte of it is read. A trusted
// journal is then read only as far as its numbers fit the archive as it is
// (its size, the records and the region inside it), so that a file claiming
// gigabytes costs no more than its fixed part; only then is the whole
// checked. Throws FileError when it cannot be read.
JournalCheck CheckJournal(const platform::File& archive, const std::filesystem::path& realPath);

// Where the region's bytes start in the journal of a plan.
std::int64_t JournalDataStart(const MovePlan& plan);

// Puts back what the journal holds and flushes the archive; the journal
// stays. Stop requests are not honoured: an undo runs to its end.
void RestoreFromJournal(platform::File& archive, const platform::File& journal, const MovePlan& plan);

}  // namespace tarvelo::engine
