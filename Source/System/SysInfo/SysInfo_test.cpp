#include "System/SysInfo/SysInfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "System/File/FileTestSupport.h"

namespace Vexmoor::System {
namespace {

using TempFolder = File::Testing::TempDir;

// Runs the body in a forked child and returns its exit status (0 = the child's checks held).
template <typename Body>
int InChild(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(SysInfo, ProcessorFacts) {
    EXPECT_GT(GetLogicalCpuCount(), 0u);
    EXPECT_GT(GetCpuCount(), 0u);
    EXPECT_LE(GetCpuCount(), GetLogicalCpuCount());
    EXPECT_GE(GetCpuPackages(), 1u);
    EXPECT_EQ(GetLogicalCpuCount(), uint32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    const int32_t features = GetCpuFeatures();
    EXPECT_NE(features, -1);
    EXPECT_TRUE(features & kCpuSse2);  // every x86-64 processor has it
    EXPECT_FALSE(features & kCpuAltivec);
    CpuInfo info{};
    EXPECT_TRUE(GetCpuInfo(&info));
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.features, features);
    EXPECT_EQ(info.physicalCount, int32_t(GetCpuCount()));
    EXPECT_EQ(info.signature & 0xF, info.stepping);
    char vendor[16];
    GetCpuVendor(vendor, sizeof vendor);
    EXPECT_EQ(strlen(vendor), 12u);
    char brand[64];
    GetCpuBrand(brand, sizeof brand);
    EXPECT_NE(brand[0], ' ');
    char tiny[4];
    GetCpuVendor(tiny, sizeof tiny);
    EXPECT_EQ(strlen(tiny), 3u);
}

TEST(SysInfo, MemoryAndSystem) {
    EXPECT_EQ(GetPhysicalMemory(), uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE)));
    SystemVersion version{};
    GetSystemVersion(&version);
    EXPECT_GT(version.major, 0);
    EXPECT_NE(version.productName[0], 0);
    GetSystemVersion(nullptr);
    char host[256];
    GetHostName(host);
    EXPECT_NE(host[0], 0);
    char computer[64];
    EXPECT_EQ(GetComputerName(computer, sizeof computer), computer);
    EXPECT_NE(computer[0], 0);
    EXPECT_STREQ(GetPlatformName(), "Mac");
    EXPECT_STREQ(GetExecutableExtension(), "app");
    EXPECT_EQ(IsRoot(), geteuid() == 0);
}

TEST(SysInfo, MachineIdIsStable) {
    uint8_t first[16], second[16];
    ASSERT_TRUE(GetMachineId(first));
    ASSERT_TRUE(GetMachineId(second));
    EXPECT_TRUE(MachineIdEqual(first, second));
    // Across runs: a fresh process (the child) computes the same identity.
    uint8_t address[6], again[6];
    GetMacAddress(address);
    GetMacAddress(again);
    EXPECT_EQ(memcmp(address, again, 6), 0);
    EXPECT_EQ(InChild([&] {
                  uint8_t child[16];
                  GetMachineId(child);
                  return MachineIdEqual(child, first) ? 0 : 1;
              }),
              0);
    second[15] ^= 1;
    EXPECT_FALSE(MachineIdEqual(first, second));
    EXPECT_GT(GetVolumeSize(), 0u);
}

TEST(SysInfo, OtherProcesses) {
    EXPECT_TRUE(ProcessExists(getpid()));
    EXPECT_FALSE(ProcessExists(-1));
    char name[32];
    ASSERT_TRUE(GetProcessName(getpid(), name, sizeof name));
    EXPECT_EQ(std::string(name), std::string(program_invocation_short_name).substr(0, 15));
    // A child that has been reaped no longer exists.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(ProcessExists(child));
    EXPECT_FALSE(GetProcessName(child, name, sizeof name));
}

TEST(SysInfo, RaiseFileLimitHonoursTheHardLimit) {
    struct Case {
        rlim_t hard;
        rlim_t expected;
    } cases[] = {{4096, 4096}, {RLIM_INFINITY, 10240}, {20000, 10240}};
    for (const Case& c : cases) {
        EXPECT_EQ(InChild([&] {
                      rlimit limits{256, c.hard};
                      // Raising the hard limit needs a privilege that a container may withhold even
                      // from root; such a case cannot be set up here.
                      if (setrlimit(RLIMIT_NOFILE, &limits) != 0) return 0;
                      if (!RaiseFileLimit()) return 3;
                      getrlimit(RLIMIT_NOFILE, &limits);
                      return limits.rlim_cur == c.expected && limits.rlim_max == c.hard ? 0 : 4;
                  }),
                  0)
            << c.hard;
    }
}

TEST(SysInfo, HasPermission) {
    TempFolder folder;
    const std::string file = folder.path() + "/f";
    std::ofstream(file) << "x";
    struct Case {
        mode_t mode;
        int flags;
        bool expected;
    } cases[] = {
        {0444, 2, false}, {0644, 2, true},  {0444, 1, true}, {0000, 1, false},
        {0004, 1, true},  {0640, 4, false}, {0010, 4, true}, {0644, 3, true},
    };
    for (const Case& c : cases) {
        chmod(file.c_str(), c.mode);
        EXPECT_EQ(HasPermission(file.c_str(), c.flags), c.expected) << std::oct << c.mode << " " << c.flags;
    }
    EXPECT_TRUE(HasPermission((folder.path() + "/missing").c_str(), 7));
}

TEST(SysInfo, LocationParameters) {
    int32_t domain = 0;
    uint32_t type = 0;
    bool create = true;
    GetLocationParameters(2, &domain, &type, &create);
    EXPECT_EQ(type, FourCC("desk"));
    EXPECT_FALSE(create);
    GetLocationParameters(5, &domain, &type, &create);
    EXPECT_EQ(domain, kUserDomain);
    EXPECT_EQ(type, FourCC("sdat"));
    EXPECT_TRUE(create);
    GetLocationParameters(9, &domain, &type, &create);  // unchanged
    EXPECT_EQ(type, FourCC("sdat"));
}

TEST(SysInfo, SharedFolderIsCreatedOnDemandAndOpenedToAll) {
    TempFolder folder;
    setenv("HOME", (folder.path() + "/users/alice").c_str(), 1);  // this test's own process
    const std::string shared = GetSharedFolder();
    EXPECT_EQ(shared, folder.path() + "/users/Shared/Vexmoor");
    struct stat info;
    EXPECT_NE(stat(shared.c_str(), &info), 0);  // named before it exists
    EXPECT_FALSE(IsStandardFolderWritable(false));
    ASSERT_TRUE(EnsureStandardFolder(false));
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(IsStandardFolderWritable(false));
    // A second call opens what is already there to every user.
    const std::string inner = shared + "/inner";
    mkdir(inner.c_str(), 0700);
    std::ofstream(inner + "/file") << "x";
    chmod((inner + "/file").c_str(), 0600);
    ASSERT_TRUE(EnsureStandardFolder(false));
    for (const std::string& path : {shared, inner, inner + "/file"}) {
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0777u) << path;
    }
    std::vector<std::string> tree;
    CollectTree(shared.c_str(), tree);
    EXPECT_EQ(tree, (std::vector<std::string>{inner, inner + "/file"}));
    EXPECT_EQ(GetStandardFolder(false), shared);
}

TEST(SysInfo, PreferencesFolderFollowsTheUser) {
    TempFolder folder;
    setenv("HOME", folder.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetPreferencesFolder(), folder.path() + "/.config");
    EXPECT_TRUE(IsStandardFolderWritable(true));
}

// FindFolder names the file layer's folders, under the same folder root.
TEST(SysInfo, FoldersFollowTheFolderRoot) {
    TempFolder folder;
    setenv("HOME", "/home/player", 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("TMPDIR");
    File::Testing::ScopedFolderRoot root(folder.path());
    struct Case {
        const char type[5];
        std::string path;
    };
    const Case cases[] = {
        {"usrs", folder.path() + "/home"},
        {"pref", folder.path() + "/home/player/.config"},
        {"docs", folder.path() + "/home/player/Documents"},
        {"desk", folder.path() + "/home/player/Desktop"},
        {"sdat", folder.path() + "/home/player/.local/share"},
        {"flnt", folder.path() + "/tmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindFolder(kUserDomain, FourCC(c.type), false), "") << c.type;  // not there yet
        EXPECT_EQ(FindFolder(kUserDomain, FourCC(c.type), true), c.path) << c.type;
        EXPECT_EQ(FindFolder(kUserDomain, FourCC(c.type), false), c.path) << c.type;
    }
    EXPECT_EQ(FindFolder(kUserDomain, FourCC("cusr"), true), "");
    EXPECT_EQ(GetSharedFolder(), folder.path() + "/home/Shared/Vexmoor");
}

TEST(SysInfo, MakeWritableForAllFailsOnAMissingPath) {
    EXPECT_FALSE(MakeWritableForAll("/nonexistent/vexmoor"));
    EXPECT_FALSE(MakeWritableForAll(nullptr));
}

TEST(SysInfo, OpenUrlUsesTheDesktopHandler) {
    TempFolder folder;
    const std::string handler = folder.path() + "/xdg-open";
    const std::string record = folder.path() + "/opened";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\n[ \"$1\" != fail ]\n";
    chmod(handler.c_str(), 0755);
    // PATH is the process's: later cases run shell tools and need the real one back.
    struct RestorePath {
        const char* value = getenv("PATH");
        std::string saved = value ? value : "";
        ~RestorePath() {
            if (value)
                setenv("PATH", saved.c_str(), 1);
            else
                unsetenv("PATH");
        }
    } restorePath;
    setenv("PATH", folder.path().c_str(), 1);
    EXPECT_TRUE(OpenURL("https://example.invalid/a b"));
    std::ifstream in(record);
    std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(opened, "https://example.invalid/a b");
    EXPECT_FALSE(OpenURL("fail"));
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(OpenURL("https://example.invalid/"));
    EXPECT_FALSE(OpenURL(nullptr));
}

TEST(SysInfo, PlatformPredicates) {
    EXPECT_TRUE(AlwaysTrue());
    EXPECT_TRUE(Vexmoor::Process::IsSecondLoginEnabled());
    EXPECT_TRUE(Vexmoor::Process::AreExecutionOptionsClean());
    char vendor[8];
    GetHardwareVendor(vendor, sizeof vendor);
    EXPECT_EQ(std::string(vendor, 7), "Apple C");
}

// The primary address is not a loopback one; a private network namespace (only a loopback that is
// down) has none.
TEST(SysInfo, PrimaryAddress) {
    EXPECT_FALSE(GetPrimaryAddress(nullptr));
    uint32_t address = 0;
    if (GetPrimaryAddress(&address)) {
        EXPECT_NE(address & 0xFF, 127u);  // network byte order
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) std::_Exit(77);
        uint32_t none = 0;
        std::_Exit(GetPrimaryAddress(&none) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace Vexmoor::System
