/*
 * Pins down how the back end's trackers poll, change target and end, without an Agent or real
 * pauses. A ScriptedClient answers commands by their type number and counts them, while a
 * GateClock records the pauses asked for and can hold a tracker inside one. A test issues a
 * command, shuts the gate where the tracker must stand still, waits for a state with WaitFor and
 * then lets the tracker run on. Scripts run on the back end's threads, so the values they share
 * with a test are atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/Backend/Backend.h"

namespace {

using namespace Kestrin;

// Answers every command from the test's script. A call is logged and numbered, from 1 for each
// type, before the script runs, so Calls(11) == 8 can be true while the eighth answer is still
// being made; tests that need the answer's effect also wait for the tracker's state.
class ScriptedClient : public AgentInterface {
public:
    using Script = std::function<bool(const Command&, ResultHandle&, int call)>;
    explicit ScriptedClient(Script script) : script_(std::move(script)) {}
    bool PerformOperation(const Command& command, ResultHandle& result) override {
        int call;
        {
            std::lock_guard<std::mutex> hold(lock_);
            seen_.push_back(command.type);
            call = ++calls_[command.type];
        }
        // Runs outside the lock, so a slow script does not hold up Types or Calls, and calls from
        // several threads can overlap.
        return script_(command, result, call);
    }
    std::vector<int> Types() {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }
    int Calls(int type) {
        std::lock_guard<std::mutex> hold(lock_);
        // The lookup adds a zero for a type never sent, so asking about one gives 0.
        return calls_[type];
    }

private:
    Script script_;
    std::mutex lock_;
    std::vector<int> seen_;
    std::map<int, int> calls_;
};

// Pauses recorded; each may be held by the test until released.
class GateClock : public BackendClock {
public:
    // Records the pause before waiting, so a non-empty Sleeps tells a test that a tracker has
    // reached the gate. With the gate open it returns at once, whatever the length; shut, it
    // blocks until Release. The wait gives up the lock, which lets Sleeps, Hold and Release be
    // called meanwhile.
    void SleepMilliseconds(int milliseconds) override {
        std::unique_lock<std::mutex> hold(lock_);
        sleeps_.push_back(milliseconds);
        opened_.wait(hold, [this] { return open_; });
    }
    // Stops only the pauses that check the gate after this; a poll already running goes on to its
    // next pause.
    void Hold() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = false;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            open_ = true;
        }
        // Several trackers can stand at the gate at once, as in CancelRules, so all are woken.
        opened_.notify_all();
    }
    std::vector<int> Sleeps() {
        std::lock_guard<std::mutex> hold(lock_);
        return sleeps_;
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = true;
    std::vector<int> sleeps_;
};

// Declared after the back end: a failed assertion opens the gate before the back end's destructor
// waits for its trackers, which would otherwise sleep on the held clock for ever.
struct OpenAtEnd {
    GateClock& clock;
    ~OpenAtEnd() { clock.Release(); }
};

// Runs the condition on the caller's thread, at least once and then about every millisecond, so it
// may have side effects such as draining results.
bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes what is queued now, without waiting, and returns the types in queue order. An empty list
// does not mean that nothing more will come, so callers repeat it inside WaitFor.
std::vector<int> Drain(Backend& backend) {
    std::vector<int> types;
    for (ResultHandle handle; backend.WaitForResult(handle, 0);)
        types.push_back(handle.Get<CommandResult>()->type);
    return types;
}

TEST(Trackers, PollGapsDoubleToHalfASecond) {
    auto client =
        std::make_unique<ScriptedClient>([](const Command& command, ResultHandle& handle, int call) {
            // Type 19 answers CheckVersion itself and leaves the check unfinished, so a tracker
            // follows it; its polls are type 11, and the eighth completes.
            if (command.type == 19) {
                handle.Create<VersionResult>(command);
            } else {
                handle.Create<VersionResult>(command)->complete = call >= 8;
            }
            return true;
        });
    // Taken before the back end takes the client over, and usable only while the back end lives.
    ScriptedClient* seen = client.get();
    auto clock = std::make_shared<GateClock>();
    Backend backend(std::move(client), clock);
    backend.CheckVersion(Game("T2"));
    // The eighth call is counted before it is answered; the empty tracker list shows that the
    // tracker has really ended and its pauses are all recorded.
    ASSERT_TRUE(WaitFor([&] { return seen->Calls(11) == 8 && backend.GetTrackedUids().empty(); }));
    // 25 doubles four times to 400; the next doubling, 800, is cut to 500 and stays there, giving
    // eight pauses for eight polls.
    EXPECT_EQ(clock->Sleeps(), (std::vector<int>{25, 50, 100, 200, 400, 500, 500, 500}));
}

TEST(Trackers, ALaterCommandRetargetsTheSameTracker) {
    // Declared before the back end because the script holds it by reference and a tracker may read
    // it until the back end is destroyed.
    std::atomic<bool> installDone{false};
    auto client = std::make_unique<ScriptedClient>([&](const Command& command, ResultHandle& handle, int) {
        switch (command.type) {
            case 5:
                handle.Create<InstallTicketResult>(command)->installStarted = true;
                return true;
            case 10:
                handle.Create<UpdateProgressResult>(command);
                return true;
            case 19:
                handle.Create<VersionResult>(command);
                return true;
            case 11:
                handle.Create<VersionResult>(command)->complete = installDone.load();
                return true;
            default:
                return false;
        }
    });
    ScriptedClient* seen = client.get();
    auto clock = std::make_shared<GateClock>();
    Backend backend(std::move(client), clock);
    Game game("T2");
    backend.SubmitInstallTicket(
        game, {{"target_dir", "/g"}, {"target_language", "\"enUS\""}, {"force_install", "false"}});
    ASSERT_TRUE(WaitFor([&] { return seen->Calls(10) >= 2; }));
    // The tracker now comes to rest at its next pause. As installDone is still false, no poll can
    // end it before its kind and uid have been looked at.
    clock->Hold();
    backend.CheckVersion(game);
    ASSERT_TRUE(WaitFor([&] { return backend.GetTrackerKind("T2") == 2; }));
    // Still one entry for the uid: the version check took over the install's tracker instead of
    // adding another.
    EXPECT_EQ(backend.GetTrackedUids(), std::vector<std::string>{"T2"});
    installDone = true;
    clock->Release();
    ASSERT_TRUE(WaitFor([&] { return seen->Calls(11) >= 1 && backend.GetTrackedUids().empty(); }));
}

TEST(Trackers, CancelRules) {
    auto client =
        std::make_unique<ScriptedClient>([](const Command& command, ResultHandle& handle, int call) {
            switch (command.type) {
                case 7:
                    handle.Create<InstallResult>(command)->installStarted = true;
                    return true;
                case 10:
                    handle.Create<UpdateProgressResult>(command);
                    return true;
                case 19:
                case 11:
                    handle.Create<VersionResult>(command);
                    return true;
                case 27:
                    handle.Create<DeleteResult>(command);  // not complete yet: followed
                    return true;
                case 13:
                    // Completes only on the second poll, so the cancel's tracker has to go on
                    // polling after an unfinished answer.
                    handle.Create<DeleteResult>(command)->complete = call >= 2;
                    return true;
                default:
                    return false;
            }
        });
    ScriptedClient* seen = client.get();
    auto clock = std::make_shared<GateClock>();
    Backend backend(std::move(client), clock);
    OpenAtEnd open{*clock};

    // No tracker: complete at once, the Agent not asked.
    backend.CancelOperation(Game("none"));
    ResultHandle handle;
    ASSERT_TRUE(backend.WaitForResult(handle, 60000));
    EXPECT_EQ(handle.Get<DeleteResult>()->type, 29);
    EXPECT_TRUE(handle.Get<DeleteResult>()->complete);
    EXPECT_TRUE(seen->Types().empty());

    // A version check's tracker: nothing sent, no result, the tracker goes on.
    clock->Hold();
    backend.CheckVersion(Game("ver"));
    // Its first poll has given its result once it sleeps: nothing of it can come after the marker.
    ASSERT_TRUE(WaitFor([&] { return backend.GetTrackerKind("ver") == 2 && !clock->Sleeps().empty(); }));
    backend.CancelOperation(Game("ver"));
    backend.WaitForQueue();
    std::vector<int> types;
    // Results are gathered over several drains until the marker, type 43, comes last. Anything the
    // cancel queued would stand before it, so the counts below can show that there was nothing.
    ASSERT_TRUE(WaitFor([&] {
        for (int type : Drain(backend)) types.push_back(type);
        return !types.empty() && types.back() == 43;
    })) << ::testing::PrintToString(types)
        << ::testing::PrintToString(seen->Types());
    EXPECT_EQ(std::count(types.begin(), types.end(), 29) + std::count(types.begin(), types.end(), 0), 0);
    EXPECT_EQ(backend.GetTrackerKind("ver"), 2);

    // During an install: the install tracker stops, the cancel goes out, a cancel tracker follows
    // it to its end.
    backend.RequestInstallSetup(Game("inst"));
    ASSERT_TRUE(WaitFor([&] { return backend.GetTrackerKind("inst") == 0; }));
    backend.CancelOperation(Game("inst"));
    // The gate is still shut, so the cancel goes out and the kind becomes 4 without any pause
    // having ended.
    ASSERT_TRUE(WaitFor([&] { return seen->Calls(27) == 1 && backend.GetTrackerKind("inst") == 4; }));
    clock->Release();
    // A uid without a tracker has kind -1. The tracker of "ver" never gets a complete answer, so
    // it is left for the back end's destructor to end.
    ASSERT_TRUE(WaitFor([&] { return seen->Calls(13) == 2 && backend.GetTrackerKind("inst") == -1; }));
}

TEST(Trackers, InstallBecomesUpdateAndErrorsInRangeStop) {
    // Tries the range from both sides of its ends: 2100 and 2700 stop the tracker, 2099 and 2701
    // do not.
    struct Case {
        int error;
        bool stops;
    } const cases[] = {{2100, true}, {2700, true}, {2099, false}, {2701, false}};
    for (const Case& c : cases) {
        std::atomic<int> polls{0};
        auto client =
            std::make_unique<ScriptedClient>([&](const Command& command, ResultHandle& handle, int) {
                switch (command.type) {
                    case 20:
                        handle.Create<UpdateResult>(command);
                        return true;
                    case 12: {
                        auto* progress = handle.Create<UpdateProgressResult>(command);
                        // The first poll reports the error; later ones finish when it did not stop.
                        progress->errorCode = ++polls == 1 ? c.error : 0;
                        // Reads the count raised just above. With 2099 the second poll is plain
                        // and the third completes, so polls ends at 3; with 2100 it stays at 1.
                        progress->complete = polls > 2;
                        return true;
                    }
                    default:
                        return false;
                }
            });
        Backend backend(std::move(client), std::make_shared<GateClock>());
        backend.UpdateGame(Game("g"));
        // The tracker list is also empty before the tracker starts; polls > 0 keeps that from
        // passing for its end.
        ASSERT_TRUE(WaitFor([&] { return backend.GetTrackedUids().empty() && polls > 0; })) << c.error;
        EXPECT_EQ(polls == 1, c.stops) << c.error << " " << polls;
    }

    std::atomic<int> installPolls{0};
    auto client =
        std::make_unique<ScriptedClient>([&](const Command& command, ResultHandle& handle, int call) {
            switch (command.type) {
                case 9:
                    handle.Create<InstallResult>(command)->installStarted = true;
                    return true;
                case 10:
                    ++installPolls;
                    // installFinished without complete does not end the tracker: it goes on with
                    // update polls, type 12.
                    handle.Create<UpdateProgressResult>(command)->installFinished = true;
                    return true;
                case 12:
                    handle.Create<UpdateProgressResult>(command)->complete = call >= 2;
                    return true;
                default:
                    return false;
            }
        });
    ScriptedClient* seen = client.get();
    Backend backend(std::move(client), std::make_shared<GateClock>());
    backend.SetInstallFolder(Game("i"), "/g");
    ASSERT_TRUE(WaitFor([&] { return seen->Calls(12) == 2 && backend.GetTrackedUids().empty(); }));
    // A single type 10 poll shows that the tracker left the install behind as soon as it was
    // reported finished.
    EXPECT_EQ(installPolls.load(), 1);
}

TEST(Trackers, StoppingTheBackgroundDownloadEndsItsTracker) {
    auto client = std::make_unique<ScriptedClient>([](const Command& command, ResultHandle& handle, int) {
        if (command.type == 40) handle.Create<BackfillStartResult>(command);
        if (command.type == 41) handle.Create<BackfillProgressResult>(command);
        // The stop, type 42, succeeds without a result being created.
        return command.type == 40 || command.type == 41 || command.type == 42;
    });
    auto clock = std::make_shared<GateClock>();
    Backend backend(std::move(client), clock);
    // Shut before the start, so the tracker cannot get past its first pause however soon it is
    // reached.
    clock->Hold();
    OpenAtEnd open{*clock};
    backend.StartBackgroundDownload(Game("b"));
    // The tracker's first poll has given its result once it sleeps: nothing of it can come after
    // the marker.
    ASSERT_TRUE(WaitFor([&] { return backend.GetTrackerKind("b") == 8 && !clock->Sleeps().empty(); }));
    backend.StopBackgroundDownload(Game("b"));
    backend.WaitForQueue();
    std::vector<int> types;
    ASSERT_TRUE(WaitFor([&] {
        for (int type : Drain(backend)) types.push_back(type);
        return !types.empty() && types.back() == 43;
    }));
    EXPECT_EQ(std::count(types.begin(), types.end(), 42), 0);
    clock->Release();
    // The script marks no type 41 answer as complete, so it is the stop that ends the tracker once
    // it wakes.
    ASSERT_TRUE(WaitFor([&] { return backend.GetTrackedUids().empty(); }));
}

TEST(Trackers, ThreadsThatCannotStart) {
    auto version = [](const Command& command, ResultHandle& handle, int) {
        handle.Create<VersionResult>(command);
        return true;
    };
    {
        // Without a command thread every call is answered with a failure.
        SetFailingThreadStartsSeam(1);
        // Built with one failing start already armed, so the start that fails is that of the back
        // end's own command thread.
        Backend backend(std::make_unique<ScriptedClient>(version), std::make_shared<GateClock>());
        backend.CheckVersion(Game("v"));
        ResultHandle handle;
        ASSERT_TRUE(backend.WaitForResult(handle, 60000));
        try {
            // The failure travels through the result queue like an answer, and Get throws it on
            // the caller's thread.
            handle.Get<VersionResult>();
            ADD_FAILURE() << "no failure";
        } catch (const EngineException& e) {
            EXPECT_EQ(e.GetCode(), 1);
        }
    }
    // A tracker that cannot start leaves no entry: the next command for the uid starts one.
    auto clock = std::make_shared<GateClock>();
    Backend backend(std::make_unique<ScriptedClient>(version), clock);
    clock->Hold();
    // Armed only after the back end is built, so its command thread runs and the tracker's start
    // is the one to fail. The version answer still arrives, as type 19.
    SetFailingThreadStartsSeam(1);
    backend.CheckVersion(Game("v"));
    ResultHandle first;
    ASSERT_TRUE(backend.WaitForResult(first, 60000));
    EXPECT_EQ(first.Get<VersionResult>()->type, 19);
    EXPECT_TRUE(backend.GetTrackedUids().empty());
    // The one failing start is used up, so the same uid now gets its tracker.
    backend.CheckVersion(Game("v"));
    ASSERT_TRUE(WaitFor([&] { return backend.GetTrackerKind("v") == 2; }));
    // The setting belongs to no back end, so it is cleared here rather than left for later tests.
    SetFailingThreadStartsSeam(0);
    clock->Release();
}

TEST(Trackers, DestructionWaitsForASleepingTracker) {
    std::atomic<bool> pollAfterRelease{false};
    auto client = std::make_unique<ScriptedClient>([&](const Command& command, ResultHandle& handle, int) {
        handle.Create<VersionResult>(command);
        return true;
    });
    auto clock = std::make_shared<GateClock>();
    auto backend = std::make_unique<Backend>(std::move(client), clock);
    clock->Hold();
    backend->CheckVersion(Game("v"));
    // Waits until the tracker is inside its pause, so that the destructor meets a sleeping tracker
    // and not one still starting.
    ASSERT_TRUE(WaitFor([&] { return !clock->Sleeps().empty(); }));
    std::atomic<bool> destroyed{false};
    // Needs a thread of its own: the destructor blocks until the gate opens, and it is the test's
    // thread that opens it.
    std::thread destroyer([&] {
        backend.reset();
        destroyed = true;
    });
    // Gives a destructor that does not wait time to finish and be noticed. A destroyer that starts
    // late cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed.load());
    clock->Release();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    (void)pollAfterRelease;
}

}  // namespace
