// The offline back end: the class, command type and uid of every canned answer (so that the flow
// routes it as the Agent's), the result queue and its waits, the staged install progress built from
// the fractions, and the faked facts that shape the answers.
#include "Launcher/MockBackend/MockEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace Kestrin;

// A sample game whose game locale and asset locale differ, so a reply that mixed up the two would
// fail the game-present test below.
Game Drv() {
    Game game("DRV");
    game.gameLocale = "frFR";
    game.assetLocale = "deDE";
    return game;
}

// Everything queued so far, oldest first.
std::vector<ResultHandle> Drain(MockEngine& engine) {
    std::vector<ResultHandle> results;
    // The time-out of zero ends the loop at the first empty answer instead of waiting. One handle
    // serves all passes: its result is moved into the vector and the next call fills it again.
    ResultHandle handle;
    while (engine.WaitForResult(handle, 0)) results.push_back(std::move(handle));
    return results;
}

// The one result the call queued.
ResultHandle Only(MockEngine& engine) {
    // Draining takes the whole queue, so a test can use the same engine for its next call and
    // still count from zero.
    std::vector<ResultHandle> results = Drain(engine);
    EXPECT_EQ(results.size(), 1u);
    // The size check above records a failure but does not stop the helper. With nothing queued it
    // therefore returns an empty handle, since front() on an empty vector is undefined. With
    // several results it returns the oldest.
    return results.empty() ? ResultHandle() : std::move(results.front());
}

// Gives null for an empty handle, so a test can stop with ASSERT_NE before it reads a field.
UpdateProgressResult* Progress(ResultHandle& handle) {
    return handle.IsEmpty() ? nullptr : handle.Get<UpdateProgressResult>();
}

TEST(OfflineBackendQueue, AnEmptyQueueAnswersFalseAfterItsTimeOutOrAtOnce) {
    MockEngine engine;
    ResultHandle handle;
    EXPECT_FALSE(engine.WaitForResult(handle, 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.WaitForResult(handle, 50));
    // Only a lower bound is checked. A busy machine may wake the thread late, so an upper bound
    // would fail at random. The steady clock cannot be set back while the test waits.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(handle.IsEmpty());
}

TEST(OfflineBackendQueue, QueuedResultsComeOutOldestFirstWithoutWaiting) {
    MockEngine engine;
    const Game game = Drv();
    engine.ConfigAgent(game);
    engine.CheckVersion(game);
    engine.UpdateGame(game);
    // Each of these would wait out the whole time if a result behind another were not taken at
    // once: the bound only ends a hung test.
    const auto start = std::chrono::steady_clock::now();
    // The types are those of the three calls above in their order: 18 for the configuration, 19
    // for the version and 20 for the update. A queue that answered newest first would give 20 at
    // once.
    for (const int32_t type : {18, 19, 20}) {
        ResultHandle handle;
        // An assertion, not an expectation, because the next line reads through the handle and
        // would use an empty one after a time-out.
        ASSERT_TRUE(engine.WaitForResult(handle, 60000));
        EXPECT_EQ(handle.Get<CommandResult>()->type, type);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ResultHandle handle;
    EXPECT_FALSE(engine.WaitForResult(handle, 0));
}

TEST(OfflineBackendQueue, AResultFromAnotherThreadOrAWakeEndsAWait) {
    MockEngine engine;
    // The value -1 means that the thread has not finished its wait. Afterwards it holds the type
    // of the result, or 0 when the wait answered false.
    std::atomic<int> outcome{-1};
    std::thread waiter([&] {
        ResultHandle handle;
        // The type is read inside the thread because the handle, and the result in it, ends with
        // the lambda.
        outcome = engine.WaitForResult(handle, 600000) ? handle.Get<CommandResult>()->type : 0;
    });
    // The report may arrive before or after the thread begins to wait. Both orders must end with
    // 21, because a result that comes early stays in the queue until it is taken.
    engine.ReportGameLaunched();
    waiter.join();
    EXPECT_EQ(outcome, 21);

    // The flow wakes its waiting thread when it ends; the wait then answers false with no result.
    outcome = -1;
    std::thread sleeper([&] {
        ResultHandle handle;
        outcome = engine.WaitForResult(handle, 600000) ? 1 : 0;
    });
    // One wake could come before the sleeper has entered its wait, so the wake is repeated until
    // the thread has stored its outcome. The yield gives the sleeper a chance to run between two
    // wakes.
    while (outcome == -1) {
        engine.WakeResultWaiter();
        std::this_thread::yield();
    }
    sleeper.join();
    // The 0 shows that the wake ended the wait without a result. A queued result would have given
    // 1.
    EXPECT_EQ(outcome, 0);
}

// Each row makes one call on its own engine and checks the single result for its class, command
// type and uid. Some types occur twice, such as 2 for tracking the agent and for its injected
// progress, where only the uid differs: "agent" against "m3".
TEST(OfflineBackendAnswers, EveryAnswerHasTheClassTypeAndUidTheFlowRoutesBy) {
    struct Case {
        const char* what;
        std::function<void(MockEngine&, const Game&)> call;
        std::function<bool(ResultHandle&)> isClass;
        int32_t type;
        const char* uid;
    };
    // Builds a class check from a typed null pointer. The pointer is never read, only its type is
    // used, so that the table can name a class as an ordinary argument.
    auto is = [](auto* typed) {
        return [](ResultHandle& handle) {
            using Result = std::remove_pointer_t<decltype(typed)>;
            // The result is fetched through its base class and then cast, so the check looks at
            // the object's real type and not at the type asked for. A class derived from the
            // expected one passes too.
            return dynamic_cast<Result*>(handle.Get<CommandResult>()) != nullptr;
        };
    };
    // Three kinds of uid occur. Calls that are about a game and receive it answer with its uid,
    // here "DRV". Tracking the agent answers "agent" and updating the launcher answers "client".
    // The other calls, which ignore the game, answer "m3".
    const Case cases[] = {
        {"launcher information", [](MockEngine& e, const Game& g) { e.RefreshKestrinInfo(g); },
         is((KestrinInfoResult*)nullptr), 15, "DRV"},
        {"game present", [](MockEngine& e, const Game& g) { e.CheckGamePresent(g); },
         is((GamePresentResult*)nullptr), 16, "DRV"},
        {"configure", [](MockEngine& e, const Game& g) { e.ConfigAgent(g); }, is((ConfigAgentResult*)nullptr),
         18, "DRV"},
        {"ticket", [](MockEngine& e, const Game& g) { e.SubmitInstallTicket(g, {}); },
         is((InstallTicketResult*)nullptr), 5, "DRV"},
        {"locale", [](MockEngine& e, const Game& g) { e.SelectLocale(g, "enUS", "enUS", "US"); },
         is((SelectLocaleResult*)nullptr), 6, "DRV"},
        {"alternate", [](MockEngine& e, const Game& g) { e.SetAlternate(g, true); },
         is((SetAlternateResult*)nullptr), 39, "DRV"},
        {"install setup", [](MockEngine& e, const Game& g) { e.RequestInstallSetup(g); },
         is((InstallResult*)nullptr), 7, "DRV"},
        {"languages", [](MockEngine& e, const Game& g) { e.SetInstallLanguages(g, {"enUS"}); },
         is((InstallResult*)nullptr), 8, "DRV"},
        {"folder", [](MockEngine& e, const Game& g) { e.SetInstallFolder(g, "/games"); },
         is((InstallResult*)nullptr), 9, "DRV"},
        {"tome", [](MockEngine& e, const Game& g) { e.SubmitTomePath(g); }, is((InstallResult*)nullptr), 7,
         "DRV"},
        {"version", [](MockEngine& e, const Game& g) { e.CheckVersion(g); }, is((VersionResult*)nullptr), 19,
         "DRV"},
        {"update", [](MockEngine& e, const Game& g) { e.UpdateGame(g); }, is((UpdateResult*)nullptr), 20,
         "DRV"},
        {"connection", [](MockEngine& e, const Game& g) { e.GetConnectionInfo(g); },
         is((ConnectionInfoResult*)nullptr), 31, "DRV"},
        {"get options", [](MockEngine& e, const Game&) { e.GetDownloaderOptions(); },
         is((GetOptionsResult*)nullptr), 32, "m3"},
        {"set options", [](MockEngine& e, const Game&) { e.SetDownloaderOptions(false, true, false, true); },
         is((SetOptionsResult*)nullptr), 33, "m3"},
        {"track agent", [](MockEngine& e, const Game&) { e.TrackAgentUpdate(); },
         is((UpdateProgressResult*)nullptr), 2, "agent"},
        {"update launcher", [](MockEngine& e, const Game&) { e.UpdateKestrin(); }, is((UpdateResult*)nullptr),
         34, "client"},
        {"repair", [](MockEngine& e, const Game& g) { e.RepairGame(g); }, is((UpdateResult*)nullptr), 36,
         "DRV"},
        {"start background", [](MockEngine& e, const Game& g) { e.StartBackgroundDownload(g); },
         is((BackfillStartResult*)nullptr), 40, "DRV"},
        {"background progress", [](MockEngine& e, const Game& g) { e.GetBackgroundDownloadProgress(g); },
         is((BackfillProgressResult*)nullptr), 41, "DRV"},
        {"stop background", [](MockEngine& e, const Game& g) { e.StopBackgroundDownload(g); },
         is((UpdateResult*)nullptr), 42, "DRV"},
        {"wait for queue", [](MockEngine& e, const Game&) { e.WaitForQueue(); },
         is((WaitForQueueResult*)nullptr), 43, "m3"},
        {"cancel complete", [](MockEngine& e, const Game&) { e.CompleteInstallCancel(); },
         is((DeleteResult*)nullptr), 13, "m3"},
        {"agent progress", [](MockEngine& e, const Game&) { e.ReportAgentUpdateProgress(0.5, false); },
         is((UpdateProgressResult*)nullptr), 2, "m3"},
        {"repair progress", [](MockEngine& e, const Game&) { e.ReportRepairProgress(0.5, false); },
         is((UpdateProgressResult*)nullptr), 37, "m3"},
        {"launcher progress",
         [](MockEngine& e, const Game&) { e.ReportKestrinUpdateProgress(0.5, false, true, false); },
         is((KestrinUpdateProgressResult*)nullptr), 35, "m3"},
        {"game progress",
         [](MockEngine& e, const Game&) { e.ReportGameProgress(200, 0, 0, 0, false, 1, 1, {}); },
         is((UpdateProgressResult*)nullptr), 10, "m3"},
        {"launched", [](MockEngine& e, const Game&) { e.ReportGameLaunched(); }, is((LaunchResult*)nullptr),
         21, "m3"},
        {"launch failed", [](MockEngine& e, const Game&) { e.ReportGameLaunchFailed(); },
         is((LaunchResult*)nullptr), 21, "m3"},
    };
    for (const Case& c : cases) {
        // A fresh engine for each row keeps faked facts and leftover results of one call out of
        // the next. An installed game, for example, would change the type of the cancel and
        // game-progress answers.
        MockEngine engine;
        c.call(engine, Drv());
        ResultHandle handle = Only(engine);
        // Stops before the handle is read. The row's label is added to each message because all
        // rows share these lines.
        ASSERT_FALSE(handle.IsEmpty()) << c.what;
        EXPECT_TRUE(c.isClass(handle)) << c.what;
        EXPECT_EQ(handle.Get<CommandResult>()->type, c.type) << c.what;
        EXPECT_EQ(handle.Get<CommandResult>()->uid, c.uid) << c.what;
        EXPECT_FALSE(handle.Get<CommandResult>()->HasError()) << c.what;
    }
}

// These calls report success through their return value alone. A caller that waited for a result
// after one of them would get none from the call itself.
TEST(OfflineBackendAnswers, OperationsWithoutAnAnswerQueueNothing) {
    const std::pair<const char*, std::function<bool(MockEngine&, const Game&)>> cases[] = {
        {"refresh game present", [](MockEngine& e, const Game& g) { return e.RefreshGamePresent(g); }},
        {"resolve conflict",
         [](MockEngine& e, const Game& g) { return e.ResolveConflict(g, "install/DRV", 22); }},
        {"cancel", [](MockEngine& e, const Game& g) { return e.CancelOperation(g); }},
        {"cancel launcher update", [](MockEngine& e, const Game&) { return e.CancelKestrinUpdate(); }},
        {"reset preferences", [](MockEngine& e, const Game& g) { return e.ResetGamePreferences(g); }},
        {"stop agent", [](MockEngine& e, const Game& g) { return e.StopAgentIfIdle(g); }},
        {"connect", [](MockEngine& e, const Game&) { return e.ConnectAgent(); }},
        // The launch waits for the developer's "Game launched?" answer.
        {"launch", [](MockEngine& e, const Game& g) { return e.LaunchGame(g, true); }},
    };
    for (const auto& [what, call] : cases) {
        MockEngine engine;
        EXPECT_TRUE(call(engine, Drv())) << what;
        // The queue is read with no waiting, so this covers what the call queued before it
        // returned.
        EXPECT_TRUE(Drain(engine).empty()) << what;
    }
}

// One engine answers four calls in turn, and each answer is taken before the next call, so every
// check sees only its own reply.
TEST(OfflineBackendAnswers, TheInstallSetupAndTicketReplies) {
    MockEngine engine;
    engine.RequestInstallSetup(Drv());
    ResultHandle setup = Only(engine);
    const InstallResult* r = setup.Get<InstallResult>();
    EXPECT_EQ(r->defaultFolder, "C:\\Program Files\\");
    EXPECT_EQ(r->dirname, "DRV");
    // The size does not fit in 32 bits, so the field has to be a wider type to hold it.
    EXPECT_EQ(r->requiredSpace, 15100000000);
    // The vectors are compared element by element, so the order counts as well as the content:
    // "enCN" and "enTW" come last, after the Chinese locales.
    const std::vector<std::string> languages = {"deDE", "enGB", "enSG", "enUS", "esES", "esMX",
                                                "frFR", "itIT", "koKR", "plPL", "ptBR", "ptPT",
                                                "ruRU", "trTR", "zhCN", "zhTW", "enCN", "enTW"};
    EXPECT_EQ(r->availableLanguages, languages);
    EXPECT_EQ(r->defaultLanguages, std::vector<std::string>{"enUS"});
    // The setup reply only describes the install. The flag becomes true in the ticket reply below,
    // which is the one that tells of a started install.
    EXPECT_FALSE(r->installStarted);

    const std::map<std::string, std::string> ticket = {{"target_dir", "/games/DRV"}, {"force_install", "0"}};
    engine.SubmitInstallTicket(Drv(), ticket);
    ResultHandle submitted = Only(engine);
    const InstallTicketResult* t = submitted.Get<InstallTicketResult>();
    // The ticket's parameters come back unchanged, with no key added or dropped.
    EXPECT_EQ(t->params, ticket);
    EXPECT_TRUE(t->installStarted);
    // The address of the operation is built from the game's uid: "install/" followed by "DRV".
    EXPECT_EQ(t->resultUri, "install/DRV");

    engine.SetInstallFolder(Drv(), "/games/other");
    ResultHandle folder = Only(engine);
    EXPECT_EQ(folder.Get<InstallResult>()->gameDir, "/games/other");
    engine.SetInstallLanguages(Drv(), {"frFR", "enUS"});
    ResultHandle chosen = Only(engine);
    // The languages keep the order in which they were given. A sorted list would put "enUS" first.
    EXPECT_EQ(chosen.Get<InstallResult>()->selectedLanguages, (std::vector<std::string>{"frFR", "enUS"}));
}

// The four faked facts are set before the call, because the reply is built from the values that
// the engine holds at that moment.
TEST(OfflineBackendAnswers, TheGamePresentReplyTellsTheFakedInstallation) {
    struct Case {
        bool installed, upToDate, available, complete;
        double updateProgress;
        bool expectAvailable, expectComplete;  // only an installed game tells of its background download
    };
    // The first row sets both background facts to true, yet expects false for both, since the game
    // is not installed. The progress is 0.5 for a game that is not up to date and 1.0 for one that
    // is.
    const Case cases[] = {
        {false, false, true, true, 0.5, false, false},
        {true, false, true, false, 0.5, true, false},
        {true, true, true, true, 1.0, true, true},
        {true, true, false, false, 1.0, false, false},
    };
    for (const Case& c : cases) {
        MockEngine engine;
        engine.SetGameInstalled(c.installed);
        engine.SetGameUpToDate(c.upToDate);
        engine.SetBackgroundDownloadAvailable(c.available);
        engine.SetBackgroundDownloadComplete(c.complete);
        engine.CheckGamePresent(Drv());
        ResultHandle handle = Only(engine);
        const GamePresentResult* r = handle.Get<GamePresentResult>();
        // Names the row in a failure message. The flags print as 0 or 1.
        const std::string at =
            "installed " + std::to_string(c.installed) + " up to date " + std::to_string(c.upToDate);
        EXPECT_EQ(r->present, c.installed) << at;
        EXPECT_EQ(r->updateProgress, c.updateProgress) << at;
        EXPECT_EQ(r->backgroundDownloadAvailable, c.expectAvailable) << at;
        EXPECT_EQ(r->backgroundDownloadComplete, c.expectComplete) << at;
        // From here on the expected values are the same in every row, so they do not depend on the
        // faked facts. The locales come from the sample game, and both install folders end in its
        // uid.
        EXPECT_EQ(r->currentVersion, 6285);
        EXPECT_EQ(r->selectedLocale, "frFR");
        EXPECT_EQ(r->selectedAssetLocale, "deDE");
        EXPECT_EQ(r->patchUrl, "http://patch.invalid:1119/patch");
        EXPECT_EQ(r->installDir, "C:/Program Files/DRV");
        EXPECT_EQ(r->publicTestInstallDir, "C:/Program Files/PTR/DRV");
        EXPECT_EQ(r->displayLocales,
                  (std::vector<std::string>{"enUS", "frFR", "koKR", "zhCN", "ptBR", "esES", "esMX"}));
        EXPECT_EQ(r->sessionPid, -1);
        EXPECT_EQ(r->expansionLevel, -1);
        EXPECT_FALSE(r->installInProgress || r->updateInProgress);
    }
}

TEST(OfflineBackendAnswers, TheVersionAndLauncherInformationReplies) {
    MockEngine engine;
    engine.RefreshKestrinInfo(Drv());
    ResultHandle info = Only(engine);
    // The flow ends with an error when the launcher information names no patch address.
    EXPECT_EQ(info.Get<KestrinInfoResult>()->patchUrl, "http://patch.invalid/client");
    EXPECT_TRUE(info.Get<KestrinInfoResult>()->launchPath.empty());

    // The same engine goes through both passes, so the second also shows that a setter replaces
    // the earlier value. With the flag true the reply needs a rebase, is not playable, and has a
    // background download available but not complete.
    for (const bool flag : {false, true}) {
        engine.SetRebaseToDo(flag);
        engine.SetGameUpToDate(!flag);
        engine.SetBackgroundDownloadAvailable(flag);
        engine.SetBackgroundDownloadComplete(!flag);
        engine.CheckVersion(Drv());
        ResultHandle handle = Only(engine);
        const VersionResult* r = handle.Get<VersionResult>();
        // The version check itself always counts as finished in these passes. Whether the game can
        // be played is told by the playable field, which follows the up-to-date fact.
        EXPECT_TRUE(r->complete);
        EXPECT_EQ(r->needsRebase, flag);
        EXPECT_EQ(r->playable, !flag);
        EXPECT_EQ(r->backgroundDownloadAvailable, flag);
        EXPECT_EQ(r->backgroundDownloadComplete, !flag);
    }
}

TEST(OfflineBackendAnswers, TheFakedBackgroundDownloadShapesItsAnswers) {
    for (const bool complete : {false, true}) {
        MockEngine engine;
        engine.SetBackgroundDownloadComplete(complete);
        // A game with an empty code shows that the uid is copied from the game passed in and is
        // not replaced by a default.
        engine.GetBackgroundDownloadProgress(Game(""));
        ResultHandle progress = Only(engine);
        EXPECT_EQ(progress.Get<BackfillProgressResult>()->downloadComplete, complete);
        EXPECT_EQ(progress.Get<BackfillProgressResult>()->uid, "");
        // Stopping a download that has finished has nothing to answer.
        EXPECT_TRUE(engine.StopBackgroundDownload(Drv()));
        // The call answers true in both cases, so only the count tells them apart: one result
        // while the download is unfinished, none once it is complete.
        EXPECT_EQ(Drain(engine).size(), complete ? 0u : 1u) << "complete " << complete;
    }
}

// Sets every figure to a different number, so that a reply with two fields exchanged would fail.
// The direct rate of 2001, for instance, is one more than the total rate of 2000.
TEST(OfflineBackendAnswers, TheConnectionFiguresAreTheLastOnesSet) {
    MockEngine engine;
    ::ConnectionInfo info;
    info.failed = true;
    // This and several sizes below are above the 32-bit range, so a narrowing on the way through
    // the engine would show.
    info.total = 14500000000;
    info.completed = 0.15;
    info.downloaded = 12345678901;
    info.downloadRate = 2000;
    info.localAddress = QStringLiteral("192.168.0.1");
    info.publicAddress = QStringLiteral("203.0.113.9");
    info.p2pDownloaded = 5000000000;
    info.p2pDownloadRate = 5000;
    info.directDownloaded = 2000000000;
    info.directDownloadRate = 2001;
    info.uploaded = 1000000000;
    info.uploadRate = 1000;
    engine.SetConnectionInfo(info);
    info.total = 1;  // the engine keeps its own copy
    engine.GetConnectionInfo(Drv());
    ResultHandle handle = Only(engine);
    const ConnectionInfoResult* r = handle.Get<ConnectionInfoResult>();
    EXPECT_EQ(r->total, 14500000000);
    // An exact comparison is right here: the fraction is only copied from one double to another,
    // not calculated.
    EXPECT_EQ(r->completed, 0.15);
    EXPECT_EQ(r->downloaded, 12345678901);
    EXPECT_EQ(r->downloadRate, 2000);
    EXPECT_EQ(r->localAddress, "192.168.0.1");
    EXPECT_EQ(r->publicAddress, "203.0.113.9");
    EXPECT_EQ(r->p2pDownloaded, 5000000000);
    EXPECT_EQ(r->p2pDownloadRate, 5000);
    EXPECT_EQ(r->directDownloaded, 2000000000);
    EXPECT_EQ(r->directDownloadRate, 2001);
    EXPECT_EQ(r->uploaded, 1000000000);
    EXPECT_EQ(r->uploadRate, 1000);
    // The failed flag is not passed on: the connection dialog would show only its failure text.
    EXPECT_FALSE(MakeConnectionInfo(*r).failed);
}

// Injected reports share the queue with the answers, so the three results come out in the order of
// the calls. Each is checked against the values given to its own report.
TEST(OfflineBackendInjected, ProgressOfTheAgentRepairAndLauncherUpdates) {
    MockEngine engine;
    engine.ReportAgentUpdateProgress(0.25, false);
    engine.ReportRepairProgress(1.0, true);
    engine.ReportKestrinUpdateProgress(0.75, true, true, true);
    std::vector<ResultHandle> results = Drain(engine);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(Progress(results[0])->progress, 0.25);
    EXPECT_FALSE(Progress(results[0])->complete);
    EXPECT_EQ(Progress(results[1])->progress, 1.0);
    EXPECT_TRUE(Progress(results[1])->complete);
    // The launcher's progress has its own class, with two more flags than the others, so it is
    // fetched by that class and not through the helper.
    const auto* launcher = results[2].Get<KestrinUpdateProgressResult>();
    EXPECT_EQ(launcher->progress, 0.75);
    EXPECT_TRUE(launcher->complete && launcher->updateApplied && launcher->criticalUpdate);

    engine.ReportGameLaunchFailed();
    ResultHandle failed = Only(engine);
    // A failed and a successful launch have the same class and type 21. Only this flag tells them
    // apart.
    EXPECT_FALSE(failed.Get<LaunchResult>()->succeeded);
    engine.ReportGameLaunched();
    ResultHandle launched = Only(engine);
    EXPECT_TRUE(launched.Get<LaunchResult>()->succeeded);
}

TEST(OfflineBackendInjected, AnInstallCancelEndsAsTheInstallOrTheUpdateOfAnInstalledGame) {
    for (const bool installed : {false, true}) {
        MockEngine engine;
        engine.SetGameInstalled(installed);
        engine.CompleteInstallCancel();
        ResultHandle handle = Only(engine);
        // Both cases give the same class. The type is 14 when the game is installed and 13 when it
        // is not, so the fact must be set before the cancel is completed.
        EXPECT_EQ(handle.Get<DeleteResult>()->type, installed ? 14 : 13);
        EXPECT_TRUE(handle.Get<DeleteResult>()->complete);
    }
}

// The thresholds cut the range from 0 to 1 into stages, and each stage is filled by the part of
// the fraction that lies within it. With 0.33 and 0.67, a download of 0.5 fills the first stage;
// the second is at (0.5 - 0.33) / (0.67 - 0.33) = 0.5, which is 1000 of 2000; the third is still
// empty.
TEST(OfflineBackendGameProgress, StagesShareTheSizeAndUpdatesByTheThresholds) {
    struct Case {
        const char* what;
        std::vector<double> thresholds;
        double download, update;
        std::vector<double> downloadCurrent, updateCurrent;
    };
    // In the last row the two thresholds coincide, so the middle stage has no width and cannot be
    // filled by a division. It counts as full once its point is reached, as with the download at
    // 0.5, and as empty before, as with the update at 0.4. That update fills 0.4 / 0.5 of the
    // first stage, which is 1600.
    const Case cases[] = {
        {"one stage, half", {}, 0.5, 0.25, {1000}, {500}},
        {"one stage, nothing", {}, 0, 0, {0}, {0}},
        {"one stage, all", {}, 1, 1, {2000}, {2000}},
        {"three stages, half downloaded", {0.33, 0.67}, 0.5, 0, {2000, 1000, 0}, {0, 0, 0}},
        {"three stages, at a threshold", {0.33, 0.67}, 0.67, 0.33, {2000, 2000, 0}, {2000, 0, 0}},
        {"three stages, all", {0.33, 0.67}, 1, 1, {2000, 2000, 2000}, {2000, 2000, 2000}},
        {"two stages on one point", {0.5, 0.5}, 0.5, 0.4, {2000, 2000, 0}, {1600, 0, 0}},
    };
    for (const Case& c : cases) {
        MockEngine engine;
        // The update fraction is passed before the download fraction, the reverse of the order of
        // the fields in the table. Exchanging them would compile, since both are doubles.
        engine.ReportGameProgress(1003, 0.5, c.update, c.download, true, 2000, 2000, c.thresholds);
        ResultHandle handle = Only(engine);
        const UpdateProgressResult* r = Progress(handle);
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->thresholds, c.thresholds) << c.what;
        // Each threshold is a border between two stages, so there is one stage more than there are
        // thresholds, and an empty list still gives one stage.
        const size_t stages = c.thresholds.size() + 1;
        // The sizes are asserted because the loop below indexes both vectors up to the number of
        // stages.
        ASSERT_EQ(r->downloadCurrent.size(), stages) << c.what;
        ASSERT_EQ(r->updateCurrent.size(), stages) << c.what;
        // Every stage carries the full size that was passed in, not a share of it: three stages
        // have a total of 2000 each.
        EXPECT_EQ(r->downloadTotal, std::vector<double>(stages, 2000)) << c.what;
        EXPECT_EQ(r->updateTotal, std::vector<double>(stages, 2000)) << c.what;
        for (size_t i = 0; i < stages; ++i) {
            // The amounts come from divisions of fractions such as 0.17 / 0.34, which a double
            // does not hold exactly, so a small tolerance is allowed.
            EXPECT_NEAR(r->downloadCurrent[i], c.downloadCurrent[i], 1e-6) << c.what << " stage " << i;
            EXPECT_NEAR(r->updateCurrent[i], c.updateCurrent[i], 1e-6) << c.what << " stage " << i;
        }
        EXPECT_EQ(r->progress, 0.5);
        EXPECT_TRUE(r->playable);
    }
}

TEST(OfflineBackendGameProgress, OnlyTheFinishedStateCompletesAndTheKindFollowsTheInstallation) {
    struct Case {
        int32_t state;
        bool installed;
        bool complete;
        int32_t type;  // an update of an installed game, else an install
    };
    // All fractions are reported as 1 in every row, so a full bar alone does not complete the
    // operation. Only state 1004 does, and the type depends on the installation alone: 12 if the
    // game is installed, 10 if not.
    const Case cases[] = {{200, false, false, 10},
                          {1003, false, false, 10},
                          {1004, false, true, 10},
                          {1004, true, true, 12},
                          {1005, true, false, 12}};
    for (const Case& c : cases) {
        MockEngine engine;
        engine.SetGameInstalled(c.installed);
        ::ConnectionInfo info;
        // The report has no argument for the rate. It is taken from the connection figures set
        // last.
        info.downloadRate = 4321;
        engine.SetConnectionInfo(info);
        engine.ReportGameProgress(c.state, 1, 1, 1, false, 10, 10, {});
        ResultHandle handle = Only(engine);
        const UpdateProgressResult* r = Progress(handle);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->state, c.state);
        EXPECT_EQ(r->complete, c.complete) << c.state;
        EXPECT_EQ(r->type, c.type) << c.state;
        EXPECT_EQ(r->downloadRate, 4321);
    }
}

// The facts are stored first and go into the next progress report. The report asks for state 1003,
// so another state in the result was put there by the findings.
TEST(OfflineBackendGameProgress, MinimumSpecificationFindingsAndErrorsTravelWithTheProgress) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> minSpec;
        bool playable;
        std::string message;
        int32_t code;
        int32_t expectCode, expectState;
        std::string expectText;
    };
    const std::map<std::string, std::string> findings = {{"cpu", "Too slow"}, {"memory", "512 MB"}};
    // In the first row the findings replace the typed code 17 with 2510 and the reported state
    // with 1200. In the second the game stays playable, so code and state are kept, but the
    // message is still dropped. In the last three the playable flag is false too, but has no
    // effect without findings.
    const Case cases[] = {
        {"findings that stop play override what was typed", findings, false, "disk full", 17, 2510, 1200, ""},
        {"findings that leave play keep the code", findings, true, "disk full", 17, 17, 1003, ""},
        {"a message alone", {}, false, "disk full", 2300, 2300, 1003, "disk full"},
        {"a code alone", {}, false, "", 2300, 2300, 1003, ""},
        {"nothing", {}, false, "", 0, 0, 1003, ""},
    };
    for (const Case& c : cases) {
        MockEngine engine;
        for (const auto& [key, value] : c.minSpec) engine.SetMinSpecValue(key, value);
        engine.SetMinSpecPlayable(c.playable);
        engine.SetErrorMessage(c.message);
        engine.SetErrorCode(c.code);
        engine.ReportGameProgress(1003, 0.5, 0.5, 0.5, true, 10, 10, {});
        ResultHandle handle = Only(engine);
        const UpdateProgressResult* r = Progress(handle);
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->errorCode, c.expectCode) << c.what;
        EXPECT_EQ(r->state, c.expectState) << c.what;
        EXPECT_EQ(r->errorText, c.expectText) << c.what;
        // The findings themselves are passed on in every row, also when they leave the code and
        // the state alone.
        EXPECT_EQ(r->systemRequirements, c.minSpec) << c.what;
    }
}

TEST(OfflineBackendGameProgress, AnEmptyMinimumSpecificationValueRemovesOnlyItsKey) {
    MockEngine engine;
    // Removing a key that is not there leaves the map empty, so the stored message still goes.
    engine.SetErrorMessage("typed");
    engine.SetMinSpecValue("os", "");
    engine.ReportGameProgress(1003, 0, 0, 0, false, 1, 1, {});
    ResultHandle none = Only(engine);
    EXPECT_TRUE(Progress(none)->systemRequirements.empty());
    EXPECT_EQ(Progress(none)->errorText, "typed");

    // The second value for "os" replaces the first, "cpu" is set and then removed, and "memory"
    // was never there. One entry is left, "os" with "10.5".
    engine.SetMinSpecValue("os", "10.4");
    engine.SetMinSpecValue("cpu", "G4");
    engine.SetMinSpecValue("os", "10.5");
    engine.SetMinSpecValue("cpu", "");
    engine.SetMinSpecValue("memory", "");
    engine.ReportGameProgress(1003, 0, 0, 0, false, 1, 1, {});
    ResultHandle some = Only(engine);
    EXPECT_EQ(Progress(some)->systemRequirements, (std::map<std::string, std::string>{{"os", "10.5"}}));
}

// Nothing is compared here. The test passes if both threads run to the end without a crash or a
// reported data race.
TEST(OfflineBackendFacts, FactsWrittenOnOneThreadWhileAnotherBuildsResults) {
    // The test window writes on the user-interface thread while the flow's thread builds answers;
    // the sanitizer build sees any unguarded access.
    MockEngine engine;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // Adds and removes the same key in turn, so the map changes its shape while the other
            // thread copies it. Forty characters are more than the usual libraries store inside
            // the string object, so memory is allocated and freed as well.
            engine.SetMinSpecValue("os", i % 2 ? std::string(40, 'x') : "");
            engine.SetErrorMessage(std::string(size_t(i % 64), 'e'));
            ::ConnectionInfo info;
            info.localAddress = QString::number(i);
            engine.SetConnectionInfo(info);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        engine.ReportGameProgress(1003, 0, 0, 0, false, 1, 1, {});
        engine.GetConnectionInfo(Drv());
        // Takes the results of each round, so the queue does not grow through the 2000 rounds.
        Drain(engine);
    }
    // Must come before the join: the writer's loop ends only on this flag, and the join would
    // otherwise wait for ever.
    stop = true;
    writer.join();
}

TEST(OfflineBackendFacts, TheProcessWideInstanceIsOne) {
    EXPECT_EQ(MockEngine::Instance(), MockEngine::Instance());
    // The second thread stores the pointer that it gets. After the join it must equal the one seen
    // by this thread, which rules out an instance for each thread.
    std::atomic<MockEngine*> seen{nullptr};
    std::thread other([&] { seen = MockEngine::Instance(); });
    other.join();
    EXPECT_EQ(seen.load(), MockEngine::Instance());
}

}  // namespace
