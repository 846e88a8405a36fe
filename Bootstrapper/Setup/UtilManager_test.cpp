#include "Bootstrapper/Setup/UtilManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/Locator.h"
#include "Packages/URL/Report.h"
#include "ScriptedTracker.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using SetupTest::ScratchFolder;
namespace fs = SetupTest::fs;

// 2026-03-07 08:09:05.042, one millisecond later on every reading.
class FakeClock {
public:
    LocalTime operator()() {
        LocalTime t;
        t.year = 2026;
        t.month = 3;
        t.day = 7;
        t.hour = 8;
        t.minute = 9;
        t.second = 5;
        t.millisecond = 42 + readings_++;
        return t;
    }

private:
    int readings_ = 0;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class UtilManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
        SetupTest::WriteFile(scratch_ / "Disc/Launcher.db", "deDE");
        locator_.SetOrvalisFolder(scratch_ / "Orvalis");
        locator_.Resolve();
        logs_ = locator_.GetLogFolder();
    }

    ScratchFolder scratch_;
    std::string bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
    Locator locator_{scratch_ / "Disc/Tharvex II Setup.app"};
    std::string logs_;
};

TEST_F(UtilManagerTest, RunStartNamesTheLogAndTheFirstLineGreets) {
    UtilManager log{FakeClock()};
    log.Attach(&locator_);
    log.Open(logs_);
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(log.GetPath(), logs_ + "/Setup-20260307-080905042.log");
    log.Write("second");
    log.Shutdown();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(SetupTest::ReadFile(log.GetPath()), "2026/03/07 08:09:05.043 - Vexmoor Setup v321 at '" +
                                                      bundle_ +
                                                      "' for t2_dede deDE reporting for duty!\n"
                                                      "2026/03/07 08:09:05.044 - second\n"
                                                      "2026/03/07 08:09:05.045 - Closing logs.\n");
}

TEST_F(UtilManagerTest, TheTenNewestLogsStay) {
    fs::create_directories(logs_);
    std::vector<std::string> old = {"0-oldest.log", "1-older.log"};
    for (int i = 0; i < 9; ++i) old.push_back("Setup-2025010" + std::to_string(i) + "-000000000.log");
    for (const std::string& name : old) SetupTest::WriteFile(logs_ + "/" + name, "old\n");
    SetupTest::WriteFile(logs_ + "/x.LOG", "not counted\n");
    SetupTest::WriteFile(logs_ + "/notes.txt", "not counted\n");
    fs::create_directories(logs_ + "/old.log");

    UtilManager log{FakeClock()};
    log.Attach(&locator_);
    log.Open(logs_);  // the twelfth
    const std::vector<std::string> lines = Lines(SetupTest::ReadFile(log.GetPath()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "2026/03/07 08:09:05.044 - Deleting old log file '0-oldest.log'");
    EXPECT_EQ(lines[2], "2026/03/07 08:09:05.045 - Deleting old log file '1-older.log'");
    const std::vector<std::string> names = Names(logs_);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(),
                      [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".log"; }),
        11)
        << "ten log files and the folder old.log";
    for (const char* kept : {"x.LOG", "old.log", "notes.txt", "Setup-20260307-080905042.log"})
        EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
    for (const char* gone : {"0-oldest.log", "1-older.log"})
        EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end()) << gone;
}

TEST_F(UtilManagerTest, LongTextIsOneLineCutToFit) {
    UtilManager log{FakeClock()};
    log.Open(logs_);
    log.Write(std::string(2000, 'a').c_str());
    log.Printf("%s", std::string(1500, 'b').c_str());
    log.Write("after");
    log.Close("end");
    const std::string text = SetupTest::ReadFile(log.GetPath());
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 5u) << "greeting, two cut lines, after, end";
    EXPECT_EQ(lines[1].size() + 1, 1024u);
    EXPECT_EQ(lines[1].substr(0, 26), "2026/03/07 08:09:05.044 - ");
    EXPECT_EQ(lines[1].find_first_not_of('a', 26), std::string::npos);
    EXPECT_LE(lines[2].size() + 1, 1024u);
    EXPECT_EQ(lines[3], "2026/03/07 08:09:05.046 - after");
}

TEST_F(UtilManagerTest, WritesBeforeOpenAfterCloseAndAfterAFailedOpenAreDropped) {
    UtilManager log{FakeClock()};
    log.Write("dropped");
    log.Close("dropped too");
    EXPECT_FALSE(log.IsOpen());

    // A log of that name exists already: the new file is not made.
    SetupTest::WriteFile(logs_ + "/Setup-20260307-080905042.log", "someone else's\n");
    ::testing::internal::CaptureStdout();
    log.Open(logs_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(
        out, "Could not open log file at '" + logs_ + "/Setup-20260307-080905042.log'. Disabling logging.\n");
    log.Write("dropped");
    EXPECT_EQ(SetupTest::ReadFile(logs_ + "/Setup-20260307-080905042.log"), "someone else's\n");
}

TEST_F(UtilManagerTest, ResumeAppendsToTheSameFile) {
    UtilManager log{FakeClock()};
    log.Open(logs_);
    log.Resume("twice");
    log.Close("pausing");
    log.Write("dropped while closed");
    log.Resume("resumed");
    log.Shutdown();
    const std::vector<std::string> lines = Lines(SetupTest::ReadFile(log.GetPath()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1],
              "2026/03/07 08:09:05.044 - Resume logging requested for 'twice', but already resumed.");
    EXPECT_EQ(lines[2], "2026/03/07 08:09:05.045 - pausing");
    EXPECT_EQ(lines[3], "2026/03/07 08:09:05.046 - resumed");
    EXPECT_EQ(lines[4], "2026/03/07 08:09:05.047 - Closing logs.");
}

// The started announce of a report and its statistics parameter.
std::string StartedStatistics(Vexmoor::Publisher::ScriptedTracker& tracker, int index) {
    std::vector<std::string> started;
    for (const std::string& request : tracker.Requests())
        if (request.find("event=started") != std::string::npos) started.push_back(request);
    if (index >= int(started.size())) return {};
    const std::string& request = started[size_t(index)];
    const size_t at = request.find("&stats=");
    return request.substr(at, request.find(' ', at) - at);
}

TEST_F(UtilManagerTest, StageRidesWithTheNextStatusAndValuesRepeat) {
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    ReportV2::Detail::Reset();
    Tracker::SetRegionEndpoint(Tracker::Region::EU, tracker.AnnounceUrl());

    UtilManager log{FakeClock()};
    log.Attach(&locator_);
    log.Open(logs_);
    log.ReportStage(1);
    log.ReportStage(2);
    log.ReportStage(3);
    log.ReportStatus("start");
    ASSERT_TRUE(tracker.WaitForServed(2)) << "the started and the stopped announce";
    EXPECT_EQ(StartedStatistics(tracker, 0), "&stats=app=t2_dede,ver=321,lang=deDE,stg=3,sta=start");

    log.LogError(16, "Disk full", kLogErrorWrite | kLogErrorReport);
    ASSERT_TRUE(tracker.WaitForServed(4));
    EXPECT_EQ(StartedStatistics(tracker, 1),
              "&stats=app=t2_dede,ver=321,lang=deDE,stg=3,sta=start,err=16,errmsg=Disk%20full");
    log.Shutdown();
    const std::vector<std::string> lines = Lines(SetupTest::ReadFile(log.GetPath()));
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.size() > 26 && l.substr(26) == "Disk full"; }),
              lines.end());
    ReportV2::Detail::Reset();
    Tracker::SetRegionEndpoint(Tracker::Region::EU, "");
}

}  // namespace
