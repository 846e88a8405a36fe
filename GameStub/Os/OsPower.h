// The Core's start-up step for the power source: its state read once (the recorded values are for
// the issue report; nothing reads them yet). There is no wireless framework here: its values stay 0.
#pragma once

#include <cstdint>

struct OsPowerState {
    bool present;
    bool charging;
    uint32_t percent;
    uint32_t wifiRunning;  // always 0
    uint32_t wifiQuality;  // always 0
};

void OsPowerStepInit();
void OsPowerStepShutdown();
const OsPowerState& OsGetPowerState();
