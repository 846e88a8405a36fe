// Which registrations may claim administrator rights: only a root process that descends from a
// Switcher start this Agent made itself.
//
// The Switcher starts the administrator Agent and exits, so by the time the child registers its
// parent is usually gone and /proc no longer shows where it came from. While a start runs this
// Agent therefore makes itself the child subreaper: the Switcher's orphans are re-parented to
// this process rather than to init. When the Switcher has ended, the children this process
// adopted during the start (and only those born after the start began) are noted with their
// start times, so a reused process id never passes, and each is reaped when it ends (nobody
// else waits for them). A child that registers while the Switcher still runs is traced through
// /proc to a child of this process born after the start began.
#pragma once

#include <cstdint>
#include <string>

namespace Agent {

// A start of the Switcher, from just before the launch until it has ended.
class SwitcherStartScope {
public:
    SwitcherStartScope();
    ~SwitcherStartScope();
    SwitcherStartScope(const SwitcherStartScope&) = delete;
    SwitcherStartScope& operator=(const SwitcherStartScope&) = delete;

private:
    int index_;
};

// True when the process runs as root and came from one of this Agent's Switcher starts.
bool IsVerifiedAdminProcess(int32_t processId);

// An administrator registration: the process named in it must be the one whose token the
// request carries (issued by the gate from the kernel's view of the connection) and verified
// as above.
bool IsVerifiedAdminRegistration(const uint8_t (&token)[16], int32_t claimedProcessId);

// Process facts from /proc (false when the process cannot be read).
struct ProcStat {
    int32_t parent = -1;
    uint64_t startTicks = 0;  // clock ticks after boot
    int64_t effectiveUid = -1;
};
bool ReadProcStat(int32_t processId, ProcStat* out);

}  // namespace Agent
