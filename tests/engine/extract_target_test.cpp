// Where an extracted entry goes: the path its name gives below the folder,
// the folders made on the way, and what is refused (names that lead out,
// links on the way or at the file's place, files kept by the policy).
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "engine/extract_target.h"
#include "testkit.h"

namespace tarvelo::engine {
namespace {

using namespace testkit;
using Kind = TargetRefusal::Kind;

// A folder link, or false where the system will not make one for this user.
bool MakeFolderLink(const fs::path& to, const fs::path& at) {
    std::error_code ec;
    fs::create_directory_symlink(to, at, ec);
    return !ec;
}

// Every path below folder, '/' between parts, links not followed.
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        paths.insert(it->path().lexically_relative(folder).generic_string());
    }
    return paths;
}

TEST_F(EngineTest, TargetsOfNamesBelowTheFolder) {
    struct Case {
        const char* what;
        std::string name;
        bool withFolders;
        std::function<bool(const fs::path& out, const fs::path& elsewhere)> setUp;  // false: cannot be had here
        std::optional<std::string> target;  // below out; none: refused
        std::optional<TargetRefusal> refusal;  // path below out
        std::set<std::string> after;           // the tree of out afterwards
    };
    const auto nothing = [](const fs::path&, const fs::path&) { return true; };
    const auto refused = [](Kind kind, const char* path = "", NameFault fault = NameFault::None) {
        return TargetRefusal{.kind = kind, .path = path, .fault = fault};
    };
    const Case cases[] = {
        {"a plain name", "a.sti", true, nothing, "a.sti", {}, {}},
        {"folders dropped without withFolders", "maps\\sub/b.sti", false, nothing, "b.sti", {}, {}},
        {"folders made, empty and . parts skipped", "maps\\.\\sub//b.sti", true, nothing, "maps/sub/b.sti", {},
         {"maps", "maps/sub"}},
        {"folders already there", "maps\\b.sti", true,
         [](const fs::path& out, const fs::path&) { return fs::create_directory(out / "maps"); }, "maps/b.sti", {},
         {"maps"}},
        {"a parent folder part", "sub\\..\\..\\x.sti", true, nothing, {},
         refused(Kind::UnsafeName, "", NameFault::ParentFolder), {}},
        {"an absolute name", "\\abs.sti", true, nothing, {}, refused(Kind::UnsafeName, "", NameFault::Absolute), {}},
        {"a drive letter", "C:\\d.sti", false, nothing, {}, refused(Kind::UnsafeName, "", NameFault::DriveLetter), {}},
        {"no file-name part", "maps\\", true, nothing, {}, refused(Kind::UnsafeName, "", NameFault::NoFileName), {}},
        {"a link as a folder on the way", "maps\\sub\\b.sti", true,
         [](const fs::path& out, const fs::path& elsewhere) { return MakeFolderLink(elsewhere, out / "maps"); }, {},
         refused(Kind::LinkOnTheWay, "maps"), {"maps"}},
        {"a link deeper on the way", "maps\\sub\\deeper\\b.sti", true,
         [](const fs::path& out, const fs::path& elsewhere) {
             return fs::create_directory(out / "maps") && MakeFolderLink(elsewhere, out / "maps" / "sub");
         },
         {}, refused(Kind::LinkOnTheWay, "maps/sub"), {"maps", "maps/sub"}},
        {"a file where a folder goes", "maps\\b.sti", true,
         [](const fs::path& out, const fs::path&) {
             WriteAll(out / "maps", Pattern(3, 1));
             return true;
         },
         {}, refused(Kind::NotAFolder, "maps"), {"maps"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / ("out" + std::to_string(i));
        const fs::path elsewhere = dir / ("elsewhere" + std::to_string(i++));
        fs::create_directory(out);
        fs::create_directory(elsewhere);
        if (!c.setUp(out, elsewhere)) continue;  // Windows without the right to make links
        ExtractFolder folder(out, {.withFolders = c.withFolders});
        const ExtractTarget t = folder.Prepare(c.name);
        if (c.target) {
            EXPECT_FALSE(t.refusal.has_value());
            EXPECT_EQ(t.path, out / *c.target);
        } else {
            ASSERT_TRUE(t.refusal.has_value());
            EXPECT_TRUE(t.path.empty());
            EXPECT_EQ(t.refusal->kind, c.refusal->kind);
            EXPECT_EQ(t.refusal->fault, c.refusal->fault);
            EXPECT_EQ(t.refusal->path, c.refusal->path.empty() ? fs::path() : out / c.refusal->path);
        }
        EXPECT_EQ(Tree(out), c.after);
        // Nothing is made through a link.
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

// A file at the target: a link is never written through; any other file
// is replaced or kept as the policy says.
TEST_F(EngineTest, WhatIsAlreadyAtTheTarget) {
    const fs::path out = dir / "out";
    fs::create_directory(out);
    WriteAll(out / "there.sti", Pattern(3, 1));
    WriteAll(dir / "outside.txt", Pattern(4, 2));
    std::error_code ec;
    fs::create_symlink(dir / "outside.txt", out / "link.sti", ec);
    const bool haveLink = !ec;  // not on Windows without the right to make links

    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing" : "keeping");
        ExtractFolder folder(out, {.replaceExisting = replace});
        const ExtractTarget fresh = folder.Prepare("new.sti");
        ASSERT_FALSE(fresh.refusal.has_value());
        EXPECT_FALSE(folder.RefuseExisting(fresh.path).has_value());

        const ExtractTarget there = folder.Prepare("there.sti");
        ASSERT_FALSE(there.refusal.has_value());
        const std::optional<TargetRefusal> kept = folder.RefuseExisting(there.path);
        EXPECT_EQ(kept.has_value(), !replace);
        if (kept) {
            EXPECT_EQ(kept->kind, Kind::Exists);
            EXPECT_EQ(kept->path, out / "there.sti");
        }

        if (!haveLink) continue;
        const std::optional<TargetRefusal> link = folder.RefuseExisting(folder.Prepare("link.sti").path);
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->kind, Kind::LinkAtTarget);
        EXPECT_EQ(link->path, out / "link.sti");
    }
    EXPECT_EQ(ReadAll(dir / "outside.txt"), Pattern(4, 2));
}

}  // namespace
}  // namespace tarvelo::engine
