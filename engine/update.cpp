#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/archive_ops.h"
#include "engine/edit/data_plan.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/edit/rebuild.h"
#include "engine/edit/slots.h"
#include "engine/lookup_order.h"
#include "engine/report.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::Share;

namespace {

// The two blocks SameBytes compares, made once for all the files of an
// update: made afresh for each file, their zeroing and first touch cost
// more than reading the bytes.
struct CompareBlocks {
    std::vector<std::uint8_t> a, b;
};

// True when the file holds exactly the `length` bytes at `offset` of the
// archive, compared a block at a time.
bool SameBytes(const File& archive, std::int64_t offset, const File& file, std::int64_t length, CompareBlocks& blocks) {
    constexpr std::int64_t kBlock = std::int64_t{1} << 20;
    const auto want = static_cast<std::size_t>(std::min(kBlock, length));
    if (blocks.a.size() < want) {
        blocks.a.resize(want);
        blocks.b.resize(want);
    }
    std::vector<std::uint8_t>& a = blocks.a;
    std::vector<std::uint8_t>& b = blocks.b;
    for (std::int64_t done = 0; done < length;) {
        const std::int64_t count = std::min(kBlock, length - done);
        archive.ReadAt(offset + done, a.data(), static_cast<std::size_t>(count));
        file.ReadAt(done, b.data(), static_cast<std::size_t>(count));
        if (std::memcmp(a.data(), b.data(), static_cast<std::size_t>(count)) != 0) return false;
        done += count;
        platform::ThrowIfStopRequested();
    }
    return true;
}

}  // namespace

UpdateOutcome UpdateEntries(const std::filesystem::path& archiveGiven, const std::vector<NewEntry>& files,
                            ExpectedCount entryCount, bool dryRun, ProgressSink* progress) {
    platform::StopScope stop;
    for (const NewEntry& file : files) {
        if (const NameFault fault = CheckEntryName(file.name); fault != NameFault::None) {
            throw ArchiveError(ArchiveError::Kind::UnsafeName,
                               {.archive = archiveGiven, .entryName = file.name, .nameFault = fault});
        }
    }
    // Two files the game could not tell apart would fight over one entry.
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const auto [at, added] = seen.emplace(AsciiLower(files[i].name), i); !added) {
            throw ArchiveError(ArchiveError::Kind::SameName, {.archive = archiveGiven,
                                                              .row = -1,
                                                              .entryName = files[i].name,
                                                              .doing = ArchiveError::Doing::Updating,
                                                              .otherName = files[at->second].name});
        }
    }
    std::vector<File> sources;
    sources.reserve(files.size());
    for (const NewEntry& file : files) sources.push_back(File::Open(file.source, Access::Read, Share::SoleUse));

    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayout(archive, entryCount);
    const std::int64_t n = l.count;
    RequireDataInside(l);
    const std::vector<LookupRecord> records = LookupRecords(l.table);
    std::unordered_map<std::string, std::vector<std::size_t>> rowsOf;  // lowered name: rows, in table order
    for (std::size_t k = 0; k < records.size(); ++k) rowsOf[AsciiLower(records[k].name)].push_back(k);

    struct Planned {
        std::size_t file;
        UpdateAction action;
        std::size_t oldRow;  // Replaced, Left
    };
    std::vector<Planned> planned;
    std::vector<NewData> replacements;
    std::vector<std::size_t> adding;  // files, in the order given
    std::int64_t newSize = l.size;
    CompareBlocks blocks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::int64_t length = sources[i].Size();
        const auto found = rowsOf.find(AsciiLower(files[i].name));
        if (found == rowsOf.end()) {
            adding.push_back(i);
            planned.push_back({i, UpdateAction::Added, 0});
            newSize += length + kRecordSize;
            continue;
        }
        if (found->second.size() > 1) {
            const std::size_t k = found->second[1];
            throw ArchiveError(ArchiveError::Kind::SameName,
                               {.archive = l.path,
                                .row = static_cast<std::int64_t>(k),
                                .entryName = l.table.name(k),
                                .doing = ArchiveError::Doing::Updating,
                                .otherRow = static_cast<std::int64_t>(found->second[0]),
                                .otherName = l.table.name(found->second[0]),
                                .givenName = files[i].name});
        }
        const std::size_t k = found->second[0];
        const bool same = length == l.table.length(k) && SameBytes(archive, l.table.offset(k), sources[i], length, blocks);
        planned.push_back({i, same ? UpdateAction::Left : UpdateAction::Replaced, k});
        if (!same) {
            replacements.push_back({k, &sources[i], length});
            newSize += length - l.table.length(k);
        }
    }
    if (n + static_cast<std::int64_t>(adding.size()) > kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::Full, {.archive = l.path,
                                                      .count = static_cast<std::uint64_t>(n),
                                                      .limit = kMaxEntries,
                                                      .doing = ArchiveError::Doing::Updating,
                                                      .adding = adding.size()});
    }
    if (newSize > kMaxFileSize) {
        throw ArchiveError(ArchiveError::Kind::WouldBeTooLarge, {.archive = l.path, .limit = kMaxFileSize});
    }

    // New names go where the game's search finds them when the archive is
    // in its order, else after the last row, each after the one before.
    std::vector<int> rows;
    std::vector<NewEntry> added;
    std::vector<const File*> addedFrom;
    std::vector<std::int64_t> addedLengths;
    std::vector<std::string> addedNames;
    for (const std::size_t i : adding) addedNames.push_back(files[i].name);
    // The names added are new to the table and to each other, so only the
    // table's order can keep them from their rows.
    LookupPlacement placed = PlaceInLookupOrder(l.header.libraryPath(), records, addedNames);
    if (placed.refusal == LookupPlacement::Refusal::None) {
        rows = std::move(placed.rows);
    } else {
        for (std::size_t j = 0; j < adding.size(); ++j) rows.push_back(static_cast<int>(n - 1 + static_cast<std::int64_t>(j)));
    }
    for (const std::size_t i : adding) {
        added.push_back(files[i]);
        addedFrom.push_back(&sources[i]);
        addedLengths.push_back(sources[i].Size());
    }

    EntryTable block(std::min<std::size_t>(static_cast<std::size_t>(n) + added.size(), kRecordsPerBlock));
    std::vector<Slot> slots = ReadSlots(archive, l, added.size(), block);
    DataPlan plan = KeepData(archive, l);
    PlanReplacements(archive, l, slots, plan, replacements);
    PlanInsertions(archive, l, slots, plan, added, addedFrom, addedLengths, rows);

    // Where each file's entry stands in the new table.
    std::vector<std::int64_t> rowOfOld(static_cast<std::size_t>(n), -1), rowOfAdded(added.size(), -1);
    for (std::size_t r = 0; r < slots.size(); ++r) {
        const std::int32_t s = slots[r].source;
        if (s >= 0) {
            rowOfOld[static_cast<std::size_t>(s)] = static_cast<std::int64_t>(r);
        } else {
            rowOfAdded[static_cast<std::size_t>(-1 - s)] = static_cast<std::int64_t>(r);
        }
    }
    UpdateOutcome outcome;
    std::size_t nextAdded = 0;
    for (const Planned& p : planned) {
        const std::int64_t row = p.action == UpdateAction::Added ? rowOfAdded[nextAdded++] : rowOfOld[p.oldRow];
        outcome.entries.push_back({files[p.file].name, files[p.file].source, p.action, row});
    }
    std::sort(outcome.entries.begin(), outcome.entries.end(),
              [](const UpdatedEntry& a, const UpdatedEntry& b) { return a.row < b.row; });
    if (dryRun || (replacements.empty() && added.empty())) return outcome;

    Report(progress, &ProgressSink::SetMax, newSize);
    RebuildBeside(held, [&](File& out) {
        WritePieces(plan, out, progress);
        WriteSlots(archive, l, slots, added, out, plan.dataEnd, block);
        WriteCounts(out, static_cast<std::uint32_t>(slots.size()));
    });
    Report(progress, &ProgressSink::SetPosition, newSize);
    outcome.written = true;
    return outcome;
}

}  // namespace tarvelo::engine
