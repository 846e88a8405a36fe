// The Agent's statistics reports about its own start and its failures. Only a
// sample of runs reports: one in "tracker_report_modifier" (default 100); a
// modifier of 0 or below means no run reports. All use of the report values
// is serialised here.
#pragma once

#include <cstdint>

namespace Agent {

class TrackerReporter {
public:
    // Decides once per process whether this run reports, and sends the start
    // report (stage 1000, status 0) when it does. Later calls answer true.
    static bool Start(const char* locale);
    // Sends a failure report (status 3, stage, error) in a run that reports.
    static void ReportStage(int32_t stage, int32_t error);

    // The sampling rule: does a run with this draw report?
    static bool IsSampled(uint32_t draw, int32_t modifier);
    // The build part of the Agent's version as sent ("0" when unknown).
    static const char* BuildId();
};

namespace Detail {
// Forgets the start decision (tests).
void ResetTrackerReporter();
}  // namespace Detail

}  // namespace Agent
