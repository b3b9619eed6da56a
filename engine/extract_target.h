// Where an entry extracted below a folder goes, and the way made to it.
// Entry names come from whoever made the archive: a name becomes a path only
// after the checks of entry_names.h, and the folders it names are made one
// at a time without following a link, since a link on the way (or at the
// file's own place) could lead anywhere outside the folder. The front ends
// choose the policy and word the refusals.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/entry_names.h"

namespace tarvelo::engine {

struct ExtractPolicy {
    // The name's folders are made below the folder; without, the entry goes
    // into the folder itself under the file-name part of its name.
    bool withFolders = false;
    // Names are the disk's own bytes; otherwise UTF-8.
    bool rawNames = false;
    // A file already at the target may be replaced; a link there never is.
    bool replaceExisting = true;
};

// Why an entry cannot be written where its name leads.
struct TargetRefusal {
    enum class Kind {
        UnsafeName,        // the name could lead outside the folder (fault)
        LinkOnTheWay,      // a folder on the way is a link (path)
        NotAFolder,        // something that is no folder stands where a folder goes (path)
        CannotMakeFolder,  // a folder could not be made (path; reason in the system's words)
        LinkAtTarget,      // the file's own place holds a link (path)
        Exists,            // a file is at the target and replacing it was not allowed (path)
    };
    Kind kind = Kind::UnsafeName;
    std::filesystem::path path{};
    NameFault fault = NameFault::None;
    std::string reason{};
};

struct ExtractTarget {
    std::filesystem::path path;            // the entry's file; empty when refused
    std::optional<TargetRefusal> refusal;  // set: nothing is to be written
};

// The folder entries are extracted into, with the folders already walked:
// each is looked at once however many entries lie below it.
class ExtractFolder {
public:
    ExtractFolder(std::filesystem::path folder, ExtractPolicy policy);


    // Makes the folders an entry's name leads through (with withFolders) and
    // gives the path of its file, or why it cannot be written there. Names
    // that are empty, absolute, start with a drive letter, hold a ".." part
    // or have no file-name part are refused with or without folders; empty
    // and "." folder parts are skipped ("a\\b" and "a\.\b" are both a\b).
    // The file itself is not looked at: a new file is made without
    // following anything, and one that is there goes to RefuseExisting.
    ExtractTarget Prepare(std::string_view name);

    // For a target at which something is there already: why it may not be
    // replaced (a link, or any file when the policy keeps files), if so.
    std::optional<TargetRefusal> RefuseExisting(const std::filesystem::path& target) const;

private:
    std::filesystem::path folder_;
    ExtractPolicy policy_;
    std::unordered_set<std::filesystem::path::string_type> walked_;
};

}  // namespace tarvelo::engine
