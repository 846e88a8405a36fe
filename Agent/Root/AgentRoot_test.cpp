// The /agent resource of a running Agent (the test build, whose update method "scripted update"
// has an updater that runs until cancelled): what GET /agent reports, how client processes come and go,
// DELETE /agent with and without a forced shut-down, and the auto-close once the last client has gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "Agent/Clients/ClientTestSupport.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Root/AgentRootResource.h"
#include "Agent/Settings/Settings.h"
#include "Agent/Settings/StoredSettings.h"
#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Jobs/Job.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Member;
using Clock = std::chrono::steady_clock;

constexpr const char* kServing = "Registered Event: \"database flush event\"\n";
constexpr const char* kForced = "AgentRootResource - force shutdown requested.\n";
constexpr const char* kShuttingDown = "Agent is shutting down\n";

AgentLayout TestLayout() {
    return AgentLayout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
}

// The test Agent on a port of its own.
struct RunningAgent {
    RunningAgent(const AgentLayout& layout, double timeScale, std::vector<std::string> arguments = {})
        : port(AgentTest::HeldPort()),
          process(layout, {[&] {
                               arguments.push_back("--port=" + std::to_string(port));
                               return arguments;
                           }(),
                           timeScale}) {
        ready = process.WaitForOutput(kServing);
    }
    HttpReply Call(const std::string& verb, const std::string& path, const std::string& token,
                   const std::string& body = {}) {
        return AgentTest::Call(port, verb, path, token, body);
    }

    uint16_t port;
    AgentProcess process;
    bool ready = false;
};

// A client process of its own name that took its token with GET /agent and lives until ended.
struct ClientProcess {
    ClientProcess(const RunningAgent& agent, const char* name)
        : process(name, agent.port, "GET /agent HTTP/1.0\r\npid: 0\r\n\r\n") {
        const std::string reply = process.Reply();
        const size_t end = reply.find("\r\n\r\n");
        if (reply.rfind("HTTP/1.0 200 ", 0) == 0 && end != std::string::npos &&
            Json::Parse(reply.substr(end + 4), answer)) {
            const Json::Element* issued = Member(answer, "authorization");
            if (issued != nullptr && issued->IsString()) token = issued->AsString();
        }
    }
    ClientTest::Client process;
    Json::Element answer;
    std::string token;
};

// Polls until the condition holds (30 s at most).
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string CreateTask(RunningAgent& agent, const std::string& root, const std::string& uid,
                       const std::string& token) {
    const HttpReply reply = agent.Call("POST", root, token, R"({"uid": ")" + uid + R"(", "run_ms": 600000})");
    const Json::Element* uri = Member(reply.json, "response_uri");
    return reply.status == 200 && uri != nullptr && uri->IsString() ? uri->AsString() : reply.body;
}

std::vector<std::string> MemberNames(const Json::Element& object) {
    std::vector<std::string> names;
    if (object.IsObject())
        for (const auto& member : object.AsObject()) names.push_back(member.name);
    return names;
}

// The saved client processes of agent.db: process id -> (name, URIs).
std::map<int, std::pair<std::string, std::vector<std::string>>> SavedClients(const AgentLayout& layout) {
    std::map<int, std::pair<std::string, std::vector<std::string>>> clients;
    Json::Element top;
    if (!Json::Parse(AgentTest::ReadFile(layout.Root() / "agent.db"), top)) return clients;
    const Json::Element* record = Member(top, "/agent");
    const Json::Element* resource = record != nullptr ? Member(*record, "resource") : nullptr;
    const Json::Element* payload = resource != nullptr ? Member(*resource, "agentroot") : nullptr;
    const Json::Element* processes = payload != nullptr ? Member(*payload, "active_processes") : nullptr;
    if (processes == nullptr || !processes->IsArray()) return clients;
    for (const Json::Element& entry : processes->AsArray()) {
        auto& [name, uris] = clients[int(Member(entry, "pid")->AsNumber())];
        name = Member(entry, "process_name")->AsString();
        for (const Json::Element& uri : Member(entry, "uris")->AsArray()) uris.push_back(uri.AsString());
    }
    return clients;
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The "agentroot" payload of agent.db as /agent reads it back and writes it again.
TEST(AgentRootPayload, LoadKeepsWhatItCanAndSaveWritesItBack) {
    AgentTest::ScopedLogFolder logs;
    const std::string parseFailure = "Database parse failure\n";
    const struct {
        const char* what;
        const char* saved;
        const char* loaded;  // the four settings members as Save writes them afterwards
        bool failure;
    } cases[] = {
        {"everything", R"({"patch_url": "http://p/", "patch_url_beta": "http://b/", "config_xml": "<s/>",
                           "uninstall_version": 7, "active_processes": []})",
         R"({"patch_url": "http://p/", "patch_url_beta": "http://b/", "config_xml": "<s/>",
             "uninstall_version": 7})",
         false},
        {"only the required member", R"({"patch_url": "http://p/"})",
         R"({"patch_url": "http://p/", "patch_url_beta": "", "config_xml": "", "uninstall_version": 0})",
         false},
        {"too large a version", R"({"patch_url": "", "uninstall_version": 5e9})",
         R"({"patch_url": "", "patch_url_beta": "", "config_xml": "", "uninstall_version": 4294967295})",
         false},
        {"negative version", R"({"patch_url": "", "uninstall_version": -3})",
         R"({"patch_url": "", "patch_url_beta": "", "config_xml": "", "uninstall_version": 0})", false},
        {"no patch URL: nothing more is read",
         R"({"patch_url_beta": "http://b/", "config_xml": "<s/>", "uninstall_version": 7})",
         R"({"patch_url": "", "patch_url_beta": "", "config_xml": "", "uninstall_version": 0})", true},
        {"patch URL of the wrong kind", R"({"patch_url": 1, "config_xml": "<s/>"})",
         R"({"patch_url": "", "patch_url_beta": "", "config_xml": "", "uninstall_version": 0})", true},
        {"client list of the wrong kind", R"({"patch_url": "http://p/", "active_processes": {}})",
         R"({"patch_url": "http://p/", "patch_url_beta": "", "config_xml": "", "uninstall_version": 0})",
         true},
        {"empty object", "{}",
         R"({"patch_url": "", "patch_url_beta": "", "config_xml": "", "uninstall_version": 0})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Agent::Settings::Instance().SetXml("");
        Json::Element saved, expected;
        ASSERT_TRUE(Json::Parse(c.saved, saved));
        ASSERT_TRUE(Json::Parse(c.loaded, expected));
        Agent::AgentRootResource root(Agent::UriKey("/agent", true));
        testing::internal::CaptureStdout();
        root.Load(saved);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(parseFailure) != std::string::npos, c.failure) << out;

        Json::Object written;
        root.Save(written);
        const Json::Element* payload = written.Find("agentroot");
        ASSERT_NE(payload, nullptr);
        Json::Object settings;
        for (const char* name : {"patch_url", "patch_url_beta", "config_xml", "uninstall_version"})
            if (const Json::Element* member = Member(*payload, name)) settings[name] = *member;
        EXPECT_EQ(Json::Write(Json::Element(std::move(settings))), Json::Write(expected));
        EXPECT_NE(Member(*payload, "active_processes"), nullptr);
    }
    Agent::Settings::Instance().SetXml("");
}

// The settings document fetched from the publisher is what agent.db keeps: the next Agent reads
// it back and saves it again unchanged.
TEST(AgentRootPayload, TheDownloadedSettingsDocumentOutlivesARestart) {
    AgentTest::ScopedLogFolder logs;
    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
    Vexmoor::URL::TestSupport::TestHttpServer server;
    const std::string document = R"(<settings><setting name="restart_probe" value="fetched"/></settings>)";
    server.On("/cfg/settings.xml", Vexmoor::URL::TestSupport::Reply::Text(document));
    Agent::Settings::Instance().SetXml("<settings/>");
    ASSERT_TRUE(Agent::Settings::Instance().Download(server.Url("/cfg/settings.xml"), "", nullptr));

    Json::Object saved;
    Agent::AgentRootResource(Agent::UriKey("/agent", true), "http://p/").Save(saved);
    // The next process starts with no document of its own.
    Agent::Settings::Instance().SetXml("");
    Agent::AgentRootResource restarted(Agent::UriKey("/agent", true));
    ASSERT_NE(saved.Find("agentroot"), nullptr);
    restarted.Load(*saved.Find("agentroot"));
    EXPECT_EQ(Agent::Settings::Instance().GetXml(), document);
    Json::Object again;
    restarted.Save(again);
    EXPECT_EQ(Member(*again.Find("agentroot"), "config_xml")->AsString(), document);
    Agent::Settings::Instance().SetXml("");
    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper);
}

// The settings document the Agent fetched from the publisher is what a running Agent keeps
// through its restarts. Nothing in the Agent fetches the document yet (its self-update will), so
// the fetch runs here the way the self-update runs it: the Agent's versioner (program "Viza",
// build 4 of the test layout, 1 as fallback) asks the patch service, the store downloads the
// document its settings URL names from nginx, checked by the digest in the name, and /agent saves
// it into agent.db. The running Agent then loads and saves it, twice.
TEST(AgentRoot, TheDownloadedSettingsDocumentOutlivesRestartsOfTheRunningAgent) {
    AgentTest::ScopedLogFolder logs;
    Vexmoor::Publisher::DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    Vexmoor::Publisher::PatchService service;
    // Line breaks, tabs, an entity and a character beyond ASCII: agent.db must keep them as sent.
    const std::string document =
        "<config>\n\t<setting name=\"restart_probe\" value=\"a&amp;b \xc3\xa9\"/>\n</config>\n";
    Vexmoor::Publisher::PatchService::Build build;
    build.build = 4;
    build.settings = document;
    service.Publish(mirror, "Viza", build);

    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
    Agent::Settings& settings = Agent::Settings::Instance();
    const std::string before = settings.GetXml();
    Vexmoor::Jobs::RefPtr<Agent::SimpleRemoteVersioner> versioner(new Agent::SimpleRemoteVersioner(
        service.Url(), "Viza",
        Agent::SimpleRemoteVersioner::BuildSource([](bool fallback) { return fallback ? 1 : 4; })));
    ASSERT_TRUE(versioner->Fetch());
    EXPECT_EQ(service.Queries().at(0).at(3), (Vexmoor::Publisher::PatchService::Asked{"Viza", "Mac", "4"}));
    ASSERT_FALSE(versioner->configUrl.empty());
    ASSERT_TRUE(settings.Download(versioner->configUrl, versioner->serverList, nullptr));
    ASSERT_EQ(settings.GetXml(), document);
    EXPECT_EQ(Agent::Settings::GetString(settings, "restart_probe", ""), "a&b \xc3\xa9");
    Json::Object saved;
    Agent::AgentRootResource(Agent::UriKey("/agent", true), "http://p/").Save(saved);
    settings.SetXml(before);
    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper);

    // agent.db as a previous Agent left it, without the members a running Agent writes back.
    Json::Object payload = saved.Find("agentroot")->AsObject();
    Json::Object trimmed;
    for (const char* name : {"patch_url", "config_xml"}) trimmed[name] = *payload.Find(name);
    const std::string record = Json::Write(Json::Element(std::move(trimmed)));
    AgentLayout layout = TestLayout();
    std::ofstream(layout.Root() / "agent.db")
        << (R"({"/agent": {"resource": {"agentroot": )" + record +
            R"(}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunningAgent agent(layout, 0);
        ASSERT_TRUE(agent.ready) << agent.process.Output();
        agent.process.Signal(SIGTERM);
        ASSERT_EQ(agent.process.WaitExit(), 0);
        Json::Element top;
        ASSERT_TRUE(Json::Parse(AgentTest::ReadFile(layout.Root() / "agent.db"), top));
        const Json::Element* record = Member(top, "/agent");
        const Json::Element* resource = record != nullptr ? Member(*record, "resource") : nullptr;
        const Json::Element* root = resource != nullptr ? Member(*resource, "agentroot") : nullptr;
        ASSERT_NE(root, nullptr);
        EXPECT_NE(Member(*root, "uninstall_version"), nullptr);  // the running Agent wrote it
        const Json::Element* xml = Member(*root, "config_xml");
        ASSERT_TRUE(xml != nullptr && xml->IsString());
        EXPECT_EQ(xml->AsString(), document);
    }
}

TEST(AgentRoot, GetReportsTheAgentAndDescribesTheTaskRoots) {
    AgentLayout layout = TestLayout();
    // Two products that /update can start tasks for.
    std::filesystem::create_directories(layout.Root() / "Games" / "One");
    const std::string record = R"({"product": "tvx", "update_method": "scripted update", "install_dir": )" +
                               AgentTest::Quoted((layout.Root() / "Games" / "One").string()) + "}";
    std::ofstream(layout.Root() / "agent.db") << R"({"/": {"resource": {"root": ["game"]}, "links": ["/"]},
              "/game": {"resource": {"gameroot": ["game1", "game2"]}, "links": ["/game"]},
              "/game/game1": {"resource": {"game": )"
                                              << record << R"(}, "links": ["/game/game1"]},
              "/game/game2": {"resource": {"game": )"
                                              << record << R"(}, "links": ["/game/game2"]}})";
    RunningAgent agent(layout, 0);
    ASSERT_TRUE(agent.ready) << agent.process.Output();
    ClientProcess client(agent, "vexclient");
    ASSERT_TRUE(AgentTest::FullMatch("[0-9A-F]{32}", client.token)) << Json::Write(client.answer);

    // A fresh Agent has no running tasks under the described roots and no self-update.
    EXPECT_EQ(MemberNames(client.answer),
              (std::vector<std::string>{"update", "install", "backfill", "pid", "state", "version", "type",
                                        "authorization"}))
        << Json::Write(client.answer);
    EXPECT_EQ(Member(client.answer, "pid")->AsNumber(), agent.process.Pid());
    EXPECT_EQ(Member(client.answer, "state")->AsNumber(), 1004);
    EXPECT_EQ(Member(client.answer, "version")->AsString(), "1.2.3.4");
    EXPECT_EQ(Member(client.answer, "type")->AsString(), "retail");
    EXPECT_EQ(Json::Write(*Member(client.answer, "install")), "{}");

    // Tasks under the described roots show as links; a root outside the list is not described.
    EXPECT_EQ(CreateTask(agent, "/update", "game1", client.token), "/update/game1");
    EXPECT_EQ(CreateTask(agent, "/update", "game2", client.token), "/update/game2");
    EXPECT_EQ(CreateTask(agent, "/testtasks", "other", client.token), "/testtasks/other");
    const HttpReply again = agent.Call("GET", "/agent", client.token);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(MemberNames(again.json),
              (std::vector<std::string>{"update", "install", "backfill", "pid", "state", "version", "type",
                                        "authorization"}))
        << again.body;
    const Json::Element* update = Member(again.json, "update");
    ASSERT_NE(update, nullptr);
    std::vector<std::string> updating = MemberNames(*update);
    std::sort(updating.begin(), updating.end());
    EXPECT_EQ(updating, (std::vector<std::string>{"game1", "game2"})) << again.body;
    EXPECT_EQ(Member(*Member(*update, "game2"), "link")->AsString(), "/update/game2");
    // A request that carries a token is answered with that same token.
    EXPECT_EQ(Member(again.json, "authorization")->AsString(), client.token);

    // /agent takes GET and DELETE only.
    for (const char* verb : {"POST", "PUT"}) {
        const HttpReply refused = agent.Call(verb, "/agent", client.token, "{}");
        EXPECT_EQ(refused.status, 405) << verb;
    }
    EXPECT_EQ(agent.Call("POST", "/agent", client.token, "{}").body, "{}");
}

// Registration lives as long as the client process: the saved client list follows the clients,
// and a client's resources go when it ends.
TEST(AgentRoot, ClientProcessesRegisterAndGoWithTheirProcesses) {
    AgentLayout layout = TestLayout();
    // The auth validation check, which prunes ended clients, runs every 10 s of Agent time
    // (0.1 s here); its first run waits until the clients have surely registered.
    RunningAgent agent(layout, 100, {"--autoclosedelay=300"});
    ASSERT_TRUE(agent.ready) << agent.process.Output();
    ClientProcess first(agent, "vexfirst");
    ClientProcess second(agent, "vexsecond");
    ASSERT_FALSE(first.token.empty());
    ASSERT_FALSE(second.token.empty());
    EXPECT_NE(first.token, second.token);
    ASSERT_EQ(CreateTask(agent, "/testtasks", "a", first.token), "/testtasks/a");
    ASSERT_EQ(CreateTask(agent, "/testtasks", "b", second.token), "/testtasks/b");

    const int firstPid = first.process.Pid();
    const int secondPid = second.process.Pid();
    using Saved = std::map<int, std::pair<std::string, std::vector<std::string>>>;
    const Saved both{{firstPid, {"vexfirst", {"/testtasks/a"}}},
                     {secondPid, {"vexsecond", {"/testtasks/b"}}}};
    EXPECT_TRUE(WaitFor([&] { return SavedClients(layout) == both; }))
        << AgentTest::ReadFile(layout.Root() / "agent.db");

    first.process.End();
    EXPECT_TRUE(agent.process.WaitForOutput(
        "Removing uri \"/testtasks/a\" since it has no process interested in it.\n"));
    EXPECT_EQ(agent.Call("GET", "/testtasks/a", second.token).status, 404);
    EXPECT_EQ(agent.Call("GET", "/testtasks/b", second.token).status, 200);
    // The ended client's token is worth nothing now.
    EXPECT_EQ(agent.Call("GET", "/testtasks/b", first.token).status, 401);
    const Saved one{{secondPid, {"vexsecond", {"/testtasks/b"}}}};
    EXPECT_TRUE(WaitFor([&] { return SavedClients(layout) == one; }))
        << AgentTest::ReadFile(layout.Root() / "agent.db");
    EXPECT_TRUE(agent.process.Running());
    EXPECT_EQ(agent.process.Output().find("/testtasks/b\" since"), std::string::npos);
}

// A client's interest outlives an Agent restart: the start registers the saved client again for
// each of its URIs, and a client that then takes a new token (its old one died with the Agent)
// keeps what it watched. Its resources still go when it ends.
TEST(AgentRoot, ClientInterestSurvivesARestartAndARenewedToken) {
    AgentLayout layout = TestLayout();
    using Saved = std::map<int, std::pair<std::string, std::vector<std::string>>>;
    const auto savedUris = [&](int pid) {
        const Saved saved = SavedClients(layout);
        const auto found = saved.find(pid);
        std::vector<std::string> uris;
        if (found != saved.end()) uris = found->second.second;
        std::sort(uris.begin(), uris.end());
        return uris;
    };
    const std::vector<std::string> childTasks{"/testtasks/a", "/testtasks/b"};
    const std::vector<std::string> ownTasks{"/testtasks/mine"};
    const int self = getpid();
    std::unique_ptr<ClientProcess> child;
    {
        RunningAgent agent(layout, 100, {"--autoclosedelay=300"});
        ASSERT_TRUE(agent.ready) << agent.process.Output();
        child = std::make_unique<ClientProcess>(agent, "vexchild");
        const std::string token = AgentTest::TakeToken(agent.port);
        ASSERT_EQ(CreateTask(agent, "/testtasks", "a", child->token), "/testtasks/a");
        ASSERT_EQ(CreateTask(agent, "/testtasks", "b", child->token), "/testtasks/b");
        ASSERT_EQ(CreateTask(agent, "/testtasks", "mine", token), "/testtasks/mine");
        agent.process.Signal(SIGTERM);
        ASSERT_EQ(agent.process.WaitExit(), 0);
    }
    ASSERT_EQ(savedUris(child->process.Pid()), childTasks);
    ASSERT_EQ(savedUris(self), ownTasks);

    RunningAgent agent(layout, 100, {"--autoclosedelay=300"});
    ASSERT_TRUE(agent.ready) << agent.process.Output();
    // This process asks again, as a client does whose token the restart made worthless.
    const std::string token = AgentTest::TakeToken(agent.port);
    for (const char* uid : {"a", "b", "mine"})
        EXPECT_EQ(agent.Call("GET", std::string("/testtasks/") + uid, token).status, 200) << uid;
    EXPECT_TRUE(WaitFor([&] {
        return savedUris(child->process.Pid()) == childTasks && savedUris(self) == ownTasks;
    })) << AgentTest::ReadFile(layout.Root() / "agent.db");

    child->process.End();
    for (const char* uri : {"/testtasks/a", "/testtasks/b"})
        EXPECT_TRUE(agent.process.WaitForOutput("Removing uri \"" + std::string(uri) +
                                                "\" since it has no process interested in it.\n"))
            << uri;
    EXPECT_EQ(agent.Call("GET", "/testtasks/mine", token).status, 200);
    agent.process.Signal(SIGTERM);
    EXPECT_EQ(agent.process.WaitExit(), 0);
}

// DELETE /agent unregisters the caller (its resources go at once); only a boolean true
// "forced_shutdown" also stops the Agent.
TEST(AgentRoot, DeleteUnregistersTheCallerAndStopsOnlyWhenForced) {
    const struct {
        const char* body;
        bool stops;
    } cases[] = {
        {"", false},
        {R"({"forced_shutdown": false})", false},
        {R"({"forced_shutdown": "true"})", false},
        {R"({"forced_shutdown": 1})", false},
        {"forced_shutdown", false},
        {R"({"other": 1, "forced_shutdown": true})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        AgentLayout layout = TestLayout();
        // Real time: the auto-close cannot come into it.
        RunningAgent agent(layout, 0);
        ASSERT_TRUE(agent.ready) << agent.process.Output();
        ClientProcess leaving(agent, "vexleaving");
        ClientProcess staying(agent, "vexstaying");
        ASSERT_EQ(CreateTask(agent, "/testtasks", "mine", leaving.token), "/testtasks/mine");

        const HttpReply reply = agent.Call("DELETE", "/agent", leaving.token, c.body);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "");
        const std::string removed =
            "Removing uri \"/testtasks/mine\" since it has no process interested in it.\n";
        if (c.stops) {
            const auto answered = Clock::now();
            EXPECT_EQ(agent.process.WaitExit(), 0);
            // The loop ends at its next poll; 4.5 s is what a forced stop waits at most.
            EXPECT_LT(Clock::now() - answered, std::chrono::milliseconds(4500));
            const std::string out = agent.process.Output();
            const size_t forced = out.find(kForced);
            ASSERT_NE(forced, std::string::npos) << out;
            EXPECT_LT(out.find(removed), forced);
            EXPECT_LT(forced, out.find(kShuttingDown));
            // The stop is the request's, not the auto-close's nor a signal's.
            EXPECT_EQ(out.find("Handle Event: \"shutdown event\""), std::string::npos);
            EXPECT_EQ(out.find("ShutdownHandler called"), std::string::npos);
            EXPECT_NE(layout.Log("Logs/Agent").find(kForced), std::string::npos);
        } else {
            EXPECT_TRUE(agent.process.WaitForOutput(removed)) << agent.process.Output();
            // The caller is gone, the other client and /agent stay.
            // (GET /agent would issue this process a token of its own.)
            EXPECT_EQ(agent.Call("GET", "/", leaving.token).status, 401);
            EXPECT_EQ(agent.Call("GET", "/testtasks/mine", staying.token).status, 404);
            const HttpReply status = agent.Call("GET", "/agent", staying.token);
            EXPECT_EQ(status.status, 200);
            EXPECT_EQ(Member(status.json, "authorization")->AsString(), staying.token);
            EXPECT_EQ(agent.process.Output().find(kForced), std::string::npos);
            agent.process.Signal(SIGTERM);
            EXPECT_EQ(agent.process.WaitExit(), 0);
        }
    }
}

// Auto-close: with no client the Agent stops about 20 s (Agent time) after its start; with a
// client, never while it lives, and 10 to 20 s after it has gone. Only the lower bounds are
// exact; the upper ones allow for a loaded machine.
TEST(AgentRoot, ClosesByItselfOnlyWhenNoClientIsLeft) {
    constexpr double kScale = 20;
    const auto agentSeconds = [](double seconds) {
        return std::chrono::milliseconds(int64_t(seconds * 1000 / kScale));
    };
    const auto slack = std::chrono::seconds(10);
    const std::string validation = "Handle Event: \"auth validation event\"\n";
    const std::string armed = "Registered Periodic Event: \"shutdown event\" with a resolution of 10000";
    const std::string fired = "Handle Event: \"shutdown event\"\n";

    {
        SCOPED_TRACE("no client ever");
        AgentLayout layout = TestLayout();
        const auto start = Clock::now();
        AgentProcess agent(layout, {{}, kScale});
        EXPECT_EQ(agent.WaitExit(120000), 0);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, agentSeconds(20));
        EXPECT_LE(elapsed, agentSeconds(20) + slack);
        const std::string out = agent.Output();
        EXPECT_LT(out.find(validation), out.find(armed)) << out;
        EXPECT_LT(out.find(armed), out.find(fired)) << out;
        EXPECT_LT(out.find(fired), out.find(kShuttingDown)) << out;
    }
    {
        SCOPED_TRACE("one client that ends");
        AgentLayout layout = TestLayout();
        // The first check comes after 40 s of Agent time, when the client has surely registered.
        RunningAgent agent(layout, kScale, {"--autoclosedelay=40"});
        ASSERT_TRUE(agent.ready) << agent.process.Output();
        ClientProcess client(agent, "vexclient");
        ASSERT_FALSE(client.token.empty());
        // Three checks while the client lives (30 s of Agent time) leave the Agent running.
        const size_t registeredAt = agent.process.Output().size();
        ASSERT_TRUE(
            WaitFor([&] { return Count(agent.process.Output().substr(registeredAt), validation) >= 3; }));
        EXPECT_TRUE(agent.process.Running());
        EXPECT_EQ(agent.process.Output().find(kShuttingDown), std::string::npos);

        const size_t endedAt = agent.process.Output().size();
        const auto ended = Clock::now();
        client.process.End();
        EXPECT_EQ(agent.process.WaitExit(120000), 0);
        const auto elapsed = Clock::now() - ended;
        EXPECT_GE(elapsed, agentSeconds(10));
        EXPECT_LE(elapsed, agentSeconds(20) + slack);
        // After the client ended: a check finds nobody and arms the shut-down, which stops the Agent.
        const std::string after = agent.process.Output().substr(endedAt);
        EXPECT_LT(after.find(validation), after.find(armed)) << after;
        EXPECT_LT(after.find(armed), after.find(fired)) << after;
        EXPECT_LT(after.find(fired), after.find(kShuttingDown)) << after;
    }
}

}  // namespace

namespace {

TEST(AgentRootPatchUrls, BuiltFromTheLocaleAndTheHostSettings) {
    Agent::Settings& settings = Agent::Settings::Instance();
    const std::string saved = settings.GetXml();
    settings.SetXml("");
    // Without settings the placeholder hosts are used; defaults are not written into the document
    // that /agent saves.
    EXPECT_EQ(Agent::MakePatchServiceUrl("enUS"), "http://enUS.patch.vexmoor.invalid:1119/patch");
    EXPECT_EQ(Agent::MakePublicTestPatchUrl(), "http://public-test.patch.vexmoor.invalid:1119/patch");
    EXPECT_EQ(settings.GetXml(), "");
    AgentTest::StoreSettings(
        {{"patch_host", "patch.example.test"}, {"public_test_patch_host", "ptr.example.test"}});
    EXPECT_EQ(Agent::MakePatchServiceUrl("frFR"), "http://frFR.patch.example.test:1119/patch");
    EXPECT_EQ(Agent::MakePublicTestPatchUrl(), "http://ptr.example.test:1119/patch");

    // A new /agent holds the URL for the Agent's locale.
    Agent::ResourceDatabase& database = Agent::ResourceDatabase::Instance();
    database.Clear();
    ASSERT_TRUE(Agent::RegisterAgentRoot(-1, "1.2.3.4", "retail"));
    Agent::NodeRef node = database.Find(Agent::AgentRootKey());
    auto* root = dynamic_cast<Agent::AgentRootResource*>(node.get());
    ASSERT_NE(root, nullptr);
    ::Json::Object object;
    root->Save(object);
    const ::Json::Element* payload = object.Find("agentroot");
    ASSERT_TRUE(payload && payload->IsObject());
    const ::Json::Element* url = payload->AsObject().Find("patch_url");
    ASSERT_TRUE(url && url->IsString());
    EXPECT_EQ(url->AsString(), "http://enUS.patch.example.test:1119/patch");
    node = Agent::NodeRef();
    database.Clear();
    // The store keeps every value it was given: put the placeholder hosts back for later tests.
    AgentTest::StoreSettings({{"patch_host", "patch.vexmoor.invalid"},
                              {"public_test_patch_host", "public-test.patch.vexmoor.invalid"}});
    settings.SetXml(saved);
}

// The settings document saved under "config_xml" comes back at the next start, and the
// defaults read meanwhile are not written into it.
TEST(AgentRootPatchUrls, TheSavedSettingsDocumentComesBackAtLoad) {
    Agent::Settings& settings = Agent::Settings::Instance();
    const std::string document =
        R"(<config><setting name="patch_host" value="loaded.example.test"/></config>)";
    Json::Object payload;
    payload["patch_url"] = Json::Element(std::string("http://p/"));
    payload["config_xml"] = Json::Element(document);
    Agent::AgentRootResource root(Agent::UriKey("/agent", true));
    root.Load(Json::Element(std::move(payload)));
    EXPECT_EQ(Agent::MakePatchServiceUrl("deDE"), "http://deDE.loaded.example.test:1119/patch");
    EXPECT_EQ(Agent::Settings::GetInt(settings, "a_default_read_meanwhile", 3), 3);

    Json::Object written;
    root.Save(written);
    const Json::Element* saved = Member(*written.Find("agentroot"), "config_xml");
    ASSERT_TRUE(saved != nullptr && saved->IsString());
    EXPECT_EQ(saved->AsString(), document);
    AgentTest::StoreSettings({{"patch_host", "patch.vexmoor.invalid"}});
    settings.SetXml("");
}

TEST(AgentRootUpdateThread, AnAgentFolderThatCannotBeFoundIsLogged) {
    AgentTest::ScopedLogFolder logs;
    // This test program is no Agent bundle: its folder holds no bundle of its name.
    Agent::AgentRootResource root(Agent::AgentRootKey());
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(root.StartUpdateThread());
    fflush(stdout);
    const std::string output = ::testing::internal::GetCapturedStdout();
    const size_t detected = output.find("AgentRootResource - Could not properly detect orvalis folder.\n");
    const size_t failed =
        output.find("StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n");
    EXPECT_NE(detected, std::string::npos) << output;
    EXPECT_NE(failed, std::string::npos) << output;
    EXPECT_LT(detected, failed);
}

}  // namespace
