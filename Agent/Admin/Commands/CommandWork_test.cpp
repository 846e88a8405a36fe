#include "Agent/Admin/Commands/CommandWork.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/UserLinkFolder.h"
#include "Platform/Foundation/DesktopEntry.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::File::Testing::DropToNobody;
using Vexmoor::File::Testing::ModeOf;
using Vexmoor::File::Testing::ReadText;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;

constexpr uid_t kNobody = 65534;

// A temporary folder registered as an install root for its life: the work reaches nothing
// outside the known roots.
class RootedTemp : public TempDir {
public:
    RootedTemp() { Agent::Admin::AddKnownRoot(path()); }
    ~RootedTemp() { Agent::Admin::RemoveKnownRoot(path()); }
};

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Runs `body` in a child that became "nobody"; the child's exit status (0 when body was true).
template <class Body>
int AsNobody(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        DropToNobody();
        std::_Exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// ---- delete_folder ------------------------------------------------------------------------------

// root/{a.txt, ro.txt (read-only), sub1/{x.txt, deep/y.txt}, sub2/z.txt, empty/, keep/k.txt,
//       dirLink -> outside, fileLink -> outside/o.txt}
class AdminCatalogueDeleteFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_ / "root";
        outside_ = temp_ / "outside";
        fs::create_directories(root_ + "/sub1/deep");
        fs::create_directories(root_ + "/sub2");
        fs::create_directories(root_ + "/empty");
        fs::create_directories(root_ + "/keep");
        fs::create_directories(outside_);
        for (const char* file :
             {"a.txt", "ro.txt", "sub1/x.txt", "sub1/deep/y.txt", "sub2/z.txt", "keep/k.txt"}) {
            WriteText(root_ + "/" + file, file);
        }
        ::chmod((root_ + "/ro.txt").c_str(), 0444);
        WriteText(outside_ + "/o.txt", "outside");
        fs::create_symlink(outside_, root_ + "/dirLink");
        fs::create_symlink(outside_ + "/o.txt", root_ + "/fileLink");
    }

    // The entries left below the root, as relative paths.
    std::set<std::string> Left() const {
        std::set<std::string> out;
        if (!Exists(root_)) return out;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            out.insert(fs::relative(entry.path(), root_).string());
        }
        return out;
    }

    RootedTemp temp_;
    std::string root_;
    std::string outside_;
};

TEST_F(AdminCatalogueDeleteFolder, Exclusions) {
    struct Case {
        const char* name;
        std::vector<std::string> exclusions;
        bool rootStays;
        std::set<std::string> left;
    };
    const std::set<std::string> sub1 = {"sub1", "sub1/x.txt", "sub1/deep", "sub1/deep/y.txt"};
    const Case cases[] = {
        {"None", {}, false, {}},
        {"NonEmptyFolder", {"keep"}, true, {"keep", "keep/k.txt"}},
        {"TrailingSeparator", {"keep/"}, true, {"keep", "keep/k.txt"}},
        {"IgnoresCase", {"KEEP"}, true, {"keep", "keep/k.txt"}},
        {"EmptyFolderGoesToo", {"empty"}, false, {}},
        {"TwoDeepKeepsTheWholeFirstLevel", {"sub1/deep"}, true, sub1},
        {"BackSlashes", {"sub1\\deep"}, true, sub1},
        {"FileIsNoExclusion", {"a.txt"}, false, {}},
        {"MissingFolder", {"nothing/here"}, false, {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_);
        fs::remove_all(outside_);
        SetUp();
        EXPECT_TRUE(Agent::Admin::DeleteFolderWithExclusions(root_.c_str(), c.exclusions)) << c.name;
        EXPECT_EQ(Exists(root_), c.rootStays) << c.name;
        EXPECT_EQ(Left(), c.left) << c.name;
        // What the links pointed at is never touched.
        EXPECT_EQ(ReadText(outside_ + "/o.txt"), "outside") << c.name;
    }
}

TEST_F(AdminCatalogueDeleteFolder, NotAFolder) {
    EXPECT_FALSE(Agent::Admin::DeleteFolderWithExclusions((root_ + "/missing").c_str(), {}));
    EXPECT_FALSE(Agent::Admin::DeleteFolderWithExclusions((root_ + "/a.txt").c_str(), {}));
    EXPECT_FALSE(Agent::Admin::DeleteFolderWithExclusions(nullptr, {}));
    EXPECT_TRUE(Exists(root_ + "/a.txt"));
}

// An ordinary user cannot delete what lies in a folder of root's: the command fails, the rest of
// the tree still goes, and the file that stayed is not left writable for anyone.
TEST_F(AdminCatalogueDeleteFolder, FailureGoesOnAndReportsFalse) {
    ::chmod(temp_.path().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        ::lchown(entry.path().c_str(), kNobody, kNobody);
    }
    ::lchown(root_.c_str(), kNobody, kNobody);
    // The install root is the user's own.
    ::chown(temp_.path().c_str(), kNobody, kNobody);
    ::chown((root_ + "/sub2").c_str(), 0, 0);
    ::chown((root_ + "/sub2/z.txt").c_str(), 0, 0);
    ::chmod((root_ + "/sub2/z.txt").c_str(), 0644);
    const std::string root = root_;
    EXPECT_EQ(AsNobody([&] { return !Agent::Admin::DeleteFolderWithExclusions(root.c_str(), {}); }), 0);
    EXPECT_EQ(Left(), (std::set<std::string>{"sub2", "sub2/z.txt"}));
    EXPECT_EQ(ModeOf(root_ + "/sub2/z.txt"), 0644u);
}

// ---- create_link --------------------------------------------------------------------------------

TEST(AdminCatalogueCreateAlias, ReplacesFilesNeverFolders) {
    RootedTemp temp;
    const std::string target = temp / "Game";
    WriteText(target, "program");
    const auto aliasTarget = [](const std::string& link) {
        const std::string data = ReadText(link);
        return Vexmoor::Platform::Foundation::ReadDesktopEntryTarget(data.data(), data.size());
    };

    const std::string fresh = temp / "Fresh alias";
    EXPECT_TRUE(Agent::Admin::CreateAlias(target.c_str(), fresh.c_str()));
    EXPECT_EQ(aliasTarget(fresh), target);

    const std::string existing = temp / "Existing";
    WriteText(existing, "old contents");
    EXPECT_TRUE(Agent::Admin::CreateAlias(target.c_str(), existing.c_str()));
    EXPECT_EQ(aliasTarget(existing), target);

    const std::string folder = temp / "Folder";
    fs::create_directories(folder + "/inside");
    EXPECT_FALSE(Agent::Admin::CreateAlias(target.c_str(), folder.c_str()));
    EXPECT_TRUE(Exists(folder + "/inside"));

    EXPECT_FALSE(Agent::Admin::CreateAlias((temp / "missing").c_str(), (temp / "Dangling").c_str()));
    EXPECT_FALSE(Exists(temp / "Dangling"));
}

TEST(AdminCatalogueCreateAlias, LinkAtTheLinkPathIsReplacedNotFollowed) {
    RootedTemp temp;
    const std::string target = temp / "Game";
    const std::string precious = temp / "precious";
    WriteText(target, "program");
    WriteText(precious, "keep me");
    const std::string link = temp / "Alias";
    fs::create_symlink(precious, link);
    EXPECT_TRUE(Agent::Admin::CreateAlias(target.c_str(), link.c_str()));
    EXPECT_FALSE(S_ISLNK(StatOf(link).st_mode));
    EXPECT_EQ(ReadText(precious), "keep me");
}

// Links in a folder of the user served: the desktop, or another folder the user chose. As root the
// administrator Agent acts for another user (nobody here): the folder must be that user's, in the
// user's home (here the temporary folder, named by HOME as in the user's own Agent).
TEST(AdminCatalogueCreateAlias, InAFolderOfTheUserServed) {
    RootedTemp roots;  // the target's install root
    TempDir temp;
    TempDir elsewhere;
    ::chmod(temp.path().c_str(), 0755);
    const char* savedHome = std::getenv("HOME");
    const std::string restoredHome = savedHome != nullptr ? savedHome : "";
    ::setenv("HOME", temp.path().c_str(), 1);
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kNobody : ::geteuid();
    Agent::Admin::SetServedUser(user);
    const std::string target = roots / "Game Launcher.app";
    const std::string precious = temp / "precious";
    WriteText(target, "program");
    WriteText(precious, "keep me");
    const std::string desktop = temp / "Desktop";
    const std::string other = temp / "Other";
    fs::create_directories(desktop + "/Folder");
    fs::create_directories(other);
    WriteText(desktop + "/Existing", "old");
    fs::create_symlink(precious, desktop + "/Link");
    for (const std::string& path : {desktop, desktop + "/Existing", desktop + "/Link"})
        ::lchown(path.c_str(), user, user);
    if (root) ::chown(other.c_str(), 0, 0);
    const std::string away = elsewhere / "Away";
    fs::create_directories(away);
    ::lchown(away.c_str(), user, user);

    using Agent::Admin::LinkFolderRefusal;
    struct Case {
        std::string link;
        LinkFolderRefusal refusal;
    };
    const Case cases[] = {
        {desktop + "/Game", LinkFolderRefusal::None},
        {desktop + "/Existing", LinkFolderRefusal::None},
        {desktop + "/Link", LinkFolderRefusal::None},    // the link is replaced, not followed
        {desktop + "\\Back", LinkFolderRefusal::None},   // back slashes are separators
        {desktop + "/Folder", LinkFolderRefusal::None},  // accepted, but a folder is never replaced
        {desktop + "/", LinkFolderRefusal::BadName},
        {desktop + "/.", LinkFolderRefusal::BadName},
        {desktop + "/..", LinkFolderRefusal::BadName},
        {desktop + "/../Escaped", LinkFolderRefusal::BadName},
        {desktop + "/..\\Escaped", LinkFolderRefusal::BadName},
        {"Desktop/Relative", LinkFolderRefusal::BadName},
        {desktop + "/Missing/Game", LinkFolderRefusal::NotResolved},
        {"/etc/vexmoor-link-test", LinkFolderRefusal::SystemFolder},
        {away + "/Game", LinkFolderRefusal::OutsideHome},  // the user's folder, but not in the home
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        LinkFolderRefusal refusal = LinkFolderRefusal::BadName;
        const bool made = Agent::Admin::CreateAliasInUserFolder(target.c_str(), c.link.c_str(), &refusal);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(made, c.refusal == LinkFolderRefusal::None && c.link != desktop + "/Folder");
        if (!made) continue;
        char forward[1024];
        Vexmoor::File::PathToForwardSlashes(c.link.c_str(), forward, sizeof forward);
        const std::string data = ReadText(forward);
        EXPECT_EQ(Vexmoor::Platform::Foundation::ReadDesktopEntryTarget(data.data(), data.size()), target);
        EXPECT_EQ(StatOf(forward).st_uid, user);
    }
    EXPECT_EQ(ReadText(precious), "keep me");
    EXPECT_TRUE(Exists(desktop + "/Folder"));
    EXPECT_FALSE(Exists(temp / "Escaped"));
    EXPECT_FALSE(Exists("/etc/vexmoor-link-test"));
    EXPECT_FALSE(Exists(away + "/Game"));
    if (root) {
        // Someone else's folder, even one the served user could not write to: refused.
        LinkFolderRefusal refusal = LinkFolderRefusal::None;
        EXPECT_FALSE(
            Agent::Admin::CreateAliasInUserFolder(target.c_str(), (other + "/Game").c_str(), &refusal));
        EXPECT_EQ(refusal, LinkFolderRefusal::NotTheUsers);
        EXPECT_FALSE(Exists(other + "/Game"));
        // An ordinary user makes the link in a folder of its own by itself.
        ::chmod(roots.path().c_str(), 0755);
        ::chmod(target.c_str(), 0644);
        EXPECT_EQ(AsNobody([&] {
                      Agent::Admin::SetServedUser(uid_t(-1));
                      return Agent::Admin::CreateAliasInUserFolder(target.c_str(), (desktop + "/Own").c_str(),
                                                                   nullptr);
                  }),
                  0);
        EXPECT_EQ(StatOf(desktop + "/Own").st_uid, kNobody);
    }
    Agent::Admin::SetServedUser(uid_t(-1));
    if (savedHome != nullptr)
        ::setenv("HOME", restoredHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// ---- Permission repair --------------------------------------------------------------------------

TEST(AdminCatalogueRepair, GivesTheTreeToTheOwnerWithoutFollowingLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    RootedTemp temp;
    const std::string root = temp / "Game";
    const std::string outside = temp / "outside.txt";
    const std::string outsideDir = temp / "outsideDir";
    fs::create_directories(root + "/locked/inner");
    fs::create_directories(outsideDir);
    WriteText(root + "/data.bin", "d");
    WriteText(root + "/tool", "#!/bin/sh\n");
    WriteText(root + "/locked/inner/secret", "s");
    WriteText(outside, "o");
    ::chmod((root + "/data.bin").c_str(), 0440);
    ::chmod((root + "/tool").c_str(), 0750);
    ::chmod((root + "/locked/inner/secret").c_str(), 0000);
    ::chmod((root + "/locked/inner").c_str(), 0000);
    ::chmod((root + "/locked").c_str(), 0000);
    ::chmod(outside.c_str(), 0600);
    ::chmod(outsideDir.c_str(), 0700);
    fs::create_symlink(outside, root + "/fileLink");
    fs::create_symlink(outsideDir, root + "/dirLink");

    EXPECT_TRUE(Agent::Admin::RepairOwnership(root.c_str(), kNobody, kNobody));

    struct Expected {
        const char* path;
        mode_t mode;
    };
    for (const Expected& e : {Expected{"", 0755 | 0700}, Expected{"/data.bin", 0640}, Expected{"/tool", 0750},
                              Expected{"/locked", 0700}, Expected{"/locked/inner", 0700},
                              Expected{"/locked/inner/secret", 0600}}) {
        const struct stat st = StatOf(root + e.path);
        EXPECT_EQ(st.st_uid, kNobody) << e.path;
        EXPECT_EQ(st.st_gid, kNobody) << e.path;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
    // Neither the links nor what they point to changed hands.
    for (const std::string& path : {outside, outsideDir, root + "/fileLink", root + "/dirLink"}) {
        EXPECT_EQ(StatOf(path).st_uid, 0u) << path;
    }
    EXPECT_EQ(ModeOf(outside), 0600u);
    EXPECT_EQ(ModeOf(outsideDir), 0700u);
}

TEST(AdminCatalogueRepair, RefusesLinksAndForeignHardLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    RootedTemp temp;
    const std::string root = temp / "Game";
    fs::create_directories(root);
    const std::string outside = temp / "system-file";
    WriteText(outside, "o");
    fs::create_hard_link(outside, root + "/second-name");
    WriteText(root + "/plain", "p");

    EXPECT_FALSE(Agent::Admin::RepairOwnership(root.c_str(), kNobody, kNobody));
    EXPECT_EQ(StatOf(outside).st_uid, 0u);
    EXPECT_EQ(StatOf(root + "/plain").st_uid, kNobody);  // the rest was still repaired

    const std::string link = temp / "GameLink";
    fs::create_symlink(root, link);
    EXPECT_FALSE(Agent::Admin::RepairOwnership(link.c_str(), kNobody, kNobody));
    EXPECT_FALSE(Agent::Admin::RepairOwnership((temp / "missing").c_str(), kNobody, kNobody));
}

// As an ordinary user: one's own tree is repaired; someone else's file makes the repair fail.
TEST(AdminCatalogueRepair, OrdinaryUser) {
    RootedTemp temp;
    ::chmod(temp.path().c_str(), 0755);
    const std::string root = temp / "Game";
    fs::create_directories(root + "/closed");
    WriteText(root + "/closed/file", "f");
    for (const std::string& path : {temp.path(), root, root + "/closed", root + "/closed/file"}) {
        ::chown(path.c_str(), kNobody, kNobody);
    }
    ::chmod((root + "/closed/file").c_str(), 0000);
    ::chmod((root + "/closed").c_str(), 0000);
    EXPECT_EQ(AsNobody([&] { return Agent::Admin::RepairOwnership(root.c_str(), kNobody, kNobody); }), 0);
    EXPECT_EQ(ModeOf(root + "/closed"), 0700u);
    EXPECT_EQ(ModeOf(root + "/closed/file"), 0600u);

    WriteText(root + "/roots", "r");
    EXPECT_EQ(AsNobody([&] { return Agent::Admin::RepairOwnership(root.c_str(), kNobody, kNobody); }), 1);
}

TEST(AdminCatalogueAttributes, ReadOnlyAndWritableForTheOwnerOnly) {
    RootedTemp temp;
    struct Case {
        mode_t before;
        int32_t attributes;
        mode_t after;
    };
    const std::string file = temp / "file";
    for (const Case& c : {Case{0644, 1, 0444}, Case{0666, 1, 0444}, Case{0444, 32, 0644}, Case{0400, 0, 0600},
                          Case{0755, 32, 0755}}) {
        WriteText(file, "x");
        ::chmod(file.c_str(), c.before);
        EXPECT_TRUE(Agent::Admin::SetOwnerAttributes(file.c_str(), c.attributes)) << std::oct << c.before;
        EXPECT_EQ(ModeOf(file), c.after) << std::oct << c.before << " " << c.attributes;
    }
    const std::string target = temp / "target";
    WriteText(target, "t");
    ::chmod(target.c_str(), 0444);
    fs::create_symlink(target, temp / "link");
    EXPECT_FALSE(Agent::Admin::SetOwnerAttributes((temp / "link").c_str(), 32));
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_FALSE(Agent::Admin::SetOwnerAttributes((temp / "missing").c_str(), 32));
}

// ---- preallocate_file ---------------------------------------------------------------------------

TEST(AdminCataloguePreallocate, FastOnlyNeverZeroFilled) {
    RootedTemp temp;
    ::chmod(temp.path().c_str(), 0777);
    const std::string file = temp / "data.pkv";
    if (::geteuid() == 0) {
        EXPECT_TRUE(Agent::Admin::PreallocateFast(file.c_str(), 3 << 20));
        EXPECT_EQ(StatOf(file).st_size, 3 << 20);
        fs::remove(file);
    }
    // The fast method is kept to privileged processes: an ordinary user gets false, not zeros.
    EXPECT_EQ(AsNobody([&] { return !Agent::Admin::PreallocateFast(file.c_str(), 3 << 20); }), 0);
    EXPECT_EQ(StatOf(file).st_size, 0);
    EXPECT_EQ(StatOf(file).st_blocks, 0);
}

// ---- execute ------------------------------------------------------------------------------------

class AdminCatalogueStart : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = temp_ / "record.sh";
        WriteText(script_,
                  "#!/bin/sh\n"
                  "if [ -p \"" +
                      temp_ / "gate" + "\" ]; then read line < \"" + temp_ / "gate" +
                      "\"; fi\n"
                      "printf '%s\\n' \"$@\" > \"" +
                      temp_ / "args.tmp" +
                      "\"\n"
                      "mv \"" +
                      temp_ / "args.tmp" + "\" \"" + temp_ / "args" + "\"\n");
        ::chmod(script_.c_str(), 0755);
    }
    TempDir temp_;
    std::string script_;
};

TEST_F(AdminCatalogueStart, BlockingReturnsAfterTheEndWithTheArgumentsAsGiven) {
    const std::vector<std::string> arguments = {"-mode", "with space", "quote\"d", "$(touch pwned)", "a;b"};
    ASSERT_TRUE(Agent::Admin::StartProgram(script_.c_str(), arguments, true));
    ASSERT_TRUE(Exists(temp_ / "args"));
    EXPECT_EQ(ReadText(temp_ / "args"), "-mode\nwith space\nquote\"d\n$(touch pwned)\na;b\n");
    EXPECT_FALSE(Exists(temp_ / "pwned"));
}

TEST_F(AdminCatalogueStart, NonBlockingReturnsOnceStarted) {
    ASSERT_EQ(::mkfifo((temp_ / "gate").c_str(), 0600), 0);
    ASSERT_TRUE(Agent::Admin::StartProgram(script_.c_str(), {"late"}, false));
    // The program is still waiting for the gate.
    EXPECT_FALSE(Exists(temp_ / "args"));
    {
        std::ofstream gate(temp_ / "gate");
        gate << "go\n";
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Exists(temp_ / "args") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadText(temp_ / "args"), "late\n");
}

TEST_F(AdminCatalogueStart, BundleFolderStartsItsProgram) {
    const std::string bundle = temp_ / "Tool.app";
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::copy_file(script_, bundle + "/Contents/MacOS/Tool");
    ::chmod((bundle + "/Contents/MacOS/Tool").c_str(), 0755);
    WriteText(bundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "<key>CFBundleExecutable</key><string>Tool</string>\n</dict>\n</plist>\n");
    ASSERT_TRUE(Agent::Admin::StartProgram(bundle.c_str(), {"from bundle"}, true));
    EXPECT_EQ(ReadText(temp_ / "args"), "from bundle\n");
    EXPECT_FALSE(Agent::Admin::StartProgram((temp_ / "missing").c_str(), {}, true));
}

TEST(AdminCatalogueStartLog, ArgumentsOneALineWithoutQuotes) {
    EXPECT_EQ(Agent::Admin::ArgumentLogText({}), "");
    EXPECT_EQ(Agent::Admin::ArgumentLogText({"-a", "say \"hi\"", ""}), "-a\nsay hi\n");
}

}  // namespace
