#include "Agent/Engine/DownloadEngine.h"

#include <mutex>

#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "System/Process/Process.h"

namespace Agent {

namespace {

std::mutex g_instanceMutex;
DownloadEngine* g_instance = nullptr;

}  // namespace

DownloadEngine* DownloadEngine::Create() {
    auto* engine = new DownloadEngine;
    engine->AddRef();
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = engine;
    return engine;
}

DownloadEngine* DownloadEngine::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance != nullptr) g_instance->AddRef();
    return g_instance;
}

DownloadEngine::~DownloadEngine() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == this) g_instance = nullptr;
}

void DownloadEngine::SignalStart() {
    started_.store(true);
    startEvent_.Set();
}

void DownloadEngine::AddSpeedSample(uint64_t bytesPerSecond) {
    lastSpeed_.store(bytesPerSecond);
}

bool CheckAgentPrivileges() {
    if (Vexmoor::Process::IsAdmin()) {
        LogOut(kAgentLog, "Agent is running as Administrator.\n");
    } else if (GetAgentOptions().adminMode) {
        LogOut(kAgentErrorsLog, "AgentAsAdmin launched without Administrator privileges.\n");
        return false;
    }
    return true;
}

void ForwardCoreLogMessage(const char* logName, const char* text) {
    LogOut(kAgentErrorsLog, "%s: %s\n", logName ? logName : "", text ? text : "");
}

}  // namespace Agent
