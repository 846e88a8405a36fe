// Processes: the child of a launched program from the kernel's process table, stopping a process
// and bringing one forward.

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Agent/System/SystemHelpers.h"
#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"
#include "System/Time/Clock.h"

namespace Agent {

namespace {

constexpr int kPasses = 3;
constexpr uint32_t kPassMilliseconds = 250;

struct Search {
    const std::string* procRoot;
    pid_t parent;
    pid_t found = -1;
};

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// "PPid:" of /proc/<pid>/status; an ended process that was not yet collected does not count.
bool ParentOf(const std::string& statusPath, pid_t* parent) {
    std::ifstream in(statusPath);
    std::string line;
    bool zombie = false;
    bool known = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "State:") == 0) {
            const size_t state = line.find_first_not_of(" \t", 6);
            zombie = state != std::string::npos && (line[state] == 'Z' || line[state] == 'X');
        } else if (line.compare(0, 5, "PPid:") == 0) {
            *parent = static_cast<pid_t>(std::atol(line.c_str() + 5));
            known = true;
            break;
        }
    }
    return known && !zombie;
}

bool VisitProcess(const Vexmoor::File::DirEntry* entry) {
    auto* search = static_cast<Search*>(entry->context);
    if (!entry->isDirectory || !IsNumber(entry->name)) return true;
    pid_t parent = -1;
    if (!ParentOf(*search->procRoot + "/" + entry->name + "/status", &parent) || parent != search->parent) {
        return true;
    }
    search->found = static_cast<pid_t>(std::atol(entry->name));
    return false;  // the first child found is the answer
}

}  // namespace

bool FindChildProcessIn(const std::string& procRoot, pid_t parent, pid_t* processId,
                        std::string* bundlePath) {
    if (parent <= 0) return false;
    Search search{&procRoot, parent};
    Vexmoor::File::ProcessDirFast((procRoot + "/").c_str(), &search, &VisitProcess, true);
    if (search.found <= 0) return false;
    if (processId) *processId = search.found;
    if (bundlePath) {
        char program[PATH_MAX];
        const std::string exe = procRoot + "/" + std::to_string(search.found) + "/exe";
        const ssize_t length = ::readlink(exe.c_str(), program, sizeof program - 1);
        bundlePath->clear();
        if (length > 0) {
            program[length] = '\0';
            *bundlePath = Vexmoor::Platform::Foundation::GetBundlePathForExecutable(program);
        }
    }
    return true;
}

bool FindChildProcessOf(pid_t parent, pid_t* processId, std::string* bundlePath) {
    for (int pass = 0; pass < kPasses; ++pass) {
        if (FindChildProcessIn("/proc", parent, processId, bundlePath)) return true;
        Vexmoor::Time::SleepMilliseconds(kPassMilliseconds);
    }
    return false;
}

bool KillProcess(pid_t processId) {
    // 0 and negative ids stand for process groups, -1 for every process this one may signal.
    if (processId <= 0) return false;
    ::kill(processId, SIGKILL);
    return true;
}

bool BringProcessToFront(pid_t processId) {
    if (processId <= 0) return false;
    return ::kill(processId, 0) == 0 || errno == EPERM;
}

}  // namespace Agent
