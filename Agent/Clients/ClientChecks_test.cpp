#include "Agent/Clients/ClientChecks.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Agent/Clients/ClientTestSupport.h"

namespace {

using ClientTest::Client;
using ClientTest::Listener;

constexpr uid_t kNobody = 65534;

TEST(BrowserNames, MatchWholeNamesWithoutRegardToCase) {
    const struct {
        const char* name;
        bool browser;
    } cases[] = {
        {"Safari", true},  {"safari", true},    {"WebProcess", true},  {"Google Chrome", true},
        {"Google", true},  {"Opera", true},     {"Explorer", true},    {"Firefox", true},
        {"FIREFOX", true}, {"fIrEfOx", true},   {"firefox-bin", true}, {"Firefox Updater", false},
        {"Chrome", false}, {"Firefox2", false}, {"Safar", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Agent::IsBrowserName(c.name), c.browser) << c.name;
    EXPECT_FALSE(Agent::IsBrowserName(nullptr));
}

TEST(BrowserNames, HashIsUpperCaseFnv1a32) {
    // FNV-1a 32 of "A": (2166136261 ^ 0x41) * 16777619 mod 2^32.
    EXPECT_EQ(Agent::BrowserNameHash("a"), 0xC40BF6CCu);
    EXPECT_EQ(Agent::BrowserNameHash(""), 2166136261u);
}

TEST(LsofOutput, FindsTheProcessAboveTheConnectionLine) {
    const struct {
        const char* what;
        const char* output;
        pid_t expected;
    } cases[] = {
        {"under its p line", "p4321\nf5\nn127.0.0.1:50000->127.0.0.1:1119\n", 4321},
        {"no p line", "f5\nn127.0.0.1:50000->127.0.0.1:1119\n", -1},
        {"the Agent's own end is not the client's",
         "p100\nn127.0.0.1:1119->127.0.0.1:50000\np200\nn127.0.0.1:50000->127.0.0.1:1119\n", 200},
        {"other ports", "p4321\nn127.0.0.1:50001->127.0.0.1:1119\nn127.0.0.1:50000->127.0.0.1:1120\n", -1},
        {"first match wins", "p1\nn127.0.0.1:50000->127.0.0.1:1119\np2\nn127.0.0.1:50000->127.0.0.1:1119\n",
         1},
        {"a p line of 21 digits keeps the current process",
         "p77\np123456789012345678901\nn127.0.0.1:50000->127.0.0.1:1119\n", 77},
        {"a p line of 20 digits is read (and names no process)",
         "p77\np12345678901234567890\nn127.0.0.1:50000->127.0.0.1:1119\n", -1},
        {"a port of six digits skips the line",
         "p9\nn127.0.0.1:050000->127.0.0.1:1119\nn127.0.0.1:50000->127.0.0.1:001119\n", -1},
        {"five digits with a leading zero are read", "p9\nn127.0.0.1:50000->127.0.0.1:01119\n", 9},
        {"blank lines, indentation and CRLF", "\r\n  p31\r\n\r\n\tn127.0.0.1:50000->127.0.0.1:1119\r\n", 31},
        {"listening and IPv6 lines are skipped", "p5\nn127.0.0.1:1119\nn[::1]:50000->[::1]:1119\nn*:1119\n",
         -1},
        {"patterns are case-insensitive", "P8\nN127.0.0.1:50000->127.0.0.1:1119\n", 8},
        {"lsof's complaint", "lsof: WARNING: can't stat() fuse file system\n", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Agent::ParseLsofOutput(c.output, 50000, 1119), c.expected) << c.what;
}

// A table in the kernel's layout: 127.0.0.1 is printed 0100007F, ports in hexadecimal
// (C350 = 50000, 045F = 1119).
const char kTcpTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:045F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1001 1 0\n"
    "   1: 0100007F:045F 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 1002 1 0\n"
    "   2: 0100007F:C351 0100007F:045F 06 00000000:00000000 03:00000B5B 00000000     0        0 0 3 0\n"
    "   3: 0200007F:C352 0100007F:045F 01 00000000:00000000 00:00000000 00000000  1000        0 1004 1 0\n"
    "   4: 0100007F:C350 0100007F:045F 01 00000000:00000000 00:00000000 00000000  1000        0 1005 1 0\n";

const char kTcp6Table[] =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:C350 00000000000000000000000001000000:045F 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 2001 1 0\n"
    "   1: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:045F 01 00000000:00000000 "
    "00:00000000 00000000  1001        0 2002 1 0\n";

TEST(ProcNetTcp, FindsTheClientEndOfTheConnection) {
    const struct {
        const char* what;
        const char* table;
        bool ipv6;
        uint16_t peerPort;
        bool found;
        unsigned long inode;
        uid_t uid;
    } cases[] = {
        {"client end", kTcpTable, false, 50000, true, 1005, 1000},
        {"TIME_WAIT has no socket", kTcpTable, false, 50001, false, 0, 0},
        {"only 127.0.0.1 counts", kTcpTable, false, 50002, false, 0, 0},
        {"unknown port", kTcpTable, false, 50003, false, 0, 0},
        {"IPv4-mapped client end", kTcp6Table, true, 50000, true, 2002, 1001},
        {"an IPv4 table read as IPv6", kTcpTable, true, 50000, false, 0, 0},
        {"damaged", "   0: 0100007F:C350 0100007F:045F 01\n 1: zz:C350 0100007F:045F 01 0 0 0 5 0 7\n", false,
         50000, false, 0, 0},
        {"empty", "", false, 50000, false, 0, 0},
    };
    for (const auto& c : cases) {
        unsigned long inode = 0;
        uid_t uid = 0;
        EXPECT_EQ(Agent::FindLoopbackSocket(c.table, c.ipv6, c.peerPort, 1119, &inode, &uid), c.found)
            << c.what;
        if (c.found) {
            EXPECT_EQ(inode, c.inode) << c.what;
            EXPECT_EQ(uid, c.uid) << c.what;
        }
    }
}

// A /proc-like tree of symbolic links: <root>/<pid>/fd/<n> -> "socket:[inode]".
class FakeProc {
public:
    FakeProc() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fakeprocXXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    ~FakeProc() { std::filesystem::remove_all(root_); }
    void Add(int pid, int fd, const std::string& target, uid_t owner = 0) {
        const auto folder = root_ / std::to_string(pid) / "fd";
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(target, folder / std::to_string(fd));
        if (owner != 0) chown((root_ / std::to_string(pid)).c_str(), owner, owner);
    }
    const char* Root() const { return root_.c_str(); }
    const std::filesystem::path& Path() const { return root_; }

private:
    std::filesystem::path root_;
};

TEST(SocketHolder, FindsTheProcessHoldingTheSocket) {
    FakeProc proc;
    proc.Add(40, 0, "/dev/null");
    proc.Add(40, 9, "socket:[770]");
    proc.Add(300, 5, "pipe:[77]");
    proc.Add(300, 6, "socket:[77]");
    proc.Add(300, 7, "socket:[78]");
    proc.Add(900, 3, "socket:[78]");
    std::filesystem::create_directories(proc.Path() / "self");
    std::ofstream(proc.Path() / "version") << "not a process";
    const struct {
        unsigned long inode;
        pid_t likely;
        std::set<pid_t> expected;
    } cases[] = {
        {77, -1, {300}},  {77, 40, {300}},  {770, -1, {40}},      {7, -1, {-1}},           {7, 40, {-1}},
        {78, 900, {900}}, {78, 300, {300}}, {78, 40, {300, 900}}, {78, 12345, {300, 900}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected.count(Agent::FindSocketHolder(proc.Root(), c.inode, uid_t(-1), c.likely)), 1u)
            << c.inode << " " << c.likely;
    EXPECT_EQ(Agent::FindSocketHolder("/nonexistent", 77, uid_t(-1)), -1);

    // Several likely processes: the first of them that holds the socket, before directory order.
    const struct {
        std::vector<pid_t> likely;
        unsigned long inode;
        std::set<pid_t> expected;
    } several[] = {
        {{40, 900}, 78, {900}},
        {{0, -5, 900, 300}, 78, {900}},
        {{12345, 40}, 78, {300, 900}},
        {{900, 40}, 770, {40}},
        {{}, 77, {300}},
        {{300, 900}, 7, {-1}},
    };
    for (const auto& c : several)
        EXPECT_EQ(c.expected.count(Agent::FindSocketHolder(proc.Root(), c.inode, uid_t(-1), c.likely.data(),
                                                           c.likely.size())),
                  1u)
            << c.inode << " " << c.likely.size();
}

// Folders longer than one read of their entries (in whatever order the file system lists them):
// a socket among hundreds of descriptors, of one among hundreds of processes, is still found.
TEST(SocketHolder, ReadsLongFoldersToTheirEnd) {
    FakeProc proc;
    for (int pid = 100; pid < 500; ++pid) proc.Add(pid, 0, "socket:[" + std::to_string(20000 + pid) + "]");
    for (int fd = 0; fd < 600; ++fd) proc.Add(700, fd, "socket:[" + std::to_string(10000 + fd) + "]");
    for (int pid = 100; pid < 500; pid += 7)
        EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 20000 + pid, uid_t(-1)), pid);
    for (int fd = 0; fd < 600; fd += 11)
        EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 10000 + fd, uid_t(-1), 700), 700) << fd;
    EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 4243, uid_t(-1)), -1);
}

TEST(SocketHolder, SearchesOnlyTheOwnersProcesses) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    FakeProc proc;
    proc.Add(300, 6, "socket:[77]");
    proc.Add(900, 3, "socket:[77]", kNobody);
    EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 77, kNobody), 900);
    EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 77, 0), 300);
    // A likely process of another user is not taken either.
    EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 77, 0, 900), 300);
    EXPECT_EQ(Agent::FindSocketHolder(proc.Root(), 77, 1234), -1);
}

TEST(PeerProcess, FindsTheProcessAtTheOtherEnd) {
    Listener listener;
    Client client("vexclient", listener.Port());
    sockaddr_in peer{};
    const int accepted = listener.Accept(&peer);
    ASSERT_GE(accepted, 0);
    const Agent::PeerProcess found = Agent::FindPeerProcess(peer, listener.Port());
    EXPECT_EQ(found.pid, client.Pid());
    EXPECT_EQ(found.uid, geteuid());

    // Ports that match nothing, and a peer that is not local.
    EXPECT_EQ(Agent::FindPeerProcess(peer, uint16_t(listener.Port() + 1)).pid, -1);
    sockaddr_in remote = peer;
    remote.sin_addr.s_addr = htonl(0x0A000001);
    EXPECT_EQ(Agent::FindPeerProcess(remote, listener.Port()).pid, -1);
    close(accepted);
    EXPECT_EQ(client.End(), 0);
}

// The client end of a connection to the listener, made from an IPv4 or a dual-stack IPv6 socket.
int ConnectFrom(int family, uint16_t port) {
    const int descriptor = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int result;
    if (family == AF_INET6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
        address.sin6_port = htons(port);
        result = connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        result = connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    return result == 0 ? descriptor : -1;
}

// A client that names a wrong process is found by a search, and its holder is looked at first
// next time; that holder is taken only while it holds the connection asked about.
TEST(PeerProcess, AHolderFoundBeforeIsTakenOnlyWhileItHoldsTheConnection) {
    Listener listener;
    Client client("vexclient", listener.Port());
    sockaddr_in peer{};
    const int accepted = listener.Accept(&peer);
    ASSERT_GE(accepted, 0);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(Agent::FindPeerProcess(peer, listener.Port(), 1).pid, client.Pid()) << round;

    const int own = ConnectFrom(AF_INET, listener.Port());
    ASSERT_GE(own, 0);
    sockaddr_in ownPeer{};
    const int ownAccepted = listener.Accept(&ownPeer);
    ASSERT_GE(ownAccepted, 0);
    for (const pid_t named : {pid_t(1), pid_t(-1), client.Pid()})
        EXPECT_EQ(Agent::FindPeerProcess(ownPeer, listener.Port(), named).pid, getpid()) << named;

    close(accepted);
    EXPECT_EQ(client.End(), 0);
    EXPECT_EQ(Agent::FindPeerProcess(peer, listener.Port(), 1).pid, -1);
    EXPECT_EQ(Agent::FindPeerProcess(ownPeer, listener.Port(), 1).pid, getpid());
    close(ownAccepted);
    close(own);
}

TEST(PeerProcess, SocketDiagnosticsAndConnectionTablesAgree) {
    for (const int family : {AF_INET, AF_INET6}) {
        Listener listener;
        const int client = ConnectFrom(family, listener.Port());
        ASSERT_GE(client, 0) << family;
        sockaddr_in peer{};
        const int accepted = listener.Accept(&peer);
        ASSERT_GE(accepted, 0);
        const uint16_t peerPort = ntohs(peer.sin_port);
        unsigned long diagInode = 0, tableInode = 0;
        uid_t diagUid = 1, tableUid = 1;
        EXPECT_TRUE(Agent::QuerySocketDiag(peerPort, listener.Port(), &diagInode, &diagUid)) << family;
        EXPECT_TRUE(Agent::ReadSocketTables(peerPort, listener.Port(), &tableInode, &tableUid)) << family;
        struct stat info;
        ASSERT_EQ(fstat(client, &info), 0);
        EXPECT_EQ(diagInode, info.st_ino) << family;
        EXPECT_EQ(tableInode, info.st_ino) << family;
        EXPECT_EQ(diagUid, geteuid());
        EXPECT_EQ(tableUid, geteuid());
        // Reversed ports name the server's end; unknown ports nothing.
        ASSERT_EQ(fstat(accepted, &info), 0);
        EXPECT_TRUE(Agent::QuerySocketDiag(listener.Port(), peerPort, &diagInode, &diagUid));
        EXPECT_TRUE(Agent::ReadSocketTables(listener.Port(), peerPort, &tableInode, &tableUid));
        EXPECT_EQ(diagInode, info.st_ino);
        EXPECT_EQ(tableInode, info.st_ino);
        EXPECT_FALSE(Agent::QuerySocketDiag(peerPort, uint16_t(listener.Port() + 1), &diagInode, &diagUid));
        EXPECT_EQ(Agent::FindPeerProcess(peer, listener.Port()).pid, getpid());
        close(accepted);
        close(client);
    }
}

TEST(PeerProcess, ReportsTheUserOfAnotherUsersSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
    Listener listener;
    Client client("vexnobody", listener.Port(), "", kNobody);
    sockaddr_in peer{};
    const int accepted = listener.Accept(&peer);
    ASSERT_GE(accepted, 0);
    const Agent::PeerProcess found = Agent::FindPeerProcess(peer, listener.Port());
    EXPECT_EQ(found.pid, client.Pid());
    EXPECT_EQ(found.uid, kNobody);
    close(accepted);
    EXPECT_EQ(client.End(), 0);
}

TEST(RootProcess, EffectiveUserDecides) {
    EXPECT_EQ(Agent::IsRootProcess(getpid()), geteuid() == 0);
    EXPECT_FALSE(Agent::IsRootProcess(-1));
    EXPECT_FALSE(Agent::IsRootProcess(0));
    Client ended;
    const pid_t gone = ended.Pid();
    ended.End();
    EXPECT_FALSE(Agent::IsRootProcess(gone));
    if (geteuid() == 0) {
        Client nobody(nullptr, 0, "", kNobody);
        nobody.Reply();  // the child has switched user once its report pipe closes
        EXPECT_FALSE(Agent::IsRootProcess(nobody.Pid()));
    }
}

}  // namespace
