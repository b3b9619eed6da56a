/*
 * Compares a record with the one shown by exact name and, where a place was given, by offset and
 * length; the mismatch error is returned, not thrown.
 */
#include "engine/shown_rows.h"

namespace tarvelo::engine {

ArchiveError RowChanged(const std::filesystem::path& archive, const ShownRow& shown, const std::string& nameNow) {
    return ArchiveError(ArchiveError::Kind::RowChanged,
                        {.archive = archive, .row = shown.row, .entryName = nameNow, .shownName = shown.name});
}

bool HoldsShown(const EntryRecord& now, const ShownRow& shown) {
    return now.name() == shown.name && (!shown.place || *shown.place == RecordPlace{now.offset(), now.length()});
}

}  // namespace tarvelo::engine
