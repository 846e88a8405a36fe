#include "Bootstrapper/Bootstrap/AgentManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/AgentManagerTestSupport.h"
#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "System/Time/Clock.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace AgentClientTest;

// Records the last progress report and lets a test raise a cancel. The fields are atomic, so they
// may be read or set while another thread uses the controller.
class TestUi final : public Bootstrapper::UiController {
public:
    // Reference counting does nothing here: the tests keep the controller on the stack, and its
    // scope alone ends its life.
    void AddRef() override {}
    void Release() override {}
    bool IsCancelled() override { return cancelled; }
    void SetProgress(int32_t stage, float fraction) override {
        lastStage = stage;
        lastFraction = fraction;
    }
    void SetWindowSuppressed(bool) override {}
    void SetAuxiliaryFlag(bool) override {}
    bool IsWindowSuppressed() override { return false; }
    void SetFolderRequested(bool) override {}
    bool IsFolderRequested() override { return false; }
    void SetFolderChosen(bool) override {}
    bool IsFolderChosen() override { return false; }

    std::atomic<bool> cancelled{false};
    std::atomic<int32_t> lastStage{-1};
    std::atomic<float> lastFraction{0};
};

// The Bootstrapper's agent manager over a routed stand-in Agent.
class BootstrapAgentTest : public testing::Test {
protected:
    // The Agent's folder has to exist before Agent.dat can be written into it, and both stand
    // before the manager is built. The mode is kModeIgr, which decides the folder option in the
    // command lines.
    void SetUp() override {
        bundle_ = root_.Root() / "Disc" / "Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_.string(), "2.0.0.321");
        fs::create_directories(root_.AgentFolder() / "Agent.app");
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(agent_.Port()));
        locator_ = std::make_unique<Bootstrapper::Locator>(bundle_.string());
        locator_->SetLocale("enUS");
        locator_->SetOrvalisFolder((root_.Shared() / "Orvalis").string());
        locator_->SetClientFolder(client_);
        manager_ = std::make_unique<Bootstrapper::AgentManager>(*locator_, log_, Bootstrapper::kModeIgr);
    }
    void TearDown() override { manager_.reset(); }
    // The client's record as the Agent has it once registered.
    std::string ClientRecord() const {
        return HttpReply(200, "{\"install_dir\":" + Agent::JsonString(client_) + "}");
    }

    ScopedClientLog clientLog_;
    ScopedFolderRoot root_;
    fs::path bundle_;
    // The blank and the quotes are deliberate: a folder put into JSON without escaping would break
    // the request or the record.
    std::string client_ = "/Applications/My \"Launcher\"";
    RoutedAgent agent_;
    SetupTest::RecordingLog log_;
    std::unique_ptr<Bootstrapper::Locator> locator_;
    std::unique_ptr<Bootstrapper::AgentManager> manager_;
};

TEST_F(BootstrapAgentTest, ImpedimentsAreTimedAcrossReports) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    struct Step {
        // Counted from the start of the case, not from the step before.
        uint64_t atSeconds;
        int32_t code;
        int32_t throws;  // 0 none, else the impediment code carried
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t resolvedLines;
    } cases[] = {
        {"803 for 10 s, then 0", {{0, 803, 0}, {10, 803, 0}, {10, 0, 0}}, 1},
        {"803 for 16 s", {{0, 803, 0}, {16, 803, 803}}, 0},
        {"801 then 802 restarts the clock", {{0, 801, 0}, {10, 802, 0}, {20, 802, 0}, {26, 802, 802}}, 0},
        {"other codes are not impediments", {{0, 1003, 0}, {30, 1003, 0}, {30, 0, 0}}, 0},
    };
    // The third case shows the restart: 802 begins at 10 s, so at 20 s it has lasted 10 s and
    // passes, and at 26 s it has lasted 16 s and throws. Timed from the 801 at 0 s, the report at
    // 20 s would already have thrown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->CheckAgentCode(0);  // no impediment left from an earlier case
        // Emptied after the reset above, so that a line logged by the reset is not counted for
        // this case.
        log_.lines.clear();
        uint64_t now = 0;
        for (const Step& step : c.steps) {
            // Turns the absolute step time into an advance: from 20 s to 26 s the clock moves 6000
            // ms, and for two steps at the same second it does not move.
            clock.AdvanceMilliseconds((step.atSeconds - now) * 1000);
            now = step.atSeconds;
            if (step.throws) {
                try {
                    manager_->CheckAgentCode(step.code);
                    // Without this a call that returns normally would let the step pass unnoticed.
                    ADD_FAILURE() << "no exception at " << step.atSeconds;
                } catch (const Bootstrapper::UpdateImpededException& e) {
                    EXPECT_EQ(e.GetValue(), step.throws);
                }
            } else {
                EXPECT_NO_THROW(manager_->CheckAgentCode(step.code)) << step.atSeconds;
            }
        }
        size_t resolved = 0;
        // Only the beginning of the line is compared, so the digits and words after "10.0" are
        // left open.
        for (const std::string& line : log_.lines)
            if (line.rfind("Agent update impediment resolved in 10.0", 0) == 0) ++resolved;
        EXPECT_EQ(resolved, c.resolvedLines) << log_.All();
    }
    manager_->CheckAgentCode(0);
    // Both ends of the failure range throw at once, with no waiting time; 2099, just below it,
    // does not.
    for (int32_t code : {2100, 2700})
        EXPECT_THROW(manager_->CheckAgentCode(code), Bootstrapper::UpdateFailureException);
    EXPECT_NO_THROW(manager_->CheckAgentCode(2099));
}

TEST_F(BootstrapAgentTest, TheLaunchersCommandLines) {
    locator_->SetTomePathOption(bundle_.string() +
                                "/Contents/Installer Tome.pkv");  // in the bundle: a web install
    // The value ends in a blank, a tab and a back slash, and all three are gone from the expected
    // "--igr=/Volumes/Cafe/Games".
    locator_->SetIgrPath("/Volumes/Cafe/Games \t\\");
    locator_->Resolve();
    const std::string tag = locator_->GetProductTag();
    const std::vector<std::string> install = manager_->InstallArguments();
    EXPECT_EQ(install, (std::vector<std::string>{
                           "--install", "--tomepath=" + bundle_.string() + "/Contents/Installer Tome.pkv",
                           "--game=" + tag, "--webinstall", "--igr=/Volumes/Cafe/Games"}));
    const std::vector<std::string> game = manager_->GameArguments();
    // Stops the test here if there are fewer than two arguments, since the next lines index both.
    ASSERT_GE(game.size(), 2u);
    EXPECT_EQ(game[1], "--game=" + tag);
    EXPECT_EQ(game[0].rfind("--gamepath=", 0), 0u);
    EXPECT_EQ(game[0], "--gamepath=" + locator_->GetInstallFolder());  // the folder of the bundle
    std::vector<std::string> added = {"--install"};
    // Only the tail is trimmed: the blank between a and b stays, while the blank, the tab and two
    // back slashes after b go. The "--install" already in the list is kept in front.
    Bootstrapper::AgentManager::AddPathArgument(added, "--x=", "a b \t\\\\");
    EXPECT_EQ(added, (std::vector<std::string>{"--install", "--x=a b"}));
}

TEST_F(BootstrapAgentTest, TheClientRegistersItsFolderAsItStands) {
    agent_.SetRoute([this](const AgentRequest& r) {
        if (r.What() == "POST /register") return HttpReply(200, "{\"result_uri\":\"/game/client\"}");
        // The record is served only once a registration was posted, so a client that counts as
        // registered got there through the POST.
        if (r.What() == "GET /game/client" && agent_.Count("POST /register") > 0) return ClientRecord();
        return std::string("unrouted");
    });
    // The registration's 5 s bound is the program's, not a promise of this machine's speed: time
    // runs at a fifth of its pace here, so a busy machine's slow answer still lands inside it.
    Vexmoor::Time::ScaledClock clock(0.2);
    Vexmoor::Time::ScopedClockSource scoped(clock);
    manager_->StartAgent(Transport::Http);
    ASSERT_NO_THROW(manager_->InstallClient());
    EXPECT_TRUE(manager_->IsClientRegistered());
    std::string body;
    for (const AgentRequest& r : agent_.Requests())
        if (r.What() == "POST /register") body = r.body;
    ::Json::Element parsed;
    ASSERT_TRUE(::Json::Parse(body, parsed)) << body;
    // Compared after parsing, so the body must have carried the quotes of the folder in escaped
    // form to give the same string back.
    EXPECT_EQ(parsed.AsObject().Find("install_dir")->AsString(), client_);
}

// The recovery ladder comes back to the Agent's start with the client running: the manager stays
// one listener of it, so that no event reaches it twice.
TEST_F(BootstrapAgentTest, StartingTheAgentAgainKeepsOneRegistration) {
    manager_->StartAgent(Transport::Http);
    manager_->StartAgent(Transport::Http);
    ASSERT_NE(manager_->Client(), nullptr);
    int registrations = 0;
    // Held as the listener base, the type that NotifyListeners hands out, so that the pointers
    // compare directly.
    Agent::AgentListener* const self = manager_.get();
    // Used here only to walk the listeners: the callback sends them no event, it counts how often
    // this manager comes up.
    manager_->Client()->NotifyListeners([&](Agent::AgentListener* listener) {
        if (listener == self) ++registrations;
    });
    EXPECT_EQ(registrations, 1);
}

// The Agent accepts the POST but names no result, and the client's record stays unrouted, so the
// registration has nothing to complete on and must end in an exception.
TEST_F(BootstrapAgentTest, ARegistrationThatNeverCompletesFails) {
    agent_.SetRoute([](const AgentRequest& r) {
        return r.What() == "POST /register" ? HttpReply(200, "{}") : std::string("unrouted");
    });
    manager_->StartAgent(Transport::Http);
    EXPECT_THROW(manager_->InstallClient(), Bootstrapper::ClientInstallFailedException);
}

TEST_F(BootstrapAgentTest, LaunchingTheClient) {
    // The number of posts tells a retry from a refusal: error 2410 is tried three times before it
    // fails, error 2300 fails after a single post.
    struct Case {
        const char* name;
        std::string reply;
        bool throws;
        const char* logged;
        size_t posts;
    } cases[] = {
        {"started", HttpReply(200, "{\"response_uri\":\"/gamesession/1\"}"), false, "Launch successful.", 1},
        {"a conflicting task three times", HttpReply(200, "{\"error\":2410}"), true,
         "Failed to launch Vexmoor Launcher due to ongoing operations with Vexmoor Launcher.", 3},
        {"refused", HttpReply(200, "{\"error\":2300}"), true, "Failed to launch Vexmoor Launcher executable.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutedAgent agent;
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(agent.Port()));
        agent.SetRoute([&c](const AgentRequest& r) {
            if (r.What() == "POST /gamesession") return c.reply;
            // Answers the address that the "started" reply gives as its response_uri; the other
            // two cases do not name it.
            if (r.What() == "GET /gamesession/1") return HttpReply(200, "{\"1\":{\"pid\":42}}");
            return std::string("unrouted");
        });
        log_.lines.clear();
        manager_ = std::make_unique<Bootstrapper::AgentManager>(*locator_, log_, Bootstrapper::kModeIgr);
        manager_->StartAgent(Transport::Http);
        bool threw = false;
        try {
            // False asks for the game command line, which is why the posted bodies are searched
            // for "--game=" below.
            manager_->LaunchClient(false);
        } catch (const Bootstrapper::ClientLaunchFailedException&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_TRUE(log_.Has(c.logged)) << log_.All();
        EXPECT_EQ(agent.Count("POST /gamesession"), c.posts);
        const auto requests = agent.Requests();
        for (const AgentRequest& r : requests)
            if (r.What() == "POST /gamesession") {
                EXPECT_NE(r.body.find("--game="), std::string::npos) << r.body;
            }
        manager_.reset();
    }
}

TEST_F(BootstrapAgentTest, WaitingForTheAgentsUpdate) {
    struct Case {
        const char* name;
        std::string reply;
        // Zero cannot mean "no failure" here, because the last case expects an
        // UpdateFailureException that carries 0.
        int32_t failure;  // -1 none
    } cases[] = {
        {"up to date", "{\"state\":1004}", -1},
        {"an Agent error", "{\"state\":1004,\"error\":2220}", 2220},
        // Ended without completing: the wait ends with the task's error instead of going on.
        {"ended with error 0", "{\"state\":1200,\"error\":0}", 0},
    };
    // In the second case state 1004, which alone counts as up to date, comes with error 2220, and
    // the error decides the outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutedAgent agent;
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(agent.Port()));
        agent.SetRoute([&c](const AgentRequest& r) {
            return r.What() == "GET /agent" ? HttpReply(200, c.reply) : std::string("unrouted");
        });
        manager_ = std::make_unique<Bootstrapper::AgentManager>(*locator_, log_, Bootstrapper::kModeIgr);
        manager_->StartAgent(Transport::Http);
        TestUi ui;
        int32_t failure = -1;
        try {
            manager_->UpdateAgent(ui);
        } catch (const Bootstrapper::UpdateFailureException& e) {
            failure = e.GetValue();
        }
        EXPECT_EQ(failure, c.failure);
        manager_.reset();
    }
}

TEST_F(BootstrapAgentTest, ACancelEndsTheUpdateWaitWithoutAnException) {
    agent_.SetRoute([](const AgentRequest& r) {
        return r.What() == "GET /agent" ? HttpReply(200, "{\"state\":1003}") : std::string("unrouted");
    });
    manager_->StartAgent(Transport::Http);
    TestUi ui;
    // Set before the wait begins. State 1003 does not complete the update, so the cancel is what
    // lets UpdateAgent return.
    ui.cancelled = true;
    EXPECT_NO_THROW(manager_->UpdateAgent(ui));
}

// An Agent the client cannot start reports nothing of its update: the wait ends with the start's
// failure, whose code the error page shows.
TEST_F(BootstrapAgentTest, AnAgentThatCannotStartEndsTheUpdateWaitWithItsCode) {
    struct Case {
        const char* name;
        bool program;  // something stands at the Agent's path, but will not start
        // The code expected from GetCode, which differs between nothing at the path and a program
        // that fails to start.
        int32_t code;
    } const cases[] = {{"no Agent at its path", false, 4}, {"an Agent that will not start", true, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.AgentFolder());
        fs::create_directories(root_.AgentFolder());
        if (c.program) {
            const fs::path program = root_.AgentFolder() / "Agent.app/Contents/MacOS/Agent";
            fs::create_directories(program.parent_path());
            // A text file with execute permission: it passes as a program at that path, yet it
            // cannot run.
            WriteText(program, "no program at all");
            fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        }
        manager_ = std::make_unique<Bootstrapper::AgentManager>(*locator_, log_, Bootstrapper::kModeIgr);
        manager_->StartAgent(Transport::Http);
        TestUi ui;
        // Stays 0 if UpdateAgent returns normally, which matches neither expected code.
        int32_t code = 0;
        try {
            manager_->UpdateAgent(ui);
        } catch (const Bootstrapper::BootstrapperException& e) {
            // Caught by the base class, as the two cases may throw different types; the code tells
            // them apart.
            code = e.GetCode();
        }
        EXPECT_EQ(code, c.code) << clientLog_.Text();
        manager_.reset();
    }
}

}  // namespace
