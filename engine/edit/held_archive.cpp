#include "engine/edit/held_archive.h"

#include <string>
#include <utility>

namespace tarvelo::engine {

using platform::Access;
using platform::File;
using platform::FileError;
using platform::Share;

namespace {

// Removes the journal of a move that is undone. One that cannot be removed
// (a folder the person may not change, beside an archive they may write)
// stops the edit, saying what to do: the archive is whole, and reading it
// goes on without undoing the move again.
void RemoveUndoneJournal(const JournalCheck& journal, const std::filesystem::path& archive) {
    int err = 0;
    if (!platform::RemoveFile(journal.path, &err)) {
        const std::string reason = platform::SystemErrorText(err);
        throw ArchiveError(ArchiveError::Kind::JournalLeftOver, {.archive = archive,
                                                                 .journal = journal.path,
                                                                 .reason = reason,
                                                                 .doing = ArchiveError::Doing::RemovingJournal});
    }
    try {
        platform::FlushFolder(journal.path.parent_path());
    } catch (const FileError&) {
        // A removal that does not last only means the journal is found
        // again, and is then seen to be undone.
    }
}

}  // namespace

ArchiveError JournalRefusal(const JournalCheck& journal, const std::filesystem::path& archive) {
    ArchiveError::Kind kind = ArchiveError::Kind::JournalDamaged;
    switch (journal.status) {
        case JournalStatus::NotOurs: kind = ArchiveError::Kind::NotAJournal; break;
        case JournalStatus::NewerVersion: kind = ArchiveError::Kind::JournalFromNewer; break;
        case JournalStatus::OtherArchive: kind = ArchiveError::Kind::JournalDoesNotFit; break;
        case JournalStatus::NotTrusted: kind = ArchiveError::Kind::JournalNotTrusted; break;
        case JournalStatus::Undone: kind = ArchiveError::Kind::JournalLeftOver; break;
        case JournalStatus::Damaged:
        case JournalStatus::None:
        case JournalStatus::Undo: break;
    }
    return ArchiveError(kind, {.archive = archive, .journal = journal.path});
}

HeldArchive OpenForEdit(const std::filesystem::path& archive) {
    File file = File::Open(archive, Access::ReadWrite, Share::SoleUse);
    std::filesystem::path real = platform::ResolvedPath(archive);
    JournalCheck journal = CheckJournal(file, real);
    switch (journal.status) {
        case JournalStatus::None:
            break;
        case JournalStatus::Undo:
            RestoreFromJournal(file, *journal.file, journal.plan);
            journal.file.reset();
            RemoveUndoneJournal(journal, archive);
            break;
        case JournalStatus::Undone:
            RemoveUndoneJournal(journal, archive);
            break;
        case JournalStatus::NotTrusted:
        case JournalStatus::NotOurs:
        case JournalStatus::NewerVersion:
        case JournalStatus::Damaged:
        case JournalStatus::OtherArchive:
            throw JournalRefusal(journal, archive);
    }
    return {std::move(file), std::move(real)};
}

ArchiveError ReplacedRefusal(const std::filesystem::path& archive) {
    return ArchiveError(ArchiveError::Kind::ReplacedDuringEdit, {.archive = archive});
}

}  // namespace tarvelo::engine
