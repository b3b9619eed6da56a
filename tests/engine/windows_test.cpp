// What only Windows has: share modes that another process runs into, a
// rename that an open file stops, wide file names, backslash paths, devices
// under file names, the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <windows.h>
#undef ReplaceFile  // <windows.h>'s name for ReplaceFileW, not the file layer's ReplaceFile

#include "engine/move_journal.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/shell.h"
#include "platform/win32/wide.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;
using platform::Access;
using platform::File;
using platform::FileError;
using platform::PathFromUtf8;
using platform::PathToUtf8;
using platform::Share;

const Item A{"alpha.sti", Pattern(5, 1), TailOf(1)};
const Item B{"tiles\\b.sti", Pattern(7, 2), TailOf(2)};
const Item N{"new.bin", Pattern(11, 6)};

fs::path HelperProgram() {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / "win32_helper.exe";
}

// Another process that holds a file open, sharing reading and writing (as a
// viewer or a game does), until it is let go.
class HolderProcess {
public:
    explicit HolderProcess(const fs::path& file) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        if (!::CreatePipe(&childIn, &toChild_, &inherit, 0) || !::CreatePipe(&fromChild_, &childOut, &inherit, 0)) {
            throw std::runtime_error("no pipes");
        }
        ::SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = childIn;
        start.hStdOutput = childOut;
        start.hStdError = childOut;
        const fs::path program = HelperProgram();
        std::wstring commandLine = platform::win32::QuoteArgument(program.native()) + L" hold " +
                                   platform::win32::QuoteArgument(platform::win32::Widen(PathToUtf8(file)));
        PROCESS_INFORMATION child{};
        const bool started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                              CREATE_NO_WINDOW, nullptr, nullptr, &start, &child);
        ::CloseHandle(childIn);
        ::CloseHandle(childOut);
        if (!started) throw std::runtime_error("cannot start " + PathToUtf8(program));
        ::CloseHandle(child.hThread);
        process_ = child.hProcess;
        char said[5] = {};
        DWORD got = 0;
        if (!::ReadFile(fromChild_, said, sizeof said, &got, nullptr) || std::string(said, got) != "held\n") {
            throw std::runtime_error("the holder did not get " + PathToUtf8(file));
        }
    }
    ~HolderProcess() {
        ::CloseHandle(toChild_);  // its standard input ends: it lets go and exits
        ::WaitForSingleObject(process_, 10000);
        ::CloseHandle(process_);
        ::CloseHandle(fromChild_);
    }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

private:
    HANDLE toChild_ = nullptr;
    HANDLE fromChild_ = nullptr;
    HANDLE process_ = nullptr;
};

int SystemErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FileError& e) {
        return e.systemError();
    }
    return 0;
}

class WindowsTest : public EngineTest {};

TEST_F(WindowsTest, SoleUseAgainstAnotherProcess) {
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    const Bytes original = BuildAt(archive, {A, B}).bytes;
    WriteAll(source, N.data);
    {
        // A holder that lets others read and write still keeps a sole-use
        // opener out.
        HolderProcess holder(archive);
        EXPECT_EQ(OutcomeOf([&] { File::Open(archive, Access::Read, Share::SoleUse); }),
                  "FileError: Cannot open file " + archive.string());
        EXPECT_EQ(SystemErrorOf([&] { File::Open(archive, Access::Read, Share::SoleUse); }), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(OutcomeOf([&] { InsertEntry(archive, source, N.name, 2, 0); }),
                  "FileError: Cannot open file " + archive.string());
        EXPECT_EQ(OutcomeOf([&] { SwapWithNext(archive, 0, 2); }), "FileError: Cannot open file " + archive.string());
        // Readers get in beside it.
        EXPECT_EQ(ListArchive(archive).names, (std::vector<std::string>{A.name, B.name}));
    }
    {
        // And while an edit holds the archive, the other process is kept out.
        const File editor = File::Open(archive, Access::ReadWrite, Share::SoleUse);
        EXPECT_THROW(HolderProcess{archive}, std::runtime_error);
    }
    ExpectSameBytes(ReadAll(archive), original);
    EXPECT_FALSE(HasTempArchive(dir.path()));
    InsertEntry(archive, source, N.name, 2, 0);
    ExpectHolds(archive, CreatedHeader("TEST.SLF", "test\\"), {A, N, B});
}

TEST_F(WindowsTest, AFileHeldByAnotherProcessIsNotReplaced) {
    const fs::path target = dir / "a.slf";
    const fs::path replacement = dir / "try.slf";
    WriteAll(target, Pattern(100, 1));
    WriteAll(replacement, Pattern(50, 2));
    // Windows says "sharing violation", Wine "access denied".
    auto expectRefused = [&](const std::function<void()>& replace) {
        try {
            replace();
            ADD_FAILURE() << "replaced a file another process holds";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.systemError() == ERROR_SHARING_VIOLATION || e.systemError() == ERROR_ACCESS_DENIED)
                << e.systemError();
            EXPECT_EQ(std::string(e.what()),
                      "Cannot replace " + target.string() + ": " + platform::SystemErrorText(e.systemError()));
        }
    };
    {
        HolderProcess holder(target);
        expectRefused([&] { platform::ReplaceFile(replacement, target); });
        // The edit's own hold is let go first; the other process still stops
        // it, and the working file goes.
        File held = File::Open(target, Access::Read, Share::Shared);
        {
            platform::StagedFile staged(dir.path(), [](int) { return std::string("staged.slf"); });
            staged.file().WriteAt(0, "new", 3);
            expectRefused([&] { staged.Replace(target, &held); });
        }
        EXPECT_FALSE(held.isOpen());
        EXPECT_FALSE(fs::exists(dir / "staged.slf"));
    }
    EXPECT_EQ(ReadAll(target), Pattern(100, 1));
    EXPECT_EQ(ReadAll(replacement), Pattern(50, 2));
    platform::ReplaceFile(replacement, target);
    EXPECT_EQ(ReadAll(target), Pattern(50, 2));
    EXPECT_FALSE(fs::exists(replacement));
}

// While an edit holds the archive nobody can rename a file over it; once it
// lets go, just before its own rename, another program can. The edit looks
// then and leaves that program's file as it is.
TEST_F(WindowsTest, AnArchiveRenamedIntoPlaceBeforeTheLastStepIsLeftAsItIs) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {A, B});
    WriteAll(dir / "new.bin", N.data);
    const Bytes theirs = Build({N}).bytes;
    WriteAll(dir / "theirs.slf", theirs);
    std::string outcome = "made";
    {
        SystemCalls script;
        script.BeforeEach("identity", [&] {
            fs::rename(dir / "theirs.slf", archive);
            return true;
        });
        try {
            InsertEntry(archive, dir / "new.bin", N.name, 2, 0);
        } catch (const ArchiveError& e) {
            outcome = e.kind() == ArchiveError::Kind::ReplacedDuringEdit ? "replaced" : e.what();
        }
    }
    EXPECT_EQ(outcome, "replaced");
    EXPECT_EQ(ReadAll(archive), theirs);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.slf", "new.bin"}));
}

TEST_F(WindowsTest, NamesOutsideWindows1251) {
    // Japanese, Greek and a character beyond the 16-bit range, in the
    // folder's name and in every file's.
    const fs::path folder = dir.path() / PathFromUtf8("日本語 Ωμέγα 😀");
    fs::create_directory(folder);
    const fs::path archive = folder / PathFromUtf8("архив 中文 😀.slf");
    const fs::path source = folder / PathFromUtf8("新しい Δ.bin");
    const fs::path output = folder / PathFromUtf8("出力 😀.bin");
    WriteAll(source, N.data);

    CreateArchive(archive);
    InsertEntry(archive, source, N.name, 0, -1);
    InsertEntry(archive, source, A.name, 1, 0);
    SwapWithNext(archive, 0, 2);
    RemoveEntry(archive, 1, 2);
    const ListResult listed = ListArchive(archive);
    ASSERT_TRUE(listed.opened);
    EXPECT_EQ(listed.names, std::vector<std::string>{A.name});
    EXPECT_EQ(ExtractEntry(archive, 0, 1, output), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(output), N.data);
    // Characters that Windows-1251 has go into the header in it; the others
    // keep their UTF-8 bytes.
    EXPECT_EQ(listed.libraryPath, "\xE0\xF0\xF5\xE8\xE2 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\\");
    EXPECT_EQ(Listing(folder).size(), 3u) << "no temporary archive is left";

    // Messages name such paths in UTF-8.
    const fs::path missing = folder / PathFromUtf8("нет 無.slf");
    EXPECT_EQ(OutcomeOf([&] { RemoveEntry(missing, 0, 1); }),
              "FileError: Cannot open file " + PathToUtf8(missing));
}

TEST_F(WindowsTest, BackslashAndMixedPaths) {
    fs::create_directories(dir / "sub" / "deeper");
    const std::string base = PathToUtf8(dir.path());
    const fs::path archive = PathFromUtf8(base + "\\sub\\deeper\\a.slf");
    const fs::path mixed = PathFromUtf8(base + "/sub\\deeper/./a.slf");
    const fs::path source = PathFromUtf8(base + "\\sub\\source.bin");
    WriteAll(source, N.data);
    BuildAt(archive, {A, B});

    InsertEntry(mixed, source, N.name, 2, 1);
    fs::current_path(dir / "sub");
    RemoveEntry(PathFromUtf8(".\\deeper\\a.slf"), 0, 3);
    SwapWithNext(PathFromUtf8("deeper\\..\\deeper\\a.slf"), 0, 2);
    EXPECT_EQ(ExtractEntry(PathFromUtf8("deeper\\a.slf"), 0, 2, PathFromUtf8("deeper\\out.bin")),
              ExtractOutcome::Written);

    ExpectHolds(dir / "sub" / "deeper" / "a.slf", CreatedHeader("TEST.SLF", "test\\"), {N, B});
    EXPECT_EQ(ReadAll(dir / "sub" / "deeper" / "out.bin"), N.data);
    EXPECT_EQ(Listing(dir / "sub" / "deeper"), (std::set<std::string>{"a.slf", "out.bin"}));
}

// Device names are no archives, wherever they stand.
// A move cut short leaves its journal. The next reader applies it only when
// nobody but the archive's writers could have written it: here, its owner is
// the archive's, it has one name and is no reparse point.
TEST_F(WindowsTest, OnlyAJournalOfTheArchivesOwnerWithOneNameIsApplied) {
    const Item C{"c.edt", Pattern(3, 3), TailOf(3)};
    const fs::path archive = dir / "a.slf";
    const Bytes header = CreatedHeader("TEST.SLF", "test\\");
    BuildAt(archive, {A, B, C});
    const Bytes before = ReadAll(archive);
    const fs::path journal = JournalPathFor(platform::ResolvedPath(archive));
    std::uint64_t recordsWrite = 0;  // the last write of the move: its records
    {
        SystemCalls counter;
        SwapWithNext(archive, 0, 3);
        const auto& names = counter.names();
        recordsWrite = static_cast<std::uint64_t>(std::find(names.rbegin(), names.rend(), "pwrite").base() - names.begin());
    }
    auto cutShort = [&] {
        WriteAll(archive, before);
        {
            SystemCalls script;
            script.FailAt(recordsWrite, ERROR_WRITE_FAULT, true);
            EXPECT_NE(OutcomeOf([&] { SwapWithNext(archive, 0, 3); }), "ok");
        }
        ASSERT_TRUE(fs::exists(journal));
        ASSERT_NE(ReadAll(archive), before);
    };

    cutShort();
    EXPECT_TRUE(ListArchive(archive).ignoredJournal.empty());
    EXPECT_FALSE(fs::exists(journal));
    ExpectHolds(archive, header, {A, B, C});

    cutShort();
    const Bytes halfMoved = ReadAll(archive);
    fs::create_hard_link(journal, dir / "second name");
    const ListResult listed = ListArchive(archive);
    EXPECT_TRUE(listed.opened) << listed.failure;
    EXPECT_EQ(listed.ignoredJournal, journal);
    try {
        SwapWithNext(archive, 1, 3);
        ADD_FAILURE() << "the move went on";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::JournalNotTrusted) << e.what();
    }
    EXPECT_EQ(ReadAll(archive), halfMoved);
    EXPECT_TRUE(fs::exists(journal));
    fs::remove(dir / "second name");
    EXPECT_TRUE(ListArchive(archive).ignoredJournal.empty());
    ExpectHolds(archive, header, {A, B, C});
}

TEST_F(WindowsTest, DevicesAreRefused) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {A, B});
    const Bytes before = ReadAll(archive);
    for (const char* device : {"NUL", "CON", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        const fs::path path = device;
        EXPECT_FALSE(ListArchive(path).opened);
        EXPECT_EQ(OutcomeOf([&] { File::Open(path, Access::Read, Share::Shared); }),
                  std::string("FileError: Cannot open file ") + device);
        EXPECT_EQ(OutcomeOf([&] { InsertEntry(archive, path, "dev.bin", 2, 0); }),
                  std::string("FileError: Cannot open file ") + device);
    }
    EXPECT_EQ(ReadAll(archive), before);
}

TEST_F(WindowsTest, ShellStartsProgramsWithOneParameter) {
    const fs::path out = dir / "said.txt";
    ASSERT_EQ(::SetEnvironmentVariableW(L"TARVELO_HELPER_OUT", out.c_str()), TRUE);
    // Spaces, quotes, a trailing backslash and characters of any script.
    const std::string parameter = R"(C:\Some Folder\файл "q" 日本\)";
    platform::ShellOpenProgram(HelperProgram(), parameter);
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Bytes said = ReadAll(out);
    EXPECT_EQ(std::string(said.begin(), said.end()), parameter);
    EXPECT_TRUE(platform::IsExecutableFile(HelperProgram()));
    EXPECT_FALSE(platform::IsExecutableFile(out));

    // Failures carry the system's own text.
    try {
        platform::ShellOpenProgram(dir / "missing.exe", "x");
        ADD_FAILURE() << "a missing program was started";
    } catch (const platform::ShellError& e) {
        EXPECT_EQ(e.systemError(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(std::string(e.what()), platform::SystemErrorText(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_THROW(platform::ShellOpenDocument(PathToUtf8(dir / "missing.txt")), platform::ShellError);
}

}  // namespace
}  // namespace tarvelo
