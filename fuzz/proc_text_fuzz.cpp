// Texts the Agent reads from the kernel and from tools: the socket tables of /proc/net/tcp and
// /proc/net/tcp6 (to learn who is calling it, and whose Agent an administrator Agent serves), the
// output of lsof, /proc/self/mountinfo (to find the device behind a volume), and the status files
// of a /proc tree (here one built in the target's scratch folder) when it looks for a child.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Clients/ClientChecks.h"
#include "Agent/System/SystemHelpers.h"
#include "FuzzInput.h"
#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Fuzz::Input in(data, size);
    const uint16_t peerPort = in.Take<uint16_t>();
    const uint16_t localPort = in.Take<uint16_t>();
    const std::string text(in.Rest());

    unsigned long inode = 0;
    uid_t uid = 0;
    Agent::FindLoopbackSocket(text, false, peerPort, localPort, &inode, &uid);
    Agent::FindLoopbackSocket(text, true, peerPort, localPort, &inode, &uid);
    Agent::Admin::FindListenerUid(text, false, localPort, &uid);
    Agent::Admin::FindListenerUid(text, true, localPort, &uid);
    Agent::ParseLsofOutput(text, peerPort, localPort);
    Agent::FindMountSource(text, peerPort, localPort);

    const std::string& scratch = Fuzz::Scratch("vexmoor-proc-fuzz");
    if (scratch.empty()) return 0;
    const std::string proc = scratch + "/proc";
    ::mkdir(proc.c_str(), 0700);
    ::mkdir((proc + "/4242").c_str(), 0700);
    std::ofstream(proc + "/4242/status", std::ios::binary | std::ios::trunc) << text;
    pid_t child = -1;
    std::string bundle;
    Agent::FindChildProcessIn(proc, peerPort % 64 + 1, &child, &bundle);
    return 0;
}
