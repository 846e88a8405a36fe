// A German user's first run as the foundations meet it: the setup application from a download
// folder with its "Launcher.db", the service folder in the user's shared data folder, the setup
// log, the tracker, the folder repair, and an error shown in German with its help link.
#include <gtest/gtest.h>

#include <string>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/PermissionRepair.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Packages/URL/Report.h"
#include "ScriptedTracker.h"
#include "System/File/File.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
namespace fs = SetupTest::fs;

TEST(FirstRun, GermanUserMeetsGermanLogTrackerAndErrors) {
    SetupTest::ScratchFolder scratch;
    const std::string download = scratch / "Downloads";
    const std::string bundle = download + "/Tharvex II Setup.app";
    SetupTest::MakeBundle(bundle, "2.0.0.555");
    SetupTest::WriteFile(download + "/Launcher.db", "deDE\n");
    Vexmoor::File::SetFolderRoot((scratch / "home").c_str());
    char shared[1024] = {};
    ASSERT_TRUE(Vexmoor::File::GetSharedDataFolder(shared, sizeof shared));

    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    ReportV2::Detail::Reset();
    for (Tracker::Region region : {Tracker::Region::US, Tracker::Region::EU})
        Tracker::SetRegionEndpoint(region, tracker.AnnounceUrl());

    Locator locator(bundle);
    UtilManager log;
    locator.SetLog(&log);
    locator.Resolve();
    log.Attach(&locator);
    SetTextLocale(locator.GetLocale().c_str());
    log.Open(locator.GetLogFolder());
    log.ReportStatus("start");

    // The log opens where the product's setup folder is, and greets.
    const std::string logs = std::string(shared) + "/Orvalis/Setup/t2_dede/Log";
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(fs::path(log.GetPath()).parent_path(), logs);
    const std::string name = fs::path(log.GetPath()).filename();
    EXPECT_EQ(name.rfind("Setup-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("Setup-20260307-080905042.log").size()) << name;
    const std::string text = SetupTest::ReadFile(log.GetPath());
    EXPECT_NE(text.find(" - Vexmoor Setup v555 at '" + bundle + "' for t2_dede deDE reporting for duty!\n"),
              std::string::npos)
        << text;

    // The tracker hears of the start.
    ASSERT_TRUE(tracker.WaitForServed(2));
    bool started = false;
    for (const std::string& request : tracker.Requests())
        if (request.find("event=started") != std::string::npos)
            started = request.find("&stats=app=t2_dede,ver=555,lang=deDE,sta=start") != std::string::npos;
    EXPECT_TRUE(started) << tracker.LastRequest();

    // The service folders are the user's to use.
    EXPECT_TRUE(RepairPermissions(&log, locator.GetOrvalisFolder().c_str(), true));

    // A failed download, as the user sees it.
    try {
        throw DownloadFailedException();
    } catch (const BootstrapperException& e) {
        log.LogError(e.GetCode(), e.GetMessage().c_str(), kLogErrorWrite);
        EXPECT_EQ(e.GetMessage(),
                  "Ein benötigtes Update konnte nicht heruntergeladen werden. Bitte überprüfen Sie Ihre "
                  "Internetverbindung und versuchen Sie es erneut.");
        const std::string link = BuildErrorLink(locator.GetLocale().c_str(), e.GetErrorId().c_str());
        const std::string path = "/ORVL/deDE/setup/error/VXMPTS00006";
        ASSERT_GT(link.size(), path.size());
        EXPECT_EQ(link.substr(link.size() - path.size()), path);
    }
    log.Shutdown();
    EXPECT_NE(SetupTest::ReadFile(log.GetPath()).find(" - Ein benötigtes Update"), std::string::npos);

    SetTextLocale("enUS");
    ReportV2::Detail::Reset();
    for (Tracker::Region region : {Tracker::Region::US, Tracker::Region::EU})
        Tracker::SetRegionEndpoint(region, "");
    Vexmoor::File::SetFolderRoot("");
}

}  // namespace
