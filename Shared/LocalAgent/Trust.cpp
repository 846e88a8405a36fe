/*
 * Answers trust questions by ownership: a path by stat on its resolved form and on the folders
 * above it, a listening port by the uid column of the kernel's socket tables. Both end in one
 * owner test that accepts the effective user, root and, in a root process, the acting user kept in
 * two atomics. SetActingUser therefore has to come before any check that should count that user's
 * files or sockets. No answer is kept: each call looks again and describes only that moment.
 */
#include "Shared/LocalAgent/Trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace LocalAgent {

namespace {

std::atomic<uid_t> g_actingUser{uid_t(-1)};
std::atomic<gid_t> g_actingGroup{gid_t(-1)};

bool IsTrustedOwner(uid_t owner) {
    uid_t acting = 0;
    return owner == geteuid() || owner == 0 || (GetActingUser(&acting, nullptr) && owner == acting);
}

bool IsTrustedEntry(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return IsTrustedOwner(st.st_uid) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    // An empty result means failure: realpath needs every component to exist, and what it gives on
    // success is absolute, so never empty.
    if (!realpath(path.c_str(), buffer)) return {};
    return buffer;
}

// "0100007F:0457" of /proc/net/tcp, or the 32 hex digits of /proc/net/tcp6, with the port.
bool ReachableFromLoopback(const std::string& address, bool six) {
    if (!six) {
        // 127.0.0.1 and 0.0.0.0, written as the kernel's little-endian word.
        return address == "0100007F" || address == "00000000";
    }
    // :: (dual-stack), ::ffff:127.0.0.1 and ::ffff:0.0.0.0 in the kernel's four words.
    return address == "00000000000000000000000000000000" || address == "0000000000000000FFFF00000100007F" ||
           address == "0000000000000000FFFF000000000000";
}

struct Scan {
    bool found = false;
    bool untrusted = false;
    // Wider than a uid, so that -1 for no listener cannot be mistaken for uid 4294967295.
    int64_t first = -1;
    int64_t firstUntrusted = -1;
};

void ScanTable(const char* file, bool six, uint16_t port, Scan* scan) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
        char local[64] = {}, remote[64] = {}, state[8] = {};
        unsigned long uid = 0;
        int slot = 0;
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        if (std::sscanf(line.c_str(), " %d: %63s %63s %7s %*s %*s %*s %lu", &slot, local, remote, state,
                        &uid) != 5)
            continue;
        if (std::strcmp(state, "0A") != 0) continue;  // LISTEN
        const char* colon = std::strchr(local, ':');
        if (!colon) continue;
        // The port is hexadecimal: 0457 reads as 1111.
        if (std::strtoul(colon + 1, nullptr, 16) != port) continue;
        if (!ReachableFromLoopback(std::string(local, size_t(colon - local)), six)) continue;
        if (!scan->found) scan->first = int64_t(uid);
        scan->found = true;
        if (!IsTrustedOwner(uid_t(uid)) && !scan->untrusted) {
            scan->untrusted = true;
            scan->firstUntrusted = int64_t(uid);
        }
    }
}

Scan ScanListeners(uint16_t port) {
    Scan scan;
    ScanTable("/proc/net/tcp", false, port, &scan);
    ScanTable("/proc/net/tcp6", true, port, &scan);
    return scan;
}

}  // namespace

void SetActingUser(uid_t user, gid_t group) {
    // The group is stored first and GetActingUser loads it last, so a reader that sees the new
    // user does not miss the group stored with it.
    g_actingGroup = group;
    g_actingUser = user;
}

bool GetActingUser(uid_t* user, gid_t* group) {
    const uid_t acting = g_actingUser.load();
    if (acting == uid_t(-1) || acting == 0 || geteuid() != 0) return false;
    if (user) *user = acting;
    if (group) *group = g_actingGroup.load();
    return true;
}

bool IsTrustedPath(const std::string& path, const std::string& top) {
    const std::string real = Resolved(path);
    if (real.empty() || !IsTrustedEntry(real)) return false;
    const std::string realTop = top.empty() ? std::string() : Resolved(top);
    std::string folder = real;
    for (;;) {
        // The folder compared here has already passed IsTrustedEntry, which makes `top` inclusive:
        // for /a/b/c with top /a/b, c and b are checked and /a is not. A top that is empty,
        // missing or elsewhere matches nothing, and the walk goes on to the root.
        if (!realTop.empty() && folder == realTop) return true;
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || folder == "/") return true;
        // For /a the slash is at 0, and substr would give an empty text instead of the root.
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (!IsTrustedEntry(folder)) return false;
    }
}

bool IsTrustedListener(uint16_t port) {
    const Scan scan = ScanListeners(port);
    return scan.found && !scan.untrusted;
}

int64_t ListenerOwner(uint16_t port) {
    const Scan scan = ScanListeners(port);
    return scan.untrusted ? scan.firstUntrusted : scan.first;
}

}  // namespace LocalAgent
