// The archive held for an edit: opened for sole use, a move cut short on it
// undone first. Internal to the engine.
#pragma once

#include <filesystem>

#include "engine/archive_ops.h"
#include "engine/move_journal.h"
#include "platform/file.h"

namespace tarvelo::engine {

struct HeldArchive {
    platform::File file;
    std::filesystem::path real;  // its path with every link resolved
};

// Opens the archive for an edit, for sole use, and undoes a move that was
// cut short on it. A journal that cannot be undone stops the edit.
HeldArchive OpenForEdit(const std::filesystem::path& archive);

// A journal that stands in the way, as a refusal.
ArchiveError JournalRefusal(const JournalCheck& journal, const std::filesystem::path& archive);

// The refusal of an edit whose archive another program replaced meanwhile.
ArchiveError ReplacedRefusal(const std::filesystem::path& archive);

}  // namespace tarvelo::engine
