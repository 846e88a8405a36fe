/*
 * Holds one record of the power state: start-up fills it from a single reading, shutdown zeroes
 * it, and readers share it by reference.
 */
#include "GameStub/Os/OsPower.h"

#include "Platform/IOKit/PowerSources.h"

namespace {
OsPowerState g_state{};
}

void OsPowerStepInit() {
    g_state = {};
    const auto state = Vexmoor::Platform::IOKit::ReadPowerState();
    g_state.present = state.present;
    g_state.charging = state.charging;
    g_state.percent = state.percent;
}

void OsPowerStepShutdown() {
    g_state = {};
}

const OsPowerState& OsGetPowerState() {
    return g_state;
}
