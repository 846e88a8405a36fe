/*
 * Runs the back end against a scripted Agent client and a clock that records pauses instead of
 * sleeping, so that order, retries, results and shutdown show up as lists of command types and
 * milliseconds. A test queues requests, the back end hands them to the script, and the test takes
 * the answers with Collect or WaitForResult. Several tests keep a raw pointer to the fake after
 * giving it away, which is valid only while the Backend lives. The last test needs no Backend: it
 * parses the request bodies back from JSON, and has to set up process-wide product state and undo
 * it.
 */
#include "Launcher/Backend/Backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Shared/Json/Json.h"
#include "System/Log/Log.h"

namespace {

using namespace Kestrin;

// Each test process writes its logs in a folder of its own: tests that run at the same time must
// not read each other's lines.
const bool g_privateFolder = [] {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string. Changing into
    // the folder is what makes the relative path read by EngineLog lead here. All this runs during
    // static initialisation, before the first test.
    std::string pattern = (std::filesystem::temp_directory_path() / "backend-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) && chdir(pattern.c_str()) == 0) {
        // Static because the exit handler below captures nothing and runs long after this
        // initialiser has returned. It is constructed before the handler is registered, so it is
        // destroyed after the handler has used it.
        static const std::string folder = pattern;
        std::filesystem::create_directories("Logs");
        // Relative log names resolve in the program's folder unless channel 0 names another.
        Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionFolder, folder.c_str());
        // The error_code form of remove_all reports a failure without throwing; an exception
        // leaving an exit handler would terminate the process.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return true;
}();

// An Agent client whose answers the test scripts; it records every command it is given.
class FakeAgent : public AgentInterface {
public:
    using Script = std::function<bool(const Command&, ResultHandle&)>;
    // Scripts capture test locals by reference and may run until the Backend is destroyed. Such
    // locals must therefore be declared before the Backend, so that they outlive it.
    explicit FakeAgent(Script script) : script_(std::move(script)) {}
    bool PerformOperation(const Command& command, ResultHandle& result) override {
        {
            // Recording comes before the script, so an attempt that throws is counted too. The
            // lock is dropped before the script runs, because a script may block for a long time
            // and Seen must still be able to answer.
            std::lock_guard<std::mutex> hold(lock_);
            seen_.push_back(command);
        }
        return script_(command, result);
    }
    // Hands out a copy made under the lock, so a test can walk it while the back end is still
    // adding commands.
    std::vector<Command> Seen() {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }
    std::vector<int> Types() {
        std::vector<int> types;
        for (const Command& command : Seen()) types.push_back(command.type);
        return types;
    }

private:
    Script script_;
    std::mutex lock_;
    std::vector<Command> seen_;
};

// Pauses that pass at once, recorded.
class RecordingClock : public BackendClock {
public:
    void SleepMilliseconds(int milliseconds) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            sleeps_.push_back(milliseconds);
        }
        // With no real pause, a polling loop would spin; yielding gives the other threads a turn.
        std::this_thread::yield();
    }
    std::vector<int> Sleeps() {
        std::lock_guard<std::mutex> hold(lock_);
        return sleeps_;
    }

private:
    std::mutex lock_;
    std::vector<int> sleeps_;
};

// A handful of results: waits until the count has arrived (bounded generously).
std::vector<ResultHandle> Collect(Backend& backend, size_t count) {
    // Waits in slices of 100 ms so that the deadline is looked at again between them. On a
    // time-out the list is shorter than asked, which is why callers check its size before they
    // index it.
    std::vector<ResultHandle> results;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (results.size() < count && std::chrono::steady_clock::now() < end) {
        ResultHandle handle;
        if (backend.WaitForResult(handle, 100)) results.push_back(std::move(handle));
    }
    return results;
}

// The condition runs on the test's thread while other threads change what it reads, so it must
// read atomics or locked state.
bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string EngineLog() {
    // Returns the log of the whole process so far, not of one test. Tests that count lines note
    // its length first and look only at what follows. A file that cannot be opened gives an empty
    // string.
    Vexmoor::Log::CloseAllFiles(0);
    std::ifstream in("Logs/engine.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The ordinary script. Types 3 and 4 return false and put nothing in the handle. Every type
// outside the cases gets a completed DeleteResult whatever was asked, which is enough because the
// tests using it read only the type, through CommandResult.
bool Simple(const Command& command, ResultHandle& handle) {
    switch (command.type) {
        case 19:
        case 11:
            handle.Create<VersionResult>(command);
            return true;
        case 3:
        case 4:
            return false;
        default:
            handle.Create<DeleteResult>(command)->complete = true;
            return true;
    }
}

TEST(Backend, CommandsRunInCallOrderRetriesIncluded) {
    std::atomic<int> failures{2};
    auto agent = std::make_unique<FakeAgent>([&](const Command& command, ResultHandle& handle) {
        // The type is tested first, so only 17 uses up failures. The counter goes 2, 1, 0: the
        // first two attempts throw and the third reaches Simple.
        if (command.type == 17 && failures-- > 0) throw EngineException(kErrorHttp, "away");
        return Simple(command, handle);
    });
    // Taken before the move below, which leaves the unique_ptr empty.
    FakeAgent* fake = agent.get();
    auto clock = std::make_shared<RecordingClock>();
    Backend backend(std::move(agent), clock);
    Game game("T2");
    backend.RefreshGamePresent(game);
    backend.ConfigAgent(game);
    // Two results for five performed commands: neither the failed attempts nor the reconnection
    // queues one of its own.
    const std::vector<ResultHandle> results = Collect(backend, 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Get<CommandResult>()->type, 17);
    EXPECT_EQ(results[1].Get<CommandResult>()->type, 18);
    // 17 failed twice (one reconnection), then ran; 18 only after it.
    EXPECT_EQ(fake->Types(), (std::vector<int>{17, 3, 17, 17, 18}));
    // One pause follows each failure and the second is twice the first; 18 succeeds at once and
    // adds none.
    EXPECT_EQ(clock->Sleeps(), (std::vector<int>{100, 200}));
}

TEST(Backend, WaitsTakeQueuedResultsAtOnceAndTheMarkerComesLast) {
    Backend backend(std::make_unique<FakeAgent>(&Simple), std::make_shared<RecordingClock>());
    ResultHandle none;
    const auto start = std::chrono::steady_clock::now();
    // A wait of zero on an empty queue returns false and leaves the handle empty.
    EXPECT_FALSE(backend.WaitForResult(none, 0));
    EXPECT_TRUE(none.IsEmpty());
    Game game("T2");
    backend.RefreshGamePresent(game);
    backend.ConfigAgent(game);
    backend.GetConnectionInfo(game);
    backend.WaitForQueue();
    std::vector<int> types;
    for (int i = 0; i < 4; ++i) {
        ResultHandle handle;
        ASSERT_TRUE(backend.WaitForResult(handle, 30000)) << i;
        types.push_back(handle.Get<CommandResult>()->type);
    }
    // 43 is the type of the marker that WaitForQueue adds; it must come after the results of all
    // three requests made before it.
    EXPECT_EQ(types, (std::vector<int>{17, 18, 31, 43}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(Backend, ResultsQueuedBetweenWaitsAreTakenWithoutWaiting) {
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    auto agent = std::make_unique<FakeAgent>([&](const Command& command, ResultHandle& handle) {
        if (command.type == 17) {
            // Holding the first command back lets all four requests queue up before any result
            // exists, so the results then arrive in one burst.
            std::unique_lock<std::mutex> hold(lock);
            released.wait(hold, [&] { return go; });
        }
        return Simple(command, handle);
    });
    Backend backend(std::move(agent), std::make_shared<RecordingClock>());
    Game game("T2");
    backend.RefreshGamePresent(game);
    backend.ConfigAgent(game);
    backend.GetConnectionInfo(game);
    backend.WaitForQueue();
    {
        // The flag changes under the same lock the script waits with, so the change cannot fall
        // between its check and its sleep and leave it waiting.
        std::lock_guard<std::mutex> hold(lock);
        go = true;
    }
    released.notify_all();
    ResultHandle first;
    ASSERT_TRUE(backend.WaitForResult(first, 60000));
    // The rest arrive while nobody waits; a single event was set for them all. Each take must
    // find its result at once instead of sitting out its time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    int taken = 0;
    // The count is tested before the wait, so the loop stops after the third result instead of
    // sitting out a fourth wait of 20 seconds.
    for (ResultHandle handle; taken < 3 && backend.WaitForResult(handle, 20000);) ++taken;
    EXPECT_EQ(taken, 3);
    // The bound lies just below one time-out of 20 seconds, so even a single wait that ran its
    // full time fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(19));
}

TEST(Backend, RetryableFailuresElevenTimesEndInOneFailedResultAndNoTracking) {
    const size_t before = EngineLog().size();
    auto agent = std::make_unique<FakeAgent>([&](const Command& command, ResultHandle& handle) {
        if (command.type == 17)
            throw EngineException(kErrorHttp, "AgentClient GET Error - URL: x - Could not connect");
        return Simple(command, handle);
    });
    FakeAgent* fake = agent.get();
    auto clock = std::make_shared<RecordingClock>();
    Backend backend(std::move(agent), clock);
    Game game("T2");
    backend.RefreshGamePresent(game);
    std::vector<ResultHandle> results = Collect(backend, 1);
    ASSERT_EQ(results.size(), 1u);
    // The failure travels inside the queued result and is thrown only when the result is read,
    // here on the test's thread.
    EXPECT_THROW(results[0].Get<GamePresentResult>(), EngineException);
    const std::string log = EngineLog().substr(before);
    // Eleven entries are the first attempt plus ten retries. The countdown lines below run from 10
    // to 1, once each; the leading space in the searched text makes the number match whole.
    EXPECT_EQ(Count(log, "EngineException (4)\n"), 11u) << log;
    for (int left = 10; left >= 1; --left)
        EXPECT_EQ(Count(log, " " + std::to_string(left) + " more retries\n"), 1u) << left << log;
    std::vector<int> types = fake->Types();
    EXPECT_EQ(std::count(types.begin(), types.end(), 3), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 17), 11);
    // Ten pauses lie between eleven attempts, doubling from 100 and then staying at 1600. They add
    // up to 11,100 ms, which the recording clock passes at once.
    EXPECT_EQ(clock->Sleeps(), (std::vector<int>{100, 200, 400, 800, 1600, 1600, 1600, 1600, 1600, 1600}));

    // Tracking has ended for the back end's life: a version check starts no poll.
    backend.CheckVersion(game);
    results = Collect(backend, 1);
    ASSERT_EQ(results.size(), 1u);
    // The marker shows that the commands before it have run, so the count of type 11 below is not
    // taken too early.
    backend.WaitForQueue();
    Collect(backend, 1);
    types = fake->Types();
    EXPECT_EQ(std::count(types.begin(), types.end(), 11), 0);
}

TEST(Backend, AnInvalidReplyIsNotRetried) {
    const size_t before = EngineLog().size();
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // does not fit a Script returning bool.
    auto agent = std::make_unique<FakeAgent>([&](const Command& command, ResultHandle&) -> bool {
        throw EngineException(kErrorInvalidJson, "parseJSON failure " + std::to_string(command.type));
    });
    FakeAgent* fake = agent.get();
    Backend backend(std::move(agent), std::make_shared<RecordingClock>());
    backend.RefreshGamePresent(Game("T2"));
    std::vector<ResultHandle> results = Collect(backend, 1);
    ASSERT_EQ(results.size(), 1u);
    // Caught by hand because the code matters as well as the type; ADD_FAILURE covers the case
    // where nothing is thrown.
    try {
        results[0].Get<GamePresentResult>();
        ADD_FAILURE();
    } catch (const EngineException& e) {
        EXPECT_EQ(e.GetCode(), 7);
    }
    EXPECT_EQ(Count(EngineLog().substr(before), "EngineException (7)\nparseJSON failure 17\n"), 1u);
    // A single 17 and no 3: this kind of failure brings neither another attempt nor a
    // reconnection.
    EXPECT_EQ(fake->Types(), (std::vector<int>{17}));
}

TEST(Backend, DestructionWaitsForTheRunningCommandAndDropsTheQueue) {
    std::atomic<bool> inside{false}, finished{false};
    std::atomic<int> performed{0};
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    auto agent = std::make_unique<FakeAgent>([&](const Command& command, ResultHandle& handle) {
        ++performed;
        if (command.type == 17) {
            inside = true;
            std::unique_lock<std::mutex> hold(lock);
            released.wait(hold, [&] { return go; });
            finished = true;
        }
        return Simple(command, handle);
    });
    auto backend = std::make_unique<Backend>(std::move(agent), std::make_shared<RecordingClock>());
    backend->RefreshGamePresent(Game("T2"));
    backend->ConfigAgent(Game("T2"));
    // Destruction must not begin before 17 is running, or 17 could be dropped with the rest of the
    // queue and the count below would be 0.
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    // The gate has to be opened from another thread, since reset below blocks this one until the
    // script returns. The delay gives the destructor time to be waiting by then.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> hold(lock);
        go = true;
        released.notify_all();
    });
    backend.reset();
    // Checked straight after reset and before the join: a destructor that did not wait would leave
    // this false.
    EXPECT_TRUE(finished);
    releaser.join();
    // The queued folder command never ran.
    EXPECT_EQ(performed.load(), 1);
}

void EnsureApplication() {
    // Qt allows one application object per process, so an existing one is kept. QCoreApplication
    // holds on to argc and argv, hence the statics.
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "LauncherBackend_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

TEST(BackendBodies, InstallBodiesAsTheAgentParsesThem) {
    EnsureApplication();
    InstallProductSpecificFactory();
    GameRegistry::Instance().SetCurrentProductCode("DRV");
    SetClientInfo({"http://patch.test/", ""});
    Game& current = *GetCurrentGame();
    ::Json::Element body;

    ASSERT_TRUE(::Json::Parse(MakeInstructionsBody(current), body));
    // Refers into body, so it must not be used once a later Parse has refilled body. The dataset
    // lambda looks the array up afresh on each call for the same reason.
    const ::Json::Object& instructions = body.AsObject();
    EXPECT_EQ(instructions.begin()->name, "monitor_pid");
    EXPECT_EQ(instructions.Find("monitor_pid")->AsNumber(), double(getpid()));
    EXPECT_EQ(instructions.Find("instructions_patch_url")->AsString(), "http://patch.test/");
    EXPECT_EQ(instructions.Find("instructions_product")->AsString(), "DRV");
    auto dataset = [&] {
        std::vector<std::string> items;
        for (const ::Json::Element& item : body.AsObject().Find("instructions_dataset")->AsArray())
            items.push_back(item.AsString());
        return items;
    };
    EXPECT_EQ(dataset(), (std::vector<std::string>{"mac", "web", "unencrypted", "DRV"}));
    current.diskInstall = current.encrypted = current.migrate = true;
    ASSERT_TRUE(::Json::Parse(MakeInstructionsBody(current), body));
    // The flags swap "web" for "disk" and "unencrypted" for "encrypted" in place, while "migrate"
    // is added after the product. The comparison covers the order too.
    EXPECT_EQ(dataset(), (std::vector<std::string>{"mac", "disk", "encrypted", "DRV", "migrate"}));

    ASSERT_TRUE(::Json::Parse(MakeTicketBody("DRV", {{"target_dir", "C:\\Games\\a\"b"},
                                                     {"target_language", "\"enUS\", \"deDE\""},
                                                     {"force_install", "true"}}),
                              body));
    const ::Json::Object& form = body.AsObject().Find("config")->AsObject().Find("form")->AsObject();
    // Backslashes in the folder become slashes, while the quote inside the name comes back
    // unchanged.
    EXPECT_EQ(form.Find("game_dir")->AsObject().Find("game_dir")->AsString(), "C:/Games/a\"b");
    EXPECT_EQ(form.Find("language")->AsObject().Find("language")->AsArray().size(), 2u);
    // The ticket has no key for finalized or eula; the body sets both to true by itself.
    EXPECT_TRUE(form.Find("finalized")->AsBoolean());
    EXPECT_TRUE(form.Find("force_install")->AsBoolean());
    EXPECT_TRUE(form.Find("eula")->AsObject().Find("eula")->AsBoolean());
    // A language text that is not a list of codes sends no language and cannot add members.
    ASSERT_TRUE(
        ::Json::Parse(MakeTicketBody("DRV", {{"target_dir", "/g"},
                                             {"target_language", "\"enUS\"]}, \"uid\": \"x\", {\"a\": [\""},
                                             {"force_install", "no"}}),
                      body));
    EXPECT_EQ(body.AsObject().Find("uid")->AsString(), "DRV");
    // The bad text carries closing brackets and a second uid. An unchanged uid and exactly three
    // members show that none of it became structure.
    EXPECT_EQ(body.AsObject().Size(), 3u);

    ASSERT_TRUE(::Json::Parse(MakeLanguageBody("DRV", {"enUS", "de\"DE"}), body));
    EXPECT_EQ(body.AsObject()
                  .Find("config")
                  ->AsObject()
                  .Find("form")
                  ->AsObject()
                  .Find("language")
                  ->AsObject()
                  .Find("language")
                  ->AsArray()[1]
                  .AsString(),
              "de\"DE");
    // The input \x\"y comes back as /x/"y. The slashes therefore have to be changed in the plain
    // text before JSON escaping, or the backslash that escapes the quote would be changed as well.
    ASSERT_TRUE(::Json::Parse(MakeFolderBody("DRV", "\\x\\\"y"), body));
    EXPECT_EQ(body.AsObject()
                  .Find("config")
                  ->AsObject()
                  .Find("form")
                  ->AsObject()
                  .Find("game_dir")
                  ->AsObject()
                  .Find("game_dir")
                  ->AsString(),
              "/x/\"y");
    ASSERT_TRUE(::Json::Parse(MakeTomeBody("DRV", "C:\\t\\data.tome"), body));
    EXPECT_EQ(body.AsObject()
                  .Find("config")
                  ->AsObject()
                  .Find("form")
                  ->AsObject()
                  .Find("tome_path")
                  ->AsObject()
                  .Find("tome_path")
                  ->AsString(),
              "C:/t/data.tome");
    // The client info, registry and factory are shared by the whole process, so they are put back
    // for the tests that follow. The reference current came from the registry and is not used past
    // the teardown.
    ResetClientInfo();
    GameRegistry::Teardown();
    // Later tests' records need no product.
    SetProductSpecificFactory({});
}

}  // namespace
