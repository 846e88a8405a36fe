#include "Agent/Engine/DownloadEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Settings/StoredSettings.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Aria2Peer.h"
#include "ListenerOwner.h"

namespace Agent {
namespace {

constexpr auto kBound = std::chrono::seconds(120);

// Each test has an engine of its own, sessions on the loopback and a listen port that is free.
class DownloadEngineTest : public Testing::EngineTest {};

TEST_F(DownloadEngineTest, SpeedSamplesKeepPeakLatestAndTheRingMean) {
    const struct {
        int64_t sample;
        int64_t peak;
        int64_t ringValue;
        int64_t mean;
    } steps[] = {
        {100, 100, 100, 100},
        {1000, 1000, 1000, 550},
        {50, 1000, 100, 400},  // 50 is below a tenth of the peak
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        engine_->AddSpeedSample(steps[i].sample);
        EXPECT_EQ(engine_->LastSpeedSample(), steps[i].sample);
        EXPECT_EQ(engine_->PeakSpeed(), steps[i].peak);
        EXPECT_EQ(engine_->Ring().Slot(int32_t(i)), steps[i].ringValue);
        EXPECT_EQ(engine_->MeanSpeed(), steps[i].mean);
    }
    // Seven more fill the ring; the eleventh overwrites slot 0 and the mean covers all ten.
    for (int i = 0; i < 7; ++i) engine_->AddSpeedSample(1000);
    EXPECT_EQ(engine_->MeanSpeed(), (100 + 1000 + 100 + 7 * 1000) / 10);
    engine_->AddSpeedSample(2000);
    EXPECT_EQ(engine_->Ring().Count(), 11);
    EXPECT_EQ(engine_->Ring().Slot(0), 2000);
    EXPECT_EQ(engine_->MeanSpeed(), (2000 + 1000 + 100 + 7 * 1000) / 10);
    EXPECT_EQ(engine_->PeakSpeed(), 2000);
}

TEST_F(DownloadEngineTest, RestoredRecordSetsThePeakAndPushesTheMeanAsOneSample) {
    engine_->RestoreSpeedRecord(5000, 300);
    EXPECT_EQ(engine_->PeakSpeed(), 5000);
    EXPECT_EQ(engine_->Ring().Count(), 1);
    EXPECT_EQ(engine_->MeanSpeed(), 300);
    engine_->AddSpeedSample(10);  // below a tenth of the restored peak
    EXPECT_EQ(engine_->Ring().Slot(1), 500);
}

TEST_F(DownloadEngineTest, SpeedFiguresReadWholeWhileAnotherThreadWrites) {
    // Values whose two halves differ, so that a torn read shows as a value never written.
    constexpr int64_t kLow = 0x00000001FFFFFFFFll;
    constexpr int64_t kHigh = 0x7FFFFFFF00000000ll;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) engine_->AddSpeedSample(i % 2 ? kLow : kHigh);
    });
    for (int i = 0; i < 100000; ++i) {
        const int64_t latest = engine_->LastSpeedSample();
        ASSERT_TRUE(latest == 0 || latest == kLow || latest == kHigh) << latest;
    }
    stop = true;
    writer.join();
}

TEST_F(DownloadEngineTest, SessionWaitsForTheStartGateWithoutHoldingTheEngine) {
    auto first = std::async(std::launch::async, [&] { return engine_->EnsureSession(); });
    auto second = std::async(std::launch::async, [&] { return engine_->EnsureSession(); });
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Other engine calls go on while downloads wait for the gate.
    EXPECT_FALSE(engine_->HasSession());
    engine_->SetP2PEnabled(false);
    EXPECT_FALSE(engine_->IsP2PEnabled());
    EXPECT_FALSE(engine_->HasSession()) << "the switch makes no session";
    engine_->SetP2PEnabled(true);

    engine_->SignalStart();
    ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(engine_->HasSession());
}

TEST_F(DownloadEngineTest, StoredListenRangeReachesTheSession) {
    // The engine exists before the range is stored, as the Agent makes it before agent.db loads.
    // A range below the kernel's ephemeral ports and away from the default one: a session that
    // missed it would listen outside it.
    const uint16_t first = Vexmoor::Publisher::CandidatePort(200), last = uint16_t(first + 199);
    AgentTest::StoreSettings(
        {{"ListenPortMin", std::to_string(first)}, {"ListenPortMax", std::to_string(last)}});
    engine_->SignalStart();
    ASSERT_TRUE(engine_->EnsureSession());
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (engine_->ListenPort() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(engine_->ListenPort(), first);
    EXPECT_LE(engine_->ListenPort(), last);
    EXPECT_TRUE(Vexmoor::Publisher::ListensOn(getpid(), engine_->ListenPort()));
}

TEST_F(DownloadEngineTest, AdministratorAgentRefusesSessionsAtOnce) {
    GetAgentOptions().adminMode = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(engine_->EnsureSession());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Downloads are not available in the Administrator Agent.\n");
    EXPECT_FALSE(engine_->HasSession());
    engine_->ApplyRateLimits({});  // returns rather than waits
}

TEST_F(DownloadEngineTest, DownloadConfigurationIsACopyOfTheEngineValues) {
    Downloader::Configuration& shared = engine_->GetConfiguration();
    shared.SetTags({"enUS", "NEXT"});
    shared.SetPriorityFilePath("/p/prio");
    shared.SetUseSparse(true);
    shared.SetForceFullFileCheck(true);
    shared.SetThresholds({3, 7});
    shared.SetStopAtBin(4);
    Downloader::RateLimits limits;
    limits.download = 1000;
    shared.SetRateLimits(limits);

    Downloader::Configuration* own = engine_->NewDownloadConfiguration();
    EXPECT_EQ(own->GetTags(), (std::vector<std::string>{"enUS", "NEXT"}));
    EXPECT_EQ(own->GetPriorityFilePath(), std::optional<std::string>("/p/prio"));
    EXPECT_TRUE(own->GetUseSparse());
    EXPECT_TRUE(own->GetForceFullFileCheck());
    EXPECT_EQ(own->GetThresholds(), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(own->GetStopAtBin(), 4);
    EXPECT_EQ(own->GetRateLimits().download, 1000);
    EXPECT_TRUE(own->GetChangeLog().empty());

    own->SetTags({"frFR"});
    own->SetStopAtBin(-1);
    EXPECT_EQ(shared.GetTags(), (std::vector<std::string>{"enUS", "NEXT"}));
    EXPECT_EQ(shared.GetStopAtBin(), 4);
    own->Release();
}

TEST_F(DownloadEngineTest, SessionTextsGoToTheDownloadLog) {
    engine_->Log("a session text");
    const std::string log = AgentTest::StripTimePrefixes(
        AgentTest::ReadFile(logs_.Path() + "/Logs/AgentDownload-" + GetLogTimestamp() + ".log"));
    EXPECT_NE(log.find("a session text\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace Agent
