// Safety of edits: failed edits change nothing and leave nothing behind, the
// temporary archive is made beside the archive, sole use keeps other openers
// out, links and access rights survive a rebuild.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>

#ifndef _WIN32
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/lookup_order.h"
#include "platform/file.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;
using platform::Access;
using platform::File;
using platform::Share;

// Together the three entries make an archive of 532 + 5 + 7 + 3 + 3 * 280 = 1387 bytes, a number
// that the size limits in the cases below rest on.
const Item A{"alpha.sti", Pattern(5, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7, 2), TailOf(2)};
const Item C{"c.edt", Pattern(3, 3), TailOf(3)};
const Item N{"new.bin", Pattern(11, 6)};

// A sparse file of the given size: nothing big is written.
void MakeSparse(const fs::path& path, std::uintmax_t size) {
    // The file has to exist before resize_file can stretch it.
    WriteAll(path, {});
    fs::resize_file(path, size);
}

// The test runs prepare before it takes its snapshots, so whatever prepare changes counts as the
// state that the failed edit must leave alone.
struct FailCase {
    const char* what;
    std::function<void(const fs::path& archive, const fs::path& source)> edit;
    std::string expected;  // see OutcomeOf; "{archive}" and "{dir}" stand for those paths
    std::function<void(const fs::path& archive, const fs::path& source)> prepare = nullptr;
    bool fillsTheDisk = false;  // needs FileSizeLimit
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class FailedEditTest : public EngineTestWithParam<FailCase> {};

TEST_P(FailedEditTest, ChangesNothingAndLeavesNothingBehind) {
    const FailCase& c = GetParam();
    // Without a way to limit the file size the edit would succeed and the case would fail for the
    // wrong reason.
    if (c.fillsTheDisk && !kCanLimitFileSize) GTEST_SKIP() << "no file size limit to fill the disk with";
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B, C});
    WriteAll(source, N.data);
    if (c.prepare) c.prepare(archive, source);
    const Bytes archiveBefore = ReadAll(archive);
    // The listing is compared again after the edit, so a working file left beside the archive
    // shows up even if the archive itself is intact.
    const auto folderBefore = Listing(dir.path());

    std::string expected = c.expected;
    // Each placeholder is replaced once, at its first place. The second key includes the slash, so
    // that the path's own separator takes its place: "{dir}/gone.bin" becomes the folder, the
    // platform's separator and gone.bin.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{archive}", archive.string()},
                                     {"{dir}/", (dir.path() / "").string()}}) {
        if (const auto at = expected.find(key); at != std::string::npos) expected.replace(at, key.size(), value);
    }
    // For an ArchiveError the outcome is just the type's name, while a FileError brings its
    // sentence along. The kinds and words of an ArchiveError are checked in refusal_test.cpp.
    EXPECT_EQ(OutcomeOf([&] { c.edit(archive, source); }), expected);

    ExpectSameBytes(ReadAll(archive), archiveBefore);
    EXPECT_EQ(Listing(dir.path()), folderBefore);
    // Nothing stays locked after the failure.
    EXPECT_NO_THROW(File::Open(archive, Access::ReadWrite, Share::SoleUse));
}

// Brings the archive to 65535 entries, the most a 16-bit count can express, so that one more
// cannot fit.
void FillFileTable(const fs::path& archive, const fs::path&) { WriteFullArchive(archive); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedEditTest,
    ::testing::Values(
        FailCase{"insert the archive into itself",
                 [](auto& a, auto&) { InsertEntry(a, a, "self.slf", 3, 0); },
                 "FileError: Cannot open file {archive}"},
        FailCase{"insert a missing file",
                 [](auto& a, auto&) { InsertEntry(a, a.parent_path() / "gone.bin", "gone.bin", 3, 0); },
                 "FileError: Cannot open file {dir}/gone.bin"},
        FailCase{"insert with a stale count", [](auto& a, auto& s) { InsertEntry(a, s, "new.bin", 2, 0); },
                 "ArchiveError"},
        FailCase{"insert after a row that does not exist",
                 [](auto& a, auto& s) { InsertEntry(a, s, "new.bin", 3, 3); }, "ArchiveError"},
        FailCase{"insert into an archive of 65535 entries",
                 [](auto& a, auto& s) { InsertEntry(a, s, "new.bin", 0xFFFF, 0); }, "ArchiveError", FillFileTable},
        FailCase{"insert a file that would take the archive to 4 GiB",
                 [](auto& a, auto& s) { InsertEntry(a, s, "huge.bin", 3, 0); }, "ArchiveError",
                 [](auto&, auto& s) { MakeSparse(s, 0x100000000ull - 1387 - 280); }},
        FailCase{"insert when the disk fills up",
                 [](auto& a, auto& s) {
                     // The limit is set inside the edit, after the archive and the snapshots were
                     // made, and ends with the block. The new archive would need 1387 + 11 + 280 =
                     // 1678 bytes, so writing it has to break off partway.
                     FileSizeLimit limit(600);
                     InsertEntry(a, s, "new.bin", 3, 0);
                 },
                 "FileError: Stream write error", nullptr, true},
        FailCase{"remove with a stale count", [](auto& a, auto&) { RemoveEntry(a, 0, 4); }, "ArchiveError"},
        FailCase{"remove an entry that does not exist", [](auto& a, auto&) { RemoveEntry(a, 3, 3); },
                 "ArchiveError"},
        FailCase{"remove from a missing archive",
                 [](auto& a, auto&) { RemoveEntry(a.parent_path() / "gone.slf", 2, 3); },
                 "FileError: Cannot open file {dir}/gone.slf"},
        FailCase{"remove when the disk fills up",
                 [](auto& a, auto&) {
                     // Even the shorter archive left by a removal, 1387 - 5 - 280 = 1102 bytes, is
                     // above the limit.
                     FileSizeLimit limit(600);
                     RemoveEntry(a, 0, 3);
                 },
                 "FileError: Stream write error", nullptr, true},
        FailCase{"replace by a missing file",
                 [](auto& a, auto&) { ReplaceEntry(a, 1, a.parent_path() / "gone.bin", 3); },
                 "FileError: Cannot open file {dir}/gone.bin"},
        FailCase{"replace with a stale count", [](auto& a, auto& s) { ReplaceEntry(a, 1, s, 4); }, "ArchiveError"},
        FailCase{"replace when the disk fills up",
                 [](auto& a, auto& s) {
                     // Replacing 7 bytes by 11 gives 1391 bytes, which again do not fit.
                     FileSizeLimit limit(600);
                     ReplaceEntry(a, 1, s, 3);
                 },
                 "FileError: Stream write error", nullptr, true},
        FailCase{"update with a stale count",
                 [](auto& a, auto& s) { UpdateEntries(a, {{s, "c.edt"}}, 2); }, "ArchiveError"},
        FailCase{"update when the disk fills up",
                 [](auto& a, auto& s) {
                     // No entry is called new.bin, so the update has to add one and comes to the
                     // same 1678 bytes as the insertion.
                     FileSizeLimit limit(600);
                     UpdateEntries(a, {{s, "new.bin"}}, 3);
                 },
                 "FileError: Stream write error", nullptr, true},
        // The three are not in the game's order (alpha, c, tiles\b): a sort writes.
        FailCase{"sort with a stale count", [](auto& a, auto&) { SortArchive(a, 4); }, "ArchiveError"},
        FailCase{"sort when the disk fills up",
                 [](auto& a, auto&) {
                     // A sort leaves the size at 1387 bytes; it fails because the entries are
                     // written out again.
                     FileSizeLimit limit(600);
                     SortArchive(a, 3);
                 },
                 "FileError: Stream write error", nullptr, true},
        FailCase{"sort an archive whose data lies outside the data area",
                 [](auto& a, auto&) { SortArchive(a, 3); }, "ArchiveError",
                 [](auto& a, auto&) { PatchRecord(a, 3, 1, 256, 5000); }},
        FailCase{"swap with a stale count", [](auto& a, auto&) { SwapWithNext(a, 0, 2); }, "ArchiveError"},
        FailCase{"swap the last row", [](auto& a, auto&) { SwapWithNext(a, 2, 3); }, "ArchiveError"},
        FailCase{"swap the highest row an int holds",
                 [](auto& a, auto&) { SwapWithNext(a, std::numeric_limits<int>::max(), 3); }, "ArchiveError"}),
    CaseName());

// The working folder is removed after entering it, so that nothing can be
// created there: edits must make their temporary file beside the archive.
TEST_F(EngineTest, TemporaryArchiveIsMadeBesideTheArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot remove a process's current folder";
#endif
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B});
    WriteAll(source, N.data);
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    // From here on a file created under a relative name has no folder to go to, so an edit that
    // used the working folder would fail.
    fs::current_path(elsewhere);
    fs::remove(elsewhere);

    // The rows go from A, B to A, N, B by the insertion, to A, B, N by the swap and to B, N by the
    // removal. Each edit passes the count that the one before it left.
    InsertEntry(archive, source, N.name, 2, 0);
    SwapWithNext(archive, 1, 3);
    RemoveEntry(archive, 0, 3);

    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {B, N});
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "source.bin"}));
}

// Working files are called try.slf, try-1.slf and so on. The cases occupy the first of these names
// with unrelated files or with the archive itself, and an edit has to pass over them.
struct TempNameCase {
    const char* what;
    std::string archiveName;
    std::vector<std::string> others;  // unrelated files already in the folder
};

void PrintTo(const TempNameCase& c, std::ostream* os) { *os << c.what; }

class TempNameTest : public EngineTestWithParam<TempNameCase> {};

TEST_P(TempNameTest, EditsWorkAndOtherFilesSurvive) {
    const TempNameCase& c = GetParam();
    const fs::path archive = dir / c.archiveName;
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B});
    WriteAll(source, N.data);
    std::map<std::string, Bytes> others;
    for (std::size_t i = 0; i < c.others.size(); ++i) {
        // Length and content differ from file to file, so one overwritten by an edit or by another
        // file's bytes would be noticed.
        others[c.others[i]] = Pattern(20 + i, static_cast<std::uint8_t>(90 + i));
        WriteAll(dir / c.others[i], others[c.others[i]]);
    }

    InsertEntry(archive, source, N.name, 2, 0);
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {A, N, B});
    // From A, N, B the swap makes N, A, B, and removing row 2 leaves N, A.
    SwapWithNext(archive, 0, 3);
    RemoveEntry(archive, 2, 3);
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {N, A});

    std::set<std::string> expected = {c.archiveName, "source.bin"};
    for (const auto& [name, bytes] : others) {
        expected.insert(name);
        EXPECT_EQ(ReadAll(dir / name), bytes) << name;
    }
    // An exact match of the listing shows both that no unrelated file was lost and that no working
    // file stayed behind.
    EXPECT_EQ(Listing(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TempNameTest,
                         ::testing::Values(TempNameCase{"plain archive", "a.slf", {}},
                                           TempNameCase{"unrelated try slf", "a.slf", {"try.slf"}},
                                           TempNameCase{"unrelated try and try 1", "a.slf", {"try.slf", "try-1.slf"}},
                                           TempNameCase{"archive named try slf", "try.slf", {}},
                                           TempNameCase{"archive named try slf beside try 1", "try.slf", {"try-1.slf"}}),
                         CaseName());

TEST_F(EngineTest, SoleUseKeepsOtherOpenersOut) {
    const fs::path path = dir / "held.slf";
    const Bytes content = Pattern(50, 1);
    WriteAll(path, content);
    const std::string cannotOpen = "FileError: Cannot open file " + path.string();
    const std::string cannotCreate = "FileError: Cannot create file " + path.string();
    struct Second {
        const char* what;
        std::function<void()> open;
    };
    // Each attempt drops its file at once, so a successful one does not stand in the way of the
    // next. The order matters: the expected outcomes below are matched to these by position.
    const std::vector<Second> seconds = {
        {"shared read", [&] { File::Open(path, Access::Read, Share::Shared); }},
        {"shared read-write", [&] { File::Open(path, Access::ReadWrite, Share::Shared); }},
        {"sole-use read", [&] { File::Open(path, Access::Read, Share::SoleUse); }},
        {"sole-use create", [&] { File::Create(path, Share::SoleUse); }},
    };
    struct Case {
        Share held;
        std::vector<std::string> expected;  // per entry of `seconds`
    };
    // Sole use shuts out all four attempts. A shared holder lets other shared openers in, even for
    // writing, but refuses those that ask for sole use, creation included.
    for (const Case& c : {Case{Share::SoleUse, {cannotOpen, cannotOpen, cannotOpen, cannotCreate}},
                          Case{Share::Shared, {"ok", "ok", cannotOpen, cannotCreate}}}) {
        {
            // The inner block ends the holder's life before the content is read back.
            const File holder = File::Open(path, Access::Read, c.held);
            for (std::size_t i = 0; i < seconds.size(); ++i) {
                SCOPED_TRACE(std::string(c.held == Share::SoleUse ? "held for sole use, " : "held shared, ") +
                             seconds[i].what);
                EXPECT_EQ(OutcomeOf(seconds[i].open), c.expected[i]);
            }
        }
        // Read once the holder lets go: on Windows, sole use keeps the test out too.
        EXPECT_EQ(ReadAll(path), content) << "a refused create must not empty the file";
    }
}

TEST_F(EngineTest, EditsAreRefusedWhileAnotherHoldsTheirFiles) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    const Bytes original = BuildAt(archive, {A, B}).bytes;
    WriteAll(source, N.data);
    const std::string refused = "FileError: Cannot open file " + archive.string();
    {
        // A shared reader would not stop another shared opener, so these refusals show that each
        // edit asks for sole use of the archive.
        const File reader = File::Open(archive, Access::Read, Share::Shared);
        EXPECT_EQ(OutcomeOf([&] { InsertEntry(archive, source, N.name, 2, 0); }), refused);
        EXPECT_EQ(OutcomeOf([&] { RemoveEntry(archive, 1, 2); }), refused);
        EXPECT_EQ(OutcomeOf([&] { SwapWithNext(archive, 0, 2); }), refused);
        EXPECT_EQ(OutcomeOf([&] { SortArchive(archive, 2); }), refused);
    }
    {
        // The source is held to the same rule: an insertion refuses a file that someone else has
        // open, even just for reading, and the error names the source and not the archive.
        const File reader = File::Open(source, Access::Read, Share::Shared);
        EXPECT_EQ(OutcomeOf([&] { InsertEntry(archive, source, N.name, 2, 0); }),
                  "FileError: Cannot open file " + source.string());
    }
    {
        const File editor = File::Open(archive, Access::ReadWrite, Share::SoleUse);
        // Listing reports a file it cannot open through its result, whereas extraction throws.
        EXPECT_FALSE(ListArchive(archive).opened);
        EXPECT_EQ(OutcomeOf([&] { ExtractEntry(archive, 1, 2, dir / "out.bin"); }), refused);
        // The refusal has to come before the output file is created, or an empty file would be
        // left behind.
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
    }
    ExpectSameBytes(ReadAll(archive), original);
    EXPECT_FALSE(HasTempArchive(dir.path()));
}

TEST_F(EngineTest, CopyBlockMovesEveryByteOrFails) {
    const Bytes data = Pattern(3 * 1024 * 1024 + 17, 5);  // more than one block of the plain copy
    WriteAll(dir / "from.bin", data);
    const File from = File::Open(dir / "from.bin", Access::Read, Share::Shared);

    File to = File::Create(dir / "to.bin", Share::SoleUse);
    // Source and target positions differ on purpose. Copying size - 5 bytes to position 7 ends at
    // size + 2, which is the length expected below; a copy that mixed up the two positions would
    // not match.
    platform::CopyBlock(from, 5, to, 7, static_cast<std::int64_t>(data.size()) - 5);
    // Closed before reading back, since on Windows sole use would keep the test itself out.
    to.Close();
    const Bytes copied = ReadAll(dir / "to.bin");
    ASSERT_EQ(copied.size(), data.size() + 2);
    EXPECT_TRUE(std::equal(data.begin() + 5, data.end(), copied.begin() + 7));

    const auto size = static_cast<std::int64_t>(data.size());
    // The three pairs ask for one byte more than there is: from the start, from 10 bytes before
    // the end, and from the end itself. A short read has to be an error, not a shorter copy.
    for (const auto& [pos, count] : {std::pair<std::int64_t, std::int64_t>{0, size + 1}, {size - 10, 11}, {size, 1}}) {
        SCOPED_TRACE("copy " + std::to_string(count) + " bytes from " + std::to_string(pos));
        File short_to = File::Create(dir / "short.bin", Share::SoleUse);
        EXPECT_EQ(OutcomeOf([&] { platform::CopyBlock(from, pos, short_to, 0, count); }),
                  "FileError: Stream read error");
    }
}

TEST_F(EngineTest, EditThroughALinkReplacesTheLinkedArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
    // Link and archive live in separate folders, so the listings at the end tell beside which of
    // them a working file was left.
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    const fs::path real = dir / "real" / "a.slf";
    const fs::path link = dir / "links" / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(real, {A, B});
    WriteAll(source, N.data);
    // The target is relative to the link's folder. An edit that resolved it against the working
    // folder would not find the archive.
    fs::create_symlink("../real/a.slf", link);

    // The rows go from A, B to A, B, N, then sorted to A, N, B, then N, B after the removal, and
    // B, N after the swap.
    InsertEntry(link, source, N.name, 2, 1);
    EXPECT_EQ(SortArchive(link, 3).moved, 2u);  // alpha, new, tiles\b
    RemoveEntry(link, 0, 3);
    SwapWithNext(link, 0, 2);

    // Renaming a new archive over the link's own path would have put a regular file in its place
    // and left the real archive unchanged.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("../real/a.slf"));
    ExpectHolds(real, CreatedHeader("TEST.SLF", "test\\"), {B, N});
    EXPECT_EQ(Listing(dir / "real"), std::set<std::string>{"a.slf"});
    EXPECT_EQ(Listing(dir / "links"), std::set<std::string>{"a.slf"});
}

#ifndef _WIN32  // Windows has no named pipes in folders; devices are refused in the Windows tests
TEST_F(EngineTest, NamedPipesAreRefusedWithoutWaiting) {
    const fs::path pipe = dir / "pipe.slf";
    // Opening a pipe normally waits until the other end is opened too. Nobody opens it here, so an
    // engine that did not refuse it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {A, B});
    const Bytes before = ReadAll(archive);

    EXPECT_FALSE(ListArchive(pipe).opened);
    EXPECT_EQ(OutcomeOf([&] { ExtractEntry(pipe, 0, 1, dir / "out.bin"); }), "FileError: Cannot open file " + pipe.string());
    // The pipe is tried as the source as well as the archive, since an insertion opens both.
    EXPECT_EQ(OutcomeOf([&] { InsertEntry(archive, pipe, "pipe.slf", 2, 0); }),
              "FileError: Cannot open file " + pipe.string());
    EXPECT_EQ(OutcomeOf([&] { SwapWithNext(pipe, 0, 2); }), "FileError: Cannot open file " + pipe.string());
    EXPECT_EQ(ReadAll(archive), before);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}
#endif

// On Windows, taking the write rights away sets the read-only attribute.
TEST_F(EngineTest, ReadOnlyArchivesAreNotRebuilt) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B});
    WriteAll(source, N.data);
    fs::permissions(archive, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    // Permission bits do not bind every user, so the test tries the open itself. Opening for both
    // reading and writing neither creates nor empties the file.
    if (std::fstream(archive, std::ios::in | std::ios::out | std::ios::binary)) {
        GTEST_SKIP() << "this user may write read-only files (the superuser, or Wine run by root)";
    }
    const Bytes before = ReadAll(archive);
    const std::string refused = "FileError: Cannot open file " + archive.string();
    // Replacing a file by renaming needs write rights on the folder alone, so a rebuild would
    // succeed on POSIX systems unless the edit first opened the archive itself for writing.
    EXPECT_EQ(OutcomeOf([&] { InsertEntry(archive, source, N.name, 2, 0); }), refused);
    EXPECT_EQ(OutcomeOf([&] { RemoveEntry(archive, 1, 2); }), refused);
    EXPECT_EQ(OutcomeOf([&] { SwapWithNext(archive, 0, 2); }), refused);
    EXPECT_EQ(OutcomeOf([&] { SortArchive(archive, 2); }), refused);
    EXPECT_EQ(ReadAll(archive), before);
}

TEST_F(EngineTest, RebuiltArchiveKeepsItsAccessRights) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps rights in access control lists, not in permission bits";
#endif
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B});
    WriteAll(source, N.data);
    // Unlike anything a new file gets by default.
    const fs::perms rights = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(archive, rights, fs::perm_options::replace);

    // Rows A, N, B follow, and removing row 2 leaves A, N.
    InsertEntry(archive, source, N.name, 2, 0);
    EXPECT_EQ(fs::status(archive).permissions(), rights);
    RemoveEntry(archive, 2, 3);
    EXPECT_EQ(fs::status(archive).permissions(), rights);
    // The swap puts the two out of the game's order; otherwise the sort below would have nothing
    // to move and would not show what happens to the rights.
    SwapWithNext(archive, 0, 2);
    EXPECT_EQ(SortArchive(archive, 2).moved, 2u);
    EXPECT_EQ(fs::status(archive).permissions(), rights);
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {A, N});
}

#ifndef _WIN32  // kills an edit in a child process; Windows keeps no marks on working files
// The working copies of edits that were killed are removed by the next edit
// in their folder; nothing else is: not a file of the same name that
// Tarvelo did not make, not one an edit running meanwhile is writing, not an
// archive that is itself called so and was rebuilt by an edit.
TEST_F(EngineTest, OnlyLeftoversOfKilledEditsAreRemoved) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    BuildAt(archive, {A, B});
    WriteAll(source, N.data);
    const Bytes users = Pattern(30, 4);
    // Takes one of the working names without having been made by an edit, so the name alone must
    // not be a reason to remove a file.
    WriteAll(dir / "try-1.slf", users);  // the person's own file
    // An archive called try-3.slf, rebuilt by an edit.
    BuildAt(dir / "try-3.slf", {A});
    InsertEntry(dir / "try-3.slf", source, N.name, 1, 0);
    const Bytes rebuilt = ReadAll(dir / "try-3.slf");
    // Another, whose edit could not take the working file's mark off: the
    // edit fails and leaves the archive as it was, and renamed to the
    // working name try.slf it is an archive all the same.
    fs::create_directory(dir / "other");
    const Bytes other = BuildAt(dir / "other" / "b.slf", {B}).bytes;
    // Both ways of putting the new archive in place are tried: with renameat2, and with that call
    // failing as it does where exchanging two files is not supported.
    for (const bool noExchange : {false, true}) {
        SCOPED_TRACE(noExchange ? "no exchange" : "exchange");
        SystemCalls script;
        // The mark is an extended attribute of the working file. If it cannot be removed,
        // finishing the edit would leave an archive that a later clean-up takes for a leftover, so
        // the edit has to fail.
        script.AlwaysFail("fremovexattr", EIO);
        if (noExchange) script.AlwaysFail("renameat2", EINVAL);
        EXPECT_EQ(OutcomeOf([&] { InsertEntry(dir / "other" / "b.slf", source, N.name, 1, 0); }),
                  "FileError: Cannot create file " + (dir / "other" / "b.slf").string());
    }
    EXPECT_EQ(ReadAll(dir / "other" / "b.slf"), other);
    EXPECT_EQ(Listing(dir / "other"), std::set<std::string>{"b.slf"});
    fs::rename(dir / "other" / "b.slf", dir / "other" / "try.slf");
    // Zero files removed: the archive now has a working file's name but carries no mark.
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir / "other"), 0);
    EXPECT_EQ(ReadAll(dir / "other" / "try.slf"), other);
    fs::remove_all(dir / "other");

    // An insertion killed while it writes its named working copy leaves it
    // behind (a file system without unnamed files).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must not return into the test, where it would run the parent's checks and clean up
    // the shared folder. It is killed, or leaves through _exit, which skips destructors.
    if (pid == 0) {
        SystemCalls script;
        script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
        // SIGKILL cannot be caught, so no destructor gets to remove the working copy, just as in a
        // real crash.
        script.BeforeEach("copy_file_range", [] { return ::raise(SIGKILL) == 0; });
        InsertEntry(archive, source, N.name, 2, 0);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Makes sure that the child died by a signal; had the insertion finished, there would be no
    // leftover to test with.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(dir / "try.slf"));

    // An edit writing its working copy right now (named try-2.slf).
    std::optional<platform::StagedFile> running;
    {
        // The script covers just the creation of the file, so the swap further down runs with the
        // real system calls.
        SystemCalls script;
        script.AlwaysFail("open_tmpfile", EOPNOTSUPP);
        // try.slf is taken by the leftover and try-1.slf by the person's file, so the third name,
        // try-2.slf, is the first one free.
        running.emplace(dir.path(), [](int i) { return i == 0 ? std::string("try.slf") : "try-" + std::to_string(i) + ".slf"; });
    }
    ASSERT_TRUE(fs::exists(dir / "try-2.slf"));

    // This is the edit that has to clean up: try.slf goes, while try-2.slf stays because its
    // writer is still alive.
    SwapWithNext(archive, 0, 2);

    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"a.slf", "source.bin", "try-1.slf", "try-2.slf", "try-3.slf"}));
    EXPECT_EQ(ReadAll(dir / "try-1.slf"), users);
    EXPECT_EQ(ReadAll(dir / "try-3.slf"), rebuilt);
    // Dropping a staged file that was not put in place removes its working copy, so try-2.slf
    // disappears now and not earlier.
    running.reset();
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "source.bin", "try-1.slf", "try-3.slf"}));
    // The killed insertion left no trace in the archive: A and B were merely swapped, and N is not
    // there.
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {B, A});
}

#endif

}  // namespace
}  // namespace tarvelo
