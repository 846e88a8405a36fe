#include "Agent/AdminStart/AdminVerifier.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Agent/Clients/ActiveProcessTable.h"

namespace Agent {

namespace {

struct AdoptedChild {
    int32_t pid;
    uint64_t startTicks;
    bool reaping = false;
};

struct StartRecord {
    uint64_t beganTicks = 0;
    bool active = true;
    std::vector<AdoptedChild> adopted;
    std::vector<AdoptedChild> accepted;  // while the Switcher still ran
};

// The last few starts are enough: the child registers within seconds of its start.
constexpr size_t kKeptStarts = 8;
constexpr int kMaxAncestry = 64;

std::mutex g_lock;
std::deque<StartRecord> g_starts;
int g_baseIndex = 0;  // index of g_starts.front() among all starts
int g_activeStarts = 0;

uint64_t NowTicks() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long hz = sysconf(_SC_CLK_TCK);
    return uint64_t(now.tv_sec) * uint64_t(hz) + uint64_t(now.tv_nsec) * uint64_t(hz) / 1000000000ull;
}

std::string ReadText(const std::string& path) {
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) return {};
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

void ReapLater(int32_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Children of this process born at or after the tick.
std::vector<AdoptedChild> ChildrenSince(uint64_t ticks) {
    std::vector<AdoptedChild> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    const int32_t self = int32_t(getpid());
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        ProcStat stat;
        if (!ReadProcStat(int32_t(pid), &stat) || stat.parent != self || stat.startTicks < ticks) continue;
        found.push_back({int32_t(pid), stat.startTicks, false});
    }
    closedir(proc);
    return found;
}

}  // namespace

bool ReadProcStat(int32_t processId, ProcStat* out) {
    if (processId <= 0) return false;
    const std::string base = "/proc/" + std::to_string(processId);
    const std::string stat = ReadText(base + "/stat");
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::vector<std::string> fields;
    size_t pos = close + 1;
    while (pos < stat.size()) {
        while (pos < stat.size() && stat[pos] == ' ') ++pos;
        const size_t end = stat.find(' ', pos);
        fields.push_back(stat.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // fields[0] is the state (field 3); the parent is field 4, the start time field 22.
    if (fields.size() < 20) return false;
    ProcStat result;
    result.parent = int32_t(strtol(fields[1].c_str(), nullptr, 10));
    result.startTicks = strtoull(fields[19].c_str(), nullptr, 10);
    const std::string status = ReadText(base + "/status");
    const size_t uid = status.find("\nUid:");
    if (uid != std::string::npos) {
        unsigned long real = 0, effective = 0;
        if (sscanf(status.c_str() + uid + 5, "%lu %lu", &real, &effective) == 2)
            result.effectiveUid = int64_t(effective);
    }
    *out = result;
    return true;
}

SwitcherStartScope::SwitcherStartScope() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_activeStarts++ == 0) prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    StartRecord record;
    // One tick of slack: the kernel's start time and this reading round separately.
    const uint64_t now = NowTicks();
    record.beganTicks = now > 0 ? now - 1 : 0;
    g_starts.push_back(std::move(record));
    index_ = g_baseIndex + int(g_starts.size()) - 1;
    while (g_starts.size() > kKeptStarts && !g_starts.front().active) {
        g_starts.pop_front();
        ++g_baseIndex;
    }
}

SwitcherStartScope::~SwitcherStartScope() {
    std::lock_guard<std::mutex> guard(g_lock);
    const int at = index_ - g_baseIndex;
    if (at >= 0 && at < int(g_starts.size())) {
        StartRecord& record = g_starts[size_t(at)];
        record.active = false;
        // The Switcher has been reaped: whatever it left behind has been re-parented to us.
        // Only an accepted administrator Agent is reaped here: another child of this process
        // may have its own monitor waiting for it.
        for (AdoptedChild child : ChildrenSince(record.beganTicks)) {
            for (const AdoptedChild& known : record.accepted) {
                if (known.pid == child.pid && known.startTicks == child.startTicks) {
                    child.reaping = true;
                    ReapLater(child.pid);
                }
            }
            record.adopted.push_back(child);
        }
    }
    if (--g_activeStarts == 0) prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

bool IsVerifiedAdminProcess(int32_t processId) {
    ProcStat stat;
    if (!ReadProcStat(processId, &stat) || stat.effectiveUid != 0) return false;
    const int32_t self = int32_t(getpid());
    std::lock_guard<std::mutex> guard(g_lock);
    for (StartRecord& record : g_starts) {
        for (AdoptedChild& child : record.adopted) {
            if (child.pid != processId || child.startTicks != stat.startTicks) continue;
            if (!child.reaping && stat.parent == self) {
                child.reaping = true;
                ReapLater(child.pid);
            }
            return true;
        }
        if (!record.active) continue;
        // The Switcher may still run: follow the parents up to a child of this process.
        ProcStat node = stat;
        for (int depth = 0; depth < kMaxAncestry; ++depth) {
            if (node.startTicks < record.beganTicks) break;  // older than the start: not from it
            if (node.parent == self) {
                record.accepted.push_back({processId, stat.startTicks});
                return true;
            }
            if (node.parent <= 1 || !ReadProcStat(node.parent, &node)) break;
        }
    }
    return false;
}

bool IsVerifiedAdminRegistration(const uint8_t (&token)[16], int32_t claimedProcessId) {
    if (claimedProcessId <= 0 || IsNullToken(token)) return false;
    bool matches = false;
    for (const ActiveProcessTable::Record& record : GetActiveProcessTable().Records()) {
        if (std::memcmp(record.token, token, sizeof record.token) != 0) continue;
        matches = record.processId == claimedProcessId;
        break;
    }
    return matches && IsVerifiedAdminProcess(claimedProcessId);
}

}  // namespace Agent
