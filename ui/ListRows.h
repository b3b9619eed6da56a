// The rows a ListBox shows, as a model without widgets: the document of the
// open archive holds the archive list's rows, and the list box shows them.
#pragma once

#include <QAbstractListModel>
#include <QByteArrayView>
#include <QString>

#include "engine/archive_format.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo::ui {

// Raised when a list row that does not exist is asked for.
class ListIndexError : public std::out_of_range {
public:
    explicit ListIndexError(int index);
};

// The rows of a ListBox: each row is a name kept as its bytes, all names in
// one buffer, and its text is decoded only when the view asks for it. A row
// costs its bytes and eight more, so a list of 65,535 names stays small.
class ListRows : public QAbstractListModel {
    Q_OBJECT
public:
    using Decoder = QString (*)(QByteArrayView bytes);
    ListRows(Decoder decode, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const { return static_cast<int>(rows_.size()); }
    QByteArrayView Bytes(int row) const;
    QString Text(int row) const { return decode_(Bytes(row)); }

    void Insert(int row, QByteArrayView bytes);  // 0 <= row <= Count()
    void Remove(int row);
    // Rows row and row + 1 trade their names.
    void Exchange(int row);
    void Clear();
    // All rows at once, in order. Each name's own memory is let go as soon
    // as it is copied, and names is left empty. places, when not empty,
    // holds where each row's record puts its data, one per name.
    void Assign(std::vector<std::string>&& names, const std::vector<engine::RecordPlace>& places = {});

    // Where the data of an archive row's record lies, as the archive said
    // when the row was listed or last edited; nothing for a row added
    // without it. Places travel with their rows through every change.
    std::optional<engine::RecordPlace> Place(int row) const;
    void SetPlace(int row, engine::RecordPlace place);

private:
    struct Span {
        std::uint32_t offset;
        std::uint32_t size;
        engine::RecordPlace place{};
        bool placed = false;
    };
    // Bytes of removed rows stay in the buffer until they are half of it.
    void Compact();

    Decoder decode_;
    std::string bytes_;
    std::vector<Span> rows_;
    std::size_t unused_ = 0;
};

}  // namespace tarvelo::ui
