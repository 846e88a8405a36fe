// One streamed archive flow (a migration or a streamed install) in a process of its own, which the
// reliability tests kill: streaming storage for the folder's manifest, the source archives and the
// patch list, then the flow into the archive. Asked to, it kills itself with SIGKILL when the n-th
// log line holding a text is written, or after a number of microseconds from the flow's start.
//
// StreamedRunChild <folder> <sources folder> <archive> <type> <size> <kill line> <n> <kill after us> <log>
//
// Exit codes: 0 done, 10 the set-up failed, 12 the flow failed (its status ends the log).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace {

std::mutex logLock;
std::string logText;
std::string logPath;
std::string killLine;
long killAt = 0;
std::atomic<long> seen{0};

void Save() {
    std::ofstream(logPath, std::ios::binary | std::ios::trunc) << logText;
}

bool Prepare(const std::string& folder, const std::string& sources) {
    if (!Vexmoor::Streaming::InitializeStreaming((folder + "/game.mfil").c_str(), folder.c_str(), nullptr,
                                                 nullptr))
        return false;
    PrepareInstallerJobs();
    RegisterStreamedArchiveTypes();
    GetInstallerState().targetPath = folder + "/";
    GetConflictManager().AddRoot(folder, true);
    uint64_t h = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive((sources + "/old.pkv").c_str(), 6000, 0, &h)) return false;
    GetInstallerState().PushArchive(0, h);
    if (!Vexmoor::Pakvane::SFileOpenArchive((sources + "/moved.pkv").c_str(), 6001, 0, &h)) return false;
    GetInstallerState().PushArchive(0, h);
    if (!Vexmoor::Pakvane::SFileOpenArchive((sources + "/patch.pkv").c_str(), 7000, 0, &h)) return false;
    GetInstallerState().AddPatchArchive(h);
    return !LoadInstallerPatchList(GetInstallerState().GetInstallerPatchMap(), h).IsFailure();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 10) {
        std::fprintf(stderr, "usage: %s folder sources archive type size line n microseconds log\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1], sources = argv[2], archive = argv[3];
    const int32_t type = int32_t(std::atoi(argv[4]));
    const uint64_t size = std::strtoull(argv[5], nullptr, 10);
    killLine = argv[6];
    killAt = std::atol(argv[7]);
    const long killAfter = std::atol(argv[8]);
    logPath = argv[9];
    for (const char* key :
         {"Warning", "Error", "InstallCanceled", "InstallationHalted", "ContactTechSupport"})
        GetInstallerLocalization().Set(key, key);
    SetInstallerLogSink([](const std::string& line) {
        {
            std::lock_guard<std::mutex> hold(logLock);
            logText += line;
            Save();
        }
        if (!killLine.empty() && line.find(killLine) != std::string::npos && ++seen == killAt)
            ::kill(::getpid(), SIGKILL);
    });
    if (!Prepare(folder, sources)) return 10;
    if (killAfter > 0) {
        // Anywhere in the flow, not only where it logs: the thread kills the process when its time
        // is up, whatever the flow is doing then.
        std::thread([killAfter] {
            std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
            ::kill(::getpid(), SIGKILL);
        }).detach();
    }
    StreamedArchiveWork work;
    work.type = type;
    work.container = "new.pkv";
    work.pkvCopy = "true";
    work.size = size;
    work.duration = 1.0f;
    GetInstallerState().SetRepackTarget(new StreamingPKVTarget(archive, ConflictResolution(), nullptr));
    InstallerStatus status = ExecuteStreamedArchive(work, archive);
    status.MergeIfWorse(GetInstallerState().CloseRepackTarget());
    if (status.IsFailure()) {
        std::lock_guard<std::mutex> hold(logLock);
        logText += "\nSTATUS " + std::to_string(status.Code()) + " " + status.Message() + "\n";
        Save();
        ::_exit(12);
    }
    GetInstallerJobController().StopJobs();
    Vexmoor::Streaming::ShutdownStreaming();
    ::_exit(0);
}
