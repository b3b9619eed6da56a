/*
 * Keeps the list of an open archive's entries in step with the archive on disk. Each edit first
 * notes what the affected rows show, has the engine change the file, and then makes the same
 * change to the rows, the count and the entry places in memory. Signals go out last, after
 * generation_ has been raised, so a listener reads the finished state. Row numbers given to the
 * edits refer to the list as it stands before the edit.
 */
#include "ui/ArchiveDocument.h"

#include "platform/file.h"
#include "ui/DiskPath.h"

#include <algorithm>
#include <utility>

namespace tarvelo::ui {

ArchiveDocument::ArchiveDocument(ListRows::Decoder decode, QObject* parent) : QObject(parent), rows_(decode, nullptr) {}

engine::ShownRow ArchiveDocument::shownRow(int row) const {
    // The name is copied out as raw, undecoded bytes, so the result stays valid when the rows
    // change later.
    return {row, rows_.Bytes(row).toByteArray().toStdString(), rows_.Place(row)};
}

// Runs the file edit, then the matching change in memory. A DurabilityError still applies the
// change before it is passed on, so callers may see an exception although the document has moved
// forward. Any other exception leaves rows, count and generation as they were.
template <class Edit, class Apply>
void ArchiveDocument::Commit(Edit&& edit, Apply&& apply) {
    try {
        std::forward<Edit>(edit)();
    } catch (const platform::DurabilityError&) {
        std::forward<Apply>(apply)();
        throw;
    }
    std::forward<Apply>(apply)();
}

// Places are indexed by the row numbers after the edit, so an insertion, removal or exchange must
// be made in rows_ first. Places past the last row are dropped.
void ArchiveDocument::TakePlaces(const engine::PlacesAfter& after) {
    for (std::size_t k = 0; k < after.places.size(); ++k) {
        const std::size_t row = after.first + k;
        if (row >= static_cast<std::size_t>(rows_.Count())) break;
        rows_.SetPlace(static_cast<int>(row), after.places[k]);
    }
}

void ArchiveDocument::SignalPlaces(const engine::PlacesAfter& after) {
    const std::size_t end =
        std::min<std::size_t>(after.first + after.places.size(), static_cast<std::size_t>(rows_.Count()));
    // The signal carries an inclusive range: first 3 with 4 places in a list of 5 rows gives end 5
    // and reports rows 3 to 4. An empty range sends nothing.
    if (after.first < end) emit placesChanged(static_cast<int>(after.first), static_cast<int>(end) - 1);
}

// ------------------------------------------------------------- opening

engine::ListResult ArchiveDocument::open(const QString& path, engine::ProgressSink* progress) {
    rows_.Clear();
    ++generation_;
    path_ = path;
    engine::ListResult listed;
    try {
        listed = engine::ListArchive(DiskPath(path), progress);
        if (listed.opened) {
            libraryPath_ = listed.libraryPath;
            count_ = listed.entryCount;
            // The names are handed over to the rows and the places cleared below, so the caller
            // should not look for either in the returned result.
            rows_.Assign(std::move(listed.names), listed.places);
            listed.places.clear();
        }
    } catch (...) {
        // Listeners hear of the failure before the exception reaches the caller; by then the old
        // rows are already gone.
        emit opened(false);
        throw;
    }
    emit opened(listed.opened);
    return listed;
}

// ------------------------------------------------------------- creating

void ArchiveDocument::create(const QString& path) {
    // The document changes only once the archive exists: a creation that
    // fails leaves it showing the archive it showed before.
    engine::CreateArchive(DiskPath(path));
    path_ = path;
    count_ = 0;
    rows_.Clear();
    ++generation_;
    emit created();
}

// --------------------------------------------------------------- adding

int ArchiveDocument::insertAfter(int row, const QString& source, const std::string& name) {
    const std::uint16_t n = count_;
    // The new entry goes after the row the person chose, and only while it
    // holds what they saw.
    engine::ShownRows shown;
    if (row >= 0) shown.push_back(shownRow(row));
    engine::PlacesAfter after;
    // With 5 entries, row 1 inserts at 2, row -1 at 0, and row 4 appends at the end, as does any
    // row in an empty archive.
    const int at = n != 0 && row + 1 != n ? row + 1 : rows_.Count();
    Commit([&] { engine::InsertEntry(DiskPath(path_), DiskPath(source), name, n, row, shown, &after); },
           [&] {
               rows_.Insert(at, QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
               TakePlaces(after);
               ++count_;
               ++generation_;
               emit rowInserted(at);
               SignalPlaces(after);
           });
    return at;
}

// ------------------------------------------------------------- deleting

void ArchiveDocument::remove(int row, engine::ProgressSink* progress) {
    const std::uint16_t n = count_;
    // The record the person chose: the one deleted, or none.
    const engine::ShownRows shown{shownRow(row)};
    engine::PlacesAfter after;
    Commit(
        [&] {
            engine::RemoveEntry(DiskPath(path_), row, n, progress, shown, &after);
        },
        [&] {
            --count_;
            rows_.Remove(row);
            TakePlaces(after);
            ++generation_;
            emit rowRemoved(row);
            SignalPlaces(after);
        });
}

// --------------------------------------------------------------- moving

void ArchiveDocument::moveDown(int row) {
    // Row and row + 1 must both exist, since both are read before the file is touched.
    const engine::ShownRows shown{shownRow(row), shownRow(row + 1)};
    engine::PlacesAfter after;
    Commit([&] { engine::SwapWithNext(DiskPath(path_), row, count_, shown, &after); },
           [&] {
               rows_.Exchange(row);
               TakePlaces(after);
               ++generation_;
               emit rowsMoved(row);
               SignalPlaces(after);
           });
}

// ------------------------------------------------------------ replacing

void ArchiveDocument::replace(int row, const QString& source, engine::ProgressSink* progress) {
    const engine::ShownRow shown = shownRow(row);
    engine::PlacesAfter after;
    Commit([&] { engine::ReplaceEntry(DiskPath(path_), row, DiskPath(source), count_, progress, {shown}, &after); },
           [&] {
               // The rows keep their names; only where the data lies changes.
               TakePlaces(after);
               ++generation_;
               SignalPlaces(after);
           });
}

}  // namespace tarvelo::ui
