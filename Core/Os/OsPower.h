// The Core's start-up step for the power source: its state read at start and again on every change
// the kernel reports (the recorded values are for the issue report; nothing reads them yet). There
// is no wireless framework here: its values stay 0.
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
// A copy: the state changes on the watcher's thread.
OsPowerState OsGetPowerState();
// The power-supply folder tree read (null: the kernel's); for tests.
void OsPowerSetSourceRoot(const char* root);
