// Test-only Agent build: with VEXMOOR_TEST_TRACKER_URL set, every run reports and the reports of
// every region go to that announce URL, so tests can read what a running Agent sends. Set while
// the resource tree is built, which comes before the Agent's first report. Linked only into the
// test Agent.
#include <cstdlib>

#include "Agent/Process/AgentProcess.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Settings/StoredSettings.h"
#include "Packages/URL/Report.h"

namespace Agent {

namespace {

void ConfigureTestTracker() {
    const char* url = std::getenv("VEXMOOR_TEST_TRACKER_URL");
    if (url == nullptr || *url == '\0') return;
    AgentTest::StoreSetting("tracker_report_modifier", 1);
    for (Tracker::Region region : {Tracker::Region::US, Tracker::Region::EU, Tracker::Region::KR,
                                   Tracker::Region::CN, Tracker::Region::TW})
        Tracker::SetRegionEndpoint(region, url);
}

const bool g_registered = [] {
    AddResourceTreeBuilder(ConfigureTestTracker);
    return true;
}();

}  // namespace

}  // namespace Agent
