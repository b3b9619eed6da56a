// Unpacking with a manifest and packing again: the archive comes back byte
// for byte, whatever its layout; a changed file changes only its own entry;
// a folder without a manifest packs in the game's order; and what cannot be
// stored is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

#include "engine/archive_ops.h"
#include "engine/manifest.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

// Sets a 32-bit field of a record in an archive held in memory.
void SetField(Bytes& b, std::size_t count, std::size_t row, std::size_t field, std::uint32_t value) {
    // The record table lies at the end of the file, so a record is found from the file's size and
    // the entry count. The layouts below pass 256 as field to set a record's data offset, which
    // counts from the start of the file.
    PutU32(b, RecordAt(b.size(), count, row) + field, value);
}

// make builds the bytes only when it is called, so the layouts of several megabytes are not all in
// memory from the start.
struct Layout {
    const char* what;
    std::function<Bytes()> make;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.what; }

// Lengths and tails all differ, so data or a tail that lands in the wrong row shows. Packed in
// table order, A takes bytes 532 to 1031, B 1032 to 1731 and C 1732 to 1761; the layouts with
// altered offsets count on these numbers.
const Item A{"alpha.sti", Pattern(500, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(700, 2), TailOf(2)};
const Item C{"c.edt", Pattern(30, 3), TailOf(3)};

const std::vector<Layout> kLayouts = {
    {"empty archive", [] { return Build({}).bytes; }},
    {"plain", [] { return Build({A, B, C}).bytes; }},
    {"scrambled data order", [] { return Build({A, B, C}, {.order = {2, 0, 1}}).bytes; }},
    // Every data line has to find its own entry among many, some of one
    // name (their files are renamed) and some in folders.
    {"many entries, data in a scrambled order",
     [] {
         constexpr std::size_t n = 301;
         std::vector<Item> items;
         BuildOptions options;
         for (std::size_t k = 0; k < n; ++k) {
             // 5 divides 120, so a name repeats every 120 rows: rows 0, 120 and 240 are all
             // d0\e0.sti. Lengths run from 0 to 16, so some entries are empty, as row 17 is.
             items.push_back({"d" + std::to_string(k % 5) + "\\e" + std::to_string(k % 120) + ".sti",
                              Pattern(k % 17, static_cast<std::uint8_t>(k)), TailOf(static_cast<std::uint8_t>(k))});
             options.order.push_back(k * 7 % n);
         }
         return Build(items, options).bytes;
     }},
    {"gaps before and after the data", [] { return Build({A, B, C}, {.order = {1, 2, 0}, .gaps = {3, 0, 11}, .gapAfter = 5}).bytes; }},
    // Small files are written in batches and large ones copied on their own:
    // a large file between small ones must land after those before it.
    {"small and large files mixed",
     [] {
         // One file is 3 bytes over 1 MiB and the other exactly 1 MiB, to cover both sides of that
         // size. big is packed twice under one name, so its second copy must also go to a renamed
         // file.
         const Item big{"big.sti", Pattern((std::size_t{1} << 20) + 3, 9)};
         const Item wholeBatch{"batch.sti", Pattern(std::size_t{1} << 20, 10)};
         return Build({A, big, B, wholeBatch, C, big}).bytes;
     }},
    {"foreign header", [] { return Build({A, B}, {.header = ForeignHeader()}).bytes; }},
    {"duplicate names", [] { return Build({A, {"alpha.sti", Pattern(9, 4)}, A}).bytes; }},
    {"names differing in case",
     [] { return Build({{"Tiles\\B.STI", Pattern(5, 5)}, B, {"TILES\\b.sti", Pattern(6, 6)}}).bytes; }},
    {"unsafe names",
     [] {
         // None of these can be used as a path below the output folder, yet the archive must get
         // each name back exactly, the empty one included. The manifest therefore has to keep the
         // name apart from the file that holds the data.
         return Build({{"..\\up.sti", Pattern(5, 7)}, {"\\abs.sti", Pattern(6, 8)}, {"c:drive.sti", Pattern(7, 9)},
                       {"", Pattern(8, 10)}, {"dir\\", Pattern(9, 11)}, {"a\\\\b.sti", Pattern(3, 12)}})
             .bytes;
     }},
    {"names no disk takes",
     [] {
         // These are a device name on Windows, a wildcard, a control character, a trailing dot,
         // the manifest's own escape character, a quote, and 0x98, a byte to which Windows-1251
         // assigns no character.
         return Build({{"con.txt", Pattern(5, 13)}, {"what?.sti", Pattern(6, 14)}, {"tab\there", Pattern(7, 15)},
                       {"dot.", Pattern(2, 16)}, {"100%.edt", Pattern(3, 17)}, {"q\"uote", Pattern(4, 18)},
                       {std::string("x\x98y", 3), Pattern(4, 19)}})
             .bytes;
     }},
    {"Windows-1251 names",
     [] {
         // The first two names are the same word in small and in capital letters, so they differ
         // only in the case of letters outside ASCII.
         return Build({{"\xEA\xE0\xF0\xF2\xE0.edt", Pattern(5, 20)}, {"\xCA\xC0\xD0\xD2\xC0.EDT", Pattern(6, 21)},
                       {"\xB8\xE6\\\xFF.sti", Pattern(7, 22)}})
             .bytes;
     }},
    {"a file where a folder goes", [] { return Build({{"a", Pattern(5, 23)}, {"a\\b", Pattern(6, 24)}, {"A\\c", Pattern(2, 25)}}).bytes; }},
    {"the manifest's own names",
     [] { return Build({{"TARVELO-MANIFEST.TXT", Pattern(5, 26)}, {"_tarvelo\\fill-1.bin", Pattern(6, 27)}}).bytes; }},
    {"a name of 256 bytes without its NUL", [] { return Build({{std::string(256, 'n'), Pattern(5, 28)}, A}).bytes; }},
    {"bytes after the NULs of the text fields",
     [] {
         // Reading a text field stops at its NUL, so these bytes would be lost if packing rebuilt
         // the fields from their text alone.
         Bytes b = Build({A, B}).bytes;
         b[20] = 0x41;                                 // library name
         b[400] = 0x42;                                // library path
         b[RecordAt(b.size(), 2, 1) + 200] = 0x43;      // a record's name
         return b;
     }},
    {"the count's copy differs",
     [] {
         Bytes b = Build({A, B}).bytes;
         // The archive has 2 entries; the copy of the count at byte 516 now says 7 and must come
         // back as 7, not be corrected.
         PutU32(b, 516, 7);
         return b;
     }},
    {"two records sharing data",
     [] {
         Bytes b = Build({A, B, C}).bytes;
         // C's 30 bytes now start at 632, inside A's 532 to 1031. Bytes 1732 to 1761, where C's
         // data was put, belong to no record any more and must still come back.
         SetField(b, 3, 2, 256, GetU32(b, RecordAt(b.size(), 3, 0) + 256) + 100);  // C inside A's data
         return b;
     }},
    {"a record running past the next one's start",
     [] {
         Bytes b = Build({A, B, C}).bytes;
         // C now covers 1012 to 1041: the last 20 bytes of A and the first 10 of B.
         SetField(b, 3, 2, 256, 532 + 480);  // C from within A into B
         return b;
     }},
    {"empty entries at odd places",
     [] {
         // An entry of length 0 has no data to locate it, so its offset can be any number and has
         // to be kept as it is. The data here is A and B only, 1200 bytes, and ends at 532 + 1200.
         Bytes b = Build({{"e0", {}}, A, {"e1", {}}, B, {"e2", {}}, {"e3", {}}}).bytes;
         SetField(b, 6, 0, 256, 0);
         SetField(b, 6, 2, 256, 532 + 250);               // inside A
         SetField(b, 6, 4, 256, 532 + 1200);              // the end of the data
         SetField(b, 6, 5, 256, 0xFFFFFF00);              // far past the end
         return b;
     }},
    {"data outside the data area",
     [] {
         Bytes b = Build({A, B, C}).bytes;
         // B's 700 bytes now run from 100 to 799, through the rest of the header and into A.
         SetField(b, 3, 1, 256, 100);                         // B's record points into the header
         // C is 30 bytes long and starts 10 before the end of the file, so 20 of its bytes do not
         // exist.
         SetField(b, 3, 2, 256, static_cast<std::uint32_t>(b.size() - 10));  // C runs past the end
         return b;
     }},
};

// Unpacks the archive, checks the manifest and the files against a listing of the same archive,
// then packs the folder and compares the bytes. The folder d must exist, and each call needs its
// own, since the names inside it are fixed. A failed ASSERT leaves only this function; the calling
// test goes on.
void ExpectRoundTrip(const fs::path& d, const Bytes& archive) {
    WriteAll(d / "a.slf", archive);
    fs::create_directory(d / "out");
    const UnpackResult unpacked = UnpackWithManifest(d / "a.slf", d / "out");
    const ListResult listed = ListArchive(d / "a.slf");
    ASSERT_TRUE(listed.opened);
    ASSERT_EQ(unpacked.entries, listed.names.size());

    // Every entry has a file of its own, holding its bytes, and every file
    // that is not the name's own path is reported.
    const Manifest manifest = ParseManifest(std::string(
        [&] { const Bytes t = ReadAll(d / "out" / kManifestFileName); return std::string(t.begin(), t.end()); }()));
    ASSERT_EQ(manifest.entries.size(), listed.names.size());
    // Holds the file names with A to Z made small, because on a disk that ignores case two names
    // differing only in case would be one file, and the second entry would overwrite the first.
    std::set<std::string> folded;
    for (std::size_t k = 0; k < manifest.entries.size(); ++k) {
        const ManifestEntry& e = manifest.entries[k];
        EXPECT_EQ(e.name, listed.names[k]) << "row " << k;
        std::string key = e.file;
        std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        EXPECT_TRUE(folded.insert(key).second) << "two entries in one file: " << e.file;
        // Extracting the row directly gives a second reading of its data that does not depend on
        // the manifest. A row that is not written is skipped here, but the comparison of whole
        // archives below still covers it.
        try {
            if (ExtractEntry(d / "a.slf", static_cast<int>(k), listed.entryCount, d / "one.bin") ==
                ExtractOutcome::Written) {
                EXPECT_EQ(ReadAll(d / "out" / platform::PathFromUtf8(e.file)), ReadAll(d / "one.bin")) << e.file;
            }
        } catch (const ArchiveError&) {
            // Data past the end of the file: only what the file holds is unpacked.
        }
    }
    // The expected number is worked out from the names alone: each file placed below _tarvelo/
    // counts as 1, since the result of starts_with is added as 0 or 1.
    std::size_t renamed = 0;
    for (const std::string& f : ManifestFileNames(listed.names)) renamed += f.starts_with("_tarvelo/");
    EXPECT_EQ(unpacked.renamed.size(), renamed);

    const PackResult packed = PackFolder(d / "out", d / "b.slf");
    // Without this check, a folder packed by its file names alone could pass for simple layouts
    // and the manifest would go untested.
    EXPECT_TRUE(packed.usedManifest);
    ExpectSameBytes(ReadAll(d / "b.slf"), archive);
}

class PackRoundTripTest : public MemoryTestWithParam<Layout> {};

TEST_P(PackRoundTripTest, UnpackThenPackGivesTheSameBytes) { ExpectRoundTrip(dir.path(), GetParam().make()); }

INSTANTIATE_TEST_SUITE_P(Layouts, PackRoundTripTest, ::testing::ValuesIn(kLayouts), CaseName());

TEST_F(MemoryTest, EveryFixtureComesBackByteForByte) {
    int fixtures = 0;
    for (const auto& f : fs::directory_iterator(FixturesFolder())) {
        if (f.path().extension() != ".slf") continue;
        SCOPED_TRACE(f.path().filename().string());
        // Each fixture gets a folder of its own, because ExpectRoundTrip writes a.slf, out and
        // b.slf under the same names each time.
        const fs::path d = dir / f.path().stem().string();
        fs::create_directory(d);
        ExpectRoundTrip(d, ReadAll(f.path()));
        ++fixtures;
    }
    // A fixtures folder that is empty or has moved must not let the test pass without having
    // checked anything.
    EXPECT_GE(fixtures, 2);
}

TEST_F(MemoryTest, UnsafeAndCollidingNamesAreRenamedBelowTheExtraFolder) {
    // A renamed file carries its row, counted from 0, and the last part of its name. Row 1
    // collides with row 0 once case is ignored; row 5 would be a file where row 4 needs the folder
    // a/b; row 7 would overwrite the manifest. Of two that collide by case, the earlier row keeps
    // its name.
    const std::vector<std::string> files = ManifestFileNames(
        {"tiles\\a.sti", "TILES\\A.STI", "..\\x.sti", "con", "a\\b\\c", "a\\b", "\xEA.edt", "tarvelo-manifest.txt", "t"});
    EXPECT_EQ(files, (std::vector<std::string>{"tiles/a.sti", "_tarvelo/row-1-A.STI", "_tarvelo/row-2-x.sti",
                                               "_tarvelo/row-3-con", "a/b/c", "_tarvelo/row-5-b", "\xD0\xBA.edt",
                                               "_tarvelo/row-7-tarvelo-manifest.txt", "t"}));
}

// A changed file makes the archive the same archive built with that data:
// the entry's bytes and length and the offsets after it change, nothing else.
TEST_F(MemoryTest, AChangedFileChangesOnlyItsEntryAndTheOffsetsAfterIt) {
    struct Case {
        const char* what;
        BuildOptions layout;
    };
    // B grows from 700 to 1234 bytes, so what lies after it moves by 534. In table order C's
    // offset goes from 1732 to 2266; in the scrambled layout A is the one that comes after B.
    const Bytes longer = Pattern(1234, 40);
    for (const Case& c : {Case{"table order", {.header = ForeignHeader()}},
                          Case{"scrambled, with gaps", {.header = ForeignHeader(), .order = {2, 1, 0}, .gaps = {4, 0, 9}, .gapAfter = 3}}}) {
        SCOPED_TRACE(c.what);
        const fs::path d = dir / Identifier(c.what);
        fs::create_directories(d / "out");
        WriteAll(d / "a.slf", Build({A, B, C}, c.layout).bytes);
        UnpackWithManifest(d / "a.slf", d / "out");
        WriteAll(d / "out" / "tiles" / "b.sti", longer);
        PackFolder(d / "out", d / "b.slf");
        // B keeps its old tail although its file has just been rewritten: with a manifest the time
        // stamp comes from the entry's line, not from the file on disk.
        ExpectSameBytes(ReadAll(d / "b.slf"), Build({A, {B.name, longer, B.tail}, C}, c.layout).bytes);
    }
}

// Lines a person adds to the manifest: an entry at the end of the table,
// whose data goes after the rest.
TEST_F(MemoryTest, AnEntryAddedToTheManifestIsPacked) {
    // The data lies in the opposite order to the table, so the test also shows that adding a line
    // does not put the old data back in table order.
    WriteAll(dir / "a.slf", Build({A, B}, {.order = {1, 0}}).bytes);
    fs::create_directory(dir / "out");
    UnpackWithManifest(dir / "a.slf", dir / "out");
    const Bytes added = Pattern(77, 50);
    WriteAll(dir / "out" / "new.edt", added);
    Bytes text = ReadAll(dir / "out" / kManifestFileName);
    // The file's name and the entry's name differ on purpose: the data is read from new.edt and
    // stored under the quoted name, converted to Windows-1251. State 0 and the first moment of
    // 1601 give a tail of zeros, which is why the expected item below names no tail.
    const std::string line = "entry \"new.edt\" name=\"\xD0\xBD\xD0\xBE\xD0\xB2.edt\" state=0 time=1601-01-01T00:00:00Z\n";
    text.insert(text.end(), line.begin(), line.end());
    WriteAll(dir / "out" / kManifestFileName, text);
    PackFolder(dir / "out", dir / "b.slf");
    // The two entries as they were (their data in the old order), then the new one.
    ExpectSameBytes(ReadAll(dir / "b.slf"),
                    Build({A, B, {"\xED\xEE\xE2.edt", added}}, {.order = {1, 0, 2}}).bytes);
}

TEST_F(MemoryTest, WithoutAManifestEntriesGoInTheGamesOrderOrTheFolders) {
    fs::create_directories(dir / "in" / "tiles");
    fs::create_directories(dir / "in" / "Z");
    WriteAll(dir / "in" / "b.edt", Pattern(3, 1));
    WriteAll(dir / "in" / "tiles" / "a.sti", Pattern(4, 2));
    WriteAll(dir / "in" / "Z" / "x.sti", Pattern(5, 3));
    WriteAll(dir / "in" / platform::PathFromUtf8("\xD0\xBA.edt"), Pattern(6, 4));  // к
    // Beside the folder tiles: part by part, tiles\... comes first; as one
    // text, '-' would sort before '\' and '/'.
    WriteAll(dir / "in" / "tiles-old.sti", Pattern(2, 5));
    // FILETIME of 2001-09-09T01:46:40Z, 10^9 seconds after 1970.
    const std::uint64_t stamp = (1'000'000'000ull + 11'644'473'600ull) * 10'000'000ull;
    // A tail starts with 4 bytes that stay zero here, followed by the 8 bytes of the time stamp,
    // lowest byte first.
    Tail tail{};
    for (std::size_t i = 0; i < 8; ++i) tail[4 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    const Item b{"b.edt", Pattern(3, 1), tail}, a{"tiles\\a.sti", Pattern(4, 2), tail},
        x{"Z\\x.sti", Pattern(5, 3), tail}, k{"\xEA.edt", Pattern(6, 4), tail}, t{"tiles-old.sti", Pattern(2, 5), tail};

    // The time option puts one stamp on every entry, so the result does not depend on when the
    // files were written. With no library path given, it comes from the archive's name: Maps.slf
    // gives the name MAPS.SLF and the path maps\.
    PackFolder(dir / "in", dir / "Maps.slf", {.time = 1'000'000'000});
    // _stricmp: b.edt < tiles-old.sti < tiles\... < z\x.sti < к.
    ExpectSameBytes(ReadAll(dir / "Maps.slf"), Build({b, t, a, x, k}, {.header = CreatedHeader("MAPS.SLF", "maps\\")}).bytes);

    // A library path that is given replaces only the path; the library name still follows the file
    // name, F.SLF.
    PackFolder(dir / "in", dir / "f.slf", {.libraryPath = "data\\maps\\", .order = PackOrder::Folder, .time = 1'000'000'000});
    // Bytes as they are, folder by folder: Z < b < tiles < tiles-old.sti < к.
    ExpectSameBytes(ReadAll(dir / "f.slf"), Build({x, b, a, t, k}, {.header = CreatedHeader("F.SLF", "data\\maps\\")}).bytes);
}

TEST_F(MemoryTest, AFilesTimeStampIsItsLastChange) {
    fs::create_directory(dir / "in");
    WriteAll(dir / "in" / "a.sti", Pattern(3, 1));
    fs::last_write_time(dir / "in" / "a.sti",
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000))));
    // No time option here, so each entry takes the stamp of its own file.
    PackFolder(dir / "in", dir / "a.slf");
    const Bytes b = ReadAll(dir / "a.slf");
    std::uint64_t stamp = 0;
    // The stamp starts at byte 268 of the record, 4 bytes into the tail. It is stored lowest byte
    // first, so the loop goes from byte 7 down to byte 0.
    for (std::size_t i = 8; i-- > 0;) stamp = (stamp << 8) | b[RecordAt(b.size(), 1, 0) + 268 + i];
    EXPECT_EQ(stamp, (1'600'000'000ull + 11'644'473'600ull) * 10'000'000ull);
}

// Runs pack and returns the kind of each problem it reports, in the order reported. An empty
// result means that packing succeeded, so comparing with a list of one kind also fails when
// nothing was refused. Exceptions other than PackError pass through to the test.
std::vector<PackProblem::Kind> KindsOf(const std::function<void()>& pack) {
    try {
        pack();
    } catch (const PackError& e) {
        std::vector<PackProblem::Kind> kinds;
        for (const PackProblem& p : e.problems()) kinds.push_back(p.kind);
        return kinds;
    }
    return {};
}

TEST_F(MemoryTest, WhatCannotBeStoredIsRefusedBeforeAnythingIsWritten) {
    using K = PackProblem::Kind;
    const fs::path in = dir / "in";
    // 200 bytes, a separator and 60 more make 261. Each part alone is short enough for a disk, so
    // only the whole entry name is too long.
    fs::create_directories(in / std::string(200, 'd'));
    WriteAll(in / "ok.sti", Pattern(3, 1));
    WriteAll(in / std::string(200, 'd') / std::string(60, 'f'), Pattern(3, 2));  // 261 bytes with its \.
    WriteAll(in / platform::PathFromUtf8("\xE6\x97\xA5.sti"), Pattern(3, 3));  // 日: no byte in Windows-1251
#ifndef _WIN32
    fs::create_symlink("ok.sti", in / "link.sti");
    // A backslash in a file name is a folder to the archive.
    WriteAll(in / "..\\up.sti", Pattern(3, 4));
    fs::create_directory(in / "sub");
    WriteAll(in / "sub" / "..\\..\\up.sti", Pattern(3, 5));
#endif
    try {
        PackFolder(in, dir / "a.slf");
        FAIL() << "packed";
    } catch (const PackError& e) {
        // Every problem must come in the one exception, not just the first. A set is used because
        // the order does not matter here, and ok.sti must not be in it.
        std::set<std::pair<K, std::string>> got;
        for (const PackProblem& p : e.problems()) got.emplace(p.kind, p.file);
        std::set<std::pair<K, std::string>> expected = {{K::NameTooLong, std::string(200, 'd') + "/" + std::string(60, 'f')},
                                                        {K::NameOutsideCodePage, "\xE6\x97\xA5.sti"}};
#ifndef _WIN32
        expected.emplace(K::NotAFile, "link.sti");
        EXPECT_NE(std::string(e.what()).find("link.sti"), std::string::npos);
        expected.emplace(K::UnsafeEntryName, "..\\up.sti");
        expected.emplace(K::UnsafeEntryName, "sub/..\\..\\up.sti");
        EXPECT_NE(std::string(e.what()).find("..\\up.sti: its name (..\\up.sti) could not be extracted safely: it "
                                             "climbs out of the folder through \"..\""),
                  std::string::npos);
#endif
        EXPECT_EQ(got, expected);
    }
    // Neither the archive nor a half-written temporary file may remain beside the input folder.
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"in"});

    // An archive is replaced only when asked.
    const fs::path ok = dir / "ok";
    fs::create_directory(ok);
    WriteAll(ok / "x.sti", Pattern(3, 4));
    WriteAll(dir / "there.slf", Pattern(10, 5));
    EXPECT_EQ(KindsOf([&] { PackFolder(ok, dir / "there.slf"); }), std::vector<K>{K::ArchiveExists});
    // The refused attempt must leave the existing file's bytes alone, though they are not even an
    // archive.
    EXPECT_EQ(ReadAll(dir / "there.slf"), Pattern(10, 5));
    PackFolder(ok, dir / "there.slf", {.time = 0, .replace = true});
    EXPECT_EQ(ListArchive(dir / "there.slf").names, std::vector<std::string>{"x.sti"});
}

TEST_F(MemoryTest, AnArchiveOf4GiBOrMoreIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "a file of 4 GiB is not sparse on Windows unless asked";
#endif
    const fs::path in = dir / "in";
    fs::create_directory(in);
    {
        // Sparse: no disk space is used.
        platform::File big = platform::File::Create(in / "big.bin", platform::Share::SoleUse);
        const std::uint8_t last = 1;
        // Header and one record take 532 + 280 bytes. Writing one byte at this position makes the
        // file one byte longer than what is left, so the archive would come to kMaxFileSize + 1.
        big.WriteAt(kMaxFileSize - 532 - 280, &last, 1);  // one byte too many
    }
    EXPECT_EQ(KindsOf([&] { PackFolder(in, dir / "a.slf"); }), std::vector<PackProblem::Kind>{PackProblem::Kind::TooLarge});
    EXPECT_FALSE(fs::exists(dir / "a.slf"));
}

TEST_F(MemoryTest, MoreThan65535FilesAreRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "65,536 files take minutes under Wine";
#endif
    const fs::path in = dir / "in";
    fs::create_directory(in);
    // The loop includes kMaxEntries itself and so makes one file more than allowed. Removing one
    // file below leaves exactly the limit, which must pack.
    for (std::uint32_t i = 0; i <= kMaxEntries; ++i) WriteAll(in / std::to_string(i), {});
    EXPECT_EQ(KindsOf([&] { PackFolder(in, dir / "a.slf"); }), std::vector<PackProblem::Kind>{PackProblem::Kind::TooManyFiles});
    fs::remove(in / "0");
    PackFolder(in, dir / "a.slf");
    EXPECT_EQ(ListArchive(dir / "a.slf").entryCount, kMaxEntries);
}

TEST_F(MemoryTest, AManifestThatCannotBeFollowedIsRefusedWithItsLine) {
    WriteAll(dir / "a.slf", Build({A, B}).bytes);
    fs::create_directory(dir / "out");
    UnpackWithManifest(dir / "a.slf", dir / "out");
    const Bytes good = ReadAll(dir / "out" / kManifestFileName);
    struct Case {
        const char* what;
        std::string line;  // put after the manifest's own lines
        PackProblem::Kind kind;
    };
    // ../a.slf does exist, so its refusal comes from the path and not from a missing file. The
    // last name has 256 bytes, one more than the longest allowed.
    const std::vector<Case> cases = {
        {"unknown line", "frobnicate 1", PackProblem::Kind::Manifest},
        {"a character outside the code page", "entry \"ok.bin\" name=\"\xE6\x97\xA5\"", PackProblem::Kind::Manifest},
        {"a bad escape", "entry \"alpha.sti\" name=\"%G1\"", PackProblem::Kind::Manifest},
        {"a bad time", "entry \"alpha.sti\" name=\"x\" time=2021-02-30T00:00:00Z", PackProblem::Kind::Manifest},
        {"a file outside the folder", "entry \"../a.slf\" name=\"x\"", PackProblem::Kind::UnsafeName},
        {"a missing file", "entry \"gone.sti\" name=\"x\"", PackProblem::Kind::Missing},
        {"a name too long", "entry \"alpha.sti\" name=\"" + std::string(256, 'x') + "\"", PackProblem::Kind::NameTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes text = good;
        // Each case starts again from the good manifest, so only the added line can be at fault.
        // It has no line break after it, so a last line that ends with the file must be read too.
        text.insert(text.end(), c.line.begin(), c.line.end());
        WriteAll(dir / "out" / kManifestFileName, text);
        EXPECT_EQ(KindsOf([&] { PackFolder(dir / "out", dir / "b.slf"); }), std::vector<PackProblem::Kind>{c.kind});
        EXPECT_FALSE(fs::exists(dir / "b.slf"));
    }
}

// A file or a folder of an unpacked tree that has become a link is not
// followed: an archive packed from a folder someone else handed over holds
// only what lies in that folder. The link is named; nothing is written.
TEST_F(MemoryTest, ALinkInAnUnpackedFolderIsRefusedNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "making a symbolic link takes a privilege that tests do not have on Windows";
#else
    WriteAll(dir / "a.slf", Build({A, B}).bytes);
    // The targets are ordinary files with the names the manifest expects. If a link were followed,
    // packing would succeed with foreign data, so success cannot be mistaken for a refusal.
    fs::create_directories(dir / "elsewhere" / "tiles");
    WriteAll(dir / "elsewhere" / "tiles" / "b.sti", Pattern(9, 7));
    WriteAll(dir / "elsewhere" / "alpha.sti", Pattern(9, 8));
    struct Case {
        const char* what;
        fs::path replaced;  // in the unpacked tree, by a link
        fs::path to;
        std::string named;
    };
    for (const Case& c : {Case{"a file", "alpha.sti", dir / "elsewhere" / "alpha.sti", "alpha.sti"},
                          Case{"a folder", "tiles", dir / "elsewhere" / "tiles", "tiles"}}) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / Identifier(c.what);
        fs::create_directory(out);
        UnpackWithManifest(dir / "a.slf", out);
        // The entry must be gone before a link can take its place; remove_all handles the file of
        // one case and the filled folder of the other.
        fs::remove_all(out / c.replaced);
        fs::create_symlink(c.to, out / c.replaced);
        try {
            PackFolder(out, dir / "b.slf");
            ADD_FAILURE() << "packed through the link";
        } catch (const PackError& e) {
            ASSERT_EQ(e.problems().size(), 1u) << e.what();
            EXPECT_EQ(e.problems()[0].kind, PackProblem::Kind::NotAFile);
            // For the linked folder the problem names tiles itself, not the b.sti that the
            // manifest lists inside it.
            EXPECT_EQ(e.problems()[0].file, c.named);
        }
        EXPECT_FALSE(fs::exists(dir / "b.slf"));
    }
#endif
}

// Many small files are read by two workers at once: a file that changes
// after the plan is named wherever it lies, and nothing is left behind.
TEST_F(MemoryTest, AFileChangedWhileItIsPackedIsNamedAndNothingIsWritten) {
    const fs::path in = dir / "in";
    fs::create_directory(in);
    constexpr int kFiles = 600;
    // Adding 1000 gives every number four digits, from f1000 to f1599, so sorting by name is the
    // same as counting up. The expected archive at the end relies on that.
    auto nameOf = [](int k) { return "f" + std::to_string(1000 + k) + ".sti"; };
    for (int k = 0; k < kFiles; ++k) WriteAll(in / nameOf(k), Pattern(5, static_cast<std::uint8_t>(k)));
    // The first, a middle and the last file are tried, so that a change is found wherever in the
    // work it falls.
    for (const int changed : {0, 299, kFiles - 1}) {
        SCOPED_TRACE(changed);
        {
            SystemCalls script;
            // The header's write: the plan is made, no file is read yet.
            script.BeforeEach("pwrite", [&] {
                // The file becomes 6 bytes long where the plan has 5, so the data no longer fits
                // the offsets already laid out.
                WriteAll(in / nameOf(changed), Pattern(6, 1));
                return true;
            });
            try {
                PackFolder(in, dir / "a.slf", {.time = 0});
                ADD_FAILURE() << "packed";
            } catch (const PackError& e) {
                ASSERT_EQ(e.problems().size(), 1u) << e.what();
                EXPECT_EQ(e.problems()[0].kind, PackProblem::Kind::Changed);
                EXPECT_EQ(e.problems()[0].file, nameOf(changed));
            }
        }
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"in"});
        // The file gets its 5 planned bytes back, so the next round finds one changed file and the
        // final packing matches what was expected.
        WriteAll(in / nameOf(changed), Pattern(5, static_cast<std::uint8_t>(changed)));
    }
    // And packed whole once it stays as planned.
    PackFolder(in, dir / "a.slf", {.time = 0});
    const std::uint64_t stamp = 11'644'473'600ull * 10'000'000ull;  // 1970 as a FILETIME
    Tail tail{};
    for (std::size_t i = 0; i < 8; ++i) tail[4 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    std::vector<Item> items;
    for (int k = 0; k < kFiles; ++k) items.push_back({nameOf(k), Pattern(5, static_cast<std::uint8_t>(k)), tail});
    // The whole archive is compared, so files read in parallel must still land in name order, each
    // with its own data.
    ExpectSameBytes(ReadAll(dir / "a.slf"), Build(items, {.header = CreatedHeader("A.SLF", "a\\")}).bytes);
}

TEST_F(MemoryTest, TheFolderNamedMayBeALinkButNoLinkBelowItIsFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "making a symbolic link takes a privilege that tests do not have on Windows";
#else
    fs::create_directories(dir / "real" / "tiles");
    fs::create_directories(dir / "elsewhere");
    WriteAll(dir / "real" / "tiles" / "b.sti", Pattern(7, 1));
    WriteAll(dir / "elsewhere" / "secret.txt", Pattern(9, 2));
    fs::create_directory_symlink(dir / "real", dir / "named");
    // One link leads to a file and one to a folder, at different depths, while the folder handed
    // to PackFolder is itself a link and is accepted.
    fs::create_symlink(dir / "elsewhere" / "secret.txt", dir / "real" / "tiles" / "s.sti");
    fs::create_directory_symlink(dir / "elsewhere", dir / "real" / "more");
    try {
        PackFolder(dir / "named", dir / "a.slf");
        ADD_FAILURE() << "packed through a link";
    } catch (const PackError& e) {
        std::vector<std::string> named;
        for (const PackProblem& p : e.problems()) {
            EXPECT_EQ(p.kind, PackProblem::Kind::NotAFile) << p.file;
            named.push_back(p.file);
        }
        // This compares a list, so the order counts too. The linked folder is named once as more;
        // the secret.txt behind it is not mentioned, as the link is not entered.
        EXPECT_EQ(named, (std::vector<std::string>{"more", "tiles/s.sti"}));
    }
    EXPECT_FALSE(fs::exists(dir / "a.slf"));

    // Removing a symbolic link this way deletes the link and leaves its target. With both gone,
    // the same call through named must succeed.
    fs::remove(dir / "real" / "more");
    fs::remove(dir / "real" / "tiles" / "s.sti");
    PackFolder(dir / "named", dir / "a.slf", {.time = 0});
    const ListResult listed = ListArchive(dir / "a.slf");
    EXPECT_EQ(listed.names, std::vector<std::string>{"tiles\\b.sti"});
    EXPECT_EQ(ReadAll(dir / "real" / "tiles" / "b.sti"), Pattern(7, 1));
#endif
}

// The manifest keeps time stamps as text, so a value that did not come back exactly would change
// the archive. The list therefore includes both ends of the 64-bit range and the value with only
// the top bit set, which a signed number could not hold.
TEST(FileTimeText, EveryValueComesBack) {
    for (const std::uint64_t t : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x01d7392879767380},
                                  std::uint64_t{0xFFFFFFFFFFFFFFFF}, std::uint64_t{0x8000000000000000}}) {
        SCOPED_TRACE(FileTimeText(t));
        EXPECT_EQ(ParseFileTime(FileTimeText(t)), t);
    }
    // The seven digits after the point are units of 100 nanoseconds, the step of a FILETIME, so no
    // part of the value is rounded off. When reading, the fraction may be left out.
    EXPECT_EQ(FileTimeText(0x01d7392879767380), "2021-04-24T16:40:03.0000000Z");
    EXPECT_EQ(ParseFileTime("2021-04-24T16:40:03Z"), std::uint64_t{0x01d7392879767380});
    // Text without the closing Z gives no value at all, not a time read from the part that could
    // be understood.
    EXPECT_EQ(ParseFileTime("2021-04-24T16:40:03.5"), std::nullopt);
}

}  // namespace
}  // namespace tarvelo
