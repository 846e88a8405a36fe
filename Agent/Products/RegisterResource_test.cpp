// Registering games already on disk with a running Agent: uids made from names, the candidate
// folders and how each is judged (markers, the executable check, the registry value, folders of
// other products), instructions downloaded by the task /register/<uid>, and moves of known products.
#include "Agent/Products/RegisterResource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Agent/Testing/ProductAgent.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Number;
using AgentTest::Parsed;
using AgentTest::Quoted;
using AgentTest::Text;
using AgentTest::WaitFor;

constexpr uid_t kPlainUser = 65534;

class RegisterTest : public AgentTest::ProductAgentTest {
protected:
    RegisterTest() {
        preferences_ = layout_.Root() / "preferences";
        fs::create_directories(preferences_);
        environment_.push_back("XDG_CONFIG_HOME=" + preferences_.string());
    }

    // A folder with a marker of the uid.
    std::string Marked(const std::string& name, const std::string& uid) {
        const std::string folder = Folder(name);
        std::ofstream(folder + "/.agent.db")
            << R"({"uid": )" << Quoted(uid) << R"(, "config": {"product": "marked"}})";
        return folder;
    }
    HttpReply Register(const std::string& body) { return Post("/register", body); }
    std::string InstallDir(const std::string& uid) { return Text(Get("/game/" + uid), "install_dir"); }

    fs::path preferences_;
};

TEST_F(RegisterTest, NamesGiveUidsAndTheFirstFolderWithTheProductsMarkerWins) {
    const std::string known = Folder("Known");
    Start({{"known", R"({"product": "tvx", "install_dir": )" + Quoted(known) + "}"}});
    const std::string base = "registered_user_game_dark_vale";
    for (const std::string& uid : {base, base + "_1", base + "_2"}) {
        SCOPED_TRACE(uid);
        const std::string folder = Marked(uid, uid);
        const HttpReply reply = Register(R"({"name": "Dark Vale", "install_dir": )" + Quoted(folder) + "}");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json, Parsed(R"({"result_uri": "/game/)" + uid + "\"}")) << reply.body;
        EXPECT_EQ(InstallDir(uid), folder);
        EXPECT_EQ(Text(Get("/game/" + uid), "product"), "marked");
    }

    // In order: a folder without marker, one with another uid's, then two with this one's.
    const std::string plain = Folder("Plain");
    const std::string foreign = Marked("Foreign", "someone");
    const std::string first = Marked("First", "g5");
    const std::string second = Marked("Second", "g5");
    const HttpReply found = Register(R"({"uid": "g5", "search_dirs": [)" + Quoted(plain) + ", 7, " +
                                     Quoted(foreign) + ", " + Quoted(first) + ", " + Quoted(second) + "]}");
    EXPECT_EQ(found.json, Parsed(R"({"result_uri": "/game/g5"})")) << found.body;
    EXPECT_EQ(InstallDir("g5"), first);

    // "folder_name" looks beside the games the Agent knows.
    const std::string beside = Marked("Beside", "g6");
    EXPECT_EQ(Register(R"({"uid": "g6", "folder_name": "Beside"})").json,
              Parsed(R"({"result_uri": "/game/g6"})"));
    EXPECT_EQ(InstallDir("g6"), beside);
    // "install_dir" comes first, before the search folders.
    const std::string front = Marked("Front", "g7");
    EXPECT_EQ(Register(R"({"uid": "g7", "search_dirs": [)" + Quoted(Marked("Later", "g7")) +
                       R"(], "install_dir": )" + Quoted(front) + "}")
                  .status,
              200);
    EXPECT_EQ(InstallDir("g7"), front);
    EXPECT_TRUE(WaitFor([&] { return Member(SavedDatabase(), "/game/g7") != nullptr; }));
}

TEST_F(RegisterTest, FoldersThatHoldNoGameAnswerTheirCodes) {
    const std::string known = Folder("Known");
    Start({{"known", R"({"product": "tvx", "install_dir": )" + Quoted(known) + "}"}});
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root";
    struct Case {
        std::string body;
        int status;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"search_dirs": ["/tmp"]})", 400, R"({"error": 2311})"},
        {R"({"uid": 5, "name": 6})", 400, R"({"error": 2311})"},
        {R"({"uid": "u1"})", 200, R"({"error": 2311})"},
        {R"({"uid": "u1", "search_dirs": [1, 2]})", 200, R"({"error": 2311})"},
        // Only a registry value, and it is missing.
        {R"({"uid": "u1", "registry_info": {"key": "Vexmoor\\Missing", "value": "InstallPath", "flags": 0}})",
         200, R"({"error": 2131})"},
        // The registry value is missing, but a folder was there to try.
        {R"({"uid": "u1", "install_dir": )" + Quoted(layout_.Root() / "Nowhere") +
             R"(, "registry_info": {"key": "Vexmoor\\Missing", "value": "InstallPath", "flags": 0}})",
         200, R"({"error": 800})"},
        // Another product's folder, letter case aside, is none.
        {R"({"uid": "u1", "install_dir": )" + Quoted(layout_.Root() / "Games" / "KNOWN") + "}", 200,
         R"({"error": 800})"},
        // Folders that may hold no product.
        {R"({"uid": "u1", "search_dirs": ["/", "/etc", )" + Quoted(home) + "]}", 200, R"({"error": 800})"},
        // A folder without marker or executable.
        {R"({"uid": "u1", "install_dir": )" + Quoted(Folder("Empty")) + "}", 200, R"({"error": 807})"},
        // A marker of another uid is readable, so the folder is someone else's.
        {R"({"uid": "u1", "install_dir": )" + Quoted(Marked("Foreign", "someone")) + "}", 200,
         R"({"error": 800})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = Register(c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body;
    }
    EXPECT_EQ(Get("/game/u1").status, 404);
    EXPECT_TRUE(agent_->WaitForOutput("refused install folder \"/etc\""));
    EXPECT_EQ(Delete("/register").status, 405);
}

TEST_F(RegisterTest, TheRegistryValueIsTriedFirst) {
    const std::string folder = Marked("FromRegistry", "r1");
    // The Agent reads the value from the preferences folder this process writes it into.
    Vexmoor::Registry::SetFolders(preferences_.string(), (layout_.Root() / "shared").string());
    ASSERT_TRUE(Vexmoor::Registry::SetString("Vexmoor\\DarkVale", "InstallPath", 0, folder.c_str()));
    Vexmoor::Registry::Flush();
    Vexmoor::Registry::SetFolders({}, {});
    Start({});
    const HttpReply reply =
        Register(R"({"uid": "r1", "search_dirs": [)" + Quoted(Marked("Listed", "r1")) +
                 R"(], "registry_info": {"key": "Vexmoor\\DarkVale", "value": "InstallPath",
                                     "flags": 0}})");
    EXPECT_EQ(reply.json, Parsed(R"({"result_uri": "/game/r1"})")) << reply.body;
    EXPECT_EQ(InstallDir("r1"), folder);
}

// The executable check judges the access rights of the user the Agent runs for: CI runs as root,
// so the Agent runs as an ordinary user here.
TEST_F(RegisterTest, TheExecutableCheckNeedsTheProgramAndItsVersionFileUsable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the Agent as an ordinary user";
    const auto game = [&](const std::string& name, mode_t program, bool version) {
        const std::string folder = Folder(name);
        std::ofstream(folder + "/Game") << "#!/bin/sh\n";
        ::chmod((folder + "/Game").c_str(), program);
        if (version) std::ofstream(folder + "/Version.txt") << "1.0";
        return folder;
    };
    const std::string onlyProgram = game("OnlyProgram", 0755, false);
    const std::string notExecutable = game("NotExecutable", 0644, true);
    const std::string usable = game("Usable", 0755, true);
    ::chmod(layout_.Root().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(layout_.Root()))
        ::lchown(entry.path().c_str(), kPlainUser, kPlainUser);
    ::lchown(layout_.Root().c_str(), kPlainUser, kPlainUser);
    runAs_ = kPlainUser;
    Start({});

    const std::string config =
        R"("config": {"binary_launch_path": "Game", "binary_version_path": "Version.txt"})";
    struct Case {
        const char* uid;
        std::string folder;
        const char* reply;
    };
    const Case cases[] = {
        {"e1", onlyProgram, R"({"error": 807})"},
        {"e2", notExecutable, R"({"error": 806})"},
        {"e3", usable, R"({"result_uri": "/game/e3"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const HttpReply reply =
            AgentTest::CallAsUser(kPlainUser, port_, "POST", "/register",
                                  R"({"uid": ")" + std::string(c.uid) + R"(", "install_dir": )" +
                                      Quoted(c.folder) + ", " + config + "}");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body << agent_->Output();
    }
    EXPECT_EQ(Text(AgentTest::CallAsUser(kPlainUser, port_, "GET", "/game/e3"), "install_dir"), usable);
}

// agent.db where the Agent cannot write it: a folder in its place, inside a folder the Agent's user
// cannot write, so it cannot be moved aside either. The Agent says why in GET /agent and refuses
// each change instead of acknowledging one it would lose; once the folder takes files, the save a
// refusal asked for lands, and changes are taken and kept again.
TEST_F(RegisterTest, AnAgentDbThatCannotBeWrittenRefusesChangesAndSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the Agent as an ordinary user";
    const std::string folder = Folder("Usable");
    std::ofstream(folder + "/Game") << "#!/bin/sh\n";
    ::chmod((folder + "/Game").c_str(), 0755);
    std::ofstream(folder + "/Version.txt") << "1.0";
    const fs::path locked = layout_.Root() / "locked";
    const fs::path database = locked / "agent.db";
    fs::create_directories(database);
    ::chmod(layout_.Root().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(layout_.Root()))
        ::lchown(entry.path().c_str(), kPlainUser, kPlainUser);
    ::lchown(layout_.Root().c_str(), kPlainUser, kPlainUser);
    // agent.db's folder, and the folder in its place, stay root's.
    ::lchown(locked.c_str(), 0, 0);
    ::lchown(database.c_str(), 0, 0);
    ::chmod(locked.c_str(), 0755);
    runAs_ = kPlainUser;
    Restart({"--db_path=" + database.string()});

    const auto call = [&](const char* verb, const std::string& path, const std::string& body = {}) {
        return AgentTest::CallAsUser(kPlainUser, port_, verb, path, body);
    };
    const HttpReply agent = call("GET", "/agent");
    EXPECT_NE(Text(agent, "database_error").find(database.string()), std::string::npos) << agent.body;
    const std::string registration =
        R"({"uid": "d1", "install_dir": )" + Quoted(folder) +
        R"(, "config": {"binary_launch_path": "Game", "binary_version_path": "Version.txt"}})";
    const HttpReply refused = call("POST", "/register", registration);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(Number(refused, "error"), 2440) << refused.body;
    EXPECT_EQ(call("GET", "/game/d1").status, 404);
    EXPECT_EQ(call("DELETE", "/game").status, 503) << "a DELETE is a change too";
    EXPECT_TRUE(fs::is_directory(database));

    ::lchown(locked.c_str(), kPlainUser, kPlainUser);
    // Each refusal above asked for a save; on a busy machine one of them may run only now and
    // land, so the first try after the change of owner is refused or already taken. A refused one
    // asks for a save again, and the refusals end without a restart.
    HttpReply taken = call("POST", "/register", registration);
    if (taken.status == 503) {
        EXPECT_EQ(Number(taken, "error"), 2440) << taken.body;
        ASSERT_TRUE(WaitFor([&] { return Member(call("GET", "/agent").json, "database_error") == nullptr; }))
            << agent_->Output();
        taken = call("POST", "/register", registration);
    }
    EXPECT_EQ(Member(call("GET", "/agent").json, "database_error"), nullptr);
    EXPECT_EQ(taken.json, Parsed(R"({"result_uri": "/game/d1"})")) << taken.body;
    ASSERT_EQ(Stop(), 0);
    ASSERT_TRUE(fs::is_regular_file(database));
    const Json::Element saved = Parsed(AgentTest::ReadFile(database));
    EXPECT_EQ(AgentTest::Text(saved, {"/game/d1", "resource", "game", "install_dir"}), folder);
}

// A test server that answers one GET with the instructions once the test lets it.
class HeldServer {
public:
    explicit HeldServer(std::string body) : body_(std::move(body)) {
        listener_ = AgentTest::ListenLoopback(4, &port_);
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string head, ignored;
            AgentTest::ReadRequest(client, &head, &ignored);
            std::unique_lock<std::mutex> lock(mutex_);
            asked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            AgentTest::SendText(client, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                            "\r\n\r\n" + body_);
            close(client);
        });
    }
    ~HeldServer() {
        Release();
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    uint16_t Port() const { return port_; }
    bool WaitAsked() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return asked_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string body_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
};

TEST_F(RegisterTest, InstructionsAreDownloadedByATask) {
    const std::string folder = Marked("Remote", "remote");
    HeldServer server(R"({"install_dir": )" + Quoted(folder) + "}");
    Start({});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/instructions.json";
    const HttpReply started = Register(R"({"uid": "remote", "instructions_url": )" + Quoted(url) + "}");
    EXPECT_EQ(started.json, Parsed(R"({"response_uri": "/register/remote", "result_uri": "/game/remote"})"))
        << started.body;
    ASSERT_TRUE(server.WaitAsked());
    EXPECT_EQ(Get("/register/remote").json, Parsed(R"({"status": 1001})"));
    EXPECT_EQ(Get("/game/remote").status, 404);
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return Number(Get("/register/remote"), "status") == 1009; }));
    EXPECT_EQ(Get("/register/remote").json, Parsed(R"({"result_uri": "/game/remote", "status": 1009})"));
    EXPECT_EQ(InstallDir("remote"), folder);

    // Instructions that cannot be had.
    const std::string closed = "http://127.0.0.1:" + std::to_string(AgentTest::ClosedPort()) + "/gone.json";
    ASSERT_EQ(
        Text(Register(R"({"name": "Gone", "instructions_url": )" + Quoted(closed) + "}"), "response_uri"),
        "/register/registered_user_game_gone");
    ASSERT_TRUE(
        WaitFor([&] { return Number(Get("/register/registered_user_game_gone"), "status") == 1009; }));
    EXPECT_EQ(Get("/register/registered_user_game_gone").json, Parsed(R"({"error": 2212, "status": 1009})"));
}

TEST_F(RegisterTest, AKnownProductMovesToAFolderWithItsMarker) {
    const std::string folder = Folder("Old");
    Start({{"g1", R"({"product": "tvx", "install_dir": )" + Quoted(folder) + "}"}});
    EXPECT_EQ(Register(R"({"uid": "g1"})").json, Parsed(R"({"result_uri": "/game/g1"})"));
    EXPECT_EQ(Register(R"({"uid": "g1", "install_dir": )" + Quoted(folder) + "}").json,
              Parsed(R"({"result_uri": "/game/g1"})"));

    // Not while other work runs on the product.
    const std::string moved = Marked("Moved", "G1");
    ASSERT_EQ(Number(Post("/testoperations", R"({"uid": "g1", "kind": 2})"), "state"), 0);
    EXPECT_EQ(Register(R"({"uid": "g1", "install_dir": )" + Quoted(moved) + "}").json,
              Parsed(R"({"error": 2410, "conflict_uri": "/update/g1"})"));
    ASSERT_EQ(Delete("/testoperations").status, 200);
    EXPECT_EQ(InstallDir("g1"), folder);

    EXPECT_EQ(Register(R"({"uid": "g1", "install_dir": )" + Quoted(moved) + "}").json, Parsed("{}"));
    EXPECT_EQ(InstallDir("g1"), moved);
    EXPECT_EQ(Text(Get("/game/g1"), "product"), "marked");

    // A folder that may hold no product: refused, and the product stays where it is.
    EXPECT_EQ(Register(R"({"uid": "g1", "install_dir": "/etc"})").json,
              Parsed(R"({"error_details": {"file": "/etc/.agent.db"}, "error": 2424})"));
    EXPECT_EQ(InstallDir("g1"), moved);

    // A folder without its marker: the product leaves.
    const std::string bare = Folder("Bare");
    EXPECT_EQ(
        Register(R"({"uid": "g1", "install_dir": )" + Quoted(bare) + "}").json,
        Parsed(R"({"error_details": {"file": )" + Quoted(bare + "/.agent.db") + R"(}, "error": 2424})"));
    EXPECT_TRUE(
        agent_->WaitForOutput("InstallRootResource - Failed to read file (" + bare + "/.agent.db).\n"));
    EXPECT_EQ(Get("/game/g1").status, 404);
}

}  // namespace
