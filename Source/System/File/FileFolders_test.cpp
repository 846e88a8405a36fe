#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::File {
namespace {

using Testing::ScopedFolderRoot;
using Testing::TempDir;

// Every standard folder sits under the folder root; HOME and the XDG
// variables pick the folders below it.
TEST(FileFolders, StandardFoldersFollowTheRoot) {
    TempDir dir;
    ::setenv("HOME", "/home/player", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TMPDIR");
    ScopedFolderRoot root(dir.path() + "/");  // a trailing separator is dropped
    EXPECT_EQ(GetFolderRoot(), dir.path());

    struct Case {
        int index;
        std::string path;
    };
    const Case cases[] = {
        {1, "/Applications/"},
        {2, dir.path() + "/home/player/Desktop"},
        {3, dir.path() + "/home/player/Documents"},
        {4, dir.path() + "/home/player/.config"},
        {5, dir.path() + "/home/player/.local/share"},
        {6, dir.path() + "/tmp"},
        {7, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(GetStandardFolder(c.index, &out), !c.path.empty()) << c.index;
        EXPECT_EQ(out, c.path) << c.index;
    }
    EXPECT_EQ(Exists((dir.path() + "/home").c_str()), KindNone);  // the lookups create nothing

    char buffer[1024];
    EXPECT_TRUE(GetSharedDataFolder(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), dir.path() + "/home/player/.local/share");
    EXPECT_EQ(Exists(buffer), KindDirectory);
    EXPECT_FALSE(GetSharedDataFolder(buffer, 100));
    EXPECT_TRUE(GetLibraryFolder(buffer));
    EXPECT_EQ(std::string(buffer), dir.path() + "/home/player/.local/share");
    EXPECT_EQ(GetPreferencesFolder(), dir.path() + "/home/player/.config");
    EXPECT_EQ(Exists(GetPreferencesFolder().c_str()), KindDirectory);
    EXPECT_EQ(GetSharedUsersFolder(), dir.path() + "/home/Shared");

    ::setenv("XDG_CONFIG_HOME", "/etc/xdg-user", 1);
    std::string out;
    EXPECT_TRUE(GetStandardFolder(4, &out));
    EXPECT_EQ(out, dir.path() + "/etc/xdg-user");
    EXPECT_EQ(GetPreferencesFolder(), dir.path() + "/home/player/.config");  // looked up once
    {
        // Another root is another lookup, and going back finds the first root's folders again.
        TempDir other;
        ScopedFolderRoot moved(other.path());
        EXPECT_EQ(GetPreferencesFolder(), other.path() + "/etc/xdg-user");
        EXPECT_EQ(GetSharedUsersFolder(), other.path() + "/home/Shared");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(GetPreferencesFolder(), dir.path() + "/home/player/.config");
    EXPECT_EQ(GetSharedUsersFolder(), dir.path() + "/home/Shared");

    // The shared data folder, where clients find the program they start, is the user's own data
    // folder: never the users folder's "Shared", which every user may write.
    ::setenv("XDG_DATA_HOME", "/var/player-data/", 1);
    EXPECT_TRUE(GetSharedDataFolder(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), dir.path() + "/var/player-data");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_TRUE(GetSharedDataFolder(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), dir.path() + "/home/player/.local/share");
    ::unsetenv("XDG_DATA_HOME");
}

// Sets or clears one environment variable for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (had_)
            ::setenv(name_.c_str(), previous_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_, previous_;
    bool had_ = false;
};

// The root goes in front of a folder the environment names, once: a test that gives its programs
// both a root and a TMPDIR (or HOME) inside it must find their folders there, not at
// "<root><root>/...".
TEST(FileFolders, TheRootIsPutInFrontOfAFolderOnce) {
    TempDir dir;
    const std::string r = dir.path();
    struct Case {
        const char* what;
        std::string root, tmpdir, home;  // tmpdir "-": unset
        std::string temp, preferences, users;
    };
    const Case cases[] = {
        {"no root", "", "/var/t", "/home/player", "/var/t", "/home/player/.config", "/home"},
        {"no root, no TMPDIR", "", "-", "/home/player", "/tmp", "/home/player/.config", "/home"},
        {"no TMPDIR", r, "-", "/home/player", r + "/tmp", r + "/home/player/.config", r + "/home"},
        {"TMPDIR outside", r, "/var/t", "/home/player", r + "/var/t", r + "/home/player/.config",
         r + "/home"},
        {"TMPDIR inside", r, r + "/tmp", "/home/player", r + "/tmp", r + "/home/player/.config", r + "/home"},
        {"TMPDIR is the root", r, r, "/home/player", r, r + "/home/player/.config", r + "/home"},
        {"trailing separators", r + "//", r + "/tmp/", "/home/player/", r + "/tmp",
         r + "/home/player/.config", r + "/home"},
        {"repeated separators", r, r + "//tmp", "/home/player", r + "//tmp", r + "/home/player/.config",
         r + "/home"},
        // A name that only starts like the root is no folder of it.
        {"TMPDIR beside the root", r, r + "x/tmp", "/home/player", r + r + "x/tmp",
         r + "/home/player/.config", r + "/home"},
        {"HOME inside", r, r + "/tmp", r + "/home/player", r + "/tmp", r + "/home/player/.config",
         r + "/home"},
        {"root of /", "/", "/var/t", "/home/player", "/var/t", "/home/player/.config", "/home"},
    };
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    for (const Case& c : cases) {
        ScopedVariable temp("TMPDIR", c.tmpdir == "-" ? nullptr : c.tmpdir.c_str());
        ScopedVariable home("HOME", c.home.c_str());
        ScopedFolderRoot root(c.root);
        EXPECT_EQ(StandardFolderPath(StandardFolder::TemporaryItems), c.temp) << c.what;
        EXPECT_EQ(StandardFolderPath(StandardFolder::Preferences), c.preferences) << c.what;
        EXPECT_EQ(StandardFolderPath(StandardFolder::Users), c.users) << c.what;
    }
}

// The private work folders (the Agent's update downloads) follow the same temporary folder.
TEST(FileFolders, APrivateWorkFolderLiesInTheTemporaryFolderBelowTheRoot) {
    TempDir dir;
    ScopedVariable temp("TMPDIR", (dir.path() + "/tmp/").c_str());
    ScopedFolderRoot root(dir.path());
    char made[1024];
    ASSERT_TRUE(CreateTempDirectory("AgentUpdate", made, sizeof made));
    const std::string folder = made;
    EXPECT_EQ(folder.rfind(dir.path() + "/tmp/Vexmoor/AgentUpdate_", 0), 0u) << folder;
    EXPECT_EQ(Exists(made), KindDirectory);
}

TEST(FileFolders, BundleFolderAndResolvedPaths) {
    char bundle[1024];
    ASSERT_TRUE(GetAppBundlePath(bundle, sizeof bundle));
    char exe[1024];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    std::string folder(exe);
    folder.erase(folder.rfind('/'));
    EXPECT_EQ(std::string(bundle), folder);  // a test binary is not inside an ".app"
    char parent[1024];
    ASSERT_TRUE(GetAppFolder(parent, sizeof parent));
    EXPECT_EQ(std::string(parent), folder.substr(0, folder.rfind('/') + 1));
    EXPECT_FALSE(GetAppBundlePath(nullptr, 10));

    TempDir dir;
    EXPECT_EQ(ResolvePath(dir.path() + "/./"), std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(ResolvePath(dir / "missing"), "");
}

}  // namespace
}  // namespace Vexmoor::File
