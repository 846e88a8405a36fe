#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Platform/CoreServices/FileAttributes.h"
#include "System/File/File.h"

using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;

namespace {

// Records what would run elevated and answers as told.
class ElevationStandIn : public InstallerElevation {
public:
    explicit ElevationStandIn(ElevationResult answer) : answer_(answer) { SetInstallerElevation(this); }
    ~ElevationStandIn() override { SetInstallerElevation(nullptr); }
    ElevationResult Run(const std::string& command, const std::string& path) override {
        commands.push_back(command + " " + path);
        return answer_;
    }
    std::vector<std::string> commands;

private:
    ElevationResult answer_;
};

// Runs `body` in a child that has dropped root for the "nobody" user; its
// return value is the child's exit status.
int AsOrdinaryUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class InstallerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetInstallerLocalization().Clear();
        GetInstallerHost().Reset();
        GetInstallerMessages().Reset();
    }
    TempDir dir;
};

}  // namespace

TEST_F(InstallerFileTest, CreateMakesTheFoldersAndWritesReadsAndSizes) {
    InstallerFile file;
    const std::string path = dir.Path() + "\\a\\b\\file.bin";
    ASSERT_EQ(file.Create(path).Severity(), kSeverityOk);
    EXPECT_EQ(file.Path(), dir.Path() + "/a/b/file.bin");
    ASSERT_EQ(file.Overwrite(5, "hello").Severity(), kSeverityOk);
    uint32_t size = 0;
    ASSERT_EQ(file.GetFileSize(&size).Severity(), kSeverityOk);
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(file.Close().Severity(), kSeverityOk);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Close().Severity(), kSeverityOk) << "closing a closed file is ok";

    std::vector<uint8_t> bytes;
    ASSERT_EQ(
        InstallerFile::ReadWholeFile(file.Path().empty() ? dir.File("a/b/file.bin") : file.Path(), bytes)
            .Severity(),
        kSeverityOk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");

    // Creating it again replaces it: the old, longer content is gone.
    ASSERT_EQ(file.Create(path).Severity(), kSeverityOk);
    ASSERT_EQ(file.Overwrite(2, "hi").Severity(), kSeverityOk);
    ASSERT_EQ(file.Close().Severity(), kSeverityOk);
    ASSERT_EQ(InstallerFile::ReadWholeFile(dir.File("a/b/file.bin"), bytes).Severity(), kSeverityOk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hi");
}

// A created file may be run: it gets every permission the process's creation mask leaves, and the
// mask itself is left as it was.
TEST_F(InstallerFileTest, CreatedFilesTakeEveryModeTheMaskAllows) {
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    const Case cases[] = {{022, 0755}, {077, 0700}, {002, 0775}, {0, 0777}};
    for (const Case& c : cases) {
        const std::string path = dir.File("mode-" + std::to_string(c.mask));
        const mode_t previous = ::umask(c.mask);
        InstallerFile file;
        const InstallerStatus created = file.Create(path);
        file.Close();
        EXPECT_EQ(::umask(previous), c.mask);
        ASSERT_EQ(created.Severity(), kSeverityOk) << created.Message();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "mask " << c.mask;
    }
}

TEST_F(InstallerFileTest, ErrorsOfClosedAndDoubleOpenedFiles) {
    const std::string a = dir.File("a"), b = dir.File("b");
    WriteFile(a, "1");
    WriteFile(b, "2");
    InstallerFile file;
    char buffer[4];
    InstallerStatus s = file.Read(1, buffer);
    EXPECT_EQ(s.Code(), kCodeFileFailure);
    EXPECT_EQ(s.Message(), "<CouldntOpenFile> <ContactTechSupport> (InstallerFile::Read)");

    ASSERT_EQ(file.Open(a).Severity(), kSeverityOk);
    s = file.Open(b);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Message(),
              "<File" + b + "AlreadyOpenedAs" + a + "> <ContactTechSupport> (InstallerFile::Open)");
    EXPECT_EQ(file.Path(), a) << "the first file stays open";

    GetInstallerLocalization().Set("CouldntOpenFile%s", "Cannot open %s.");
    InstallerFile missing;
    s = missing.Open(dir.File("none"));
    EXPECT_EQ(s.Code(), kCodeFileFailure);
    EXPECT_EQ(s.Message(),
              "Cannot open " + dir.File("none") + ". <ContactTechSupport> (InstallerFile::Open)");

    s = file.Read(2, buffer);
    EXPECT_EQ(s.Code(), kCodeReadFailure);
    EXPECT_EQ(s.Detail(), a);
}

TEST_F(InstallerFileTest, SizesOf4GiBAndMoreAreCappedWithAWarning) {
    const std::string path = dir.File("sparse");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
    ::close(fd);
    InstallerFile file;
    ASSERT_EQ(file.Open(path).Severity(), kSeverityOk);
    uint32_t size = 0;
    const InstallerStatus s = file.GetFileSize(&size);
    EXPECT_EQ(size, 4294967295u);
    EXPECT_EQ(s.Severity(), kSeverityWarning);
    EXPECT_EQ(s.Code(), kCodeNone);
    EXPECT_EQ(s.Message(), "<File" + path + "IsOver4GB> <ContactTechSupport> (InstallerFile::GetFileSize)");

    std::vector<uint8_t> bytes;
    EXPECT_TRUE(InstallerFile::ReadWholeFile(path, bytes).IsFailure()) << "never read 4 GiB into memory";
    EXPECT_TRUE(bytes.empty());
}

TEST_F(InstallerFileTest, ResizePastTheFreeSpaceGivesTheMissingBytes) {
    // A small volume of its own, in a mount namespace of a child.
    const std::string volume = dir.File("small");
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(volume.c_str(), false, false));
    const int result = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0)
                ::_exit(77);
            InstallerFile file;
            if (file.Create(volume + "/big").Severity() != kSeverityOk) ::_exit(1);
            const uint64_t free = Vexmoor::File::GetFreeSpace((volume + "/big").c_str());
            const uint32_t want = 64u << 20;
            const InstallerStatus s = file.Resize(want);
            if (s.Code() != kCodeDiskFull) ::_exit(2);
            if (s.Detail() != std::to_string(int64_t(want) - int64_t(free))) ::_exit(3);
            if (file.Resize(1000).Severity() != kSeverityOk) ::_exit(4);
            uint32_t size = 0;
            file.GetFileSize(&size);
            ::_exit(size == 1000 ? 0 : 5);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    }();
    if (result == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 0);
}

// In a child's private mount namespace: a volume of its own, set up by `prepare` (0 when it could
// be), then `check`, whose result is the child's exit status. 77 when no namespace can be had.
int InPrivateVolume(const std::string& volume, const char* options, const std::function<int()>& prepare,
                    const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", volume.c_str(), "tmpfs", 0, options) != 0)
            ::_exit(77);
        if (prepare() != 0) ::_exit(76);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// A volume that turned read-only and one out of file entries (inodes) with blocks to spare: the
// failure says which, in its message and in the installer's log, and neither asks the elevated
// Agent for rights that would not help.
TEST_F(InstallerFileTest, ReadOnlyAndFullVolumesSayWhatTheDiskDid) {
    const std::string volume = dir.File("volume");
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(volume.c_str(), false, false));
    struct Case {
        const char* name;
        const char* options;
        bool readOnly;  // remounted read-only after a first file
        const char* words;
        int32_t code;
    };
    const Case cases[] = {
        {"read-only", "size=8m", true, "the volume is read-only", kCodeFileFailure},
        {"out of inodes", "size=8m,nr_inodes=4", false, "the volume is full", kCodeFileFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = InPrivateVolume(
            volume, c.options,
            [&] {
                InstallerFile first;
                if (first.Create(volume + "/first").Severity() != kSeverityOk) return 1;
                first.Close();
                if (c.readOnly &&
                    ::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                    return 2;
                return 0;
            },
            [&] {
                std::string logged;
                SetInstallerLogSink([&logged](const std::string& line) { logged += line; });
                ElevationStandIn standIn(ElevationResult::Done);
                // Created until the volume refuses (a few file entries at most).
                InstallerStatus s;
                for (int i = 0; i < 16 && s.Severity() == kSeverityOk; ++i) {
                    InstallerFile file;
                    s = file.Create(volume + "/file" + std::to_string(i));
                }
                if (s.Severity() != kSeverityError) return 10;
                if (s.Code() != c.code) return 11;
                if (s.Message().find(c.words) == std::string::npos) return 12;
                if (logged.find(c.words) == std::string::npos) return 13;
                if (!standIn.commands.empty()) return 14;
                return 0;
            });
        if (result == 77) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(result, 0);
    }
}

TEST(InstallerFileErrors, TheSystemsErrorInWords) {
    EXPECT_EQ(InstallerFile::DescribeSystemError(0), "");
    EXPECT_EQ(InstallerFile::DescribeSystemError(EROFS).find("the volume is read-only (errno 30: "), 0u);
    EXPECT_EQ(InstallerFile::DescribeSystemError(ENOSPC).find("the volume is full"), 0u);
    EXPECT_EQ(InstallerFile::DescribeSystemError(EDQUOT).find("the disk quota is full"), 0u);
    EXPECT_EQ(InstallerFile::DescribeSystemError(EACCES), "Permission denied (errno 13: Permission denied)");
    EXPECT_TRUE(InstallerFile::IsDiskFullError(ENOSPC));
    EXPECT_TRUE(InstallerFile::IsDiskFullError(EDQUOT));
    EXPECT_FALSE(InstallerFile::IsDiskFullError(EROFS));
}

TEST_F(InstallerFileTest, CreateRefusedForRightsAsksForElevation) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an ordinary user";
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string path = dir.File("locked.bin");
    WriteFile(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    struct Case {
        ElevationResult answer;
        int32_t severity;
        const char* message;
        int32_t errorCode;
        bool halted;
    };
    const Case cases[] = {
        {ElevationResult::Declined, kSeverityHalted, "Elevation canceled", 2160, true},
        {ElevationResult::Disabled, kSeverityError, "SecondLogon disabled", 2601, true},
        {ElevationResult::Failed, kSeverityError, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        const int status = AsOrdinaryUser([&] {
            GetInstallerHost().Reset();
            GetInstallerMessages().Reset();
            ElevationStandIn standIn(c.answer);
            InstallerFile file;
            const InstallerStatus s = file.Create(path);
            if (standIn.commands.empty() || standIn.commands[0] != "fix_file_permissions " + path) return 1;
            if (s.Severity() != c.severity) return 2;
            if (c.message && s.Message() != c.message) return 3;
            if (!c.message && s.Code() != kCodeFileFailure) return 4;
            if (GetInstallerMessages().GetErrorCode() != c.errorCode) return 5;
            if (GetInstallerHost().IsHaltRequested() != c.halted) return 6;
            // Unless the install stops, the folder's rights are asked for too.
            if (!c.halted && (standIn.commands.size() != 2 ||
                              standIn.commands[1] != "fix_folder_permissions " + dir.Path()))
                return 7;
            return 0;
        });
        EXPECT_EQ(status, 0) << int(c.answer);
    }
    EXPECT_EQ(ReadFile(path), "x");
}

TEST_F(InstallerFileTest, FinderInformationKeepsTypeCreatorAndFlagsApart) {
    const std::string path = dir.File("app.bin");
    InstallerFile file;
    ASSERT_EQ(file.Create(path).Severity(), kSeverityOk);
    InstallerStatus s = file.SetTypeAndCreator(0x41504C20 /* 'APL ' */, 0x3F3F3F3F);
    if (s.Code() == kCodeWriteFailure) GTEST_SKIP() << "no extended attributes on this volume";
    ASSERT_EQ(s.Severity(), kSeverityOk) << s.Message();
    ASSERT_EQ(file.SetFinderFlags(0x0400).Severity(), kSeverityOk);
    uint8_t finder[32] = {};
    ASSERT_EQ(Vexmoor::Platform::CoreServices::ReadFinderInfo(path.c_str(), finder), 0);
    const uint8_t expected[10] = {'A', 'P', 'L', ' ', '?', '?', '?', '?', 0x04, 0x00};
    EXPECT_EQ(std::memcmp(finder, expected, sizeof expected), 0);

    InstallerFile closed;
    EXPECT_EQ(closed.SetTypeAndCreator(1, 2).Code(), kCodeWriteFailure);
    EXPECT_EQ(closed.SetFinderFlags(1).Code(), kCodeFileFailure);
    ::unlink(path.c_str());
    s = file.SetFinderFlags(1);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_NE(s.Message().find("(InstallerFile::SetFinderFlags/FSPathMakeRef)"), std::string::npos)
        << s.Message();
    s = file.SetTypeAndCreator(1, 2);
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_NE(s.Message().find("(InstallerFile::SetTypeAndCreator/FSPathMakeRef)"), std::string::npos);
}

TEST_F(InstallerFileTest, WhatAVolumeCannotKeepIsAWriteError) {
    // A device node takes no user attributes, as a volume without them would not.
    InstallerFile device;
    ASSERT_EQ(device.Open("/dev/null").Severity(), kSeverityOk);
    for (const InstallerStatus& s : {device.SetTypeAndCreator(1, 2), device.SetFinderFlags(1)}) {
        EXPECT_EQ(s.Severity(), kSeverityError) << s.Message();
        EXPECT_EQ(s.Code(), kCodeWriteFailure) << s.Message();
    }
    device.Close();
    // Its fork opens empty; what is written to it cannot be kept.
    InstallerFile fork;
    ASSERT_EQ(fork.OpenRF("/dev/null").Severity(), kSeverityOk);
    const InstallerStatus write = fork.Overwrite(4, "rsrc");
    EXPECT_EQ(write.Severity(), kSeverityError);
    EXPECT_EQ(write.Code(), kCodeWriteFailure);
}

TEST_F(InstallerFileTest, TheResourceForkIsKeptBesideTheDataFork) {
    const std::string path = dir.File("Icon");
    WriteFile(path, "data fork");
    {
        InstallerFile probe;
        ASSERT_EQ(probe.Open(path).Severity(), kSeverityOk);
        if (probe.SetFinderFlags(0).Code() == kCodeWriteFailure)
            GTEST_SKIP() << "no extended attributes on this volume";
    }
    InstallerFile fork;
    ASSERT_EQ(fork.OpenRF(path).Severity(), kSeverityOk);
    EXPECT_EQ(fork.Path(), path + "/..namedfork/rsrc");
    ASSERT_EQ(fork.Overwrite(5, "first").Severity(), kSeverityOk);
    ASSERT_EQ(fork.Overwrite(6, " bytes").Severity(), kSeverityOk);
    // The Finder information of a fork's handle is its file's.
    EXPECT_EQ(fork.SetFinderFlags(0x0400).Severity(), kSeverityOk);
    ASSERT_EQ(fork.Close().Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(path), "data fork");

    std::vector<uint8_t> stored;
    ASSERT_EQ(Vexmoor::Platform::CoreServices::ReadResourceFork(path.c_str(), &stored), 0);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "first bytes");
    // The fork's own path opens it too.
    ASSERT_EQ(fork.Open(path + "/..namedfork/rsrc").Severity(), kSeverityOk);
    uint32_t size = 0;
    ASSERT_EQ(fork.GetFileSize(&size).Severity(), kSeverityOk);
    EXPECT_EQ(size, 11u);
    char back[11] = {};
    ASSERT_EQ(fork.Read(11, back).Severity(), kSeverityOk);
    EXPECT_EQ(std::string(back, 11), "first bytes");
    ASSERT_EQ(fork.Resize(0).Severity(), kSeverityOk);
    fork.Close();
    ASSERT_EQ(Vexmoor::Platform::CoreServices::ReadResourceFork(path.c_str(), &stored), 0);
    EXPECT_TRUE(stored.empty());

    // A fork larger than one attribute can hold is refused at the write, never lost quietly.
    ASSERT_EQ(fork.OpenRF(path).Severity(), kSeverityOk);
    const std::string large(70000, 'r');
    const InstallerStatus tooLarge = fork.Overwrite(uint32_t(large.size()), large.data());
    EXPECT_EQ(tooLarge.Severity(), kSeverityError);
    EXPECT_EQ(tooLarge.Code(), kCodeWriteFailure);
    // The system's cause follows the message.
    EXPECT_EQ(tooLarge.Message().find(InstallerUtil::FormatLocalized(
                  "{ErrorWriting%s} {ContactTechSupport} (InstallerFile::Overwrite) [",
                  path + "/..namedfork/rsrc")),
              0u)
        << tooLarge.Message();
    EXPECT_NE(tooLarge.Message().find("(errno "), std::string::npos) << tooLarge.Message();
    fork.Close();

    InstallerFile missing;
    EXPECT_EQ(missing.OpenRF(dir.File("none")).Code(), kCodeFileFailure);
}
