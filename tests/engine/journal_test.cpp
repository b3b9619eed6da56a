// The journal of a move: a move cut short is undone before anything reads or
// edits the archive; a journal that cannot be undone stands in the way with
// a clear message and is never applied or removed; a move needs no memory
// the size of its entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/move_journal.h"
#include "platform/file.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

const Item A{"alpha.sti", Pattern(5000, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7000, 2), TailOf(2)};
const Item C{"c.edt", Pattern(300, 3), TailOf(3)};
const Item N{"new.bin", Pattern(900, 6)};
const Bytes kHeaderBytes = CreatedHeader("TEST.SLF", "test\\");

// The call (counted from 1) that starts the last block copy of a move: the
// kernel's copy, or the read of a copy through a buffer. A move puts its
// second block in place last, and reads nothing after it.
std::uint64_t LastCopyCall(const std::vector<std::string>& names) {
    const auto last = std::find_if(names.rbegin(), names.rend(),
                                   [](const std::string& n) { return n == "copy_file_range" || n == "pread"; });
    return static_cast<std::uint64_t>(last.base() - names.begin());
}

class JournalTest : public MemoryTest {
protected:
    const fs::path archive = dir / "a.slf";
    const fs::path journal = JournalPathFor(dir / "a.slf");

    // A move of rows 0 and 1 cut short half-way through its in-place writes
    // (the disk fails from then on): B's bytes are in place, A's are not,
    // the records are old, and the journal lies beside the archive.
    // prepare runs once the archive is built.
    void CutShortMove(const std::function<void()>& prepare = {}) {
        BuildAt(archive, {A, B, C});
        if (prepare) prepare();
        CutShortTheMove();
    }
    // The same on the archive as it is.
    void CutShortTheMove() {
        const Bytes before = ReadAll(archive);
        std::uint64_t secondCopy = 0;
        {
            SystemCalls counter;
            SwapWithNext(archive, 0, 3);
            secondCopy = LastCopyCall(counter.names());
        }
        WriteAll(archive, before);
        {
            SystemCalls script;
            script.FailAt(secondCopy, EIO, true);
            EXPECT_EQ(OutcomeOf([&] { SwapWithNext(archive, 0, 3); }), "FileError: Stream read error");
        }
        ASSERT_TRUE(fs::exists(journal));
        ASSERT_NE(ReadAll(archive), before);
    }
};

TEST_F(JournalTest, ACutShortMoveIsUndoneBeforeAnythingReadsOrEditsTheArchive) {
    WriteAll(dir / "new.bin", N.data);
    struct Next {
        const char* what;
        std::function<void()> run;
        std::vector<Item> expected;  // what the archive holds afterwards
    };
    const std::vector<Next> nexts = {
        {"list", [&] { EXPECT_EQ(ListArchive(archive).names, (std::vector<std::string>{A.name, B.name, C.name})); },
         {A, B, C}},
        {"extract",
         [&] {
             ASSERT_EQ(ExtractEntry(archive, 0, 3, dir / "out.bin"), ExtractOutcome::Written);
             EXPECT_EQ(ReadAll(dir / "out.bin"), A.data);
             fs::remove(dir / "out.bin");
         },
         {A, B, C}},
        {"open for reading", [&] { OpenArchiveForReading(archive); }, {A, B, C}},
        {"insert", [&] { InsertEntry(archive, dir / "new.bin", N.name, 3, 0); }, {A, N, B, C}},
        {"remove", [&] { RemoveEntry(archive, 2, 3); }, {A, B}},
        {"move", [&] { SwapWithNext(archive, 1, 3); }, {A, C, B}},
    };
    for (const Next& next : nexts) {
        SCOPED_TRACE(next.what);
        CutShortMove();
        next.run();
        ExpectHolds(archive, kHeaderBytes, next.expected);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "new.bin"}));
    }
}

// Every edit stops with a refusal saying message (of this kind, when one
// is given).
void ExpectEveryEditRefused(const fs::path& archive, const fs::path& dir, std::optional<ArchiveError::Kind> kind,
                            const std::string& message) {
    WriteAll(dir / "new.bin", N.data);
    for (const auto& edit : std::vector<std::function<void()>>{
             [&] { InsertEntry(archive, dir / "new.bin", N.name, 3, 0); },
             [&] { RemoveEntry(archive, 2, 3); },
             [&] { SwapWithNext(archive, 1, 3); },
         }) {
        try {
            edit();
            ADD_FAILURE() << "an edit went on";
        } catch (const ArchiveError& e) {
            if (kind) {
                EXPECT_EQ(e.kind(), *kind) << e.what();
            }
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    fs::remove(dir / "new.bin");
}

TEST_F(JournalTest, AJournalThatCannotBeUndoneStandsInTheWay) {
    struct Case {
        const char* what;
        std::function<void(Bytes& journalBytes, Bytes& archiveBytes)> spoil;
        bool readable;  // the archive may still be read as it is
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a file of another program under the journal's name",
         [](Bytes& j, Bytes&) { j = ToBytes("notes of another program"); }, true, "is not a journal of Tarvelo"},
        {"a journal cut short", [](Bytes& j, Bytes&) { j.pop_back(); }, false, "is damaged"},
        {"a journal with one byte changed", [](Bytes& j, Bytes&) { j[j.size() - 100] ^= 1; }, false, "is damaged"},
        {"a journal of a newer version", [](Bytes& j, Bytes&) { j[8] = 2; }, false, "newer version"},
        {"a whole journal of the archive before another program changed it",
         [](Bytes&, Bytes& a) { a[a.size() - 270] ^= 1; }, true,
         "does not fit the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutShortMove();
        Bytes journalBytes = ReadAll(journal);
        Bytes archiveBytes = ReadAll(archive);
        c.spoil(journalBytes, archiveBytes);
        WriteAll(journal, journalBytes);
        WriteAll(archive, archiveBytes);

        const ListResult listed = ListArchive(archive);
        EXPECT_EQ(listed.opened, c.readable);
        if (!c.readable) {
            EXPECT_NE(listed.failure.find(c.message), std::string::npos) << listed.failure;
        }
        ExpectEveryEditRefused(archive, dir.path(), std::nullopt, c.message);
        // Neither file is touched: the person decides.
        EXPECT_EQ(ReadAll(journal), journalBytes);
        EXPECT_EQ(ReadAll(archive), archiveBytes);
        fs::remove(journal);
    }
}

// Undoing needs the archive for sole use for a moment. A reader that cannot
// have it (another program keeps reading the archive) says so instead of
// showing a half-moved archive.
TEST_F(JournalTest, AReaderThatCannotUndoTheMoveSaysWhy) {
    CutShortMove();
    const Bytes cutShort = ReadAll(archive);
    {
        const platform::File otherReader = platform::File::Open(archive, platform::Access::Read, platform::Share::Shared);
        const ListResult listed = ListArchive(archive);
        EXPECT_FALSE(listed.opened);
        EXPECT_NE(listed.failure.find("has to be undone before the archive can be read"), std::string::npos);
        EXPECT_NE(listed.failure.find("in use by another program"), std::string::npos) << listed.failure;
    }
    EXPECT_EQ(ReadAll(archive), cutShort);
    EXPECT_TRUE(ListArchive(archive).opened);
    ExpectHolds(archive, kHeaderBytes, {A, B, C});
}

// An archive whose name leaves no room for the journal's suffix gets a
// journal all the same, whose name fits; a move of it cut short is undone.
TEST_F(JournalTest, AnArchiveWithALongNameStillGetsAJournal) {
    for (const std::size_t length : {std::size_t{231 - 4}, std::size_t{251}}) {
        SCOPED_TRACE(length);
        const fs::path longName = dir / (std::string(length, 'n') + ".slf");
        BuildAt(longName, {A, B, C});
        const Bytes before = ReadAll(longName);
        EXPECT_LE(JournalPathFor(longName).filename().string().size() + 8, 255u);
        std::uint64_t secondBlock = 0;  // the call that writes the second block in place
        {
            SystemCalls counter;
            SwapWithNext(longName, 0, 3);
            secondBlock = LastCopyCall(counter.names());
        }
        ExpectHolds(longName, kHeaderBytes, {B, A, C});
        WriteAll(longName, before);
        {
            SystemCalls script;
            script.FailAt(secondBlock, EIO, true);
            EXPECT_NE(OutcomeOf([&] { SwapWithNext(longName, 0, 3); }), "ok");
        }
        EXPECT_NE(ReadAll(longName), before);
        EXPECT_TRUE(fs::exists(JournalPathFor(longName)));
        EXPECT_EQ(ListArchive(longName).names, (std::vector<std::string>{A.name, B.name, C.name}));
        EXPECT_EQ(ReadAll(longName), before);
        EXPECT_EQ(Listing(dir.path()).size(), 1u);
        fs::remove(longName);
    }
}

// The entries pass through a block of at most 1 MiB, whatever their size.
TEST_F(JournalTest, AMoveNeedsNoMemoryTheSizeOfItsEntries) {
    const Item bigA{"big-a.bin", Pattern(1536 * 1024, 4)};
    const Item bigB{"big-b.bin", Pattern(1200 * 1024, 5)};
    BuildAt(archive, {bigA, bigB, C});
    SetAllocationLimitForTesting(std::size_t{1} << 20);
    SwapWithNext(archive, 0, 3);
    SetAllocationLimitForTesting(std::numeric_limits<std::size_t>::max());
    ExpectHolds(archive, kHeaderBytes, {bigB, bigA, C});
}

// A journal that would pass every check but the one of who wrote it: the
// listing reads the archive as it is and names the file it ignored; edits
// refuse; neither file changes.
void ExpectIgnored(const fs::path& archive, const fs::path& journal, const fs::path& dir) {
    const Bytes archiveBytes = ReadAll(archive);
    const Bytes journalBytes = ReadAll(journal);
    const ListResult listed = ListArchive(archive);
    EXPECT_TRUE(listed.opened) << listed.failure;
    EXPECT_EQ(listed.names, (std::vector<std::string>{A.name, B.name, C.name}));
    EXPECT_EQ(listed.ignoredJournal, journal);
    EXPECT_NE(listed.warning.find("was not written by the archive's owner"), std::string::npos) << listed.warning;
    ExpectEveryEditRefused(archive, dir, ArchiveError::Kind::JournalNotTrusted, "was not written by the archive's owner");
    ExpectSameBytes(ReadAll(archive), archiveBytes);
    EXPECT_EQ(ReadAll(journal), journalBytes);
}

// A journal says what to write into the archive; anyone who may create files
// in its folder can put one there. Only one that nobody but the archive's
// writers could have made is applied.
TEST_F(JournalTest, AJournalSomeoneElseCouldHaveWrittenIsNeverApplied) {
    struct Case {
        const char* what;
        std::function<void(const Bytes& planted)> plant;
    };
    const fs::path elsewhere = dir / "elsewhere.bin";
    const std::vector<Case> cases = {
        {"a symbolic link to a journal", [&](const Bytes& j) { WriteAll(elsewhere, j); fs::create_symlink(elsewhere, journal); }},
        {"a journal with a second name",
         [&](const Bytes& j) { WriteAll(journal, j); fs::create_hard_link(journal, elsewhere); }},
#ifndef _WIN32
        {"a journal its group may write",
         [&](const Bytes& j) {
             WriteAll(journal, j);
             fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::group_write | fs::perms::others_read);
         }},
        {"a journal everyone may write",
         [&](const Bytes& j) {
             WriteAll(journal, j);
             fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutShortMove();
        const Bytes planted = ReadAll(journal);
        fs::remove(journal);
        c.plant(planted);
        ExpectIgnored(archive, journal, dir.path());
        EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));
        fs::remove(journal);
        fs::remove(elsewhere);
    }
}

#ifndef _WIN32
// The reproduction of the attack: a root-owned archive in a sticky folder
// open to all, and a journal that user nobody writes beside it.
TEST_F(JournalTest, AJournalPlantedByAnotherUserIsNeverApplied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant the journal as another user";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "the system has no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    CutShortMove();
    const Bytes planted = ReadAll(journal);
    fs::remove(journal);
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && ::write(fd, planted.data(), planted.size()) == static_cast<ssize_t>(planted.size());
        ::_exit(written && ::close(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody could not write the journal";
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, uid);

    ExpectIgnored(archive, journal, dir.path());
    // The owner moves it away: the archive reads as it is, and edits go on.
    fs::remove(journal);
    EXPECT_TRUE(ListArchive(archive).ignoredJournal.empty());
    SwapWithNext(archive, 0, 3);
}

// Root editing another user's archive makes the journal that user's, and
// nobody's but its owner's to write even where new files would be open to
// all: the journal of a move cut short is then trusted and undone.
TEST_F(JournalTest, AJournalBelongsToTheArchivesOwnerAndOnlyTheyMayWriteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to edit another user's archive";
    const uid_t owner = 65534;
    const mode_t oldMask = ::umask(0);
    CutShortMove([&] { ASSERT_EQ(::chown(archive.c_str(), owner, static_cast<gid_t>(-1)), 0); });
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const ListResult listed = ListArchive(archive);
    EXPECT_TRUE(listed.ignoredJournal.empty());
    EXPECT_FALSE(fs::exists(journal));
    ExpectHolds(archive, kHeaderBytes, {A, B, C});
}
#endif

// A member of the archive's group, who may write it but may not give files
// away, keeps the journal their own; the group's right to write the archive
// vouches for it, and the move cut short is undone by the archive's owner.
TEST_F(JournalTest, AJournalOfAMemberOfTheArchivesGroupIsTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to edit as another user";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "the system has no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;  // nobody is a member of its own main group
    BuildAt(archive, {A, B, C});
    ASSERT_EQ(::chown(archive.c_str(), 0, gid), 0);
    ASSERT_EQ(::chmod(archive.c_str(), 0664), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        CutShortTheMove();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the move as nobody was not cut short as planned";
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    const ListResult listed = ListArchive(archive);
    EXPECT_TRUE(listed.ignoredJournal.empty());
    EXPECT_FALSE(fs::exists(journal));
    ExpectHolds(archive, kHeaderBytes, {A, B, C});
}

// A file under the journal's name whose fields claim gigabytes is not read
// past its fixed part: its numbers do not fit the archive.
TEST_F(JournalTest, AJournalClaimingMoreThanTheArchiveHoldsIsNotRead) {
    CutShortMove();
    Bytes j = ReadAll(journal);
    const std::uint64_t claimed = std::uint64_t{2} << 30;
    const std::uint64_t size = 1736 + GetU32(j, 1732) + claimed;
    PutU32(j, 24, static_cast<std::uint32_t>(size));
    PutU32(j, 28, static_cast<std::uint32_t>(size >> 32));
    PutU32(j, 56, static_cast<std::uint32_t>(claimed));
    PutU32(j, 64, 0);
    j.resize(1736 + GetU32(j, 1732));
    WriteAll(journal, j);
    fs::resize_file(journal, size);  // sparse: a few KiB on disk

    std::size_t reads = 0;
    ListResult listed;
    {
        SystemCalls counter;
        listed = ListArchive(archive);
        reads = static_cast<std::size_t>(std::count(counter.names().begin(), counter.names().end(), "pread"));
    }
    EXPECT_TRUE(listed.opened) << listed.failure;
    EXPECT_LT(reads, 16u);
    ExpectEveryEditRefused(archive, dir.path(), ArchiveError::Kind::JournalDoesNotFit, "does not fit the archive");
    EXPECT_EQ(fs::file_size(journal), size);
}

// An undo whose journal cannot be removed (a folder the person may not
// change) leaves the archive whole. Later readers see that and do not
// undo it again; edits say to remove the journal.
TEST_F(JournalTest, AnUndoneMoveWhoseJournalStaysIsNotUndoneAgain) {
    CutShortMove();
    {
        SystemCalls script;
        script.AlwaysFail("unlink", EACCES);
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const std::uint64_t before = script.count();
            const ListResult listed = ListArchive(archive);
            EXPECT_TRUE(listed.opened) << listed.failure;
            EXPECT_EQ(listed.names, (std::vector<std::string>{A.name, B.name, C.name}));
            EXPECT_TRUE(fs::exists(journal));
            const auto& names = script.names();
            const auto writes = std::count(names.begin() + static_cast<std::ptrdiff_t>(before), names.end(), "pwrite");
            // The first reader undoes the move; after it the archive is only read.
            if (attempt > 0) {
                EXPECT_EQ(writes, 0);
            }
        }
        ExpectEveryEditRefused(archive, dir.path(), ArchiveError::Kind::JournalLeftOver, "Remove the journal");
    }
    ExpectHolds(archive, kHeaderBytes, {A, B, C});
    // Once the journal can go, the next edit takes it away and goes on.
    SwapWithNext(archive, 0, 3);
    EXPECT_FALSE(fs::exists(journal));
    ExpectHolds(archive, kHeaderBytes, {B, A, C});
}

}  // namespace
}  // namespace tarvelo
