/*
 * Exercises the socket layer with real loopback sockets, replacing name resolution and the clock
 * where a test needs fixed answers. Tests that need a port bind to port 0 and read the chosen
 * number back, so no fixed port has to be free. Where a result arrives later, poll waits for it
 * before the verdict is checked. The resolver, the clock source and the last-error code are
 * process-wide, so the fixture resets the first two and tests clear the code before provoking a
 * failure.
 */
#include "System/Net/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "System/Time/Clock.h"

using namespace Vexmoor;
using namespace Vexmoor::Socket;

namespace {

int BufferSize(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    getsockopt(fd, SOL_SOCKET, option, &value, &length);
    return value;
}

// After a bind to port 0, getsockname is what reveals the port the system picked.
sockaddr_in LocalAddress(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

in_addr Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

std::string Text(const sockaddr_in& a) {
    char buffer[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a.sin_addr, buffer, sizeof buffer);
}

// Waits (generously) until the socket is writable and answers CheckConnect's verdict.
int AwaitConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    // A timeout gives 0, which is neither of the verdicts the tests expect (1 or -1), so a connect
    // that never settles fails its test.
    if (poll(&p, 1, 30000) <= 0) return 0;
    return CheckConnect(fd, kWritable);
}

// Puts the system resolver and the default clock back after each test. Some tests install lambdas
// or a clock that live on their own stack, which must not stay reachable afterwards.
class SocketTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetResolver(nullptr);
        Time::SetClockSource(nullptr);
    }
};

// The plain socket never gets a size set, so it serves as the reference for what -1 must leave
// unchanged.
TEST_F(SocketTest, CreateTcpSetsOrKeepsBufferSizes) {
    const int plain = socket(AF_INET, SOCK_STREAM, 0);
    int fd = -1;
    ASSERT_TRUE(CreateTcp(&fd, 0, 0));
    // 16384 bytes each (the system reports a written size doubled for its own book-keeping).
    for (int option : {SO_RCVBUF, SO_SNDBUF}) {
        const int size = BufferSize(fd, option);
        EXPECT_TRUE(size == 16384 || size == 2 * 16384) << option << ": " << size;
    }
    EXPECT_TRUE(Close(&fd));
    EXPECT_EQ(fd, -1);
    ASSERT_TRUE(CreateTcp(&fd, -1, -1));
    EXPECT_EQ(BufferSize(fd, SO_RCVBUF), BufferSize(plain, SO_RCVBUF));
    EXPECT_EQ(BufferSize(fd, SO_SNDBUF), BufferSize(plain, SO_SNDBUF));
    Close(&fd);
    close(plain);

    int none = -1;
    EXPECT_TRUE(Close(&none));
    EXPECT_EQ(CloseDescriptor(-1), 0);
}

TEST_F(SocketTest, ListenBindsToLoopbackUnlessAskedOtherwise) {
    int fd = -1;
    ASSERT_TRUE(Listen(0, &fd, true, 5, -1, -1));
    EXPECT_EQ(Text(LocalAddress(fd)), "127.0.0.1");
    const uint16_t port = ntohs(LocalAddress(fd).sin_port);

    // The port is taken: bind fails, the descriptor is closed.
    int second = 123;
    SetLastError(0);
    // Address reuse is off here, and the first listener still holds the port, so the failure comes
    // from bind.
    EXPECT_FALSE(Listen(port, &second, false, 5, -1, -1));
    // The variable began as 123, so -1 shows that the failing call stored it.
    EXPECT_EQ(second, -1);
    EXPECT_EQ(GetLastError(), kErrorBind);
    Close(&fd);

    int any = -1;
    ASSERT_TRUE(Listen(0, &any, true, 5, -1, -1, false));
    EXPECT_EQ(Text(LocalAddress(any)), "0.0.0.0");
    Close(&any);
}

// Runs a whole connection: listen, connect, accept, send and read, then the failing cases once the
// peer has closed.
TEST_F(SocketTest, AcceptsAConnectionAndReportsThePeer) {
    int listener = -1;
    ASSERT_TRUE(Listen(0, &listener, true, 5, -1, -1));
    sockaddr_in target = LocalAddress(listener);
    int client = -1;
    ASSERT_TRUE(ConnectAddress(&target, &client, -1, -1, true));
    int accepted = -1;
    sockaddr_in peer{};
    pollfd p{listener, POLLIN, 0};
    // The listener is non-blocking, so Accept would fail if it were called before the connection
    // is queued.
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    ASSERT_TRUE(Accept(listener, &accepted, &peer));
    EXPECT_EQ(Text(peer), "127.0.0.1");
    ssize_t count = 0;
    EXPECT_TRUE(Write(client, "ping", 4, &count));
    EXPECT_EQ(count, 4);
    char buffer[8] = {};
    EXPECT_EQ(read(accepted, buffer, sizeof buffer), 4);

    // Writing to a connection whose peer is gone fails instead of raising SIGPIPE.
    Close(&accepted);
    // The first send after the peer closes can still succeed, because the reset only comes back
    // later. The loop goes on until a send fails, with 100 tries as the bound.
    for (int i = 0; i < 100 && count >= 0; ++i) Write(client, "pong", 4, &count);
    EXPECT_LT(count, 0);
    Close(&client);

    int none = -1;
    EXPECT_FALSE(Accept(listener, &none, nullptr));  // non-blocking and nothing waiting
    EXPECT_EQ(GetLastError(), kErrorAccept);
    Close(&listener);
}

TEST_F(SocketTest, ShuffleRepeatsForTheSameMillisecondAndVariesOtherwise) {
    Time::FakeClock clock;
    // The fake clock stands still until it is advanced, so repeated calls get the same seed.
    Time::SetClockSource(&clock);
    bool reversed = false;
    SetResolver([&](const char*, std::vector<in_addr>* out) {
        const char* ips[] = {"10.0.0.3", "10.0.0.1", "9.0.0.2"};
        for (int i = 0; i < 3; ++i) out->push_back(Ip(ips[reversed ? 2 - i : i]));
        return true;
    });
    auto order = [] {
        sockaddr_in records[8];
        int count = 8;
        EXPECT_TRUE(ResolveHost("three.example", records, &count));
        EXPECT_EQ(count, 3);
        std::string text;
        for (int i = 0; i < count; ++i) text += Text(records[i]) + " ";
        return text;
    };
    const std::string first = order();
    reversed = true;  // the resolver's order does not matter: the list is sorted first
    EXPECT_EQ(order(), first);

    std::set<std::string> seen;
    for (int ms = 0; ms < 200; ++ms) {
        clock.AdvanceMilliseconds(1);
        seen.insert(order());
    }
    // Three addresses have six possible orders; 200 different ticks must produce at least four of
    // them.
    EXPECT_GT(seen.size(), 3u);
    for (const std::string& s : seen) {
        EXPECT_NE(s.find("9.0.0.2"), std::string::npos);
        EXPECT_NE(s.find("10.0.0.1"), std::string::npos);
        EXPECT_NE(s.find("10.0.0.3"), std::string::npos);
    }

    // At most the wanted count is taken, in the resolver's order, before sorting.
    sockaddr_in one[1];
    int count = 1;
    ASSERT_TRUE(ResolveHost("three.example", one, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Text(one[0]), "9.0.0.2");
}

TEST_F(SocketTest, CompareAddressesAsUnsignedNumbers) {
    sockaddr_in a{}, b{};
    a.sin_addr = Ip("9.255.255.255");
    b.sin_addr = Ip("200.0.0.1");
    EXPECT_EQ(CompareAddresses(a, b), -1);
    EXPECT_EQ(CompareAddresses(b, a), 1);
    EXPECT_EQ(CompareAddresses(a, a), 0);
}

TEST_F(SocketTest, UnresolvableNamesFailWithTheirCode) {
    SetResolver([](const char*, std::vector<in_addr>*) { return false; });
    int fd = 77;
    SetLastError(0);
    EXPECT_FALSE(ConnectHost("nowhere.invalid", 80, &fd, -1, -1, true));
    EXPECT_EQ(GetLastError(), kErrorResolve);
    // ConnectHost closes and resets the descriptor it was given even though it made no socket.
    EXPECT_EQ(fd, -1);

    SetResolver([](const char*, std::vector<in_addr>*) { return true; });  // resolves, but to nothing
    sockaddr_in record{};
    // A resolver that answers true without an address counts as a failure.
    EXPECT_FALSE(ResolveHostAddress("empty.example", &record));
}

TEST_F(SocketTest, SystemResolverKnowsLocalhost) {
    sockaddr_in record{};
    ASSERT_TRUE(ResolveHostAddress("localhost", &record));
    // The lookup asks for IPv4 alone, so an IPv6 loopback address cannot come back.
    EXPECT_EQ(Text(record), "127.0.0.1");
}

TEST_F(SocketTest, NonBlockingConnectToALoopbackListener) {
    int listener = -1;
    ASSERT_TRUE(Listen(0, &listener, true, 5, -1, -1));
    const uint16_t port = ntohs(LocalAddress(listener).sin_port);
    int fd = -1;
    // A loopback connect may finish at once or still be in progress; both outcomes are accepted.
    if (!ConnectHost("127.0.0.1", port, &fd, -1, -1, false)) {
        ASSERT_GE(fd, 0);  // in progress: the descriptor stays open
        // With no readiness bits the answer is 0 without asking the socket.
        EXPECT_EQ(CheckConnect(fd, 0), 0);
        EXPECT_EQ(AwaitConnect(fd), 1);
    }
    Close(&fd);
    Close(&listener);
}

TEST_F(SocketTest, RefusedPortsFail) {
    // A port that is bound but not listening refuses connections.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is zero, so the system picks a port, and holder keeps it occupied until the
    // end of the test.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const uint16_t port = ntohs(LocalAddress(holder).sin_port);

    int fd = -1;
    SetLastError(0);
    EXPECT_FALSE(ConnectHost("127.0.0.1", port, &fd, -1, -1, true));
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(GetLastError(), kErrorConnect);

    fd = -1;
    // The refusal may come at once, with the descriptor closed, or later through CheckConnect;
    // each path has its own expectations.
    if (!ConnectHost("127.0.0.1", port, &fd, -1, -1, false) && fd >= 0) {
        // Cleared so that ECONNREFUSED below must have been put there by CheckConnect.
        errno = 0;
        EXPECT_EQ(AwaitConnect(fd), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        Close(&fd);
    } else {
        EXPECT_EQ(GetLastError(), kErrorConnect);  // refused at once
    }
    close(holder);
}

// The table pairs the same number with different contexts: EAGAIN is translated for send and
// receive but passes through for connect, as EINPROGRESS does for send.
TEST_F(SocketTest, TranslateErrorPerContext) {
    struct Case {
        int context;
        int number;
        int expected;
    };
    const Case cases[] = {
        {kContextConnect, 0, 0},
        {kContextConnect, EINPROGRESS, kInProgress},
        {kContextSend, EINPROGRESS, EINPROGRESS},
        {kContextSend, EAGAIN, kWouldBlock},
        {kContextReceive, EAGAIN, kWouldBlock},
        {kContextConnect, EAGAIN, EAGAIN},
        {kContextReceive, ECONNRESET, ECONNRESET},
    };
    for (const Case& c : cases) {
        SetSystemError(c.number);
        EXPECT_EQ(TranslateError(c.context), c.expected) << c.context << " " << c.number;
    }
}

}  // namespace
