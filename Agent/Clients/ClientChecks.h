// Checks on the local program that asks the Agent for a token: which process holds the other end
// of a loopback TCP connection, whether a process runs as root, and whether a process name is one
// of the known web browsers.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Agent {

// The browser names refused a token, in the order the client-process table takes them.
inline constexpr const char* kBrowserNames[] = {"Safari", "WebProcess", "Google Chrome", "Google",
                                                "Opera",  "Explorer",   "Firefox",       "firefox-bin"};

// The standard 32-bit FNV-1a hash of the name with every byte taken upper-case.
uint32_t BrowserNameHash(const char* name);
// True when the name, compared whole and without regard to case, is one of kBrowserNames.
bool IsBrowserName(const char* name);

// The owner of the client end of a loopback connection.
struct PeerProcess {
    pid_t pid = -1;
    uid_t uid = uid_t(-1);  // the user that created the client's socket
};

// The process holding the socket 127.0.0.1:<peer port> -> 127.0.0.1:<local port>: the socket is
// found by the kernel's socket diagnostics (else in /proc/net/tcp and /proc/net/tcp6), its
// holder among the open descriptors of that socket user's processes. Pid -1 when the connection
// or its holder is not found (also for a peer that is not 127.0.0.1). The likely process (the
// one the client names) is looked at first, then the holders the last searches found, which
// spares the search of all others; each is believed only when it holds the socket.
PeerProcess FindPeerProcess(const sockaddr_in& peer, uint16_t localPort, pid_t likely = -1);
// The same against the Agent's HTTP port.
PeerProcess FindPeerProcess(const sockaddr_in& peer, pid_t likely = -1);

// True only when the process record can be read and its effective user id is 0.
bool IsRootProcess(pid_t processId);

// Which root process a plain user's Agent may take at its word. Such an Agent cannot look into a
// root process's descriptors, so a connection whose socket root made (the kernel says so) cannot
// be traced to its holder; it is taken as coming from the process the client names only when this
// check accepts that process (the administrator Agent this Agent started itself). None set: root
// connections are traced or refused as any other.
using RootClientCheck = bool (*)(int32_t processId);
void SetRootClientCheck(RootClientCheck check);

// --- The pieces, for tests and benchmarks ----------------------------------------------------

// The client socket's inode and user by an exact sock_diag query (IPv4, then IPv4-mapped IPv6).
bool QuerySocketDiag(uint16_t peerPort, uint16_t localPort, unsigned long* inode, uid_t* uid);
// The same from the text of /proc/net/tcp and /proc/net/tcp6.
bool ReadSocketTables(uint16_t peerPort, uint16_t localPort, unsigned long* inode, uid_t* uid);

// The client socket of the connection in the text of /proc/net/tcp (ipv6 false) or
// /proc/net/tcp6 (ipv6 true, IPv4-mapped addresses): both ends 127.0.0.1, local port the
// peer port, remote port the local port, and a socket inode. False when there is none.
bool FindLoopbackSocket(const std::string& table, bool ipv6, uint16_t peerPort, uint16_t localPort,
                        unsigned long* inode, uid_t* uid);
// A process below procRoot ("/proc") with a descriptor on that socket inode: the likely one when
// it holds it, else the first in directory order (the lowest id in /proc). Only processes owned
// by the given user are searched unless it is uid_t(-1). -1 when none.
pid_t FindSocketHolder(const char* procRoot, unsigned long inode, uid_t owner, pid_t likely = -1);
// The same with several likely processes, looked at in their order (ids of 0 or less skipped).
pid_t FindSocketHolder(const char* procRoot, unsigned long inode, uid_t owner, const pid_t* candidates,
                       size_t candidateCount);

// The process of a connection in the output of "lsof -i@127.0.0.1 -nP -Fn": the "p" line above
// the first "n127.0.0.1:<peer>->127.0.0.1:<local>" line. -1 when there is none.
pid_t ParseLsofOutput(const std::string& output, uint16_t peerPort, uint16_t localPort);

}  // namespace Agent
