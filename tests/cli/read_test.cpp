// list, extract and verify.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "harness.h"
#include "platform/path_text.h"

namespace clitest {
namespace {

// One byte for each of the five letters, while the same word takes ten bytes in UTF-8. Escapes
// keep the archive bytes independent of the encoding of this source text.
const std::string kKarta1251 = "\xCA\xE0\xF0\xF2\xE0";  // "Карта" in Windows-1251

// ------------------------------------------------------------------ list

TEST_F(CliTest, ListPrintsNamesOffsetsAndJson) {
    // The data follows the 532-byte header without gaps: AAAA fills 532 to 536, BB 536 to 538 and
    // C 538 to 539. The empty last entry still gets an offset, 539, the place where its data would
    // begin. The quote, the backslashes and the control character 7 are there for JSON, which has
    // to escape them while the plain forms print them as they are.
    MakeArchive(root / "List.slf", {
                                       {"a.txt", "AAAA"},
                                       {"tiles\\" + kKarta1251 + ".sti", "BB"},
                                       {"say \"hi\"\\x.txt", "C"},
                                       {"e\x07.dat", ""},
                                   });
    MakeArchive(root / "empty.slf", {});
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"list", "List.slf"}, "a.txt\ntiles\\Карта.sti\nsay \"hi\"\\x.txt\ne\x07.dat\n"},
        {{"list", "List.slf", "--long"},
         "list\\\t4\n"
         "0\t532\t4\ta.txt\n"
         "1\t536\t2\ttiles\\Карта.sti\n"
         "2\t538\t1\tsay \"hi\"\\x.txt\n"
         "3\t539\t0\te\x07.dat\n"},
        {{"list", "List.slf", "--raw"}, "a.txt\ntiles\\" + kKarta1251 + ".sti\nsay \"hi\"\\x.txt\ne\x07.dat\n"},
        {{"list", "List.slf", "--json"}, R"({
  "libraryPath": "list\\",
  "entryCount": 4,
  "damaged": false,
  "entries": [
    {"row": 0, "offset": 532, "length": 4, "name": "a.txt"},
    {"row": 1, "offset": 536, "length": 2, "name": "tiles\\Карта.sti"},
    {"row": 2, "offset": 538, "length": 1, "name": "say \"hi\"\\x.txt"},
    {"row": 3, "offset": 539, "length": 0, "name": "e\u0007.dat"}
  ]
}
)"},
        {{"list", "List.slf", "--json", "--raw"}, R"({
  "libraryPath": "list\\",
  "entryCount": 4,
  "damaged": false,
  "entries": [
    {"row": 0, "offset": 532, "length": 4, "name": "a.txt"},
    {"row": 1, "offset": 536, "length": 2, "name": "tiles\\\u00ca\u00e0\u00f0\u00f2\u00e0.sti"},
    {"row": 2, "offset": 538, "length": 1, "name": "say \"hi\"\\x.txt"},
    {"row": 3, "offset": 539, "length": 0, "name": "e\u0007.dat"}
  ]
}
)"},
        {{"list", "empty.slf", "--json"}, R"({
  "libraryPath": "empty\\",
  "entryCount": 0,
  "damaged": false,
  "entries": []
}
)"},
        {{"list", "empty.slf"}, ""},
        {{"list", "List.slf", "--long", "--codepage", "KOI8-R"}, "list\\\t4\n"
                                                                 "0\t532\t4\ta.txt\n"
                                                                 "1\t536\t2\ttiles\\йЮПРЮ.sti\n"
                                                                 "2\t538\t1\tsay \"hi\"\\x.txt\n"
                                                                 "3\t539\t0\te\x07.dat\n"},
    };
    for (const Case& c : cases) {
        // The first argument after the command is the archive and the next, if there is one, the
        // form, so a failure names both.
        SCOPED_TRACE(c.args.size() > 2 ? c.args[1] + " " + c.args[2] : c.args[1]);
        const RunResult r = RunCli(c.args, root);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

// A listing longer than the piece printed at a time: every row once, in
// order, whichever piece it falls in, in each of the three forms.
TEST_F(CliTest, ListOfManyLongNamesIsWholeInEveryForm) {
    // The records and the three expected listings grow in the same loop, so that a row's number,
    // offset, length and name agree between the archive and each listing.
    std::vector<RawRecord> records;
    std::string data, plain, longForm = "raw\\\t3000\n", json = "{\n  \"libraryPath\": \"raw\\\\\",\n  \"entryCount\": 3000,\n  "
                                                            "\"damaged\": false,\n  \"entries\": [";
    // Offsets start right after the header. Lengths run 0, 1, 2 and start again, so rows 0 to 3
    // get the offsets 532, 532, 533 and 535, and rows without data occur throughout.
    std::size_t offset = 532;
    for (int k = 0; k < 3000; ++k) {
        // Up to 199 letters of padding vary the row length, so that the ends of the printed pieces
        // fall at different places within a row. The longest stored name has 216 bytes (4 for the
        // folder, 4 digits, 199 of padding, 5 Cyrillic letters and 4 for the extension), which
        // stays below the 255 a name can hold.
        const std::string stem = "dir\\" + std::to_string(k) + std::string(static_cast<std::size_t>(k % 200), 'x');
        const std::size_t length = static_cast<std::size_t>(k % 3);
        // Each seventh name, from row 0 on, carries Cyrillic letters that are one byte each in the
        // archive and two in the listing. The printed size can therefore not be worked out from
        // the stored size.
        records.push_back({stem + (k % 7 == 0 ? kKarta1251 : "") + ".sti", static_cast<std::uint32_t>(offset),
                           static_cast<std::uint32_t>(length)});
        data.append(length, 'd');
        const std::string shown = stem + (k % 7 == 0 ? "Карта" : "") + ".sti";
        plain += shown + "\n";
        longForm += std::to_string(k) + "\t" + std::to_string(offset) + "\t" + std::to_string(length) + "\t" + shown + "\n";
        // The comma stands before each row but the first, so no row needs to know whether it is
        // the last. substr(4) drops the folder and its single backslash, which JSON needs doubled;
        // the rest of the name contains nothing to escape.
        json += std::string(k ? "," : "") + "\n    {\"row\": " + std::to_string(k) + ", \"offset\": " + std::to_string(offset) +
                ", \"length\": " + std::to_string(length) + ", \"name\": \"dir\\\\" + shown.substr(4) + "\"}";
        offset += length;
    }
    json += "\n  ]\n}\n";
    MakeRawArchive(root / "many.slf", data, records);
    // Guards the test itself: with a listing of 262144 bytes or less it might no longer span
    // several pieces. The plain form is the shortest of the three, so the other two are above the
    // limit as well.
    ASSERT_GT(plain.size(), std::size_t{256} << 10);
    for (const auto& [form, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", plain}, {"--long", longForm}, {"--json", json}}) {
        SCOPED_TRACE(form);
        std::vector<std::string> args = {"list", "many.slf"};
        if (!form.empty()) args.push_back(form);
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 0) << r.err;
        // Comparing inside EXPECT_TRUE keeps two listings of several hundred kilobytes out of the
        // failure message.
        EXPECT_TRUE(r.out == expected) << "the listing differs from the table";
    }
}

TEST_F(CliTest, ListOfADamagedArchiveShowsWhatItCanAndFails) {
    // A count of 3 in a file that only has room for the header.
    MakeRawArchive(root / "short.slf", "", {});
    std::string bytes = ReadBytes(root / "short.slf");
    // The count is stored with its low byte first and was 0 for an archive without records, so
    // changing this one byte makes it 3.
    bytes[tarvelo::engine::kCountOffset] = 3;
    WriteBytes(root / "short.slf", bytes);

    const RunResult r = RunCli({"list", "short.slf", "--json"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"damaged\": true"), std::string::npos) << r.out;
    // A row the file has no room for is still listed, with null for both numbers and an empty
    // name, so the rows match the promised count. The listing goes to standard output, and the
    // failure shows in the exit status and on standard error.
    EXPECT_NE(r.out.find(R"({"row": 0, "offset": null, "length": null, "name": ""})"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tarvelo-cli: short.slf: the archive is damaged: its header promises more than the file holds "
                     "(see verify)\n");

    // A count of 1: the one record would lie inside the header.
    bytes[tarvelo::engine::kCountOffset] = 1;
    WriteBytes(root / "short.slf", bytes);
    // The table lies at the end of the file and a record takes 280 bytes, so in a file of 532
    // bytes it would begin at 532 - 280 = 252. The record could be read, but it would consist of
    // header bytes; the run must report damage just as it does for the count of 3.
    const RunResult one = RunCli({"list", "short.slf"}, root);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, r.err);
}

// --------------------------------------------------------------- extract

const std::vector<Entry> kExtractable = {
    {"a.txt", "AAAA"},
    {"tiles\\grass.sti", "GRASS"},
    {"maps/" + kKarta1251 + ".dat", "MAP"},
    {"empty.edt", ""},
};

TEST_F(CliTest, ExtractWritesTheChosenEntries) {
    MakeArchive(root / "data.slf", kExtractable);
    // Each case runs in a folder of its own, so the archive is given by its full path.
    const std::string archive = (root / "data.slf").string();
    struct Case {
        std::vector<std::string> args;  // after "extract ARCHIVE"; run in a fresh folder holding "x/"
        std::map<std::string, std::string> files;
    };
    // Without --paths an entry keeps the part of its name after the last separator, and both the
    // backslash and the slash count as one: tiles\grass.sti becomes grass.sti, and the entry below
    // maps/ loses its folder too. With --paths the folders are created below the target. Numbers
    // select rows of the table, counted from 0.
    const std::vector<Case> cases = {
        {{"0"}, {{"a.txt", "AAAA"}}},
        {{"1", "3"}, {{"grass.sti", "GRASS"}, {"empty.edt", ""}}},
        {{"--all", "-C", "x"},
         {{"x/a.txt", "AAAA"}, {"x/grass.sti", "GRASS"}, {"x/Карта.dat", "MAP"}, {"x/empty.edt", ""}}},
        {{"--all", "-C", "x", "--paths"},
         {{"x/a.txt", "AAAA"}, {"x/tiles/grass.sti", "GRASS"}, {"x/maps/Карта.dat", "MAP"}, {"x/empty.edt", ""}}},
        {{"2", "-o", "x/got.bin"}, {{"x/got.bin", "MAP"}}},
        // Raw bytes name the file as the disk takes bytes (on Windows, in the
        // system's ANSI code page).
        {{"2", "--raw"}, {{Text(tarvelo::platform::PathFromNativeBytes(kKarta1251 + ".dat")), "MAP"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const fs::path here = Folder("case" + std::to_string(n++));
        // The folder is made for each case, also those that do not use it. It never has to be
        // expected, because Snapshot lists files and links but no folders.
        fs::create_directory(here / "x");
        std::vector<std::string> args = {"extract", archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, here);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        // Comparing the whole folder finds files that should not be there as well as missing ones.
        EXPECT_EQ(Snapshot(here), c.files);
    }
}

TEST_F(CliTest, ExtractRefusesNamesThatLeaveTheFolder) {
    MakeArchive(root / "data.slf", {
                                       {"..\\evil.txt", "evil"},
                                       {"/abs.txt", "abs"},
                                       {"\\abs2.txt", "abs2"},
                                       {"C:\\x.txt", "drive"},
                                       {"tiles\\", "no file name"},
                                       {"deep\\..\\..\\up.txt", "up"},
                                       {"good.txt", "good"},
                                   });
    // The names are refused in both modes, although without --paths the last part alone, such as
    // evil.txt, would have stayed inside the folder.
    for (const bool paths : {false, true}) {
        SCOPED_TRACE(paths ? "--paths" : "file-name part only");
        // Emptied for the second round, so that good.txt from the first cannot pass for a new one.
        Folder("out");
        // Taken of the test's whole folder rather than of out, because ..\evil.txt written from
        // out would land beside the archive.
        const auto before = Snapshot(root);
        std::vector<std::string> args = {"extract", "data.slf", "--all", "-C", "out"};
        if (paths) args.push_back("--paths");
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);

        auto after = before;
        after["out/good.txt"] = "good";
        EXPECT_EQ(Snapshot(root), after);
        EXPECT_EQ(fs::directory_iterator(root / "out")->path().filename(), "good.txt");  // no folder either
        for (const char* refused :
             {"row 0 (..\\evil.txt) was not written: it climbs out of the folder through \"..\"",
              "row 1 (/abs.txt) was not written: it is an absolute name",
              "row 2 (\\abs2.txt) was not written: it is an absolute name",
              "row 3 (C:\\x.txt) was not written: it starts with a drive letter",
              "row 4 (tiles\\) was not written: it has no file name",
              "row 5 (deep\\..\\..\\up.txt) was not written: it climbs out"}) {
            // The text is searched for, not compared as a whole, since standard error holds one
            // message for each refused row and the last expected text is just the beginning of its
            // line.
            EXPECT_NE(r.err.find("tarvelo-cli: " + std::string(refused)), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliTest, ExtractWritesNothingThroughLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
    const fs::path outside = Folder("outside");
    WriteBytes(outside / "target.txt", "keep me");
    const fs::path out = Folder("out");
    fs::create_directory_symlink(outside, out / "link");
    fs::create_symlink(outside / "target.txt", out / "f.txt");
    // The first entry would go through the linked folder and the second would be written over the
    // linked file; each would change something in outside. The third has no link in its way and
    // must still be written.
    MakeArchive(root / "data.slf", {{"link\\a.txt", "via folder link"}, {"f.txt", "via file link"}, {"fine.txt", "ok"}});

    const RunResult r = RunCli({"extract", "data.slf", "--all", "--paths", "-C", "out"}, root);
    EXPECT_EQ(r.status, 1);
    // Covers both ways out at once: target.txt keeps its content, and no a.txt has appeared beside
    // it.
    EXPECT_EQ(Snapshot(outside), (std::map<std::string, std::string>{{"target.txt", "keep me"}}));
    EXPECT_EQ(ReadBytes(out / "fine.txt"), "ok");
    EXPECT_NE(r.err.find("row 0 (link\\a.txt) was not written: its folder out/link is a link"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("row 1 (f.txt) was not written: out/f.txt is a link"), std::string::npos) << r.err;
}

TEST_F(CliTest, ExtractReportsFilesThatCannotBeWritten) {
    MakeArchive(root / "data.slf", kExtractable);
    struct Case {
        std::vector<std::string> args;  // after "extract data.slf"
        std::string message;
        std::map<std::string, std::string> written;  // below out/
    };
    // The messages differ in reach. A missing target folder or a row that does not exist ends the
    // run, while an obstacle in the way of one entry is reported for its row and the remaining
    // entries are written. The system's part of a message comes from Reason, because its wording
    // depends on the platform.
    const std::vector<Case> cases = {
        {{"0", "-o", "missing/a.txt"}, "tarvelo-cli: Cannot create file missing/a.txt: " + Reason(Why::NoSuchFolder) + "\n", {}},
        {{"0", "-C", "missing"}, "tarvelo-cli: the folder missing does not exist\n", {}},
        // out/a.txt is a folder: that entry fails, the others are written.
        {{"0", "1", "-C", "out"},
         "tarvelo-cli: row 0 (a.txt) was not written: Cannot create file out" + kSep + "a.txt: " + Reason(Why::IsAFolder) + "\n",
         {{"grass.sti", "GRASS"}}},
        // out/tiles is a file where --paths needs a folder.
        {{"1", "-C", "out", "--paths"}, "tarvelo-cli: row 1 (tiles\\grass.sti) was not written: out" + kSep + "tiles is in the way "
                                        "and is not a folder\n",
         {{"tiles", "a file"}}},
        {{"4"}, "tarvelo-cli: row 4 does not exist: the archive has 4 entries, rows 0 to 3\n", {}},
        {{"0", "4", "-C", "out"}, "tarvelo-cli: row 4 does not exist: the archive has 4 entries, rows 0 to 3\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Each case starts with the same two obstacles in out: a folder where the file a.txt would
        // go and a file where the folder tiles would go.
        const fs::path out = Folder("out");
        fs::create_directory(out / "a.txt");
        WriteBytes(out / "tiles", "a file");
        std::vector<std::string> args = {"extract", "data.slf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);
        // The exact text also shows the order of work. For rows 0 and 4 it names row 4 alone; had
        // row 0 been tried first, the folder lying at out/a.txt would have added a message of its
        // own.
        EXPECT_EQ(r.err, c.message);
        auto expected = c.written;
        // The obstacle must survive with its content in each case, also where the entry needed its
        // place.
        expected["tiles"] = "a file";
        EXPECT_EQ(Snapshot(out), expected);
        // A failed run must not create the missing target folder either, nor fall back to writing
        // into the current folder.
        EXPECT_FALSE(fs::exists(root / "missing"));
        EXPECT_FALSE(fs::exists(root / "a.txt"));
    }
}

#ifndef _WIN32
// A folder or file that cannot be looked at is not called missing, and the
// message gives the system's reason: here a link that leads to itself.
TEST_F(CliTest, AFileThatCannotBeLookedAtIsReportedWithTheSystemsReason) {
    MakeArchive(root / "data.slf", kExtractable);
    // The link points to its own name, so following it never arrives anywhere and the system gives
    // up with ELOOP. That differs from a file that is not there, which would give ENOENT.
    fs::create_symlink("loop", root / "loop");
    fs::create_directory(root / "out");
    const std::string loop = std::strerror(ELOOP);
    // Kept to show that add leaves the archive byte for byte as it was when its input cannot be
    // opened.
    const std::string before = ReadBytes(root / "data.slf");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"extract", "data.slf", "0", "-C", "loop"}, "tarvelo-cli: cannot open the folder loop: " + loop + "\n"},
        {{"add", "data.slf", "loop"}, "tarvelo-cli: Cannot open file loop: " + loop + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const RunResult r = RunCli(c.args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(ReadBytes(root / "data.slf"), before);
        EXPECT_EQ(Snapshot(root / "out"), (std::map<std::string, std::string>{}));
    }
}
#endif

// The disk fills up part-way: the entry that did not fit is named, its
// incomplete file is taken away, and the entries after it are still written.
TEST_F(CliTest, ExtractGoesOnAfterAnEntryThatDoesNotFitOnTheDisk) {
    if (!kCanLimitFileSize) GTEST_SKIP() << "no file size limit to fill the disk with on this system";
    // With a limit of 4096 bytes a file, the 5000 bytes of big.bin do not fit, while the 4 and 2
    // bytes of its neighbours do. The limit counts for each file by itself, so c.txt can be
    // written after the failure.
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"big.bin", std::string(5000, 'B')}, {"c.txt", "CC"}});
    const fs::path out = Folder("out");
    const RunResult r = RunCli({"extract", "data.slf", "--all", "-C", "out"}, root, false, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: row 1 (big.bin) was not written: Stream write error: File too large\n");
    // big.bin is absent altogether: the part that did fit must not stay behind looking like a
    // finished file.
    EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"a.txt", "AAAA"}, {"c.txt", "CC"}}));
}

// ---------------------------------------------------------------- verify

TEST_F(CliTest, VerifyPassesSoundArchives) {
    MakeArchive(root / "three.slf", {{"a.txt", "AAAA"}, {"B.txt", ""}, {"c.txt", "CC"}});
    MakeArchive(root / "none.slf", {});
    // Data need not follow table order, as long as it fills the data area.
    MakeRawArchive(root / "shuffled.slf", "BBCAAAA", {{"a", 535, 4}, {"b", 532, 2}, {"c", 534, 1}});
    // The shuffled archive is sound because its pieces join up when taken by offset: row b covers
    // 532 to 534, row c 534 to 535 and row a 535 to 539, where the table begins.
    for (const char* name : {"three.slf", "none.slf", "shuffled.slf"}) {
        SCOPED_TRACE(name);
        const RunResult r = RunCli({"verify", name}, root);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("problem"), std::string::npos) << r.out;
    }
    EXPECT_EQ(RunCli({"verify", "three.slf"}, root).out, "three.slf: sound, 3 entries\n");
}

TEST_F(CliTest, VerifyNamesEachProblem) {
    using tarvelo::engine::kCountOffset;
    struct Case {
        std::string what;
        std::string data;
        std::vector<RawRecord> records;
        std::uint32_t count;  // written into the header when not the number of records
        std::vector<std::string> problems;
    };
    // Stands for leaving the count that MakeRawArchive wrote; no case uses this number as a real
    // count.
    const std::uint32_t asIs = 0xFFFFFFFF;
    // The data area runs from 532 to the start of the table, and the expected texts follow from
    // walking it by offset. For BBBAAAA, row 1 covers 532 to 536 and row 0 starts at 535, so row 0
    // is named as overlapping although it comes first in the table. With one entry inside another
    // the furthest end counts: after 532 to 536 and 533 to 534 the gap starts at 536, not 534.
    const std::vector<Case> cases = {
        {"a gap between two entries", "AAAA--BB", {{"a", 532, 4}, {"b", 538, 2}}, asIs,
         {"problem: a gap of 2 bytes (536 to 538) that no entry's data covers, before the data of row 1 (b)\n"}},
        {"data that does not start after the header", "--AAAA", {{"a", 534, 4}}, asIs,
         {"problem: a gap of 2 bytes (532 to 534) that no entry's data covers, before the data of row 0 (a)\n"}},
        {"overlapping entries", "AAAA", {{"a", 532, 4}, {"b", 534, 2}}, asIs,
         {"problem: row 1 (b): its data (534 to 536) overlaps the data of row 0 (a) (532 to 536)\n"}},
        {"overlapping entries out of table order", "BBBAAAA", {{"a", 535, 4}, {"b", 532, 4}}, asIs,
         {"problem: row 0 (a): its data (535 to 539) overlaps the data of row 1 (b) (532 to 536)\n"}},
        {"one entry inside another, and a gap after both", "AAAA--", {{"a", 532, 4}, {"b", 533, 1}}, asIs,
         {"problem: row 1 (b): its data (533 to 534) overlaps the data of row 0 (a) (532 to 536)\n",
          "problem: a gap of 2 bytes (536 to 538) that no entry's data covers, before the table\n"}},
        {"bytes after the last data", "AAAA..", {{"a", 532, 4}}, asIs,
         {"problem: a gap of 2 bytes (536 to 538) that no entry's data covers, before the table\n"}},
        {"data outside the data area", "AAAA", {{"a", 532, 4}, {"b", 100, 2}, {"c", 536, 300}}, asIs,
         {"problem: row 1 (b): its data (offset 100, length 2) lies outside the data area (532 to 536)",
          "problem: row 2 (c): its data (offset 536, length 300) lies outside the data area (532 to 536)"}},
        {"a table that does not fit", "", {}, 2,
         {"problem: the table of 2 entries (560 bytes) does not fit in the file after the header"}},
        {"a count above 65535", "", {}, 70000, {"problem: the header counts 70000 entries, more than the 65535"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = root / ("case" + std::to_string(n++) + ".slf");
        MakeRawArchive(archive, c.data, c.records);
        if (c.count != asIs) {
            std::string bytes = ReadBytes(archive);
            // Writes the count low byte first, whatever the byte order of the machine: 70000 is
            // 0x11170 and becomes 70 11 01 00. This has to follow MakeRawArchive, which sets the
            // count to the number of records given.
            for (std::size_t i = 0; i < 4; ++i) bytes[kCountOffset + i] = static_cast<char>((c.count >> (8 * i)) & 0xFF);
            WriteBytes(archive, bytes);
        }
        const RunResult r = RunCli({"verify", archive.string()}, root);
        EXPECT_EQ(r.status, 1);
        // Searched for as parts, because some expected texts stop before the end of their line and
        // a broken layout can bring further findings with it.
        for (const std::string& p : c.problems) EXPECT_NE(r.out.find(p), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("tarvelo-cli: " + archive.string() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" found"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("sound"), std::string::npos) << r.out;
    }

    // Too short even for the header, so the length is the one finding and nothing is said about a
    // count or a table.
    WriteBytes(root / "tiny.slf", std::string(100, '\0'));
    const RunResult r = RunCli({"verify", "tiny.slf"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "problem: the file is 100 bytes long, shorter than the 532-byte header\n");
    EXPECT_EQ(r.err, "tarvelo-cli: tiny.slf: 1 problem found\n");
}

// The game binary-searches the table by names compared without letter
// case; verify runs that search for every entry.
TEST_F(CliTest, VerifyReportsWhatTheGamesSearchCannotFind) {
    // Differs from kKarta1251 in the case of the first letter, byte EA against CA. Lookup folds
    // Latin letters but not these, so the two are different names and CA has to come before EA.
    const std::string karta = "\xEA\xE0\xF0\xF2\xE0.sti";  // "карта.sti" in Windows-1251
    struct Case {
        std::string what;
        std::string data;
        std::vector<RawRecord> records;
        int status;
        std::string out;
    };
    // The expected rows follow from the search. With b.sti and a.sti it compares row 0 first;
    // a.sti sorts lower, nothing lies before row 0, and the search ends there. For Z.sti and
    // _u.sti the bytes 5A and 5F are in order, but lowered Z is 7A and belongs after the
    // underscore. With three rows the middle one is compared first, which is why A.STI ends up at
    // row 1. Skipped records do not take part in these steps.
    const std::vector<Case> cases = {
        {"two entries out of order", "BA", {{"b.sti", 532, 1}, {"a.sti", 533, 1}}, 1,
         "problem: row 1 (a.sti): out of the game's lookup order: the game's search for it ends at row 0 (b.sti) and "
         "finds nothing\n"
         "hint: tarvelo-cli sort case.slf puts the table in the game's order\n"},
        {"in byte order, but _ sorts before letters to the game", "ZU", {{"Z.sti", 532, 1}, {"_u.sti", 533, 1}}, 1,
         "problem: row 1 (_u.sti): out of the game's lookup order: the game's search for it ends at row 0 (Z.sti) and "
         "finds nothing\n"
         "hint: tarvelo-cli sort case.slf puts the table in the game's order\n"},
        {"Cyrillic letters are not lowered", "kK", {{karta, 532, 1}, {kKarta1251 + ".sti", 533, 1}}, 1,
         "problem: row 1 (Карта.sti): out of the game's lookup order: the game's search for it ends at row 0 "
         "(карта.sti) and finds nothing\n"
         "hint: tarvelo-cli sort case.slf puts the table in the game's order\n"},
        {"one name in two letter cases", "AaB", {{"A.STI", 532, 1}, {"a.sti", 533, 1}, {"b", 534, 1}}, 1,
         "problem: row 0 (A.STI): the game's search for it reads row 1 (a.sti) instead\n"
         "problem: rows 0 (A.STI) and 1 (a.sti): names the game cannot tell apart; it reads only one of them\n"},
        {"a record the game skips takes no part", "a0b", {{"a", 532, 1}, {"0", 533, 1, 1}, {"b", 534, 1}}, 0,
         "warning: row 1 (0) has a state byte other than 0: the game never looks it up\n"
         "case.slf: sound, 3 entries\n"},
        {"an entry out of order among skipped ones", "bzya",
         {{"b", 532, 1}, {"z", 533, 1, 2}, {"y", 534, 1, 0xFF}, {"a", 535, 1}}, 1,
         "warning: rows 1 (z) and 2 (y) have a state byte other than 0: the game never looks them up\n"
         "problem: row 3 (a): out of the game's lookup order: the game's search for it ends at row 0 (b) and finds "
         "nothing\n"
         "hint: tarvelo-cli sort case.slf puts the table in the game's order\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is written anew for each case, since the expected hints and summaries
        // contain it.
        MakeRawArchive(root / "case.slf", c.data, c.records);
        const RunResult r = RunCli({"verify", "case.slf"}, root);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CliTest, VerifyJsonNamesEachFinding) {
    // Row 1 is skipped; b.sti and B.STI are one name; a.sti comes too late;
    // one byte before the table belongs to no entry.
    MakeRawArchive(root / "mixed.slf", "bxBa-",
                   {{"b.sti", 532, 1}, {"x", 533, 1, 1}, {"B.STI", 534, 1}, {"a.sti", 535, 1}});
    // Leaving out row 1, the search runs over rows 0, 2 and 3 and compares row 2 first. For b.sti
    // that is already a match, so finds and lastCompared are both 2. For a.sti it goes on to row
    // 0, finds no match and has nowhere left to go, so finds is null and lastCompared is 0.
    const RunResult r = RunCli({"verify", "mixed.slf", "--json"}, root);
    EXPECT_EQ(r.status, 1);
    // The four are the gap, the two missed rows and the collision; the warning about row 1 is not
    // counted.
    EXPECT_EQ(r.err, "tarvelo-cli: mixed.slf: 4 problems found\n");
    EXPECT_EQ(r.out, R"({
  "archive": "mixed.slf",
  "entryCount": 4,
  "sound": false,
  "warnings": [
    "row 1 (x) has a state byte other than 0: the game never looks it up"
  ],
  "problems": [
    {"kind": "layout", "message": "a gap of 1 byte (536 to 537) that no entry's data covers, before the table"},
    {"kind": "missed", "row": 0, "name": "b.sti", "finds": 2, "lastCompared": 2, "message": "row 0 (b.sti): the game's search for it reads row 2 (B.STI) instead"},
    {"kind": "missed", "row": 3, "name": "a.sti", "finds": null, "lastCompared": 0, "message": "row 3 (a.sti): out of the game's lookup order: the game's search for it ends at row 0 (b.sti) and finds nothing"},
    {"kind": "collision", "rows": [0, 2], "names": ["b.sti", "B.STI"], "message": "rows 0 (b.sti) and 2 (B.STI): names the game cannot tell apart; it reads only one of them"}
  ]
}
)");

    MakeArchive(root / "sound.slf", {{"a.txt", "A"}});
    // Without findings both lists are still present, as empty arrays, so a reader of the JSON need
    // not handle missing keys.
    const RunResult sound = RunCli({"verify", "sound.slf", "--json"}, root);
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out, R"({
  "archive": "sound.slf",
  "entryCount": 1,
  "sound": true,
  "warnings": [],
  "problems": []
}
)");
}

}  // namespace
}  // namespace clitest
