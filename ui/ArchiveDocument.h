// The open archive as the window shows it, without the window: its path,
// its count and library path, its rows, and a generation that every open,
// creation and edit advances. Every change to the archive goes through
// here, as one engine call on the archive the document holds, after which
// the rows are brought up to date from what the engine answered, without
// reading the archive again. The window's list box shows rows() and follows
// it; the signals say what changed once the rows, the count and the
// generation all hold it.
//
// Failures are the engine's (engine/archive_ops.h), thrown on as they come,
// so that the window words them as it words any other engine call. One that
// is thrown leaves the document as it was, with one exception:
// platform::DurabilityError means that the edit was made, so the document
// shows it, signals it, and only then lets the error go on.
#pragma once

#include "engine/archive_ops.h"
#include "ui/ListRows.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

namespace tarvelo::ui {

class ArchiveDocument : public QObject {
    Q_OBJECT
public:
    // decode gives the text a row shows for its name's bytes.
    explicit ArchiveDocument(ListRows::Decoder decode, QObject* parent = nullptr);

    // The archive's full path; empty before the first open or creation. An
    // open that could not list the file still names it.
    const QString& path() const { return path_; }
    // The count the edits hold the archive to: the header's (low 16 bits),
    // as listed and kept up by each edit. An open that could not list the
    // file keeps the count of the archive shown before.
    std::uint16_t count() const { return count_; }
    // The header's library path, raw bytes, from the last open that listed
    // an archive; a creation keeps it.
    const std::string& libraryPath() const { return libraryPath_; }
    // Changes with every open, creation and edit, and with nothing else: a
    // command that waited can tell whether the rows it took still stand.
    std::uint64_t generation() const { return generation_; }

    // One row per record, in table order, and where each one's data lies
    // when known. Mutable so that a view can show them; everything else
    // changes them only through the document.
    ListRows& rows() { return rows_; }
    const ListRows& rows() const { return rows_; }
    // A row as the document shows it, to be acted on only while the archive
    // still holds that record. Throws ListIndexError.
    engine::ShownRow shownRow(int row) const;

    // Lists the archive at path (absolute): the rows are emptied and path()
    // named at once; when the file could be listed, the rows, count() and
    // libraryPath() are the archive's. What the listing said is returned,
    // without its names and places (they are the rows now). Emits opened.
    engine::ListResult open(const QString& path, engine::ProgressSink* progress = nullptr);
    // Writes a new, empty archive at path (absolute), replacing any file
    // there, and shows it: no rows, a count of 0. Emits created.
    void create(const QString& path);
    // Adds the file at source as a new entry named name (raw bytes) after
    // row, -1 for before every row. Returns the row it shows the entry in.
    // Emits rowInserted.
    int insertAfter(int row, const QString& source, const std::string& name);
    // Deletes the entry of a row. Emits rowRemoved.
    void remove(int row, engine::ProgressSink* progress = nullptr);
    // Exchanges rows row and row + 1 in the archive, names and data. Emits
    // rowsMoved.
    void moveDown(int row);
    // Puts the bytes of the file at source in place of a row's data; the
    // row keeps its name.
    void replace(int row, const QString& source, engine::ProgressSink* progress = nullptr);

signals:
    // The rows were emptied and, when listed is true, filled from the
    // archive at path(); when it is false nothing could be listed.
    void opened(bool listed);
    void created();
    void rowInserted(int row);
    void rowRemoved(int row);
    // Rows row and row + 1 traded places.
    void rowsMoved(int row);
    // The data of rows first to last lies elsewhere now: after a
    // replacement, and after the signal of any other edit that moved data.
    void placesChanged(int first, int last);

private:
    // Runs an engine edit, then apply, which shows it: also when the edit
    // was made but not confirmed on disk, before that error goes on.
    template <class Edit, class Apply>
    void Commit(Edit&& edit, Apply&& apply);
    // Keeps where the data of the rows an edit just wrote lies, and says so
    // once the edit is shown whole.
    void TakePlaces(const engine::PlacesAfter& after);
    void SignalPlaces(const engine::PlacesAfter& after);

    ListRows rows_;
    QString path_;
    std::uint16_t count_ = 0;
    std::string libraryPath_;
    std::uint64_t generation_ = 0;
};

}  // namespace tarvelo::ui
