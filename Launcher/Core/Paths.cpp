/*
 * Gives the launcher's translated name, the record of what the Agent reported, and the fixed paths
 * built from the shared data folder. The record is copied in and out under one lock. Each path is
 * built in a static on its first call, so a report changes the client path only if it comes before
 * that call.
 */
#include "Launcher/Core/Paths.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <mutex>

#include "Launcher/Core/BundleNames.h"
#include "System/File/File.h"

namespace Kestrin {

namespace {

std::mutex g_clientInfoLock;
ClientInfo g_clientInfo;

// An empty folder stays empty through nested joins, so a shared folder that was not found gives
// empty paths instead of ones starting at "Agent" or "Client".
std::string Join(const std::string& folder, const char* name) {
    if (folder.empty()) return {};
    char path[1024];
    Vexmoor::File::MakePath(path, sizeof path, folder.c_str(), name);
    return path;
}

}  // namespace

QString GetCommonLauncherName() {
    return QCoreApplication::translate("KestrinCommon", "Vexmoor Launcher");
}

ClientInfo GetClientInfo() {
    std::lock_guard<std::mutex> hold(g_clientInfoLock);
    return g_clientInfo;
}

void SetClientInfo(const ClientInfo& info) {
    std::lock_guard<std::mutex> hold(g_clientInfoLock);
    g_clientInfo = info;
}

void ResetClientInfo() {
    SetClientInfo({});
}

const char* GetServiceFolder() {
    static const std::string path = [] {
        char shared[1024];
        if (!Vexmoor::File::GetSharedDataFolder(shared, sizeof shared)) return std::string();
        return Join(shared, "Orvalis");
    }();
    return path.c_str();
}

const char* GetAgentBundlePath() {
    static const std::string path = Join(Join(GetServiceFolder(), "Agent"), GetAgentBundleName());
    return path.c_str();
}

const char* GetClientAppPath() {
    static const std::string path = [] {
        // Works on a copy, so the lock is released before the path is built.
        const std::string reported = GetClientInfo().launchPath;
        if (!reported.empty()) return reported;
        // "Client", as the install step that makes the folder spells it.
        return Join(Join(GetServiceFolder(), "Client"), GetLauncherBundleName());
    }();
    return path.c_str();
}

}  // namespace Kestrin
