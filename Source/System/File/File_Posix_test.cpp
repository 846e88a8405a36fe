/*
 * Opens, locks, reads, writes and flushes files through the public calls, and checks the results
 * against the file system, the last error and the error chain. The last error is cleared before
 * many of the failing calls, so that the code read afterwards belongs to that call. An fsync
 * defined here takes the place of the C library's and can fail once for a chosen descriptor. The
 * umask and the lock switch belong to the whole process, so the tests that change them put them
 * back; the file-size limit is set in a child process instead.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace {
// The descriptor whose next fsync reports a write-back error, as the kernel does once for data the
// device refused; every other sync goes to the system.
std::atomic<int> g_failingSync{-1};
}  // namespace

// C linkage gives this the library function's name, so calls to fsync from the file layer arrive
// here.
extern "C" int fsync(int fd) {
    // On a mismatch compare_exchange_strong overwrites its first argument with the stored value,
    // so it works on a copy and fd stays intact for the system call.
    int failing = fd;
    // Matching and disarming are one atomic step, so one sync fails and no more. The test for fd
    // >= 0 keeps a descriptor of -1 from matching the idle value.
    if (fd >= 0 && g_failingSync.compare_exchange_strong(failing, -1)) {
        errno = EIO;
        return -1;
    }
    // Goes to the kernel directly; a call to fsync would come back to this function.
    return int(::syscall(SYS_fsync, fd));
}

namespace Vexmoor::File {
namespace {

using Testing::LastMessage;
using Testing::ModeOf;
using Testing::ReadText;
using Testing::TempDir;
using Testing::WriteText;

TEST(PosixOpen, ModesAndTheirErrors) {
    TempDir dir;
    struct Case {
        std::uint32_t mode;
        bool existing;
        bool opens;
        std::int32_t error;
        std::string message;  // "%p" stands for the path
    };
    // The number in a message is errno: 2 is ENOENT and 17 is EEXIST. A mode with neither read nor
    // write access is rejected as a bad mode, without a system error, even when OpenExisting is
    // set.
    const Case cases[] = {
        {OpenRead, false, true, 0, ""},  // an open without OpenExisting creates the file
        {OpenRead | OpenExisting, false, false, ErrorOpenFailed, "Posix Open (2) - %p"},
        {0, true, false, ErrorBadArgument, "Posix Open - Bad file mode - %p"},
        {OpenExisting, true, false, ErrorBadArgument, "Posix Open - Bad file mode - %p"},
        {ModeWriteNew, true, false, ErrorOpenFailed, "Posix Open (17) - %p"},
        {ModeWriteNew, false, true, 0, ""},
        {ModeReadExisting, true, true, 0, ""},
        {ModeWriteTest, false, false, ErrorOpenFailed, "Posix Open (2) - %p"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a file name of its own, so what one case creates cannot change the next.
        const std::string path = dir / ("file" + std::to_string(n++));
        if (c.existing) WriteText(path, "abc");
        SetLastError(0);
        // The chain is emptied as well, so a message left by an earlier case cannot pass for this
        // one's.
        SetErrorChain(nullptr);
        Handle* handle = nullptr;
        EXPECT_EQ(Open(path.c_str(), c.mode, &handle), c.opens) << std::hex << c.mode;
        if (c.opens) {
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(handle->mode, c.mode);
            EXPECT_STREQ(handle->name, path.c_str());
            EXPECT_EQ(Exists(path.c_str()), KindFile);
            EXPECT_TRUE(Close(handle));
            continue;
        }
        // A failed open leaves the caller's handle null.
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(GetLastError(), c.error) << std::hex << c.mode;
        std::string expected = c.message;
        expected.replace(expected.find("%p"), 2, path);
        EXPECT_EQ(LastMessage(), expected);
        EXPECT_EQ(GetErrorChain()->level, LevelFile);
        // An open that fails must not leave a new file behind.
        if (!c.existing) {
            EXPECT_EQ(Exists(path.c_str()), KindNone) << std::hex << c.mode;
        }
    }
}

TEST(PosixOpen, TruncateAppendAndDeleteOnClose) {
    TempDir dir;
    const std::string path = dir / "data";
    WriteText(path, "0123456789");
    Handle* handle = nullptr;
    // OpenAppend starts at the end, so a write without an offset lands behind the ten bytes
    // already there.
    ASSERT_TRUE(Open(path.c_str(), OpenWrite | OpenRead | OpenAppend, &handle));
    EXPECT_EQ(GetFileInfoRef(handle)->size, 10u);
    EXPECT_TRUE(WriteBytes(handle, "ab", 2));
    Close(handle);
    EXPECT_EQ(ReadText(path), "0123456789ab");

    // ModeWriteCreate empties an existing file, so the twelve bytes are gone.
    ASSERT_TRUE(Open(path.c_str(), ModeWriteCreate, &handle));
    EXPECT_EQ(GetFileInfoRef(handle)->size, 0u);
    Close(handle);

    // The name disappears as soon as the file is open, not at the close. The system keeps the data
    // until the last descriptor is closed, so reads and writes still work.
    ASSERT_TRUE(Open(path.c_str(), OpenRead | OpenWrite | OpenDeleteOnClose, &handle));
    EXPECT_EQ(Exists(path.c_str()), KindNone);
    EXPECT_TRUE(WriteBytesAt(handle, "still usable", 0, 12));
    char back[12];
    EXPECT_TRUE(ReadBytesAt(handle, back, 0, 12));
    Close(handle);
}

TEST(PosixOpen, DirectoryIsRefused) {
    TempDir dir;
    for (std::uint32_t mode : {OpenRead, ModeReadExisting}) {
        SetLastError(0);
        Handle* handle = nullptr;
        EXPECT_FALSE(Open(dir.path().c_str(), mode, &handle));
        // The system's error is 21, EISDIR, but the layer reports a directory as a file that was
        // not found, whether or not the mode allows creating.
        EXPECT_EQ(GetLastError(), ErrorNotFound);
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message.
        EXPECT_EQ(LastMessage().rfind("Posix Read (21) - File not found - ", 0), 0u) << LastMessage();
    }
}

TEST(PosixOpen, BackslashesBecomeSlashes) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    // A backslash is an ordinary character in a POSIX file name. Without the conversion this would
    // create one oddly named file beside sub instead of a file inside it.
    std::string path = dir.path() + "\\sub\\name.txt";
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(path.c_str(), ModeWriteCreate, &handle));
    EXPECT_STREQ(handle->name, (dir / "sub/name.txt").c_str());
    Close(handle);
    EXPECT_EQ(Exists((dir / "sub/name.txt").c_str()), KindFile);
    // Exists and Delete convert the separators too, so the caller can go on using the path it
    // opened.
    EXPECT_EQ(Exists(path.c_str()), KindFile);
    EXPECT_TRUE(Delete(path.c_str()));
}

TEST(PosixOpen, OverLongPathsFailCleanly) {
    TempDir dir;
    // A single name of 3000 characters is over the system's limit, so the open fails with 36,
    // ENAMETOOLONG on Linux.
    const std::string longPath = dir.path() + "/" + std::string(3000, 'n');
    Handle* handle = nullptr;
    EXPECT_FALSE(Open(longPath.c_str(), ModeWriteCreate, &handle));
    EXPECT_EQ(GetLastError(), ErrorOpenFailed);
    EXPECT_EQ(LastMessage().size(), 1023u);  // the message is cut, nothing overflows
    EXPECT_EQ(LastMessage().rfind("Posix Open (36) - ", 0), 0u);
    EXPECT_EQ(Exists(longPath.c_str()), KindNone);

    // Paths that the layer keeps in 1024-byte buffers are refused, not cut.
    const std::string deep = dir.path() + "/" + std::string(1100, 'd');
    SetLastError(0);
    EXPECT_FALSE(CreateDirectory(deep.c_str(), false, false));
    EXPECT_EQ(GetLastError(), ErrorBadArgument);
    EXPECT_FALSE(CreateDirectory(deep.c_str(), true, false));
    EXPECT_FALSE(RemoveDirectory(deep.c_str()));
    // The source is an existing directory, so it is the target's length that stops the move; the
    // next check shows the source is still there.
    EXPECT_FALSE(Move(dir.path().c_str(), deep.c_str()));
    EXPECT_EQ(Exists(dir.path().c_str()), KindDirectory);
}

TEST(PosixOpen, CreatedFilesAndFoldersKeepTheUmask) {
    TempDir dir;
    // umask returns the previous value, which is restored at the end because the setting is shared
    // by the whole process.
    const mode_t old = ::umask(022);
    Handle* handle = nullptr;
    ASSERT_TRUE(Open((dir / "f").c_str(), ModeWriteCreate, &handle));
    Close(handle);
    // Files are requested with 0666 and folders with 0777; taking away 022 leaves 0644 and 0755.
    EXPECT_EQ(ModeOf(dir / "f"), 0644u);
    EXPECT_TRUE(CreateDirectory((dir / "d").c_str(), false, false));
    EXPECT_EQ(ModeOf(dir / "d"), 0755u);

    // clearUmask gives the folders exactly 0755 without touching the umask.
    ::umask(077);
    // Under a umask of 077 plain creation would give 0700. Both new levels must come out as 0755,
    // the parent included.
    EXPECT_TRUE(CreateDirectory((dir / "p/q").c_str(), true, true));
    EXPECT_EQ(ModeOf(dir / "p"), 0755u);
    EXPECT_EQ(ModeOf(dir / "p/q"), 0755u);
    // The umask can be read only by setting it; the 077 returned here shows that CreateDirectory
    // left it alone.
    EXPECT_EQ(::umask(022), 077u);
    ::umask(old);
}

TEST(PosixLock, SwitchLocksWritersWithoutReadShared) {
    TempDir dir;
    const std::string path = dir / "locked";
    WriteText(path, "content");
    // SetLockOnOpen returns the former setting: false here, and true when it is switched off at
    // the end.
    EXPECT_FALSE(SetLockOnOpen(true));
    Handle* first = nullptr;
    ASSERT_TRUE(Open(path.c_str(), ModeWriteTest, &first));  // 0x100A: a writer, takes the lock
    Handle* second = nullptr;
    SetLastError(0);
    // ModeWriteCreate would empty the file, so the lock has to be taken before anything is
    // truncated.
    EXPECT_FALSE(Open(path.c_str(), ModeWriteCreate, &second));
    EXPECT_EQ(GetLastError(), ErrorOpenFailed);
    // A lock refusal has a bare message, with no error number and no path.
    EXPECT_EQ(LastMessage(), "Posix Open");
    EXPECT_EQ(ReadText(path), "content");  // the refused open did not truncate

    // OpenReadShared takes no part in the locking, so this open succeeds while the first handle
    // still holds its lock.
    ASSERT_TRUE(Open(path.c_str(), ModeWriteCreate | OpenReadShared, &second));
    Close(second);
    Close(first);
    EXPECT_TRUE(SetLockOnOpen(false));
}

TEST(PosixLock, CreateLockFile) {
    TempDir dir;
    const std::string path = dir / "app.lock";
    Handle* held = CreateLockFile(path.c_str());
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(GetLockOnOpen());  // only its own open was locked
    ASSERT_TRUE(WriteBytesAt(held, "1234", 0, 4));

    SetLastError(0);
    // Even the process that holds the lock is refused, so the lock goes with the open handle and
    // not with the process.
    EXPECT_EQ(CreateLockFile(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ErrorLockFile);
    EXPECT_EQ(LastMessage(), "CreateLockFile - Fail to create lock: " + path);
    EXPECT_EQ(GetErrorChain()->level, LevelLockFile);
    EXPECT_EQ(ReadText(path), "1234");  // a held lock file is never truncated

    // Another process is refused too and leaves the content alone.
    EXPECT_EXIT(
        {
            Handle* other = CreateLockFile(path.c_str());
            std::_Exit(other == nullptr && GetLastError() == ErrorLockFile ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadText(path), "1234");

    // Closing the handle frees the lock, but the file and its old content stay on disk.
    Close(held);
    LockFile record;
    record.path = path;
    EXPECT_TRUE(AcquireLockFile(&record));
    Handle* handle = record.handle;
    // Acquiring again through a record that already holds the lock succeeds and keeps the same
    // handle.
    EXPECT_TRUE(AcquireLockFile(&record));
    EXPECT_EQ(record.handle, handle);
    EXPECT_EQ(GetFileInfoRef(handle)->size, 0u);  // a free lock file starts empty
    Close(record.handle);
}

TEST(PosixRead, ShortReadsAtTheEnd) {
    TempDir dir;
    const std::string path = dir / "120";
    WriteText(path, std::string(120, 'x'));
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(path.c_str(), ModeReadExisting, &handle));
    char buffer[100];
    // The count goes in as the bytes wanted and comes back as the bytes read, so it is set again
    // before each read.
    std::uint32_t count = 100;
    SetLastError(0);
    // From offset 50 there are 120 - 50 = 70 bytes left. A short read counts as success but still
    // records ErrorEndOfFile, so the last error alone does not mean failure.
    EXPECT_TRUE(ReadAt(handle, buffer, 50, &count));
    EXPECT_EQ(count, 70u);
    EXPECT_EQ(GetLastError(), ErrorEndOfFile);
    EXPECT_EQ(LastMessage(), "Posix Read (0) - End of File - " + path);
    count = 100;
    EXPECT_TRUE(ReadAt(handle, buffer, 120, &count));
    EXPECT_EQ(count, 0u);

    // ReadBytesAt wants the full amount: 115 + 10 passes the end at 120 and fails, while 110 + 10
    // ends exactly there.
    EXPECT_FALSE(ReadBytesAt(handle, buffer, 115, 10));
    EXPECT_TRUE(ReadBytesAt(handle, buffer, 110, 10));
    count = 0;
    EXPECT_TRUE(ReadAt(handle, buffer, 0, &count));

    // At the current position.
    EXPECT_TRUE(SetPosition(handle, 100, 0));
    // 20 bytes are left behind position 100, and the position moves by the bytes read, not by the
    // 100 asked for.
    count = 100;
    EXPECT_TRUE(Read(handle, buffer, &count));
    EXPECT_EQ(count, 20u);
    std::int64_t position = -1;
    EXPECT_TRUE(GetPosition(handle, &position));
    EXPECT_EQ(position, 120);
    Close(handle);
}

TEST(PosixRead, FailuresNameTheSystemError) {
    TempDir dir;
    const std::string path = dir / "w";
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(path.c_str(), OpenWrite, &handle));  // write-only
    char buffer[8];
    std::uint32_t count = 8;
    SetLastError(0);
    EXPECT_FALSE(ReadAt(handle, buffer, 0, &count));
    // A failed read sets the count to 0, so no stale amount is left for the caller.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetLastError(), ErrorSystemBase + EBADF);
    EXPECT_EQ(GetLastSystemError(), EBADF);
    EXPECT_EQ(LastMessage(), "Posix Read (9) - " + path);

    SetLastError(0);
    count = 8;
    // Missing arguments are caught as ErrorBadArgument, not as an error from the system.
    EXPECT_FALSE(ReadAt(handle, nullptr, 0, &count));
    EXPECT_EQ(GetLastError(), ErrorBadArgument);
    count = 8;
    EXPECT_FALSE(ReadAt(nullptr, buffer, 0, &count));
    Close(handle);
}

TEST(PosixWrite, PositionedWritesAndSize) {
    TempDir dir;
    const std::string path = dir / "out";
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(path.c_str(), OpenRead | ModeWriteCreate, &handle));
    std::uint32_t count = 5;
    // Writing at offset 10 of an empty file leaves a gap that reads as zeros, and the size becomes
    // 10 + 5 = 15.
    EXPECT_TRUE(Write(handle, "hello", 10, &count));
    EXPECT_EQ(count, 5u);
    // A write marks the cached information as out of date; GetFileInfoRef then reads the new size.
    EXPECT_EQ(handle->infoValid, 0);
    EXPECT_EQ(GetFileInfoRef(handle)->size, 15u);
    EXPECT_TRUE(WriteBytesAt(handle, "HE", 10, 2));
    count = 3;
    // The writes with an offset did not move the current position, so this one starts at 0.
    EXPECT_TRUE(WriteAtCurrent(handle, "abc", &count));
    FileInfo info;
    EXPECT_TRUE(GetFileInfo(handle, &info));
    EXPECT_EQ(info.size, 15u);
    EXPECT_STREQ(info.name, path.c_str());
    // Cuts 15 bytes to 12, which drops the final \"llo\".
    EXPECT_TRUE(SetEndOfFile(handle, 12, 0));
    EXPECT_EQ(GetFileInfoRef(handle)->size, 12u);
    EXPECT_TRUE(Flush(handle));
    Close(handle);
    // Three bytes, a gap of seven zeros and HE from offset 10 make the twelve bytes that remain.
    EXPECT_EQ(ReadText(path), std::string("abc") + std::string(7, '\0') + "HE");
}

// The error is reported to one sync only: a data-only sync after it would succeed, so the flush must
// not try one once the full sync reported an error of the data.
TEST(PosixFlush, AWriteBackErrorFailsTheFlush) {
    TempDir dir;
    const std::string path = dir / "out";
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(path.c_str(), OpenRead | ModeWriteCreate, &handle));
    EXPECT_TRUE(WriteBytesAt(handle, "data", 0, 4));
    // Arms the fsync above for this one descriptor.
    g_failingSync = handle->descriptor;
    EXPECT_FALSE(Flush(handle));
    EXPECT_EQ(g_failingSync.load(), -1);  // the full sync was asked first
    // The error was used up by the first flush, so this one reaches the system and succeeds.
    EXPECT_TRUE(Flush(handle));
    Close(handle);
}

// With a file-size limit of 60 bytes the system writes the first part and
// refuses the rest, which shows both the loop and its failure report.
[[noreturn]] void SplitWriteChild(const std::string& path) {
    // The default action of SIGXFSZ ends the process. When it is ignored, the write returns EFBIG
    // instead.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {60, 60};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Handle* handle = nullptr;
    if (!Open(path.c_str(), ModeWriteCreate, &handle)) std::_Exit(2);
    const std::string data(100, 'z');
    // The request is sent directly because the test needs r.count after a failure; the public
    // Write does not pass that amount on.
    FileRequest r(SlotWrite);
    r.handle = handle;
    r.buffer = const_cast<char*>(data.data());
    // The write would cover bytes 20 to 119. The limit lets 60 - 20 = 40 bytes through, and the
    // next attempt at offset 60 is refused with EFBIG, which is 27.
    r.offset = 20;
    r.count = 100;
    const bool ok = Dispatch(GetStackRoot(), &r);
    const bool reported =
        GetLastError() == ErrorSystemBase + EFBIG && LastMessage() == "Posix Write (27) - " + path;
    std::uint32_t count = 100;
    const bool publicCall = !Write(handle, data.data(), 20, &count) && count == 100;  // count kept on failure
    Close(handle);
    std::_Exit(!ok && r.count == 40 && reported && publicCall ? 0 : 1);
}

TEST(PosixWrite, ASplitWriteContinuesAtTheNextOffsetAndReportsWhatItWrote) {
    TempDir dir;
    const std::string path = dir / "limited";
    // Runs in a child process, so the limit and the ignored signal do not affect the other tests.
    EXPECT_EXIT(SplitWriteChild(path), ::testing::ExitedWithCode(0), "");
    // The parent reads what the child left: a gap of 20 zeros and the 40 bytes that fitted under
    // the limit.
    EXPECT_EQ(ReadText(path), std::string(20, '\0') + std::string(40, 'z'));
}

}  // namespace
}  // namespace Vexmoor::File
