/*
 * Writes a whole archive to a working file in the target's folder and gives it its final name only
 * when the body is complete. RebuildBeside replaces an archive already held for an edit, while
 * BuildNew publishes a file at a given path. Both first clear stale working files, then let the
 * caller's writeBody fill the new one.
 */
#include "engine/edit/rebuild.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/archive_format.h"
#include "engine/move_journal.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;
using platform::StagedFile;

namespace {

// The names a rebuilt archive may take for the moment it needs one:
// try.slf, then try-1.slf, try-2.slf, ...
std::string TempArchiveName(int attempt) {
    return attempt == 0 ? std::string(kTempArchiveName) : "try-" + std::to_string(attempt) + ".slf";
}

// Accepts the names TempArchiveName makes, such as try-12.slf. The length test refuses try-.slf,
// which has no digits, and keeps the digit count below from wrapping.
bool IsTempArchiveName(std::string_view name) {
    if (name == kTempArchiveName) return true;
    constexpr std::string_view kStart = "try-", kEnd = ".slf";
    if (name.size() <= kStart.size() + kEnd.size() || name.substr(0, kStart.size()) != kStart ||
        name.substr(name.size() - kEnd.size()) != kEnd) {
        return false;
    }
    const std::string_view digits = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Puts a rebuilt archive in place of the one held, and only of that one.
void PutInPlace(StagedFile& rebuilt, HeldArchive& held) {
    // The refusal names the path the archive was opened by, while the replacement goes to the
    // resolved one, so a link stays a link.
    const std::filesystem::path given = held.file.path();
    try {
        rebuilt.Replace(held.real, &held.file);
    } catch (const platform::ReplacedError&) {
        throw ReplacedRefusal(given);
    }
}

}  // namespace

int RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
    return platform::RemoveStaleTemporaries(
        folder, [](std::string_view name) { return IsTempArchiveName(name) || IsJournalWorkName(name); });
}

void RebuildBeside(HeldArchive& held, const std::function<void(File& out)>& writeBody) {
    const std::filesystem::path folder = held.real.parent_path();
    RemoveStaleTemporaryFiles(folder);
    // Dropped on any failure before the replacement, the working file goes.
    StagedFile temp(folder, TempArchiveName);
    File& out = temp.file();
    out.AdoptPermissionsOf(held.file);
    writeBody(out);
    // The last point at which a stop request leaves the held archive as it was.
    platform::ThrowIfStopRequested();
    PutInPlace(temp, held);
}

void BuildNew(const std::filesystem::path& archive, const std::function<void(File& out)>& writeBody) {
    // A bare file name has no parent path, so the current folder stands in for it.
    const std::filesystem::path folder = archive.has_parent_path() ? archive.parent_path() : ".";
    RemoveStaleTemporaryFiles(folder);
    StagedFile temp(folder, TempArchiveName);
    writeBody(temp.file());
    platform::ThrowIfStopRequested();
    temp.Publish(archive);
}

// The header holds the count twice, side by side; one write sets both so that they agree.
void WriteCounts(File& f, std::uint32_t count) {
    std::uint8_t both[8];
    WriteU32(both, count);
    WriteU32(both + 4, count);
    f.WriteAt(kCountOffset, both, sizeof both);
}

}  // namespace tarvelo::engine
