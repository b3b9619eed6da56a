// Archive creation.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/file.h"
#include "platform/path_text.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

class CreateArchiveTest : public EngineTest {};

TEST_F(CreateArchiveTest, HeaderTextsComeFromTheFileName) {
    struct Case {
        std::string fileName;
        std::string libraryName;
        std::string libraryPath;
    };
    const std::vector<Case> cases = {
        {"maps.slf", "MAPS.SLF", "maps\\"},
        {"NewSLF.slf", "NEWSLF.SLF", "newslf\\"},
        {"a.b.slf", "A.B.SLF", "a.b\\"},
#ifndef _WIN32  // disk names that are bytes, not UTF-8
        // Bytes outside ASCII (Windows-1251 here) keep their values in both fields.
        {"\xCA\xE0\xF0\xF2\xFB-x.slf", "\xCA\xE0\xF0\xF2\xFB-X.SLF", "\xCA\xE0\xF0\xF2\xFB-x\\"},
#endif
        // A UTF-8 disk name is stored in the archive code page, Windows-1251.
        {"\u041a\u0430\u0440\u0442\u044b-x.slf", "\xCA\xE0\xF0\xF2\xFB-X.SLF", "\xCA\xE0\xF0\xF2\xFB-x\\"},
        // A character that Windows-1251 lacks keeps its UTF-8 bytes; the
        // others are still stored in Windows-1251.
        {"\u041a\u0430\u0440\u0442\u044b\u65e5.slf", "\xCA\xE0\xF0\xF2\xFB\xE6\x97\xA5.SLF",
         "\xCA\xE0\xF0\xF2\xFB\xE6\x97\xA5\\"},
        // The last four characters are dropped whatever they are.
        {"data.xyzw", "DATA.XYZW", "data.\\"},
        {".slf", ".SLF", "\\"},
        // Fewer than four characters: the name less any extension.
        {"ab", "AB", "ab\\"},
        {"q.s", "Q.S", "q\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const fs::path archive = dir.path() / platform::PathFromUtf8(c.fileName);
        CreateArchive(archive);
        const Bytes bytes = ReadAll(archive);
        ExpectSameBytes(bytes, CreatedHeader(c.libraryName, c.libraryPath));
        const ListResult listed = ListArchive(archive);
        EXPECT_EQ(listed.libraryPath, c.libraryPath);
        EXPECT_EQ(listed.entryCount, 0);
    }
    // The fixed bytes, spelled out once.
    const Bytes maps = ReadAll(dir / "maps.slf");
    const Bytes fixed = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(maps.begin() + 512, maps.end()), fixed);
}

TEST_F(CreateArchiveTest, ReplacesAnExistingFileWhole) {
    const fs::path archive = dir / "maps.slf";
    BuildAt(archive, {{"a", Pattern(5000, 1)}, {"b", Pattern(10, 2)}});
    CreateArchive(archive);
    ExpectSameBytes(ReadAll(archive), CreatedHeader("MAPS.SLF", "maps\\"));
}

TEST_F(CreateArchiveTest, FolderThatCannotTakeTheFile) {
    WriteAll(dir / "plain", Pattern(3, 1));
    std::vector<fs::path> paths = {dir / "missing" / "new.slf", dir / "plain" / "new.slf"};
#ifndef _WIN32  // a folder's rights on Windows are an access control list
    if (::geteuid() != 0) {  // the superuser writes into read-only folders
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        paths.push_back(dir / "locked" / "new.slf");
    }
#endif
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(OutcomeOf([&] { CreateArchive(path); }), "FileError: Cannot create file " + path.string());
        EXPECT_FALSE(fs::exists(path));
    }
}

// A disk that fills up while the header is written: no broken archive is
// left where there was none, so that the user can simply try again.
TEST_F(CreateArchiveTest, DiskFullLeavesNoNewFile) {
    if (!kCanLimitFileSize) GTEST_SKIP() << "no file size limit to fill the disk with on this system";
    const fs::path archive = dir / "full.slf";
    std::string outcome;
    {
        FileSizeLimit limit(100);
        outcome = OutcomeOf([&] { CreateArchive(archive); });
    }
    EXPECT_EQ(outcome, "FileError: Stream write error");
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace
}  // namespace tarvelo
