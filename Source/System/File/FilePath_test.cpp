/*
 * Drives the path text calls with tables of inputs and expected results, and with buffers small
 * enough to show where text is cut. Text comparisons check what was written, while pointer
 * comparisons check where in the path a result lies. The cases work on local buffers, except for
 * the source roots: these stay in a process-wide list, so the order of calls in that test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "System/File/File.h"

namespace Vexmoor::File {
namespace {

TEST(FilePath, SeparatorConversionsAreBounded) {
    char out[6];
    // Six bytes hold five characters and the terminator, so the copy stops before the third
    // separator.
    EXPECT_STREQ(PathToForwardSlashes("a\\b\\c\\d", out, sizeof out), "a/b/c");
    EXPECT_STREQ(PathToBackSlashes("a/b", out, sizeof out), "a\\b");
    EXPECT_STREQ(PathToForwardSlashes(nullptr, out, sizeof out), "");
    // Known text goes in first, to show that a call with size 0 changes nothing.
    std::memcpy(out, "keep", 5);
    EXPECT_EQ(PathToForwardSlashes("x", out, 0), out);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(PathToForwardSlashes("x", nullptr, 4), nullptr);

    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a/b\\c", "a/b/c"}, {"a\\b/c", "a\\b\\c"}, {"noseparator", "noseparator"}, {"", ""}};
    for (const Case& c : cases) {
        char buffer[32];
        EXPECT_STREQ(NormalizeSeparators(c.in, buffer, sizeof buffer), c.out);
        std::strcpy(buffer, c.in);
        EXPECT_STREQ(NormalizeSeparators(buffer, buffer, sizeof buffer), c.out);  // in place
    }
    EXPECT_EQ(NormalizeSeparators("a", nullptr, 4), nullptr);
}

TEST(FilePath, NamesExtensionsAndSeparators) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
        const char* dot;
    };
    const Case cases[] = {
        {"dir.d/file", "file", "", ""},
        {"archive.tar.gz", "archive.tar.gz", "gz", ".gz"},
        {"a\\b.c/d.txt", "d.txt", "txt", ".txt"},
        {"/trailing/", "", "", ""},
        {"plain", "plain", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GetFileName(c.path), c.name) << c.path;
        EXPECT_STREQ(GetExtension(c.path), c.extension) << c.path;
        EXPECT_STREQ(GetExtensionDot(c.path), c.dot) << c.path;
    }
    const char* text = "dir.d/file";
    EXPECT_EQ(GetExtension(text), text + std::strlen(text));  // the terminator itself
    EXPECT_STREQ(GetFileName(nullptr), "");
    EXPECT_STREQ(GetExtension(nullptr), "");

    const char* path = "ab/cd\\ef";
    EXPECT_EQ(FindSeparatorN(path, 8), path + 2);
    // Two characters cover just a and b; the slash at index 2 lies outside.
    EXPECT_EQ(FindSeparatorN(path, 2), nullptr);
    EXPECT_EQ(FindLastSeparator(path, 8), path + 5);
    // The backslash at index 5 is the sixth character, so a limit of 5 leaves the slash as the
    // last one seen.
    EXPECT_EQ(FindLastSeparator(path, 5), path + 2);
    EXPECT_EQ(FindSeparatorN(nullptr, 8), nullptr);

    for (const char* bad : {"a:b", "a*b", "a/b", "a>b", "a<b", "a|b", "a?b", "a\"b"}) {
        EXPECT_TRUE(HasInvalidNameChars(bad)) << bad;
    }
    EXPECT_FALSE(HasInvalidNameChars("back\\slash"));
    EXPECT_FALSE(HasInvalidNameChars(nullptr));
}

TEST(FilePath, TrailingSeparators) {
    struct Case {
        const char* in;
        int size;
        char separator;
        const char* out;
    };
    const Case cases[] = {
        {"a\\b", 16, 0, "a\\b\\"},
        {"a\\b\\", 16, '/', "a\\b/"},
        {"a/b/", 16, '/', "a/b/"},
        {"plain", 16, 0, "plain/"},
        {"", 1, 0, ""},
        {"abc", 4, '/', "ab/"},  // a full buffer
        {"abc", 16, '\\', "abc\\"},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.in);
        // The size comes from the case and not from the 16-byte array, so abc with size 4 acts as
        // a buffer with no room left.
        AddTrailingSeparator(buffer, c.size, c.separator);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    // Two separators at the end show that a call removes one of them only.
    char path[] = "x/y//";
    RemoveTrailingSeparator(path);
    EXPECT_STREQ(path, "x/y/");
    // There is no result to compare; the call just has to return.
    AddTrailingSeparator(nullptr, 4, '/');
}

TEST(FilePath, SplitAndMake) {
    char directory[16];
    char name[16];
    SplitPath("name.txt", directory, sizeof directory, name, sizeof name);
    EXPECT_STREQ(directory, "");
    EXPECT_STREQ(name, "name.txt");
    SplitPath("/a/b\\c.d", directory, sizeof directory, name, sizeof name);
    EXPECT_STREQ(directory, "/a/b\\");
    EXPECT_STREQ(name, "c.d");
    // Size 6 keeps five characters of the directory, and size 1 leaves room for the name's
    // terminator alone.
    SplitPath("/long/directory/part/x", directory, 6, name, 1);
    EXPECT_STREQ(directory, "/long");
    EXPECT_STREQ(name, "");
    SplitPath(nullptr, directory, sizeof directory, name, sizeof name);
    EXPECT_STREQ(directory, "");
    EXPECT_STREQ(name, "");

    struct Case {
        const char* directory;
        const char* name;
        const char* out;
    };
    // The name's leading separators are dropped, so it can't restart the path at the root, and the
    // directory's kind of separator carries over to the name.
    const Case cases[] = {
        {"/a", "//b", "/a/b"}, {"a\\x", "y", "a\\x\\y"}, {"a\\x", "/y/z", "a\\x\\y\\z"},
        {nullptr, "n", "n"},   {"", "\\n", "n"},         {"/a/", "b", "/a/b"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        MakePath(buffer, sizeof buffer, c.directory, c.name);
        EXPECT_STREQ(buffer, c.out);
    }
    char small[6];
    // The directory and its separator fill all five usable characters, so nothing of the name is
    // added.
    MakePath(small, sizeof small, "/abc", "defgh");
    EXPECT_STREQ(small, "/abc/");
    std::string joined;
    JoinPath(&joined, "/x", "y");
    EXPECT_EQ(joined, "/x/y");
}

TEST(FilePath, SourceRoots) {
    char out[128];
    // Runs before a root is added here, so only the separators change.
    EXPECT_STREQ(MakeRelativeToRoot("C:\\build\\Source\\a.cpp", out, sizeof out), "C:/build/Source/a.cpp");
    // The actual path ends with the recorded one: the part before it becomes a root.
    AddSourceRoot("Source/System/File/File.cpp", "/work/tree/Source/System/File/File.cpp");
    AddSourceRoot("Other/x.cpp", "/elsewhere/y.cpp");  // no common tail: nothing added
    // The stored root is /work/tree/, matched without regard to case; the rest keeps its own
    // spelling.
    EXPECT_STREQ(MakeRelativeToRoot("/WORK/tree/Source/Lib/b.cpp", out, sizeof out), "Source/Lib/b.cpp");
    EXPECT_STREQ(MakeRelativeToRoot("/elsewhere/y.cpp", out, sizeof out), "/elsewhere/y.cpp");
    char tiny[4];
    // The root is matched on the full path and only the result is cut, here to three characters.
    EXPECT_STREQ(MakeRelativeToRoot("/work/tree/Source", tiny, sizeof tiny), "Sou");
}

}  // namespace
}  // namespace Vexmoor::File
