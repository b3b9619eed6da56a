/*
 * Keeps the names back to back in one byte buffer, with a span per row giving the offset and size
 * of its name, and answers a Qt view from these. Inserting puts the bytes at the buffer's end
 * whatever the row, while removing and exchanging touch only the spans, so buffer order need not
 * follow row order. Names are read through Bytes, whose view holds only until the buffer next
 * changes.
 */
#include "ui/ListRows.h"

#include <limits>
#include <utility>

namespace tarvelo::ui {

ListIndexError::ListIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

ListRows::ListRows(Decoder decode, QObject* parent) : QAbstractListModel(parent), decode_(decode) {}

int ListRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant ListRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return Text(index.row());
    return {};
}

QByteArrayView ListRows::Bytes(int row) const {
    if (row < 0 || row >= Count()) throw ListIndexError(row);
    const Span span = rows_[static_cast<std::size_t>(row)];
    return QByteArrayView(bytes_.data() + span.offset, static_cast<qsizetype>(span.size));
}

void ListRows::Insert(int row, QByteArrayView bytes) {
    if (row < 0 || row > Count()) throw ListIndexError(row);
    // Offsets are 32-bit, so the whole buffer, bytes of removed rows included, must stay within
    // 4,294,967,295 bytes.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() - static_cast<qsizetype>(bytes_.size()))
        throw std::length_error("List too long");
    // The new row has no place: Place returns nothing for it until SetPlace is called.
    const Span span{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(bytes.size())};
    // Whatever can fail is done before the view hears of the new row.
    rows_.reserve(rows_.size() + 1);
    bytes_.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, span);
    endInsertRows();
}

void ListRows::Remove(int row) {
    if (row < 0 || row >= Count()) throw ListIndexError(row);
    beginRemoveRows(QModelIndex(), row, row);
    unused_ += rows_[static_cast<std::size_t>(row)].size;
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    Compact();
}

void ListRows::Exchange(int row) {
    if (row < 0 || row + 1 >= Count()) throw ListIndexError(row < 0 ? row : row + 1);
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(row) + 1]);
    emit dataChanged(index(row), index(row + 1), {Qt::DisplayRole, Qt::EditRole});
}

void ListRows::Clear() {
    beginResetModel();
    // Swapping with an empty temporary gives the memory back; clear() could keep the capacity.
    std::string().swap(bytes_);
    std::vector<Span>().swap(rows_);
    unused_ = 0;
    endResetModel();
}

std::optional<engine::RecordPlace> ListRows::Place(int row) const {
    if (row < 0 || row >= Count()) throw ListIndexError(row);
    const Span& span = rows_[static_cast<std::size_t>(row)];
    if (!span.placed) return std::nullopt;
    return span.place;
}

// Nothing is signalled to the view, because data() never hands out a place.
void ListRows::SetPlace(int row, engine::RecordPlace place) {
    if (row < 0 || row >= Count()) throw ListIndexError(row);
    Span& span = rows_[static_cast<std::size_t>(row)];
    span.place = place;
    span.placed = true;
}

// The names "AB" and "CDE" become the buffer "ABCDE" with spans {0, 2} and {2, 3}. The length is
// checked before anything changes, so a list that is too long leaves both names and model as they
// were.
void ListRows::Assign(std::vector<std::string>&& names, const std::vector<engine::RecordPlace>& places) {
    std::size_t total = 0;
    for (const std::string& name : names) total += name.size();
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("List too long");
    std::string bytes;
    bytes.reserve(total);
    std::vector<Span> rows;
    rows.reserve(names.size());
    // If the counts differ, places is ignored as a whole and every row is left without one.
    const bool placed = places.size() == names.size();
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string& name = names[k];
        rows.push_back({static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(name.size()),
                        placed ? places[k] : engine::RecordPlace{}, placed});
        bytes += name;
        std::string().swap(name);
    }
    std::vector<std::string>().swap(names);
    beginResetModel();
    bytes_ = std::move(bytes);
    rows_ = std::move(rows);
    unused_ = 0;
    endResetModel();
}

// With 10,000 bytes in the buffer, 4,999 unused are left alone and 5,000 trigger the packing.
// Below 4,096 unused bytes nothing is packed, whatever the share. Row texts stay the same, so the
// view need not be told.
void ListRows::Compact() {
    if (unused_ < 4096 || unused_ < bytes_.size() / 2) return;
    std::string bytes;
    // The one allocation comes before any span is altered; the appends below fit in it.
    bytes.reserve(bytes_.size() - unused_);
    for (Span& span : rows_) {
        const auto offset = static_cast<std::uint32_t>(bytes.size());
        bytes.append(bytes_, span.offset, span.size);
        span.offset = offset;
    }
    bytes_ = std::move(bytes);
    unused_ = 0;
}

}  // namespace tarvelo::ui
