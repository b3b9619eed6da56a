#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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
    // a takes the archive's bytes and b the file's. Both are resized together and never shrink, so
    // testing the size of a covers both.
    std::vector<std::uint8_t> a, b;
};

// True when the file holds exactly the `length` bytes at `offset` of the
// archive, compared a block at a time; between blocks, goOn says whether to
// go on (false: the answer no longer matters, and is false).
template <class GoOn>
bool SameBytes(const File& archive, std::int64_t offset, const File& file, std::int64_t length, CompareBlocks& blocks,
               GoOn&& goOn) {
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
        if (!goOn()) return false;
    }
    return true;
}

// Compares files with their entries on a thread of its own, in the order
// the rebuild reaches them, while the rebuild copies what comes before:
// reading the two costs the rebuild no more than its waits for an answer.
// The thread makes no other change and honours no stop request itself; the
// rebuild does, as it waits.
class CompareAhead {
public:
    // Pair j is the file and the entry's bytes of pairs[j].
    CompareAhead(const File& archive, std::vector<EitherData> pairs)
        : archive_(archive), pairs_(std::move(pairs)), verdicts_(pairs_.size(), Verdict::Unknown) {
        try {
            worker_ = std::thread([this] { Run(); });
            onThread_ = true;
        } catch (const std::system_error&) {
            // No thread to be had: each file is compared when it is asked about.
        }
    }
    ~CompareAhead() { Finish(); }
    CompareAhead(const CompareAhead&) = delete;
    CompareAhead& operator=(const CompareAhead&) = delete;

    // True when the file of pair j holds other bytes than its entry. Waits
    // until that is known; throws what the comparison failed with, or
    // Stopped when a stop is requested meanwhile.
    bool Differs(std::size_t j) {
        if (!onThread_) {
            const EitherData& p = pairs_[j];
            return !SameBytes(archive_, p.oldOffset, *p.file, p.length, inline_, [] {
                platform::ThrowIfStopRequested();
                return true;
            });
        }
        std::unique_lock lock(mutex_);
        auto known = [&] { return verdicts_[j] != Verdict::Unknown || failure_; };
        while (!known_.wait_for(lock, std::chrono::milliseconds(20), known)) {
            lock.unlock();
            platform::ThrowIfStopRequested();
            lock.lock();
        }
        if (verdicts_[j] == Verdict::Unknown) std::rethrow_exception(failure_);
        return verdicts_[j] == Verdict::Differ;
    }

    // Ends the thread: at once when the answers are no longer wanted.
    void Finish() noexcept {
        quit_ = true;
        if (worker_.joinable()) worker_.join();
    }

private:
    enum class Verdict : std::uint8_t { Unknown, Same, Differ };

    void Run() noexcept {
        try {
            CompareBlocks blocks;
            for (std::size_t j = 0; j < pairs_.size() && !quit_; ++j) {
                const EitherData& p = pairs_[j];
                const bool same = SameBytes(archive_, p.oldOffset, *p.file, p.length, blocks, [&] { return !quit_; });
                {
                    const std::lock_guard lock(mutex_);
                    verdicts_[j] = same ? Verdict::Same : Verdict::Differ;
                }
                known_.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            known_.notify_all();
        }
    }

    const File& archive_;
    const std::vector<EitherData> pairs_;
    std::mutex mutex_;
    std::condition_variable known_;
    std::vector<Verdict> verdicts_;
    std::exception_ptr failure_;
    std::atomic<bool> quit_{false};
    bool onThread_ = false;
    CompareBlocks inline_;  // for comparisons without the thread
    std::thread worker_;
};

// Entries from this length on are compared while the rebuild writes (when
// it does): for smaller ones a wait for the answer and a copy of their own
// would cost more than the comparison itself.
constexpr std::int64_t kCompareWhileWritingFrom = std::int64_t{64} << 10;

// For each record: true when it holds bytes, no other record shares any of
// them, and no empty record points inside them. Its bytes can then give way
// to others of the same length with no other record changing.
std::vector<bool> AloneInData(const EntryTable& t) {
    std::vector<std::size_t> full;
    std::vector<std::int64_t> emptyAt;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t.length(k) > 0) {
            full.push_back(k);
        } else {
            emptyAt.push_back(t.offset(k));
        }
    }
    std::sort(full.begin(), full.end(), [&](std::size_t a, std::size_t b) { return t.offset(a) < t.offset(b); });
    std::sort(emptyAt.begin(), emptyAt.end());
    std::vector<bool> alone(t.size(), false);
    std::int64_t endBefore = 0;  // the furthest end of the records before, in the order of their offsets
    for (std::size_t j = 0; j < full.size(); ++j) {
        const std::size_t k = full[j];
        const std::int64_t start = t.offset(k), end = start + t.length(k);
        const bool sharesBefore = j > 0 && endBefore > start;
        const bool sharesAfter = j + 1 < full.size() && t.offset(full[j + 1]) < end;
        const auto inside = std::upper_bound(emptyAt.begin(), emptyAt.end(), start);
        alone[k] = !sharesBefore && !sharesAfter && (inside == emptyAt.end() || *inside >= end);
        endBefore = std::max(endBefore, end);
    }
    return alone;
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
    std::vector<std::size_t> adding;   // files, in the order given
    std::vector<std::size_t> sameSize;  // planned files of an entry's length, not yet compared with it
    std::int64_t newSize = l.size;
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
        if (length == l.table.length(k)) {
            if (length > 0) sameSize.push_back(planned.size());
            planned.push_back({i, UpdateAction::Left, k});
        } else {
            planned.push_back({i, UpdateAction::Replaced, k});
            replacements.push_back({k, &sources[i], length});
            newSize += length - l.table.length(k);
        }
    }
    // A file of its entry's length is compared with the entry here while no
    // change is known, since the archive is written only when something
    // changes. Once it will be, a file whose entry is large and shares its
    // bytes with no other record is compared on a thread of its own while
    // the rebuild copies the data before it: the layout is the same whether
    // the two differ or not, and when the rebuild reaches the entry it
    // writes the entry's bytes or the file's, as the comparison found. The
    // rest are compared here.
    std::vector<std::size_t> whileWriting;  // planned files compared as they are written
    const std::vector<bool> alone = dryRun ? std::vector<bool>() : AloneInData(l.table);
    {
        CompareBlocks blocks;
        for (const std::size_t p : sameSize) {
            const std::size_t k = planned[p].oldRow;
            const std::int64_t length = l.table.length(k);
            const bool changeKnown = !replacements.empty() || !adding.empty();
            if (changeKnown && !dryRun && alone[k] && length >= kCompareWhileWritingFrom) {
                whileWriting.push_back(p);
                continue;
            }
            if (!SameBytes(archive, l.table.offset(k), sources[planned[p].file], length, blocks, [] {
                    platform::ThrowIfStopRequested();
                    return true;
                })) {
                planned[p].action = UpdateAction::Replaced;
                replacements.push_back({k, &sources[planned[p].file], length});
            }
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
    std::vector<std::int64_t> rowOfPlanned;
    std::size_t nextAdded = 0;
    for (const Planned& p : planned) {
        rowOfPlanned.push_back(p.action == UpdateAction::Added ? rowOfAdded[nextAdded++] : rowOfOld[p.oldRow]);
    }
    auto outcomeOf = [&](bool written) {
        UpdateOutcome outcome;
        for (std::size_t j = 0; j < planned.size(); ++j) {
            const Planned& p = planned[j];
            outcome.entries.push_back({files[p.file].name, files[p.file].source, p.action, rowOfPlanned[j]});
        }
        std::sort(outcome.entries.begin(), outcome.entries.end(),
                  [](const UpdatedEntry& a, const UpdatedEntry& b) { return a.row < b.row; });
        outcome.written = written;
        return outcome;
    };
    if (dryRun || (replacements.empty() && added.empty())) return outcomeOf(false);

    // The files compared while the rebuild writes, in the order it reaches
    // their entries.
    std::vector<EitherData> either;
    for (const std::size_t p : whileWriting) {
        const std::size_t k = planned[p].oldRow;
        const auto row = static_cast<std::size_t>(rowOfPlanned[p]);
        either.push_back({slots[row].offset, l.table.offset(k), l.table.length(k), &sources[planned[p].file], p});
    }
    std::sort(either.begin(), either.end(), [](const EitherData& a, const EitherData& b) { return a.at < b.at; });
    std::vector<std::size_t> plannedOf;  // by pair: the planned file
    for (EitherData& e : either) {
        plannedOf.push_back(e.choice);
        e.choice = plannedOf.size() - 1;
    }
    PlanEither(archive, plan, either);
    std::optional<CompareAhead> ahead;
    if (!either.empty()) ahead.emplace(archive, std::move(either));
    std::vector<bool> differs(plannedOf.size(), false);

    Report(progress, &ProgressSink::SetMax, newSize);
    RebuildBeside(held, [&](File& out) {
        WritePieces(plan, out, progress, [&](std::size_t j) {
            const bool other = ahead->Differs(j);
            differs[j] = other;
            return other;
        });
        // Before the archive is let go: the thread reads it.
        if (ahead) ahead->Finish();
        WriteSlots(archive, l, slots, added, out, plan.dataEnd, block);
        WriteCounts(out, static_cast<std::uint32_t>(slots.size()));
    });
    Report(progress, &ProgressSink::SetPosition, newSize);
    for (std::size_t j = 0; j < plannedOf.size(); ++j) {
        if (differs[j]) planned[plannedOf[j]].action = UpdateAction::Replaced;
    }
    return outcomeOf(true);
}

}  // namespace tarvelo::engine
