// The registry of child Agents (/spawned) and the forwarding of linked URIs to a child, against
// the Agent program with scripted children on loopback.
#include "Agent/Spawned/SpawnedAgents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "Agent/Log/LogFolder.h"
#include "Agent/Spawned/Forwarding.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/ScriptedAgent.h"
#include "Agent/Transport/TransportClient.h"
#include "Shared/Json/Json.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::HeaderValue;
using AgentTest::ScriptedAgent;
using AgentTest::SeenRequest;

constexpr const char* kChildToken = "00112233445566778899AABBCCDDEEFF";

struct Answer {
    int status = 0;
    std::string body;
};

Answer ParseReply(const std::string& reply);

// One HTTP request to the Agent on the port: the status and the body of its answer.
Answer Send(uint16_t port, const std::string& verb, const std::string& path, const std::string& body = "") {
    std::string text = verb + " " + path + " HTTP/1.0\r\n";
    if (verb == "POST" || verb == "PUT") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return ParseReply(AgentTest::Exchange(port, text + "\r\n" + body));
}

Answer ParseReply(const std::string& reply) {
    Answer answer;
    if (reply.rfind("HTTP/1.0 ", 0) != 0) return answer;
    answer.status = std::atoi(reply.c_str() + 9);
    const size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos) answer.body = reply.substr(end + 4);
    return answer;
}

::Json::Object ParseObject(const std::string& text) {
    ::Json::Element element;
    if (!::Json::Parse(text, element) || !element.IsObject()) return {};
    return element.AsObject();
}

// The number member of the object; -2 when there is none.
double NumberOf(const ::Json::Object& object, const char* name) {
    const ::Json::Element* member = object.Find(name);
    return member != nullptr && member->IsNumber() ? member->AsNumber() : -2;
}

std::string Registration(int pid, int port, const std::string& extra = "") {
    std::string text = "{\"version\": \"9.9\", \"admin\": false, \"port\": " + std::to_string(port) +
                       ", \"authorization\": \"" + kChildToken + "\", \"type\": \"beta\"";
    if (pid != 0) text += ", \"pid\": " + std::to_string(pid);
    return text + extra + "}";
}

// The registration's child URI, empty when it was refused.
std::string Register(uint16_t port, int pid, int childPort) {
    const Answer answer = Send(port, "POST", "/spawned", Registration(pid, childPort));
    if (answer.status != 200) return {};
    const ::Json::Object object = ParseObject(answer.body);
    const ::Json::Element* uri = object.Find("response_uri");
    return uri != nullptr && uri->IsString() ? uri->AsString() : std::string();
}

// A process that only waits to be killed.
class Sleeper {
public:
    Sleeper() {
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) pause();
        }
    }
    ~Sleeper() { Kill(); }
    pid_t Pid() const { return pid_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A normal Agent without client tokens, so the test can talk to it directly.
class ParentAgent : public ::testing::Test {
protected:
    // timeScale below 1 slows the Agent's clock down: its 250 ms answer cache then lasts long
    // enough that a loaded machine cannot outrun it.
    void Start(double timeScale) {
        port_ = AgentTest::HeldPort();
        agent_ = std::make_unique<AgentProcess>(
            layout_, AgentProcess::Options{{"--port=" + std::to_string(port_), "--nohttpauth"}, timeScale});
        ASSERT_TRUE(agent_->WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
            << agent_->Output();
    }
    void TearDown() override {
        if (!agent_) return;
        agent_->Signal(SIGTERM);
        EXPECT_EQ(agent_->WaitExit(), 0);
    }
    std::string Link(const std::string& child, const std::string& links, int expected = 200) {
        const Answer answer = Send(port_, "POST", child, "{\"forward_links\": " + links + "}");
        EXPECT_EQ(answer.status, expected) << child << " " << links;
        return answer.body;
    }

    AgentLayout layout_;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
};

std::vector<std::string> Names(const ::Json::Object& object) {
    std::vector<std::string> names;
    for (const ::Json::Member& member : object) names.push_back(member.name);
    return names;
}

// Children are numbered 1 to 19 and listed with their records; a child whose process ended is
// dropped (and its number given to the next registration), and one that named no process is
// dropped at the next listing.
TEST_F(ParentAgent, RegistryOfChildren) {
    Start(0);
    EXPECT_EQ(Register(port_, 0, 7001), "/spawned/1");
    EXPECT_EQ(Send(port_, "GET", "/spawned").body, "{}");
    ASSERT_TRUE(agent_->WaitForOutput("Process no longer active, removing '/spawned/1'\n"))
        << agent_->Output();

    Sleeper sleeper;
    for (int n = 1; n <= 19; ++n)
        EXPECT_EQ(Register(port_, n == 7 ? sleeper.Pid() : getpid(), 7000 + n),
                  "/spawned/" + std::to_string(n));
    EXPECT_EQ(Send(port_, "POST", "/spawned", Registration(getpid(), 7100)).status, 500);

    const ::Json::Object listed = ParseObject(Send(port_, "GET", "/spawned").body);
    ASSERT_EQ(listed.Size(), 19u);
    const ::Json::Element* seventh = listed.Find("7");
    ASSERT_NE(seventh, nullptr);
    ASSERT_TRUE(seventh->IsObject());
    ASSERT_EQ(Names(seventh->AsObject()),
              (std::vector<std::string>{"admin", "server_url", "pid", "version", "type"}));
    EXPECT_EQ(NumberOf(seventh->AsObject(), "pid"), double(sleeper.Pid()));
    EXPECT_EQ(seventh->AsObject().Find("server_url")->AsString(), "http://127.0.0.1:7007");
    EXPECT_EQ(seventh->AsObject().Find("admin")->AsBoolean(), false);
    EXPECT_EQ(seventh->AsObject().Find("version")->AsString(), "9.9");
    EXPECT_EQ(seventh->AsObject().Find("type")->AsString(), "beta");
    // The record of one child, without its token or port.
    const Answer one = Send(port_, "GET", "/spawned/7");
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(ParseObject(one.body), seventh->AsObject());
    EXPECT_EQ(one.body.find(kChildToken), std::string::npos);
    EXPECT_EQ(Send(port_, "DELETE", "/spawned/7").status, 405);

    sleeper.Kill();
    EXPECT_EQ(Send(port_, "GET", "/spawned/7").status, 404);
    EXPECT_EQ(Register(port_, getpid(), 7107), "/spawned/7");
    EXPECT_EQ(NumberOf(ParseObject(Send(port_, "GET", "/spawned/7").body), "pid"), double(getpid()));
}

// GETs of a linked URI reach the child with the token it gave, and within 250 ms of an answer
// are served from the cache; other verbs go through on each request, a PATCH as PUT; an answer
// outside 2xx is 400; a DELETE ends the link whatever the child answered.
TEST_F(ParentAgent, LinkedUrisForwardToTheChild) {
    Start(0.1);
    std::atomic<int> reads{0};
    ScriptedAgent child([&](const SeenRequest& r) -> std::pair<int, std::string> {
        if (r.path == "/fwd/read") return {200, "{\"read\": " + std::to_string(++reads) + "}"};
        if (r.path == "/fwd/write") return {201, "{\"took\": \"" + r.method + "\"}"};
        return {500, "{\"error\": 1}"};
    });
    ASSERT_EQ(Register(port_, getpid(), child.Port()), "/spawned/1");
    Link("/spawned/1", "[\"/fwd/read\", \"/fwd/write\", \"/fwd/broken\"]");
    const std::string server = "http://127.0.0.1:" + std::to_string(child.Port());

    EXPECT_EQ(Send(port_, "GET", "/fwd/read").body, "{\"read\": 1}");
    const Answer cached = Send(port_, "GET", "/fwd/read");
    EXPECT_EQ(cached.status, 200);
    EXPECT_EQ(cached.body, "{\"read\": 1}");
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(agent_->WaitForOutput("Timeout from " + server + "/fwd/read, using cached response\n"))
        << agent_->Output();

    const Answer posted = Send(port_, "POST", "/fwd/write", "{\"x\": 1}");
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(posted.body, "{\"took\": \"POST\"}");
    EXPECT_EQ(Send(port_, "PUT", "/fwd/write", "{\"x\": 2}").body, "{\"took\": \"PUT\"}");
    // HTTP has no PATCH here; the pipe carries it.
    Transport::Request patch;
    patch.verb = "PATCH";
    patch.uri = "/fwd/write";
    const std::string patchBody = "{\"x\": 3}";
    patch.body = patchBody.c_str();
    patch.bodyLength = patchBody.size();
    patch.pipeName = (layout_.Root() / "Agent.app.pipe").string();
    patch.mode = Transport::kPipeOnly;
    Transport::Reply patched;
    ASSERT_EQ(Transport::Send(patch, patched), 1);
    EXPECT_EQ(patched.status, 201);
    EXPECT_EQ(patched.Text(), "{\"took\": \"PUT\"}");

    const Answer failed = Send(port_, "POST", "/fwd/broken", "{}");
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body, "");
    EXPECT_EQ(Send(port_, "DELETE", "/fwd/broken").status, 400);
    EXPECT_EQ(Send(port_, "GET", "/fwd/broken").status, 404);
    EXPECT_EQ(Send(port_, "POST", "/fwd/broken", "{}").status, 404);

    std::vector<std::string> seen;
    for (const SeenRequest& r : child.Requests()) {
        // The URL layer ends a body it sends with a line end.
        std::string body = r.body;
        if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
        seen.push_back(r.method + " " + r.path + " " + body);
        EXPECT_EQ(HeaderValue(r.head, "Authorization"), kChildToken) << r.head;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /fwd/read ", "POST /fwd/write {\"x\": 1}",
                                              "PUT /fwd/write {\"x\": 2}", "PUT /fwd/write {\"x\": 3}",
                                              "POST /fwd/broken {}", "DELETE /fwd/broken "}));
    EXPECT_NE(agent_->Output().find("Forwarding PATCH /fwd/write to " + server + "\n"), std::string::npos);
}

// A link that already goes to the child stays as it is (with its cached answer); linking the URI
// to another child replaces it; this Agent's own and its administrator's URIs are never linked;
// an entry that is not a text stops the list there.
TEST_F(ParentAgent, LinkRules) {
    Start(0.1);
    std::atomic<int> firstReads{0};
    ScriptedAgent first([&](const SeenRequest&) -> std::pair<int, std::string> {
        return {200, "{\"from\": \"first\", \"n\": " + std::to_string(++firstReads) + "}"};
    });
    ScriptedAgent second([&](const SeenRequest&) -> std::pair<int, std::string> {
        return {200, "{\"from\": \"second\"}"};
    });
    ASSERT_EQ(Register(port_, getpid(), first.Port()), "/spawned/1");
    ASSERT_EQ(Register(port_, getpid(), second.Port()), "/spawned/2");

    Link("/spawned/1", "[\"/x/shared\"]");
    EXPECT_EQ(Send(port_, "GET", "/x/shared").body, "{\"from\": \"first\", \"n\": 1}");
    Link("/spawned/1", "[\"/x/shared\"]");
    EXPECT_EQ(Send(port_, "GET", "/x/shared").body, "{\"from\": \"first\", \"n\": 1}");
    EXPECT_EQ(firstReads, 1);
    Link("/spawned/2", "[\"/x/shared\"]");
    EXPECT_EQ(Send(port_, "GET", "/x/shared").body, "{\"from\": \"second\"}");

    struct Case {
        const char* links;
        int status;
    };
    const Case refused[] = {
        {"[\"/x/before\", \"/agent\"]", 403}, {"[\"/ADMIN\"]", 403},
        {"[\"/admin/commands\"]", 403},       {"[\"/Agent/sub\"]", 403},
        {"[\"/y/one\", 5, \"/y/two\"]", 500},
    };
    for (const Case& c : refused) Link("/spawned/1", c.links, c.status);
    EXPECT_EQ(NumberOf(ParseObject(Send(port_, "GET", "/agent").body), "pid"), double(agent_->Pid()));
    EXPECT_EQ(Send(port_, "GET", "/x/before").status, 200);
    EXPECT_EQ(Send(port_, "GET", "/y/one").status, 200);
    EXPECT_EQ(Send(port_, "GET", "/y/two").status, 404);
    // Only those URIs and the ones below them are kept back.
    Link("/spawned/1", "[\"/agentx\"]");
    EXPECT_EQ(Send(port_, "GET", "/agentx").status, 200);
    // Without a list nothing changes.
    EXPECT_EQ(Send(port_, "POST", "/spawned/1", "{\"forward_links\": \"/z\"}").status, 200);
    EXPECT_EQ(Send(port_, "GET", "/z").status, 404);
}

// A GET of a linked URI whose child gives no answer is 502 on the first request.
TEST_F(ParentAgent, SilentChildIs502) {
    Start(0);
    // One child holds its connection without a word, the other is not listening at all.
    const int quiet = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(quiet, 4), 0);
    getsockname(quiet, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(Register(port_, getpid(), ntohs(address.sin_port)), "/spawned/1");
    ASSERT_EQ(Register(port_, getpid(), AgentTest::ClosedPort()), "/spawned/2");
    Link("/spawned/1", "[\"/quiet\"]");
    Link("/spawned/2", "[\"/gone\"]");
    for (const char* uri : {"/quiet", "/gone"}) {
        const Answer answer = Send(port_, "GET", uri);
        EXPECT_EQ(answer.status, 502) << uri;
        EXPECT_EQ(answer.body, "") << uri;
    }
    close(quiet);
}

// An answer with the digest of the cached one keeps the older time, so the cache is not made to
// look fresher than the child's data; a new body replaces it.
TEST(ForwardingContext, SameBodyKeepsTheCachedAnswer) {
    auto* child = new Agent::SpawnedAgent;
    child->AddRef();
    {
        Agent::ForwardingContext context("/x", child);
        auto answer = [](uint32_t time, const std::string& body) {
            auto data = std::make_shared<Agent::CacheData>();
            data->time = time;
            data->status = 200;
            data->body = body;
            return data;
        };
        context.StoreAnswer(answer(10, "{\"a\": 1}"));
        context.StoreAnswer(answer(20, "{\"a\": 1}"));
        EXPECT_EQ(context.Cached()->time, 10u);
        context.StoreAnswer(answer(30, "{\"a\": 2}"));
        EXPECT_EQ(context.Cached()->time, 30u);
        EXPECT_EQ(context.Cached()->body, "{\"a\": 2}");
    }
    EXPECT_EQ(child->RefCount(), 1);
    child->Release();
}

}  // namespace

namespace {

// Runs the work in a process of that user (root may not take tokens from an Agent of another
// user); its text comes back. uid 0 runs it here.
std::string AsUser(uid_t uid, const std::function<std::string()>& work) {
    if (uid == 0) return work();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(121);
        // The change of user hid this process's /proc entries from their new owner; the Agent
        // finds its callers there.
        prctl(PR_SET_DUMPABLE, 1);
        const std::string text = work();
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = write(ends[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(ends[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// The Agent program as parent and as child: the child started with "--betaport=" registers and is
// listed with its own record, and a URI linked to it is answered by the child, which accepts the
// token it gave the parent.
TEST(SpawnedAgents, ChildAgentProgramRegistersAndServesForwardedRequests) {
    // Both run as one unprivileged user when the test runs as root: a child running as root
    // claims administrator rights, which only a child this Agent started itself may have.
    const uid_t user = geteuid() == 0 ? 65534 : 0;
    AgentLayout parentLayout;
    AgentLayout childLayout("Agent.beta.1234");
    for (const AgentLayout* layout : {&parentLayout, &childLayout}) {
        std::filesystem::permissions(layout->Root(), std::filesystem::perms::all);
        std::filesystem::permissions(layout->BuildFolder(), std::filesystem::perms::all);
    }
    const uint16_t parentPort = AgentTest::HeldPort();
    AgentProcess::Options parentOptions{{"--port=" + std::to_string(parentPort)}, 0};
    parentOptions.runAs = user;
    AgentProcess parent(parentLayout, parentOptions);
    ASSERT_TRUE(parent.WaitForOutput("Agent started on port #" + std::to_string(parentPort) + "\n"))
        << parent.Output();
    const uint16_t childPort = AgentTest::HeldPort();
    AgentProcess::Options childOptions{
        {"--betaport=" + std::to_string(parentPort), "--port=" + std::to_string(childPort)}, 0};
    childOptions.runAs = user;
    AgentProcess child(childLayout, childOptions);
    ASSERT_TRUE(child.WaitForOutput("Registered Periodic Event: \"forced shutdown event\""))
        << child.Output();

    const std::string answers = AsUser(user, [&] {
        // The "pid" header names the process the token is for: this one.
        const Answer issued = ParseReply(AgentTest::Exchange(
            parentPort, "GET /agent HTTP/1.0\r\npid: " + std::to_string(getpid()) + "\r\n\r\n"));
        const ::Json::Object object = ParseObject(issued.body);
        const ::Json::Element* token = object.Find("authorization");
        if (token == nullptr || !token->IsString()) return "no token: " + issued.body;
        const std::string header = "Authorization: " + token->AsString() + "\r\n";
        auto request = [&](const std::string& verb, const std::string& path, const std::string& body) {
            std::string text = verb + " " + path + " HTTP/1.0\r\n" + header;
            if (verb == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            return AgentTest::Exchange(parentPort, text + "\r\n" + body);
        };
        // One after the other: the link replaces the parent's root, and /spawned with it.
        const std::string listing = request("GET", "/spawned", "");
        const std::string linked = request("POST", "/spawned/1", "{\"forward_links\": [\"/\"]}");
        return listing + "\x1e" + linked + "\x1e" + request("GET", "/", "");
    });
    ASSERT_NE(answers.find('\x1e'), std::string::npos) << answers;
    const std::string listing = answers.substr(0, answers.find('\x1e'));
    const std::string forwarded = answers.substr(answers.rfind('\x1e') + 1);
    EXPECT_EQ(answers.substr(listing.size() + 1, 15), "HTTP/1.0 200 OK") << answers;
    const ::Json::Object children = ParseObject(listing.substr(listing.find("\r\n\r\n") + 4));
    ASSERT_EQ(children.Size(), 1u) << listing;
    const ::Json::Element* record = children.Find("1");
    ASSERT_NE(record, nullptr) << listing;
    ASSERT_TRUE(record->IsObject());
    EXPECT_EQ(NumberOf(record->AsObject(), "pid"), double(child.Pid()));
    EXPECT_EQ(record->AsObject().Find("type")->AsString(), "beta");
    EXPECT_EQ(record->AsObject().Find("version")->AsString(), "1.2.3.4");
    EXPECT_EQ(record->AsObject().Find("admin")->AsBoolean(), false);
    EXPECT_EQ(record->AsObject().Find("server_url")->AsString(),
              "http://127.0.0.1:" + std::to_string(childPort));
    // The child's root answers for the parent's.
    EXPECT_EQ(forwarded, AgentTest::kRootHttpReply);
    EXPECT_TRUE(
        parent.WaitForOutput("Forwarding GET / to http://127.0.0.1:" + std::to_string(childPort) + "\n"))
        << parent.Output();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.WaitExit(), 0);
    parent.Signal(SIGTERM);
    EXPECT_EQ(parent.WaitExit(), 0);
}

}  // namespace

namespace {

// What the administrator start's hooks were asked, for the test below.
int g_startRuns = 0;
int g_startAnswer = Agent::kAdminFailed;
int32_t g_verifiedPid = 0;
int FakeStartAdmin() {
    ++g_startRuns;
    return g_startAnswer;
}
bool FakeVerifyAdmin(const uint8_t (&)[16], int32_t claimedProcessId) {
    g_verifiedPid = claimedProcessId;
    return false;
}

// The registry's part of the administrator Agent is lent by the administrator start: without its
// hooks (this test program does not link it) no administrator Agent is started and no claim of
// administrator rights is believed; with them their answers decide.
TEST(SpawnedAdminHooks, ElevateAndAdministratorClaimsGoToTheAdministratorStart) {
    AgentTest::ScopedLogFolder logs;
    Agent::NodeRef node(new Agent::SpawnedRootResource(Agent::UriKey("spawned", false)));
    auto* root = static_cast<Agent::SpawnedRootResource*>(node.get());
    struct Case {
        const char* body;
        bool hooks;
        int startAnswer;
        int status;
        bool error;  // the reply's "error" 2115
    };
    const Case cases[] = {
        {R"({"elevate": true})", false, Agent::kAdminRunning, 200, true},
        {R"({"elevate": true})", true, Agent::kAdminDeclined, 200, true},
        {R"({"elevate": true})", true, Agent::kAdminRunning, 200, false},
        {R"({"admin": true, "pid": 4321})", false, Agent::kAdminRunning, 403, false},
        {R"({"admin": true, "pid": 4321})", true, Agent::kAdminRunning, 403, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body) + (c.hooks ? " with the hooks" : " without them"));
        Agent::SetSpawnedAdminHooks(c.hooks ? Agent::SpawnedAdminHooks{FakeStartAdmin, FakeVerifyAdmin}
                                            : Agent::SpawnedAdminHooks{});
        g_startRuns = 0;
        g_startAnswer = c.startAnswer;
        g_verifiedPid = 0;
        const ::Json::Element body(AgentTest::ParseObject(c.body));
        Agent::RequestContext context;
        context.body = &body;
        Agent::JsonReply reply;
        root->OnPost(context, reply);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.object.Find("error") != nullptr, c.error);
        const bool elevate = std::string(c.body).find("elevate") != std::string::npos;
        EXPECT_EQ(g_startRuns, c.hooks && elevate ? 1 : 0);
        EXPECT_EQ(g_verifiedPid, c.hooks && !elevate ? 4321 : 0);
    }
    Agent::SetSpawnedAdminHooks({});
}

}  // namespace
