#include "Core/Os/OsPower.h"

#include <mutex>
#include <string>

#include "Platform/IOKit/PowerNotifications.h"
#include "Platform/IOKit/PowerSources.h"

namespace {

std::mutex g_mutex;
OsPowerState g_state{};
std::string g_root;
Vexmoor::Platform::IOKit::PowerNotificationSource* g_source = nullptr;

void ReadState(void*) {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state.present = false;
        g_state.charging = false;
        g_state.percent = 0;
        root = g_root;
    }
    const auto state = Vexmoor::Platform::IOKit::ReadPowerState(root.empty() ? nullptr : root.c_str());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.present = state.present;
    g_state.charging = state.charging;
    g_state.percent = state.percent;
}

}  // namespace

void OsPowerStepInit() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state = {};
    }
    if (g_source == nullptr)
        g_source = Vexmoor::Platform::IOKit::CreatePowerNotificationSource(&ReadState, nullptr);
    ReadState(nullptr);
}

void OsPowerStepShutdown() {
    Vexmoor::Platform::IOKit::DestroyPowerNotificationSource(g_source);
    g_source = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state = {};
}

OsPowerState OsGetPowerState() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state;
}

void OsPowerSetSourceRoot(const char* root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root = root ? root : "";
}
