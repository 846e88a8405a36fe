/*
 * Sends statistics through ReportV2, whose named values stay set until removed. Each report
 * therefore sets its values, sends them and removes them under gReportLock, so that none leaks
 * into the next. ReportStage passes through Start first, because a sampled run initialises
 * ReportV2 there.
 */
#include "Agent/Download/TrackerReporter.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Agent/Download/DownloadSettings.h"
#include "Agent/Util/Identity.h"
#include "Packages/URL/Report.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {
std::atomic<bool> gStarted{false};
std::mutex gReportLock;
constexpr const char kApplication[] = "VIZA";
}  // namespace

bool TrackerReporter::IsSampled(uint32_t draw, int32_t modifier) {
    // Also keeps the modulo below from dividing by zero. With a modifier of 100, a draw of 200
    // reports and 250 does not.
    if (modifier <= 0) return false;
    return draw % uint32_t(modifier) == 0;
}

const char* TrackerReporter::BuildId() {
    static char text[8];
    static std::once_flag once;
    std::call_once(once, [] {
        const Version::FileVersion version = GetAgentVersion();
        const int32_t build = version.IsValid() ? version[3] : 0;
        std::snprintf(text, sizeof text, "%d", build);
    });
    return text;
}

bool TrackerReporter::Start(const char* locale) {
    // The exchange lets a single caller through to the draw, even when threads race.
    if (gStarted.exchange(true)) return true;
    // A generator of our own, seeded from the clock: the process-wide one is not ours to reseed.
    uint32_t state = Vexmoor::Time::GetMilliseconds();
    const uint32_t draw = Vexmoor::Util::RandomStep(&state);
    if (!IsSampled(draw, DownloadSettings::GetInt("tracker_report_modifier", 100))) return false;
    std::lock_guard<std::mutex> guard(gReportLock);
    ReportV2::SetInt("stg", 1000);
    ReportV2::Initialize(kApplication, BuildId(), locale);
    ReportV2::SetInt("sta", 0);
    ReportV2::Send();
    ReportV2::RemoveData("sta");
    ReportV2::RemoveData("stg");
    return true;
}

void TrackerReporter::ReportStage(int32_t stage, int32_t error) {
    // Start takes gReportLock itself, and the mutex is not recursive, so the lock must come after
    // this call.
    if (!Start("enUS")) return;
    std::lock_guard<std::mutex> guard(gReportLock);
    ReportV2::SetInt("sta", 3);
    ReportV2::SetInt("stg", stage);
    ReportV2::SetInt("err", error);
    ReportV2::Send();
    ReportV2::RemoveData("sta");
    ReportV2::RemoveData("stg");
    ReportV2::RemoveData("err");
}

namespace Detail {
void ResetTrackerReporter() {
    gStarted.store(false);
}
}  // namespace Detail

}  // namespace Agent
