// The issue reporter's command line: switches (matched without regard to letter case) and the plain
// arguments that follow them, read into the process's report.
#pragma once

class CReport;

enum ENextParam : int {
    kNextReportFile = 0,
    kNextAttachment = 1,
    kNextFrom = 2,
    kNextHttpUrl = 3,
    kNextIconId = 4,
    kNextIconPath = 5,
    kNextLocale = 6,
    kNextMessage = 7,
    kNextPid = 8,
    kNextPlatform = 9,
    kNextProduct = 10,
    kNextReopen = 11,
    kNextRepair = 12,
    kNextCasebookFields = 13,
};

struct SSwitch {
    const char* text;
    unsigned flagBit;  // meaningful in the flag rows only
    ENextParam next;
};
inline constexpr int kSwitchCount = 17;
extern const SSwitch s_switches[kSwitchCount];
extern const char* const s_osPlatformStrings[5];

// One argument: a switch (anything that begins with "-") or a value for the pending meaning. What
// the next argument means.
ENextParam ParseCommandLineParam(const char* argument, ENextParam pending, CReport& report);
// Arguments 1 to the last, up to the first empty one; "-psn_..." (any case) is skipped.
void ParseCommandLine(int argc, const char* const* argv, CReport& report);
