#include "Agent/Clients/ClientChecks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "Agent/Json/TextScanner.h"
#include "Agent/Util/Identity.h"
#include "Agent/Util/Regex.h"
#include "System/Hash/Hash.h"

namespace Agent {

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;  // 127.0.0.1, host order

std::atomic<RootClientCheck> g_rootClientCheck{nullptr};

// The whole of a /proc text file (their sizes are not known in advance).
bool ReadWholeFile(const char* path, std::string* out) {
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    out->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(descriptor, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(descriptor);
            return false;
        }
        if (n == 0) break;
        out->append(buffer, size_t(n));
    }
    close(descriptor);
    return true;
}

bool ParseHexWord(const char* text, size_t length, uint32_t* out) {
    if (length == 0 || length > 8) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    *out = value;
    return true;
}

// "ADDR:PORT" of a /proc/net/tcp{,6} line. The kernel prints each 32-bit word of the address
// as it lies in memory, so copying the parsed words back gives the address in network order.
// An IPv6 address counts only in its IPv4-mapped form.
bool ParseEndpoint(const std::string& text, bool ipv6, uint32_t* address, uint16_t* port) {
    const size_t colon = text.find(':');
    const size_t addressLength = ipv6 ? 32 : 8;
    if (colon != addressLength) return false;
    uint32_t words[4] = {};
    for (size_t i = 0; i < addressLength / 8; ++i)
        if (!ParseHexWord(text.data() + 8 * i, 8, &words[i])) return false;
    uint32_t portValue = 0;
    if (!ParseHexWord(text.data() + colon + 1, text.size() - colon - 1, &portValue) || portValue > 0xFFFF)
        return false;
    uint8_t bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    const uint8_t* v4 = bytes;
    if (ipv6) {
        static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) != 0) return false;
        v4 = bytes + 12;
    }
    *address = uint32_t(v4[0]) << 24 | uint32_t(v4[1]) << 16 | uint32_t(v4[2]) << 8 | v4[3];
    *port = uint16_t(portValue);
    return true;
}

// Whitespace-separated fields of one line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) ++position;
        const size_t start = position;
        while (position < line.size() && line[position] != ' ' && line[position] != '\t') ++position;
        if (position > start) fields.push_back(line.substr(start, position - start));
    }
    return fields;
}

bool IsBlank(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Lines without their ends and leading blanks; empty lines left out.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && IsBlank(text[position])) ++position;
        const size_t start = position;
        while (position < text.size() && text[position] != '\r' && text[position] != '\n') ++position;
        if (position > start && !visit(text.substr(start, position - start))) return;
    }
}

// A decimal group copied through a buffer of `size` bytes: false when it does not fit.
bool ReadDecimal(const std::optional<std::string>& group, size_t size, long long* out) {
    if (!group || group->size() + 1 > size) return false;
    char buffer[32];
    std::memcpy(buffer, group->c_str(), group->size() + 1);
    *out = std::strtoll(buffer, nullptr, 10);  // saturates instead of overflowing
    return true;
}

bool IsDecimalName(const char* name) {
    if (*name == '\0') return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// Asks the kernel for the one socket with this address pair (an exact sock_diag lookup, which
// costs far less than reading the whole connection table). False when netlink is not there or
// no such socket exists.
bool QueryOneFamily(uint8_t family, uint16_t peerPort, uint16_t localPort, unsigned long* inode, uid_t* uid) {
    const int descriptor = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (descriptor < 0) return false;
    timeval timeout{1, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const uint32_t loopback = htonl(kLoopback);
    if (family == AF_INET) {
        message.request.id.idiag_src[0] = loopback;
        message.request.id.idiag_dst[0] = loopback;
    } else {
        message.request.id.idiag_src[2] = message.request.id.idiag_dst[2] = htonl(0xFFFF);
        message.request.id.idiag_src[3] = message.request.id.idiag_dst[3] = loopback;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (sendto(descriptor, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == ssize_t(sizeof message)) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t length = recv(descriptor, buffer, sizeof buffer, 0);
        auto* reply = reinterpret_cast<nlmsghdr*>(buffer);
        if (length > 0 && NLMSG_OK(reply, uint32_t(length)) && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            // The kernel answers with the socket it found; check that it is the one asked for.
            if (ntohs(socketInfo->id.idiag_sport) == peerPort &&
                ntohs(socketInfo->id.idiag_dport) == localPort && socketInfo->idiag_inode != 0) {
                *inode = socketInfo->idiag_inode;
                *uid = socketInfo->idiag_uid;
                found = true;
            }
        }
    }
    close(descriptor);
    return found;
}

}  // namespace

uint32_t BrowserNameHash(const char* name) {
    return Vexmoor::String::HashNoCase32N(name ? name : "", name ? std::strlen(name) : 0);
}

bool IsBrowserName(const char* name) {
    const uint32_t hash = BrowserNameHash(name);
    for (const char* browser : kBrowserNames)
        if (BrowserNameHash(browser) == hash) return true;
    return false;
}

bool FindLoopbackSocket(const std::string& table, bool ipv6, uint16_t peerPort, uint16_t localPort,
                        unsigned long* inode, uid_t* uid) {
    bool found = false;
    ForEachLine(table, [&](const std::string& line) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() < 10) return true;
        uint32_t localAddress = 0, remoteAddress = 0;
        uint16_t local = 0, remote = 0;
        if (!ParseEndpoint(fields[1], ipv6, &localAddress, &local) ||
            !ParseEndpoint(fields[2], ipv6, &remoteAddress, &remote))
            return true;
        if (localAddress != kLoopback || remoteAddress != kLoopback || local != peerPort ||
            remote != localPort)
            return true;
        char* end = nullptr;
        const unsigned long socketInode = std::strtoul(fields[9].c_str(), &end, 10);
        // Connections in TIME_WAIT have no socket any more (inode 0).
        if (*end != '\0' || socketInode == 0) return true;
        const unsigned long owner = std::strtoul(fields[7].c_str(), &end, 10);
        if (*end != '\0') return true;
        *inode = socketInode;
        *uid = uid_t(owner);
        found = true;
        return false;
    });
    return found;
}

namespace {

// A directory read with getdents64 into a buffer of the caller's: the walk of every process's
// descriptors runs on a request's thread, and opendir's heap buffer for each of a few hundred
// folders cost more than the reads themselves.
class DirectoryReader {
public:
    explicit DirectoryReader(int descriptor) : descriptor_(descriptor) {}
    // The next entry's name, or null at the end (or on a read error).
    const char* Next() {
        if (position_ >= filled_) {
            const long n = syscall(SYS_getdents64, descriptor_, buffer_, sizeof buffer_);
            if (n <= 0) return nullptr;
            filled_ = size_t(n);
            position_ = 0;
        }
        const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer_ + position_);
        position_ += entry->reclen;
        return entry->name;
    }

private:
    struct LinuxDirent {
        uint64_t inode;
        int64_t offset;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    int descriptor_;
    size_t filled_ = 0, position_ = 0;
    alignas(8) char buffer_[4096];
};

// True when the process (a decimal name below the /proc root) belongs to the owner (any owner for
// uid_t(-1)) and has a descriptor whose link text is `wanted`.
bool HoldsSocket(int rootDescriptor, const char* pidName, uid_t owner, const char* wanted,
                 size_t wantedLength) {
    if (owner != uid_t(-1)) {
        struct stat info;
        if (fstatat(rootDescriptor, pidName, &info, 0) != 0 || info.st_uid != owner) return false;
    }
    char fdPath[32];
    const size_t nameLength = strnlen(pidName, sizeof fdPath - 4);
    if (nameLength >= sizeof fdPath - 4) return false;
    std::memcpy(fdPath, pidName, nameLength);
    std::memcpy(fdPath + nameLength, "/fd", 4);
    const int fdDescriptor = openat(rootDescriptor, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDescriptor < 0) return false;
    DirectoryReader descriptors(fdDescriptor);
    bool holds = false;
    while (const char* fd = descriptors.Next()) {
        if (!IsDecimalName(fd)) continue;
        char target[64];
        const ssize_t length = readlinkat(fdDescriptor, fd, target, sizeof target);
        if (length == ssize_t(wantedLength) && std::memcmp(target, wanted, wantedLength) == 0) {
            holds = true;
            break;
        }
    }
    close(fdDescriptor);
    return holds;
}

}  // namespace

pid_t FindSocketHolder(const char* procRoot, unsigned long inode, uid_t owner, pid_t likely) {
    return FindSocketHolder(procRoot, inode, owner, &likely, 1);
}

pid_t FindSocketHolder(const char* procRoot, unsigned long inode, uid_t owner, const pid_t* candidates,
                       size_t candidateCount) {
    char wanted[64];
    const size_t wantedLength = size_t(std::snprintf(wanted, sizeof wanted, "socket:[%lu]", inode));
    const int rootDescriptor = open(procRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootDescriptor < 0) return -1;
    pid_t found = -1;
    for (size_t i = 0; i < candidateCount && found < 0; ++i) {
        if (candidates[i] <= 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%d", int(candidates[i]));
        if (HoldsSocket(rootDescriptor, name, owner, wanted, wantedLength)) found = candidates[i];
    }
    // The walk passes over the likely processes: they were just read and do not hold it.
    const auto alreadyRead = [&](long pid) {
        return std::find(candidates, candidates + candidateCount, pid_t(pid)) != candidates + candidateCount;
    };
    DirectoryReader processes(rootDescriptor);
    while (found < 0) {
        const char* name = processes.Next();
        if (name == nullptr) break;
        if (!IsDecimalName(name)) continue;
        const long pid = std::atol(name);
        if (pid <= 0 || alreadyRead(pid)) continue;
        if (HoldsSocket(rootDescriptor, name, owner, wanted, wantedLength)) found = pid_t(pid);
    }
    close(rootDescriptor);
    return found;
}

namespace {

// The holders that searches found, newest first. A client that named a wrong process (a
// launcher naming itself for the child that connects, say) comes back from the same process;
// one look at its descriptors then spares a walk of every process of the user, which costs
// milliseconds on a busy machine. A remembered process is only a place to look first: it is
// taken only when it holds the socket now.
constexpr size_t kRememberedHolders = 4;
std::mutex recentHoldersLock;
pid_t recentHolders[kRememberedHolders] = {};

size_t RecentHolders(pid_t* out) {
    std::lock_guard<std::mutex> lock(recentHoldersLock);
    size_t count = 0;
    for (const pid_t pid : recentHolders)
        if (pid > 0) out[count++] = pid;
    return count;
}

void RememberHolder(pid_t pid) {
    std::lock_guard<std::mutex> lock(recentHoldersLock);
    size_t at = kRememberedHolders - 1;
    for (size_t i = 0; i < kRememberedHolders; ++i)
        if (recentHolders[i] == pid) {
            at = i;
            break;
        }
    for (size_t i = at; i > 0; --i) recentHolders[i] = recentHolders[i - 1];
    recentHolders[0] = pid;
}

}  // namespace

bool QuerySocketDiag(uint16_t peerPort, uint16_t localPort, unsigned long* inode, uid_t* uid) {
    return QueryOneFamily(AF_INET, peerPort, localPort, inode, uid) ||
           QueryOneFamily(AF_INET6, peerPort, localPort, inode, uid);
}

bool ReadSocketTables(uint16_t peerPort, uint16_t localPort, unsigned long* inode, uid_t* uid) {
    std::string table;
    return (ReadWholeFile("/proc/net/tcp", &table) &&
            FindLoopbackSocket(table, false, peerPort, localPort, inode, uid)) ||
           (ReadWholeFile("/proc/net/tcp6", &table) &&
            FindLoopbackSocket(table, true, peerPort, localPort, inode, uid));
}

void SetRootClientCheck(RootClientCheck check) {
    g_rootClientCheck.store(check);
}

PeerProcess FindPeerProcess(const sockaddr_in& peer, uint16_t localPort, pid_t likely) {
    PeerProcess result;
    if (peer.sin_family != AF_INET || ntohl(peer.sin_addr.s_addr) != kLoopback) return result;
    const uint16_t peerPort = ntohs(peer.sin_port);
    unsigned long inode = 0;
    uid_t uid = uid_t(-1);
    if (!QuerySocketDiag(peerPort, localPort, &inode, &uid) &&
        !ReadSocketTables(peerPort, localPort, &inode, &uid))
        return result;
    // Only the processes of the socket's user are searched: it is both quicker and the only
    // kind that may be authorised (and a user's processes are the only ones it can look into).
    // The named process is looked at first, then the holders that the last searches found.
    // A socket of root's, seen by a plain user: its holder cannot be searched, only vouched for.
    if (uid == 0 && geteuid() != 0) {
        const RootClientCheck check = g_rootClientCheck.load();
        if (likely <= 0 || check == nullptr || !IsRootProcess(likely) || !check(int32_t(likely)))
            return result;
        result.pid = likely;
        result.uid = uid;
        return result;
    }
    pid_t candidates[1 + kRememberedHolders];
    candidates[0] = likely;
    const size_t remembered = RecentHolders(candidates + 1);
    const pid_t pid = FindSocketHolder("/proc", inode, uid, candidates, 1 + remembered);
    if (pid < 0) return result;
    if (pid != likely) RememberHolder(pid);
    result.pid = pid;
    result.uid = uid;
    return result;
}

PeerProcess FindPeerProcess(const sockaddr_in& peer, pid_t likely) {
    return FindPeerProcess(peer, uint16_t(GetAgentPort()), likely);
}

bool IsRootProcess(pid_t processId) {
    if (processId <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(processId));
    std::string status;
    if (!ReadWholeFile(path, &status)) return false;
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>"
    const size_t line = status.find("\nUid:");
    if (line == std::string::npos) return false;
    unsigned long real = 0, effective = 0;
    if (std::sscanf(status.c_str() + line + 5, "%lu %lu", &real, &effective) != 2) return false;
    return effective == 0;
}

pid_t ParseLsofOutput(const std::string& output, uint16_t peerPort, uint16_t localPort) {
    std::optional<Util::Regex> processLine, connectionLine;
    try {
        processLine.emplace("^p(?P<pid>\\d+)$");
        connectionLine.emplace("^n127.0.0.1:(?P<from>\\d+)->127.0.0.1:(?P<to>\\d+)$");
    } catch (const Util::Exception&) {
        return -1;
    }
    pid_t current = -1;
    std::vector<std::optional<std::string>> groups;
    TextScanner scanner;
    scanner.Init(output.data(), int32_t(std::min<size_t>(output.size(), INT32_MAX)));
    std::string line;
    while (scanner.ReadLine(&line)) {
        if (processLine->Search(line, &groups)) {
            long long pid = 0;
            if (ReadDecimal(groups[1], 21, &pid)) current = pid > 0 && pid <= INT32_MAX ? pid_t(pid) : -1;
            continue;
        }
        if (!connectionLine->Search(line, &groups)) continue;
        long long from = 0, to = 0;
        if (!ReadDecimal(groups[1], 6, &from) || !ReadDecimal(groups[2], 6, &to)) continue;
        if (to == localPort && from == peerPort) return current;
    }
    return -1;
}

}  // namespace Agent
