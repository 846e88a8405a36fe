// The administrator Agent: the Switcher start with a stand-in Switcher, the built Agent started
// by it as administrator Agent, its registration, and administrator commands posted to its /admin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "Agent/Admin/AdminLogFolder.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/AdminStart/AdminAgent.h"
#include "Agent/AdminStart/AdminVerifier.h"
#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Testing/RawHttp.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::AgentLayout;
using AgentTest::ReadFile;

// What the call wrote to standard output (where every log line is mirrored as it is written).
std::string StdoutOf(const std::function<void()>& call) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The stand-in Switcher as a bundle "Agent.app" in a folder (the Agent root folder), with its
// configuration beside its executable.
class StandInSwitcher {
public:
    explicit StandInSwitcher(const fs::path& folder) : bundle_(folder / "Agent.app") {
        const fs::path contents = bundle_ / "Contents";
        fs::create_directories(contents / "MacOS");
        std::ofstream(contents / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "<key>CFBundleExecutable</key><string>Agent</string>\n</dict>\n</plist>\n";
        fs::copy_file(SWITCHER_STANDIN_PATH, contents / "MacOS" / "Agent");
        record_ = folder / "switcher-record.txt";
        output_ = folder / "admin-output.txt";
    }
    ~StandInSwitcher() { KillStarted(); }

    // agent empty: starts nothing.
    void Configure(int exitStatus, const fs::path& agent = {}) {
        std::ofstream(bundle_ / "Contents" / "MacOS" / "standin.cfg")
            << "exit=" << exitStatus << "\nrecord=" << record_.string() << "\noutput=" << output_.string()
            << "\n"
            << (agent.empty() ? std::string() : "agent=" + agent.string() + "\n");
        std::error_code ignored;
        fs::remove(record_, ignored);
    }

    const fs::path& Bundle() const { return bundle_; }
    // The arguments of the last run, one per line, without the "started=" line.
    std::vector<std::string> Arguments() const {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("started=", 0) != 0) lines.push_back(line);
        return lines;
    }
    std::vector<pid_t> Started() const {
        std::vector<pid_t> pids;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("started=", 0) == 0) pids.push_back(pid_t(std::stoi(line.substr(8))));
        return pids;
    }
    std::string AdminOutput() const { return ReadFile(output_); }
    void KillStarted() {
        for (pid_t pid : Started()) kill(pid, SIGKILL);
    }

private:
    fs::path bundle_;
    fs::path record_;
    fs::path output_;
};

TEST(SwitcherStart, ArgumentsFollowTheAgentType) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* type;
        bool test;
        Args arguments;
    };
    const Case cases[] = {
        {"retail", false, {"--switcheradmin", "--adminport=4321"}},
        {"beta", true, {"--switcheradmin", "--adminport=4321", "--switcherbeta", "--testagentadmin"}},
        {"BETA", false, {"--switcheradmin", "--adminport=4321", "--switcherbeta"}},
        {"Ptr", false, {"--switcheradmin", "--adminport=4321", "--switcherptr"}},
        {"debug", true, {"--switcheradmin", "--adminport=4321", "--testagentadmin"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Agent::MakeSwitcherArguments(4321, c.type, c.test), c.arguments) << c.type;
}

TEST(SwitcherStart, ExitStatusAndLaunchErrorsGiveTheirMessages) {
    AgentTest::ScopedLogFolder logs;
    std::string pattern = (std::filesystem::temp_directory_path() / "switchertestXXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    StandInSwitcher switcher(folder);
    const std::string path = switcher.Bundle().string();
    struct Case {
        int exitStatus;
        int result;
        std::string message;
    };
    const Case cases[] = {
        {0, Agent::kAdminRunning, ""},
        {1, Agent::kAdminFailed, "SwitcherError: Could not find acceptable Agent to launch.\n"},
        {2, Agent::kAdminFailed,
         "SwitcherError: A malformed argument was passed to Agent through Switcher\n"},
        {3, Agent::kAdminFailed,
         "SwitcherError: Failed to launch Agent through Switcher at \"" + path + "\".\n"},
        {5, Agent::kAdminDeclined, "SwitcherError: User was declined or cancelled elevation prompt.\n"},
        {4, Agent::kAdminFailed,
         "SwitcherError: An error occurred while launching AgentAsAdmin through Switcher.\n"},
        {77, Agent::kAdminFailed,
         "SwitcherError: An error occurred while launching AgentAsAdmin through Switcher.\n"},
    };
    for (const Case& c : cases) {
        switcher.Configure(c.exitStatus);
        int result = -9;
        const std::string added = StdoutOf([&] {
            result = Agent::RunSwitcher(path, {"--switcheradmin", "--adminport=99"});
        });
        EXPECT_EQ(result, c.result) << c.exitStatus;
        if (c.message.empty())
            EXPECT_EQ(added.find("Error"), std::string::npos) << added;
        else
            EXPECT_NE(added.find(c.message), std::string::npos) << c.exitStatus << ": " << added;
        EXPECT_EQ(switcher.Arguments(), (std::vector<std::string>{"--switcheradmin", "--adminport=99"}));
    }

    const fs::path plain = folder / "not-a-program";
    std::ofstream(plain) << "text";
    const struct {
        fs::path program;
        std::string message;
    } failures[] = {
        {folder / "Missing.app",
         "AgentError: Could not find Agent Switcher at \"" + (folder / "Missing.app").string() + "\".\n"},
        {plain, "AgentError: Failed to launch Agent Switcher at \"" + plain.string() + "\".\n"},
    };
    for (const auto& f : failures) {
        int result = -9;
        const std::string added = StdoutOf([&] { result = Agent::RunSwitcher(f.program.string(), {}); });
        EXPECT_EQ(result, Agent::kAdminFailed) << f.program;
        EXPECT_NE(added.find(f.message), std::string::npos) << added;
    }
    fs::remove_all(folder);
}

// The user the parent Agent runs for.
constexpr uid_t kServedUser = 65534;

// This test process as the parent Agent: its /agent issues a token to whoever names its pid, its
// /spawned is the real resource in this process's tree.
class ParentAgent {
public:
    ParentAgent() {
        ResourceDatabase().Clear();
        auto* root = new Agent::RootResource(Agent::UriKey("/", true));
        root->AddRef();
        ResourceDatabase().Insert(Agent::UriKey("/", true), root);
        root->Release();
        Agent::RegisterSpawnedRoot();
        uint16_t port = 0;
        // The socket is made as the plain user the parent stands for: its owner is the user the
        // administrator Agent serves.
        const int previous = setfsuid(kServedUser);
        listening_ = AgentTest::ListenLoopback(16, &port);
        setfsuid(uid_t(previous));
        port_ = port;
        thread_ = std::thread([this] { Serve(); });
    }
    ~ParentAgent() {
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
        ResourceDatabase().Clear();
    }
    int32_t Port() const { return port_; }

    Agent::SpawnedRootResource* Spawned() {
        Agent::NodeRef node = ResourceDatabase().Find(Agent::UriKey("/spawned", true));
        return dynamic_cast<Agent::SpawnedRootResource*>(node.get());
    }
    Agent::SpawnedAgentRef Admin() { return Agent::SpawnedAgentRef::Adopt(Spawned()->FindAdmin(nullptr)); }
    Agent::ResourceResponse Request(int32_t verb, const std::string& path, const std::string& body = {}) {
        Agent::ResourceRequest request;
        request.verb = verb;
        request.path = path;
        request.body = body;
        Agent::ResourceResponse response;
        response.headerText = "mimetype: JSON";
        Agent::DispatchRequest(request, response);
        return response;
    }

private:
    static Agent::ResourceDatabase& ResourceDatabase() { return Agent::ResourceDatabase::Instance(); }

    void Serve() {
        for (;;) {
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd < 0) return;
            std::string head, body;
            if (!AgentTest::ReadRequest(fd, &head, &body)) {
                close(fd);
                continue;
            }
            int status = 404;
            std::string answer;
            if (head.rfind("GET /agent ", 0) == 0) {
                Agent::ClientTokenBytes token{};
                {
                    Agent::ActiveProcessTable& table = Agent::GetActiveProcessTable();
                    Agent::ActiveProcessTable::Lock view(table, Agent::ActiveProcessTable::Lock::kWrite);
                    table.Register(view, "Agent", token,
                                   int32_t(std::stol(AgentTest::HeaderValue(head, "pid"))));
                }
                char hex[33];
                Agent::Util::DigestToHex(token, hex, sizeof hex);
                status = 200;
                answer = std::string("{\"authorization\": \"") + hex +
                         "\", \"pid\": " + std::to_string(getpid()) +
                         ", \"type\": \"retail\", \"version\": \"1.2.3.4\"}";
            } else if (head.rfind("POST /spawned ", 0) == 0) {
                Agent::ResourceRequest request;
                request.verb = Agent::kVerbPost;
                request.path = "/spawned";
                request.body = body;
                Agent::Util::HexToToken(AgentTest::HeaderValue(head, "Authorization"), request.token);
                Agent::ResourceResponse response;
                response.headerText = "mimetype: JSON";
                Agent::DispatchRequest(request, response);
                status = response.status;
                answer = response.body;
            }
            const std::string reply =
                "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Refused") +
                "\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n" + answer;
            AgentTest::SendText(fd, reply);
            close(fd);
        }
    }

    int listening_ = -1;
    int32_t port_ = 0;
    std::thread thread_;
};

bool ProcessGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

Agent::Admin::CommandRef CreateFolderCommandFor(const fs::path& path) {
    Agent::Admin::CommandRef command(new Agent::Admin::CreateFolderCommand);
    static_cast<Agent::Admin::CreateFolderCommand*>(command.get())->folderPath = path.string();
    return command;
}

std::string Post(int32_t port, const std::string& token, const std::string& body) {
    return AgentTest::Exchange(uint16_t(port), "POST /admin HTTP/1.0\r\nAuthorization: " + token +
                                                   "\r\nContent-Length: " + std::to_string(body.size()) +
                                                   "\r\n\r\n" + body);
}

std::string StatusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

class AdministratorAgent : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the administrator Agent needs root";
        // The Agent's root folder is the user's own.
        ASSERT_EQ(chown(layout_.Root().c_str(), kServedUser, kServedUser), 0);
        switcher_ = std::make_unique<StandInSwitcher>(layout_.Root());
        switcher_->Configure(0, layout_.Executable());
    }
    void TearDown() override {
        if (switcher_) switcher_->KillStarted();
    }

    // Starts the administrator Agent through the stand-in and waits for its registration.
    Agent::SpawnedAgentRef Start(bool testAgentAdmin) {
        EXPECT_EQ(Agent::RunSwitcher(switcher_->Bundle().string(),
                                     Agent::MakeSwitcherArguments(parent_.Port(), "retail", testAgentAdmin)),
                  Agent::kAdminRunning);
        Agent::SpawnedAgentRef admin;
        EXPECT_TRUE(WaitFor([&] { return bool(admin = parent_.Admin()); })) << switcher_->AdminOutput();
        return admin;
    }

    AgentTest::ScopedLogFolder logs_;
    AgentLayout layout_;
    ParentAgent parent_;
    std::unique_ptr<StandInSwitcher> switcher_;
};

TEST_F(AdministratorAgent, RegistersAsAdminAndRunsPostedCommands) {
    Agent::SpawnedAgentRef admin = Start(false);
    ASSERT_TRUE(admin);
    ASSERT_EQ(switcher_->Started().size(), 1u);
    const pid_t pid = switcher_->Started()[0];
    EXPECT_EQ(admin->GetProcessId(), pid);

    // It is /spawned/1, shown without its token or port.
    const Agent::ResourceResponse described = parent_.Request(Agent::kVerbGet, "/spawned/1");
    EXPECT_EQ(described.status, 200);
    EXPECT_NE(described.body.find("\"admin\" : true"), std::string::npos) << described.body;
    const std::string token = admin->authorization;
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(described.body.find(token), std::string::npos);
    EXPECT_EQ(described.body.find("port\""), std::string::npos) << described.body;

    // A command inside the Agent's own folder is done there; one outside is refused and reported
    // as failed, not as done.
    const fs::path inside = layout_.Root() / "made" / "deeper";
    EXPECT_EQ(Agent::PostAdminCommand(admin.get(), CreateFolderCommandFor(inside).get()),
              Agent::Admin::kResultDone);
    EXPECT_TRUE(fs::is_directory(inside));
    std::string pattern = (std::filesystem::temp_directory_path() / "adminoutsideXXXXXX").string();
    const fs::path outside = mkdtemp(pattern.data());
    int result = -9;
    const std::string failure = StdoutOf(
        [&] { result = Agent::PostAdminCommand(admin.get(), CreateFolderCommandFor(outside / "x").get()); });
    EXPECT_EQ(result, Agent::Admin::kResultFailed);
    EXPECT_FALSE(fs::exists(outside / "x"));
    EXPECT_NE(failure.find("Failed to execute remote task: POST /admin\n{"), std::string::npos) << failure;
    fs::remove_all(outside);

    // Raw bodies: what makes no command is refused; a parameter name in capitals still works.
    const int32_t port = admin->GetPort();
    const std::string capitals = (layout_.Root() / "capitals").string();
    struct Case {
        std::string body;
        std::string status;
        std::string reply;
    };
    const Case cases[] = {
        {"{}", "HTTP/1.0 400 Bad Request", "\"error\" : 2311"},
        {"not json", "HTTP/1.0 400 Bad Request", "\"error\" : 2311"},
        {R"({"CREATE_FOLDER": {"folder_path": ")" + capitals + "\"}}", "HTTP/1.0 400 Bad Request",
         "\"error\" : 2311"},
        {R"({"other": {}, "create_folder": {"folder_path": ")" + capitals + "\"}}",
         "HTTP/1.0 400 Bad Request", "\"error\" : 2311"},
        {R"({"create_folder": "text"})", "HTTP/1.0 400 Bad Request", "\"error\" : 2311"},
        {R"({"create_folder": {"folder_path": "/proc/none"}})", "HTTP/1.0 200 OK", "\"error\" : 2115"},
        {R"({"create_folder": {"FOLDER_PATH": ")" + capitals + "\"}}", "HTTP/1.0 200 OK", ""},
    };
    for (const Case& c : cases) {
        const std::string reply = Post(port, token, c.body);
        EXPECT_EQ(StatusLine(reply), c.status) << c.body << "\n" << reply;
        if (c.reply.empty())
            EXPECT_EQ(reply.find("error"), std::string::npos) << reply;
        else
            EXPECT_NE(reply.find(c.reply), std::string::npos) << c.body << "\n" << reply;
    }
    EXPECT_TRUE(fs::is_directory(capitals));
    // Its tree is the root and /admin alone.
    for (const char* uri : {"/agent", "/version", "/game"}) {
        const std::string reply = AgentTest::Exchange(
            port, std::string("GET ") + uri + " HTTP/1.0\r\nAuthorization: " + token + "\r\n\r\n");
        EXPECT_EQ(StatusLine(reply), "HTTP/1.0 404 Not Found") << uri << "\n" << reply;
    }
    // Nobody but the parent is served.
    EXPECT_EQ(StatusLine(Post(port, std::string(32, '0'), "{\"create_folder\": {}}")),
              "HTTP/1.0 401 Unauthorized");

    // Each post that made a command restarted the forced-shutdown timer: two through
    // PostAdminCommand and two raw ones.
    EXPECT_TRUE(WaitFor([&] {
        return Count(switcher_->AdminOutput(),
                     "Resetting Timer for Periodic Event: \"forced shutdown event\"") == 4;
    })) << switcher_->AdminOutput();
    // The token never shows in the administrator Agent's log.
    EXPECT_EQ(switcher_->AdminOutput().find(token), std::string::npos);
    EXPECT_FALSE(ProcessGone(pid));
}

// The log files of a folder, each with its text.
std::map<std::string, std::string> LogFilesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path());
    return files;
}

// Root's logs go into a folder of root's that nobody else may enter, never into the user's own
// log folder, and a line break in a value it was given is shown, not written.
TEST_F(AdministratorAgent, LogsGoWhereOnlyRootWrites) {
    Agent::SpawnedAgentRef admin = Start(false);
    ASSERT_TRUE(admin);
    const fs::path made = layout_.Root() / "line\nforged line";
    EXPECT_EQ(Agent::PostAdminCommand(admin.get(), CreateFolderCommandFor(made).get()),
              Agent::Admin::kResultDone);
    const fs::path folder = layout_.Root() / "AdminLogs";
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::string agentLog;
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& [path, text] : LogFilesIn(folder / "Logs"))
            if (path.find("/Agent-") != std::string::npos) agentLog = text;
        return agentLog.find("Executing operation: create_folder") != std::string::npos;
    })) << agentLog;
    EXPECT_NE(agentLog.find("line\\nforged line"), std::string::npos) << agentLog;
    EXPECT_EQ(agentLog.find("\nforged line"), std::string::npos) << agentLog;
    // Nothing of root's in the user's log folder, not even a first line.
    EXPECT_FALSE(fs::exists(layout_.BuildFolder() / "Logs"));
}

// A link the user put where root's log folder goes leads nowhere: root then writes no log files.
TEST_F(AdministratorAgent, ALinkInPlaceOfTheLogFolderIsNotFollowed) {
    const fs::path elsewhere = layout_.Root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, layout_.Root() / "AdminLogs");
    Agent::SpawnedAgentRef admin = Start(false);
    ASSERT_TRUE(admin);
    EXPECT_EQ(Agent::PostAdminCommand(admin.get(), CreateFolderCommandFor(layout_.Root() / "made").get()),
              Agent::Admin::kResultDone);
    EXPECT_TRUE(WaitFor([&] {
        return switcher_->AdminOutput().find("AgentAsAdmin writes no log files") != std::string::npos;
    })) << switcher_->AdminOutput();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(layout_.BuildFolder() / "Logs"));
}

TEST_F(AdministratorAgent, TestModeStopsAfterTheFirstSuccessOnly) {
    Agent::SpawnedAgentRef admin = Start(true);
    ASSERT_TRUE(admin);
    const pid_t pid = admin->GetProcessId();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Agent::PostAdminCommand(admin.get(), CreateFolderCommandFor("/proc/none").get()),
              Agent::Admin::kResultFailed);
    // Still there: the next command is done, and then it stops.
    EXPECT_EQ(Agent::PostAdminCommand(admin.get(), CreateFolderCommandFor(layout_.Root() / "once").get()),
              Agent::Admin::kResultDone);
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << switcher_->AdminOutput();
}

// A product folder of another user (nobody) with a folder root's own beside it.
class AdministratorAgentPaths : public AdministratorAgent {
protected:
    void SetUp() override {
        AdministratorAgent::SetUp();
        if (IsSkipped()) return;
        std::string pattern = (std::filesystem::temp_directory_path() / "adminpathsXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        chmod(base_.c_str(), 0755);
        product_ = base_ / "Product";
        fs::create_directories(product_);
        chown(product_.c_str(), kNobody, kNobody);
        // This process stands for the plain user's Agent, which names its own folders.
        Agent::Admin::SetServedUser(kNobody);
        ASSERT_TRUE(Agent::Admin::AddKnownRoot(product_.string()));
    }
    void TearDown() override {
        Agent::Admin::RemoveKnownRoot(product_.string());
        Agent::Admin::SetServedUser(uid_t(-1));
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
        AdministratorAgent::TearDown();
    }

    static int PostCommand(Agent::SpawnedAgent* admin, const std::string& text) {
        Agent::Admin::CommandRef command = Agent::Admin::CommandFromJson(AgentTest::ParseObject(text));
        EXPECT_TRUE(command) << text;
        return command ? Agent::PostAdminCommand(admin, command.get()) : -9;
    }

    static constexpr uid_t kNobody = kServedUser;
    fs::path base_;
    fs::path product_;
};

// What a root-owned tree holds: every entry with owner, group, mode, size and content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        std::string facts = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                            std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode)) facts += " " + ReadFile(entry.path());
        entries[fs::relative(entry.path(), folder).string()] = facts;
    }
    return entries;
}

TEST_F(AdministratorAgentPaths, RegisteredProductFolderWorksSystemFoldersAndOtherHomesAreRefused) {
    Agent::SpawnedAgentRef admin = Start(false);
    ASSERT_TRUE(admin);
    // The first command names the product folder to the administrator Agent.
    const fs::path made = product_ / "Data" / "Sub";
    EXPECT_EQ(PostCommand(admin.get(), R"({"create_folder": {"folder_path": ")" + made.string() + "\"}}"),
              Agent::Admin::kResultDone);
    ASSERT_TRUE(fs::is_directory(made));
    // A folder the administrator Agent made belongs to the product folder's owner.
    struct stat st {};
    stat(made.c_str(), &st);
    EXPECT_EQ(st.st_uid, kNobody);

    // Folders a parent may not register: each registration is refused, and a command inside the
    // folder fails and changes nothing.
    fs::create_directory_symlink("/etc", base_ / "etc-link");
    std::vector<std::pair<std::string, std::string>> refused = {
        {"/", "agent-admin-test"},
        {"/etc", "agent-admin-test"},
        {"/usr/share", "agent-admin-test"},
        {"/var/lib", "agent-admin-test"},
        {"/tmp", "agent-admin-test-" + std::to_string(getpid())},
        {"/usr/local", "agent-admin-test"},
        {(base_ / "etc-link").string(), "agent-admin-test"},
    };
    // Another user's home, when this machine has one that is no system folder.
    for (const Agent::Admin::UserHome& home : Agent::Admin::ReadUserHomes()) {
        if (home.uid != 0 && home.folder.rfind("/home/", 0) == 0 && fs::is_directory(home.folder)) {
            refused.push_back({home.folder, "agent-admin-test"});
            break;
        }
    }
    const std::string token = admin->authorization;
    for (const auto& [root, name] : refused) {
        const std::string reply =
            Post(admin->GetPort(), token, R"({"register_install_roots": {"folders": [")" + root + "\"]}}");
        EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK") << root;
        EXPECT_NE(reply.find("\"error\" : 2115"), std::string::npos) << root << "\n" << reply;
        const std::string target = (fs::path(root) / name).string();
        const std::string answer =
            Post(admin->GetPort(), token, R"({"create_folder": {"folder_path": ")" + target + "\"}}");
        EXPECT_NE(answer.find("\"error\" : 2115"), std::string::npos) << target << "\n" << answer;
        EXPECT_FALSE(fs::exists(target)) << target;
    }
    EXPECT_NE(switcher_->AdminOutput().find("Refused install folder \"/etc\": a system folder"),
              std::string::npos);
}

// A command from a product's uninstall list carries that product's folder: the administrator Agent
// acts inside it alone, even where another registered product's folder would do.
TEST_F(AdministratorAgentPaths, ACommandWithASourceRootActsOnlyInThatFolder) {
    const fs::path other = base_ / "Other";
    fs::create_directories(other / "Sub");
    std::ofstream(other / "Sub" / "file") << "other";
    for (const fs::path& path : {other, other / "Sub", other / "Sub" / "file"})
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    std::ofstream(product_ / "own") << "own";
    ASSERT_EQ(chown((product_ / "own").c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(Agent::Admin::AddKnownRoot(other.string()));
    const std::map<std::string, std::string> before = Snapshot(other);
    Agent::SpawnedAgentRef admin = Start(false);
    ASSERT_TRUE(admin);
    const std::string root = R"(, "source_root": ")" + product_.string() + "\"";
    const std::string o = other.string();
    const std::string commands[] = {
        R"({"delete_folder": {"folder_path": ")" + o + "\"" + root + "}}",
        R"({"delete_folder": {"folder_path": ")" + o + "/Sub\"" + root + "}}",
        R"({"delete_folder": {"folder_path": ")" + base_.string() + "\"" + root + "}}",
        R"({"delete_file": {"file_name": ")" + o + "/Sub/file\"" + root + "}}",
        R"({"create_folder": {"folder_path": ")" + o + "/Planted\"" + root + "}}",
        R"({"fix_file_attributes": {"file_path": ")" + o + "/Sub/file\", \"file_attributes\": 1" + root +
            "}}",
        R"({"move_path": {"old_path": ")" + o + "/Sub/file\", \"new_path\": \"" + product_.string() +
            "/moved\"" + root + "}}",
        // A source root that is no registered folder holds nothing.
        R"({"delete_folder": {"folder_path": ")" + o + "/Sub\", \"source_root\": \"" + o + "/Sub\"}}",
    };
    const std::string token = admin->authorization;
    for (const std::string& text : commands) {
        SCOPED_TRACE(text);
        // Through the parent's own sending, and posted as it stands.
        EXPECT_EQ(PostCommand(admin.get(), text), Agent::Admin::kResultFailed);
        EXPECT_NE(Post(admin->GetPort(), token, text).find("\"error\" : 2115"), std::string::npos);
    }
    EXPECT_EQ(Snapshot(other), before);
    EXPECT_FALSE(fs::exists(product_ / "moved"));
    EXPECT_NE(
        switcher_->AdminOutput().find("is not inside the product's folder \"" + product_.string() + "\""),
        std::string::npos)
        << switcher_->AdminOutput();
    // Inside its own folder the command is done.
    EXPECT_EQ(PostCommand(admin.get(),
                          R"({"delete_file": {"file_name": ")" + product_.string() + "/own\"" + root + "}}"),
              Agent::Admin::kResultDone);
    EXPECT_FALSE(fs::exists(product_ / "own"));
    Agent::Admin::RemoveKnownRoot(other.string());
}

// A user who owns the product folder swaps a folder in it for a link to a folder of root's, as
// fast as possible, while the parent posts every command that touches a path: whatever the
// timing, nothing of root's changes owner, mode or content, and nothing of it is deleted.
TEST_F(AdministratorAgentPaths, SwappingAFolderForALinkNeverReachesOutside) {
    const fs::path guarded = base_ / "guarded";
    fs::create_directories(guarded / "dir");
    std::ofstream(guarded / "a") << "root's a";
    std::ofstream(guarded / "b") << "root's b";
    std::ofstream(guarded / "dir" / "c") << "root's c";
    chmod((guarded / "a").c_str(), 0444);
    chmod((guarded / "b").c_str(), 0640);
    chmod((guarded / "dir" / "c").c_str(), 0644);
    const std::map<std::string, std::string> before = Snapshot(guarded);

    // "sub" and "alt" trade places: one is a real folder, the other a link to the guarded one.
    fs::create_directories(product_ / "sub");
    fs::create_directory_symlink(guarded, product_ / "alt");
    ASSERT_EQ(chown((product_ / "sub").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(lchown((product_ / "alt").c_str(), kNobody, kNobody), 0);
    const int productFd = open(product_.c_str(), O_RDONLY | O_DIRECTORY);
    const int realFd = open((product_ / "sub").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(productFd, 0);
    ASSERT_GE(realFd, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        // The user's own doing: what it makes is the user's.
        setfsuid(kNobody);
        setfsgid(kNobody);
        while (!stop.load()) {
            // Keeps the real folder's entries there for the commands to find.
            for (const char* name : {"a", "b"}) {
                const int fd = openat(realFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
                if (fd >= 0) close(fd);
            }
            mkdirat(realFd, "dir", 0755);
            renameat2(productFd, "sub", productFd, "alt", RENAME_EXCHANGE);
            swaps.fetch_add(1);
        }
    });

    Agent::SpawnedAgentRef admin = Start(false);
    ASSERT_TRUE(admin);
    const std::string sub = (product_ / "sub").string();
    const std::string other = (product_ / "other").string();
    const std::vector<std::string> commands = {
        R"({"create_folder": {"folder_path": ")" + sub + R"(/made/deeper"}})",
        R"({"delete_file": {"file_name": ")" + sub + R"(/a"}})",
        R"({"delete_folder": {"folder_path": ")" + sub + R"(/dir"}})",
        R"({"move_path": {"old_path": ")" + sub + R"(/b", "new_path": ")" + other + R"("}})",
        R"({"move_path": {"old_path": ")" + other + R"(", "new_path": ")" + sub + R"(/moved"}})",
        R"({"fix_file_permissions": {"file_path": ")" + sub + R"(/a"}})",
        R"({"fix_folder_permissions": {"folder_path": ")" + sub + R"("}})",
        R"({"fix_file_attributes": {"file_path": ")" + sub + R"(/a", "file_attributes": 32}})",
        R"({"fix_file_attributes": {"file_path": ")" + sub + R"(/b", "file_attributes": 1}})",
        R"({"preallocate_file": {"file_path": ")" + sub + R"(/a", "file_size": 4096}})",
        R"({"create_link": {"target": ")" + product_.string() + R"(", "link": ")" + sub + R"(/b"}})",
    };
    // At least 250 rounds; then on until every command has found the real folder once, which the
    // swapper's timing on a loaded machine may take longer to give (bounded, so a command that
    // never succeeds still fails the test).
    constexpr int kRounds = 250;
    constexpr int kMostRounds = 20000;
    std::vector<std::atomic<int>> done(commands.size());
    const auto everyCommandDone = [&] {
        for (const std::atomic<int>& count : done)
            if (count.load() == 0) return false;
        return true;
    };
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int round = t; round < kMostRounds && (round < kRounds || !everyCommandDone()); round += 4) {
                for (size_t i = 0; i < commands.size(); ++i)
                    if (PostCommand(admin.get(), commands[i]) == Agent::Admin::kResultDone)
                        done[i].fetch_add(1);
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    stop.store(true);
    swapper.join();
    close(realFd);
    close(productFd);

    EXPECT_EQ(Snapshot(guarded), before);
    EXPECT_GT(swaps.load(), 0);
    // The commands were not all refused: each one found the real folder at times.
    for (size_t i = 0; i < commands.size(); ++i) EXPECT_GT(done[i].load(), 0) << commands[i];
}

TEST(AdminRegistration, RefusedWithoutASwitcherStartOrForAnotherProcess) {
    // This test process was not started through a Switcher start of itself.
    uint8_t token[16] = {};
    EXPECT_FALSE(Agent::IsVerifiedAdminRegistration(token, int32_t(getpid())));
    EXPECT_FALSE(Agent::IsVerifiedAdminProcess(int32_t(getpid())));
    EXPECT_FALSE(Agent::IsVerifiedAdminProcess(1));
    EXPECT_FALSE(Agent::IsVerifiedAdminProcess(-5));
}

// An administrator Agent named a bundle its program was not started from would take that
// bundle's folders and pipe names: it stops before it writes anything.
TEST(AdministratorAgentBundle, ABundleThatDoesNotHoldTheProgramIsRefused) {
    AgentLayout layout;
    AgentLayout other("Agent.99");
    for (const std::string& named :
         {(other.BuildFolder() / "Agent.app").string(), std::string("relative.app"),
          (layout.BuildFolder() / "Agent.app/../Agent.app").string()}) {
        SCOPED_TRACE(named);
        AgentTest::AgentProcess agent(layout, {{"--adminport=1", "--adminbundle=" + named}, 0});
        EXPECT_NE(agent.WaitExit(), 0);
        EXPECT_NE(
            agent.Output().find("AgentError: Refusing to start: the bundle given with --adminbundle= does "
                                "not hold this program.\n"),
            std::string::npos)
            << agent.Output();
        EXPECT_FALSE(fs::exists(layout.Root() / Agent::Admin::kAdminLogFolderName));
        EXPECT_FALSE(fs::exists(other.Root() / Agent::Admin::kAdminLogFolderName));
    }
}

TEST(PostAdminCommand, WithoutAChildNothingIsSent) {
    EXPECT_EQ(Agent::PostAdminCommand(nullptr, CreateFolderCommandFor("/x").get()),
              Agent::Admin::kResultNoAdminAgent);
}

}  // namespace
