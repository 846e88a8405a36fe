/*
 * Runs the composite file calls against real folders and checks both the answers and what is left
 * on disk. Each test builds its own TempDir, and the two temporary-folder tests also hold a
 * ScopedFolderRoot so that the standard folders land inside it. Root passes ordinary permission
 * checks, so cases about refused access prepare owners and modes first, then fork through
 * EXPECT_EXIT and drop to user 65534 in the child. The child reports its verdict as exit status 0
 * or 1. The chown calls and the drop need the tests to run as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::File {
namespace {

using Testing::DropToNobody;
using Testing::ModeOf;
using Testing::ScopedFolderRoot;
using Testing::TempDir;
using Testing::WriteText;

TEST(FileTree, EnsureParentDirectory) {
    TempDir dir;
    // A name without a folder part splits into an empty directory, which counts as present without
    // a look at the disk.
    EXPECT_TRUE(EnsureParentDirectory("bare-name"));
    // Only the part after the last separator is left out: x, x/y and x/y/z are made, "file" is
    // not.
    EXPECT_TRUE(EnsureParentDirectory((dir / "x/y/z/file").c_str()));
    EXPECT_EQ(Exists((dir / "x/y/z").c_str()), KindDirectory);
    EXPECT_EQ(Exists((dir / "x/y/z/file").c_str()), KindNone);
    WriteText(dir / "plain", "");
    // A file where the folder should be is no folder ("plain/" names none).
    EXPECT_FALSE(EnsureParentDirectory((dir / "plain/file").c_str()));
    // Creating the missing level fails because "plain" is a file, and the last look finds nothing
    // there either.
    EXPECT_FALSE(EnsureParentDirectory((dir / "plain/deeper/file").c_str()));
}

TEST(FileTree, RemoveDirectoryAndContentsDeletesLinksNotTargets) {
    TempDir dir;
    const std::string tree = dir / "tree";
    ASSERT_TRUE(CreateDirectory((tree + "/a/b").c_str(), true, false));
    WriteText(tree + "/a/b/file", "x");
    WriteText(tree + "/top", "y");
    ASSERT_TRUE(CreateDirectory((dir / "outside").c_str(), false, false));
    WriteText(dir / "outside/precious", "keep");
    // One link to a folder and one to a file, since a walk that followed links would treat the two
    // differently.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (tree + "/a/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/precious").c_str(), (tree + "/a/b/filelink").c_str()), 0);
    // A read-only file in the tree sends the forced removal through SetAttributes before the
    // delete.
    ASSERT_EQ(::chmod((tree + "/top").c_str(), 0444), 0);
    // What the links lead to keeps its modes: a forced removal makes the tree's own files writable,
    // never the targets of its links (a link to "/" once made the root folder writable by all).
    ASSERT_EQ(::chmod((dir / "outside").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((dir / "outside/precious").c_str(), 0444), 0);

    EXPECT_TRUE(RemoveDirectoryAndContents(tree.c_str(), true));
    EXPECT_EQ(Exists(tree.c_str()), KindNone);
    EXPECT_EQ(ModeOf(dir / "outside"), 0555u);
    EXPECT_EQ(ModeOf(dir / "outside/precious"), 0444u);
    ASSERT_EQ(::chmod((dir / "outside").c_str(), 0755), 0);
    EXPECT_EQ(Testing::ReadText(dir / "outside/precious"), "keep");
    // The tree is gone by now, so the call refuses a missing path; the next two lines cover a file
    // and a null path.
    EXPECT_FALSE(RemoveDirectoryAndContents(tree.c_str(), true));
    EXPECT_FALSE(RemoveDirectoryAndContents((dir / "outside/precious").c_str(), true));
    EXPECT_FALSE(RemoveDirectoryAndContents(nullptr, true));
}

TEST(FileTree, RemoveDirectoryAndContentsReportsWhatStays) {
    TempDir dir;
    const std::string tree = dir / "tree";
    ASSERT_TRUE(CreateDirectory((tree + "/locked").c_str(), true, false));
    WriteText(tree + "/locked/f", "x");
    WriteText(tree + "/g", "x");
    // "locked" stays with root at 0555: the child can list and enter it but cannot unlink "f" from
    // it.
    ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
    // mkdtemp makes the folder 0700, so without this the child could not even reach the tree.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // The tree itself goes to the child's user, because deleting "g" needs write rights on the
    // folder that holds it.
    ASSERT_EQ(::chown(tree.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((tree + "/g").c_str(), 65534, 65534), 0);
    // The child ends through _Exit, which runs no destructors, so its copy of TempDir does not
    // delete the parent's folder.
    EXPECT_EXIT(
        {
            DropToNobody();
            const bool result = RemoveDirectoryAndContents(tree.c_str(), false);
            // The walk goes on past the failure: the other file is gone.
            std::_Exit(!result && Exists(tree.c_str()) == KindDirectory && Exists((tree + "/g").c_str()) == 0
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FileTree, CreateTempDirectoryMakesFreshPrivateFolders) {
    TempDir dir;
    ScopedFolderRoot root(dir.path());
    char first[1024];
    char second[1024];
    ASSERT_TRUE(CreateTempDirectory("Job", first, sizeof first));
    // A null prefix falls back to "Temp", checked below through the start of the name.
    ASSERT_TRUE(CreateTempDirectory(nullptr, second, sizeof second));
    EXPECT_STRNE(first, second);
    EXPECT_EQ(ModeOf(first), 0700u);
    char temp[1024];
    ASSERT_TRUE(GetTempFolder(temp, sizeof temp));
    EXPECT_EQ(std::string(temp).rfind(dir.path(), 0), 0u);
    const std::string parent = std::string(temp) + "/Vexmoor/";
    EXPECT_EQ(std::string(first).rfind(parent + "Job_", 0), 0u) << first;
    // "Job_" gives 4 characters and the random number is printed as 8 hexadecimal digits.
    EXPECT_EQ(std::strlen(first), parent.size() + 4 + 8);
    EXPECT_EQ(std::string(second).rfind(parent + "Temp_", 0), 0u) << second;
    // One byte under 1024 is refused, although the path itself would fit.
    EXPECT_FALSE(GetTempFolder(temp, 1023));
}

TEST(FileTree, CreateTempDirectoryRefusesAParentOfSomeoneElse) {
    TempDir dir;
    ScopedFolderRoot root(dir.path());
    char temp[1024];
    ASSERT_TRUE(GetTempFolder(temp, sizeof temp));
    const std::string planted = std::string(temp) + "/Vexmoor";
    ASSERT_TRUE(CreateDirectory(planted.c_str(), true, false));
    // Still a real directory, but with another owner, so IsOwnDirectory turns it down and the call
    // moves on to the folder named after the user id.
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    char made[1024];
    ASSERT_TRUE(CreateTempDirectory("P", made, sizeof made));
    EXPECT_EQ(
        std::string(made).rfind(std::string(temp) + "/Vexmoor-" + std::to_string(::geteuid()) + "/P_", 0), 0u)
        << made;
}

TEST(FileTree, CheckAccessProbesWritability) {
    TempDir dir;
    const std::string path = dir / "ro";
    WriteText(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Lets the child create the probe folder beside the file; the next case takes this right away
    // again.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EXIT(
        {
            DropToNobody();
            // The file says no, but a probe folder beside it can be made.
            const bool writable = CheckAccess(path.c_str(), 2);
            const bool probeGone = Exists((path + ".temp_827236_").c_str()) == KindNone;
            const bool readable = CheckAccess(path.c_str(), 1);
            const bool notExecutable = !CheckAccess(path.c_str(), 4);
            std::_Exit(writable && probeGone && readable && notExecutable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Neither the file nor its folder is writable for the child now, so the probe fails as well.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            DropToNobody();
            std::_Exit(!CheckAccess(path.c_str(), 2) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A missing path fails for root too, as there is nothing to read.
    EXPECT_FALSE(CheckAccess((dir / "missing").c_str(), 1));
}

TEST(FileTree, MakeWorldWritable) {
    TempDir dir;
    const std::string tree = dir / "tree";
    ASSERT_TRUE(CreateDirectory((tree + "/sub").c_str(), true, false));
    WriteText(tree + "/sub/f", "x");
    ASSERT_EQ(::chmod((tree + "/sub/f").c_str(), 0600), 0);
    // A link back up the tree must not walk forever.
    ASSERT_EQ(::symlink(tree.c_str(), (tree + "/sub/loop").c_str()), 0);
    EXPECT_TRUE(MakeWorldWritable(tree.c_str()));
    // The empty name stands for the top folder itself, which must be opened along with what lies
    // under it.
    for (const char* name : {"", "/sub", "/sub/f"}) EXPECT_EQ(ModeOf(tree + name) & 0777, 0777u) << name;

    ASSERT_TRUE(CreateDirectory((dir / "open").c_str(), false, false));
    WriteText(dir / "open/inner", "x");
    // A top folder already at 0777 takes the early return before anything below it is collected.
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((dir / "open/inner").c_str(), 0600), 0);
    EXPECT_TRUE(MakeWorldWritable((dir / "open").c_str()));
    EXPECT_EQ(ModeOf(dir / "open/inner"), 0600u);  // already open: not walked
    EXPECT_FALSE(MakeWorldWritable((dir / "missing").c_str()));
}

TEST(FileTree, CreateUniqueFile) {
    TempDir dir;
    // The call writes at most 1023 bytes with the terminator, so this is the smallest array that
    // holds every result.
    char first[1023];
    char second[1023];
    // One folder is given with a trailing separator and the next without; both must yield exactly
    // one.
    ASSERT_TRUE(CreateUniqueFile((dir.path() + "/").c_str(), "pre", first));
    ASSERT_TRUE(CreateUniqueFile(dir.path().c_str(), "pre", second));
    const std::string expected = dir.path() + "/pre";
    for (const char* made : {first, second}) {
        EXPECT_EQ(std::string(made).rfind(expected, 0), 0u) << made;
        // The pattern adds eight characters after the prefix.
        EXPECT_EQ(std::strlen(made), expected.size() + 8);
        EXPECT_EQ(Exists(made), KindFile);
    }
    EXPECT_STRNE(first, second);
    EXPECT_FALSE(CreateUniqueFile("", "pre", first));
    EXPECT_FALSE(CreateUniqueFile((dir / "missing").c_str(), "pre", first));
}

}  // namespace
}  // namespace Vexmoor::File
