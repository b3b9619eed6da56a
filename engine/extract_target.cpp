/*
 * Turns an entry's name into a path below one folder, making the folders on the way when the
 * policy asks for them. Prepare gives either a path or a refusal with an empty path. It does not
 * look at the final file, which is left to RefuseExisting.
 */
#include "engine/extract_target.h"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/path_text.h"

namespace tarvelo::engine {

namespace fs = std::filesystem;

ExtractFolder::ExtractFolder(fs::path folder, ExtractPolicy policy) : folder_(std::move(folder)), policy_(policy) {}

ExtractTarget ExtractFolder::Prepare(std::string_view name) {
    if (const NameFault fault = CheckEntryName(name); fault != NameFault::None) {
        return {{}, TargetRefusal{.kind = TargetRefusal::Kind::UnsafeName, .fault = fault}};
    }
    auto diskName = [this](std::string_view part) {
        return policy_.rawNames ? platform::PathFromNativeBytes(part) : platform::PathFromUtf8(part);
    };
    const std::vector<std::string_view> parts = EntryNameParts(name);
    fs::path p = folder_;
    if (policy_.withFolders) {
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // Empty and "." parts add no folder: `a\\.\b.txt` becomes a/b.txt, or plain b.txt
            // without folders.
            if (parts[i].empty() || parts[i] == ".") continue;
            p /= diskName(parts[i]);
            // A folder that passed is not looked at again by this object; a refused one is never
            // recorded, so the next entry checks it afresh.
            if (walked_.contains(p.native())) continue;
            std::error_code ec;
            // symlink_status reports the link itself; status would follow it and show a linked
            // folder as an ordinary one.
            const fs::file_status st = fs::symlink_status(p, ec);
            if (fs::is_symlink(st)) return {{}, TargetRefusal{.kind = TargetRefusal::Kind::LinkOnTheWay, .path = p}};
            // A status that could not be read also counts as absent, so create_directory then
            // supplies the reason.
            if (!fs::exists(st)) {
                // A folder another program made meanwhile is taken as it is.
                if (!fs::create_directory(p, ec) && ec) {
                    return {{},
                            TargetRefusal{
                                .kind = TargetRefusal::Kind::CannotMakeFolder, .path = p, .reason = ec.message()}};
                }
            } else if (!fs::is_directory(st)) {
                return {{}, TargetRefusal{.kind = TargetRefusal::Kind::NotAFolder, .path = p}};
            }
            walked_.insert(p.native());
        }
    }
    return {p / diskName(parts.back()), std::nullopt};
}

std::optional<TargetRefusal> ExtractFolder::RefuseExisting(const fs::path& target) const {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    // Comes before the policy check, so a link is refused even when existing files may be
    // replaced, and even if it points nowhere.
    if (fs::is_symlink(st)) return TargetRefusal{.kind = TargetRefusal::Kind::LinkAtTarget, .path = target};
    if (!policy_.replaceExisting && fs::exists(st)) {
        return TargetRefusal{.kind = TargetRefusal::Kind::Exists, .path = target};
    }
    return std::nullopt;
}

}  // namespace tarvelo::engine
