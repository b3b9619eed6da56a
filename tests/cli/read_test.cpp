// list, extract and verify.
#include <map>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "harness.h"
#include "platform/path_text.h"

namespace clitest {
namespace {

const std::string kKarta1251 = "\xCA\xE0\xF0\xF2\xE0";  // "Карта" in Windows-1251

// ------------------------------------------------------------------ list

TEST_F(CliTest, ListPrintsNamesOffsetsAndJson) {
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
        SCOPED_TRACE(c.args.size() > 2 ? c.args[1] + " " + c.args[2] : c.args[1]);
        const RunResult r = RunCli(c.args, root);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CliTest, ListOfADamagedArchiveShowsWhatItCanAndFails) {
    // A count of 3 in a file that only has room for the header.
    MakeRawArchive(root / "short.slf", "", {});
    std::string bytes = ReadBytes(root / "short.slf");
    bytes[tarvelo::engine::kCountOffset] = 3;
    WriteBytes(root / "short.slf", bytes);

    const RunResult r = RunCli({"list", "short.slf", "--json"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"damaged\": true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"row": 0, "offset": null, "length": null, "name": ""})"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tarvelo-cli: short.slf: the archive is damaged: its header promises more than the file holds "
                     "(see verify)\n");

    // A count of 1: the one record would lie inside the header.
    bytes[tarvelo::engine::kCountOffset] = 1;
    WriteBytes(root / "short.slf", bytes);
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
    const std::string archive = (root / "data.slf").string();
    struct Case {
        std::vector<std::string> args;  // after "extract ARCHIVE"; run in a fresh folder holding "x/"
        std::map<std::string, std::string> files;
    };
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
        fs::create_directory(here / "x");
        std::vector<std::string> args = {"extract", archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, here);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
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
    for (const bool paths : {false, true}) {
        SCOPED_TRACE(paths ? "--paths" : "file-name part only");
        Folder("out");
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
    MakeArchive(root / "data.slf", {{"link\\a.txt", "via folder link"}, {"f.txt", "via file link"}, {"fine.txt", "ok"}});

    const RunResult r = RunCli({"extract", "data.slf", "--all", "--paths", "-C", "out"}, root);
    EXPECT_EQ(r.status, 1);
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
        const fs::path out = Folder("out");
        fs::create_directory(out / "a.txt");
        WriteBytes(out / "tiles", "a file");
        std::vector<std::string> args = {"extract", "data.slf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args, root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        auto expected = c.written;
        expected["tiles"] = "a file";
        EXPECT_EQ(Snapshot(out), expected);
        EXPECT_FALSE(fs::exists(root / "missing"));
        EXPECT_FALSE(fs::exists(root / "a.txt"));
    }
}

// The disk fills up part-way: the entry that did not fit is named, its
// incomplete file is taken away, and the entries after it are still written.
TEST_F(CliTest, ExtractGoesOnAfterAnEntryThatDoesNotFitOnTheDisk) {
    if (!kCanLimitFileSize) GTEST_SKIP() << "no file size limit to fill the disk with on this system";
    MakeArchive(root / "data.slf", {{"a.txt", "AAAA"}, {"big.bin", std::string(5000, 'B')}, {"c.txt", "CC"}});
    const fs::path out = Folder("out");
    const RunResult r = RunCli({"extract", "data.slf", "--all", "-C", "out"}, root, false, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelo-cli: row 1 (big.bin) was not written: Stream write error: File too large\n");
    EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"a.txt", "AAAA"}, {"c.txt", "CC"}}));
}

// ---------------------------------------------------------------- verify

TEST_F(CliTest, VerifyPassesSoundArchives) {
    MakeArchive(root / "three.slf", {{"a.txt", "AAAA"}, {"empty.txt", ""}, {"b.txt", "BB"}});
    MakeArchive(root / "none.slf", {});
    for (const char* name : {"three.slf", "none.slf"}) {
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
    const std::uint32_t asIs = 0xFFFFFFFF;
    const std::vector<Case> cases = {
        {"a gap between two entries", "AAAA--BB", {{"a", 532, 4}, {"b", 538, 2}}, asIs,
         {"problem: row 1 (b): its data starts at 538, not at 536 where the data before it ends (a gap of 2 bytes)"}},
        {"data that does not start after the header", "--AAAA", {{"a", 534, 4}}, asIs,
         {"problem: row 0 (a): its data starts at 534, not at 532 where the data before it ends (a gap of 2 bytes)"}},
        {"overlapping entries", "AAAA", {{"a", 532, 4}, {"b", 534, 2}}, asIs,
         {"problem: row 1 (b): its data starts at 534, not at 536 where the data before it ends (out of table order "
          "or overlapping)"}},
        {"data out of table order", "BBAAAA", {{"a", 534, 4}, {"b", 532, 2}}, asIs,
         {"problem: row 0 (a): its data starts at 534, not at 532",
          "problem: row 1 (b): its data starts at 532, not at 538 where the data before it ends (out of table order"}},
        {"bytes after the last data", "AAAA..", {{"a", 532, 4}}, asIs,
         {"problem: the last data ends at 536, not at the start of the table (538): a gap of 2 bytes"}},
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
            for (std::size_t i = 0; i < 4; ++i) bytes[kCountOffset + i] = static_cast<char>((c.count >> (8 * i)) & 0xFF);
            WriteBytes(archive, bytes);
        }
        const RunResult r = RunCli({"verify", archive.string()}, root);
        EXPECT_EQ(r.status, 1);
        for (const std::string& p : c.problems) EXPECT_NE(r.out.find(p), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("tarvelo-cli: " + archive.string() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" found"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("sound"), std::string::npos) << r.out;
    }

    WriteBytes(root / "tiny.slf", std::string(100, '\0'));
    const RunResult r = RunCli({"verify", "tiny.slf"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "problem: the file is 100 bytes long, shorter than the 532-byte header\n");
    EXPECT_EQ(r.err, "tarvelo-cli: tiny.slf: 1 problem found\n");
}

}  // namespace
}  // namespace clitest
