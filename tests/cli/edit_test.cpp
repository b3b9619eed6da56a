// new, add, replace, update, remove and move: every archive the program writes must be the
// one the engine writes for the same steps, byte for byte; every refused
// edit must leave the archive as it was.
#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "engine/archive_ops.h"
#include "engine/lookup_order.h"
#include "harness.h"

namespace clitest {
namespace {

namespace engine = tarvelo::engine;

// One byte a letter, five in all, while the same word typed in a test's argument is ten bytes of
// UTF-8. Expecting these bytes in an archive therefore shows that the command converted the name
// and did not copy it.
const std::string kKarta1251 = "\xCA\xE0\xF0\xF2\xE0";  // "Карта" in Windows-1251

// A path as update --json prints it.
std::string JsonPath(const fs::path& path) {
    // Escapes the backslash and the quote and nothing else, so it suits paths without control
    // characters. The escape goes in before the character: tiles\b.sti comes out as
    // "tiles\\b.sti", quotes included.
    std::string out = "\"";
    for (const char c : Text(path)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The common starting archive: rows 0, 1 and 2 with 4, 2 and 6 bytes of data. The tests below
// write its count as a literal 3 and its last row as 2, so a fourth entry would upset them. It is
// deliberately usable as an unsorted archive too: c.edt stands after tiles\b.sti, which is why add
// --sorted refuses it.
const std::vector<Entry> kThree = {
    {"a.txt", "AAAA"},
    {"tiles\\b.sti", "BB"},
    {"c.edt", "CCCCCC"},
};

// ------------------------------------------------------------------- new

TEST_F(CliTest, NewWritesTheEngineHeaderAndReplacesOnlyWithForce) {
    // The pattern of most tests here: the command writes got, the engine called directly writes
    // want, and the bytes must agree. Both files bear the same name in separate folders, so
    // nothing that depends on the file's name can make them differ.
    const fs::path got = Folder("got") / "Maps.slf";
    const fs::path want = Folder("want") / "Maps.slf";
    engine::CreateArchive(want);

    RunResult r = RunCli({"new", got.string()}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    // Joining the two streams checks in one step that success prints nothing on either of them.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));

    // The text in the way is no archive, so the refusal has to come from the file being there, not
    // from what it holds, and the untouched bytes are easy to recognise afterwards.
    WriteBytes(got, "not an archive");
    r = RunCli({"new", got.string()}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(got), "not an archive");

    // The same text is still at the path. Equality with want then shows that --force starts the
    // file afresh and keeps nothing of the old content.
    r = RunCli({"new", got.string(), "--force"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
}

TEST_F(CliTest, NewFailsWhereNoFileCanBeWritten) {
    // With --force a taken name is no longer a reason to refuse, so this folder tests that force
    // replaces files and does not clear a folder away.
    Folder("a-folder.slf");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::uint64_t fileSizeLimit = 0;  // a full disk
    };
    // The paths are relative to root, where the command runs, and the messages must repeat them as
    // given. Reason() supplies the part of the text that depends on the system; "File too large"
    // can be spelled out because that case runs just where a size limit can be set. Its 100 bytes
    // are too few for even an empty archive.
    const std::vector<Case> cases = {
        {{"new", "missing/x.slf"}, "tarvelo-cli: Cannot create file missing/x.slf: " + Reason(Why::NoSuchFolder) + "\n"},
        {{"new", "a-folder.slf", "--force"}, "tarvelo-cli: Cannot create file a-folder.slf: " + Reason(Why::IsAFolder) + "\n"},
        {{"new", "full.slf"}, "tarvelo-cli: Stream write error: File too large\n", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The test for a limit above 0 keeps the other two cases running on systems where file
        // sizes cannot be limited.
        if (c.fileSizeLimit > 0 && !kCanLimitFileSize) continue;
        const RunResult r = RunCli(c.args, root, false, c.fileSizeLimit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        // All three checks run after each case. The first also shows that new does not create the
        // missing folder of its target.
        EXPECT_FALSE(fs::exists(root / "missing"));
        EXPECT_TRUE(fs::is_directory(root / "a-folder.slf"));
        EXPECT_FALSE(fs::exists(root / "full.slf")) << "a failed new leaves no broken archive behind";
    }
}

// ------------------------------------------------------------------- add

struct Insert {
    std::string source;  // file name in the sources folder
    std::string name;    // stored bytes
    // The row the new entry goes after, -1 for before all rows. It counts in the archive as it
    // stands at that step, with the earlier inserts already in: one.txt after row 2 becomes row 3,
    // so two.bin then goes after row 3.
    int row;
};

// Each case starts from two equal archives. One gets a single add command with all its files, the
// other one engine insertion per file at rows worked out by hand, and the results must be the same
// bytes.
TEST_F(CliTest, AddInsertsWhatTheEngineInserts) {
    const fs::path src = Folder("src");
    WriteBytes(src / "one.txt", "11111");
    WriteBytes(src / "two.bin", "2");
    WriteBytes(src / U8("Карта.txt"), "xyz");
    WriteBytes(src / "empty.dat", "");
    // Each file holds its own name as its content, so data stored under the wrong name would show
    // in the byte comparison.
    for (const char* file : {"B.txt", "_x.txt", "Z.txt"}) WriteBytes(src / file, file);
    // Already in the game's lookup order, as --sorted demands; kThree is not and would be refused.
    const std::vector<Entry> sorted = {{"a.txt", "AAAA"}, {"c.txt", "CC"}, {"tiles\\b.sti", "BB"}};

    struct Case {
        std::string what;
        std::vector<Entry> base;
        std::vector<std::string> args;  // after "add ARCHIVE"; sources are relative to src
        std::vector<Insert> inserts;
        // The default lets the cases without --sorted leave this out, and an empty text skips the
        // list and verify runs at the end of the loop.
        std::string list = {};  // --sorted: the names afterwards, an archive verify passes
    };
    const std::vector<Case> cases = {
        {"without --after the files go after the last row, each after the one before",
         kThree, {"one.txt", "two.bin"}, {{"one.txt", "one.txt", 2}, {"two.bin", "two.bin", 3}}},
        {"--after -1 puts the first file before all rows", kThree, {"--after", "-1", "one.txt", "two.bin"},
         {{"one.txt", "one.txt", -1}, {"two.bin", "two.bin", 0}}},
        {"--after a middle row", kThree, {"--after", "0", "one.txt"}, {{"one.txt", "one.txt", 0}}},
        {"into an empty archive", {}, {"two.bin", "one.txt"}, {{"two.bin", "two.bin", -1}, {"one.txt", "one.txt", 0}}},
        {"--prefix is put in front unchanged", kThree, {"--prefix", "tiles\\", "one.txt", "two.bin"},
         {{"one.txt", "tiles\\one.txt", 2}, {"two.bin", "tiles\\two.bin", 3}}},
        {"--name in Cyrillic is stored in Windows-1251", kThree, {"--name", "Карта\\гора.sti", "one.txt"},
         {{"one.txt", kKarta1251 + "\\\xE3\xEE\xF0\xE0.sti", 2}}},
        {"a Cyrillic file name is stored in Windows-1251", kThree, {"Карта.txt"},
         {{"Карта.txt", kKarta1251 + ".txt", 2}}},
        {"--codepage names another code page", kThree, {"--codepage", "KOI8-R", "--name", "Я", "one.txt"},
         {{"one.txt", "\xF1", 2}}},
        {"--raw stores the bytes as given", kThree, {"--raw", "--name", "Я", "one.txt"}, {{"one.txt", "\xD0\xAF", 2}}},
        {"an empty file", kThree, {"--after", "1", "empty.dat"}, {{"empty.dat", "empty.dat", 1}}},
        // With --sorted each file goes where the game's binary search looks for it.
        {"--sorted puts each file at its own row, the ones before it already in", sorted,
         {"--sorted", "Z.txt", "B.txt", "_x.txt"},
         {{"Z.txt", "Z.txt", 2}, {"B.txt", "B.txt", 0}, {"_x.txt", "_x.txt", -1}},
         "_x.txt\na.txt\nB.txt\nc.txt\ntiles\\b.sti\nZ.txt\n"},
        {"--sorted: a name that starts another sorts before it", sorted, {"--sorted", "--name", "c", "one.txt"},
         {{"one.txt", "c", 0}}, "a.txt\nc\nc.txt\ntiles\\b.sti\n"},
        {"--sorted: _ after \\", sorted, {"--sorted", "--prefix", "tiles_", "one.txt"},
         {{"one.txt", "tiles_one.txt", 2}}, "a.txt\nc.txt\ntiles\\b.sti\ntiles_one.txt\n"},
        {"--sorted: Cyrillic after every ASCII name", sorted, {"--sorted", "--name", "Карта.sti", "one.txt"},
         {{"one.txt", kKarta1251 + ".sti", 2}}, "a.txt\nc.txt\ntiles\\b.sti\nКарта.sti\n"},
        {"--sorted into an empty archive", {}, {"--sorted", "Z.txt", "B.txt"},
         {{"Z.txt", "Z.txt", -1}, {"B.txt", "B.txt", -1}}, "B.txt\nZ.txt\n"},
    };
    // Numbers a folder pair for each case, so neither an archive nor a leftover of one case can be
    // seen by the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(n++);
        const fs::path got = Folder(folder + "/got") / "data.slf";
        const fs::path want = Folder(folder + "/want") / "data.slf";
        MakeArchive(got, c.base);
        MakeArchive(want, c.base);
        // The engine is told how many entries the archive holds before each insertion. The loop
        // below passes the count and then raises it: a base of three gives 3 for the first file
        // and 4 for the second, an empty base 0 and 1.
        auto count = static_cast<std::uint16_t>(c.base.size());
        for (const Insert& i : c.inserts) engine::InsertEntry(want, src / U8(i.source), i.name, count++, i.row);

        // The command runs in src, so the cases can name their files without a folder.
        std::vector<std::string> args = {"add", got.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, src);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(ReadBytes(got), ReadBytes(want));
        EXPECT_EQ(LeftoverTemporaries(got.parent_path()), std::vector<std::string>{});
        // The rows in inserts are worked out by hand, so agreement with the engine alone would not
        // prove the order right. The listing and verify check it independently of those rows.
        if (!c.list.empty()) {
            EXPECT_EQ(RunCli({"list", got.string()}, root).out, c.list);
            EXPECT_EQ(RunCli({"verify", got.string()}, root).status, 0);
        }
    }
}

TEST_F(CliTest, AddRefusesAndLeavesTheArchiveAsItWas) {
    const fs::path src = Folder("src");
    WriteBytes(src / "one.txt", "11111");
    WriteBytes(src / "two.bin", "2");
    // The archive lies among the sources so that one case can offer it to itself, and under
    // another spelling, ./data.slf.
    const fs::path archive = src / "data.slf";
    MakeArchive(archive, kThree);
    const std::string before = ReadBytes(archive);

    struct Case {
        std::vector<std::string> args;  // after "add ARCHIVE"
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"nothere.txt"}, 1, "Cannot open file nothere.txt"},
        {{"one.txt", "nothere.txt"}, 1, "Cannot open file nothere.txt"},  // checked before the first goes in
        {{"."}, 1, "is not a regular file"},
        {{"one.txt", "./data.slf"}, 1, "the archive cannot be added to itself"},
        {{"--after", "3", "one.txt"}, 1, "row 3 does not exist"},
        {{"--after", "-2", "one.txt"}, 1, "row -2 does not exist"},
        {{"--name", "日本.txt", "one.txt"}, 1, "cannot be written in the code page WINDOWS-1251"},
        {{"--name", std::string(256, 'n'), "one.txt"}, 1, "at most 255"},
        {{"--name", "", "one.txt"}, 1, "cannot be empty"},
        // Names the command's own extraction refuses are not added either.
        {{"--name", "..\\..\\evil.exe", "one.txt"}, 1, "cannot be added: it climbs out of the folder through \"..\""},
        {{"--prefix", "../", "one.txt"}, 1, "\"..\\one.txt\" cannot be added: it climbs out"},
        {{"--name", "C:x.txt", "one.txt"}, 1, "cannot be added: it starts with a drive letter"},
        {{"--name", "/etc/x", "one.txt"}, 1, "cannot be added: it is an absolute name"},
        {{"--expect-name", "a.txt", "one.txt"}, 2, "--expect-name requires --after"},
        {{"--after", "-1", "--expect-name", "a.txt", "one.txt"}, 2, "--after -1 names none"},
        {{"--name", "x", "one.txt", "two.bin"}, 2, "--name"},
        {{"--name", "x", "--prefix", "p\\", "one.txt"}, 2, "excludes"},
        {{"--after", "x", "one.txt"}, 2, "--after"},
        {{}, 2, "FILE is required"},
        {{"--sorted", "one.txt"}, 1, "data.slf is not in the game's lookup order"},
        {{"--sorted", "--after", "0", "one.txt"}, 2, "excludes"},
    };
    for (const Case& c : cases) {
        // One case has no arguments at all, and front() and back() must not be called on an empty
        // vector.
        SCOPED_TRACE(c.args.empty() ? std::string("no file") : c.args.front() + " " + c.args.back());
        std::vector<std::string> args = {"add", "data.slf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, src);
        EXPECT_EQ(r.status, c.status);
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this tests that the message begins with the program's name.
        EXPECT_EQ(r.err.rfind("tarvelo-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(archive), before);
        EXPECT_EQ(LeftoverTemporaries(src), std::vector<std::string>{});
    }
    // A damaged archive has no right row, whatever the number of files.
    WriteBytes(src / "short.slf", std::string(100, '\0'));
    // The element type of the braced list is deduced from its first item, so that one is spelled
    // out in full and the second can be bare braces.
    for (const std::vector<std::string>& files : {std::vector<std::string>{"one.txt"}, {"one.txt", "two.bin"}}) {
        std::vector<std::string> args = {"add", "short.slf", "--sorted"};
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = RunCli(args, src);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarvelo-cli: short.slf is damaged, so no row is the right one (see verify)\n");
        EXPECT_EQ(ReadBytes(src / "short.slf"), std::string(100, '\0'));
    }
}

// Several files are added as one edit: when a later file fails on its way
// in, the archive keeps none of them and the message says so.
TEST_F(CliTest, AddOfSeveralFilesIsAllOrNothing) {
    const fs::path src = Folder("src");
    WriteBytes(src / "one.txt", "11111");
    WriteBytes(src / "two.bin", "2");
    const fs::path got = Folder("got") / "data.slf";
    const fs::path want = Folder("want") / "data.slf";
    MakeArchive(got, kThree);
    MakeArchive(want, kThree);

    // Another program holds two.bin for its sole use.
    std::optional<SoleUseHold> held(std::in_place, src / "two.bin");
    const RunResult r = RunCli({"add", got.string(), "one.txt", "two.bin"}, src);
    // Released here and not at the end of the test, because the last part has both the command and
    // the engine read two.bin.
    held.reset();

    EXPECT_EQ(r.status, 1);
    // one.txt could be read and two.bin could not, so the closing words tell the user that the
    // first file did not go in either.
    EXPECT_EQ(r.err, "tarvelo-cli: Cannot open file two.bin: in use by another program (nothing was added)\n");
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    EXPECT_EQ(LeftoverTemporaries(got.parent_path()), std::vector<std::string>{});
    // Counts whatever is in the folder, so a leftover under any name is noticed. The one item
    // allowed is data.slf itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(got.parent_path()), fs::directory_iterator{}), 1);

    // A disk that fills up after the first file: the same.
    if (kCanLimitFileSize) {
    // The limit is taken from the archive's present size and leaves 295 bytes of room, 5 of them
    // for the content of one.txt. Three files are named, so the room gives out while the later
    // ones are going in. Changing the size of one.txt means changing this sum as well.
    const RunResult full = RunCli({"add", got.string(), "one.txt", "two.bin", "one.txt"}, src, false,
                                  fs::file_size(got) + 5 + 280 + 10);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("Stream write error: File too large (nothing was added)"), std::string::npos)
        << full.err;
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    EXPECT_EQ(std::distance(fs::directory_iterator(got.parent_path()), fs::directory_iterator{}), 1);
    }

    // And when all goes in, the result is what one insertion after another gives.
    ASSERT_EQ(RunCli({"add", got.string(), "one.txt", "two.bin"}, src).status, 0);
    // The archive held three entries, so one.txt goes after row 2 and two.bin, with four entries
    // there, after row 3. The comparison also relies on the failed runs above having left got
    // exactly as it was.
    engine::InsertEntry(want, src / "one.txt", "one.txt", 3, 2);
    engine::InsertEntry(want, src / "two.bin", "two.bin", 4, 3);
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    EXPECT_EQ(std::distance(fs::directory_iterator(got.parent_path()), fs::directory_iterator{}), 1);
}

// A name the game could not tell from another would hide one of the two.
TEST_F(CliTest, AddSortedRefusesNamesTheGameCannotTellApart) {
    const fs::path src = Folder("src");
    WriteBytes(src / "one.txt", "1");
    // On a disk blind to case this writes one.txt a second time instead of making another file.
    // The test does not depend on which happens, since the refusal concerns the names given on the
    // command line.
    WriteBytes(src / "ONE.TXT", "2");
    const fs::path archive = src / "data.slf";
    // Kept in lookup order, because --sorted refuses an archive that is not and the names would
    // then not be what is reported.
    MakeArchive(archive, {{"a.txt", "AAAA"}, {"c.txt", "CC"}});
    const std::string before = ReadBytes(archive);
    struct Case {
        std::vector<std::string> args;  // after "add data.slf --sorted"
        std::string message;
    };
    // The first case clashes with an entry in the archive, which the message names by its row. The
    // second clashes between two files of the same command; neither has a row yet, so both are
    // given by name.
    const std::vector<Case> cases = {
        {{"--name", "A.TXT", "one.txt"},
         "tarvelo-cli: the game cannot tell \"A.TXT\" apart from row 0 (a.txt): it would read only one of them\n"},
        {{"one.txt", "ONE.TXT"},
         "tarvelo-cli: the game cannot tell \"ONE.TXT\" apart from \"one.txt\": it would read only one of them\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {"add", "data.slf", "--sorted"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, src);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(ReadBytes(archive), before);
    }
}

// ------------------------------------------------------------------ sort

TEST_F(CliTest, SortWritesWhatTheEngineSortsAndThenNothing) {
    // Holds an empty entry, so that one without data is sorted along with the rest.
    const std::vector<Entry> unsorted = {
        {"tiles\\b.sti", "BB"}, {"Z.txt", "Z"}, {"_x", "xx"}, {"a.txt", "AAAA"}, {"tiles_c", ""},
    };
    const fs::path got = Folder("got") / "data.slf";
    const fs::path want = Folder("want") / "data.slf";
    MakeArchive(got, unsorted);
    MakeArchive(want, unsorted);
    // The sorted order is _x, a.txt, tiles\b.sti, tiles_c, Z.txt. The old rows 0 to 4 go to 2, 4,
    // 0, 1 and 3; none stays in place, hence five moved.
    EXPECT_EQ(engine::SortArchive(want, 5).moved, 5u);

    const RunResult r = RunCli({"sort", got.string()}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    EXPECT_EQ(RunCli({"list", got.string()}, root).out, "_x\na.txt\ntiles\\b.sti\ntiles_c\nZ.txt\n");
    EXPECT_EQ(RunCli({"verify", got.string()}, root).out, got.string() + ": sound, 5 entries\n");
    EXPECT_EQ(LeftoverTemporaries(got.parent_path()), std::vector<std::string>{});

    // A sorted archive is left alone: not even replaced by a copy of itself,
    // which would carry a new modification time.
    // Taken from the file's own time, so that every file system can hold it exactly.
    const fs::file_time_type old = fs::last_write_time(got) - std::chrono::hours(24 * 365);
    // Set back by 365 days, so that a rewrite, which would stamp the present time, cannot be
    // missed however coarse the file system's clock is.
    fs::last_write_time(got, old);
    const RunResult again = RunCli({"sort", got.string()}, root);
    EXPECT_EQ(again.status, 0) << again.err;
    // Equal bytes alone would not do here, since a sorted archive written again would hold the
    // same ones. The kept time is what shows that no write took place.
    EXPECT_EQ(fs::last_write_time(got), old);
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
}

TEST_F(CliTest, SortWarnsOfEqualNamesAndRefusesDamagedArchives) {
    const fs::path archive = root / "data.slf";
    // A and a compare as equal and stand in rows 1 and 2. After the sort they are rows 0 and 1,
    // which are the numbers the warning gives, and A is still ahead of a: equal names keep their
    // order.
    MakeArchive(archive, {{"b", "B"}, {"A", "1"}, {"a", "2"}});
    const RunResult r = RunCli({"sort", "data.slf"}, root);
    // Equal names are a warning and no error: the archive is sorted all the same and the status
    // stays 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "tarvelo-cli: warning: rows 0 (A) and 1 (a) hold names the game cannot tell apart; it reads only one "
              "of them\n");
    EXPECT_EQ(RunCli({"list", "data.slf"}, root).out, "A\na\nb\n");

    // Entry 0 covers bytes 532 to 535, the four bytes given. Entry 1 claims 400 bytes from 536 on,
    // where no data is left. The names are out of order, so there is something to sort, and the
    // damage must be found before anything is moved.
    MakeRawArchive(archive, "AAAA", {{"b.txt", 532, 4}, {"a.txt", 536, 400}});
    const std::string before = ReadBytes(archive);
    const RunResult damaged = RunCli({"sort", "data.slf"}, root);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err,
              "tarvelo-cli: The archive is damaged: the data of entry 1 (a.txt) lies outside the data area\n");
    EXPECT_EQ(ReadBytes(archive), before);
}

// --------------------------------------------------------------- replace

TEST_F(CliTest, ReplaceWritesWhatTheEngineWrites) {
    struct Case {
        std::vector<std::string> args;  // after the archive
        int row;                        // the row the engine replaces
        std::string file;
    };
    // --name finds an entry without regard to ASCII case and takes a slash for a backslash, so
    // C.EDT is row 2 and tiles/b.sti row 1. It stands before the file in one case and after it in
    // the other, as both orders are allowed.
    const std::vector<Case> cases = {
        {{"0", "new.bin"}, 0, "new.bin"},
        {{"2", "new.bin"}, 2, "new.bin"},
        {{"1", "empty.bin"}, 1, "empty.bin"},
        {{"--name", "C.EDT", "new.bin"}, 2, "new.bin"},        // the game's comparison: ASCII letters in either case
        {{"new.bin", "--name", "tiles/b.sti"}, 1, "new.bin"},  // '/' is the game's '\'
    };
    WriteBytes(root / "new.bin", "the new bytes");
    WriteBytes(root / "empty.bin", "");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::string folder = "case" + std::to_string(n++);
        const fs::path got = Folder(folder + "/got") / "data.slf";
        const fs::path want = Folder(folder + "/want") / "data.slf";
        MakeArchive(got, kThree);
        MakeArchive(want, kThree);
        // The last argument is the number of entries in the archive, three for kThree; a
        // replacement does not change it.
        engine::ReplaceEntry(want, c.row, root / c.file, 3);
        std::vector<std::string> args = {"replace", got.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());

        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    }
}

TEST_F(CliTest, ReplaceRefusesAndLeavesTheArchiveAsItWas) {
    const fs::path archive = root / "data.slf";
    // Rows 0 and 2 are one name to the game, so looking up a.TXT finds two entries and has to be
    // refused. A lookup by row is not affected.
    MakeArchive(archive, {{"a.txt", "AAAA"}, {"tiles\\b.sti", "BB"}, {"A.TXT", "CCCCCC"}});
    const std::string before = ReadBytes(archive);
    WriteBytes(root / "new.bin", "new");
    Folder("folder");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // b.sti finds nothing although tiles\b.sti is there: the whole stored name is compared, folder
    // included. As with add, status 1 is a refused edit and status 2 a wrong command line.
    const std::vector<Case> cases = {
        {{"replace", "data.slf", "3", "new.bin"}, 1, "row 3 does not exist: the archive has 3 entries, rows 0 to 2"},
        {{"replace", "data.slf", "0", "missing.bin"}, 1, "Cannot open file missing.bin: " + Reason(Why::NoSuchFile)},
        {{"replace", "data.slf", "0", "folder"}, 1, "folder is not a regular file"},
        {{"replace", "data.slf", "0", "data.slf"}, 1, "cannot be replaced by the archive itself"},
        {{"replace", "data.slf", "--name", "b.sti", "new.bin"}, 1, "no entry of data.slf is called \"b.sti\""},
        {{"replace", "data.slf", "--name", "a.TXT", "new.bin"}, 1,
         "more than one entry is called \"a.TXT\" (row 0 (a.txt), row 2 (A.TXT)); give the ROW instead"},
        {{"replace", "data.slf", "1", "new.bin", "--expect-name", "a.txt"}, 1, "row 1 now holds tiles\\b.sti, not a.txt"},
        {{"replace", "data.slf", "0", "new.bin", "--name", "a.txt"}, 2, "--name takes the place of ROW"},
        {{"replace", "data.slf", "new.bin"}, 2, "give the ROW of the entry to replace and the FILE"},
        {{"replace", "data.slf", "one", "new.bin"}, 2, "ROW: one is not a row number"},
        {{"replace", "data.slf", "--name", "a.txt", "new.bin", "--expect-name", "a.txt"}, 2, "excludes"},
    };
    for (const Case& c : cases) {
        // Reading args[2] needs at least three arguments in each case; the shortest one has
        // exactly three.
        SCOPED_TRACE(c.args[2] + " " + c.args.back());
        const RunResult r = RunCli(c.args, root);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(archive), before);
        EXPECT_TRUE(LeftoverTemporaries(root).empty());
    }
}

// ---------------------------------------------------------------- update

TEST_F(CliTest, UpdateWritesWhatTheEngineWritesAndSaysWhatItDid) {
    const fs::path folder = Folder("folder");
    WriteBytes(folder / "A.TXT", "AAAA");  // the same bytes as a.txt
    fs::create_directories(folder / "tiles");
    WriteBytes(folder / "tiles" / "b.sti", "new bytes");
    fs::create_directories(folder / "new");
    WriteBytes(folder / "new" / "x.bin", "x");
    const fs::path got = Folder("got") / "data.slf";
    const fs::path want = Folder("want") / "data.slf";
    MakeArchive(got, kThree);
    MakeArchive(want, kThree);
    const std::string before = ReadBytes(got);
    // The files are handed over in the order of their names, with new\x.bin before tiles\b.sti,
    // while the command prints its table by row. The last argument is again the count of entries
    // before the edit.
    engine::UpdateEntries(want, {{folder / "A.TXT", "A.TXT"}, {folder / "new" / "x.bin", "new\\x.bin"},
                                 {folder / "tiles" / "b.sti", "tiles\\b.sti"}},
                          3);
    // A.TXT matches a.txt in row 0 and has the same four bytes, so it is left, and it is shown in
    // the folder's spelling. b.sti differs from BB and is replaced. x.bin is new and takes row 3,
    // behind c.edt in row 2. No file in the folder matches c.edt; it stays in the archive and is
    // not mentioned.
    const std::string table = "left\t0\tA.TXT\nreplaced\t1\ttiles\\b.sti\nadded\t3\tnew\\x.bin\n";

    // The dry run comes first, while there is still something to change. It must print the same
    // table as the real run after it, so it can be relied on as a forecast.
    RunResult r = RunCli({"update", got.string(), folder.string(), "--dry-run"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, table + "1 replaced, 1 added, 1 left (dry run: nothing was written)\n");
    EXPECT_EQ(ReadBytes(got), before);

    r = RunCli({"update", got.string(), folder.string()}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, table + "1 replaced, 1 added, 1 left\n");
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));

    // Again: everything is as the folder has it now.
    r = RunCli({"update", got.string(), folder.string(), "--json"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    // written is false although this is no dry run: nothing differed, so there was nothing to
    // write. x.bin has become an ordinary entry and counts as left. c.edt is absent here too,
    // hence the jump from row 1 to row 3.
    EXPECT_EQ(r.out, "{\n  \"dryRun\": false,\n  \"written\": false,\n  \"replaced\": 0,\n  \"added\": 0,\n"
                     "  \"left\": 3,\n  \"entries\": [\n"
                     "    {\"row\": 0, \"action\": \"left\", \"name\": \"A.TXT\", \"file\": " +
                         JsonPath(folder / "A.TXT") + "},\n"
                     "    {\"row\": 1, \"action\": \"left\", \"name\": \"tiles\\\\b.sti\", \"file\": " +
                         JsonPath(folder / "tiles" / "b.sti") + "},\n"
                     "    {\"row\": 3, \"action\": \"left\", \"name\": \"new\\\\x.bin\", \"file\": " +
                         JsonPath(folder / "new" / "x.bin") + "}\n  ]\n}\n");
    EXPECT_EQ(ReadBytes(got), ReadBytes(want));
}

// An archive kept in the folder it is updated from is no entry of its own.
TEST_F(CliTest, UpdateLeavesOutTheArchiveInItsFolder) {
    const fs::path folder = Folder("folder");
    MakeArchive(folder / "data.slf", kThree);
    WriteBytes(folder / "c.edt", "new");
    // Had the archive been taken for one of the folder's files, the output would show an entry
    // added; 0 added and the three names below rule that out.
    const RunResult r = RunCli({"update", "folder/data.slf", "folder"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "replaced\t2\tc.edt\n1 replaced, 0 added, 0 left\n");
    const engine::ListResult listed = engine::ListArchive(folder / "data.slf");
    EXPECT_EQ(listed.names, (std::vector<std::string>{"a.txt", "tiles\\b.sti", "c.edt"}));
}

TEST_F(CliTest, UpdateRefusesAndLeavesTheArchiveAsItWas) {
    const fs::path archive = root / "data.slf";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::function<void(const fs::path& folder)> fill;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a name too long", kThree,
         [](const fs::path& f) {
             // The entry's name would be 200 + 1 + 64 = 265 bytes, over the 255 allowed. It is
             // split between a folder and a file because many file systems limit a single name to
             // 255 bytes, so one long name could not be created.
             fs::create_directories(f / std::string(200, 'd'));
             WriteBytes(f / std::string(200, 'd') / (std::string(60, 'n') + ".bin"), "x");
         },
         "bytes; an entry name holds at most 255"},
        {"a link", kThree,
         [](const fs::path& f) {
             // A valid change beside the link. It must not reach the archive either, since one
             // refused file stops the whole update.
             WriteBytes(f / "c.edt", "new");
             // The target is relative to the link's own folder, so the link leads to a readable
             // file. It is refused for being a link, not for being broken.
             fs::create_symlink("c.edt", f / "link.bin");
         },
         "link.bin is not a regular file"},
        {"two files that are one name to the game", kThree,
         [](const fs::path& f) {
             WriteBytes(f / "new.bin", "1");
             WriteBytes(f / "NEW.BIN", "2");
         },
         "are one name to the game"},
        {"two entries that are one name to the game", {{"a.txt", "A"}, {"A.TXT", "B"}},
         [](const fs::path& f) { WriteBytes(f / "a.txt", "new"); },
         "holds more than one entry called a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // No links without rights Wine's user lacks; a name over 255 bytes
        // needs a path over the 260 characters a Windows program reaches
        // without long-path support; and on a disk blind to case NEW.BIN is
        // new.bin written again, not a second file.
        const std::string what = c.what;
        // The label is copied into a std::string first because comparing a const char* with a
        // literal would compare addresses. On Windows this leaves the case of two entries with one
        // name.
        if (what == "a link" || what == "a name too long" || what == "two files that are one name to the game") continue;
#endif
        // Files left from the case before could cause its refusal again under the next case's
        // label. On the first pass there is no such folder, which remove_all accepts.
        fs::remove_all(root / "folder");
        const fs::path folder = Folder("folder");
        c.fill(folder);
        MakeArchive(archive, c.entries);
        const std::string before = ReadBytes(archive);
        const RunResult r = RunCli({"update", "data.slf", "folder"}, root);
        EXPECT_EQ(r.status, 1);
        // A refused update prints no table, not even for the files that came before the one it
        // stopped at.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(archive), before);
        EXPECT_TRUE(LeftoverTemporaries(root).empty());
    }
    // The archive is still the last case's, with both a.txt and A.TXT in it, yet the missing
    // folder is what gets reported.
    const RunResult r = RunCli({"update", "data.slf", "nothere"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: nothere is not a folder\n");
}

// ---------------------------------------------------------------- remove

TEST_F(CliTest, RemoveDeletesTheRowTheEngineDeletes) {
    // Each row gets its own pair of archives, so the first, middle and last rows are all removed
    // from an archive of three.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const fs::path got = Folder("got" + std::to_string(row)) / "data.slf";
        const fs::path want = Folder("want" + std::to_string(row)) / "data.slf";
        MakeArchive(got, kThree);
        MakeArchive(want, kThree);
        engine::RemoveEntry(want, row, 3);

        const RunResult r = RunCli({"remove", got.string(), std::to_string(row)}, root);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    }
}

// ------------------------------------------------------------------ move

TEST_F(CliTest, MoveExchangesNeighboursLikeTheEngine) {
    struct Case {
        std::string row;
        std::string direction;
        int swapRow;  // the upper of the two rows exchanged
    };
    // Moving row r up exchanges r - 1 and r, moving it down r and r + 1; the engine is given the
    // upper row of the pair. Thus "1 --up" and "0 --down" are the same exchange of rows 0 and 1.
    const std::vector<Case> cases = {{"1", "--up", 0}, {"2", "--up", 1}, {"0", "--down", 0}, {"1", "--down", 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row + " " + c.direction);
        const std::string folder = "case" + std::to_string(n++);
        const fs::path got = Folder(folder + "/got") / "data.slf";
        const fs::path want = Folder(folder + "/want") / "data.slf";
        MakeArchive(got, kThree);
        MakeArchive(want, kThree);
        engine::SwapWithNext(want, c.swapRow, 3);

        const RunResult r = RunCli({"move", got.string(), c.row, c.direction}, root);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(ReadBytes(got), ReadBytes(want));
    }
}

// --expect-name: a script that listed the archive acts on the entry it saw
// or on none, even when another program reordered the archive meanwhile
// without changing its count. Names go through the code page like others.
TEST_F(CliTest, ExpectNameActsOnlyOnTheEntryNamed) {
    const fs::path src = Folder("src");
    WriteBytes(src / "one.txt", "11111");
    // The Cyrillic name is stored as Windows-1251 bytes, while the arguments and messages below
    // use UTF-8, so both directions of the conversion are covered.
    const std::vector<Entry> entries = {{"a.txt", "AAAA"}, {kKarta1251 + ".edt", "BB"}, {"c.edt", "CCCCCC"}};
    struct Case {
        std::vector<std::string> args;  // the archive is src/data.slf
        int status;
        std::string message;  // in standard error; empty: none
    };
    // Unlike the --name of replace, --expect-name is exact about case: C.EDT does not pass for
    // c.edt. A name that the code page cannot express is refused for that reason and is not
    // treated as a mere mismatch.
    const std::vector<Case> cases = {
        {{"remove", "data.slf", "1", "--expect-name", "Карта.edt"}, 0, ""},
        {{"remove", "data.slf", "1", "--expect-name", "a.txt"}, 1,
         "row 1 now holds Карта.edt, not a.txt"},
        {{"move", "data.slf", "1", "--down", "--expect-name", "Карта.edt"}, 0, ""},
        {{"move", "data.slf", "0", "--down", "--expect-name", "c.edt"}, 1, "row 0 now holds a.txt, not c.edt"},
        {{"add", "data.slf", "one.txt", "--after", "2", "--expect-name", "c.edt"}, 0, ""},
        {{"add", "data.slf", "one.txt", "--after", "2", "--expect-name", "C.EDT"}, 1, "row 2 now holds c.edt, not C.EDT"},
        {{"remove", "data.slf", "1", "--expect-name", "日本"}, 1, "cannot be written in the code page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        // Built anew for each case because the accepted ones change it, which would shift the rows
        // for those that follow.
        MakeArchive(src / "data.slf", entries);
        const std::string before = ReadBytes(src / "data.slf");
        const RunResult r = RunCli(c.args, src);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
            // It is enough here that something changed; what remove, move and add write is
            // compared with the engine in the tests above.
            EXPECT_NE(ReadBytes(src / "data.slf"), before);
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(ReadBytes(src / "data.slf"), before);
        }
    }
}

TEST_F(CliTest, RemoveAndMoveRefuseRowsThatDoNotExist) {
    const fs::path archive = root / "data.slf";
    MakeArchive(archive, kThree);
    const std::string before = ReadBytes(archive);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // -1 is read as a row number and not as an option, so it ends as a row that does not exist,
    // with status 1, while a word such as "one" is a usage error with status 2.
    const std::vector<Case> cases = {
        {{"remove", "data.slf", "3"}, 1, "row 3 does not exist: the archive has 3 entries, rows 0 to 2"},
        {{"remove", "data.slf", "-1"}, 1, "row -1 does not exist"},
        {{"remove", "data.slf", "one"}, 2, "ROW"},
        {{"move", "data.slf", "0", "--up"}, 1, "row 0 is the first row; it cannot move up"},
        {{"move", "data.slf", "2", "--down"}, 1, "row 2 is the last row; it cannot move down"},
        {{"move", "data.slf", "3", "--up"}, 1, "row 3 does not exist"},
        {{"move", "data.slf", "1"}, 2, "exactly one of --up and --down"},
        {{"move", "data.slf", "1", "--up", "--down"}, 2, "excludes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const RunResult r = RunCli(c.args, root);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(archive), before);
    }

    const fs::path empty = root / "empty.slf";
    // An archive without entries has its own message, as there is no range of rows to name.
    MakeArchive(empty, {});
    const RunResult r = RunCli({"remove", "empty.slf", "0"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: row 0 does not exist: the archive has no entries\n");
}

// The rows a command names are checked by its edit, on the archive as the
// edit holds it; what the edit refuses reads word for word as the command
// line has always said it, whether one file is added or several.
TEST_F(CliTest, RowsAndCountsTheEditRefusesReadAsBefore) {
    const fs::path archive = root / "data.slf";
    MakeArchive(archive, kThree);
    WriteBytes(root / "one.bin", "1");
    WriteBytes(root / "two.bin", "22");
    const std::string before = ReadBytes(archive);
    // Row 3 is one past the last. The commands that share this text must agree in every character,
    // so the errors below are compared whole and not searched for a part.
    const std::string past = "tarvelo-cli: row 3 does not exist: the archive has 3 entries, rows 0 to 2\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"remove", "data.slf", "3"}, past},
        {{"replace", "data.slf", "3", "one.bin"}, past},
        {{"add", "data.slf", "one.bin", "--after", "3"}, past},
        {{"add", "data.slf", "one.bin", "two.bin", "--after", "3"}, past},
        {{"move", "data.slf", "3", "--down"}, past},
        {{"move", "data.slf", "-1", "--up"}, "tarvelo-cli: row -1 does not exist: the archive has 3 entries, rows 0 to 2\n"},
        {{"move", "data.slf", "0", "--up"}, "tarvelo-cli: row 0 is the first row; it cannot move up\n"},
        {{"move", "data.slf", "2", "--down"}, "tarvelo-cli: row 2 is the last row; it cannot move down\n"},
    };
    for (const Case& c : cases) {
        // The two add cases have the same first and third arguments, so the number of arguments, 5
        // or 6, is what tells them apart in a failure report.
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " (" + std::to_string(c.args.size()) + " arguments)");
        const RunResult r = RunCli(c.args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadBytes(archive), before);
    }

    // 65535 records of nothing, a sparse file: no room for one more.
    const fs::path full = root / "full.slf";
    engine::CreateArchive(full);
    std::string header = ReadBytes(full);
    // The count stands in the header twice, and both places must give the same number. FF FF reads
    // as 65535 in either byte order.
    for (const std::size_t at : {engine::kCountOffset, engine::kCountCopyOffset}) {
        header[at] = '\xFF';
        header[at + 1] = '\xFF';
    }
    WriteBytes(full, header);
    // The file is grown to the length that 65535 records take, so that its size fits the count in
    // the header. The added bytes read as zero. The product is computed in 64 bits.
    fs::resize_file(full, engine::kHeaderSize + std::uint64_t{engine::kMaxEntries} * engine::kRecordSize);
    for (const std::vector<std::string>& files : {std::vector<std::string>{"one.bin"}, {"one.bin", "two.bin"}}) {
        std::vector<std::string> args = {"add", "full.slf"};
        args.insert(args.end(), files.begin(), files.end());
        SCOPED_TRACE(std::to_string(files.size()) + " files");
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarvelo-cli: the archive would hold more than 65535 entries\n");
        // An entry let in would need its record and its data stored, so the unchanged length shows
        // that nothing was added.
        EXPECT_EQ(fs::file_size(full), engine::kHeaderSize + std::uint64_t{engine::kMaxEntries} * engine::kRecordSize);
    }
}

// A damaged archive is refused by the engine; its message reaches the user
// as it is.
TEST_F(CliTest, EngineRefusalsReachTheUser) {
    const fs::path archive = root / "data.slf";
    MakeRawArchive(archive, "AAAA", {{"a.txt", 532, 400}});  // data runs into the table
    const std::string before = ReadBytes(archive);
    WriteBytes(root / "one.txt", "1");
    // All three edits must give the same message, even add, which does not touch the damaged
    // entry.
    for (const auto& args : std::vector<std::vector<std::string>>{{"remove", "data.slf", "0"},
                                                                   {"add", "data.slf", "one.txt"},
                                                                   {"replace", "data.slf", "0", "one.txt"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarvelo-cli: The archive is damaged: the data of entry 0 (a.txt) lies outside the data area\n");
        EXPECT_EQ(ReadBytes(archive), before);
    }

    // The entry's name is shown in the terminal's UTF-8, not as archive bytes.
    const fs::path named = root / "named.slf";
    // The damage is in entry 1 while the command removes row 0, so the refusal shows that the
    // other entries are checked as well. Entry 1 starts at 536, right after the four bytes of
    // entry 0, and claims 400 bytes that are not there.
    MakeRawArchive(named, "AAAA", {{"b.txt", 532, 4}, {kKarta1251 + ".txt", 536, 400}});
    const std::string namedBefore = ReadBytes(named);
    const RunResult r = RunCli({"remove", "named.slf", "0"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: The archive is damaged: the data of entry 1 (Карта.txt) lies outside the data area\n");
    EXPECT_EQ(ReadBytes(named), namedBefore);
}

}  // namespace
}  // namespace clitest
