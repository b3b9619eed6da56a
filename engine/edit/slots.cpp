#include "engine/edit/slots.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvelo::engine {

using platform::File;

namespace {

// The name of a slot's record, read from the archive for an old record.
std::string SlotName(const File& archive, const Layout& l, const Slot& s, const std::vector<NewEntry>* entries) {
    if (s.source < 0) return entries ? (*entries)[static_cast<std::size_t>(-1 - s.source)].name : std::string();
    std::array<std::uint8_t, kTextFieldSize> field{};
    archive.ReadAt(l.dataEnd + std::int64_t{s.source} * kRecordSize, field.data(), field.size());
    return ReadTextField(field.data());
}

}  // namespace

std::vector<Slot> ReadSlots(const File& archive, const Layout& l, std::size_t spare, EntryTable& block) {
    const std::size_t count = l.count;
    std::vector<Slot> slots;
    slots.reserve(count + spare);
    for (std::size_t first = 0; first < count; first += kRecordsPerBlock) {
        const std::size_t m = std::min(kRecordsPerBlock, count - first);
        archive.ReadAt(l.dataEnd + static_cast<std::int64_t>(first) * kRecordSize, block.data(), m * kRecordSize);
        for (std::size_t k = 0; k < m; ++k) {
            slots.push_back(Slot{block.offset(k), block.length(k), static_cast<std::int32_t>(first + k), false});
        }
    }
    return slots;
}

std::vector<LookupRecord> ReadLookupRecords(const File& archive, const Layout& l, EntryTable& block) {
    const std::size_t count = l.count;
    std::vector<LookupRecord> records;
    records.reserve(count);
    for (std::size_t first = 0; first < count; first += kRecordsPerBlock) {
        const std::size_t m = std::min(kRecordsPerBlock, count - first);
        archive.ReadAt(l.dataEnd + static_cast<std::int64_t>(first) * kRecordSize, block.data(), m * kRecordSize);
        for (std::size_t k = 0; k < m; ++k) records.push_back({block.name(k), block.record(k)[kStateOffset] == 0});
    }
    return records;
}

ArchiveError::Details SlotDetails(const File& archive, const Layout& l, const std::vector<Slot>& slots, std::size_t k,
                                  const std::vector<NewEntry>* entries) {
    return {.archive = l.path, .row = static_cast<std::int64_t>(k), .entryName = SlotName(archive, l, slots[k], entries)};
}

bool MeaninglessOffset(const Slot& s, std::int64_t dataEnd) {
    return s.length == 0 && (s.offset < kHeaderSize || s.offset > dataEnd);
}

PlacesAfter PlacesOf(const std::vector<Slot>& slots) {
    PlacesAfter after;
    after.places.reserve(slots.size());
    for (const Slot& s : slots) after.places.push_back({s.offset, s.length});
    return after;
}

void RequireDataInside(const File& archive, const Layout& l, const std::vector<Slot>& slots) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const Slot& s = slots[k];
        if (!DataInside(s.offset, s.length, l.dataEnd)) {
            throw ArchiveError(ArchiveError::Kind::DataOutside, SlotDetails(archive, l, slots, k));
        }
    }
}


void WriteSlots(const File& archive, const Layout& l, const std::vector<Slot>& slots,
                const std::vector<NewEntry>& entries, File& out, std::int64_t at, EntryTable& block) {
    // A run shorter than this is not worth a call of its own.
    constexpr std::size_t kCopiedRun = 64;
    // The length of the run of unmoved records, in the archive's order, that
    // starts at slot k, counted up to `enough`.
    auto runAt = [&](std::size_t k, std::size_t enough) {
        std::size_t m = 0;
        while (k + m < slots.size() && m < enough) {
            const Slot& s = slots[k + m];
            if (s.source < 0 || s.moved || (m > 0 && s.source != slots[k].source + static_cast<std::int32_t>(m))) break;
            ++m;
        }
        return m;
    };
    std::size_t k = 0;
    while (k < slots.size()) {
        if (const std::size_t run = runAt(k, slots.size()); run >= kCopiedRun) {
            platform::CopyBlock(archive, l.dataEnd + std::int64_t{slots[k].source} * kRecordSize, out,
                                at + static_cast<std::int64_t>(k) * kRecordSize, static_cast<std::int64_t>(run) * kRecordSize);
            k += run;
            continue;
        }
        // Old records keep their order among the new ones, so those of a
        // block are rows of the archive in rising order, consecutive but for
        // a removed row. One read brings the rows from the first to the last
        // to the end of the block, and each record is then moved to its own
        // place. The block takes slots while those rows and the new records
        // fit in it together: then every record moves towards the block's
        // start, never onto a place a later record has still to be taken
        // from, so in order nothing is overwritten before it has moved.
        const std::size_t room = block.size();
        std::size_t end = k, news = 0, span = 0;
        std::int32_t firstRow = -1;
        while (end < slots.size() && (end == k || runAt(end, kCopiedRun) < kCopiedRun)) {
            const Slot& s = slots[end];
            const bool old = s.source >= 0;
            const std::int32_t first = old && firstRow < 0 ? s.source : firstRow;
            const std::size_t spanWith = old ? static_cast<std::size_t>(s.source - first) + 1 : span;
            if (spanWith + news + (old ? 0 : 1) > room) break;
            firstRow = first;
            span = spanWith;
            news += old ? 0 : 1;
            ++end;
        }
        const std::size_t m = end - k;
        const std::size_t base = room - span;
        if (span > 0) {
            archive.ReadAt(l.dataEnd + std::int64_t{firstRow} * kRecordSize, block.record(base), span * kRecordSize);
        }
        for (std::size_t j = 0; j < m; ++j) {
            const Slot& s = slots[k + j];
            std::uint8_t* record = block.record(j);
            if (s.source >= 0) {
                const std::size_t from = base + static_cast<std::size_t>(s.source - firstRow);
                if (from != j) std::memmove(record, block.record(from), kRecordSize);
                WriteU32(record + kDataOffsetOffset, s.offset);
                WriteU32(record + kDataLengthOffset, s.length);
            } else {
                EntryRecord fresh;
                fresh.setName(entries[static_cast<std::size_t>(-1 - s.source)].name);
                fresh.setOffset(s.offset);
                fresh.setLength(s.length);
                std::memcpy(record, fresh.bytes.data(), kRecordSize);
            }
        }
        out.WriteAt(at + static_cast<std::int64_t>(k) * kRecordSize, block.data(), m * kRecordSize);
        k = end;
    }
}

}  // namespace tarvelo::engine
