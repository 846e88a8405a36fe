/*
 * Tests path normalising, the parts and edits of CPath, and the path rules, mostly with tables of
 * cases that one loop runs through. The local helpers copy text into std::string, so results
 * outlive the buffers they came from and compare by content. The edit test also compares each
 * edited path's cached positions with those of a new path made from the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Path/PathRules.h"

namespace {

// Copies by length, because a range such as a base name can end in the middle of the path, with no
// terminator there.
std::string Of(TextRange range) {
    return std::string(range.begin, range.Length());
}

struct Normalized {
    std::string text;
    PathParseInfo info;
};
Normalized Normalize(const std::string& text) {
    CStringN<kPathMaxLength + 1> path(TextRange::Of(text.data(), text.size()));
    // A root length of -1 makes PathNormalize() find the root itself; the other fields are only
    // written by it.
    PathParseInfo info{int32_t(path.Length()), -1, -1, -1};
    PathNormalize(&info, path);
    return {std::string(path.Text(), path.Length()), info};
}

// In 'a/b/c/../../../../d' three '..' remove c, b and a; the fourth finds nothing left and stays,
// giving '../d' with the name at 3. In '/a/../../b' the second '..' stays behind the root.
// 'a/b/..' and 'a/.' end without a separator, so they keep their last component.
TEST(PathNormalize, FoldsSeparatorsDotsAndClimbs) {
    const struct {
        const char* in;
        const char* out;
        // Positions count in the output text, not the input; extStart equals length where there is
        // no extension.
        PathParseInfo info;
    } cases[] = {
        {"", "", {0, 0, 0, 0}},
        {"a\\b\\c", "a/b/c", {5, 0, 4, 5}},
        {"./a", "a", {1, 0, 0, 1}},
        {"a/./b", "a/b", {3, 0, 2, 3}},
        {"a//b", "a/b", {3, 0, 2, 3}},
        {"//a", "/a", {2, 1, 1, 2}},
        {"a/../b", "b", {1, 0, 0, 1}},
        {"a/b/../c/./d.txt", "a/c/d.txt", {9, 0, 4, 5}},
        {"../../a", "../../a", {7, 0, 6, 7}},
        {"a/b/c/../../../../d", "../d", {4, 0, 3, 4}},
        {"/a/../../b", "/../b", {5, 1, 4, 5}},
        {"a/b/..", "a/b/..", {6, 0, 4, 5}},
        {"a/.", "a/.", {3, 0, 2, 3}},
        {"a/b/../", "a/", {2, 0, 2, 2}},
        {"./", "", {0, 0, 0, 0}},
        {"C:\\Games\\..\\x.y", "C:/x.y", {6, 0, 3, 4}},
        {"..", "..", {2, 0, 0, 1}},
        {".bashrc", ".bashrc", {7, 0, 0, 7}},
        {"\\x\\y.z", "/x/y.z", {6, 1, 3, 4}},
    };
    for (const auto& c : cases) {
        const Normalized n = Normalize(c.in);
        EXPECT_EQ(n.text, c.out) << c.in;
        EXPECT_EQ(n.info.length, c.info.length) << c.in;
        EXPECT_EQ(n.info.rootLength, c.info.rootLength) << c.in;
        EXPECT_EQ(n.info.nameStart, c.info.nameStart) << c.in;
        EXPECT_EQ(n.info.extStart, c.info.extStart) << c.in;
        // Normalising twice changes nothing.
        EXPECT_EQ(Normalize(n.text).text, n.text) << c.in;
    }
}

TEST(PathNormalize, StopsAtTheSystemsPathLength) {
    const int32_t limit = kPathMaxLength;
    // The helper's buffer has room for the limit and a terminator, so the 40 extra characters
    // cannot survive.
    const Normalized name = Normalize(std::string(size_t(limit) + 40, 'n'));
    EXPECT_EQ(name.text, std::string(size_t(limit), 'n'));
    EXPECT_EQ(name.info.length, limit);
    EXPECT_EQ(name.info.rootLength, 0);
    EXPECT_EQ(name.info.nameStart, 0);
    EXPECT_EQ(name.info.extStart, limit);
    // The input is 3 characters over the limit. Up to the '/' after the b's it takes limit - 1, so
    // just one '.' of the '..' fits. No separator follows that '.', so nothing is folded and the
    // result ends in '/.'.
    const Normalized full = Normalize("a/" + std::string(size_t(limit) - 4, 'b') + "/../c");
    EXPECT_EQ(full.text.size(), size_t(limit));
    EXPECT_EQ(full.text.substr(size_t(limit) - 2), "/.");
    // A deep folder of a few hundred characters is whole.
    const std::string deep = "/home/" + std::string(300, 'd') + "/file.txt";
    EXPECT_EQ(Normalize(deep).text, deep);
}

// The '.' in 'dir.x/f' belongs to a folder and starts no extension, while the last '.' of 'a/b.'
// is an extension of one character, at 3. '/x/' has an empty name at 3, where the path ends.
TEST(CPath, PartsOfAPath) {
    const struct {
        const char* path;
        int32_t root, name, ext;
        const char* fileName;
        const char* baseName;
        const char* lastDirectory;
    } cases[] = {
        {".bashrc", 0, 0, 7, ".bashrc", ".bashrc", ""},
        {"a/b.", 0, 2, 3, "b.", "b", "a/"},
        {"a.b.c", 0, 0, 3, "a.b.c", "a.b", ""},
        {"a/b/c.txt", 0, 4, 5, "c.txt", "c", "b/"},
        {"/x/", 1, 3, 3, "", "", "x/"},
        {"/", 1, 1, 1, "", "", ""},
        {"a/.hidden", 0, 2, 9, ".hidden", ".hidden", "a/"},
        {"dir.x/f", 0, 6, 7, "f", "f", "dir.x/"},
    };
    for (const auto& c : cases) {
        CPath path(c.path);
        EXPECT_EQ(path.RootLength(), c.root) << c.path;
        EXPECT_EQ(path.NameStart(), c.name) << c.path;
        EXPECT_EQ(path.ExtStart(), c.ext) << c.path;
        EXPECT_EQ(Of(path.GetFileName()), c.fileName) << c.path;
        EXPECT_EQ(Of(path.GetBaseName()), c.baseName) << c.path;
        EXPECT_EQ(Of(path.GetLastDirectory()), c.lastDirectory) << c.path;
    }
    EXPECT_TRUE(CPath("a/").IsDirectoryOnly());
    EXPECT_FALSE(CPath("a").IsDirectoryOnly());
    EXPECT_TRUE(CPath("a/b").HasDirectory());
    // The root alone is no directory: root length and name start are both 1.
    EXPECT_FALSE(CPath("/b").HasDirectory());
    EXPECT_TRUE(CPath(".txt").HasBaseName());  // all name, no extension
}

// The number is padded to two digits but not cut: 3 gives '~03', 123 gives '~123'. 'dir.x/a' has
// no extension, so SetExtension() appends '.b' and leaves the folder's '.x' alone.
TEST(CPath, EditsGiveTheirPaths) {
    const struct {
        const char* name;
        const char* start;
        // A plain function pointer is enough because the lambdas capture nothing and so convert to
        // it.
        void (*edit)(CPath&);
        // Null for the row that checks only the length, as its text depends on the system's limit.
        const char* expected;
    } cases[] = {
        {"number file", "dir/save.txt", [](CPath& p) { p.NumberFileName(3); }, "dir/save~03.txt"},
        {"number file 123", "save.txt", [](CPath& p) { p.NumberFileName(123); }, "save~123.txt"},
        {"number folder", "a/dir/f", [](CPath& p) { p.NumberLastDirectory(7); }, "a/dir~07/f"},
        {"number folder with dot", "a/dir.x/f", [](CPath& p) { p.NumberLastDirectory(7); }, "a/dir~07.x/f"},
        {"extension", "a.old", [](CPath& p) { p.SetExtension(TextRange::Of("txt")); }, "a.txt"},
        {"extension dotted", "a.old", [](CPath& p) { p.SetExtension(TextRange::Of(".txt")); }, "a.txt"},
        {"extension none", "a.old", [](CPath& p) { p.SetExtension(TextRange::Of("")); }, "a"},
        {"extension added", "dir.x/a", [](CPath& p) { p.SetExtension(TextRange::Of("b")); }, "dir.x/a.b"},
        {"file name", "a/b/c.txt", [](CPath& p) { p.SetFileName(TextRange::Of("d")); }, "a/b/d"},
        {"remove file", "a/b/c.txt", [](CPath& p) { p.RemoveFileName(); }, "a/b/"},
        {"remove folder", "a/b/c.txt", [](CPath& p) { p.RemoveLastDirectory(); }, "a/c.txt"},
        {"set folder", "a/b/c.txt", [](CPath& p) { p.SetLastDirectory(TextRange::Of("x")); }, "a/x/c.txt"},
        {"set folder none", "c.txt", [](CPath& p) { p.SetLastDirectory(TextRange::Of("x")); }, "x/c.txt"},
        {"absolute", "a/b", [](CPath& p) { EXPECT_TRUE(p.MakeAbsolute(TextRange::Of("/root"))); },
         "/root/a/b"},
        {"absolute kept", "/x", [](CPath& p) { EXPECT_FALSE(p.MakeAbsolute(TextRange::Of("/root"))); }, "/x"},
        {"absolute kept back", "\\x", [](CPath& p) { EXPECT_FALSE(p.MakeAbsolute(TextRange::Of("/root/"))); },
         "\\x"},
        {"to folder", "a/b", [](CPath& p) { EXPECT_EQ(p.FileNameToDirectory(), 4); }, "a/b/"},
        {"to folder none", "a/", [](CPath& p) { EXPECT_EQ(p.FileNameToDirectory(), 0); }, "a/"},
        {"trailing", "a/b/", [](CPath& p) { p.RemoveTrailingSeparator(); }, "a/b"},
        {"trailing one", "a/", [](CPath& p) { p.RemoveTrailingSeparator(); }, "a"},
        {"trailing root", "/", [](CPath& p) { p.RemoveTrailingSeparator(); }, "/"},
        {"normalize", "a\\b\\..\\c", [](CPath& p) { p.Normalize(); }, "a/c"},
        {"cut at the limit", "",
         [](CPath& p) { p.Set(std::string(size_t(kPathMaxLength) + 40, 'z').c_str()); }, nullptr},
    };
    for (const auto& c : cases) {
        CPath path(c.start);
        path.NameStart();  // a cache that every edit must reset
        c.edit(path);
        if (c.expected) {
            EXPECT_STREQ(path.c_str(), c.expected) << c.name;
        } else {
            EXPECT_EQ(path.Length(), kPathMaxLength) << c.name;
        }
        // This path computes its positions from scratch, so a stale cache in the edited one shows
        // as a difference. For Normalize(), which stores positions of its own, it also checks that
        // both ways of finding them agree.
        CPath fresh(path.c_str());
        EXPECT_EQ(path.NameStart(), fresh.NameStart()) << c.name;
        EXPECT_EQ(path.ExtStart(), fresh.ExtStart()) << c.name;
    }
    CStringN<40> number;
    // 2 to the power 40 does not fit in 32 bits, so these digits can come only from value64;
    // value32 is 0 here.
    CStringAppendNumber(number, {"%lld", 0, int64_t(1) << 40, false});
    EXPECT_STREQ(number.Text(), "1099511627776");
}

// The modes are the values of PathCheckMode: 50 syntax, 1 strict, 4 network, 26 relative. 7 is
// none of them and must be refused. 'C:con' fails because names are checked after the drive prefix
// is skipped. 'com0' and 'com10' pass because just one digit from 1 to 9 makes a device name.
TEST(PathRules, EachModeAcceptsItsPaths) {
    const struct {
        int32_t mode;
        const char* path;
        bool valid;
    } cases[] = {
        {50, "", false},
        {50, "a//b", false},
        {50, "//a", false},
        {50, "a\\\\b", false},
        {50, "/", true},
        {50, "a/", true},
        {50, "a*b", true},
        {50, "con", true},
        {1, "", false},
        {1, "a\tb", false},
        {1, "a|b", false},
        {1, "a\\b", true},
        {1, "C:/nul", false},
        {1, "C:.x", true},
        {1, "con .txt", true},
        {1, "con", false},
        {1, "CON", false},
        {1, "con.txt", false},
        {1, "com1.txt", false},
        {1, "lpt1.x", false},
        {1, "CLOCK$.txt", false},
        {1, "a/con/b", false},
        {1, "C:con", false},
        {1, "conx", true},
        {1, "com0", true},
        {1, "com10", true},
        {1, "nulx", true},
        {1, "con a", true},
        {1, "con ", false},
        {1, "C:", true},
        {1, "C:a", true},
        {1, "C:/a", true},
        {1, "a:b", true},
        {1, "ab:c", false},
        {1, "1:", false},
        {1, ":a", false},
        {1, "C://a", false},
        {1, "/a", true},
        {1, "/", true},
        {1, "a.", false},
        {1, " a", true},
        {1, ".a", true},
        {1, "..a", true},
        {1, "a/", true},
        {1, ".", false},
        {1, "..", false},
        {1, "//srv/share", false},
        {1, "a\x7f\xe9", true},
        {4, "\\\\srv\\share", true},
        {4, "//a:b/c", false},
        {4, "//srv /a", false},
        {4, "//srv/con", true},
        {4, "//srv/share/a", true},
        {4, "//srv/share/nul.txt", false},
        {4, "//srv", false},
        {4, "//srv/", false},
        {4, "///a", false},
        {4, "//con/a", false},
        {4, "a/b", true},
        {26, "./.", true},
        {26, ". ", false},
        {26, "./a", true},
        {26, "../x", true},
        {26, "a/./b/../c", true},
        {26, "C:.", true},
        {26, "C:../a", true},
        {26, "/..", true},
        {26, "//srv/share/..", true},
        {26, "a.", false},
        {26, "...", false},
        {26, "a/...", false},
        {26, "//./a", false},
        {26, "//srv/.", false},
        {26, "//srv/..", false},
        {26, "//srv/share.", true},
        {26, "//srv/share..", true},
        {26, "//srv/share...", false},
        {26, "//srv/share ", false},
        {7, "a", false},
    };
    for (const auto& c : cases) {
        // data() is not null even for an empty string, so the empty rows test the empty range
        // rather than the null check.
        const std::string text = c.path;
        EXPECT_EQ(PathMatchRules(text.data(), text.data() + text.size(), c.mode), c.valid)
            << "mode " << c.mode << " '" << c.path << "'";
    }
    CPath valid("a/b");
    EXPECT_TRUE(PathIsValid(valid.View()));
    // PathIsValid() reads a null text as the empty one, and the syntax check refuses an empty
    // path.
    EXPECT_FALSE(PathIsValid(CPathView{nullptr, 0, -1, -1, -1}));
}

}  // namespace
