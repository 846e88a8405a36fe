// One streamed archive flow (a migration or a streamed install) in a process of its own, which the
// reliability tests kill: streaming storage for the folder's manifest, the source archives and the
// patch list, then the flow into the archive. Asked to, it kills itself with SIGKILL when the n-th
// log line holding a text is written, or after a number of microseconds from the flow's start.
//
// StreamedRunChild <folder> <sources folder> <archive> <type> <size> <kill line> <n> <kill after us> <log>
//
// Exit codes: 0 done, 10 the set-up failed, 12 the flow failed (its status ends the log).
//
// StreamedRunChild --full-disk <folder> <sources folder> <size> <names file> <expected archive> <out>
//
// A streamed install onto a disk too small for it (a tmpfs in a mount namespace of its own, half the
// archive's size), then again once the disk has room; "<code>|<message>" of the first run and
// "<severity>|equal" (or "different") of the second go to <out>. Exit 77: no private tmpfs here.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobSetup.h"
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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

InstallerStatus RunFlow(int32_t type, const std::string& archive, uint64_t size) {
    StreamedArchiveWork work;
    work.type = type;
    work.container = "new.pkv";
    work.pkvCopy = "true";
    work.size = size;
    work.duration = 1.0f;
    GetInstallerState().SetRepackTarget(new StreamingPKVTarget(archive, ConflictResolution(), nullptr));
    InstallerStatus status = ExecuteStreamedArchive(work, archive);
    status.MergeIfWorse(GetInstallerState().CloseRepackTarget());
    return status;
}

// Every named file reads the same from both archives.
bool ReadsEqual(const std::string& archive, const std::string& expected, const std::string& names) {
    uint64_t a = 0, b = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive(archive.c_str(), 0, 0, &a)) return false;
    if (!Vexmoor::Pakvane::SFileOpenArchive(expected.c_str(), 0, 0, &b)) return false;
    bool equal = true;
    std::ifstream list(names);
    for (std::string name; std::getline(list, name);) {
        if (name.empty()) continue;
        std::string bytes[2];
        uint64_t handles[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            void* data = nullptr;
            uint32_t got = 0;
            if (!Vexmoor::Pakvane::SFileLoadFile(handles[i], name.c_str(), &data, &got, 0, 0)) {
                equal = false;
                continue;
            }
            bytes[i].assign(static_cast<char*>(data), got);
            Vexmoor::Pakvane::SFileUnloadFile(data);
        }
        equal = equal && bytes[0] == bytes[1];
    }
    Vexmoor::Pakvane::SFileCloseArchive(a);
    Vexmoor::Pakvane::SFileCloseArchive(b);
    return equal;
}

int FullDisk(char** argv) {
    const std::string folder = argv[2], sources = argv[3], names = argv[5], expected = argv[6], out = argv[7];
    const uint64_t size = std::strtoull(argv[4], nullptr, 10);
    const std::string disk = folder + "/disk";
    SetInstallerLogSink([](const std::string&) {});
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    const std::string small = "size=" + std::to_string(size / 2);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, small.c_str()) != 0) return 77;
    if (::mkdir((disk + "/primers").c_str(), 0755) != 0) return 10;
    std::ofstream(disk + "/game.mfil", std::ios::binary) << ReadAll(folder + "/game.mfil");
    std::ofstream(disk + "/primers/new.pkv.primer", std::ios::binary)
        << ReadAll(folder + "/primers/new.pkv.primer");
    if (!Prepare(disk, sources)) return 10;
    InstallerStatus status = RunFlow(4, disk + "/new.pkv", size);
    std::string said = std::to_string(status.Code()) + "|" + status.Message() + "\n";
    const std::string room = "size=" + std::to_string(4 * size);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, room.c_str()) != 0) return 78;
    status = RunFlow(4, disk + "/new.pkv", size);
    said += std::to_string(status.Severity()) + "|" +
            (ReadsEqual(disk + "/new.pkv", expected, names) ? "equal" : "different") + "\n";
    std::ofstream(out, std::ios::binary) << said;
    GetInstallerJobController().StopJobs();
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* key :
         {"Warning", "Error", "InstallCanceled", "InstallationHalted", "ContactTechSupport"})
        GetInstallerLocalization().Set(key, key);
    if (argc >= 8 && std::string(argv[1]) == "--full-disk") return FullDisk(argv);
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
    const InstallerStatus status = RunFlow(type, archive, size);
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
