/*
 * Creates an archive in an emptied temporary folder, inserts a 5-byte file at the front (after row
 * -1) and checks name, library path and size: 532 + 5 + 280 = 817 bytes.
 */
#include <gtest/gtest.h>
#include <fstream>
#include "engine/archive_ops.h"
namespace fs = std::filesystem;
using namespace tarvelo::engine;
TEST(Smoke, CreateInsertList) {
    fs::path dir = fs::temp_directory_path() / "tarvelo_smoke";
    fs::remove_all(dir); fs::create_directories(dir);
    CreateArchive(dir / "a.slf");
    std::ofstream(dir / "x.txt") << "hello";
    InsertEntry(dir / "a.slf", dir / "x.txt", "x.txt", 0, -1);
    auto r = ListArchive(dir / "a.slf");
    ASSERT_TRUE(r.opened);
    ASSERT_EQ(r.names, std::vector<std::string>{"x.txt"});
    EXPECT_EQ(r.libraryPath, "a\\");
    EXPECT_EQ(fs::file_size(dir / "a.slf"), 532u + 5 + 280);
}
