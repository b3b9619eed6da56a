// Archives written by other programs: their header bytes and every record's
// last 16 bytes must come through every edit unchanged.
#include <gtest/gtest.h>

#include "testkit.h"

namespace tarvelo {
namespace {

using namespace engine;
using namespace testkit;

struct FixtureCase {
    const char* what;
    std::string file;
    std::string libraryPath;
    std::string name;
    std::string data;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

// Each test gets a scratch copy of one fixture and takes from it what must survive the edits: the
// first kHeader bytes and the single entry. The entry's name and data come from the parameter, so
// a misread fixture shows up as well.
class OtherToolArchiveTest : public MemoryTestWithParam<FixtureCase> {
protected:
    void SetUp() override {
        // The originals are read-only: work on a copy.
        original = ReadAll(FixturesFolder() / GetParam().file);
        WriteAll(archive, original);
        header.assign(original.begin(), original.begin() + kHeader);
        entry = {GetParam().name, ToBytes(GetParam().data)};
        // The record table ends the file and a fixture has one record, so the file's last 16 bytes
        // are that record's tail.
        std::copy(original.end() - 16, original.end(), entry.tail.begin());
        WriteAll(source, N.data);
    }
    const Item N{"added.bin", Pattern(11, 6)};
    const fs::path archive = dir / "a.slf";
    const fs::path source = dir / "source.bin";
    Bytes original;
    Bytes header;
    Item entry;
};

TEST_P(OtherToolArchiveTest, ListsAndExtracts) {
    const ListResult r = ListArchive(archive);
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.libraryPath, GetParam().libraryPath);
    EXPECT_EQ(r.names, std::vector<std::string>{GetParam().name});
    ExpectHolds(archive, header, {entry});
}

TEST_P(OtherToolArchiveTest, EditsCarryForeignBytesOver) {
    // The count passed to each edit is the number of entries before it: 1 here, 2 once N is in.
    InsertEntry(archive, source, N.name, 1, 0);
    ExpectHolds(archive, header, {entry, N});
    SwapWithNext(archive, 0, 2);
    ExpectHolds(archive, header, {N, entry});
    SwapWithNext(archive, 0, 2);
    ExpectHolds(archive, header, {entry, N});
    RemoveEntry(archive, 1, 2);
    ExpectSameBytes(ReadAll(archive), original);

    // The last argument is the row to insert after: 0 above put N behind entry, -1 puts it before
    // the first row.
    InsertEntry(archive, source, N.name, 1, -1);
    ExpectHolds(archive, header, {N, entry});
    RemoveEntry(archive, 0, 2);
    ExpectSameBytes(ReadAll(archive), original);

    // With its only entry gone the archive is a bare header, exactly kHeader bytes long.
    RemoveEntry(archive, 0, 1);
    ExpectHolds(archive, header, {});
    EXPECT_EQ(ReadAll(archive).size(), kHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OtherToolArchiveTest,
    ::testing::Values(FixtureCase{"custom", "other-tool-custom.slf", "Custom.slf", "test.txt", "test"},
                      FixtureCase{"empty", "other-tool-empty.slf", "empty.slf", "empty.txt", "empty.txt"}),
    CaseName());

}  // namespace
}  // namespace tarvelo
