// Whether a row still holds the record the person was shown (see ShownRow).
// Internal to the engine: extraction and every edit check it.
#pragma once

#include <filesystem>
#include <string>

#include "engine/archive_format.h"
#include "engine/archive_ops.h"

namespace tarvelo::engine {

// The refusal of a row that holds nameNow instead of the record shown.
ArchiveError RowChanged(const std::filesystem::path& archive, const ShownRow& shown, const std::string& nameNow);

// True when the record now at a row is the one shown: the same name and,
// where the caller knew it, the same place.
bool HoldsShown(const EntryRecord& now, const ShownRow& shown);

}  // namespace tarvelo::engine
