// The OS layer's files, folders and process: copies that never cost the old target, numbered free
// names, folders with their parents, the user data folder and its move from the documents folder,
// memory checks, the command line and the immediate exit.
#include "Core/Os/OsSystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Os/OsFile.h"

namespace {

std::string TempFolder() {
    // mkdtemp replaces the six X's in place and makes the folder, so the pattern has to be a
    // writable string of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "ossystem-XXXXXX").string();
    return mkdtemp(pattern.data());
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Counts the lines of "ls -A", which lists dot files but leaves out "." and "..", so a hidden file
// left by a copy would count too. The folder name stands in single quotes and must hold none
// itself.
size_t EntriesIn(const std::string& folder) {
    size_t count = 0;
    FILE* ls = popen(("ls -A '" + folder + "'").c_str(), "r");
    for (int c; (c = fgetc(ls)) != EOF;) count += c == '\n';
    pclose(ls);
    return count;
}

TEST(OsCopyFile, CopiesReplaceOnlyWhenAskedAndLeaveNothingBeside) {
    const std::string folder = TempFolder();
    std::string big(100000, 'x');
    // The alphabet repeats every 26 bytes, which does not divide a block size such as 4096 (4096 %
    // 26 is 14), so a block written twice or out of place would change the text and fail the
    // comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    Write(folder + "/source", big);
    Write(folder + "/target", "old");
    const CPath source((folder + "/source").c_str()), target((folder + "/target").c_str());

    EXPECT_EQ(OsCopyFile(source, target, false), e_errorIdFatal);
    EXPECT_EQ(Read(folder + "/target"), "old");
    EXPECT_EQ(OsCopyFile(source, target, true), 0u);
    EXPECT_EQ(Read(folder + "/target"), big);
    EXPECT_EQ(OsCopyFile(source, CPath((folder + "/new").c_str()), false), 0u);
    EXPECT_EQ(Read(folder + "/new"), big);
    EXPECT_EQ(EntriesIn(folder), 3u);  // no copy left beside

    ASSERT_EQ(mkdir((folder + "/dir").c_str(), 0755), 0);
    // Four ways to fail even with overwrite allowed: the target is a folder, the source is
    // missing, the source is a folder, and the target's parent folder is missing.
    EXPECT_EQ(OsCopyFile(source, CPath((folder + "/dir").c_str()), true), e_errorIdFatal);
    EXPECT_EQ(OsCopyFile(CPath((folder + "/missing").c_str()), target, true), e_errorIdFatal);
    EXPECT_EQ(OsCopyFile(CPath((folder + "/dir").c_str()), target, true), e_errorIdFatal);
    EXPECT_EQ(OsCopyFile(source, CPath((folder + "/nofolder/x").c_str()), true), e_errorIdFatal);
}

TEST(OsCopyFile, AReadErrorMidCopyLeavesTheOldTarget) {
    // The process's own memory file is a file whose first read fails (nothing is mapped at 0).
    const std::string folder = TempFolder();
    Write(folder + "/target", "old");
    // Opening this source succeeds and only the read fails, so the copy is already under way when
    // the error comes. With overwrite set, the old bytes must still be there afterwards.
    EXPECT_EQ(OsCopyFile(CPath("/proc/self/mem"), CPath((folder + "/target").c_str()), true), e_errorIdFatal);
    EXPECT_EQ(Read(folder + "/target"), "old");
    EXPECT_EQ(OsCopyFile(CPath("/proc/self/mem"), CPath((folder + "/fresh").c_str()), false), e_errorIdFatal);
    // Only "target" remains: the failed copy to "fresh" left neither that name nor a partial file
    // beside it.
    EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(OsMakeUniquePath, TakenNamesGetTheFirstFreeNumber) {
    const std::string folder = TempFolder();
    CPath free((folder + "/save.txt").c_str());
    EXPECT_TRUE(OsMakeUniquePath(free));
    EXPECT_EQ(std::string(free.c_str()), folder + "/save.txt");

    Write(folder + "/save.txt", "");
    // The number goes before the extension, so "save.txt" becomes "save~00.txt" and keeps its
    // type; once that is taken too, the next call from the same start gives "~01".
    CPath path((folder + "/save.txt").c_str());
    EXPECT_TRUE(OsMakeUniquePath(path));
    EXPECT_EQ(std::string(path.c_str()), folder + "/save~00.txt");
    Write(folder + "/save~00.txt", "");
    CPath again((folder + "/save.txt").c_str());
    EXPECT_TRUE(OsMakeUniquePath(again));
    EXPECT_EQ(std::string(again.c_str()), folder + "/save~01.txt");

    ASSERT_EQ(mkdir((folder + "/dir").c_str(), 0755), 0);
    // For a path ending in a slash the number goes before the slash, so the result still names a
    // folder.
    CPath directory((folder + "/dir/").c_str());
    EXPECT_TRUE(OsMakeUniquePath(directory));
    EXPECT_EQ(std::string(directory.c_str()), folder + "/dir~00/");

    // Takes "f~00" to "f~99", so with "f" itself taken no number is free. The call then returns
    // false, and the path must come back as it was, not with the last number tried.
    for (int n = 0; n < 100; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/f~%02d", n);
        Write(folder + name, "");
    }
    Write(folder + "/f", "");
    CPath full((folder + "/f").c_str());
    EXPECT_FALSE(OsMakeUniquePath(full));
    EXPECT_EQ(std::string(full.c_str()), folder + "/f");
}

TEST(OsCreateDirectory, FoldersAreMadeWithTheirParents) {
    const std::string folder = TempFolder();
    // Without the parents flag "c" cannot be made while "a" and "a/b" are missing; the same path
    // with the flag makes all three.
    EXPECT_EQ(OsCreateDirectory(CPath((folder + "/a/b/c/").c_str()), false), e_errorIdFatal);
    EXPECT_EQ(OsCreateDirectory(CPath((folder + "/a/b/c/").c_str()), true), 0u);
    EXPECT_TRUE(IsFolder(folder + "/a/b/c"));
    // With no slash at the end, the last part counts as a file name: "x" and "y" are made and
    // "file.txt" is not.
    EXPECT_EQ(OsCreateDirectory(CPath((folder + "/x/y/file.txt").c_str()), true), 0u);
    EXPECT_TRUE(IsFolder(folder + "/x/y"));
    EXPECT_FALSE(IsFolder(folder + "/x/y/file.txt"));
    EXPECT_EQ(OsCreateDirectory(CPath((folder + "/a/b/c/").c_str()), false), 0u);  // there already
    EXPECT_EQ(OsCreateDirectory(CPath("name-only"), true), 0u);
    Write(folder + "/plain", "");
    EXPECT_EQ(OsCreateDirectory(CPath((folder + "/plain/sub/").c_str()), true), e_errorIdFatal);
}

TEST(OsSpecialFolderDeathTest, UserFoldersEndInASlashAndAreMadeOnlyWhenAsked) {
    const std::string home = TempFolder();
    // The block runs in a child process, so the HOME and XDG_DATA_HOME it sets do not reach later
    // tests. A failed expectation in the child would not be counted here, so the checks are folded
    // into one flag that becomes the exit status.
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/deep/data").c_str(), 1);
            CPath path("stale");
            OsGetSpecialFolder(kFolderApplicationSupport, path, kUserDomain, false);
            bool right = std::string(path.c_str()) == home + "/deep/data/" && !IsFolder(home + "/deep");
            OsGetSpecialFolder(kFolderApplicationSupport, path, kUserDomain, true);
            right =
                right && std::string(path.c_str()) == home + "/deep/data/" && IsFolder(home + "/deep/data");
            OsGetSpecialFolder(kFolderDocuments, path, kUserDomain, false);
            right = right && std::string(path.c_str()) == home + "/Documents/";
            // No folder for another domain or an unknown type: the path is cleared.
            OsGetSpecialFolder(kFolderDocuments, path, -32766, true);
            right = right && path.Length() == 0;
            path.Set("stale");
            OsGetSpecialFolder(0x3F3F3F3F, path, kUserDomain, true);
            right = right && path.Length() == 0;
            // A folder that cannot be made gives nothing.
            Write(home + "/file", "");
            setenv("XDG_DATA_HOME", (home + "/file/data").c_str(), 1);
            OsGetSpecialFolder(kFolderApplicationSupport, path, kUserDomain, true);
            right = right && path.Length() == 0;
            std::_Exit(right ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Each in a child: the documents folder moves on the first call of a process only.
TEST(OsUserDataFolderDeathTest, TheFirstCallMovesTheOldDocumentsFolder) {
    const std::string home = TempFolder();
    // In the second half the moved folder is renamed away and the documents folder made again, so
    // everything a move needs is in place; its staying put shows that the move is tried once per
    // process. Options 0 give the data folder without "Vexmoor/".
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            mkdir((home + "/Documents").c_str(), 0755);
            mkdir((home + "/Documents/Vexmoor").c_str(), 0755);
            Write(home + "/Documents/Vexmoor/kept", "k");
            CPath path;
            OsGetUserDataFolder(path, kUserDataCreate | kUserDataProduct);
            const bool right = std::string(path.c_str()) == home + "/data/Vexmoor/" &&
                               Read(home + "/data/Vexmoor/kept") == "k" &&
                               !IsFolder(home + "/Documents/Vexmoor");
            // Later calls move nothing.
            mkdir((home + "/Documents/Vexmoor").c_str(), 0755);
            rename((home + "/data/Vexmoor").c_str(), (home + "/data/Elsewhere").c_str());
            OsGetUserDataFolder(path, 0);
            const bool once =
                std::string(path.c_str()) == home + "/data/" && IsFolder(home + "/Documents/Vexmoor");
            std::_Exit(right && once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(OsProcess, FoldersAndTheProgramsPath) {
    const std::string folder = TempFolder();
    Write(folder + "/file", "");
    EXPECT_TRUE(OsIsDirectory(CPath(folder.c_str()), 0));
    EXPECT_TRUE(OsIsDirectory(CPath(folder.c_str()), 1));
    EXPECT_FALSE(OsIsDirectory(CPath((folder + "/file").c_str()), 0));
    EXPECT_FALSE(OsIsDirectory(CPath((folder + "/missing").c_str()), 1));

    char self[1024] = {};
    // readlink adds no terminator; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // A test program is in no bundle: its folder stands for one.
    const std::string programFolder = std::string(self).substr(0, std::string(self).rfind('/'));
    CPath bare;
    OsGetExecutablePath(bare);
    EXPECT_EQ(std::string(bare.c_str()), programFolder);
    CPath inside("Contents/Resources");
    OsGetExecutablePath(inside);
    EXPECT_EQ(std::string(inside.c_str()), programFolder + "/Contents/Resources");
}

TEST(OsProcess, NamesMemoryAndTheCommandLine) {
    EXPECT_EQ(OsGetCurrentThread(), uint32_t(gettid()));
    CString computer, user;
    OsGetComputerName(computer);
    OsGetUserName(user);
    EXPECT_GT(computer.Length(), 0u);
    EXPECT_GT(user.Length(), 0u);

    const long page = sysconf(_SC_PAGESIZE);
    // Two pages are mapped in one piece and the second is unmapped, which gives a readable page
    // with a known hole right behind it. The last check starts on the final good byte and runs one
    // byte into the hole, so looking at the start address alone would not be enough.
    void* pages = mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(munmap(static_cast<char*>(pages) + page, size_t(page)), 0);
    EXPECT_TRUE(OsIsMemoryReadable(pages, size_t(page)));
    EXPECT_FALSE(OsIsMemoryReadable(static_cast<char*>(pages) + page, 1));
    EXPECT_FALSE(OsIsMemoryReadable(static_cast<char*>(pages) + page - 1, 2));
    munmap(pages, size_t(page));

    OsMemoryStats stats;
    EXPECT_EQ(OsGetMemoryStats(&stats), 0u);
    EXPECT_GT(stats.totalPhysical, 0u);
    EXPECT_LE(stats.availablePhysical, stats.totalPhysical);
    EXPECT_LE(stats.memoryLoad, 100u);
    EXPECT_EQ(stats.totalAddressSpace, 4ull << 30);
    EXPECT_LE(stats.availableAddressSpace, 4ull << 30);
    unsigned char info[52];
    // Filling with 0xAB first shows that the zeros are written by the call, which does so even
    // though it returns an error.
    std::memset(info, 0xAB, sizeof info);
    EXPECT_EQ(OsGetMemoryInfo(info), 0x20010028u);
    for (unsigned char byte : info) EXPECT_EQ(byte, 0);

    struct Case {
        const char* line;
        bool argumentsOnly;
        const char* text;
    } const cases[] = {
        {"", false, ""},
        {"game", true, ""},
        {"game -a b", true, "-a b"},
        {"\"my game\" -x", true, "-x"},
        {"game -a", false, "game -a"},
    };
    // The "left over" text shows that the output is replaced and not appended to, also where the
    // result is empty. A quoted first word counts as one, so "my game" is dropped whole and "-x"
    // is left.
    for (const Case& c : cases) {
        OsSetCommandLineText(c.line);
        CString text("left over");
        OsGetCommandLine(text, c.argumentsOnly);
        EXPECT_STREQ(text.Text(), c.text) << c.line;
    }
    OsSetCommandLineText("");
}

TEST(OsProcessDeathTest, ExitEndsAtOnceWithoutExitHandlers) {
    // The handler's words on stderr would break the "^$" pattern, which accepts empty output only;
    // code 5 has to come out as status 1.
    EXPECT_EXIT(
        {
            atexit([] { std::fputs("handler ran", stderr); });
            OsExitProcess(5);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(OsExitProcess(0), testing::ExitedWithCode(0), "^$");
}

}  // namespace
