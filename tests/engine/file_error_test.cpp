// The file layer's failures carry the step that failed, which the window
// answers by (a full disk is not a damaged archive), and the buffered copy
// under CopyBlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "testkit.h"

namespace tarvelo {
namespace {

using namespace testkit;
using platform::Access;
using platform::File;
using platform::FileError;
using platform::Share;
using Kind = FileError::Kind;

// Runs calls of the file layer, and one extraction above it, that have to fail, and compares the
// kind and exact text of the FileError each one throws; a second test copies ranges between two
// files and compares the whole result. Both work on small files written into the test's own
// folder. The failing calls sit in a table and run one at a time, some under a file size limit
// that stands in for a full disk.
class FileErrorTest : public EngineTest {};

TEST_F(FileErrorTest, EachFailureNamesItsStep) {
    const fs::path archive = dir / "a.slf";
    BuildAt(archive, {{"a.sti", Pattern(100, 1)}, {"b.edt", Pattern(5000, 2)}});
    // Ten bytes, so the 20-byte read and the 11-byte copy below both run past the end, the copy by
    // a single byte.
    WriteAll(dir / "short.bin", Pattern(10, 3));
    struct Case {
        const char* what;
        std::function<void()> call;
        Kind kind;
        std::string text;
        // Such a case runs under a 1000-byte file size limit, and is skipped where the platform
        // cannot set one.
        bool needsFullDisk = false;
    };
    const std::vector<Case> cases = {
        {"open of a missing file",
         [&] { File::Open(dir / "missing.bin", Access::Read, Share::Shared); }, Kind::Open,
         "Cannot open file " + (dir / "missing.bin").string()},
        {"create in a missing folder",
         [&] { File::Create(dir / "no" / "out.bin", Share::SoleUse); }, Kind::Create,
         "Cannot create file " + (dir / "no" / "out.bin").string()},
        {"read past the end",
         [&] {
             const File f = File::Open(dir / "short.bin", Access::Read, Share::Shared);
             unsigned char buffer[20];
             f.ReadAt(0, buffer, sizeof buffer);
         },
         Kind::Read, "Stream read error"},
        {"copy of more than the source holds",
         [&] {
             const File from = File::Open(dir / "short.bin", Access::Read, Share::Shared);
             File to = File::Create(dir / "copy.bin", Share::SoleUse);
             platform::CopyBlock(from, 0, to, 0, 11);
         },
         Kind::Read, "Stream read error"},
        {"write to a full disk",
         [&] {
             File f = File::Create(dir / "full.bin", Share::SoleUse);
             // Twice the limit, so the write cannot complete even if its first 1000 bytes fit.
             const Bytes bytes = Pattern(2000, 4);
             f.WriteAt(0, bytes.data(), bytes.size());
         },
         Kind::Write, "Stream write error", true},
        {"block copy to a full disk",
         [&] {
             const File from = File::Open(archive, Access::Read, Share::Shared);
             File to = File::Create(dir / "copy.bin", Share::SoleUse);
             platform::CopyBlock(from, 0, to, 0, from.Size());
         },
         Kind::Write, "Stream write error", true},
        // What the window's export meets: the entry's file cannot take its bytes.
        {"extraction to a full disk", [&] { engine::ExtractEntry(archive, 1, 2, dir / "out.bin"); },
         Kind::Write, "Stream write error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsFullDisk && !kCanLimitFileSize) continue;
        // Stays empty when the call returns normally, which tells "did not fail" from a failure of
        // the wrong kind.
        std::optional<Kind> kind;
        std::string text;
        try {
            // Declared inside the try block so that it is destroyed before the handler runs and
            // cannot reach into the next case. The archive was built before any limit, so only the
            // call's own output meets it.
            std::optional<FileSizeLimit> limit;
            if (c.needsFullDisk) limit.emplace(1000);
            c.call();
        } catch (const FileError& e) {
            kind = e.kind();
            text = e.what();
        }
        // Must stop the test here: the next check dereferences kind.
        ASSERT_TRUE(kind.has_value()) << "no FileError";
        EXPECT_EQ(*kind, c.kind);
        EXPECT_EQ(text, c.text);
    }
}

// Blocks smaller than the copy, a last block cut short, and positions
// inside both files: every byte lands where it belongs and no other moves.
TEST_F(FileErrorTest, CopyThroughBufferMovesExactlyTheRange) {
    const Bytes source = Pattern(1000, 5);
    const Bytes target = Pattern(1200, 6);
    WriteAll(dir / "from.bin", source);
    struct Case {
        std::int64_t fromPos, toPos, count;
        std::size_t block;
    };
    // In turn: one block larger than the whole copy; 992 bytes in blocks of 64, which is 15 full
    // blocks and a last one of 32; a single byte landing on the target's last position, 1199; a
    // count equal to the block; and a count of zero, which must leave the target as it was.
    for (const Case& c : std::vector<Case>{{0, 0, 1000, 1 << 20}, {7, 130, 999 - 7, 64}, {500, 1199, 1, 3},
                                           {1, 2, 997, 997}, {3, 4, 0, 8}}) {
        SCOPED_TRACE(testing::Message() << c.fromPos << " " << c.toPos << " " << c.count << " " << c.block);
        // Written afresh because the previous case changed it.
        WriteAll(dir / "to.bin", target);
        {
            const File from = File::Open(dir / "from.bin", Access::Read, Share::Shared);
            File to = File::Open(dir / "to.bin", Access::ReadWrite, Share::SoleUse);
            platform::CopyThroughBuffer(from, c.fromPos, to, c.toPos, c.count, c.block,
                                        platform::Stops::Honoured);
        }
        // The comparison covers all 1200 bytes, so a stray write outside the range or a changed
        // file length fails too.
        Bytes expected = target;
        std::copy_n(source.begin() + c.fromPos, c.count, expected.begin() + c.toPos);
        ExpectSameBytes(ReadAll(dir / "to.bin"), expected);
    }
}

}  // namespace
}  // namespace tarvelo
