#include "Agent/System/SystemHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::File::Testing::ScopedFolderRoot;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;

// Sets the proxy variables for one test and puts the previous values back afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            if (!saved_.count(name)) {
                const char* old = std::getenv(name.c_str());
                saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            }
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// ---- Proxies --------------------------------------------------------------------------------------

struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* url;
    const char* expected;  // null: no proxy
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.name;
}

class AgentSystemProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(AgentSystemProxy, FromEnvironment) {
    const ProxyCase& c = GetParam();
    ScopedEnvironment environment(c.environment);
    std::string text = "untouched";
    const bool found = Agent::CopyProxyForUrl(c.url, &text);
    const Agent::ProxySettings settings = Agent::FindSystemProxy(c.url);
    if (!c.expected) {
        EXPECT_FALSE(found);
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(settings.type, Agent::ProxySettings::None);
        EXPECT_EQ(settings.hostname, "");
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(settings.type, Agent::ProxySettings::Http);
}

const ProxyCase kProxyCases[] = {
    {"NoVariables", {}, "http://cdn.example.com/file", nullptr},
    {"HttpProxy", {{"http_proxy", "http://proxy.lan:3128/"}}, "http://cdn.example.com/f", "proxy.lan:3128"},
    {"UpperCaseHttp", {{"HTTP_PROXY", "proxy.lan:8080"}}, "http://cdn.example.com/f", "proxy.lan:8080"},
    {"LowerCaseWins", {{"http_proxy", "low:1"}, {"HTTP_PROXY", "up:2"}}, "http://h/", "low:1"},
    {"HttpsUsesItsOwn",
     {{"http_proxy", "plain:1"}, {"https_proxy", "http://secure:2"}},
     "https://cdn.example.com/f",
     "secure:2"},
    {"HttpsWithoutItsOwn", {{"http_proxy", "plain:1"}}, "https://cdn.example.com/f", nullptr},
    {"AllProxyFallback", {{"all_proxy", "http://every:9"}}, "https://cdn.example.com/f", "every:9"},
    {"CredentialsDropped",
     {{"http_proxy", "http://user:secret@proxy.lan:3128"}},
     "http://h/",
     "proxy.lan:3128"},
    {"DefaultPort", {{"http_proxy", "http://proxy.lan"}}, "http://h/", "proxy.lan:1080"},
    {"HttpsProxyDefaultPort", {{"https_proxy", "https://proxy.lan"}}, "https://h/", "proxy.lan:443"},
    {"SocksIsNoHttpProxy", {{"all_proxy", "socks5://proxy.lan:1080"}}, "http://h/", nullptr},
    {"EmptyValue", {{"http_proxy", ""}}, "http://h/", nullptr},
    {"ExcludedDomain",
     {{"http_proxy", "p:1"}, {"no_proxy", "localhost, .example.com"}},
     "http://cdn.example.com:8080/f",
     nullptr},
    {"ExcludedExactHost",
     {{"http_proxy", "p:1"}, {"NO_PROXY", "example.com"}},
     "http://example.com/",
     nullptr},
    {"SuffixIsNoDomain",
     {{"http_proxy", "p:1"}, {"no_proxy", "example.com"}},
     "http://badexample.com/",
     "p:1"},
    {"ExcludedEverything", {{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "http://h/", nullptr},
    {"ExclusionIgnoresCase",
     {{"http_proxy", "p:1"}, {"no_proxy", "Example.COM"}},
     "http://CDN.example.com/",
     nullptr},
    {"Ipv6Proxy", {{"http_proxy", "http://[::1]:8080"}}, "http://h/", "[::1]:8080"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AgentSystemProxy, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgentSystemProxySettings, HostAndPortSplit) {
    struct Case {
        const char* proxy;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"proxy.lan:3128", "proxy.lan", 3128}, Case{"http://[::1]:8080", "::1", 8080},
                          Case{"10.0.0.1:80", "10.0.0.1", 80}}) {
        ScopedEnvironment environment(std::map<std::string, std::string>{{"http_proxy", c.proxy}});
        const Agent::ProxySettings settings = Agent::FindSystemProxy("http://h/");
        EXPECT_EQ(settings.type, Agent::ProxySettings::Http) << c.proxy;
        EXPECT_EQ(settings.hostname, c.host) << c.proxy;
        EXPECT_EQ(settings.port, c.port) << c.proxy;
    }
}

Agent::ProxyEntry Entry(Agent::ProxyEntry::Type type, const char* host = "", int port = 0,
                        const char* script = "") {
    Agent::ProxyEntry entry;
    entry.type = type;
    entry.host = host;
    entry.port = port;
    entry.configurationUrl = script;
    return entry;
}

TEST(AgentSystemSelectProxy, ListsAndConfigurationScripts) {
    using E = Agent::ProxyEntry;
    struct Script {
        bool starts;
        bool arrives;
        std::vector<E> result;
    };
    struct Case {
        const char* name;
        std::vector<E> list;
        std::optional<Script> script;
        const char* expected;
    };
    const Case cases[] = {
        {"NoneThenHttp", {Entry(E::None), Entry(E::Http, "a", 1)}, std::nullopt, "a:1"},
        {"OtherThenHttps", {Entry(E::Other, "s", 5), Entry(E::Https, "b", 2)}, std::nullopt, "b:2"},
        {"OnlyNone", {Entry(E::None)}, std::nullopt, nullptr},
        {"Empty", {}, std::nullopt, nullptr},
        {"ScriptAnswersNoneOuterHttpIgnored",
         {Entry(E::AutoConfiguration, "", 0, "http://wpad/p.pac"), Entry(E::Http, "outer", 3)},
         Script{true, true, {Entry(E::None)}},
         nullptr},
        {"ScriptAnswersProxy",
         {Entry(E::AutoConfiguration, "", 0, "http://wpad/p.pac"), Entry(E::Http, "outer", 3)},
         Script{true, true, {Entry(E::None), Entry(E::Http, "inner", 4)}},
         "inner:4"},
        {"ScriptWithoutAnswer",
         {Entry(E::AutoConfiguration, "", 0, "http://wpad/p.pac"), Entry(E::Http, "outer", 3)},
         Script{true, false, {}},
         nullptr},
        {"ScriptDoesNotStart",
         {Entry(E::AutoConfiguration, "", 0, "http://wpad/p.pac"), Entry(E::Http, "outer", 3)},
         Script{false, false, {}},
         "outer:3"},
        {"NoRunner",
         {Entry(E::AutoConfiguration, "", 0, "http://wpad/p.pac"), Entry(E::Http, "outer", 3)},
         std::nullopt,
         "outer:3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        Agent::ProxyScriptRunner runner;
        if (c.script) {
            runner = [&](const std::string& scriptUrl, const std::string& url, std::vector<E>* result,
                         bool* arrived) {
                asked.push_back(scriptUrl + " " + url);
                if (!c.script->starts) return false;
                *result = c.script->result;
                *arrived = c.script->arrives;
                return true;
            };
        }
        std::string out;
        const bool found = Agent::SelectProxy("http://cdn/x", c.list, &out, runner);
        EXPECT_EQ(found, c.expected != nullptr) << c.name;
        if (c.expected) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
        if (c.script) {
            EXPECT_EQ(asked, std::vector<std::string>{"http://wpad/p.pac http://cdn/x"}) << c.name;
        }
    }
}

TEST(AgentSystemSelectProxy, ScriptThatAlwaysAnswersAScriptEnds) {
    using E = Agent::ProxyEntry;
    int runs = 0;
    const Agent::ProxyScriptRunner runner = [&](const std::string&, const std::string&,
                                                std::vector<E>* result, bool* arrived) {
        ++runs;
        *result = {Entry(E::AutoConfiguration, "", 0, "http://wpad/again.pac")};
        *arrived = true;
        return true;
    };
    std::string out;
    EXPECT_FALSE(Agent::SelectProxy("http://h/", {Entry(E::AutoConfiguration, "", 0, "http://wpad/p.pac")},
                                    &out, runner));
    EXPECT_GT(runs, 0);
    EXPECT_LT(runs, 100);
}

// ---- Disks and folders ----------------------------------------------------------------------------

TEST(AgentSystemDisks, SystemFolder) {
    struct Case {
        const char* path;
        bool expected;
    };
    for (const Case& c : {Case{"/System/Library/Fonts", true}, Case{"/system/library", true},
                          Case{"\\System\\Library", true}, Case{"/SYSTEM", true},
                          Case{"/SystemTools/x", true},  // a top-level name beginning with "System" counts
                          Case{"/home/user/System/x", false}, Case{"/Sys", false}, Case{"System/x", false},
                          Case{"", false}}) {
        EXPECT_EQ(Agent::IsUnderSystemFolder(c.path), c.expected) << c.path;
    }
    EXPECT_FALSE(Agent::IsUnderSystemFolder(nullptr));
}

TEST(AgentSystemDisks, LowDiskSpace) {
    // /proc has no free space at all.
    EXPECT_TRUE(Agent::IsLowOnDiskSpaceAt("/proc/self"));
    TempDir temp;
    const std::uint64_t free = Vexmoor::File::GetFreeSpace(temp.path().c_str());
    if (free < Agent::kLowDiskSpaceBytes) GTEST_SKIP() << "the test machine is low on disk space itself";
    EXPECT_FALSE(Agent::IsLowOnDiskSpaceAt(temp.path().c_str()));
}

// A small copy of the block-device part of /sys: an internal SATA disk, a USB disk, an optical
// drive with removable media, and device-mapper volumes on top of a USB and of an internal disk.
class AgentSystemRemovable : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string sys = temp_.path() + "/sys";
        const std::string pci = sys + "/devices/pci0000:00";
        Disk(pci + "/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "sda", "0", "../../../../../../bus/scsi");
        Disk(pci + "/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", "0",
             "../../../../../../../../bus/scsi");
        Link(pci + "/0000:00:14.0/usb1/subsystem", "../../../../bus/usb");
        Link(pci + "/0000:00:14.0/usb1/1-1/subsystem", "../../../../../bus/usb");
        Disk(pci + "/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "sr0", "1", "");
        fs::create_directories(sys + "/devices/virtual/block/dm-0/slaves");
        fs::create_directories(sys + "/devices/virtual/block/dm-1/slaves");
        Link(sys + "/devices/virtual/block/dm-0/slaves/sdb1",
             "../../../../pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1");
        Link(sys + "/devices/virtual/block/dm-1/slaves/sda1",
             "../../../../pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
        WriteText(sys + "/devices/virtual/block/dm-0/removable", "0\n");
        WriteText(sys + "/devices/virtual/block/dm-1/removable", "0\n");
        fs::create_directories(sys + "/dev/block");
        const std::string up = "../../devices/pci0000:00";
        Link(sys + "/dev/block/8:0", up + "/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
        Link(sys + "/dev/block/8:1", up + "/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
        Link(sys + "/dev/block/8:16",
             up + "/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb");
        Link(sys + "/dev/block/8:17",
             up + "/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1");
        Link(sys + "/dev/block/11:0", up + "/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0");
        Link(sys + "/dev/block/253:0", "../../devices/virtual/block/dm-0");
        Link(sys + "/dev/block/253:1", "../../devices/virtual/block/dm-1");
        sys_ = sys;
    }

    void Disk(const std::string& device, const std::string& name, const std::string& removable,
              const std::string& subsystem) {
        const std::string disk = device + "/block/" + name;
        fs::create_directories(disk + "/" + name + "1");
        WriteText(disk + "/removable", removable + "\n");
        if (!subsystem.empty()) Link(device + "/subsystem", subsystem);
    }
    static void Link(const std::string& at, const std::string& to) { fs::create_symlink(to, at); }

    TempDir temp_;
    std::string sys_;
};

TEST_F(AgentSystemRemovable, BlockDevicesFromSys) {
    struct Case {
        unsigned major, minor;
        bool expected;
        const char* what;
    };
    for (const Case& c :
         {Case{8, 0, false, "internal disk"}, Case{8, 1, false, "partition of the internal disk"},
          Case{8, 16, true, "USB disk"}, Case{8, 17, true, "partition of the USB disk"},
          Case{11, 0, true, "drive with removable media"}, Case{253, 0, true, "volume on the USB disk"},
          Case{253, 1, false, "volume on the internal disk"}, Case{9, 9, false, "no such device"}}) {
        EXPECT_EQ(Agent::IsRemovableBlockDevice(sys_, c.major, c.minor), c.expected) << c.what;
    }
    EXPECT_FALSE(Agent::IsRemovableBlockDevice(temp_.path() + "/no-sys", 8, 16));
}

TEST(AgentSystemDisks, RemovableVolumeOfMissingPath) {
    EXPECT_FALSE(Agent::IsRemovableVolume("/no/such/folder/anywhere"));
    EXPECT_FALSE(Agent::IsRemovableVolume(nullptr));
}

TEST(AgentSystemDisks, MountSourceFromMountinfo) {
    const std::string table =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "29 1 0:26 / / rw,relatime shared:1 - btrfs /dev/sda2 rw,space_cache\n"
        "30 29 0:26 /home /home rw shared:2 master:1 - btrfs /dev/sda3 rw\n"
        "31 29 8:17 / /media/usb\\040disk rw - vfat /dev/sdb1 rw\n"
        "32 29 0:40 / /broken rw no separator here\n"
        "33 29 0:40 / /later rw - ext4 /dev/sdc1 rw\n"
        "34 29 0:41 / /cut rw - tmpfs\n";
    struct Case {
        unsigned major, minor;
        const char* expected;
        const char* what;
    };
    for (const Case& c :
         {Case{0, 26, "/dev/sda2", "first of two mounts with optional fields"},
          Case{8, 17, "/dev/sdb1", "escaped mount point"}, Case{0, 21, "proc", "pseudo file system"},
          Case{0, 40, "", "first line of the device has no separator"},
          Case{0, 41, "", "line ends after the type"}, Case{0, 99, "", "no such device"},
          Case{0, 2, "", "number that only begins a listed one"}}) {
        EXPECT_EQ(Agent::FindMountSource(table, c.major, c.minor), c.expected) << c.what;
    }
    EXPECT_EQ(Agent::FindMountSource("", 0, 26), "");
    EXPECT_EQ(Agent::FindMountSource("29 1 0:26", 0, 26), "");
}

TEST(AgentSystemDisks, RootFolders) {
    TempDir temp;
    ScopedFolderRoot root(temp.path());
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_DATA_HOME", "/home/player/.data", 1);
    // Process-wide, and set by the product records at start: put back when the case ends.
    struct RestoreLookup {
        Agent::ProductFolderLookup saved = Agent::GetProductFolderLookup();
        ~RestoreLookup() { Agent::SetProductFolderLookup(saved); }
    } restoreLookup;
    Agent::SetProductFolderLookup([](const char* product, std::string* folder) {
        if (std::string(product) != "game_uid") return false;
        *folder = "/games/Game";
        return true;
    });
    struct Case {
        const char* root;
        const char* product;
        std::optional<std::string> expected;
    };
    const std::string desktop = temp.path() + "/home/player/Desktop";
    const std::string menu = temp.path() + "/home/player/.data/applications";
    for (const Case& c :
         {Case{"install_dir", "game_uid", "/games/Game"}, Case{"install_dir", nullptr, std::nullopt},
          Case{"install_dir", "", std::nullopt}, Case{"install_dir", "other", std::nullopt},
          Case{"desktop", nullptr, desktop}, Case{"common_desktop", "game_uid", desktop},
          Case{"programs_menu", nullptr, menu}, Case{"common_programs_menu", nullptr, menu},
          Case{"Desktop", nullptr, std::nullopt},  // names are compared exactly
          Case{"documents", nullptr, std::nullopt}, Case{"", nullptr, std::nullopt}}) {
        std::string out = "untouched";
        EXPECT_EQ(Agent::ResolveRootFolder(c.root, c.product, &out), c.expected.has_value()) << c.root;
        EXPECT_EQ(out, c.expected.value_or("untouched")) << c.root;
    }
    Agent::SetProductFolderLookup({});
    std::string out;
    EXPECT_FALSE(Agent::ResolveRootFolder("install_dir", "game_uid", &out));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

// ---- Processes ------------------------------------------------------------------------------------

TEST(AgentSystemProcesses, ChildFromFakeProcessTable) {
    TempDir temp;
    const std::string proc = temp.path() + "/proc";
    const auto process = [&](const char* pid, const char* state, int parent, const char* exe) {
        fs::create_directories(proc + "/" + pid);
        WriteText(proc + "/" + pid + "/status", std::string("Name:\tx\nState:\t") + state +
                                                    "\nTgid:\t1\nPPid:\t" + std::to_string(parent) + "\n");
        if (exe) fs::create_symlink(exe, proc + "/" + pid + "/exe");
    };
    process("100", "Z (zombie)", 7, "/opt/Old.app/Contents/MacOS/Old");
    process("101", "S (sleeping)", 8, "/opt/Other");
    process("102", "S (sleeping)", 7, "/opt/Game.app/Contents/MacOS/Game");
    process("103", "R (running)", 9, nullptr);
    fs::create_directories(proc + "/self");
    fs::create_directories(proc + "/sys");

    struct Case {
        pid_t parent;
        pid_t child;
        const char* bundle;
    };
    for (const Case& c : {Case{7, 102, "/opt/Game.app"}, Case{8, 101, "/opt/Other"}, Case{9, 103, ""},
                          Case{1, -1, nullptr}, Case{0, -1, nullptr}}) {
        pid_t child = -1;
        std::string bundle = "untouched";
        const bool found = Agent::FindChildProcessIn(proc, c.parent, &child, &bundle);
        EXPECT_EQ(found, c.bundle != nullptr) << c.parent;
        EXPECT_EQ(child, c.child) << c.parent;
        EXPECT_EQ(bundle, c.bundle ? c.bundle : "untouched") << c.parent;
    }
}

// A real tree: a launcher process whose child runs a program inside an application bundle.
TEST(AgentSystemProcesses, ChildOfLaunchedProgramAndKill) {
    TempDir temp;
    const std::string bundle = temp.path() + "/Game.app";
    const std::string program = bundle + "/Contents/MacOS/Game";
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);

    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        const pid_t game = ::fork();
        if (game == 0) {
            ::execl(program.c_str(), "Game", "60", static_cast<char*>(nullptr));
            std::_Exit(126);
        }
        ::close(started[1]);
        int status = 0;
        if (::waitpid(game, &status, 0) != game) std::_Exit(100);
        // Tell the test how the game ended.
        std::_Exit(WIFSIGNALED(status) ? WTERMSIG(status) : 100 + WEXITSTATUS(status));
    }
    ::close(started[1]);
    char byte;
    // The pipe closes once the game's exec went through (and the launcher dropped its end).
    ASSERT_EQ(::read(started[0], &byte, 1), 0);
    ::close(started[0]);

    pid_t child = -1;
    std::string found;
    const bool ok = Agent::FindChildProcessOf(launcher, &child, &found);
    if (ok) {
        EXPECT_EQ(found, bundle);
        EXPECT_TRUE(Agent::KillProcess(child));
    } else {
        ::kill(launcher, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SIGKILL);
}

TEST(AgentSystemProcesses, NoChildGivesUpAfterThreePasses) {
    const pid_t lonely = ::fork();
    ASSERT_GE(lonely, 0);
    if (lonely == 0) {
        ::pause();
        std::_Exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    std::string bundle;
    EXPECT_FALSE(Agent::FindChildProcessOf(lonely, &child, &bundle));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(child, -1);
    ::kill(lonely, SIGKILL);
    ::waitpid(lonely, nullptr, 0);
}

// Ids of 0 and below name process groups (or everything); a child in a group of its own asks for
// them, so that a fault would end only that child.
TEST(AgentSystemProcesses, KillRefusesGroupIds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        const bool zero = Agent::KillProcess(0);
        const bool ownGroup = Agent::KillProcess(-::getpgrp());
        std::_Exit(!zero && !ownGroup ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was signalled: " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AgentSystemProcesses, BringToFront) {
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) std::_Exit(0);
    ::waitpid(ended, nullptr, 0);
    EXPECT_FALSE(Agent::BringProcessToFront(0));
    EXPECT_FALSE(Agent::BringProcessToFront(-1));
    EXPECT_FALSE(Agent::BringProcessToFront(ended));
    EXPECT_TRUE(Agent::BringProcessToFront(::getpid()));
}

// ---- Network --------------------------------------------------------------------------------------

TEST(AgentSystemNetwork, Routes) {
    EXPECT_TRUE(Agent::IsRouteAvailable("127.0.0.1"));
    EXPECT_FALSE(Agent::IsRouteAvailable("not an address"));
    EXPECT_FALSE(Agent::IsRouteAvailable(nullptr));
}

TEST(AgentSystemNetwork, LocalAddressIsAnInterfaceAddress) {
    std::string text;
    Agent::GetLocalAddressText(&text);
    std::set<std::string> known = {"0.0.0.0"};
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char address[64];
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, address,
                    sizeof address);
        if (std::string(address) != "127.0.0.1") known.insert(address);
    }
    ::freeifaddrs(list);
    EXPECT_TRUE(known.count(text)) << text;
}

// A private network namespace has nothing but a loopback interface that is down: no route at all.
TEST(AgentSystemNetwork, DownWithoutAnyRoute) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) std::_Exit(77);
        std::string address;
        Agent::GetLocalAddressText(&address);
        int result = 0;
        if (Agent::IsNetworkReachable()) result |= 1;
        if (Agent::IsRouteAvailable("127.0.0.1")) result |= 2;
        if (address != "0.0.0.0") result |= 4;
        std::_Exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
