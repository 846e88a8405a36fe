// The flow's answer to each result of the back end, delivered on the test's (the flow's own)
// thread unless a case needs the queue thread.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/Results.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/FlowFixture.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "System/Time/Clock.h"

namespace {

using namespace FlowTesting;
using Kestrin::FlowController;

// The fixture most tests here use. Deliver runs the flow's handler on the calling thread, so a
// test can look at the state, the back end's calls and the journal in its next line, with no
// waiting.
class Results : public FlowTest {
public:
    void SetUp() override {
        FlowTest::SetUp();
        Fresh();
    }
    // A new flow whose error texts are collected from now on.
    void Fresh(const QStringList& arguments = {}) {
        // Make has to come before the connections, since they belong to the flow it creates and
        // none carry over from the previous one. Journal counts start again at zero with the new
        // flow, while the back end's call counts go on, which is why many tests take a count of
        // back-end calls first and compare against it.
        Make(arguments);
        fatal_.clear();
        errors_.clear();
        // With the flow as context object Qt drops the connection when the flow is destroyed and
        // runs the lambda in the flow's thread. A signal sent from that same thread is therefore
        // collected before the emitting call returns.
        QObject::connect(flow_.get(), &FlowController::fatalErrorOccurred, flow_.get(),
                         [this](const QString& text) { fatal_.push_back(text.toStdString()); });
        QObject::connect(flow_.get(), &FlowController::errorOccurred, flow_.get(),
                         [this](const QString& text) { errors_.push_back(text.toStdString()); });
    }

    // Builds one result and passes it through HandleResult as if the back end had sent it. The
    // number in type picks the handler, not the C++ class: UpdateProgressResult serves 2, 10, 12
    // and 37 alike. A new test must therefore pair the number with the class its handler reads.
    template <class Result>
    void Deliver(int type, const std::function<void(Result&)>& fill = nullptr,
                 const std::string& uid = "DRV") {
        Kestrin::Command command;
        command.type = type;
        command.uid = uid;
        Kestrin::ResultHandle handle;
        // Create leaves the result inside the handle and returns a pointer to it, so fill must run
        // before the handle is passed on; fields it doesn't set keep their defaults.
        Result* result = handle.Create<Result>(command);
        if (fill) fill(*result);
        flow_->HandleResult(handle);
    }
    // Hands every result the back end has queued (the scripted answers) to the flow, in order.
    void DeliverQueued() {
        // Answers that a handler causes to be queued while the loop runs are delivered too, so one
        // call follows a whole chain of question and answer. It ends at the first moment the queue
        // is empty, as a wait of 0 doesn't block.
        Kestrin::ResultHandle handle;
        while (backend_.WaitForResult(handle, 0)) flow_->HandleResult(handle);
    }
    std::string State() const { return flow_->GetCurrentStateName(); }
    // Walks all recorded calls and keeps the last of that name, or returns null if there is none.
    // The pointer leads to one static copy, so the next LastCall that finds something overwrites
    // what an earlier one returned; read the arguments before asking again.
    const Call* LastCall(const std::string& name) const {
        static Call found;
        bool any = false;
        for (const Call& call : backend_.Calls())
            if (call.name == name) found = call, any = true;
        return any ? &found : nullptr;
    }

    // The two ways an error is told, each in the order it came: fatal_ for fatalErrorOccurred,
    // errors_ for errorOccurred. Tests often check both, because the right text on the wrong
    // signal is a failure as well.
    std::vector<std::string> fatal_, errors_;
};

// Compared character by character with what the flow emits, including the two spaces after the
// full stop.
const std::string kInternalError =
    "An internal error occurred, please restart.  If problems persist contact customer support.";
const std::string kCommunicationError =
    "A communication error occurred, please restart.  If problems persist contact customer support.";

// ---- Dispatch ---------------------------------------------------------------------------

TEST_F(Results, EachKindReachesItsHandler) {
    // One row per result type, whose number opens the name. A null call or signal is not looked
    // at, but a null nextState demands that the state stays. A row with all three null demands
    // that the result has no effect whatever.
    struct Case {
        const char* name;
        const char* state;  // the state the result arrives in
        // The fixture comes in as a parameter because the rows capture nothing. Deliver must stay
        // public for this: C++ doesn't let a test class reach a protected member of its base
        // through a plain Results reference.
        std::function<void(Results&)> deliver;
        const char* nextState;  // null: unchanged
        const char* call;       // a back-end call the handler makes, or null
        const char* signal;     // a signal it emits, or null
    };
    using namespace Kestrin;
    const Case cases[] = {
        {"2 agent update", "CheckAgent",
         [](Results& t) {
             // Both the complete flag and the finished state are given here; the AgentUpdate test
             // covers progress that is still under way and progress that fails.
             t.Deliver<UpdateProgressResult>(2, [](auto& r) {
                 r.complete = true;
                 r.state = 1004;
             });
         },
         "CheckClient", nullptr, "updateNotImpeded()"},
        {"5 ticket", "InstallOptions",
         [](Results& t) { t.Deliver<InstallTicketResult>(5, [](auto& r) { r.resultUri = "install/DRV"; }); },
         "Installing", nullptr, nullptr},
        {"6 locale", "GameIsReady",
         [](Results& t) { t.Deliver<SelectLocaleResult>(6, [](auto& r) { r.succeeded = true; }); },
         "UpdatingInit", "UpdateGame", nullptr},
        {"7 set-up", "InstallOptions", [](Results& t) { t.Deliver<InstallResult>(7); }, nullptr, nullptr,
         "installSetupAcquired()"},
        {"9 folder", "InstallOptions", [](Results& t) { t.Deliver<InstallResult>(9); }, nullptr, nullptr,
         "installModifyOk()"},
        {"10 install progress", "Installing",
         [](Results& t) { t.Deliver<UpdateProgressResult>(10, [](auto& r) { r.state = 1001; }); }, nullptr,
         nullptr, "gameUpdateProgressed(UpdateProgressData)"},
        {"12 update progress", "Updating",
         [](Results& t) { t.Deliver<UpdateProgressResult>(12, [](auto& r) { r.state = 1002; }); }, nullptr,
         nullptr, "gameIsPlayable(bool)"},
        {"11 version", "CheckVersion",
         [](Results& t) { t.Deliver<VersionResult>(11, [](auto& r) { r.complete = true; }); }, "UpdatingInit",
         nullptr, nullptr},
        {"19 version", "CheckVersion",
         [](Results& t) {
             // Types 11 and 19 both carry a VersionResult. The row before has only complete set
             // and goes to UpdatingInit; needsRebase turns the same answer towards UpdatingRebase.
             t.Deliver<VersionResult>(19, [](auto& r) {
                 r.complete = true;
                 r.needsRebase = true;
             });
         },
         "UpdatingRebase", nullptr, nullptr},
        {"14 cancel", "Canceling",
         [](Results& t) { t.Deliver<DeleteResult>(14, [](auto& r) { r.complete = true; }); }, "Exit", nullptr,
         nullptr},
        {"15 client", "Init",
         [](Results& t) { t.Deliver<KestrinInfoResult>(15, [](auto& r) { r.patchUrl = "http://p/"; }); },
         "CheckInstalled", nullptr, "gotKestrinProductSpecificBlob(QString,QString)"},
        {"16 install info", "CheckInstalled",
         [](Results& t) { t.Deliver<GamePresentResult>(16, [](auto& r) { r.present = true; }); },
         "CheckAgent", nullptr, "requestLoadLocalization(std::string,std::string,std::string)"},
        {"17 localisation", "GameIsReady", [](Results& t) { t.Deliver<GamePresentResult>(17); }, nullptr,
         nullptr, "requestLoadLocalization(std::string,std::string,std::string)"},
        {"18 agent config", "ConfigAgent", [](Results& t) { t.Deliver<ConfigAgentResult>(18); },
         "CheckInstalled", nullptr, nullptr},
        {"20 update start", "UpdatingInit",
         [](Results& t) {
             // 2410 comes with the uri of the task in the way as its text. Here that task is an
             // update, so the flow has no need to start its own and skips on; the UpdateStart test
             // has the uris that are handled otherwise.
             t.Deliver<UpdateResult>(20, [](auto& r) {
                 r.errorCode = 2410;
                 r.errorText = "update/DRV";
             });
         },
         "UpdateSkipped", nullptr, nullptr},
        {"21 launch", "Launching",
         [](Results& t) { t.Deliver<LaunchResult>(21, [](auto& r) { r.succeeded = true; }); }, "Exit",
         nullptr, nullptr},
        {"22 then check", "CheckInstalled", [](Results& t) { t.Deliver<DeleteResult>(22); }, nullptr,
         "CheckGamePresent", nullptr},
        {"23 then update", "UpdatingInit", [](Results& t) { t.Deliver<DeleteResult>(23); }, nullptr,
         "UpdateGame", nullptr},
        {"24 then launch", "Launching", [](Results& t) { t.Deliver<DeleteResult>(24); }, nullptr,
         "LaunchGame", nullptr},
        {"25 then repair", "RepairingInit", [](Results& t) { t.Deliver<DeleteResult>(25); }, nullptr,
         "RepairGame", nullptr},
        {"31 connection", "Updating", [](Results& t) { t.Deliver<ConnectionInfoResult>(31); }, nullptr,
         nullptr, "showConnectionInfo(ConnectionInfo)"},
        {"32 options", "GameIsReady", [](Results& t) { t.Deliver<GetOptionsResult>(32); }, nullptr, nullptr,
         "downloaderPreferencesAcquired(bool,bool,bool,bool)"},
        {"35 launcher update", "CheckClient",
         [](Results& t) { t.Deliver<KestrinUpdateProgressResult>(35, [](auto& r) { r.complete = true; }); },
         nullptr, nullptr, "kestrinIsReady()"},
        {"36 repair start", "RepairingInit", [](Results& t) { t.Deliver<UpdateResult>(36); }, "Repairing",
         nullptr, nullptr},
        {"37 repair progress", "Repairing",
         [](Results& t) { t.Deliver<UpdateProgressResult>(37, [](auto& r) { r.state = 1002; }); }, nullptr,
         nullptr, "repairProgressed(Kestrin::UpdateProgressData)"},
        {"38 then locale", "GameIsReady", [](Results& t) { t.Deliver<DeleteResult>(38); }, nullptr,
         "SelectLocale", nullptr},
        {"41 background progress", "BackgroundDL",
         [](Results& t) {
             // Without downloadComplete the same result leaves the flow in BackgroundDL, as the
             // BackgroundDownloadAndSmallResults test shows.
             t.Deliver<BackfillProgressResult>(41, [](auto& r) { r.downloadComplete = true; });
         },
         "GameIsReady", nullptr, nullptr},
        {"other", "GameIsReady", [](Results& t) { t.Deliver<CommandResult>(3); }, nullptr, nullptr, nullptr},
    };
    // Each row gets its own flow, put straight into the state the result is meant for, so rows
    // don't depend on each other's order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        flow_->SetStateForTesting(c.state, std::string(c.state) == "Init" ? 1 : 0);
        // All three counts are taken after the state is set and before the delivery, so calls or
        // signals caused by entering the state are not put down to the handler.
        const size_t calls = backend_.Calls().size();
        const size_t made = c.call ? backend_.CountOf(c.call) : 0;
        const size_t noted = journal_->Noted().size();
        c.deliver(*this);
        // The state is checked in every row; where nextState is null it must still be the one the
        // result arrived in.
        EXPECT_EQ(State(), c.nextState ? c.nextState : c.state);
        if (c.call) {
            // Exactly one more call, so a handler that asks twice fails here, whereas a signal
            // below need only appear at least once.
            EXPECT_EQ(backend_.CountOf(c.call), made + 1);
        }
        // Cuts off the signals noted before the delivery. The cast is there because iterator
        // offsets are signed while the count is a size_t.
        const std::vector<std::string> after(journal_->Noted().begin() + long(noted),
                                             journal_->Noted().end());
        if (c.signal) {
            EXPECT_NE(std::find(after.begin(), after.end(), c.signal), after.end());
        }
        // Applies to the row with type 3, which no handler of the flow acts on: no back-end call
        // of any name and no signal at all may follow.
        if (!c.call && !c.signal && !c.nextState) {
            EXPECT_EQ(backend_.Calls().size(), calls);
            EXPECT_TRUE(after.empty());
        }
        // None of the rows is a fatal case, not even the update start that carries an error code.
        // The journal is new in each round, so a plain zero is enough.
        EXPECT_EQ(journal_->CountOf("fatalErrorOccurred(QString)"), 0u);
        // Empties the back end's record, which Fresh alone leaves standing, before the next row.
        backend_.Clear();
    }
}

// A failed request reaches the flow as a queued failure instead of a result. The flow must turn it
// into a text for the user and go on handling results, which the last part proves on the queue
// thread.
TEST_F(Results, EngineExceptionsBecomeTextsAndTheNextResultIsStillHandled) {
    // The code picks the text: 6 gives the internal error, 7 and 8 the communication error. The
    // rows hold pointers to the two constants, which outlive the table.
    struct Case {
        int code;
        const std::string* text;
    } cases[] = {{6, &kInternalError}, {7, &kCommunicationError}, {8, &kCommunicationError}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fatal_.clear();
        const LogMark mark;
        // The failure is queued for type 19, but its message is not what the user sees: the fixed
        // text goes to the signal, the message only to the log.
        backend_.PushFailure(19, c.code, "the request failed");
        DeliverQueued();
        // An ASSERT, since the next line reads the first element and must not run on an empty
        // list.
        ASSERT_EQ(fatal_.size(), 1u);
        EXPECT_EQ(fatal_[0], *c.text);
        // The log keeps what the user's text leaves out: the numeric code in brackets and, checked
        // next, the message on a line of its own.
        EXPECT_NE(LinesWith(mark.Since(), "EngineException")
                      .find("EngineException (" + std::to_string(c.code) + ")"),
                  std::string::npos);
        EXPECT_NE(mark.Since().find("\nthe request failed\n"), std::string::npos);
    }
    // An empty holder: a result is missing.
    fatal_.clear();
    Kestrin::ResultHandle empty;
    // HandleResult must cope with a handle that holds nothing and tells it like a lost connection.
    flow_->HandleResult(empty);
    ASSERT_EQ(fatal_.size(), 1u);
    EXPECT_EQ(fatal_[0], kCommunicationError);

    // On the queue thread: a failure, then a good result that moves the flow on.
    Fresh();
    flow_->Start();
    // Waits until the started flow has asked for the client information, so that the answers
    // pushed next meet a flow that expects type 15.
    ASSERT_TRUE(backend_.WaitForCalls("RefreshKestrinInfo", 1));
    // The failure goes in first. If it ended the queue thread, the good result behind it would
    // never be handled and the wait for enteredCheckInstalledState() below would fail.
    backend_.PushFailure(15, 8, "Missing Install Data");
    backend_.Push<Kestrin::KestrinInfoResult>(15, [](auto& r) { r.patchUrl = "http://p/"; });
    ASSERT_TRUE(journal_->WaitFor("enteredCheckInstalledState()"));
    // One text in all: the failure was told once and the good result after it added nothing.
    EXPECT_EQ(fatal_, std::vector<std::string>{kCommunicationError});
}

// ---- Client information -----------------------------------------------------------------

TEST_F(Results, ClientInformation) {
    // Both halves use the same flow. The first result has no patchUrl and is refused, the second
    // is full and accepted, which shows that a refusal leaves the flow able to take a later
    // answer.
    flow_->SetStateForTesting("Init", 1);
    Deliver<Kestrin::KestrinInfoResult>(15, [](auto& r) { r.launchPath = "/Apps/L.app"; });
    EXPECT_EQ(fatal_, std::vector<std::string>{"Failed to retrieve Vexmoor Launcher properties."});
    // The crash set-up must not run on a refused answer; after the good one the count is 1, so it
    // ran exactly once.
    EXPECT_EQ(g_crashSetUps, 0);
    EXPECT_EQ(State(), "Init");

    // Connected only now, so the two strings can come only from the second result. They are
    // captured by reference and must live as long as deliveries go on, which they do as locals of
    // the test.
    QString ui, global;
    QObject::connect(flow_.get(), &FlowController::gotKestrinProductSpecificBlob, flow_.get(),
                     [&](const QString& a, const QString& b) { ui = a, global = b; });
    Deliver<Kestrin::KestrinInfoResult>(15, [](auto& r) {
        r.patchUrl = "http://eu.patch.example/";
        r.launchPath = "/Apps/L.app";
        r.uiMode = "classic";
        // The value is text, not a bool, and reaches the signal as the same text.
        r.allowGlobalPlay = "true";
    });
    // The accepted answer is also stored where GetClientInfo finds it, outside the flow object, so
    // other code can read the patch address and launch path later.
    EXPECT_EQ(Kestrin::GetClientInfo().patchUrl, "http://eu.patch.example/");
    EXPECT_EQ(Kestrin::GetClientInfo().launchPath, "/Apps/L.app");
    EXPECT_EQ(g_crashSetUps, 1);
    EXPECT_EQ(ui, "classic");
    EXPECT_EQ(global, "true");
    EXPECT_EQ(State(), "CheckInstalled");
}

// ---- Install information ----------------------------------------------------------------

// Time that only the test's own thread moves, by sleeping on it: the log's idle thread, which
// sleeps on the installed clock too, waits in real time and moves nothing.
class TestThreadClock : public Vexmoor::Time::ClockSource {
public:
    uint64_t ReadTicks() override { return ticks_.load(); }
    // A ratio of 1 to 1 makes one tick one nanosecond. Sleep relies on this when it adds
    // nanoseconds straight to the ticks.
    void ReadTimebase(uint32_t* numerator, uint32_t* denominator) override { *numerator = *denominator = 1; }
    // Wall time is a fixed start plus the ticks, so both kinds of time move together and by the
    // same amount.
    int64_t ReadUnixNanoseconds() override { return 1'700'000'000'000'000'000 + int64_t(ticks_.load()); }
    void Sleep(uint64_t nanoseconds) override {
        // Decides by the calling thread. The owner's sleep returns at once and only moves the
        // time, so ten seconds of waiting cost the test almost nothing.
        if (std::this_thread::get_id() == owner_) {
            ticks_ += nanoseconds;
        } else {
            // Other threads really sleep, but for 10 ms at most: a request for 500 ms waits 10 ms.
            // They thus neither spin nor hold up the end of the test, and the clock doesn't move.
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<uint64_t>(nanoseconds, 10'000'000)));
        }
    }

private:
    // Atomic because other threads may read the time while the test's thread adds to it.
    std::atomic<uint64_t> ticks_{1'000'000'000};
    // Taken when the object is built, so the clock must be created on the thread that is meant to
    // move it.
    std::thread::id owner_ = std::this_thread::get_id();
};

// Scripts the back end to answer each CheckGamePresent with a game that is present and has a
// running session. The answer is queued during the call itself, so a flow that asks again from its
// handler finds the next answer waiting in DeliverQueued.
void AnswerGameRunning(ScriptedBackend& backend) {
    backend.On("CheckGamePresent", [](ScriptedBackend& b, const Call&) {
        b.Push<Kestrin::GamePresentResult>(16, [](auto& r) {
            r.present = true;
            r.sessionPid = 4242;
        });
    });
}

TEST_F(Results, ARunningGameIsAskedForAgainForTenSeconds) {
    // Declared before the scope that installs it, because locals are destroyed in reverse: the
    // clock must still exist while it is being uninstalled.
    TestThreadClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    AnswerGameRunning(backend_);
    flow_->SetStateForTesting("CheckInstalled");
    const LogMark mark;
    // Asks the first question directly; all the later ones come from the flow's handler while
    // DeliverQueued runs.
    flow_->CheckInstalled();
    // Each answer makes the flow sleep 500 ms on the installed clock and ask again. The answer at
    // 10.0 s is still retried, since 0 to 10 s in half-second steps makes 21; the one at 10.5 s is
    // not, and ends the wait with the error.
    DeliverQueued();
    // Asked at 0 s, then after each 500 ms pause up to 10 s: 21 answers retried, the 22nd ends it.
    EXPECT_EQ(backend_.CountOf("CheckGamePresent"), 22u);
    // Told once at the end of the wait, not for each of the 22 answers.
    EXPECT_EQ(fatal_.size(), 1u);
    EXPECT_EQ(fatal_.at(0), QString("%1 is already running.").arg(Kestrin::GetProductName()).toStdString());
    EXPECT_NE(
        LinesWith(mark.Since(), "[FlowController] Could not start client, as the game was already running."),
        "");

    // A second flow in the process does not wait again.
    Fresh();
    // One question is added, 22 to 23, and its answer brings the error at once. That the wait was
    // used up is therefore remembered outside the flow object, as this flow is new.
    flow_->CheckInstalled();
    DeliverQueued();
    EXPECT_EQ(backend_.CountOf("CheckGamePresent"), 23u);
    EXPECT_EQ(fatal_.size(), 1u);

    // Unless the installation is checked again, which starts the wait anew.
    flow_->RecheckInstallation();
    // The reset gives another full round of 22 questions. fatal_ goes from 1 to 2 because no Fresh
    // has cleared it in between.
    DeliverQueued();
    EXPECT_EQ(backend_.CountOf("CheckGamePresent"), 23u + 22u);
    EXPECT_EQ(fatal_.size(), 2u);
}

// The session is running as in the test before, but supportsMultibox lets the flow pass on
// straight away, without one more question to the back end.
TEST_F(Results, AGameThatAllowsSeveralCopiesIsNotWaitedFor) {
    flow_->SetStateForTesting("CheckInstalled");
    Deliver<Kestrin::GamePresentResult>(16, [](auto& r) {
        r.present = true;
        r.sessionPid = 4242;
        r.supportsMultibox = true;
    });
    EXPECT_EQ(State(), "CheckAgent");
    EXPECT_EQ(backend_.CountOf("CheckGamePresent"), 0u);
}

TEST_F(Results, InstallInformationDecidesTheWay) {
    // Put together at run time because the product's name is part of it. It is declared before the
    // table, whose row points into this string and needs it alive.
    const std::string kNotInstalled =
        Kestrin::GetProductName().toStdString() +
        " is not installed.  Please install it with its setup program, then start it again.";
    // The result always names /Games/DRV, so requested alone makes the difference for a game that
    // was found: the same or an empty folder goes on to CheckAgent, another one to ConfigAgent.
    // When not found, mode 2 leads to the install, a requested folder to ConfigAgent, and neither
    // of them to the fatal text. A conflict comes before all of this.
    struct Case {
        const char* name;
        bool present;
        std::string requested;  // the game's requested install location
        int mode;
        bool conflict;
        const char* state;  // where the flow goes from CheckInstalled
        const char* fatal;
    } cases[] = {
        {"found where asked", true, "/Games/DRV", 0, false, "CheckAgent", nullptr},
        {"found, none asked", true, "", 0, false, "CheckAgent", nullptr},
        {"found elsewhere", true, "/Other/DRV", 0, false, "ConfigAgent", nullptr},
        {"not found, installer", false, "", 2, false, "InstallWelcome", nullptr},
        {"not found, folder asked", false, "/Games/DRV", 1, false, "ConfigAgent", nullptr},
        {"not found", false, "", 1, false, "CheckInstalled", kNotInstalled.c_str()},
        {"a task in the way", true, "", 0, true, "CheckInstalled", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // Set after Fresh, as the mode belongs to the flow that was just created.
        flow_->SetApplicationMode(c.mode);
        Game()->gamePath = c.requested;
        // Starts as not installed in every row, so a true afterwards can only come from the
        // result.
        Game()->installed = false;
        flow_->SetStateForTesting("CheckInstalled");
        const size_t resolves = backend_.CountOf("ResolveConflict");
        Deliver<Kestrin::GamePresentResult>(16, [&](auto& r) {
            r.present = c.present;
            r.installDir = "/Games/DRV";
            r.updateInProgress = c.conflict;
            r.errorText = c.conflict ? "update/DRV" : "";
        });
        EXPECT_EQ(State(), c.state);
        // The conflict row tells nothing either: the flow stays in CheckInstalled and resolves the
        // conflict quietly.
        EXPECT_EQ(fatal_.size(), c.fatal ? 1u : 0u);
        if (c.fatal) {
            EXPECT_EQ(fatal_[0], c.fatal);
        }
        if (c.conflict) {
            EXPECT_EQ(backend_.CountOf("ResolveConflict"), resolves + 1);
            // The kind is the type of the result that comes once the conflict is resolved, and so
            // says what is tried again. Type 22 makes the flow ask CheckGamePresent anew, as the
            // dispatch table shows; 23 updates, 24 launches, 25 repairs and 38 selects the locale.
            EXPECT_EQ(LastCall("ResolveConflict")->args.at("kind"), "22");
            EXPECT_EQ(LastCall("ResolveConflict")->args.at("uri"), "update/DRV");
            // The result did say present, but with a task in the way nothing of it is taken over.
            EXPECT_FALSE(Game()->installed);
        }
        if (c.present && !c.conflict) {
            EXPECT_TRUE(Game()->installed);
            // A game that was found also sets the application mode: the rows start with 0 and end
            // with 1.
            EXPECT_EQ(flow_->GetApplicationMode(), 1);
        }
    }
}

// Follows each value of the install information into the game or the signal. Several are changed
// on the way: a progress of 1.0 becomes fullyUpdated, an available background download becomes a
// pending one, and the patch address becomes a region.
TEST_F(Results, AFoundGameKeepsTheAgentsValues) {
    std::string locale, asset, region;
    // Connected before the delivery, since the signal goes out while the result is being handled.
    QObject::connect(flow_.get(), &FlowController::requestLoadLocalization, flow_.get(),
                     [&](const std::string& l, const std::string& a, const std::string& r) {
                         locale = l, asset = a, region = r;
                     });
    flow_->SetStateForTesting("CheckInstalled");
    Deliver<Kestrin::GamePresentResult>(16, [](auto& r) {
        r.present = true;
        r.currentVersion = 77;
        r.expansionLevel = 2;
        r.installDir = "/Games/DRV";
        r.publicTestInstallDir = "/Games/DRV PTR";
        r.installedLocales = {"enUS", "deDE"};
        r.displayLocales = {"enUS"};
        // 1.0 means nothing is left to download, which is what sets fullyUpdated below.
        r.updateProgress = 1.0;
        r.selectedLocale = "deDE";
        r.selectedAssetLocale = "deDE";
        r.patchUrl = "http://eu.patch.example/patch";
        r.backgroundDownloadAvailable = true;
    });
    const Kestrin::Game& game = *Game();
    EXPECT_EQ(game.installedVersion, 77u);
    EXPECT_EQ(game.expansionLevel, 2u);
    EXPECT_EQ(game.installDir, "/Games/DRV");
    EXPECT_EQ(game.publicTestInstallDir, "/Games/DRV PTR");
    EXPECT_EQ(game.installLanguages, (std::vector<std::string>{"enUS", "deDE"}));
    EXPECT_EQ(game.displayLanguages, (std::vector<std::string>{"enUS"}));
    EXPECT_TRUE(game.fullyUpdated);
    EXPECT_TRUE(game.backgroundDownloadPending);
    EXPECT_EQ(locale, "deDE");
    EXPECT_EQ(asset, "deDE");
    // Compared with GetPatchRegion itself, so the test fixes that the region is derived from this
    // address, not how it is spelled.
    EXPECT_EQ(region, Kestrin::GetPatchRegion("http://eu.patch.example/patch"));
}

// ---- Versions, update start, launch --------------------------------------------------------

TEST_F(Results, VersionCheck) {
    // The update is skipped only if the answer is complete, needs no rebase, is playable, has its
    // patch applied and the game was already fully updated. Each UpdatingInit row takes away just
    // one of the last three. A needed rebase wins even when all else is done, and an incomplete
    // answer leaves the flow waiting in CheckVersion.
    struct Case {
        bool complete, rebase, playable, fully, applied;
        const char* state;
    } cases[] = {
        {true, false, true, true, true, "UpdateSkipped"},   {true, false, true, false, true, "UpdatingInit"},
        {true, false, false, true, true, "UpdatingInit"},   {true, false, true, true, false, "UpdatingInit"},
        {true, true, true, true, true, "UpdatingRebase"},   {false, false, true, true, true, "CheckVersion"},
        {false, true, false, false, false, "CheckVersion"},
    };
    for (const Case& c : cases) {
        Fresh();
        // The one condition that is read from the game and not from the version result.
        Game()->fullyUpdated = c.fully;
        flow_->SetStateForTesting("CheckVersion");
        Deliver<Kestrin::VersionResult>(19, [&](auto& r) {
            r.complete = c.complete;
            r.needsRebase = c.rebase;
            r.playable = c.playable;
            r.patchApplicationComplete = c.applied;
            r.localVersion = 12;
            r.build = 345;
        });
        EXPECT_EQ(State(), c.state) << c.complete << c.rebase << c.playable << c.fully << c.applied;
        // The versions are stored in every row, the incomplete ones included, so they don't wait
        // for the flow to move on.
        EXPECT_EQ(Game()->installedVersion, 12u);
        EXPECT_EQ(Game()->buildNumber, 345u);
    }
}

TEST_F(Results, UpdateStart) {
    // With 2410 the uri decides. A repair in it, whatever its case and with or without a leading
    // slash, is resolved and the update tried again; an update in it counts as the work already
    // being done and is skipped. The codes 0 and 2000 leave the flow in UpdatingInit with no call
    // made.
    struct Case {
        int code;
        const char* uri;
        const char* state;
        bool resolved;
    } cases[] = {
        {2410, "/Repair/DRV", "UpdatingInit", true},
        {2410, "gamesession/REPAIR", "UpdatingInit", true},
        {2410, "/update/DRV", "UpdateSkipped", false},
        {0, "", "UpdatingInit", false},
        {2000, "", "UpdatingInit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        Fresh();
        flow_->SetStateForTesting("UpdatingInit");
        const size_t resolves = backend_.CountOf("ResolveConflict");
        Deliver<Kestrin::UpdateResult>(20, [&](auto& r) {
            r.errorCode = c.code;
            r.errorText = c.uri;
        });
        EXPECT_EQ(State(), c.state);
        // Counted against the value before the delivery, because the back end's record grows over
        // all rows.
        EXPECT_EQ(backend_.CountOf("ResolveConflict"), resolves + (c.resolved ? 1 : 0));
        if (c.resolved) {
            // 23 is the type that makes the flow call UpdateGame again after the conflict is gone.
            EXPECT_EQ(LastCall("ResolveConflict")->args.at("kind"), "23");
        }
    }
    // The installed folder is gone.
    Fresh();
    flow_->SetStateForTesting("UpdatingInit");
    const LogMark mark;
    // A missing game folder ends the flow, yet the text goes out as an ordinary error and not as a
    // fatal one.
    Deliver<Kestrin::UpdateResult>(20, [](auto& r) { r.errorCode = 703; });
    EXPECT_EQ(errors_, std::vector<std::string>{
                           Kestrin::GetInstallNotStartedText(Kestrin::GetProductName()).toStdString()});
    EXPECT_NE(mark.Since().find(
                  "[FlowController] Could not update game, as the installed game directory was not found.\n"),
              std::string::npos);
    EXPECT_EQ(State(), "Exit");
}

TEST_F(Results, Launch) {
    // A failed start is told and the game is ready to be started again; the launcher stays.
    struct Case {
        // None of the rows sets succeeded, so each is a failed start. 2115 has the Agent's own
        // text, 2000 and even 0 are told as a game that is already running, and 2410 is told not
        // at all, since the launch is tried again once the conflict is resolved.
        int code;
        const char* state;
        std::string told;
        bool resolved;
    } cases[] = {
        {2115, "GameIsReady", Kestrin::GetAgentErrorText(2115, "").toStdString(), false},
        {2410, "Launching", "", true},
        {2000, "GameIsReady", "Game is already running.", false},
        {0, "GameIsReady", "Game is already running.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Fresh();
        flow_->SetStateForTesting("Launching");
        const size_t resolves = backend_.CountOf("ResolveConflict");
        // Taken after the state is set, so the one showUI() expected below is the one the failed
        // start causes. It comes in the conflict row too.
        const size_t shown = journal_->CountOf("showUI()");
        Deliver<Kestrin::LaunchResult>(21, [&](auto& r) {
            r.errorCode = c.code;
            r.errorText = "/gamesession/DRV";
        });
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(journal_->CountOf("showUI()"), shown + 1);
        EXPECT_TRUE(fatal_.empty());
        // An empty text in the table stands for no error at all, not for an error with an empty
        // text.
        EXPECT_EQ(errors_, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
        EXPECT_EQ(backend_.CountOf("ResolveConflict"), resolves + (c.resolved ? 1 : 0));
        if (c.resolved) {
            EXPECT_EQ(LastCall("ResolveConflict")->args.at("kind"), "24");
        }
    }
}

// ---- Install set-up -----------------------------------------------------------------------

TEST_F(Results, InstallSetUpErrors) {
    // The location appears in the text for 2211 and the patch address, set next, in the text for
    // 2311, so both must be in place before any delivery.
    Game()->installDataLocation = "http://cdn.example/drv/install.db";
    Kestrin::SetClientInfo({"http://us.patch.example/", ""});
    // Three outcomes: folder errors 2211 and 2311 are told and lead back to the welcome, media
    // error 702 quietly submits the media path again, and the other media errors are told and have
    // the installation checked again. No row is fatal.
    struct Case {
        int first;  // the Agent's error, in the folder part
        int media;  // the install media's error
        std::string fatal, error;
        bool mediaAgain, recheck;
        bool welcome = false;  // back on the welcome, from which the install is tried again
    } cases[] = {
        {2211, 0, "",
         Kestrin::GetInstallFileDownloadFailedText("http://cdn.example/drv/install.db").toStdString(), false,
         false, true},
        {2311, 0, "",
         Kestrin::GetCommunicationFailedText("Vexmoor Launcher", "http://us.patch.example/").toStdString(),
         false, false, true},
        {0, 702, "", "", true, false},
        {0, 800, "",
         QString(
             "The %1 Setup program cannot run while it is in a folder that has special characters in its "
             "name "
             "(such as question marks). Please move it to a different folder (or rename the folder) and try "
             "again.")
             .arg(Kestrin::GetProductName())
             .toStdString(),
         false, true},
        {0, 802, "", Kestrin::GetInsertDiscText(Kestrin::GetProductName()).toStdString(), false, true},
        {0, 806, "", Kestrin::GetNoFolderPermissionText().toStdString(), false, true},
        {0, 807, "", Kestrin::GetInstallDataMissingText(Kestrin::GetProductName()).toStdString(), false,
         true},
        {0, 812, "", "Unknown Tome Path Error (812)", false, true},
    };
    // One flow serves all rows, without a Fresh. That is why the lists are emptied by hand, the
    // counts are compared with those before, and the state is set again each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.media));
        fatal_.clear();
        errors_.clear();
        const size_t media = backend_.CountOf("SubmitTomePath");
        const size_t checks = backend_.CountOf("CheckGamePresent");
        const size_t setupErrors = journal_->CountOf("installSetupErrorOccurred()");
        flow_->SetStateForTesting("InstallOptions");
        Deliver<Kestrin::InstallResult>(7, [&](auto& r) {
            r.folderError = c.first;
            r.tomeError = c.media;
        });
        EXPECT_EQ(fatal_, c.fatal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fatal});
        EXPECT_EQ(errors_, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(backend_.CountOf("SubmitTomePath"), media + (c.mediaAgain ? 1 : 0));
        EXPECT_EQ(backend_.CountOf("CheckGamePresent"), checks + (c.recheck ? 1 : 0));
        // Sent once whenever the set-up is given up, by a recheck or a return to the welcome, but
        // not for 702, where it goes on.
        EXPECT_EQ(journal_->CountOf("installSetupErrorOccurred()"),
                  setupErrors + (c.recheck || c.welcome ? 1 : 0));
        // A plain zero over the whole run: no answer with an error may also report the set-up as
        // acquired.
        EXPECT_EQ(journal_->CountOf("installSetupAcquired()"), 0u);
        if (c.welcome) {
            EXPECT_EQ(flow_->GetCurrentStateName(), "InstallWelcome");
        }
    }
    // Without a location the text names none, not an empty "()".
    Game()->installDataLocation.clear();
    errors_.clear();
    flow_->SetStateForTesting("InstallOptions");
    // The same error as in the first row, now with the location cleared, switches to a text that
    // has no place for one.
    Deliver<Kestrin::InstallResult>(7, [&](auto& r) { r.folderError = 2211; });
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], Kestrin::GetDownloadErrorText().toStdString());
    EXPECT_EQ(errors_[0].find("()"), std::string::npos);
}

TEST_F(Results, InstallSetUpTakesTheFoldersAndLanguages) {
    // The game's own folder comes before the one in the result. With both empty, the legacy folder
    // from the command line is used unless it lies in the bin, and otherwise the default. For
    // languages the game's own come first, then the selected ones, then all available ones, not
    // merely the default enUS.
    struct Case {
        const char* name;
        std::string installDir;  // the game's before
        std::string resultDir;
        QStringList arguments;
        std::vector<std::string> installLanguages, selected;
        std::string expectedDir;
        std::vector<std::string> expectedLanguages;
    } cases[] = {
        {"the game's own folder stays", "/Mine", "/Agents", {}, {}, {"deDE"}, "/Mine", {"deDE"}},
        {"the Agent's folder", "", "/Agents", {}, {}, {}, "/Agents", {"enUS", "deDE"}},
        {"the default folder", "", "", {}, {"frFR"}, {"deDE"}, "/Base/Dravoth", {"frFR"}},
        {"a legacy folder", "", "", {"--legacy_install_path=/Old/DRV"}, {}, {}, "/Old/DRV", {"enUS", "deDE"}},
        {"a legacy folder in the bin",
         "",
         "",
         {"--legacy_install_path=/Volumes/x/.Trashes/DRV"},
         {},
         {},
         "/Base/Dravoth",
         {"enUS", "deDE"}},
    };
    // The legacy folder is read for the retail products only: the product's own specifics.
    Kestrin::InstallProductSpecificFactory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The legacy folder is a command-line argument, so it has to be given when the flow is
        // made and can't be set later.
        Fresh(c.arguments);
        Kestrin::Game& game = *Game();
        game.installDir = c.installDir;
        game.installLanguages = c.installLanguages;
        const LogMark mark;
        Deliver<Kestrin::InstallResult>(7, [&](auto& r) {
            r.gameDir = c.resultDir;
            // Ends in a slash while dirname has none; the joined default must come out as
            // /Base/Dravoth with a single slash.
            r.defaultFolder = "/Base/";
            r.dirname = "Dravoth";
            // 7 times 2^32, that is 30064771072 bytes. It would become 0 if any step cut it to 32
            // bits.
            r.requiredSpace = int64_t(7) << 32;
            r.availableLanguages = {"enUS", "deDE"};
            r.defaultLanguages = {"enUS"};
            r.selectedLanguages = c.selected;
        });
        EXPECT_EQ(game.installDir, c.expectedDir);
        EXPECT_EQ(game.defaultInstallDir, "/Base/Dravoth");
        EXPECT_EQ(game.defaultGameDirName, "Dravoth");
        EXPECT_EQ(game.requiredSpace, int64_t(7) << 32);
        EXPECT_EQ(game.availableLanguages, (std::vector<std::string>{"enUS", "deDE"}));
        // The display languages come from the default ones, unlike the install languages checked
        // next.
        EXPECT_EQ(game.displayLanguages, (std::vector<std::string>{"enUS"}));
        EXPECT_EQ(game.installLanguages, c.expectedLanguages);
        EXPECT_EQ(journal_->CountOf("installSetupAcquired()"), 1u);
        EXPECT_NE(mark.Since().find(
                      "[FlowController] Install setup acquired\n\tInstall Directory[" + c.expectedDir +
                      "]\n\tDefault Directory[/Base/Dravoth]\n\tDefault Game Directory[Dravoth]\n\tRequired "
                      "Space[30064771072]\n"),
                  std::string::npos)
            << mark.Since();
    }
}

TEST_F(Results, InstallTicketAndFolder) {
    // With migrate set, an accepted ticket leads to InstallingRebase; without it the dispatch
    // table shows the same ticket going to Installing.
    Game()->migrate = true;
    flow_->SetStateForTesting("InstallOptions");
    Deliver<Kestrin::InstallTicketResult>(5, [](auto& r) { r.resultUri = "install/DRV"; });
    EXPECT_EQ(State(), "InstallingRebase");

    // Starts at -1 because 0 is a value the signal really passes, and the test has to tell it from
    // no signal.
    int code = -1;
    std::string dir;
    QObject::connect(flow_.get(), &FlowController::installTicketFailed, flow_.get(),
                     [&](int c, const QString&, const std::string& d) { code = c, dir = d; });
    flow_->SetStateForTesting("InstallOptions");
    const LogMark mark;
    // No resultUri and no error code either: the missing uri alone makes the ticket a failure,
    // told with code 0 and the folder from the result.
    Deliver<Kestrin::InstallTicketResult>(5, [](auto& r) { r.gameDir = "/G"; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir, "/G");
    EXPECT_NE(mark.Since().find("[FlowController] Install failed to start, but the error was unknown.\n"),
              std::string::npos);
    // An error in another part of the answer, here the language, is passed on as the code. After
    // both failures the flow is still in InstallOptions, so another ticket can be sent.
    Deliver<Kestrin::InstallTicketResult>(5, [](auto& r) { r.languageError = 808; });
    EXPECT_EQ(code, 808);
    EXPECT_EQ(State(), "InstallOptions");

    int folderError = 0;
    QObject::connect(flow_.get(), &FlowController::installModifyHasError, flow_.get(),
                     [&](int c, const QString&, const std::string&) { folderError = c; });
    Deliver<Kestrin::InstallResult>(9, [](auto& r) {
        r.folderError = 804;
        r.gameDir = "/Bad?";
    });
    EXPECT_EQ(folderError, 804);
    // A refused folder must not reach the game, or the next ticket would ask for it again.
    EXPECT_NE(Game()->installDir, "/Bad?");
    // Whoever hears the change was taken (the options screen, which then sends its waiting
    // ticket with the game's folder) finds the new folder already there.
    std::string heard;
    QObject::connect(flow_.get(), &FlowController::installModifyOk, flow_.get(),
                     [&] { heard = Game()->installDir; });
    // The listener reads the game's folder during the signal itself, so this fails if the folder
    // is stored only after installModifyOk has gone out.
    Deliver<Kestrin::InstallResult>(9, [](auto& r) { r.gameDir = "/Good"; });
    EXPECT_EQ(Game()->installDir, "/Good");
    EXPECT_EQ(heard, "/Good");
    // One for the whole test: the accepted folder sent it, the refused one did not.
    EXPECT_EQ(journal_->CountOf("installModifyOk()"), 1u);
}

// The Agent answers a folder with the whole form, whose agreement the folder request leaves
// unaccepted (701) until the ticket accepts it: a folder answer is judged by the rest.
TEST_F(Results, AFolderAnswerIsNotFailedByTheAgreementTheTicketAccepts) {
    // Only 701 is passed over. Errors in the folder or media part still count and are the ones
    // reported, and another code in the agreement's field, such as 703, is a failure of its own.
    struct Case {
        const char* name;
        int32_t eula, folder, tome;
        int32_t error;  // 0: accepted
    } cases[] = {
        {"the agreement not yet accepted", 701, 0, 0, 0},
        {"its folder refused as well", 701, 804, 0, 804},
        {"the media missing as well", 701, 0, 807, 807},
        {"the agreement's own fault", 703, 0, 0, 703},
    };
    int code = 0;
    QObject::connect(flow_.get(), &FlowController::installModifyHasError, flow_.get(),
                     [&](int c, const QString&, const std::string&) { code = c; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to 0 before each delivery, so an accepted row that expects 0 proves that no error
        // signal came.
        code = 0;
        const size_t ok = journal_->CountOf("installModifyOk()");
        // Emptied so that the last check can tell a folder taken from this answer from one left by
        // the row before.
        Game()->installDir.clear();
        flow_->SetStateForTesting("InstallOptions");
        Deliver<Kestrin::InstallResult>(9, [&](auto& r) {
            r.eulaError = c.eula;
            r.folderError = c.folder;
            r.tomeError = c.tome;
            r.gameDir = "/Games/DRV";
        });
        EXPECT_EQ(code, c.error);
        EXPECT_EQ(journal_->CountOf("installModifyOk()"), ok + (c.error == 0 ? 1 : 0));
        EXPECT_EQ(Game()->installDir, c.error == 0 ? "/Games/DRV" : "");
    }
}

// ---- Game progress ------------------------------------------------------------------------

TEST_F(Results, RebaseDoneAndUpdatingGameGoOutOncePerUpdate) {
    flow_->SetStateForTesting("UpdatingRebase");
    const LogMark mark;
    // Sends the same report each time except for its state, so any difference in what follows is
    // due to the state or to what was already sent.
    auto progress = [this](int state) {
        Deliver<Kestrin::UpdateProgressResult>(12, [&](auto& r) {
            r.state = state;
            r.thresholds = {0.3, 0.6};
            r.downloadCurrent = {1, 0, 0};
            r.downloadTotal = {10, 20, 30};
        });
    };
    // The first report of running progress ends the rebase and moves the flow to Updating.
    progress(1002);
    EXPECT_EQ(State(), "Updating");
    progress(1003);
    // The repeated report must send neither action a second time; the checks below count one of
    // each over all three reports.
    progress(1003);
    const std::string log = mark.Since();
    EXPECT_EQ(LinesWith(log, "OnAction rebase done"), "OnAction rebase done\n");
    EXPECT_EQ(LinesWith(log, "OnAction updating game"), "OnAction updating game\n");
    EXPECT_EQ(backend_.CountOf("RefreshGamePresent"), 1u);
    EXPECT_EQ(journal_->CountOf("switchToUpdateUI()"), 1u);
    // A new update sends them again.
    flow_->StartGameUpdate();
    progress(1003);
    EXPECT_EQ(LinesWith(mark.Since(), "OnAction rebase done"),
              "OnAction rebase done\nOnAction rebase done\n");
    EXPECT_EQ(backend_.CountOf("RefreshGamePresent"), 2u);
}

TEST_F(Results, AFailedProgressEndsTheFlowAndNothingElseOfItIsDone) {
    // A failure is known by the state alone, as with 1201 and code 0, or by the code alone, as
    // with 2600 while the state is still 1002. The Agent's message is shown up to 500 characters;
    // at 501 a general text takes its place.
    struct Case {
        int state, code;
        std::string message, shown;
    } cases[] = {
        {1201, 0, "", Kestrin::GetAgentErrorText(0, "").toStdString()},
        {1002, 2600, "Disk on fire.", "Disk on fire."},
        {1002, 2600, std::string(500, 'x'), std::string(500, 'x')},
        {1002, 2600, std::string(501, 'x'), Kestrin::GetUnexpectedInstallErrorText().toStdString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        // Autoplay, a progress of 0.5 past the threshold 0.3, playable and complete are all set,
        // so every step a good report could cause would happen here if the failure did not come
        // first.
        Fresh({"--autoplay=1"});
        flow_->SetStateForTesting("UpdatingRebase");
        Deliver<Kestrin::UpdateProgressResult>(12, [&](auto& r) {
            r.state = c.state;
            r.errorCode = c.code;
            r.errorText = c.message;
            r.thresholds = {0.3};
            r.progress = 0.5;
            r.playable = true;
            r.complete = true;
        });
        EXPECT_EQ(fatal_, std::vector<std::string>{c.shown});
        EXPECT_EQ(State(), "UpdatingRebase");  // no "rebase done", "play requested" nor "update complete"
        EXPECT_EQ(journal_->CountOf("gameUpdateProgressed(UpdateProgressData)"), 0u);
        // The window is brought up, so the fatal text has somewhere to be seen.
        EXPECT_EQ(journal_->CountOf("showUI()"), 1u);
    }
}

TEST_F(Results, ImpededAndMinimumSpecifications) {
    flow_->SetStateForTesting("Installing");
    // State 1150 alone means impeded, as shown further down, but together with an error code the
    // error is handled and updateImpeded stays out.
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) {
        r.state = 1150;
        r.errorCode = 2101;
    });
    EXPECT_EQ(journal_->CountOf("updateImpeded(int,QString)"), 0u);  // an Agent error ends it first
    // Told, and the install given up so that it can be set up again; a further failed report
    // while it is cancelled is not told twice.
    EXPECT_TRUE(fatal_.empty());
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(State(), "Canceling");
    EXPECT_EQ(backend_.CountOf("CancelOperation"), 1u);
    // Sent while the flow is in Canceling: a failed state that would otherwise be told again. The
    // number of errors must stay at 1.
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) { r.state = 1210; });
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(fatal_.empty());
    EXPECT_EQ(State(), "Canceling");
    Fresh();
    flow_->SetStateForTesting("Installing");
    // Without an error code the same state only reports the hindrance, and the report after it,
    // with 1099, takes that back. The list checked next fixes their order as well.
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) { r.state = 1150; });
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) { r.state = 1099; });
    EXPECT_EQ(journal_->NotedStartingWith("update"),
              (std::vector<std::string>{"updateImpeded(int,QString)", "updateNotImpeded()"}));

    bool warningOnly = false;
    std::map<std::string, std::string> problems;
    QObject::connect(
        flow_.get(), &FlowController::minSpecError, flow_.get(),
        [&](const std::map<std::string, std::string>& p, bool w) { problems = p, warningOnly = w; });
    // Code 2511 is not treated like other error codes. While the state is a running one it is a
    // warning only and the install goes on, with the failed requirements handed to the signal.
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) {
        r.state = 1002;
        r.errorCode = 2511;
        r.systemRequirements = {{"os", "10.4"}};
    });
    EXPECT_TRUE(warningOnly);
    EXPECT_EQ(problems.at("os"), "10.4");
    EXPECT_EQ(State(), "Installing");
    // The same code with the failed state 1210 is no longer a warning: the install is cancelled.
    // It is still not fatal for the launcher.
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) {
        r.state = 1210;
        r.errorCode = 2511;
        r.systemRequirements = {{"os", "10.4"}};
    });
    EXPECT_FALSE(warningOnly);
    EXPECT_EQ(State(), "Canceling");
    EXPECT_TRUE(fatal_.empty());
}

TEST_F(Results, InstalledOnlyOnTheChange) {
    // States 1003 and 1004 set installed and the others clear it, even where it was true before,
    // as with 1001. installCompleted() goes out only on the step from false to true, so a game
    // that was already installed doesn't announce itself again.
    struct Case {
        bool before;
        int state;
        bool after, completed;
    } cases[] = {
        {false, 1003, true, true}, {false, 1004, true, true},  {false, 1002, false, false},
        {true, 1003, true, false}, {true, 1001, false, false}, {false, 1150, false, false},
    };
    for (const Case& c : cases) {
        Fresh();
        Game()->installed = c.before;
        flow_->SetStateForTesting("Installing");
        Deliver<Kestrin::UpdateProgressResult>(10, [&](auto& r) { r.state = c.state; });
        EXPECT_EQ(Game()->installed, c.after) << c.before << " " << c.state;
        // No count from before is needed, since each row has a new flow and with it an empty
        // journal.
        EXPECT_EQ(journal_->CountOf("installCompleted()"), c.completed ? 1u : 0u)
            << c.before << " " << c.state;
    }
}

TEST_F(Results, AutomaticPlayAndQuit) {
    // The option's number picks the threshold: 1 is the first, 2 the second, or 1.0 if there is
    // only one. Reaching it is enough, so 0.6 launches and 0.59 does not, and the game must be
    // playable. With 0 or 3 nothing happens even at 1.0. Autoquit uses the same thresholds but
    // cancels.
    struct Case {
        const char* option;
        std::vector<double> thresholds;
        double progress;
        bool playable;
        const char* state;  // from Updating
    } cases[] = {
        {"--autoplay=2", {0.3, 0.6}, 0.59, true, "Updating"},
        {"--autoplay=2", {0.3, 0.6}, 0.6, true, "Launching"},
        {"--autoplay=2", {0.3, 0.6}, 0.6, false, "Updating"},
        {"--autoplay=1", {0.3, 0.6}, 0.3, true, "Launching"},
        {"--autoplay=2", {0.3}, 0.99, true, "Updating"},
        {"--autoplay=2", {0.3}, 1.0, true, "Launching"},
        {"--autoplay=3", {0.3, 0.6}, 1.0, true, "Updating"},
        {"--autoplay=0", {0.3, 0.6}, 1.0, true, "Updating"},
        {"--autoquit=2", {0.3, 0.6}, 0.7, true, "Canceling"},
        {"", {0.3, 0.6}, 1.0, true, "Updating"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.progress));
        // The row without an option passes an empty list, not a list holding one empty argument.
        Fresh(c.option[0] ? QStringList{c.option} : QStringList{});
        flow_->SetStateForTesting("Updating");
        Deliver<Kestrin::UpdateProgressResult>(12, [&](auto& r) {
            r.state = 1002;
            r.thresholds = c.thresholds;
            r.progress = c.progress;
            r.playable = c.playable;
        });
        EXPECT_EQ(State(), c.state);
    }
}

TEST_F(Results, ACompleteProgressSendsUpdateComplete) {
    flow_->SetStateForTesting("Installing");
    bool playable = false;
    QObject::connect(flow_.get(), &FlowController::gameIsPlayable, flow_.get(),
                     [&](bool p) { playable = p; });
    // A complete report moves the flow from Installing to InstallComplete and still hands the
    // playable flag to its listeners.
    Deliver<Kestrin::UpdateProgressResult>(10, [](auto& r) {
        r.state = 1004;
        r.complete = true;
        r.playable = true;
    });
    EXPECT_TRUE(playable);
    EXPECT_EQ(State(), "InstallComplete");
    // An update whose task has gone is started again.
    flow_->SetStateForTesting("Updating");
    // updateFinished says there is no task left to report on, so the flow calls UpdateGame afresh
    // and sends no progress signal: the count of 1 below comes from the first report.
    Deliver<Kestrin::UpdateProgressResult>(12, [](auto& r) { r.updateFinished = true; });
    EXPECT_EQ(backend_.CountOf("UpdateGame"), 1u);
    EXPECT_EQ(journal_->CountOf("gameUpdateProgressed(UpdateProgressData)"), 1u);
}

// MakeProgressData is called on the class and works from its argument alone, so this test needs
// neither a flow nor the fixture.
TEST(MakeProgressData, OneStagePerDownloadedValue) {
    // There is a stage for each value in downloadCurrent; the first starts at 0 and each later one
    // at the threshold before it. If thresholds, totals or current values are missing altogether,
    // one stage of 1000 stands in, filled from the progress and starting at 1.0. Fractions are
    // cut, not rounded: 1.9 gives 1, and a progress of 0.9999 gives 999.
    struct Case {
        const char* name;
        std::vector<double> thresholds, current, total, updateCurrent, updateTotal;
        double progress;
        // Expected: per stage {downloadTotal, downloadCurrent, updateTotal, updateCurrent, start}.
        std::vector<std::vector<double>> stages;
        int stageCount;
    } cases[] = {
        {"three stages",
         {0.3, 0.6},
         {5, 0, 0},
         {10, 20, 30},
         {1, 0, 0},
         {2, 3, 4},
         0.2,
         {{10, 5, 2, 1, 0.0}, {20, 0, 3, 0, 0.3}, {30, 0, 4, 0, 0.6}},
         3},
        {"no thresholds", {}, {5}, {10}, {}, {}, 0.25, {{1000, 250, 0, 0, 1.0}, {0, 0, 0, 0, 1.0}}, 1},
        {"no totals", {0.5}, {5}, {}, {}, {}, 0.9999, {{1000, 999, 0, 0, 1.0}}, 1},
        {"no current", {0.5}, {}, {10}, {}, {}, 0.5, {{1000, 500, 0, 0, 1.0}}, 1},
        // Shorter lists read as 0 where they end.
        {"short lists",
         {0.4},
         {7, 8, 9},
         {70, 80},
         {3},
         {},
         0.1,
         {{70, 7, 0, 3, 0.0}, {80, 8, 0, 0, 0.4}, {0, 9, 0, 0, 0.0}},
         3},
        {"truncated", {0.5}, {1.9}, {10.99}, {}, {}, 0.1, {{10, 1, 0, 0, 0.0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built directly from its command, as no handler is involved and so no handle is needed.
        Kestrin::Command command;
        command.type = 12;
        Kestrin::UpdateProgressResult result(command);
        result.thresholds = c.thresholds;
        result.downloadCurrent = c.current;
        result.downloadTotal = c.total;
        result.updateCurrent = c.updateCurrent;
        result.updateTotal = c.updateTotal;
        result.progress = c.progress;
        result.downloadRate = 1234;
        const Kestrin::UpdateProgressData data = FlowController::MakeProgressData(result);
        EXPECT_EQ(data.GetProgress(), c.progress);
        EXPECT_EQ(data.GetDownloadRate(), 1234);
        EXPECT_FALSE(data.IsSingleBar());
        EXPECT_EQ(data.GetStageCount(), c.stageCount);
        // Goes by the stages written in the row, not by stageCount. The row without thresholds
        // lists one more than it has, and so fixes that asking past the end yields zeros with a
        // start of 1.0.
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const Kestrin::UpdateProgressStage& stage = data.GetStage(int(i));
            EXPECT_EQ(stage.downloadTotal, int64_t(c.stages[i][0])) << i;
            EXPECT_EQ(stage.downloadCurrent, int64_t(c.stages[i][1])) << i;
            EXPECT_EQ(stage.updateTotal, int64_t(c.stages[i][2])) << i;
            EXPECT_EQ(stage.updateCurrent, int64_t(c.stages[i][3])) << i;
            EXPECT_EQ(stage.startThreshold, c.stages[i][4]) << i;
        }
    }
}

// ---- Repair, cancels, self-updates ----------------------------------------------------------

TEST_F(Results, RepairStart) {
    // The user is asked only if the uri is exactly the session of this product, compared without
    // regard to case. With a further path part, or for another kind of task, the conflict is
    // resolved without asking.
    struct Case {
        const char* uri;
        bool confirm;
    } cases[] = {{"/gamesession/DRV", true},
                 {"/GameSession/drv", true},
                 {"/gamesession/DRV/x", false},
                 {"/update/DRV", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        Fresh();
        QString asked;
        QObject::connect(flow_.get(), &FlowController::repairConfirmRequested, flow_.get(),
                         [&](const QString& uri) { asked = uri; });
        flow_->SetStateForTesting("RepairingInit");
        const size_t resolves = backend_.CountOf("ResolveConflict");
        Deliver<Kestrin::UpdateResult>(36, [&](auto& r) {
            r.errorCode = 2410;
            r.errorText = c.uri;
        });
        // The signal carries the uri as it came, so /GameSession/drv keeps its spelling. No signal
        // leaves the string empty.
        EXPECT_EQ(asked, c.confirm ? QString(c.uri) : QString());
        // Asking and resolving exclude each other: a row that asks makes no ResolveConflict call
        // before the user has answered.
        EXPECT_EQ(backend_.CountOf("ResolveConflict"), resolves + (c.confirm ? 0 : 1));
        if (!c.confirm) {
            EXPECT_EQ(LastCall("ResolveConflict")->args.at("kind"), "25");
        }
        EXPECT_EQ(State(), "RepairingInit");
    }
}

TEST_F(Results, RepairProgress) {
    flow_->SetStateForTesting("Repairing");
    Kestrin::UpdateProgressData seen;
    QObject::connect(flow_.get(), &FlowController::repairProgressed, flow_.get(),
                     [&](const Kestrin::UpdateProgressData& d) { seen = d; });
    Deliver<Kestrin::UpdateProgressResult>(37, [](auto& r) {
        r.state = 1002;
        // Repair is shown as one bar of 1000 steps with the fraction cut off, so 0.4567 gives 456
        // and not 457.
        r.progress = 0.4567;
    });
    EXPECT_TRUE(seen.IsSingleBar());
    EXPECT_EQ(seen.GetStageCount(), 1);
    EXPECT_EQ(seen.GetStageDownloadTotal(0), 1000);
    EXPECT_EQ(seen.GetTotalDownloadCurrent(), 456);
    EXPECT_EQ(journal_->CountOf("updateNotImpeded()"), 1u);

    // The failure is told while the flow is still in the repair: the repair screen that tells it
    // is connected only until the flow leaves, and a result from the result thread reaches the
    // window's thread in the order it was sent.
    int failedCode = 0;
    std::string stateWhenTold;
    // Reads the state inside the signal, which runs before the delivery returns, and so catches
    // the state at the moment of telling and not after it.
    QObject::connect(flow_.get(), &FlowController::updateFailed, flow_.get(), [&](int code, const QString&) {
        failedCode = code;
        stateWhenTold = State();
    });
    // A failed repair still ends in RepairingComplete and sends repairCompleted(), just as the
    // good one below does; only updateFailed tells them apart.
    Deliver<Kestrin::UpdateProgressResult>(37, [](auto& r) {
        r.state = 1250;
        r.errorCode = 2300;
    });
    EXPECT_EQ(State(), "RepairingComplete");
    EXPECT_EQ(failedCode, 2300);
    EXPECT_EQ(stateWhenTold, "Repairing");
    EXPECT_EQ(journal_->CountOf("repairCompleted()"), 1u);

    Fresh();
    flow_->SetStateForTesting("Repairing");
    Deliver<Kestrin::UpdateProgressResult>(37, [](auto& r) {
        r.state = 1004;
        r.complete = true;
    });
    EXPECT_EQ(State(), "RepairingComplete");
    EXPECT_EQ(journal_->CountOf("repairCompleted()"), 1u);
}

TEST_F(Results, CancelResults) {
    // 13 and 27 go back to InstallOptions unless the game is installed, in which case they exit.
    // 29 does the same but only in mode 2, and exits otherwise. 14 and 28 always exit in these
    // rows, and 30 changes nothing. A result that is not complete keeps the flow in Canceling.
    struct Case {
        int kind;
        bool installed;
        int mode;
        bool complete;
        const char* state;  // from Canceling
    } cases[] = {
        {13, false, 1, true, "InstallOptions"}, {13, true, 1, true, "Exit"},
        {27, false, 1, true, "InstallOptions"}, {27, true, 2, true, "Exit"},
        {14, false, 1, true, "Exit"},           {28, false, 2, true, "Exit"},
        {29, false, 2, true, "InstallOptions"}, {29, true, 2, true, "Exit"},
        {29, false, 1, true, "Exit"},           {30, false, 1, true, "Canceling"},
        {27, false, 1, false, "Canceling"},
    };
    for (const Case& c : cases) {
        Fresh();
        Game()->installed = c.installed;
        flow_->SetApplicationMode(c.mode);
        flow_->SetStateForTesting("Canceling");
        Deliver<Kestrin::DeleteResult>(c.kind, [&](auto& r) { r.complete = c.complete; });
        EXPECT_EQ(State(), c.state) << c.kind << " installed " << c.installed << " mode " << c.mode;
    }
}

// Steps through a progress that is shown, one at 0 that is not, and a failure. The failure shows a
// fixed text of the launcher instead of the Agent's, and the flow goes no further than CheckAgent.
TEST_F(Results, AgentUpdate) {
    flow_->SetStateForTesting("CheckAgent");
    QString tool;
    Kestrin::UpdateProgressData patch;
    QObject::connect(
        flow_.get(), &FlowController::toolsPatchText, flow_.get(),
        [&](const Kestrin::UpdateProgressData& d, const QString& name) { patch = d, tool = name; });
    Deliver<Kestrin::UpdateProgressResult>(2, [](auto& r) {
        r.state = 1002;
        r.progress = 0.5;
    });
    EXPECT_EQ(tool, "Tools");
    EXPECT_TRUE(patch.IsSingleBar());
    // 0.5 on the same single bar of 1000 steps that the repair uses.
    EXPECT_EQ(patch.GetTotalDownloadCurrent(), 500);
    // Emptied first, so that the check after the report with progress 0 can show that no signal
    // came.
    tool.clear();
    Deliver<Kestrin::UpdateProgressResult>(2, [](auto& r) {
        r.state = 1002;
        r.progress = 0;
    });
    EXPECT_EQ(tool, "");
    Deliver<Kestrin::UpdateProgressResult>(2, [](auto& r) {
        r.state = 1201;
        r.errorCode = 2200;
    });
    EXPECT_EQ(fatal_, std::vector<std::string>{"Failed to update tools."});
    EXPECT_EQ(State(), "CheckAgent");
}

TEST_F(Results, LauncherSelfUpdate) {
    flow_->SetStateForTesting("CheckClient");
    // Applied and critical: the launcher leaves to start again.
    const LogMark mark;
    // All three flags are needed for the restart. The rows further down show that an applied
    // update that isn't critical, or a critical one that wasn't applied, simply lets the launcher
    // go on.
    Deliver<Kestrin::KestrinUpdateProgressResult>(35, [](auto& r) {
        r.state = 1004;
        r.complete = true;
        r.updateApplied = true;
        r.criticalUpdate = true;
    });
    EXPECT_TRUE(*Kestrin::GetRelaunchFlag());
    EXPECT_EQ(State(), "Exit");
    // A launcher that is about to restart must not report itself ready as well.
    EXPECT_EQ(journal_->CountOf("kestrinIsReady()"), 0u);
    EXPECT_NE(mark.Since().find("Launcher update complete.\n"), std::string::npos);
    EXPECT_NE(mark.Since().find("Critical update - Restarting.\n"), std::string::npos);

    // Ready follows from a complete answer or from an error: a failed update of the launcher is
    // logged and doesn't keep the user from going on. Only a report that is neither keeps the flow
    // waiting.
    struct Case {
        bool complete, applied, critical;
        int code;
        bool ready;
    } cases[] = {
        {true, true, false, 0, true},
        {true, false, true, 0, true},
        {false, false, false, 2200, true},
        {false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        Fresh();
        // The flag lies outside the flow and was set by the part above, so a new flow alone would
        // not clear it.
        Kestrin::SetRelaunchFlag(false);
        flow_->SetStateForTesting("CheckClient");
        // A mark of its own for each row, so the error line must come from this delivery.
        const LogMark errors;
        Deliver<Kestrin::KestrinUpdateProgressResult>(35, [&](auto& r) {
            r.state = 1002;
            r.complete = c.complete;
            r.updateApplied = c.applied;
            r.criticalUpdate = c.critical;
            r.errorCode = c.code;
        });
        EXPECT_EQ(journal_->CountOf("kestrinIsReady()"), c.ready ? 1u : 0u)
            << c.complete << c.applied << c.code;
        EXPECT_FALSE(*Kestrin::GetRelaunchFlag());
        EXPECT_EQ(State(), "CheckClient");
        if (c.code) {
            EXPECT_NE(errors.Since().find("Launcher update error occurred: "), std::string::npos);
        }
    }
}

TEST_F(Results, BackgroundDownloadAndSmallResults) {
    flow_->SetStateForTesting("BackgroundDL");
    Game()->backgroundDownloadPending = true;
    // The defaults mean not yet complete, so nothing moves; only the next result leaves the state
    // and clears the pending flag.
    Deliver<Kestrin::BackfillProgressResult>(41);
    EXPECT_EQ(State(), "BackgroundDL");
    Deliver<Kestrin::BackfillProgressResult>(41, [](auto& r) { r.downloadComplete = true; });
    EXPECT_EQ(State(), "GameIsReady");
    EXPECT_FALSE(Game()->backgroundDownloadPending);

    const LogMark mark;
    Deliver<Kestrin::SetAlternateResult>(39, [](auto& r) { r.succeeded = true; });
    // Both outcomes of type 39 are only written to the log. The expected failure line has a space
    // between its full stop and the line break.
    Deliver<Kestrin::SetAlternateResult>(39, [](auto& r) { r.errorText = "nope"; });
    EXPECT_NE(mark.Since().find("[FlowController] SetAlternate Successful\n"), std::string::npos);
    EXPECT_NE(mark.Since().find("[FlowController] SetAlternate failed [nope]. \n"), std::string::npos);

    // A task in the way of the locale change is resolved with kind 38, whose result then calls
    // SelectLocale again. It adds no error, so the list checked below holds just the one of the
    // next result.
    Deliver<Kestrin::SelectLocaleResult>(6, [](auto& r) {
        r.errorCode = 2410;
        r.errorText = "update/DRV";
    });
    EXPECT_EQ(LastCall("ResolveConflict")->args.at("kind"), "38");
    // Another code is fatal, and the user gets the general text instead of the Agent's "bad".
    Deliver<Kestrin::SelectLocaleResult>(6, [](auto& r) {
        r.errorCode = 2000;
        r.errorText = "bad";
    });
    EXPECT_EQ(fatal_, std::vector<std::string>{Kestrin::GetUnexpectedInstallErrorText().toStdString()});

    ConnectionInfo info;
    QObject::connect(flow_.get(), &FlowController::showConnectionInfo, flow_.get(),
                     [&](const ConnectionInfo& i) { info = i; });
    Deliver<Kestrin::ConnectionInfoResult>(31, [](auto& r) {
        r.total = 100;
        r.publicAddress = "203.0.113.9";
    });
    EXPECT_EQ(info.total, 100);
    EXPECT_EQ(info.publicAddress, "203.0.113.9");
}

TEST_F(Results, AgentConfiguration) {
    // Only code 0 goes on to CheckInstalled; a failure stays in ConfigAgent. For 800 the mode
    // picks the text: 2 has the general one about an unusable folder, 1 the one that names the
    // product and the characters that are not allowed.
    struct Case {
        int code;
        int mode;
        std::string fatal;
    } cases[] = {
        {0, 1, ""},
        {801, 1, "The Vexmoor Launcher must be in the same folder as a Vexmoor game."},
        {800, 2, Kestrin::GetFolderUnusableText().toStdString()},
        {800, 1,
         QString("%1 cannot be launched from a folder that has one of the following characters: *><|?\"")
             .arg(Kestrin::GetProductName())
             .toStdString()},
    };
    for (const Case& c : cases) {
        Fresh();
        flow_->SetApplicationMode(c.mode);
        flow_->SetStateForTesting("ConfigAgent");
        Deliver<Kestrin::ConfigAgentResult>(18, [&](auto& r) { r.errorCode = c.code; });
        EXPECT_EQ(fatal_, c.fatal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fatal})
            << c.code;
        EXPECT_EQ(State(), c.fatal.empty() ? "CheckInstalled" : "ConfigAgent");
    }
}

}  // namespace

namespace {

using namespace FlowTesting;

TEST_F(Results, LanguagesAndUnwrappedOnlyResults) {
    Game()->installLanguages = {"enUS"};
    // The languages in the answer replace the game's list and are not added to it: enUS is gone
    // afterwards.
    Deliver<Kestrin::InstallResult>(8, [](auto& r) { r.selectedLanguages = {"deDE", "frFR"}; });
    EXPECT_EQ(Game()->installLanguages, (std::vector<std::string>{"deDE", "frFR"}));

    // Setting the download options and starting the launcher's update are only read for their
    // errors.
    for (int kind : {33, 34}) {
        // Emptied in each round, since the failure of the kind before has left a text in it.
        fatal_.clear();
        Deliver<Kestrin::UpdateResult>(kind);
        EXPECT_TRUE(fatal_.empty()) << kind;
        // Even a result whose content is not used has to be opened, because that is where a failed
        // request shows. Code 4 gives the communication text, like 7 and 8 above.
        backend_.PushFailure(kind, 4, "POST failed");
        DeliverQueued();
        EXPECT_EQ(fatal_, std::vector<std::string>{kCommunicationError}) << kind;
    }
}

}  // namespace
