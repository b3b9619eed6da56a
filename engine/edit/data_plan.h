// The data area an edit writes, planned before anything is written: a list
// of pieces, each of the archive or of a new file, in the order they go, and
// the table's slots moved to match. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/archive_ops.h"
#include "engine/edit/layout.h"
#include "engine/edit/slots.h"
#include "platform/file.h"

namespace tarvelo::engine {

struct Piece {
    const platform::File* from;
    std::int64_t start;
    std::int64_t length;
    // When given, bytes that may be those of another file instead, from its
    // first byte: which of the two is written, WritePieces asks (see below)
    // by the number `choice`.
    const platform::File* other = nullptr;
    std::size_t choice = 0;
};

struct DataPlan {
    std::vector<Piece> pieces;  // the new data area, header included, from its first byte
    std::int64_t dataEnd = 0;   // where it ends: the new table's start
};

// The archive's data area as it stands, to be copied whole.
DataPlan KeepData(const platform::File& archive, const Layout& l);

// New data for a record of the archive: the `length` bytes of `from` take
// the place of slots[slot]'s bytes.
struct NewData {
    std::size_t slot;
    const platform::File* from;
    std::int64_t length;
};

// Puts each replacement's bytes where its record's old bytes were, in the
// plan and in the slots: the records keep their rows, their length becomes
// the new one, and the data after the old bytes moves by the difference,
// with every record whose data lies there. An empty record whose offset
// points nowhere (MeaninglessOffset) gets its bytes at the end of the data.
// Refuses (SharesData) a record whose bytes another record shares: changing
// them would change the other entry too. Call on KeepData's plan, before
// any insertion.
void PlanReplacements(const platform::File& archive, const Layout& l, std::vector<Slot>& slots, DataPlan& plan,
                      const std::vector<NewData>& replacements);

// Adds entries[i] (lengths[i] bytes of sources[i]) after rows[i] of the
// table grown by the entries before it, and its data where the data after
// that row goes on, exactly as that many single insertions would.
void PlanInsertions(const platform::File& archive, const Layout& l, std::vector<Slot>& slots, DataPlan& plan,
                    const std::vector<NewEntry>& entries, const std::vector<const platform::File*>& sources,
                    const std::vector<std::int64_t>& lengths, const std::vector<int>& rows);

// A record of the archive whose bytes a file of the same length may take
// the place of, once a comparison made while the rebuild writes has said
// whether they differ.
struct EitherData {
    std::int64_t at;         // where the record's bytes go in the new data area
    std::int64_t oldOffset;  // where they lie in the archive
    std::int64_t length;     // not 0
    const platform::File* file;
    std::size_t choice;      // the number WritePieces asks by
};

// Makes each record's bytes a piece of their own that may be the file's
// instead. Call once the plan is complete, for records whose bytes no other
// record shares, in the order of `at`: they lie whole in one piece of the
// archive.
void PlanEither(const platform::File& archive, DataPlan& plan, const std::vector<EitherData>& either);

// Says, for a piece that may be of another file, whether that file's bytes
// are the ones to write; it may wait until that is known.
using ChooseOther = std::function<bool(std::size_t choice)>;

// Writes the plan's pieces to out from its first byte; progress, when given,
// is told each piece's bytes as they are copied (in steps of at most 64 MiB).
// Pieces that may be of another file are of the one chooseOther says.
void WritePieces(const DataPlan& plan, platform::File& out, ProgressSink* progress = nullptr,
                 const ChooseOther& chooseOther = nullptr);

}  // namespace tarvelo::engine
