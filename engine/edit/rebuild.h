// The one way an edit writes a new archive: the whole of it into a working
// file beside the archive, which then takes the archive's place in one
// atomic step, or goes. Internal to the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "engine/edit/held_archive.h"
#include "platform/file.h"

namespace tarvelo::engine {

// Removes what killed edits left in the archive's folder, begins the working
// file there (try.slf or the first free try-N.slf, where it needs a name)
// with the archive's permissions, has writeBody write the new archive into
// it, and puts it in place of the archive held, and only of that one.
// A stop request that arrived meanwhile, or any failure before the
// replacement, leaves the archive as it was and the working file gone.
void RebuildBeside(HeldArchive& held, const std::function<void(platform::File& out)>& writeBody);

// The same for an archive that is not there yet: the working file, once
// written, takes the archive's name only while that is still free.
void BuildNew(const std::filesystem::path& archive, const std::function<void(platform::File& out)>& writeBody);

// Writes both counts of a new archive's header.
void WriteCounts(platform::File& f, std::uint32_t count);

}  // namespace tarvelo::engine
