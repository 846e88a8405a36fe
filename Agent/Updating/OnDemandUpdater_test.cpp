/*
 * Runs the on-demand updater's phase machine against components whose reports the tests make by
 * hand, and checks the counters, the published status and the final states and error codes. The
 * fixture's environment replaces clock, disk, refresh, streaming and component makers with lambdas
 * that record what the run asked for and hand back scripted components. Control goes back and
 * forth: the run's thread makes the components, a test waits for a phase, reports through the
 * registered listeners, moves the clock and reads the status. The recorded lists and the component
 * map are shared between both threads under one mutex. Before an updater can go, its components'
 * tasks must be ended or cancelled. The last tests cover the saved form and the first post.
 */
#include "Agent/Updating/OnDemandUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Products/Product.h"
#include "Agent/Updating/OnDemandUpdaterImpl.h"
#include "Agent/Updating/testdata/UpdateRecorder.h"
#include "Agent/Util/ConcurrencyGuard.h"

namespace {

using Agent::OnDemandUpdater;
using Impl = Agent::OnDemandUpdater::Impl;

// Polls every 2 ms against the real steady clock, not the fixture's clock, which stands still
// until a test moves it. After 60 s it gives up and returns false, so a run that is stuck shows as
// a failed assertion. The condition runs on the calling thread and must do its own locking.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A component whose reports the test makes itself; its task runs until the test ends it or it is
// cancelled.
class ScriptedComponent : public Agent::IUpdateComponent {
public:
    // With startFails the component exists and is recorded like the others, but its Start returns
    // false.
    explicit ScriptedComponent(bool startFails = false)
        : IUpdateComponent("Scripted"), startFails_(startFails) {}
    // Run uses this class's mutex and event, so the task has to be over before they are destroyed;
    // waiting in the base class would be too late. A started task leaves Run only through End or a
    // cancel, so one of them must come first.
    ~ScriptedComponent() override { Wait(); }

    void AddUpdateListener(Agent::UpdateListener* listener) override { listeners_.AddListener(listener); }
    void RemoveUpdateListener(Agent::UpdateListener* listener) override {
        listeners_.RemoveListener(listener);
    }
    // When the start is to fail, the base Start is not called, so no task is begun.
    bool Start() override { return !startFails_ && IUpdateComponent::Start(); }
    // Returns 0 for an end and for a cancel alike and reports nothing itself. Whether the run sees
    // a completion depends on the test having reported one before.
    int Run() override {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return ended_ || cancelSeen_; });
        return 0;
    }
    // The flag changes under the mutex, so Run cannot miss it between testing its condition and
    // falling asleep. It is never reset: CancelSeen stays true for the rest of the component's
    // life.
    void OnCancel() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelSeen_ = true;
        }
        wake_.notify_all();
    }
    // Reports through the registered listeners, as the component's thread would.
    void Report(const std::function<void(Agent::UpdateListener&, int32_t source)>& call) {
        // Read anew for each report, because Make creates the component without telling it a
        // source number.
        const int32_t source = GetSource();
        listeners_.Notify([&](Agent::UpdateListener& listener) { call(listener, source); });
    }
    // Blocks until the task is over. Calling it again is harmless, since the flag only ever goes
    // up; the tests rely on that when they end components that Complete or a cancel already ended.
    void End() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        Wait();
    }
    bool CancelSeen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelSeen_;
    }

private:
    bool startFails_;
    Agent::ListenerRegistry<Agent::UpdateListener> listeners_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    bool cancelSeen_ = false;
};

using ComponentRef = Vexmoor::Jobs::RefPtr<ScriptedComponent>;

// Holds the product, the download engine and one updater at a time, together with what the
// environment's lambdas recorded. The lambdas point back at this object, so an updater must be
// gone before the fixture is.
class OnDemandUpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        engine_ = Agent::DownloadEngine::Create();
        // The run needs a torrent file on disk; without one it ends with error 2151, as a case of
        // the set-up failures shows. One byte is enough here because no real download reads it.
        std::ofstream(dir_.File("game.torrent")).put('x');
        product_ = new Agent::Product("game1");
        Json::Element record;
        ASSERT_TRUE(Json::Parse(R"({"product": "tvx", "update_method": "patch on demand", "install_dir": )" +
                                    Quoted(dir_.Path()) + R"(, "torrent_file_path": "game.torrent",
                                    "use_old_updater": false, "current_version": 5})",
                                record));
        // The product now has build 5 and a relative torrent path, which it resolves against the
        // install directory; the next check pins that, since tests remove and rewrite the file by
        // its full path.
        product_->Read(record.AsObject(), true);
        ASSERT_EQ(product_->GetTorrentFilePath(), dir_.File("game.torrent"));
    }
    // The order matters: the cancel stops the run, ending the components lets their tasks return,
    // and only then can the wait for the updater finish. A test that already dropped its updater
    // skips this part.
    void TearDown() override {
        if (updater_) {
            updater_->Cancel();
            // Components() hands out a copy, so End blocks without holding the mutex that the
            // makers on the run's thread also need.
            for (auto& [source, component] : Components()) component->End();
            updater_->Wait();
            updater_ = nullptr;
        }
        // Released after the updater, whose run works with the engine.
        if (engine_ != nullptr) engine_->Release();
    }

    static std::string Quoted(const std::string& text) { return Json::Write(Json::Element(text)); }

    // These lambdas are called from the run's thread while the test thread reads the results. That
    // is why plain values are atomics and the lists are touched only under the mutex.
    Agent::OnDemandEnvironment Environment() {
        Agent::OnDemandEnvironment env;
        // The run sees time pass only when a test adds to now_, which makes the 200 ms between
        // recomputations exact instead of dependent on the machine's load.
        env.now = [this] { return now_.load(); };
        env.freeSpace = [this] { return freeSpace_.load(); };
        // A result of 0 lets the run go on; another value is the error code the run has to deal
        // with, such as 2220 in the test of the unreachable patch service.
        env.refresh = [this](Agent::Product&, int32_t flags) {
            std::lock_guard<std::mutex> lock(mutex_);
            refreshFlags_.push_back(flags);
            return refreshResult_.load();
        };
        env.initializeStreaming = [this](Agent::Product&) { return streamingWorks_.load(); };
        env.shutdownStreaming = [] {};
        // The choice is recorded in its own block because Make takes the same mutex, which is not
        // recursive; calling Make inside the block would deadlock.
        env.makeUpdater = [this](Agent::Product&, bool oldUpdater) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                oldUpdaterChoices_.push_back(oldUpdater);
            }
            return Make(2);
        };
        // Stands in for the go signal and records the source it was given to. The scripted
        // component does not react to it.
        env.proceed = [this](Agent::IUpdateComponent& component) {
            std::lock_guard<std::mutex> lock(mutex_);
            proceeded_.push_back(component.GetSource());
        };
        env.makePatcher = [this](Agent::Product&) { return Make(4); };
        env.makeDownloader = [this](Agent::Product&, const std::vector<int32_t>&) { return Make(3); };
        // The rebase and the installer share source 1: a run has one or the other before its
        // update components. The installer's two callbacks are dropped here, so install progress
        // comes only from reports the test makes.
        env.makeRebase = [this](Agent::Product&, bool) { return Make(1); };
        env.makeInstaller = [this](Agent::Product&, const Agent::InstallerHandshaking*,
                                   std::function<void(int32_t)>,
                                   std::function<void(int64_t)>) { return Make(1); };
        env.publish = [this](Agent::Product&) { return publishWorks_.load(); };
        env.writeRecord = [this](Agent::Product&) {
            ++recordsWritten_;
            return true;
        };
        env.installerImpediment = [] { return std::string(); };
        return env;
    }
    // Called on the run's thread. The map keeps a reference of its own, so a test can still report
    // through a component or end it after the run let go of it. A later component of the same
    // source replaces the entry, while made_ keeps the whole order of creation.
    Agent::UpdateComponentRef Make(int32_t source) {
        ComponentRef component(new ScriptedComponent(failStart_ == source));
        std::lock_guard<std::mutex> lock(mutex_);
        components_[source] = component;
        made_.push_back(source);
        return Agent::UpdateComponentRef(component.get());
    }
    std::map<int32_t, ComponentRef> Components() {
        std::lock_guard<std::mutex> lock(mutex_);
        return components_;
    }
    // An empty reference means the source has not been made yet, which lets tests use the result
    // directly as a waiting condition.
    ComponentRef Component(int32_t source) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = components_.find(source);
        return found != components_.end() ? found->second : ComponentRef();
    }
    // The constructor that takes a product gives an update, here because the product's record says
    // "patch on demand". The environment's answers, such as failStart_ or refreshResult_, have to
    // be set before this call, since the run may ask for them at once.
    void StartUpdate() {
        updater_ = new OnDemandUpdater(product_.get(), nullptr, Environment());
        ASSERT_EQ(updater_->GetKind(), OnDemandUpdater::kUpdateOnDemand);
        ASSERT_TRUE(updater_->Start());
    }
    Impl& Run() { return updater_->GetImpl(); }
    int32_t Phase() { return Run().GetPhase(); }
    Json::Object Status() {
        Json::Object reply;
        EXPECT_EQ(updater_->GetStatus(reply), 200);
        return reply;
    }
    // Gives -1 for a missing or non-numeric value as well as for a stored -1, so expecting -1
    // means "no such figure" and does not tell the two apart.
    double Number(const char* name) {
        const Json::Object reply = Status();
        const Json::Element* value = reply.Find(name);
        return value != nullptr && value->IsNumber() ? value->AsNumber() : -1;
    }
    // A missing entry counts as false, so expecting false does not prove that the entry was
    // written.
    bool Flag(const char* name) {
        const Json::Object reply = Status();
        const Json::Element* value = reply.Find(name);
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }
    bool Ended() { return updater_->HasFinished(); }
    // Sources 2, 3 and 4 made and waiting for their first reports.
    void WaitForComponents() {
        // Phase 3 is reached only after all the update components are made, so from here the test
        // may use them without checking for empty references.
        ASSERT_TRUE(WaitFor([&] { return Phase() == Impl::kPhaseWaitInitialized; })) << Phase();
        ASSERT_TRUE(Component(2) && Component(3) && Component(4));
    }
    // The worked case: the download has 100, 200 and 700 bytes at 100 bytes/s, the patcher 50, 0
    // and 50 units at 50 a second, the loose-file patcher nothing.
    void InitializeWorkedCase() {
        // The run leaves phase 3 only when each source has given its first report, so even the
        // loose-file patcher with nothing to do must announce a section of 0.
        Component(2)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnInitialized(s, {0}, 0); });
        Component(4)->Report([](Agent::UpdateListener& l, int32_t s) {
            l.OnInitialized(s, {50, 0, 50}, 50);
        });
        Component(3)->Report([](Agent::UpdateListener& l, int32_t s) {
            l.OnInitialized(s, {100, 200, 700}, 100);
        });
        ASSERT_TRUE(WaitFor([&] { return Phase() == Impl::kPhaseMonitor; })) << Phase();
    }
    // The clock moves before the report, so the run sees the amount at the new time. The amount is
    // the section's total so far, not an increase: 50 followed by 100 means 100 bytes done. The
    // step is in nanoseconds.
    void Progress(int32_t source, int32_t section, int64_t amount, int64_t later) {
        now_ += later;
        Component(source)->Report(
            [&](Agent::UpdateListener& l, int32_t s) { l.OnProgress(s, section, amount); });
    }
    // The completion has to be reported before the task ends. The other way round the run could
    // find a task that ended without its report and fail with 2151.
    void Complete(int32_t source) {
        Component(source)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnComplete(s); });
        Component(source)->End();
    }

    installer_test::TempDir dir_;
    Agent::DownloadEngine* engine_ = nullptr;
    Vexmoor::Jobs::RefPtr<Agent::Product> product_;
    Vexmoor::Jobs::RefPtr<OnDemandUpdater> updater_;
    // In nanoseconds: a step of 100000000 is 100 ms.
    std::atomic<int64_t> now_{1000000000000};
    // 2^40 bytes, plenty for a run. With 99999999 any component error is turned into the disk
    // space error 2101.
    std::atomic<uint64_t> freeSpace_{uint64_t(1) << 40};
    std::atomic<int32_t> refreshResult_{0};
    std::atomic<bool> streamingWorks_{true};
    std::atomic<bool> publishWorks_{true};
    std::atomic<int> recordsWritten_{0};
    // The source whose Start shall fail; -1 matches none. It is a plain integer, read on the run's
    // thread, so it may change only while no run is under way.
    int32_t failStart_ = -1;
    // Guards the five containers below it.
    std::mutex mutex_;
    std::vector<int32_t> refreshFlags_;
    std::vector<int32_t> made_;
    std::vector<bool> oldUpdaterChoices_;
    std::vector<int32_t> proceeded_;
    std::map<int32_t, ComponentRef> components_;
};

constexpr int64_t kLater = 300000000;  // past the 200 ms between recomputations

TEST_F(OnDemandUpdaterTest, PlayableOnceSectionZeroIsInPlaceThenComplete) {
    // Playable at the old version: the new one's first section takes that away at once.
    product_->SetPlayable(true);
    StartUpdate();
    EXPECT_TRUE(Flag("playable"));
    WaitForComponents();
    // Patcher and loose-file patcher first, then the download, each with the section thresholds.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(made_, (std::vector<int32_t>{4, 2, 3}));
        // An update refreshes once, with 255; the streaming install further down refreshes with 6
        // and then with 24.
        EXPECT_EQ(refreshFlags_, (std::vector<int32_t>{255}));
    }
    for (const int32_t source : {2, 3, 4}) EXPECT_TRUE(Component(source)->HasThresholds()) << source;
    InitializeWorkedCase();

    // Thresholds: section weights 2, 2 and 8 seconds of 12.
    Json::Object status = Status();
    // Section 0 takes 100/100 + 50/50 = 2 s, section 1 takes 200/100 + 0 = 2 s, section 2 takes
    // 700/100 + 50/50 = 8 s. The thresholds are the running sums over the total, 2/12 and 4/12;
    // the last one would be 1 and is not listed.
    ASSERT_NE(status.Find("thresholds"), nullptr) << Json::Write(Json::Element(status));
    const Json::Array& thresholds = status.Find("thresholds")->AsArray();
    ASSERT_EQ(thresholds.size(), 2u);
    EXPECT_DOUBLE_EQ(thresholds[0].AsNumber(), 1.0 / 6);
    EXPECT_DOUBLE_EQ(thresholds[1].AsNumber(), 1.0 / 3);
    // The download's figures alone; the patcher's units are not mixed into the bytes.
    EXPECT_EQ(*status.Find("download_total"), Json::Element(Json::Array{100, 200, 700}));
    EXPECT_FALSE(Flag("playable"));

    // Half of section 0 from both: playable progress 0.5, progress half way to t0.
    Progress(3, 0, 50, kLater);
    // Each of the two reports comes 300 ms after the one before, so both are published. Section 0
    // then has 0.5 s of the download's 1 s and 0.5 s of the patcher's 1 s done, 1 of 2 s: 0.5.
    // Overall that is half of the first threshold, 0.5 * 1/6 = 1/12.
    Progress(4, 0, 25, kLater);
    EXPECT_DOUBLE_EQ(Number("playable_progress"), 0.5);
    EXPECT_DOUBLE_EQ(Number("progress"), 1.0 / 12);
    // The speeds the components claimed are no measure: no time yet.
    EXPECT_EQ(Number("time_playable"), -1);
    EXPECT_EQ(Number("time_complete"), -1);

    // A report closer than 200 ms changes the counter, not what is published...
    Progress(3, 0, 100, 100000000);
    // The counter takes the report at once, on the reporting thread; only the figures computed
    // from it wait for the interval.
    EXPECT_EQ(Run().Counters().done[3].load(), 100);
    EXPECT_DOUBLE_EQ(Number("playable_progress"), 0.5);
    // ...until the interval is over: then the run publishes it, though no report follows.
    now_ += kLater;
    EXPECT_TRUE(WaitFor([&] { return Number("playable_progress") > 0.5; })) << Number("playable_progress");
    EXPECT_EQ(*Status().Find("download_current"), Json::Element(Json::Array{100, 0, 0}));
    // 100 of 1000 bytes are in place. The measured 50 bytes in 400 ms are 125 bytes/s, so 900
    // bytes need 7.2 s, which is published rounded up to 8.
    EXPECT_EQ(Number("download_remaining"), 900);
    // The download's own reports measured 50 bytes in 400 ms: its 900 bytes left take 7.2 s. Its
    // first section is in place, and the patcher has no measure yet: no time until playable.
    EXPECT_EQ(Number("time_complete"), 8);
    // The patcher still has 25 of its 50 units of section 0 to do and has reported progress only
    // once, which gives no span of time to measure a speed over.
    EXPECT_EQ(Number("time_playable"), -1);

    // Section 0 done by 2, 3 and 4: playable while section 1 still downloads.
    now_ += kLater;
    Component(2)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnSectionComplete(s, 0); });
    Component(4)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnSectionComplete(s, 0); });
    EXPECT_FALSE(product_->IsPlayable());
    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnSectionComplete(s, 0); });
    EXPECT_TRUE(product_->IsPlayable());
    // 100 of the 200 bytes of section 1, where the patcher has 0 units, so the section is half
    // done. The progress lies half way between the thresholds 1/6 and 1/3, at 0.25.
    Progress(3, 1, 100, kLater);
    EXPECT_TRUE(Flag("playable"));
    EXPECT_DOUBLE_EQ(Number("playable_progress"), 1.0);
    EXPECT_DOUBLE_EQ(Number("progress"), 1.0 / 6 + (1.0 / 3 - 1.0 / 6) * 0.5);
    EXPECT_LT(Number("progress"), 1.0);

    // The download never reported the full amounts of sections 1 and 2. The completions alone end
    // the run, and the progress is set to 1 all the same.
    Complete(2);
    Complete(4);
    Complete(3);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Number("state"), 1004);
    EXPECT_EQ(Number("progress"), 1.0);
    EXPECT_TRUE(Flag("download_complete"));
    EXPECT_TRUE(Flag("patch_application_complete"));
    EXPECT_TRUE(product_->IsDownloadComplete() && product_->IsPatchApplicationComplete());
    EXPECT_EQ(product_->GetUpdateProgress(), 1.0);
    // The status gives -1 where there is no error.
    EXPECT_EQ(Number("error"), -1);
}

// With both completion flags set beforehand the run has nothing to make: it goes to the complete
// state without creating a single component and marks the product playable on the way.
TEST_F(OnDemandUpdaterTest, ACompleteProductEndsAtOnceAndPlayable) {
    product_->SetDownloadComplete(true);
    product_->SetPatchApplicationComplete(true);
    StartUpdate();
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Number("state"), 1004);
    EXPECT_TRUE(product_->IsPlayable());
    EXPECT_TRUE(product_->IsPatchApplicationComplete());
    EXPECT_TRUE(Components().empty());
}

// Source 2 follows the product's "use_old_updater" as the run finds it; the old updater waits
// for its go signal until the download has its first section, the loose-file patcher gets none.
// The flag is not in the Agent's database: a product loaded again after a restart takes it from
// its game data, so the resumed run makes the same choice as the first one.
TEST_F(OnDemandUpdaterTest, SourceTwoFollowsTheOldUpdaterFlagAlsoAfterTheRecordIsLoadedAgain) {
    const struct {
        const char* gameData;  // the product's stored game data; its record says false
        bool before, after;    // the choice before and after the restart
    } cases[] = {
        {R"({"config": {"use_old_updater": false}})", false, false},
        {R"({"config": {"use_old_updater": true}})", true, true},
        // Only the record said false: a restart loads the default, the old updater.
        {"", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gameData);
        Json::Object extra;
        extra["use_old_updater"] = Json::Element(false);
        extra["game_data"] = Json::Element(std::string(c.gameData));
        // The record is read first and the game data applied after it, so the game data has the
        // last word: in the second case the record says false and the flag still ends up true.
        product_->Read(extra, true);
        product_->ApplyGameData(c.gameData);
        // The Agent's database record of the product, loaded into the record a restarted Agent makes.
        Json::Object saved;
        product_->WriteRecord(saved);
        EXPECT_EQ(saved.Find("use_old_updater"), nullptr);
        Vexmoor::Jobs::RefPtr<Agent::Product> restarted(new Agent::Product("game1"));
        restarted->Load(Json::Element(saved));
        // Checked before any run starts, so a wrong flag after loading is told apart from a run
        // that makes the wrong choice.
        ASSERT_EQ(restarted->UsesOldUpdater(), c.after);

        // The live product goes first, then the one loaded from its record, each with an updater
        // of its own and the choice expected of it.
        for (Agent::Product* product : {product_.get(), restarted.get()}) {
            const bool oldUpdater = product == product_.get() ? c.before : c.after;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Emptied for each run. Otherwise the choice or go signal of the run before would
                // satisfy the checks, and Component could return a component whose task is long
                // over.
                oldUpdaterChoices_.clear();
                proceeded_.clear();
                components_.clear();
            }
            // The live product is used by every case and its last run left it complete. With both
            // flags still set the next run would end at once and make no components.
            product->SetDownloadComplete(false);
            product->SetPatchApplicationComplete(false);
            updater_ = new OnDemandUpdater(product, nullptr, Environment());
            ASSERT_TRUE(updater_->Start());
            WaitForComponents();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                EXPECT_EQ(oldUpdaterChoices_, std::vector<bool>{oldUpdater});
            }
            InitializeWorkedCase();
            Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnSectionComplete(s, 0); });
            // The go signal comes from the run's thread, so it has to be waited for. Without the
            // old updater there is nothing to wait for, and the condition holds on its first test.
            ASSERT_TRUE(WaitFor([&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return !oldUpdater || !proceeded_.empty();
            }));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (oldUpdater) {
                    EXPECT_EQ(proceeded_, std::vector<int32_t>{2});
                }
            }
            for (const int32_t source : {2, 3, 4}) Complete(source);
            ASSERT_TRUE(WaitFor([&] { return Ended(); }));
            EXPECT_EQ(Number("state"), 1004);
            std::lock_guard<std::mutex> lock(mutex_);
            // The loose-file patcher is never let go; the old updater may hear it again at the end.
            if (!oldUpdater) {
                EXPECT_TRUE(proceeded_.empty());
            }
            updater_ = nullptr;
        }
    }
}

// Where the old updater runs, source 2 is the local patch component: it announces the product's
// Updates archive, installs it only once the download has its first section, and reaches the
// target build.
TEST_F(OnDemandUpdaterTest, TheOldUpdaterInstallsTheUpdatesArchiveOnceTheDownloadHasItsFirstSection) {
    namespace fs = std::filesystem;
    Agent::UpdateTesting::RecordingEngine engine;
    Json::Element record;
    ASSERT_TRUE(Json::Parse(R"({"use_old_updater": true, "binary_version_path": "Game.app",
                                "updater_product": "tvx_patch"})",
                            record));
    product_->Read(record.AsObject(), true);
    // The installed bundle starts at build 4, the product wants build 5, and the archive's name
    // covers the step from 4 to 5.
    Agent::UpdateTesting::WriteBundleVersion(dir_.File("Game.app"), 4);
    fs::create_directories(dir_.File("Updates"));
    const std::string archive = dir_.File("Updates/t2-4-5-OSX-patch.PKV");
    std::ofstream(archive, std::ios::binary) << "PKV";
    // The size is what the component announces as its total, so it comes back below as 1000 in the
    // counters of source 2.
    fs::resize_file(archive, 1000);
    // Plays the install: it raises the bundle to build 5 and returns 0, so the component finds the
    // target build in place afterwards.
    engine.SetScript([&](const Agent::UpdateTesting::EngineRun&) {
        Agent::UpdateTesting::WriteBundleVersion(dir_.File("Game.app"), 5);
        return 0;
    });
    Agent::OnDemandEnvironment env = Environment();
    env.makeUpdater = nullptr;  // the Agent's own makers and go signal
    env.proceed = nullptr;
    updater_ = new OnDemandUpdater(product_.get(), nullptr, env);
    ASSERT_TRUE(updater_->Start());
    // WaitForComponents does not fit here: source 2 is the Agent's own component, not made by
    // Make, so Component(2) stays empty.
    ASSERT_TRUE(WaitFor([&] { return Phase() == Impl::kPhaseWaitInitialized; })) << Phase();
    Component(4)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnInitialized(s, {50, 0, 50}, 50); });
    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) {
        l.OnInitialized(s, {100, 200, 700}, 100);
    });
    // The archive's announcement is the third initial report.
    ASSERT_TRUE(WaitFor([&] { return Phase() == Impl::kPhaseMonitor; })) << Phase();
    EXPECT_EQ(Run().Counters().totals[2].load(), 1000);
    EXPECT_TRUE(engine.Runs().empty()) << "installed before the download's first section";

    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnSectionComplete(s, 0); });
    ASSERT_TRUE(engine.WaitForRun());
    // No test code completes source 2. Its completion comes from the component itself, after the
    // engine's run, and only sources 3 and 4 are ended by hand.
    ASSERT_TRUE(WaitFor([&] { return Run().Counters().Completed(2); }));
    for (const int32_t source : {3, 4}) Complete(source);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Number("state"), 1004);
    const std::vector<Agent::UpdateTesting::EngineRun> runs = engine.Runs();
    // Exactly one run of the engine: the archive is installed once, although the go signal may be
    // given again towards the end.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].product, "tvx_patch");
    EXPECT_EQ(runs[0].parameters.at(1), archive);
}

// Only the first case, a product that supports offline use and is whole, may end as complete
// without the patch service. Lacking either property, the run fails with the refresh's own code,
// 2220.
TEST_F(OnDemandUpdaterTest, UnreachablePatchServiceEndsCompleteOnlyForAWholeOfflineProduct) {
    const struct {
        bool offline;
        bool whole;
        double state;
        double error;
    } cases[] = {
        {true, true, 1004, -1},
        {false, true, 1200, 2220},
        {true, false, 1200, 2220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offline);
        Json::Element record;
        ASSERT_TRUE(Json::Parse(
            c.offline ? R"({"supports_offline": true})" : R"({"supports_offline": false})", record));
        product_->Read(record.AsObject(), true);
        // Set in both directions because the cases share one product, and the value of the case
        // before would carry over.
        product_->SetPlayable(c.whole);
        if (c.whole) product_->SetDownloadComplete(true);
        refreshResult_ = 2220;
        StartUpdate();
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(Number("state"), c.state);
        EXPECT_EQ(Number("error"), c.error);
        updater_ = nullptr;
    }
}

TEST_F(OnDemandUpdaterTest, ANewVersionRestartsFromTheStart) {
    StartUpdate();
    WaitForComponents();
    InitializeWorkedCase();
    // This reference keeps the old component alive once the map holds its successor. Its address
    // therefore cannot be reused, and comparing the pointers below reliably tells a new component
    // from the old one.
    const ComponentRef oldDownload = Component(3);
    Json::Element record;
    ASSERT_TRUE(Json::Parse(R"({"current_version": 6})", record));
    // Changes the build from 5 to 6 while the run is monitoring, without any call to the updater:
    // the run has to notice the difference by itself.
    product_->Read(record.AsObject(), true);
    ASSERT_TRUE(WaitFor([&] { return oldDownload->CancelSeen(); }));
    // New components for the new version, waiting for their first reports again.
    ASSERT_TRUE(WaitFor(
        [&] { return Component(3).get() != oldDownload.get() && Phase() == Impl::kPhaseWaitInitialized; }));
    // The counters start afresh with the new version, so nothing the old download reported can
    // count as done for the new one.
    EXPECT_FALSE(Run().Counters().Completed(3));
    InitializeWorkedCase();
    for (const int32_t source : {2, 4, 3}) Complete(source);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Number("state"), 1004);
}

// Components are made in the order 4, 2, 3, so the first case fails before source 2 exists, and
// the second while the patcher is already running.
TEST_F(OnDemandUpdaterTest, FailuresOfTheSetUpEndTheRunWithTheirCodes) {
    const struct {
        const char* what;
        int32_t failStart;
        bool torrent;
        bool streaming;
        double error;
    } cases[] = {
        {"patcher does not start", 4, true, true, 2151},
        {"updater does not start", 2, true, true, 2151},
        {"no torrent", -1, false, true, 2151},
        {"streaming", -1, true, false, 2231},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failStart_ = c.failStart;
        streamingWorks_ = c.streaming;
        std::error_code ignored;
        if (!c.torrent) std::filesystem::remove(dir_.File("game.torrent"), ignored);
        StartUpdate();
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(Number("error"), c.error);
        EXPECT_EQ(Number("state"), 1200);
        EXPECT_EQ(Phase(), Impl::kPhaseFailed);
        updater_ = nullptr;
        // A case may leave components behind that had started before the failure. Ending them
        // finishes their tasks before the next case replaces the map's entries.
        for (auto& [source, component] : Components()) component->End();
        // Puts back what the case without a torrent removed, so that the next case fails for its
        // own reason only.
        std::ofstream(dir_.File("game.torrent")).put('x');
    }
}

TEST_F(OnDemandUpdaterTest, AnyErrorWithLowFreeSpaceIsTheDiskSpaceError) {
    // Set before the start and just below 100 million bytes. The download reports 2212, but the
    // lack of space takes precedence and the status shows 2101.
    freeSpace_ = 99999999;
    StartUpdate();
    WaitForComponents();
    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnError(s, 2212); });
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Number("error"), 2101);
    // An error of one component ends the run for all: the two that reported nothing wrong are
    // cancelled.
    for (const int32_t source : {2, 4}) EXPECT_TRUE(Component(source)->CancelSeen()) << source;
}

TEST_F(OnDemandUpdaterTest, ALiftedWaitingImpedimentClearsItsError) {
    StartUpdate();
    WaitForComponents();
    InitializeWorkedCase();
    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnImpediment(s, 805); });
    Component(4)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnImpediment(s, 801); });
    // No waiting is needed. Report calls the listeners on the test's own thread, so the
    // impediments have taken effect by the time it returns.
    EXPECT_EQ(Number("state"), 1100);
    EXPECT_EQ(Number("error"), 801);
    // One lifted: still impeded.
    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnImpediment(s, 0); });
    EXPECT_EQ(Number("state"), 1100);
    Component(4)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnImpediment(s, 0); });
    // Only when the last impediment is gone do the error and the state 1100 go too. An impediment
    // pauses the state but does not fail the run, as the completions below show.
    EXPECT_EQ(Number("error"), -1);
    EXPECT_EQ(Number("state"), 1003);
    // The run goes on.
    for (const int32_t source : {2, 4, 3}) Complete(source);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Number("state"), 1004);
}

// In neither case does the patcher report anything. A task that merely ends is an error, 2151 with
// state 1200, while a cancelled one ends the run as cancelled, state 1202 without an error.
TEST_F(OnDemandUpdaterTest, AComponentThatEndsWithoutItsReportEndsTheRun) {
    const struct {
        bool cancelled;
        double state;
        double error;
    } cases[] = {{false, 1200, 2151}, {true, 1202, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelled);
        StartUpdate();
        WaitForComponents();
        InitializeWorkedCase();
        if (c.cancelled)
            Component(4)->Cancel();
        else
            Component(4)->End();
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(Number("state"), c.state);
        EXPECT_EQ(Number("error"), c.error);
        updater_ = nullptr;
        for (auto& [source, component] : Components()) component->End();
    }
}

TEST_F(OnDemandUpdaterTest, ListenersMayUseTheProductWhileTheRunWaits) {
    // The run holds no product lock across its waits: a component thread that takes the product's
    // lock (as its setters do) while reporting is never blocked by it.
    StartUpdate();
    WaitForComponents();
    std::atomic<bool> done{false};
    // The setter needs the product's lock and the report enters the updater, one inside the other
    // on a foreign thread. The flag is raised only after both returned, so a thread blocked by the
    // run is noticed when WaitFor runs out.
    std::thread reporter([&] {
        Component(3)->Report([&](Agent::UpdateListener& l, int32_t s) {
            product_->SetInstalledLocales({"enUS"});
            l.OnInitialized(s, {100, 200, 700}, 100);
        });
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    reporter.join();
}

TEST_F(OnDemandUpdaterTest, ASpeedThatSelectsAnotherDataSetRecalibrates) {
    Json::Element record;
    ASSERT_TRUE(Json::Parse(
        R"({"config_xml": "<c><version product=\"tvx\"><threshold red=\"1\" yellow=\"2\" speed=\"1000\"/><threshold red=\"3\" yellow=\"4\" speed=\"0\"/></version></c>"})",
        record));
    product_->ApplyConfiguration(record.AsObject());
    // 500 is below the first set's speed of 1000, so the set for speed 0 applies: red 3 and yellow
    // 4. The peak is given before the start because the first thresholds are chosen when the
    // components are made.
    engine_->SetPeakSpeed(500);
    StartUpdate();
    WaitForComponents();
    EXPECT_EQ(Component(3)->GetThresholds(), (std::vector<int32_t>{3, 4}));
    InitializeWorkedCase();
    // 5000 is above 1000, so the pair 1 and 2 now applies. The run discovers this while
    // monitoring, gives the components the new pair and returns to phase 3, since the section
    // sizes depend on the thresholds.
    engine_->SetPeakSpeed(5000);
    // The download and the patcher get the new pair and report their sizes again.
    ASSERT_TRUE(WaitFor([&] { return Component(3)->GetThresholds() == std::vector<int32_t>{1, 2}; }));
    EXPECT_EQ(Component(4)->GetThresholds(), (std::vector<int32_t>{1, 2}));
    ASSERT_TRUE(WaitFor([&] { return Phase() == Impl::kPhaseWaitInitialized; }));
    // Only sources 4 and 3 report again. The first report of source 2 still counts, so the run
    // gets back to monitoring without another one.
    Component(4)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnInitialized(s, {10, 0, 10}, 50); });
    Component(3)->Report([](Agent::UpdateListener& l, int32_t s) { l.OnInitialized(s, {100, 0, 100}, 100); });
    ASSERT_TRUE(WaitFor([&] { return Phase() == Impl::kPhaseMonitor; }));
}

TEST_F(OnDemandUpdaterTest, APendingRebaseRunsFirstAndSetsTheBaseline) {
    Json::Element record;
    ASSERT_TRUE(Json::Parse(R"({"baseline": "b1", "rebase_info": {"uri": "b2", "patch_path": "r.pkv",
                                "patch_size": 40}})",
                            record));
    product_->Read(record.AsObject(), true);
    ASSERT_TRUE(product_->HasPendingRebase());
    StartUpdate();
    ASSERT_TRUE(WaitFor([&] { return Component(1) && Number("state") == 1002; })) << Number("state");
    // Seeded from the rebase size: twice the patch for the rebase and for the download.
    EXPECT_EQ(Run().Counters().totals[1].load(), 80);
    EXPECT_EQ(Run().Counters().totals[3].load(), 80);
    // The update components are made only after the rebase is complete, since they work from the
    // baseline it sets.
    EXPECT_FALSE(Component(2));
    Complete(1);
    WaitForComponents();
    // The rebase's "uri" has become the baseline, in the product as well as in the status, and the
    // pending rebase is gone from both the work and the status.
    EXPECT_EQ(product_->GetBaseline(), "b2");
    const Json::Object status = Status();
    ASSERT_NE(status.Find("baseline"), nullptr);
    EXPECT_EQ(status.Find("baseline")->AsString(), "b2");
    EXPECT_EQ(status.Find("needs_rebase"), nullptr);
    EXPECT_GE(recordsWritten_.load(), 1);
}

// An installation of a "patch on demand" product: the form's figures seed the install and the
// download, the installed product is published, then the update components follow.
TEST_F(OnDemandUpdaterTest, AStreamingInstallPublishesTheProductThenUpdatesIt) {
    // The failing publication comes first. Each round has its own updater and install directory,
    // so nothing installed in one round helps the other.
    for (const bool publishes : {false, true}) {
        SCOPED_TRACE(publishes);
        publishWorks_ = publishes;
        recordsWritten_ = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            components_.clear();
            refreshFlags_.clear();
        }
        const std::string game = dir_.File(publishes ? "Game2" : "Game1");
        // This constructor gets only a uid: there is no product yet, and the kind is open until
        // the first post.
        updater_ = new OnDemandUpdater("game2", Environment());
        const Json::Element config = [] {
            Json::Element body;
            Json::Parse(
                R"({"update_method": "patch on demand", "product": "tvx", "install_progress_info": [1000],
                "install_progress_speed": 100, "download_progress_info": [500, 200, 300],
                "torrent_file_path": "game.torrent", "form": {"eula": {"url": "http://e/"},
                "game_dir": {"default": "Applications", "required_space": 100},
                "language": {"default": ["enUS"], "list": ["enUS"]}}})",
                body);
            return body;
        }();
        Json::Object reply;
        // The first post creates the installation and its form, answered with 201. The second one
        // fills in the answers and is answered with 200.
        ASSERT_EQ(updater_->Configure(&config, reply), 201) << Json::Write(Json::Element(reply));
        Json::Element answers;
        ASSERT_TRUE(Json::Parse(R"({"game_dir": )" + Quoted(game) + R"(, "tome_dir": )" +
                                    Quoted(dir_.Path()) +
                                    R"(, "eula": true, "language": ["enUS"], "selected_locale": "enUS",
                                    "finalized": true})",
                                answers));
        reply = Json::Object();
        ASSERT_EQ(updater_->Configure(&answers, reply), 200) << Json::Write(Json::Element(reply));
        EXPECT_EQ(updater_->GetKind(), OnDemandUpdater::kInstallOnDemand);
        Json::Object scratch;
        ASSERT_TRUE(updater_->ShouldStart(scratch));
        ASSERT_TRUE(updater_->Start());
        ASSERT_TRUE(WaitFor([&] { return Component(1) && Number("state") == 1002; })) << Number("state");
        EXPECT_EQ(Run().Counters().totals[1].load(), 1000);
        EXPECT_EQ(Run().Counters().totals[3].load(), 500);
        // The configured speed of 100 units a second is kept as its inverse, 1/100 s a unit.
        EXPECT_DOUBLE_EQ(Run().Counters().secondsPerUnit[1].load(), 0.01);
        // The torrent file arrives with the installed data.
        std::filesystem::create_directories(Run().GetProduct()->GetInstallDir());
        std::ofstream(Run().GetProduct()->GetTorrentFilePath()).put('x');
        // The torrent file has to be there before this report, because the run goes on to the
        // update components as soon as the install is complete and published.
        Complete(1);
        if (!publishes) {
            ASSERT_TRUE(WaitFor([&] { return Ended(); }));
            EXPECT_EQ(Number("error"), 2420);
            EXPECT_EQ(Number("state"), 1200);
            // The record is written only for a published product: a failed publication ends the
            // run with 2420 and leaves nothing on record.
            EXPECT_EQ(recordsWritten_.load(), 0);
        } else {
            WaitForComponents();
            EXPECT_EQ(recordsWritten_.load(), 1);
            std::lock_guard<std::mutex> lock(mutex_);
            EXPECT_EQ(refreshFlags_, (std::vector<int32_t>{6, 24}));
        }
        // The second round's run is still waiting for first reports, so it must be cancelled and
        // its tasks ended before the wait can return.
        updater_->Cancel();
        for (auto& [source, component] : Components()) component->End();
        updater_->Wait();
        // The type name stays "install" although the run has moved on to updating the product.
        EXPECT_STREQ(updater_->GetTypeName(), "install");
        updater_ = nullptr;
    }
}

// An installer that reports twice within the interval between recomputations and then works on
// in silence (one big file): its second report is published once the interval is over.
TEST_F(OnDemandUpdaterTest, AnInstallersLastReportIsPublishedWithoutAnotherOne) {
    updater_ = new OnDemandUpdater("game4", Environment());
    Json::Element config;
    ASSERT_TRUE(
        Json::Parse(R"({"update_method": "simple update", "product": "tvx", "install_progress_info": [1000],
        "install_progress_speed": 1,
        "form": {"eula": {"url": "http://e/"}, "game_dir": {"default": "Applications", "required_space": 100},
        "language": {"default": ["enUS"], "list": ["enUS"]}}})",
                    config));
    Json::Object reply;
    ASSERT_EQ(updater_->Configure(&config, reply), 201) << Json::Write(Json::Element(reply));
    Json::Element answers;
    ASSERT_TRUE(Json::Parse(R"({"game_dir": )" + Quoted(dir_.File("Game4")) + R"(, "tome_dir": )" +
                                Quoted(dir_.Path()) +
                                R"(, "eula": true, "language": ["enUS"], "selected_locale": "enUS",
                                "finalized": true})",
                            answers));
    reply = Json::Object();
    ASSERT_EQ(updater_->Configure(&answers, reply), 200) << Json::Write(Json::Element(reply));
    Json::Object scratch;
    ASSERT_TRUE(updater_->ShouldStart(scratch));
    ASSERT_TRUE(updater_->Start());
    // Waiting for the install, which the run reaches once it listens to the installer (the phase
    // is set before the installer is made and given its listener).
    ASSERT_TRUE(WaitFor([&] { return Component(1) && Number("state") == 1002; })) << Number("state");

    Progress(1, 0, 300, kLater);
    const double first = Number("progress");
    EXPECT_GT(first, 0);
    // The form's speed (a unit a second) is no measure: no time, where it would say 700 s.
    EXPECT_EQ(Number("time_playable"), -1);
    EXPECT_EQ(Number("time_complete"), -1);
    Progress(1, 0, 600, 100000000);
    // The install's raw amount is shown as it is reported, while the progress computed from it is
    // held back for the interval.
    EXPECT_EQ(Number("install_progress"), 600);
    EXPECT_EQ(Number("progress"), first) << "published at once, closer than 200 ms";
    now_ += kLater;
    EXPECT_TRUE(WaitFor([&] { return Number("progress") > first; })) << Number("progress");
    // 600 units against 300 of the same 1000, so the published progress doubles.
    EXPECT_DOUBLE_EQ(Number("progress"), 2 * first);
    // Measured: 300 units in 100 ms, so the 400 left take about 0.13 s.
    EXPECT_EQ(Number("time_playable"), 1);
    // The configuration gives figures for an install only, so the time until playable and the time
    // until complete are the same.
    EXPECT_EQ(Number("time_complete"), 1);
}

// What a save of agent.db keeps of an installation (its "config"): the form while it is being
// filled in, nothing once the install is started, already while its thread waits to reach the
// work (here behind the concurrency guard the test holds), and the run saves before it begins.
// A form saved in that window would come back after a crash as one waiting for answers again,
// and the clients that track the install would see it created for ever.
struct SaveProbe {
    // Static because the hook is a plain function without an argument for the probe. It must be
    // set before the hook is installed and must point to a living probe until the run is over.
    static SaveProbe* current;
    OnDemandUpdater* updater = nullptr;
    std::mutex mutex;
    std::condition_variable saved;
    int saves = 0;
    bool lastHadForm = false;

    // Asks the updater for what a save would write and looks whether the entry is there at all;
    // its content does not matter.
    static bool HasForm(OnDemandUpdater& updater) {
        Json::Object object;
        updater.SaveConfig("config", object);
        return object.Find("config") != nullptr;
    }
    // The Agent's save, as the run calls it from its own thread.
    static void Save() {
        SaveProbe& probe = *current;
        // Taken before the cancel, so the probe sees the updater as the run's save does and not as
        // a cancelled one.
        const bool hadForm = HasForm(*probe.updater);
        // Nothing of the run is needed past its first save.
        probe.updater->Cancel();
        std::lock_guard<std::mutex> lock(probe.mutex);
        ++probe.saves;
        probe.lastHadForm = hadForm;
        probe.saved.notify_all();
    }
};
SaveProbe* SaveProbe::current = nullptr;

TEST_F(OnDemandUpdaterTest, AStartedInstallIsSavedWithoutItsFormEvenBeforeItsThreadRuns) {
    updater_ = new OnDemandUpdater("game3", Environment());
    SaveProbe probe;
    probe.updater = updater_.get();
    SaveProbe::current = &probe;
    Agent::EventHooks& hooks = Agent::GetEventHooks();
    // A copy of all the hooks, since they are global and other tests use them too.
    const Agent::EventHooks before = hooks;
    hooks.saveDatabase = SaveProbe::Save;

    Json::Element config;
    ASSERT_TRUE(
        Json::Parse(R"({"update_method": "simple update", "product": "tvx", "install_progress_info": [1000],
        "install_progress_speed": 1,
        "form": {"eula": {"url": "http://e/"}, "game_dir": {"default": "Applications", "required_space": 100},
        "language": {"default": ["enUS"], "list": ["enUS"]}}})",
                    config));
    Json::Object reply;
    ASSERT_EQ(updater_->Configure(&config, reply), 201) << Json::Write(Json::Element(reply));
    EXPECT_TRUE(SaveProbe::HasForm(*updater_)) << "a form being filled in comes back after a restart";

    Json::Element answers;
    ASSERT_TRUE(Json::Parse(R"({"game_dir": )" + Quoted(dir_.File("Game3")) + R"(, "tome_dir": )" +
                                Quoted(dir_.Path()) +
                                R"(, "eula": true, "language": ["enUS"], "selected_locale": "enUS",
                                "finalized": true})",
                            answers));
    reply = Json::Object();
    ASSERT_EQ(updater_->Configure(&answers, reply), 200) << Json::Write(Json::Element(reply));
    Json::Object scratch;
    ASSERT_TRUE(updater_->ShouldStart(scratch));
    // Being ready to start is not enough to drop the form: until Start is called, a restart must
    // still bring it back.
    EXPECT_TRUE(SaveProbe::HasForm(*updater_)) << "finalized but not started";

    // Taken before the start, so the run's thread cannot get past the guard and the window between
    // start and run stays open for the checks.
    Agent::ConcurrencyGuard* guard = Agent::ConcurrencyGuard::Acquire();
    ASSERT_TRUE(updater_->Start());
    // The thread waits for the guard: the run has not begun, yet the install is under way.
    EXPECT_FALSE(updater_->HasStarted());
    EXPECT_FALSE(SaveProbe::HasForm(*updater_)) << "a save in the window before the thread runs";
    // From here the run's thread may proceed and reach its first save; waiting for the save
    // without this release would never end.
    guard->Release();
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        // The count is tested under the mutex, so a save that came before this wait is not missed.
        probe.saved.wait(lock, [&] { return probe.saves > 0; });
        EXPECT_FALSE(probe.lastHadForm);
    }
    // The probe lives on this test's stack and the run's thread uses it, so the run must be over
    // before the hooks are put back and the test returns.
    EXPECT_TRUE(updater_->Wait());
    EXPECT_EQ(probe.saves, 1);
    hooks = before;
    SaveProbe::current = nullptr;
}

// Needs no product, engine or components: these updaters are only configured, never started, so an
// environment without any members set is enough.
class OnDemandInstallTest : public testing::Test {
protected:
    static Json::Element Body(const char* text) {
        Json::Element body;
        EXPECT_TRUE(Json::Parse(text, body)) << text;
        return body;
    }
};

// A body whose "update_method" is missing or not a string is refused with 400 and leaves the kind
// open. The method is compared without regard to case: "Patch On Demand" is accepted like the
// lower-case form used elsewhere.
TEST_F(OnDemandInstallTest, TheFirstPostChoosesTheKind) {
    const struct {
        const char* body;
        int32_t status;
        int32_t kind;
    } cases[] = {
        {R"({"product": "tvx"})", 400, OnDemandUpdater::kNotConfigured},
        {R"({"update_method": 5})", 400, OnDemandUpdater::kNotConfigured},
        {R"({"update_method": "Patch On Demand", "form": {"eula": {"url": "http://e/"}}})", 201,
         OnDemandUpdater::kInstallOnDemand},
        {R"({"update_method": "simple update", "form": {"eula": {"url": "http://e/"}}})", 201,
         OnDemandUpdater::kInstall},
    };
    for (const auto& c : cases) {
        // A new updater for each case, because the first accepted post settles the kind.
        Vexmoor::Jobs::RefPtr<OnDemandUpdater> updater(
            new OnDemandUpdater("game9", Agent::OnDemandEnvironment()));
        const Json::Element body = Body(c.body);
        Json::Object reply;
        EXPECT_EQ(updater->Configure(&body, reply), c.status) << c.body;
        EXPECT_EQ(updater->GetKind(), c.kind) << c.body;
        EXPECT_STREQ(updater->GetTypeName(), "install");
        Json::Object scratch;
        // Even an accepted post does not make the updater ready to start, since the form still
        // lacks its finalized answers.
        EXPECT_FALSE(updater->ShouldStart(scratch)) << c.body;
    }
}

}  // namespace
