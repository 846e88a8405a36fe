// The POSIX layer's directory, path, move/copy, attribute and preallocation slots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::File {
namespace {

using Testing::DropToNobody;
using Testing::LastMessage;
using Testing::ModeOf;
using Testing::ReadText;
using Testing::ScopedWorkingDirectory;
using Testing::TempDir;
using Testing::WriteText;

// Context for Record, which reaches it through DirEntry::context. Each pair holds an entry's name
// and its isDirectory flag; a negative stopAfter sets no limit.
struct Seen {
    std::vector<std::pair<std::string, int>> entries;
    int stopAfter = -1;
};

// Answers true to go on and false to end the walk. The entry is stored before the count is tested,
// so with stopAfter at 1 the first entry is kept and the walk ends there.
bool Record(const DirEntry* entry) {
    auto* seen = static_cast<Seen*>(entry->context);
    seen->entries.emplace_back(entry->name, entry->isDirectory);
    return seen->stopAfter < 0 || static_cast<int>(seen->entries.size()) < seen->stopAfter;
}

TEST(PosixProcessDirFast, EntriesLinksAndStopping) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    WriteText(dir / "file", "x");
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "linkfile").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);

    // Directory order is not fixed by the system, so the entries are sorted before they are
    // compared with the lists below.
    auto walk = [&](bool noFollow) {
        Seen seen;
        EXPECT_TRUE(ProcessDirFast(dir.path().c_str(), &seen, &Record, noFollow));
        std::sort(seen.entries.begin(), seen.entries.end());
        return seen.entries;
    };
    using List = std::vector<std::pair<std::string, int>>;
    // When links are followed, an entry takes the kind of its target: linkdir counts as a
    // directory, and dangling is left out because it has no target.
    EXPECT_EQ(walk(false), (List{{"file", 0}, {"linkdir", 1}, {"linkfile", 0}, {"sub", 1}}));
    // With noFollow the links are listed as they are, so dangling appears and linkdir is no longer
    // a directory.
    EXPECT_EQ(walk(true), (List{{"dangling", 0}, {"file", 0}, {"linkdir", 0}, {"linkfile", 0}, {"sub", 1}}));

    Seen once;
    once.stopAfter = 1;
    // A false answer from the callback becomes the result of the whole walk, so false does not by
    // itself mean that the directory could not be read.
    EXPECT_FALSE(ProcessDirFast(dir.path().c_str(), &once, &Record, true));
    EXPECT_EQ(once.entries.size(), 1u);

    EXPECT_FALSE(IsDirectoryEmpty(dir.path().c_str()));
    EXPECT_TRUE(IsDirectoryEmpty((dir / "sub").c_str()));

    // The last error is cleared first, so the code checked below must come from this call.
    SetLastError(0);
    const std::string missing = dir / "none";
    EXPECT_FALSE(ProcessDirFast(missing.c_str(), &once, &Record, true));
    // A system error is reported as ErrorSystemBase plus errno. ENOENT is 2, the number shown in
    // parentheses in the message.
    EXPECT_EQ(GetLastError(), ErrorSystemBase + ENOENT);
    EXPECT_EQ(LastMessage(), "Posix ProcessDirFast (2) - " + missing);
    // False covers a directory that cannot be read as well as one with entries, so a missing
    // directory does not pass as empty.
    EXPECT_FALSE(IsDirectoryEmpty(missing.c_str()));
}

// A move fails when the target name is taken, and it must also work where a plain rename cannot.
TEST(PosixMove, NeverReplacesAndCrossesFileSystems) {
    TempDir dir;
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    SetLastError(0);
    EXPECT_FALSE(Move((dir / "a").c_str(), (dir / "b").c_str()));
    EXPECT_EQ(GetLastError(), ErrorBadArgument);
    // A refused move leaves both files with their content.
    EXPECT_EQ(ReadText(dir / "a"), "A");
    EXPECT_EQ(ReadText(dir / "b"), "B");
    // A link that leads nowhere is something there too: it stays, and so does the source.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(Move((dir / "a").c_str(), (dir / "link").c_str()));
    // lstat looks at the link itself; stat would follow it to the missing target and fail.
    struct stat link;
    EXPECT_EQ(::lstat((dir / "link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadText(dir / "a"), "A");
    // The same source moves once the target name is free, so the two refusals above left it
    // usable.
    EXPECT_TRUE(Move((dir / "a").c_str(), (dir / "c").c_str()));
    EXPECT_EQ(Exists((dir / "a").c_str()), KindNone);
    EXPECT_EQ(ReadText(dir / "c"), "A");

    // /dev/shm is a file system of its own on most Linux machines.
    struct stat here, there;
    // Equal device numbers mean that both directories lie on one file system, where the rest of
    // the test would prove nothing new. The checks above have already run by then.
    if (::stat("/dev/shm", &there) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/dev/shm/vexmoor-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string target = std::string(pattern) + "/moved";
    // rename fails with EXDEV between file systems, so the content has to be carried over and the
    // source removed afterwards.
    EXPECT_TRUE(Move((dir / "c").c_str(), target.c_str()));
    EXPECT_EQ(ReadText(target), "A");
    EXPECT_EQ(Exists((dir / "c").c_str()), KindNone);
    ::unlink(target.c_str());
    ::rmdir(pattern);
}

TEST(PosixCopy, ChunksOverwriteAndFailures) {
    TempDir dir;
    // 10 MiB plus 12345 bytes, so the size is not a whole number of MiB and the end of the file
    // needs a shorter chunk.
    std::string big(10485760 + 12345, '\0');
    // i * 7 alone repeats every 256 bytes. The second term shifts the pattern by one for each 4096
    // bytes: byte 0 is 0 and byte 4096 is 1, so a block written at its neighbour's place shows up.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    WriteText(dir / "big", big);
    EXPECT_TRUE(Copy((dir / "big").c_str(), (dir / "copy").c_str(), false));
    // Compared as a bool, so a mismatch does not print two strings of ten megabytes.
    EXPECT_TRUE(ReadText(dir / "copy") == big);

    WriteText(dir / "small", "small");
    SetLastError(0);
    // With overwrite off, an existing destination makes the copy fail when it is opened, before
    // its content is touched.
    EXPECT_FALSE(Copy((dir / "small").c_str(), (dir / "copy").c_str(), false));
    EXPECT_EQ(GetLastError(), ErrorOpenFailed);
    EXPECT_EQ(ReadText(dir / "copy").size(), big.size());  // an existing destination stays
    // The new content is far shorter than the old, so this also shows that nothing of the old file
    // is left behind the five new bytes.
    EXPECT_TRUE(Copy((dir / "small").c_str(), (dir / "copy").c_str(), true));
    EXPECT_EQ(ReadText(dir / "copy"), "small");

    // An empty source has no data to write, yet the destination must still be created.
    WriteText(dir / "empty", "");
    EXPECT_TRUE(Copy((dir / "empty").c_str(), (dir / "empty2").c_str(), false));
    EXPECT_EQ(Exists((dir / "empty2").c_str()), KindFile);

    SetLastError(0);
    // The source is missing, and the destination must not be left behind as an empty file, even
    // with overwrite on.
    EXPECT_FALSE(Copy((dir / "none").c_str(), (dir / "x").c_str(), true));
    EXPECT_EQ(GetLastError(), ErrorNotFound);
    EXPECT_EQ(Exists((dir / "x").c_str()), KindNone);
}

TEST(PosixCreateDirectory, RecursiveLevelsAndObstacles) {
    TempDir dir;
    const std::string deep = dir / "a/b/c";
    EXPECT_FALSE(CreateDirectory(deep.c_str(), false, false));  // one level only
    // The recursive form makes a, a/b and a/b/c in one call.
    EXPECT_TRUE(CreateDirectory(deep.c_str(), true, false));
    EXPECT_EQ(Exists(deep.c_str()), KindDirectory);
    EXPECT_TRUE(CreateDirectory((deep + "/").c_str(), true, false));  // existing, with a separator

    WriteText(dir / "file", "");
    SetLastError(0);
    // A regular file stands where a parent folder is needed, so the recursive form has to give up.
    EXPECT_FALSE(CreateDirectory((dir / "file/x/y").c_str(), true, false));
    EXPECT_EQ(GetLastError(), ErrorBadArgument);
    // An existing name is accepted as success for a directory, as above, but not for a regular
    // file.
    EXPECT_FALSE(CreateDirectory((dir / "file").c_str(), false, false));
    // Removes c alone; a still holds b, which is why the next removal fails.
    EXPECT_TRUE(RemoveDirectory(deep.c_str()));
    EXPECT_FALSE(RemoveDirectory((dir / "a").c_str()));  // not empty
}

TEST(PosixCreateDirectory, NewFoldersGoToTheUserBehindSudo) {
    TempDir dir;
    // Giving a folder to another user needs root, so an ordinary run cannot test it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ::setenv("SUDO_UID", "65534", 1);
    // Two levels are created, and both must get the new owner, not just the innermost. SUDO_UID is
    // removed right after, because the environment is shared by the whole process.
    EXPECT_TRUE(CreateDirectory((dir / "owned/inner").c_str(), true, false));
    ::unsetenv("SUDO_UID");
    struct stat st;
    ASSERT_EQ(::stat((dir / "owned/inner").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    ASSERT_EQ(::stat((dir / "owned").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    // Without a sudo or pkexec user nothing is handed over.
    EXPECT_TRUE(CreateDirectory((dir / "mine").c_str(), false, false));
    ASSERT_EQ(::stat((dir / "mine").c_str(), &st), 0);
    // The process runs as root here, so a folder that is not handed over stays with user 0.
    EXPECT_EQ(st.st_uid, 0u);
}

TEST(PosixMakeAbsolutePath, CollapsesSegments) {
    TempDir dir;
    const ScopedWorkingDirectory inside(dir.path());
    ASSERT_TRUE(inside.entered());
    char cwd[1024];
    ASSERT_TRUE(GetWorkingDirectory(cwd, sizeof cwd));
    // The expected paths are built on the directory the layer reports, since the system may name
    // the temporary directory by another path when a link leads to it.
    const std::string base = cwd;
    struct Case {
        const char* in;
        std::string out;
    };
    // Relative input gets the working directory in front. A final dot segment leaves its
    // separator, a doubled slash collapses except at the start, and a final \"..\" stays. In
    // /a/../../b the first \"..\" removes a; the second has nothing left to remove and is kept.
    const Case cases[] = {
        {"a/./b/../c", base + "/a/c"},
        {"/a/b/.", "/a/b/"},
        {"/a//b", "/a/b"},
        {"//a", "//a"},
        {"/a/b/..", "/a/b/.."},
        {"\\x\\y\\..\\z", "/x/z"},
        {"/a/../../b", "/../b"},
        {"name", base + "/name"},
    };
    for (const Case& c : cases) {
        char out[1024];
        // The last argument is false, so links are not resolved and the paths need not exist.
        EXPECT_TRUE(MakeAbsolutePath(c.in, out, sizeof out, false)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    // A result that does not fit is cut and still reported as success: eight bytes hold seven
    // characters and the terminator. A caller cannot tell from the return value that the path was
    // cut.
    char tiny[8];
    EXPECT_TRUE(MakeAbsolutePath("/abcdefghijkl", tiny, sizeof tiny, false));
    EXPECT_STREQ(tiny, "/abcdef");
    char small[4];
    // GetWorkingDirectory differs here: a buffer that is too small gives false and an empty
    // string, not a cut path.
    EXPECT_FALSE(GetWorkingDirectory(small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(PosixMakeAbsolutePath, ResolvesLinksThatExist) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    // The temporary directory may itself be reached through a link, so the expected text starts
    // from its resolved path.
    char resolvedBase[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), resolvedBase), nullptr);
    char out[1024];
    // The existing part, link, is resolved to real; the tail not-yet/x does not exist and is
    // appended unchanged.
    EXPECT_TRUE(MakeAbsolutePath((dir / "link/not-yet/x").c_str(), out, sizeof out, true));
    EXPECT_EQ(std::string(out), std::string(resolvedBase) + "/real/not-yet/x");
    // A trailing separator survives the resolving.
    EXPECT_TRUE(MakeAbsolutePath((dir / "link/").c_str(), out, sizeof out, true));
    EXPECT_EQ(std::string(out), std::string(resolvedBase) + "/real/");
}

TEST(PosixPathQueries, RootLengthAbsolutePathsAndFreeSpace) {
    struct Case {
        const char* path;
        std::uint32_t length;
    };
    // A volume root covers the prefix, the volume name and the separator after it: /volumes/Disk/
    // has 14 characters, and case does not matter. The separator is counted even where the path
    // ends before it, so /Volumes/Data gives 14 with 13 characters. Do not use the result as an
    // index without checking the length.
    const Case cases[] = {
        {"relative/x", 0},     {"/x", 1},          {"\\x", 1},       {"/volumes/Disk/y", 14},
        {"/Volumes/Data", 14}, {"/Volumesx/a", 1}, {"/Volumes/", 10}};
    for (const Case& c : cases) EXPECT_EQ(GetRootLength(c.path), c.length) << c.path;
    EXPECT_TRUE(IsAbsolutePath("/a"));
    EXPECT_TRUE(IsAbsolutePath("\\a"));
    EXPECT_FALSE(IsAbsolutePath("a/b"));

    TempDir dir;
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
    const double expected = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
    // The path does not exist; the answer has to come from the file system that would hold it.
    const double got = static_cast<double>(GetFreeSpace((dir / "not/there/yet").c_str()));
    // Other programs may write between the two readings, hence a margin of five percent plus 64
    // MiB.
    EXPECT_NEAR(got, expected, expected * 0.05 + 64.0 * 1024 * 1024);
    EXPECT_EQ(GetFreeSpace(""), 0u);
    EXPECT_EQ(GetFreeSpace(nullptr), 0u);
}

TEST(PosixSetFileInfo, AttributesAndTimes) {
    TempDir dir;
    const std::string path = dir / "f";
    WriteText(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Read-only clears the write bits: 0640 becomes 0440.
    EXPECT_TRUE(SetAttributes(path.c_str(), AttributeReadOnly));
    EXPECT_EQ(ModeOf(path), 0440u);
    // Clearing read-only gives write access to user, group and others, so 0440 becomes 0662 and
    // the earlier 0640 does not come back.
    EXPECT_TRUE(SetAttributes(path.c_str(), AttributeFile));
    EXPECT_EQ(ModeOf(path), 0662u);
    EXPECT_FALSE(SetAttributes((dir / "missing").c_str(), AttributeFile));

    Handle* handle = nullptr;
    ASSERT_TRUE(Open(path.c_str(), ModeReadExisting | OpenWrite, &handle));
    struct Case {
        Timestamp in;
        std::int64_t unixSeconds;
    };
    // Timestamp counts nanoseconds from its own epoch, so a value of 0 lies
    // kUnixEpochOffsetSeconds after the Unix epoch.
    const std::int64_t ns = Time::kNanosecondsPerSecond;
    // The 999 extra nanoseconds do not show in st_mtime, which holds whole seconds. Unix second
    // 4000000000 is above INT32_MAX, 2147483647, and is stored as that limit.
    const Case cases[] = {
        {0, Time::kUnixEpochOffsetSeconds},
        {123 * ns + 999, Time::kUnixEpochOffsetSeconds + 123},
        {(INT64_C(4000000000) - Time::kUnixEpochOffsetSeconds) * ns, INT32_MAX},  // clamped
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SetLastWriteTime(handle, c.in));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, c.unixSeconds);
        // The handle's record keeps the time that was asked for, even where the file received the
        // clamped one.
        EXPECT_EQ(handle->info.lastWriteTime, c.in);
    }
    Close(handle);
    FileInfo info;
    EXPECT_TRUE(GetFileInfoByPath(path.c_str(), &info));
    // Read by path, the information comes from the file and shows the clamped time of the last
    // case.
    EXPECT_EQ(info.lastWriteTime, (static_cast<Timestamp>(INT32_MAX) - Time::kUnixEpochOffsetSeconds) * ns);
    EXPECT_EQ(info.attributes, AttributeFile);
    EXPECT_EQ(info.isRegular, 1);
    EXPECT_TRUE(GetFileInfoByPath(dir.path().c_str(), &info));
    EXPECT_EQ(info.kind, KindDirectory);
    EXPECT_EQ(info.attributes, AttributeDirectory);
    SetLastError(0);
    EXPECT_FALSE(GetFileInfoByPath((dir / "missing").c_str(), &info));
    EXPECT_EQ(GetLastError(), ErrorBadArgument);
}

// Context for OnProgress; calls keeps the running totals in the order they were reported.
struct Progress {
    std::vector<std::uint64_t> calls;
    std::size_t cancelAt = 0;  // 1-based call that answers false; 0 never
};

// The call is stored before it is compared, so the size is at least 1 and a cancelAt of 0 never
// matches.
bool OnProgress(std::uint64_t done, void* context) {
    auto* progress = static_cast<Progress*>(context);
    progress->calls.push_back(done);
    return progress->calls.size() != progress->cancelAt;
}

TEST(PosixPreallocate, SlowWritesChunksReportsAndCancels) {
    TempDir dir;
    const std::string path = dir / "slow";
    Progress progress;
    PreallocateOptions options;
    options.targetSize = 2500000;
    options.progress = &OnProgress;
    options.context = &progress;
    options.chunkSize = 5;  // raised to the smallest chunk
    EXPECT_TRUE(PreallocateSlowPath(path.c_str(), ModeWriteCreate, &options));
    EXPECT_EQ(options.method, PreallocateZeroFilled);
    // The smallest chunk is 1000000 bytes, so 2500000 takes two full chunks and a rest of 500000.
    // The callback gets the total so far, not the size of the chunk.
    EXPECT_EQ(progress.calls, (std::vector<std::uint64_t>{1000000, 2000000, 2500000}));
    EXPECT_EQ(ReadText(path), std::string(2500000, '\0'));

    Progress cancelling;
    cancelling.cancelAt = 2;
    // The options also carry a result, method, so they are reset before the next use.
    options = PreallocateOptions{};
    options.targetSize = 2500000;
    options.progress = &OnProgress;
    options.context = &cancelling;
    SetLastError(0);
    EXPECT_FALSE(PreallocateSlowPath((dir / "cancelled").c_str(), ModeWriteCreate, &options));
    EXPECT_EQ(options.method, PreallocateCancelled);
    EXPECT_EQ(GetLastError(), ErrorUnsupported);
    EXPECT_EQ(LastMessage(), "PreallocateSlow - canceled - " + (dir / "cancelled"));
    // A chunk is written before it is reported, so cancelling at the second call leaves two chunks
    // on disk. The partial file is not removed.
    EXPECT_EQ(ReadText(dir / "cancelled").size(), 2000000u);

    // A longer file is cut to the target without writing.
    WriteText(dir / "long", std::string(3000000, 'L'));
    Progress untouched;
    options = PreallocateOptions{};
    options.targetSize = 100;
    options.progress = &OnProgress;
    options.context = &untouched;
    // This mode opens the existing file without emptying it, so the first 100 bytes keep their
    // content.
    EXPECT_TRUE(PreallocateSlowPath((dir / "long").c_str(), OpenRead | OpenWrite | OpenExisting, &options));
    EXPECT_TRUE(untouched.calls.empty());
    EXPECT_EQ(ReadText(dir / "long"), std::string(100, 'L'));

    // The parent folders do not exist, so the file cannot be opened.
    EXPECT_FALSE(PreallocateSlowPath((dir / "no/such/folder").c_str(), ModeWriteCreate, &options));
}

TEST(PosixPreallocate, FastNeedsRootAndFallsBackToSlow) {
    TempDir dir;
    if (::geteuid() == 0) {
        PreallocateOptions options;
        options.targetSize = 3000000;
        Handle* handle = nullptr;
        ASSERT_TRUE(Open((dir / "fast").c_str(), ModeWriteCreate | PreallocateFastFlag, &handle));
        EXPECT_TRUE(PreallocateHandle(handle, &options));
        EXPECT_EQ(options.method, PreallocateReserved);
        // Reserving also sets the file size, so the handle reports the full target although
        // nothing was written through it.
        EXPECT_EQ(GetFileInfoRef(handle)->size, 3000000u);
        Close(handle);
    }
    // The child below runs as another user and must be able to create files here.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir / "user";
    // Dropping root cannot be undone, so it happens in a child process. Exit code 0 needs four
    // things: the fast way fails, it adds nothing to the error chain, both flags together fall
    // through to zero filling, and a mode with neither flag fails. Code 4 means that the file
    // could not be opened.
    EXPECT_EXIT(
        {
            DropToNobody();
            // The child inherits whatever chain earlier cases left on this thread.
            SetErrorChain(nullptr);
            PreallocateOptions options;
            options.targetSize = 1500000;
            Handle* handle = nullptr;
            if (!Open(path.c_str(), ModeWriteCreate, &handle)) std::_Exit(4);
            const bool fast = PreallocateFast(handle, &options);
            const bool quiet = GetErrorChain() == nullptr;
            Close(handle);
            const bool fellThrough =
                Preallocate(path.c_str(), ModeWriteCreate | PreallocateFastFlag | PreallocateSlowFlag,
                            &options) &&
                options.method == PreallocateZeroFilled;
            const bool neither = !Preallocate(path.c_str(), ModeWriteCreate, &options);
            std::_Exit(!fast && quiet && fellThrough && neither ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PosixIsFileWriteLocked, AnswersForAFileThatCannotBeWritten) {
    TempDir dir;
    const std::string path = dir / "ro";
    WriteText(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // The unprivileged child must be able to pass through this directory to reach the file.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Sends the request straight to the top of the file stack. The request borrows the path's
    // characters, so the string must live until Dispatch returns.
    auto ask = [](const std::string& p) {
        FileRequest r(SlotIsFileWriteLocked);
        r.path = p.c_str();
        return Dispatch(GetStackRoot(), &r);
    };
    SetLastError(0);
    EXPECT_FALSE(ask(dir / "missing"));
    EXPECT_EQ(GetLastError(), ErrorBadArgument);
    // Root may write to a file despite its mode, so the question is asked as an ordinary user. A
    // file that refuses writing then counts as locked.
    EXPECT_EXIT(
        {
            DropToNobody();
            std::_Exit(ask(path) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // With write permission back and no lock held, the answer turns to false.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_FALSE(ask(path));
}

}  // namespace
}  // namespace Vexmoor::File
