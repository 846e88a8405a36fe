// Administrator commands: the registry and the wire form, the run modes that stay in this
// process, "create_folder" on temporary trees, and the install-folder check of their paths.
#include "Agent/Admin/AdminCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Testing/JsonText.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder registered as an install folder for the test's life.
class KnownRoot {
public:
    KnownRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "adminrootXXXXXX").string();
        path_ = mkdtemp(pattern.data());
        Agent::Admin::AddKnownRoot(path_.string());
    }
    ~KnownRoot() {
        Agent::Admin::RemoveKnownRoot(path_.string());
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

using AgentTest::ParseObject;

// An action that is registered but is no administrator command.
class PlainAction : public Agent::RegisteredAction<PlainAction> {
public:
    static constexpr const char* kName = "plain_action_for_tests";
    bool Execute() override { return true; }
    void Parse(const ::Json::Object&) override {}
};

}  // namespace

template class Agent::RegisteredAction<PlainAction>;

namespace {

TEST(ActionRegistry, HoldsTheCommandsBeforeMain) {
    const Agent::Action::Registry& registry = Agent::Action::GetRegistry();
    EXPECT_EQ(registry.count("create_folder"), 1u);
    EXPECT_EQ(registry.count("plain_action_for_tests"), 1u);
    // A second registration of a name keeps the first creator and still answers true.
    const auto first = registry.at("create_folder");
    EXPECT_TRUE(
        Agent::Action::Register("create_folder", [] { return static_cast<Agent::Action*>(nullptr); }));
    EXPECT_EQ(registry.at("create_folder"), first);
}

TEST(CommandFromJson, MakesOnlyRegisteredCommandsNamedByTheFirstMember) {
    struct Case {
        const char* body;
        bool made;
    };
    const Case cases[] = {
        {R"({"create_folder": {"folder_path": "/x"}})", true},
        {R"({"create_folder": {}})", true},
        {R"({})", false},
        {R"({"CREATE_FOLDER": {"folder_path": "/x"}})", false},  // names compare exactly
        {R"({"nothing": {}, "create_folder": {"folder_path": "/x"}})", false},
        {R"({"create_folder": "/x"})", false},  // a value that is no object carries no command
        {R"({"create_folder": [1, 2]})", false},
        {R"({"plain_action_for_tests": {}})", false},  // registered, but no command
    };
    for (const Case& c : cases) {
        Agent::Admin::CommandRef command = Agent::Admin::CommandFromJson(ParseObject(c.body));
        EXPECT_EQ(bool(command), c.made) << c.body;
        if (command) {
            EXPECT_EQ(command->RefCount(), 1);
        }
    }
}

TEST(CreateFolderCommand, ReadsItsParameterInAnyCaseAndWritesTheWireForm) {
    struct Case {
        const char* body;
        const char* path;
    };
    const Case cases[] = {
        {R"({"create_folder": {"folder_path": "/a/b"}})", "/a/b"},
        {R"({"create_folder": {"FOLDER_PATH": "/a/b"}})", "/a/b"},
        {R"({"create_folder": {"folder_path": "C:\\a\\b"}})", "C:/a/b"},
        {R"({"create_folder": {"folder_path": 5, "folder_path": "/later"}})",
         "/later"},  // wrong type ignored
        {R"({"create_folder": {"other": "/a"}})", ""},
    };
    for (const Case& c : cases) {
        Agent::Admin::CommandRef command = Agent::Admin::CommandFromJson(ParseObject(c.body));
        ASSERT_TRUE(command) << c.body;
        auto* folder = dynamic_cast<Agent::Admin::CreateFolderCommand*>(command.get());
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->folderPath, c.path) << c.body;
    }
    Agent::Admin::CreateFolderCommand command;
    command.folderPath = "/a/b";
    ::Json::Object written;
    command.Serialize(written);
    EXPECT_EQ(written, ParseObject(R"({"create_folder": {"folder_path": "/a/b"}})"));
}

// A path that does not fit is refused whole: cut, it would name another folder, which the command
// would then make or repair and report as done.
TEST(CreateFolderCommand, APathOverTheLimitIsRefusedNotCut) {
    AgentTest::ScopedLogFolder logs;
    KnownRoot root;
    // The cut path is a real folder inside the install folder.
    std::string cut = root.Path().string();
    while (cut.size() < 1000) cut += "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    cut += "/" + std::string(1023 - cut.size() - 1, 'b');
    ASSERT_EQ(cut.size(), 1023u);
    const std::string longPath = cut + "c/d";
    ASSERT_TRUE(fs::create_directories(cut.substr(0, cut.rfind('/'))));
    for (const char* name : {"create_folder", "fix_folder_permissions"}) {
        ::Json::Object parameters;
        parameters["folder_path"] = ::Json::Element(longPath);
        Agent::Admin::CommandRef command = Agent::Admin::MakeCommand(name);
        ASSERT_TRUE(command) << name;
        command->Parse(parameters);
        ::Json::Object written;
        command->Serialize(written);
        // Kept whole, so what is written is what was asked.
        EXPECT_NE(::Json::Write(::Json::Element(written)).find(longPath), std::string::npos) << name;
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(command->Execute()) << name;
        fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("Refused operation: ") + name +
                           " folderPath is longer than 1023 characters"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(fs::exists(cut)) << name;
    }
    // Back slashes still become forward slashes.
    ::Json::Object parameters;
    parameters["folder_path"] = ::Json::Element(std::string("\\a\\b"));
    Agent::Admin::CreateFolderCommand command;
    command.Parse(parameters);
    EXPECT_EQ(command.folderPath, "/a/b");
}

TEST(CreateFolderCommand, CreatesMissingParentsInsideAnInstallFolder) {
    AgentTest::ScopedLogFolder logs;
    KnownRoot root;
    const fs::path target = root.Path() / "a" / "b" / "c";
    EXPECT_EQ(Agent::Admin::CreateFolder(target.c_str()), Agent::Admin::kResultDone);
    EXPECT_TRUE(fs::is_directory(target));
    // An existing folder is fine too.
    EXPECT_EQ(Agent::Admin::CreateFolder(target.c_str()), Agent::Admin::kResultDone);
}

TEST(CreateFolderCommand, RefusesPathsOutsideTheInstallFolders) {
    AgentTest::ScopedLogFolder logs;
    KnownRoot root;
    std::string pattern = (std::filesystem::temp_directory_path() / "adminoutsideXXXXXX").string();
    const fs::path outside = mkdtemp(pattern.data());
    fs::create_symlink(outside, root.Path() / "escape");
    const fs::path targets[] = {
        outside / "made",
        root.Path() / "escape" / "made",  // through a link that leads out
        root.Path() / ".." / "made",      // a step up
        fs::path("relative/made"),
    };
    for (const fs::path& target : targets) {
        Agent::Admin::CreateFolderCommand command;
        command.folderPath = target.string();
        EXPECT_FALSE(command.Execute()) << target;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(root.Path().parent_path() / "made"));
    fs::remove_all(outside);
}

TEST(BaseRemoteCommand, RunOutsideTheModesDoesNothing) {
    AgentTest::ScopedLogFolder logs;
    KnownRoot root;
    Agent::Admin::CommandRef command(new Agent::Admin::CreateFolderCommand);
    static_cast<Agent::Admin::CreateFolderCommand*>(command.get())->folderPath = (root.Path() / "m").string();
    EXPECT_EQ(Agent::Admin::BaseRemoteCommand::Run(command.get(), 5), Agent::Admin::kResultInvalidMode);
    EXPECT_EQ(Agent::Admin::BaseRemoteCommand::Run(command.get(), -1), Agent::Admin::kResultInvalidMode);
    EXPECT_FALSE(fs::exists(root.Path() / "m"));
    EXPECT_EQ(Agent::Admin::BaseRemoteCommand::Run(command.get(), Agent::Admin::kRunHere),
              Agent::Admin::kResultDone);
    EXPECT_TRUE(fs::is_directory(root.Path() / "m"));
}

TEST(BaseRemoteCommand, FailureHereIsReportedAsFailed) {
    AgentTest::ScopedLogFolder logs;
    Agent::Admin::CommandRef command(new Agent::Admin::CreateFolderCommand);
    static_cast<Agent::Admin::CreateFolderCommand*>(command.get())->folderPath = "/proc/not/here";
    EXPECT_EQ(Agent::Admin::BaseRemoteCommand::Run(command.get(), Agent::Admin::kRunHere),
              Agent::Admin::kResultFailed);
}

// What the administrator Agent's hooks were asked, for the test below.
int g_hookRuns = 0;
bool g_hookOnlyFind = false;
int FakeRunInAdministratorAgent(Agent::Admin::BaseRemoteCommand*, bool onlyFind) {
    ++g_hookRuns;
    g_hookOnlyFind = onlyFind;
    return Agent::Admin::kResultDeclined;
}

// The modes that need the administrator Agent, run by a user who is not root: the case number (from
// 10; 3 is the drop to nobody failing) that went wrong, or 0.
int RunElevatedModesAsUser() {
    using namespace Agent::Admin;
    Agent::Admin::CommandRef command(new CreateFolderCommand);
    // Fails here, so the modes that try here first go on to the administrator Agent.
    static_cast<CreateFolderCommand*>(command.get())->folderPath = "/proc/not/here";
    // Without the administrator start (this test program does not link it) no administrator
    // Agent is found, and keeping it alive does nothing.
    if (BaseRemoteCommand::Run(command.get(), kRunElevated) != kResultNoAdminAgent) return 10;
    KeepAdministratorAgentAlive();
    SetAdminAgentHooks({FakeRunInAdministratorAgent, nullptr});
    struct Case {
        int mode;
        int result;
        int runs;
        bool onlyFind;
    };
    const Case cases[] = {
        {kRunHere, kResultFailed, 0, false},
        {kRunElevated, kResultDeclined, 1, false},
        {kRunElevatedNoStart, kResultDeclined, 1, true},
        {kRunHereThenElevated, kResultDeclined, 1, false},
        {kRunHereThenElevatedNoStart, kResultDeclined, 1, true},
    };
    int number = 11;
    for (const Case& c : cases) {
        g_hookRuns = 0;
        g_hookOnlyFind = !c.onlyFind;
        if (BaseRemoteCommand::Run(command.get(), c.mode) != c.result || g_hookRuns != c.runs ||
            (c.runs > 0 && g_hookOnlyFind != c.onlyFind)) {
            return number;
        }
        ++number;
    }
    KeepAdministratorAgentAlive();  // no keep-alive hook: nothing
    return 0;
}

TEST(BaseRemoteCommand, ElevatedModesGoToTheAdministratorAgentHooksWithTheirNoStartFlag) {
    AgentTest::ScopedLogFolder logs;
    if (std::getenv("VEXMOOR_ELEVATED_MODES_CASE") != nullptr) {
        // As root it drops to nobody, whose elevated commands do not run here.
        if (::geteuid() == 0) Vexmoor::File::Testing::DropToNobody();
        std::_Exit(RunElevatedModesAsUser());
    }
    // In a fresh copy of this program, so the hooks it sets stay there; a plain fork could keep a
    // lock another thread of this process held at that moment, and the child would wait for ever.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("VEXMOOR_ELEVATED_MODES_CASE", "1", 1);
        ::execl(self, self,
                "--gtest_filter=BaseRemoteCommand."
                "ElevatedModesGoToTheAdministratorAgentHooksWithTheirNoStartFlag",
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "case " << WEXITSTATUS(status) << " went wrong";
}

TEST(RunFromJson, TrueOnlyWhenTheCommandWasDone) {
    AgentTest::ScopedLogFolder logs;
    KnownRoot root;
    ::Json::Object parameters;
    parameters["folder_path"] = ::Json::Element((root.Path() / "run").string());
    ::Json::Object body;
    body["create_folder"] = ::Json::Element(parameters);
    if (geteuid() == 0) {
        // As root mode 3 never leaves this process.
        EXPECT_TRUE(Agent::Action::RunFromJson(body));
        EXPECT_TRUE(fs::is_directory(root.Path() / "run"));
    }
    EXPECT_FALSE(Agent::Action::RunFromJson(ParseObject(R"({"unknown": {}})")));
}

TEST(KnownRoots, AcceptOnlyPathsThatStayInside) {
    KnownRoot root;
    std::string pattern = (std::filesystem::temp_directory_path() / "adminoutsideXXXXXX").string();
    const fs::path outside = mkdtemp(pattern.data());
    fs::create_directories(root.Path() / "game" / "data");
    fs::create_symlink(outside, root.Path() / "out");
    fs::create_symlink(root.Path() / "game", root.Path() / "in");
    fs::create_symlink(root.Path() / "nowhere", root.Path() / "dangling");
    struct Case {
        fs::path path;
        bool inside;
        bool insideAsLink;  // with the last component taken as it stands
    };
    const Case cases[] = {
        {root.Path(), true, true},
        {root.Path() / "game" / "data", true, true},
        {root.Path() / "game" / "new" / "deeper", true, true},  // not there yet
        {root.Path() / "in" / "data", true, true},              // a link that stays inside
        {root.Path() / "out", false, true},                     // the link itself lies inside
        {root.Path() / "out" / "file", false, false},
        {root.Path() / "dangling", false, true},
        {root.Path() / "game" / ".." / "game", false, false},
        {root.Path().string() + "/./game", true, true},
        {outside, false, false},
        {root.Path().string() + "-sibling", false, false},  // a prefix of the text is no folder
        {fs::path("game/data"), false, false},
        {fs::path(""), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Agent::Admin::IsInsideKnownRoots(c.path.string()), c.inside) << c.path;
        EXPECT_EQ(Agent::Admin::IsInsideKnownRoots(c.path.string(), false), c.insideAsLink) << c.path;
    }
    Agent::Admin::RemoveKnownRoot(root.Path().string());
    EXPECT_FALSE(Agent::Admin::IsInsideKnownRoots((root.Path() / "game").string()));
    Agent::Admin::AddKnownRoot(root.Path().string());
    EXPECT_FALSE(Agent::Admin::AddKnownRoot("relative"));
    fs::remove_all(outside);
}

}  // namespace

namespace {

TEST(InstallRootPolicy, SystemFoldersAndOtherUsersHomesAreRefused) {
    using Agent::Admin::RootRefusal;
    const std::vector<Agent::Admin::UserHome> homes = {
        {1000, "/home/alice"}, {1001, "/home/bob"}, {2, "/bin"}, {998, "/"}, {1002, "/srv/carol"}};
    struct Case {
        const char* path;
        RootRefusal refusal;
    };
    const Case cases[] = {
        {"/", RootRefusal::SystemFolder},
        {"/etc", RootRefusal::SystemFolder},
        {"/etc/games", RootRefusal::SystemFolder},
        {"/usr", RootRefusal::SystemFolder},
        {"/usr/share/games", RootRefusal::SystemFolder},
        {"/usr/local", RootRefusal::SystemFolder},
        {"/usr/local/games/Game", RootRefusal::SystemFolder},
        {"/usr/local/bin", RootRefusal::SystemFolder},
        {"/opt", RootRefusal::SystemFolder},
        {"/opt/Game", RootRefusal::None},
        {"/var/lib/x", RootRefusal::SystemFolder},
        {"/root/Game", RootRefusal::SystemFolder},
        {"/proc/1", RootRefusal::SystemFolder},
        {"/lib64/x", RootRefusal::SystemFolder},
        {"/tmp", RootRefusal::SystemFolder},
        {"/tmp/Game", RootRefusal::None},
        {"/home", RootRefusal::SystemFolder},
        {"/home/alice", RootRefusal::None},  // the served user's own home
        {"/home/alice/Games/Game", RootRefusal::None},
        {"/home/bob", RootRefusal::OtherUsersHome},
        {"/home/bob/Games", RootRefusal::OtherUsersHome},
        {"/home/bobby/Games", RootRefusal::None},  // a prefix of the text is no folder
        {"/etcetera/Game", RootRefusal::None},
        {"/srv/carol/Game", RootRefusal::SystemFolder},
        {"relative/Game", RootRefusal::NotAbsolute},
        {"/home/alice/../bob", RootRefusal::NotAbsolute},
        {"", RootRefusal::NotAbsolute},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Agent::Admin::CheckInstallRoot(c.path, 1000, homes), c.refusal) << c.path;
}

TEST(InstallRootPolicy, RegistrationResolvesLinksFirst) {
    AgentTest::ScopedLogFolder logs;
    std::string pattern = (std::filesystem::temp_directory_path() / "adminlinkXXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    fs::create_directory_symlink("/etc", folder / "etc");
    fs::create_directory_symlink("/usr/local", folder / "local");
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot((folder / "etc").string()),
              Agent::Admin::RootRefusal::SystemFolder);
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot((folder / "local").string()),
              Agent::Admin::RootRefusal::SystemFolder);
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot((folder / "etc" / "x").string()),
              Agent::Admin::RootRefusal::SystemFolder);
    EXPECT_FALSE(Agent::Admin::IsInsideKnownRoots((folder / "etc" / "passwd").string()));
    // A registered folder that becomes a link to a system folder later holds nothing any more.
    const fs::path later = folder / "later";
    fs::create_directories(later);
    const uint64_t generation = Agent::Admin::GetKnownRootsGeneration();
    ASSERT_TRUE(Agent::Admin::AddKnownRoot(later.string()));
    EXPECT_NE(Agent::Admin::GetKnownRootsGeneration(), generation);
    EXPECT_TRUE(Agent::Admin::IsInsideKnownRoots((later / "x").string()));
    fs::remove(later);
    fs::create_directory_symlink("/etc", later);
    EXPECT_FALSE(Agent::Admin::IsInsideKnownRoots((later / "passwd").string()));
    Agent::Admin::RootMatch match;
    EXPECT_FALSE(Agent::Admin::FindRootOf((later / "passwd").string(), &match));
    Agent::Admin::RemoveKnownRoot(later.string());
    fs::remove_all(folder);
}

TEST(InstallRootPolicy, ServedUserIsTheOwnerOfTheParentsListeningSocket) {
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  2000        0 2 1\n"
        "   2: 00000000:0457 00000000:0000 0A 00000000:00000000 00:00000000 00000000   104        0 3 1\n";
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue "
        "rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:2710 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 "
        "00:00000000 00000000  1500        0 4 1\n";
    struct Case {
        const std::string* table;
        bool ipv6;
        uint16_t port;
        bool found;
        uid_t uid;
    };
    const Case cases[] = {
        {&tcp, false, 8080, true, 1000}, {&tcp, false, 50000, false, 0},  // a connected socket is no listener
        {&tcp, false, 1111, true, 104},                                   // listening on every address
        {&tcp, false, 9, false, 0},      {&tcp6, true, 10000, true, 1500}, {&tcp6, true, 8080, false, 0},
    };
    for (const Case& c : cases) {
        uid_t uid = 0;
        EXPECT_EQ(Agent::Admin::FindListenerUid(*c.table, c.ipv6, c.port, &uid), c.found) << c.port;
        if (c.found) {
            EXPECT_EQ(uid, c.uid) << c.port;
        }
    }
}

}  // namespace
