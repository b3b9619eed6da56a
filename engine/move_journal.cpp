#include "engine/move_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/checksum.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;

namespace {

constexpr char kMagic[8] = {'T', 'R', 'V', 'L', 'M', 'O', 'V', 'E'};
constexpr std::uint32_t kVersion = 1;
// The length field at 1732 takes 4 bytes, so the fixed part ends at 1736, where the name begins.
// FixedPart and CheckJournal both use the offsets as plain numbers: moving a field means changing
// both, and kVersion.
constexpr std::size_t kFixedSize = 1736;
constexpr std::size_t kChecksumAt = 16;
constexpr std::size_t kMaxNameLength = 4096;
// CheckJournal takes the archive's name out of the first block it reads, so a block must hold the
// fixed part and the longest name: 1736 + 4096 = 5832 bytes, far below 1 MiB.
constexpr std::size_t kBlock = std::size_t{1} << 20;

void Put64(std::uint8_t* p, std::uint64_t v) {
    WriteU32(p, static_cast<std::uint32_t>(v));
    WriteU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t Get64(const std::uint8_t* p) { return ReadU32(p) | (std::uint64_t{ReadU32(p + 4)} << 32); }

std::vector<std::uint8_t> FixedPart(const MovePlan& plan, std::uint64_t journalSize) {
    // The vector starts out as zeros, which leaves bytes 12-15 and the checksum field at 16-23
    // zero. WriteJournal sums the part in that state and fills the checksum in afterwards.
    std::vector<std::uint8_t> b(kFixedSize + plan.archiveName.size(), 0);
    std::memcpy(b.data(), kMagic, sizeof kMagic);
    WriteU32(b.data() + 8, kVersion);
    Put64(b.data() + 24, journalSize);
    Put64(b.data() + 32, static_cast<std::uint64_t>(plan.archiveSize));
    Put64(b.data() + 40, static_cast<std::uint64_t>(plan.recordsPos));
    Put64(b.data() + 48, static_cast<std::uint64_t>(plan.regionStart));
    Put64(b.data() + 56, static_cast<std::uint64_t>(plan.firstLength));
    Put64(b.data() + 64, static_cast<std::uint64_t>(plan.secondLength));
    Put64(b.data() + 72, plan.tableChecksum);
    std::memcpy(b.data() + 80, plan.header.data(), plan.header.size());
    std::memcpy(b.data() + 612, plan.recordsBefore.data(), plan.recordsBefore.size());
    std::memcpy(b.data() + 1172, plan.recordsAfter.data(), plan.recordsAfter.size());
    WriteU32(b.data() + 1732, static_cast<std::uint32_t>(plan.archiveName.size()));
    std::memcpy(b.data() + kFixedSize, plan.archiveName.data(), plan.archiveName.size());
    return b;
}

std::unique_ptr<std::uint8_t[]> Block() { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kBlock]); }

// Copies count bytes between files in blocks, without honouring stop
// requests: used where stopping half-way would leave things worse.
void CopyToTheEnd(const File& from, std::int64_t fromPos, File& to, std::int64_t toPos, std::int64_t count) {
    platform::CopyThroughBuffer(from, fromPos, to, toPos, count, kBlock, platform::Stops::Ignored);
}

// True when every byte of now is the byte before or after the move at its
// place: a record write cut short by a crash leaves such a mix.
bool BeforeOrAfter(const std::uint8_t* now, const MovePlan& plan) {
    // Each byte is judged alone, so it does not matter where the write was cut. With 10 before and
    // 20 after at some place, 10 and 20 pass there and 30 fails.
    for (std::size_t i = 0; i < plan.recordsBefore.size(); ++i) {
        if (now[i] != plan.recordsBefore[i] && now[i] != plan.recordsAfter[i]) return false;
    }
    return true;
}

// The archive as it is now is one that the journal's move was made on.
bool Fits(const File& archive, const std::filesystem::path& realPath, const MovePlan& plan) {
    if (platform::PathToUtf8(realPath.filename()) != plan.archiveName) return false;
    const std::int64_t size = archive.Size();
    if (size != plan.archiveSize) return false;
    ArchiveHeader header;
    archive.ReadAt(0, header.bytes.data(), header.bytes.size());
    if (header.bytes != plan.header) return false;
    // The table is the end of the file. With 280-byte records, an archive of 10000 bytes and a
    // count of 4 has its table at 8880, and the pair of records may start from 8880 to 9440. A
    // count too large for the file gives a start below the header and is refused.
    const std::int64_t tableStart = size - std::int64_t{header.count()} * kRecordSize;
    if (tableStart < kHeaderSize || plan.recordsPos < tableStart ||
        plan.recordsPos + 2 * kRecordSize > size) {
        return false;
    }
    std::uint8_t records[2 * kRecordSize];
    archive.ReadAt(plan.recordsPos, records, sizeof records);
    if (!BeforeOrAfter(records, plan)) return false;

    Checksum sum;
    auto buffer = Block();
    auto addRange = [&](std::int64_t from, std::int64_t to) {
        while (from < to) {
            const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(to - from, kBlock));
            archive.ReadAt(from, buffer.get(), chunk);
            sum.Add(buffer.get(), chunk);
            from += static_cast<std::int64_t>(chunk);
        }
    };
    // The two records stay out of the sum because an unfinished move may have left them mixed;
    // BeforeOrAfter has judged them already. The sum must equal that of TableChecksumWithout, so
    // Checksum has to give one value however the bytes are split between calls.
    addRange(tableStart, plan.recordsPos);
    addRange(plan.recordsPos + 2 * kRecordSize, size);
    if (sum.Value() != plan.tableChecksum) return false;
    // The region has to lie wholly between header and table, so that putting it back overwrites
    // neither.
    return plan.regionStart >= kHeaderSize && plan.regionStart + plan.regionLength() <= tableStart;
}

// True when the archive already holds what the journal would put back:
// the records before the move and the original bytes of the region. An undo
// whose journal could not be removed leaves it so.
bool AlreadyUndone(const File& archive, const File& journal, const MovePlan& plan) {
    std::uint8_t records[2 * kRecordSize];
    // The records are compared first as the cheap test. When only records were to change, the
    // region length is 0, the loop below never runs and the records alone decide.
    archive.ReadAt(plan.recordsPos, records, sizeof records);
    if (std::memcmp(records, plan.recordsBefore.data(), sizeof records) != 0) return false;
    auto now = Block();
    auto kept = Block();
    const std::int64_t keptAt = JournalDataStart(plan);
    for (std::int64_t done = 0; done < plan.regionLength();) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(plan.regionLength() - done, kBlock));
        archive.ReadAt(plan.regionStart + done, now.get(), chunk);
        journal.ReadAt(keptAt + done, kept.get(), chunk);
        if (std::memcmp(now.get(), kept.get(), chunk) != 0) return false;
        done += static_cast<std::int64_t>(chunk);
    }
    return true;
}

// Only someone who may write the archive could have written the file: see
// CheckJournal.
bool WrittenByAWriterOfTheArchive(const platform::WriterFacts& f) {
    return f.regular && f.links == 1 && !f.othersMayWrite && f.sameVolume && f.ownerMayWriteOther;
}

}  // namespace

std::filesystem::path JournalPathFor(const std::filesystem::path& realPath) {
    // A file name holds at most 255 bytes; the journal's, with its working
    // suffix, must fit. A longer archive name is cut and a checksum of the
    // whole name put in, so that the name stays the archive's own.
    constexpr std::size_t kNameMax = 255;
    // The suffix has 16 bytes and the longest working ending 8, which leaves 231 for the name. A
    // longer one is cut to 214 bytes, then '~' and 16 hex digits bring it back to 231; with both
    // endings that is exactly 255.
    const std::size_t room = kNameMax - std::strlen(kJournalSuffix) - std::strlen("-new-999");
    std::string name = platform::PathToUtf8(realPath.filename());
    if (name.size() > room) {
        Checksum sum;
        sum.Add(name.data(), name.size());
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum.Value()));
        name.resize(room - 17);
        name += '~';
        name += hex;
    }
    name += kJournalSuffix;
    return realPath.parent_path() / platform::PathFromUtf8(name);
}

std::string JournalWorkName(const std::string& journalName, int attempt) {
    std::string name = journalName;
    name += "-new";
    // Attempt 0 ends in "-new", attempt 1 in "-new-1". Attempts up to 999 fit the room
    // JournalPathFor leaves, and IsJournalWorkName must accept each form built here.
    if (attempt > 0) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name;
}

bool IsJournalWorkName(std::string_view name) {
    const std::string marker = std::string(kJournalSuffix) + "-new";
    // The last marker counts, and something must stand before it. "a.tarvelo-journal-new" and
    // "a.tarvelo-journal-new-12" are accepted; endings such as "-new-" or "-new-1x" are not, as
    // CheckJournal has the names accepted here removed as leftovers.
    const std::size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view rest = name.substr(at + marker.size());
    if (rest.empty()) return true;
    if (rest.front() != '-' || rest.size() == 1) return false;
    rest.remove_prefix(1);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t TableChecksumWithout(const std::uint8_t* table, std::size_t tableBytes, std::size_t recordsAt) {
    Checksum sum;
    sum.Add(table, recordsAt);
    // recordsAt counts from the start of the table, not of the archive, and both records must lie
    // inside the table: otherwise the unsigned difference below would wrap to a huge length.
    const std::size_t after = recordsAt + 2 * kRecordSize;
    sum.Add(table + after, tableBytes - after);
    return sum.Value();
}

void WriteJournal(File& journal, const File& archive, const MovePlan& plan, std::uint8_t* buffer,
                  std::size_t bufferSize) {
    if (plan.archiveName.size() > kMaxNameLength) {
        throw platform::CreateError(journal.path(), 0);
    }
    const std::int64_t dataStart = JournalDataStart(plan);
    const std::uint64_t journalSize = static_cast<std::uint64_t>(dataStart + plan.regionLength());
    std::vector<std::uint8_t> fixed = FixedPart(plan, journalSize);

    Checksum sum;
    sum.Add(fixed.data(), fixed.size());
    // The saved bytes go in first and the fixed part last. A stop request thrown between blocks
    // therefore leaves a file without the mark at its start, which cannot pass for a whole
    // journal; the archive has only been read.
    for (std::int64_t done = 0; done < plan.regionLength();) {
        platform::ThrowIfStopRequested();
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(plan.regionLength() - done, static_cast<std::int64_t>(bufferSize)));
        archive.ReadAt(plan.regionStart + done, buffer, chunk);
        sum.Add(buffer, chunk);
        journal.WriteAt(dataStart + done, buffer, chunk);
        done += static_cast<std::int64_t>(chunk);
    }
    Put64(fixed.data() + kChecksumAt, sum.Value());
    journal.WriteAt(0, fixed.data(), fixed.size());
}

JournalCheck CheckJournal(const File& archive, const std::filesystem::path& realPath) {
    JournalCheck check;
    check.path = JournalPathFor(realPath);
    platform::FoundFile found = platform::OpenWithoutFollowing(check.path);
    if (!found.present) return check;
    std::optional<File>& file = found.file;
    platform::WriterFacts facts;
    if (file) facts = platform::WriterFactsOf(*file, archive);
    // Where files are written under a working name first, a journal whose
    // working name could not be removed keeps it as a second name. That name
    // carries the mark of a leftover, which is removed only while nobody
    // holds the file: the journal is let go, and judged again once it is gone.
    if (file && facts.links > 1) {
        // file refers to found.file, so the second open below renews it too. When no leftover was
        // removed it stays empty, and the result is NotTrusted.
        file.reset();
        if (platform::RemoveStaleTemporaries(check.path.parent_path(),
                                             [](std::string_view name) { return IsJournalWorkName(name); }) > 0) {
            found = platform::OpenWithoutFollowing(check.path);
            if (!found.present) return check;
            if (file) facts = platform::WriterFactsOf(*file, archive);
        }
    }
    if (!file || !WrittenByAWriterOfTheArchive(facts)) {
        check.status = JournalStatus::NotTrusted;
        return check;
    }

    const std::int64_t size = file->Size();
    std::vector<std::uint8_t> fixed(kFixedSize);
    // The size is tested first, and the comma expression reads and compares only when that test
    // passes, so a file shorter than the fixed part is not read.
    if (size < static_cast<std::int64_t>(kFixedSize) ||
        (file->ReadAt(0, fixed.data(), kFixedSize), std::memcmp(fixed.data(), kMagic, sizeof kMagic) != 0)) {
        check.status = JournalStatus::NotOurs;
        return check;
    }
    if (ReadU32(fixed.data() + 8) != kVersion) {
        check.status = JournalStatus::NewerVersion;
        return check;
    }
    // Set ahead of the tests: an early return that sets no other status, such as the one for a
    // wrong checksum, reports a damaged journal.
    check.status = JournalStatus::Damaged;
    MovePlan& plan = check.plan;
    const std::uint64_t journalSize = Get64(fixed.data() + 24);
    const std::uint32_t nameLength = ReadU32(fixed.data() + 1732);
    std::uint64_t positions[5];  // archive size, records, region start, the two block lengths
    for (int i = 0; i < 5; ++i) positions[i] = Get64(fixed.data() + 32 + 8 * i);
    // Every number must be sane before any is added up; archives stay below 4 GiB.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 33;
    // The limit of 2^33 keeps the sum on the last line from wrapping and lets the values become
    // signed without turning negative. With a 10-byte name and blocks of 3000 and 2000 bytes, the
    // journal must state 1736 + 10 + 5000 = 6746 and be that long.
    if (nameLength > kMaxNameLength || journalSize != static_cast<std::uint64_t>(size) ||
        std::any_of(std::begin(positions), std::end(positions), [](std::uint64_t v) { return v > kLimit; }) ||
        journalSize != kFixedSize + nameLength + positions[3] + positions[4]) {
        return check;
    }
    plan.archiveSize = static_cast<std::int64_t>(positions[0]);
    plan.recordsPos = static_cast<std::int64_t>(positions[1]);
    plan.regionStart = static_cast<std::int64_t>(positions[2]);
    plan.firstLength = static_cast<std::int64_t>(positions[3]);
    plan.secondLength = static_cast<std::int64_t>(positions[4]);
    plan.tableChecksum = Get64(fixed.data() + 72);
    std::memcpy(plan.header.data(), fixed.data() + 80, plan.header.size());
    std::memcpy(plan.recordsBefore.data(), fixed.data() + 612, plan.recordsBefore.size());
    std::memcpy(plan.recordsAfter.data(), fixed.data() + 1172, plan.recordsAfter.size());

    // A journal describes a move inside its archive as it is: numbers that
    // do not fit it are not worth reading the rest for.
    const std::int64_t archiveSize = archive.Size();
    if (plan.archiveSize != archiveSize || plan.recordsPos < kHeaderSize ||
        plan.recordsPos + 2 * kRecordSize > archiveSize || plan.regionStart < kHeaderSize ||
        plan.regionStart + plan.regionLength() > archiveSize) {
        check.status = JournalStatus::OtherArchive;
        return check;
    }

    // The whole file, the checksum field counted as zero.
    const std::uint64_t expected = Get64(fixed.data() + kChecksumAt);
    Checksum sum;
    auto buffer = Block();
    for (std::int64_t pos = 0; pos < size;) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(size - pos, kBlock));
        file->ReadAt(pos, buffer.get(), chunk);
        if (pos == 0) std::memset(buffer.get() + kChecksumAt, 0, 8);
        // The name must be in the plan before Fits compares it and before AlreadyUndone calls
        // JournalDataStart, which adds its length. The size test above ensures that the first
        // block reaches past it.
        if (pos == 0 && chunk >= kFixedSize + nameLength) {
            plan.archiveName.assign(reinterpret_cast<const char*>(buffer.get()) + kFixedSize, nameLength);
        }
        sum.Add(buffer.get(), chunk);
        pos += static_cast<std::int64_t>(chunk);
    }
    if (sum.Value() != expected) return check;

    if (!Fits(archive, realPath, plan)) {
        check.status = JournalStatus::OtherArchive;
        return check;
    }
    check.status = AlreadyUndone(archive, *file, plan) ? JournalStatus::Undone : JournalStatus::Undo;
    if (check.status == JournalStatus::Undo) check.file = std::move(file);
    return check;
}

std::int64_t JournalDataStart(const MovePlan& plan) {
    return static_cast<std::int64_t>(kFixedSize + plan.archiveName.size());
}

void RestoreFromJournal(File& archive, const File& journal, const MovePlan& plan) {
    // The region goes back before the records. The header and the other records are not touched,
    // so a crash on the way leaves an archive that Fits still accepts, with the pair of records at
    // worst mixed, and the journal can be applied again.
    CopyToTheEnd(journal, JournalDataStart(plan), archive, plan.regionStart, plan.regionLength());
    archive.WriteAt(plan.recordsPos, plan.recordsBefore.data(), plan.recordsBefore.size());
    archive.Flush();
}

}  // namespace tarvelo::engine
