// The loose-file repack target: disk-space blocks, options, the wait for a
// running program, the bundle touch, and discarding.
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"

using namespace script_test;

namespace {

class FileTargetTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The trailing separator matters: a target joins this path and the name by plain
        // concatenation.
        GetInstallerState().targetPath = dir.Path() + "/";
    }

    // Writes the bytes through a target into the file `name` (made empty first, as the journal does).
    InstallerStatus WriteThrough(FileTarget& target, const std::string& name, const std::string& bytes,
                                 const std::string& options = "") {
        // Open doesn't create a missing file, so without this step it would fail. The worst status
        // of open, write and close is what the caller gets.
        installer_test::WriteFile(dir.File(name), "");
        RepackTarget::FileHandle handle = nullptr;
        InstallerStatus status = target.Open(name, "in", uint32_t(bytes.size()), options, 0, &handle);
        if (status.IsFailure()) return status;
        status.MergeIfWorse(
            target.Write(handle, bytes.data(), uint32_t(bytes.size()), RepackTarget::kCurrentPosition));
        status.MergeIfWorse(target.Close(handle));
        return status;
    }

    // The first eight bytes of the file's only user attribute (the Finder information stand-in).
    std::string TypeAndCreator(const std::string& path) {
        char names[1024] = {};
        const ssize_t length = ::listxattr(path.c_str(), names, sizeof names);
        // listxattr fills the buffer with names that each end in a zero byte, hence the step of
        // length plus one. On failure it returns -1, the loop doesn't run and the result is empty,
        // the same as for a file without codes.
        for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
            char value[64] = {};
            if (::getxattr(path.c_str(), names + at, value, sizeof value) >= 8) return std::string(value, 8);
        }
        return "";
    }

    installer_test::TempDir dir;
};

TEST_F(FileTargetTest, ConsumedBytesAreWholeBlocks) {
    struct Case {
        size_t written;
        uint64_t consumed;
    };
    // Close rounds up to whole 4096-byte blocks: 1 + 4095 = 4096 gives one block, 4097 + 4095 =
    // 8192 gives two, and 0 + 4095 gives none after the integer division.
    for (const Case& c : {Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{0, 0}}) {
        FileTarget target(ConflictResolution(), nullptr);
        // Close adds to this total rather than setting it, so each case has to start from zero.
        GetInstallerState().bytesWritten = 0;
        ASSERT_EQ(WriteThrough(target, "f.bin", std::string(c.written, 'z')).Severity(), kSeverityOk);
        EXPECT_EQ(GetInstallerState().bytesWritten, c.consumed) << c.written;
        EXPECT_EQ(installer_test::ReadFile(dir.File("f.bin")).size(), c.written);
    }
}

TEST_F(FileTargetTest, TypeAndCreatorFromTheOptions) {
    {
        installer_test::WriteFile(dir.File("probe"), "");
        // Where attributes can't be stored, the option makes Open fail, and the cases below would
        // say nothing about how options are parsed.
        if (::setxattr(dir.File("probe").c_str(), "user.probe", "x", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    struct Case {
        const char* options;
        const char* expected;
    };
    // Options are read as name/value pairs, so "other/x" is passed over as a pair before the codes
    // are found. The value must be exactly 8 characters and the name must match in case; anything
    // else is ignored without an error. The codes are packed with the first character highest,
    // "APPL" becoming 0x4150504C, so they read back in the order given.
    const Case cases[] = {
        {"type_and_creator/APPLabcd", "APPLabcd"}, {"other/x/type_and_creator/TEXTttxt", "TEXTttxt"},
        {"type_and_creator/APPLabc", ""},          {"type_and_creator/APPLabcde", ""},
        {"TYPE_AND_CREATOR/APPLabcd", ""},         {"a/b/type_and_creator", ""},
        {"/x/type_and_creator/APPLabcd", ""},  // an empty name ends the list
    };
    int index = 0;
    for (const Case& c : cases) {
        FileTarget target(ConflictResolution(), nullptr);
        // A file of its own for each case, so that codes set by one can't be mistaken for the
        // result of the next.
        const std::string name = "t" + std::to_string(index++);
        EXPECT_EQ(WriteThrough(target, name, "data", c.options).Severity(), kSeverityOk) << c.options;
        EXPECT_EQ(TypeAndCreator(dir.File(name)), c.expected) << c.options;
    }
}

TEST_F(FileTargetTest, TypeAndCreatorAVolumeCannotKeepFailTheOpen) {
    // A device node takes no user attributes, as a volume without them would not.
    GetInstallerState().targetPath = "/dev/";
    FileTarget target(ConflictResolution(), nullptr);
    RepackTarget::FileHandle handle = nullptr;
    const InstallerStatus status = target.Open("null", "in", 4, "type_and_creator/APPLabcd", 0, &handle);
    EXPECT_EQ(status.Severity(), kSeverityError) << status.Message();
    EXPECT_EQ(status.Code(), kCodeWriteFailure);
    // Open hands out the handle even when setting the codes failed, so an error status alone
    // doesn't mean that there is nothing to close.
    if (handle) target.Close(handle);
}

TEST_F(FileTargetTest, UnsafeNamesAndMissingFilesAreRefused) {
    FileTarget target(ConflictResolution(), nullptr);
    // Both separators split a name into components, and a component equal to ".." is refused
    // wherever it stands. "a/../../b" already fails at its second component; the empty name is
    // refused before the walk.
    for (const char* name : {"..\\outside.txt", "a/../../b", ""}) {
        RepackTarget::FileHandle handle = nullptr;
        const InstallerStatus status = target.Open(name, "in", 1, "", 0, &handle);
        EXPECT_EQ(status.Severity(), kSeverityError) << name;
        EXPECT_EQ(status.Code(), kCodeFileFailure);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/../outside.txt"));
    RepackTarget::FileHandle handle = nullptr;
    // This name passes the name check, so the error comes from opening the file, which isn't
    // there.
    EXPECT_EQ(target.Open("never-made.txt", "in", 1, "", 0, &handle).Severity(), kSeverityError);
}

// In the "root" location there is no target folder and names are whole paths, as the patch
// scripts write them for loose files; ".." stays refused there too.
TEST_F(FileTargetTest, TheRootLocationTakesWholePathsButNoParentSteps) {
    // An empty target folder is what lets a name begin with a separator; the same name would be
    // refused with a folder set.
    GetInstallerState().targetPath.clear();
    FileTarget target(ConflictResolution(), nullptr);
    const std::string whole = InstallerUtil::ToInstallerPath(dir.File("whole.bin"));
    installer_test::WriteFile(dir.File("whole.bin"), "");
    RepackTarget::FileHandle handle = nullptr;
    ASSERT_EQ(target.Open(whole, "in", 3, "", 0, &handle).Severity(), kSeverityOk);
    EXPECT_EQ(target.Write(handle, "abc", 3, 0).Severity(), kSeverityOk);
    EXPECT_EQ(target.Close(handle).Severity(), kSeverityOk);
    EXPECT_EQ(installer_test::ReadFile(dir.File("whole.bin")), "abc");
    handle = nullptr;
    EXPECT_EQ(target.Open(whole + "\\..\\..\\x.bin", "in", 1, "", 0, &handle).Severity(), kSeverityError);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(FileTargetTest, DiscardEmptiesTheFileAndCountsNothing) {
    FileTarget target(ConflictResolution(), nullptr);
    installer_test::WriteFile(dir.File("d.bin"), "");
    RepackTarget::FileHandle handle = nullptr;
    ASSERT_EQ(target.Open("d.bin", "in", 5, "", 0, &handle).Severity(), kSeverityOk);
    EXPECT_EQ(target.Write(handle, "hello", 5, 0).Severity(), kSeverityOk);
    // Close would have added 4096 for these five bytes. Discard empties and closes the file
    // without going through Close, so the total must stay at zero.
    GetInstallerState().bytesWritten = 0;
    EXPECT_EQ(target.Discard(handle).Severity(), kSeverityOk);
    EXPECT_EQ(installer_test::ReadFile(dir.File("d.bin")), "");
    EXPECT_EQ(GetInstallerState().bytesWritten, 0u);
}

// The open asks for the file's blocks up front without changing its length, so that a write that
// never comes leaves an empty file, and a discard gives the blocks back.
TEST_F(FileTargetTest, AnOpenReservesTheBlocksAndADiscardGivesThemBack) {
    constexpr uint32_t kSize = 1 << 20;
    // Inside the lambda the call needs the leading "::", because the lambda has the same name as
    // the system function.
    auto stat = [&](const std::string& name) {
        struct stat info = {};
        EXPECT_EQ(::stat(dir.File(name).c_str(), &info), 0) << name;
        return info;
    };
    {
        installer_test::WriteFile(dir.File("probe"), "");
        const int fd = ::open(dir.File("probe").c_str(), O_RDWR);
        // Not every file system can reserve blocks past the end of a file, so the same kind of
        // request is tried first on a probe file.
        const bool reserves = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kSize) == 0;
        if (fd >= 0) ::close(fd);
        if (!reserves) GTEST_SKIP() << "the temporary folder's volume reserves no blocks";
    }
    const std::string bytes(kSize, 'r');
    for (const bool discard : {false, true}) {
        const std::string name = discard ? "discarded.bin" : "written.bin";
        FileTarget target(ConflictResolution(), nullptr);
        installer_test::WriteFile(dir.File(name), "");
        RepackTarget::FileHandle handle = nullptr;
        ASSERT_EQ(target.Open(name, "in", kSize, "", 0, &handle).Severity(), kSeverityOk);
        EXPECT_EQ(stat(name).st_size, 0) << name;
        // st_blocks counts 512-byte units, so 1 MiB needs at least 2048 of them. The comparison
        // leaves room for a file system that allocates more.
        EXPECT_GE(uint64_t(stat(name).st_blocks) * 512, kSize) << name;
        if (discard) {
            EXPECT_EQ(target.Discard(handle).Severity(), kSeverityOk);
            EXPECT_EQ(stat(name).st_size, 0);
            // The length was 0 before the discard as well, so the resize must truncate even when
            // the size doesn't change: that is what releases blocks reserved beyond the end.
            EXPECT_EQ(stat(name).st_blocks, 0) << "the discarded file kept its reserved blocks";
        } else {
            EXPECT_EQ(target.Write(handle, bytes.data(), kSize, RepackTarget::kCurrentPosition).Severity(),
                      kSeverityOk);
            EXPECT_EQ(target.Close(handle).Severity(), kSeverityOk);
            EXPECT_EQ(installer_test::ReadFile(dir.File(name)), bytes);
        }
    }
}

TEST_F(FileTargetTest, PostflightTouchesTheBundleFolder) {
    struct Case {
        const char* name;
        const char* touched;  // relative to the target folder ("" is the target folder itself)
    };
    // The touched folder is the parent of the one holding the file, and the file name is compared
    // without regard to case. "Game.app\Contents\Info.plist" loses its file name, then "Contents",
    // leaving "Game.app". For "Contents\Info.plist" nothing is left after the second step, so
    // nothing is touched.
    const Case cases[] = {
        {"Game.app\\Contents\\Info.plist", "Game.app"},
        {"Game.app\\Contents\\Resources\\info.PLIST", "Game.app/Contents"},
        {"Game.app\\Contents\\Other.plist", "none"},
        {"Contents\\Info.plist", "none"},  // never the target folder or above
    };
    std::filesystem::create_directories(dir.File("Game.app/Contents/Resources"));
    for (const Case& c : cases) {
        // An old, fixed time set again for each case shows a touch as any other value, without
        // waiting for the clock to move on.
        const struct timeval old[2] = {{1000000, 0}, {1000000, 0}};
        for (const char* folder : {"", "Game.app", "Game.app/Contents"})
            ASSERT_EQ(::utimes(dir.File(folder).c_str(), old), 0);
        FileTarget target(ConflictResolution(), nullptr);
        EXPECT_EQ(target.Postflight(c.name).Severity(), kSeverityOk);
        for (const char* folder : {"", "Game.app", "Game.app/Contents"}) {
            struct stat info;
            ASSERT_EQ(::stat(dir.File(folder).c_str(), &info), 0);
            // All three folders are compared, so touching a second one fails too. "none" equals no
            // folder name and so demands that every time is unchanged.
            EXPECT_EQ(info.st_mtime != 1000000, std::string(folder) == c.touched) << c.name << " " << folder;
        }
    }
}

// Runs a copy of sleep from the given path, so that the process list shows a program started from
// inside the target folder. The destructor ends it if a test leaves early.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& path) {
        std::filesystem::copy_file("/bin/sleep", path);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    ~RunningProgram() { Stop(); }
    void Stop() {
        // Makes a second call harmless: the destructor runs after an explicit Stop, and a kill
        // with pid 0 would signal the test's whole process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// Waits (bounded generously) until the progress message shows the text.
bool WaitForProgressMessage(const std::string& text) {
    // The message is shown for half a second and then blank for half a second, so polling every 5
    // ms can't easily miss it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (GetInstallerMessages().GetMessage(InstallerMessages::kProgressMessage) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(FileTargetTest, PreflightWaitsWhileTheProgramRuns) {
    for (const char* key : {"WaitingForFileClose", "PreparingToInstall", "FilesMustBeClosed"})
        GetInstallerLocalization().Set(key, key);
    FileTarget target(ConflictResolution(), nullptr);
    // Nothing exists at this path, so Preflight returns before it looks at the processes. That
    // matters for the next call: a process list taken here could be reused for 250 ms and would
    // lack the program started below.
    EXPECT_EQ(target.Preflight("Absent").Severity(), kSeverityOk);

    RunningProgram program(dir.File("Game"));
    // Preflight blocks for as long as the program runs, so it needs a thread of its own while this
    // one watches the message and stops the program.
    auto waiting = std::async(std::launch::async, [&] { return target.Preflight("Game"); });
    ASSERT_TRUE(WaitForProgressMessage("WaitingForFileClose"));
    program.Stop();
    // The wait looks for the program once per blink, so this can take about a second after the
    // stop.
    const InstallerStatus ended = waiting.get();
    EXPECT_EQ(ended.Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerMessages().GetMessage(InstallerMessages::kProgressMessage), "PreparingToInstall");
}

TEST_F(FileTargetTest, AHaltEndsTheWait) {
    GetInstallerLocalization().Set("FilesMustBeClosed", "FilesMustBeClosed");
    GetInstallerLocalization().Set("WaitingForFileClose", "WaitingForFileClose");
    FileTarget target(ConflictResolution(), nullptr);
    RunningProgram program(dir.File("Tool"));
    auto waiting = std::async(std::launch::async, [&] { return target.Preflight("Tool"); });
    ASSERT_TRUE(WaitForProgressMessage("WaitingForFileClose"));
    // The program is still running here. The wait tests for a halt before it looks at the process
    // again, so the halt alone ends it.
    BaseProductSpecific::RequestHalt();
    const InstallerStatus halted = waiting.get();
    EXPECT_EQ(halted.Severity(), kSeverityHalted);
    EXPECT_EQ(halted.Message(), "FilesMustBeClosed");
    // The halted status is built from a severity and a text only, so it carries no code.
    EXPECT_EQ(halted.Code(), kCodeNone);
}

// FileTarget doesn't override the archive calls, so the base class answers them, and its messages
// name the base's own methods.
TEST_F(FileTargetTest, TheBaseRefusesArchiveCalls) {
    FileTarget target(ConflictResolution(), nullptr);
    uint64_t archive = 0;
    const InstallerStatus status = target.GetPKVArchive(&archive);
    EXPECT_EQ(status.Code(), kCodeGeneric);
    EXPECT_EQ(status.Message(), "Current target is not an PKV archive. (RepackTarget::GetPKVArchive)");
    RepackTarget::FileHandle file = nullptr;
    EXPECT_EQ(target.OpenCompressor(1, 0, &file).Message(),
              "Current target is not an PKV archive. (RepackTarget::OpenCompressor)");
    EXPECT_FALSE(target.IsArchive());
    EXPECT_EQ(target.GetDurationFactor(), 1.0);
}

}  // namespace
