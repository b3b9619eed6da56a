#include "engine/edit/data_plan.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "engine/report.h"

namespace tarvelo::engine {

using platform::File;

namespace {

// The first place the data after row r goes on: where the first non-empty
// record after it starts, or the end of the data. Empty records hold no
// bytes, so their offsets, whatever they say, do not decide it.
std::int64_t InsertionPoint(const std::vector<Slot>& slots, std::int64_t dataEnd, std::int64_t r) {
    for (auto k = static_cast<std::size_t>(r + 1); k < slots.size(); ++k) {
        if (slots[k].length != 0) return slots[k].offset;
    }
    return dataEnd;
}

}  // namespace

DataPlan KeepData(const File& archive, const Layout& l) { return {{{&archive, 0, l.dataEnd}}, l.dataEnd}; }

void PlanReplacements(const File& archive, const Layout& l, std::vector<Slot>& slots, DataPlan& plan,
                      const std::vector<NewData>& replacements) {
    // One cut of the old data area for each replacement: `oldLength` bytes
    // at `at` give way to the new bytes.
    struct Cut {
        std::int64_t at;
        std::int64_t oldLength;
        std::size_t slot;
        const File* from;
        std::int64_t length;
        std::int64_t shift = 0;  // how far the cuts before this one move its place
    };
    std::vector<Cut> cuts;
    std::vector<bool> replaced(slots.size(), false);
    for (const NewData& r : replacements) {
        const Slot& s = slots[r.slot];
        const std::int64_t at = MeaninglessOffset(s, plan.dataEnd) ? plan.dataEnd : std::int64_t{s.offset};
        cuts.push_back({at, s.length, r.slot, r.from, r.length});
        replaced[r.slot] = true;
    }
    for (const Cut& c : cuts) {
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (k != c.slot && Overlaps(slots[k].offset, slots[k].length, c.at, c.at + c.oldLength)) {
                ArchiveError::Details d = SlotDetails(archive, l, slots, k);
                d.doing = ArchiveError::Doing::Replacing;
                throw ArchiveError(ArchiveError::Kind::SharesData, std::move(d));
            }
        }
    }
    // In the order of the data area; empty ones before the data that starts
    // where they are, and among themselves in table order.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
        return std::tuple(a.at, a.oldLength != 0, a.slot) < std::tuple(b.at, b.oldLength != 0, b.slot);
    });
    std::vector<Piece> pieces;
    std::int64_t cursor = 0, shift = 0;
    for (Cut& c : cuts) {
        if (c.at > cursor) pieces.push_back({&archive, cursor, c.at - cursor});
        if (c.length > 0) pieces.push_back({c.from, 0, c.length});
        cursor = c.at + c.oldLength;
        c.shift = shift;
        shift += c.length - c.oldLength;
    }
    if (plan.dataEnd > cursor) pieces.push_back({&archive, cursor, plan.dataEnd - cursor});

    for (std::size_t k = 0; k < slots.size(); ++k) {
        Slot& s = slots[k];
        if (replaced[k] || MeaninglessOffset(s, plan.dataEnd)) continue;
        const std::int64_t off = s.offset;
        std::int64_t moved = off;
        for (const Cut& c : cuts) {
            if (c.oldLength > 0 && off > c.at && off < c.at + c.oldLength) {
                moved = c.at + c.shift + c.length;  // an empty record inside the old bytes: after the new ones
                break;
            }
            const bool after = c.oldLength > 0 ? off >= c.at + c.oldLength
                                               : off > c.at || (off == c.at && (s.length != 0 || k > c.slot));
            if (after) moved = off + c.shift + c.length - c.oldLength;
        }
        if (moved != off) {
            s.offset = static_cast<std::uint32_t>(moved);
            s.moved = true;
        }
    }
    for (const Cut& c : cuts) {
        Slot& s = slots[c.slot];
        s.offset = static_cast<std::uint32_t>(c.at + c.shift);
        s.length = static_cast<std::uint32_t>(c.length);
        s.moved = true;
    }
    plan.pieces = std::move(pieces);
    plan.dataEnd += shift;
}

void PlanInsertions(const File& archive, const Layout& l, std::vector<Slot>& slots, DataPlan& plan,
                    const std::vector<NewEntry>& entries, const std::vector<const File*>& sources,
                    const std::vector<std::int64_t>& lengths, const std::vector<int>& rows) {
    // Each insertion splits the piece its point falls in.
    std::vector<Piece>& pieces = plan.pieces;
    std::int64_t& dataEnd = plan.dataEnd;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t r = rows[i];
        const std::int64_t length = lengths[i];
        const std::int64_t at = InsertionPoint(slots, dataEnd, r);
        std::int64_t pos = 0;
        auto it = pieces.begin();
        while (it != pieces.end() && pos + it->length <= at) pos += (it++)->length;
        if (it != pieces.end() && pos < at) {
            const Piece head{it->from, it->start, at - pos};
            it->start += head.length;
            it->length -= head.length;
            it = pieces.insert(it, head) + 1;
        }
        pieces.insert(it, Piece{sources[i], 0, length});
        // Every record whose data lies at or beyond the insertion point moves
        // with it; an empty record before the new one that sits exactly at
        // that point stays, as it ends the data before it. Data that runs
        // across the point would be torn apart: the archive is refused.
        for (std::size_t k = 0; k < slots.size(); ++k) {
            Slot& s = slots[k];
            const std::int64_t off = s.offset;
            if (s.length != 0 && off < at && off + s.length > at) {
                throw ArchiveError(ArchiveError::Kind::SplitsEntry, SlotDetails(archive, l, slots, k, &entries));
            }
            if (MeaninglessOffset(s, dataEnd)) continue;
            const bool moves = static_cast<std::int64_t>(k) > r ? off >= at : (off > at || (off == at && s.length != 0));
            if (moves) {
                s.offset = static_cast<std::uint32_t>(off + length);
                s.moved = true;
            }
        }
        slots.insert(slots.begin() + (r + 1),
                     Slot{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length), -1 - static_cast<std::int32_t>(i), true});
        dataEnd += length;
    }
}

void PlanEither(const File& archive, DataPlan& plan, const std::vector<EitherData>& either) {
    std::vector<Piece> pieces;
    pieces.reserve(plan.pieces.size() + 2 * either.size());
    auto next = either.begin();
    std::int64_t pos = 0;  // where the rest of the piece at hand goes in the new data area
    for (Piece piece : plan.pieces) {
        const std::int64_t end = pos + piece.length;
        for (; next != either.end() && next->at < end; ++next) {
            const std::int64_t into = next->at - pos;
            if (piece.from != &archive || piece.other || into < 0 || into + next->length > piece.length ||
                piece.start + into != next->oldOffset) {
                throw std::logic_error("a record's bytes do not lie whole in one piece of the archive");
            }
            if (into > 0) pieces.push_back({&archive, piece.start, into});
            pieces.push_back({&archive, next->oldOffset, next->length, next->file, next->choice});
            piece.start += into + next->length;
            piece.length -= into + next->length;
            pos = next->at + next->length;
        }
        if (piece.length > 0) pieces.push_back(piece);
        pos = end;
    }
    if (next != either.end()) throw std::logic_error("a record's bytes lie past the end of the data");
    plan.pieces = std::move(pieces);
}

void WritePieces(const DataPlan& plan, File& out, ProgressSink* progress, const ChooseOther& chooseOther) {
    // Large pieces go across in parts so that progress moves on a big
    // archive; each part is still one kernel copy where the system has one.
    constexpr std::int64_t kPart = std::int64_t{64} << 20;
    std::int64_t pos = 0;
    for (const Piece& piece : plan.pieces) {
        const bool other = piece.other && chooseOther(piece.choice);
        const File& from = other ? *piece.other : *piece.from;
        const std::int64_t start = other ? 0 : piece.start;
        for (std::int64_t done = 0; done < piece.length;) {
            const std::int64_t count = progress ? std::min(kPart, piece.length - done) : piece.length - done;
            platform::CopyBlock(from, start + done, out, pos, count);
            pos += count;
            done += count;
            Report(progress, &ProgressSink::Step, count);
        }
    }
}

}  // namespace tarvelo::engine
