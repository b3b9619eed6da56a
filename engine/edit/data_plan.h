// The data area an edit writes, planned before anything is written: a list
// of pieces, each of the archive or of a new file, in the order they go, and
// the table's slots moved to match. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Writes the plan's pieces to out from its first byte; progress, when given,
// is told each piece's bytes as they are copied (in steps of at most 64 MiB).
void WritePieces(const DataPlan& plan, platform::File& out, ProgressSink* progress = nullptr);

}  // namespace tarvelo::engine
