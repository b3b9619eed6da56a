#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/archive_ops.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/layout.h"
#include "engine/edit/rebuild.h"
#include "engine/report.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;

bool ReorderRecords(const std::filesystem::path& archiveGiven, ExpectedCount entryCount, const RecordOrder& order,
                    ProgressSink* progress) {
    platform::StopScope stop;
    HeldArchive held = OpenForEdit(archiveGiven);
    const File& archive = held.file;
    const Layout l = ReadLayout(archive, entryCount);
    // No data moves, but an archive whose records point outside the data
    // area is refused here as by every other edit.
    RequireDataInside(l);

    const std::vector<std::size_t> rows = order(l.header, l.table);
    std::vector<bool> taken(l.table.size(), false);
    bool same = true;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] >= taken.size() || taken[rows[k]]) break;
        taken[rows[k]] = true;
        same = same && rows[k] == k;
    }
    if (rows.size() != l.table.size() || std::find(taken.begin(), taken.end(), false) != taken.end()) {
        throw std::logic_error("ReorderRecords: the order does not name every row exactly once");
    }
    if (same) return false;

    EntryTable table(l.table.size());
    for (std::size_t k = 0; k < rows.size(); ++k) std::memcpy(table.record(k), l.table.record(rows[k]), kRecordSize);

    Report(progress, &ProgressSink::SetMax, l.size);
    RebuildBeside(held, [&](File& out) {
        // The data goes across in large pieces so that progress moves on a big
        // archive; each piece is still one kernel copy where the system has one.
        constexpr std::int64_t kPiece = std::int64_t{64} << 20;
        for (std::int64_t pos = 0; pos < l.dataEnd; pos += kPiece) {
            const std::int64_t count = std::min(kPiece, l.dataEnd - pos);
            platform::CopyBlock(archive, pos, out, pos, count);
            Report(progress, &ProgressSink::Step, count);
        }
        out.WriteAt(l.dataEnd, table.data(), table.byteSize());
    });
    Report(progress, &ProgressSink::SetPosition, l.size);
    return true;
}

}  // namespace tarvelo::engine
