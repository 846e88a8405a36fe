/*
 * Checks the process table against real child processes and a fake resource index that records
 * deletions and flush requests. The first group registers clients directly through a write view,
 * then adds, moves and releases URIs and compares interest counts, records and deletions. Clients
 * are ended on purpose, because pruning and token checks ask the system whether a process still
 * exists. The second group goes through Authorize, with clients that connect to a loopback
 * listener or are described by socket credentials.
 */
#include "Agent/Clients/ActiveProcessTable.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "Agent/Clients/ClientTestSupport.h"
#include "Agent/Log/LogFolder.h"

namespace {

using Agent::ActiveProcessTable;
using ClientTest::Client;
using ClientTest::Listener;

// Orders URIs without regard to case, so that a resource registered as "/install/1" is found when
// the table releases it as "/INSTALL/1".
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The resource database as the table sees it.
class FakeIndex : public Agent::ClientResourceIndex {
public:
    bool HasResource(const std::string& uri) override { return resources.count(uri) != 0; }
    void DeleteResource(const std::string& uri) override {
        // The URI is noted in the spelling the table passed, and the resource is gone before
        // onDelete runs, so a callback into the table no longer finds it.
        deleted.push_back(uri);
        resources.erase(uri);
        if (onDelete) onDelete(uri);
    }
    void RequestFlush() override { ++flushes; }

    std::set<std::string, NoCase> resources;
    std::vector<std::string> deleted;
    int flushes = 0;
    std::function<void(const std::string&)> onDelete;
};

class ProcessTableTest : public ::testing::Test {
protected:
    // index_ is declared before table_ and so outlives it, as the table keeps only a pointer to
    // it.
    ProcessTableTest() { table_.SetResourceIndex(&index_); }

    // A record for the process, issued the way the Agent's own setup does it.
    void RegisterProcess(pid_t pid, const char* name, uint8_t (&token)[16]) {
        // Register takes no lock of its own and may release URIs, which needs a write view.
        // Calling it directly skips the user and browser checks of Authorize.
        ActiveProcessTable::Lock view(table_, ActiveProcessTable::Lock::kWrite);
        table_.Register(view, name, token, pid);
    }
    AgentTest::ScopedLogFolder logs_;
    FakeIndex index_;
    ActiveProcessTable table_;
};

TEST_F(ProcessTableTest, TokensAreRandomAndNeverNull) {
    uint8_t first[16], second[16];
    Agent::MakeClientToken(first);
    Agent::MakeClientToken(second);
    EXPECT_FALSE(Agent::IsNullToken(first));
    // Two draws of 16 random bytes agree by chance once in 2^128, so equal tokens mean a broken
    // source.
    EXPECT_NE(std::memcmp(first, second, 16), 0);
    const uint8_t null[16] = {};
    EXPECT_TRUE(Agent::IsNullToken(null));
}

TEST_F(ProcessTableTest, ResourceGoesOnlyWhenTheLastInterestedProcessHasEnded) {
    Client first, second;
    uint8_t firstToken[16], secondToken[16];
    RegisterProcess(first.Pid(), "first", firstToken);
    RegisterProcess(second.Pid(), "second", secondToken);
    index_.resources = {"/install/1", "/other"};

    // The first client brings the count to 1 and the second, in other letter case, to 2. The
    // repeat finds the URI listed in the second record and leaves the count alone, though it still
    // asks for a flush.
    table_.AddUri(firstToken, "/install/1");
    table_.AddUri(secondToken, "/INSTALL/1");
    table_.AddUri(secondToken, "/install/1");  // listed already: counted once
    EXPECT_EQ(table_.InterestCount("/Install/1"), 2);
    EXPECT_GE(index_.flushes, 5);  // two registrations, three additions

    first.End();
    // The count falls from 2 to 1, so ReleaseUri returns before it looks at the resource.
    table_.PruneEndedProcesses();
    EXPECT_TRUE(index_.deleted.empty());
    EXPECT_EQ(table_.InterestCount("/install/1"), 1);
    EXPECT_EQ(table_.Records().size(), 1u);

    second.End();
    // The capture must start before the prune, which prints the removal line.
    testing::internal::CaptureStdout();
    table_.PruneEndedProcesses();
    const std::string out = testing::internal::GetCapturedStdout();
    // Each record keeps the spelling it was given, so the last release uses the second client's.
    // "/other" stays because nobody's interest in it was ever released.
    ASSERT_EQ(index_.deleted, std::vector<std::string>{"/INSTALL/1"});
    EXPECT_EQ(table_.InterestCount("/install/1"), 0);
    EXPECT_TRUE(table_.Records().empty());
    // The line goes to standard output and, in the same words, to Logs/Agent.log.
    EXPECT_EQ(out, "Removing uri \"/INSTALL/1\" since it has no process interested in it.\n");
}

TEST_F(ProcessTableTest, UnknownTokenChangesNothing) {
    Client client;
    uint8_t token[16], other[16];
    RegisterProcess(client.Pid(), "client", token);
    // A freshly made token stands in no record, so AddUri and RemoveByToken find nothing to work
    // on.
    Agent::MakeClientToken(other);
    table_.AddUri(other, "/install/1");
    EXPECT_EQ(table_.InterestCount("/install/1"), 0);
    EXPECT_TRUE(table_.Records()[0].uris.empty());
    table_.RemoveByToken(other);
    EXPECT_EQ(table_.Records().size(), 1u);
    EXPECT_FALSE(table_.IsTokenValid(other));
}

TEST_F(ProcessTableTest, TokenIsValidWhileItsProcessLives) {
    Client client;
    uint8_t token[16];
    RegisterProcess(client.Pid(), "client", token);
    EXPECT_TRUE(table_.IsTokenValid(token));
    // The null token is refused even though a live client is registered, since no record holds it.
    const uint8_t null[16] = {};
    EXPECT_FALSE(table_.IsTokenValid(null));
    client.End();
    // Nothing has been pruned, so the record is still there; the token fails because its process
    // has ended.
    EXPECT_FALSE(table_.IsTokenValid(token));
}

TEST_F(ProcessTableTest, ReRegistrationReplacesTheRecordAndItsToken) {
    Client client;
    uint8_t oldToken[16], newToken[16];
    RegisterProcess(client.Pid(), "client", oldToken);
    index_.resources = {"/a", "/b"};
    table_.AddUri(oldToken, "/a");
    // Same process id and same name, so Register moves the URI list into the new record and leaves
    // the counts as they are.
    RegisterProcess(client.Pid(), "client", newToken);
    EXPECT_FALSE(table_.IsTokenValid(oldToken));
    EXPECT_TRUE(table_.IsTokenValid(newToken));
    // Records are keyed by process id, so the second registration replaces the first, and the old
    // token goes with it.
    ASSERT_EQ(table_.Records().size(), 1u);
    // The same program keeps what it watched, counted once, and gives it up when it ends.
    EXPECT_EQ(table_.Records()[0].uris, std::vector<std::string>{"/a"});
    table_.AddUri(newToken, "/b");
    // Still 1: the URI carried over was not counted a second time, or its resource would outlive
    // the client.
    EXPECT_EQ(table_.InterestCount("/a"), 1);
    client.End();
    table_.PruneEndedProcesses();
    // URIs are released in the order in which the record gained them.
    EXPECT_EQ(index_.deleted, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(table_.InterestCount("/a"), 0);
}

TEST_F(ProcessTableTest, AnotherProgramUnderAReusedIdReleasesTheEndedOnesUris) {
    Client client;
    uint8_t oldToken[16], newToken[16];
    RegisterProcess(client.Pid(), "ended", oldToken);
    index_.resources = {"/a"};
    table_.AddUri(oldToken, "/a");
    // The process is in fact the same one and still running; the changed name alone makes Register
    // treat it as another program.
    RegisterProcess(client.Pid(), "newcomer", newToken);
    EXPECT_EQ(index_.deleted, std::vector<std::string>{"/a"});
    EXPECT_EQ(table_.InterestCount("/a"), 0);
    ASSERT_EQ(table_.Records().size(), 1u);
    EXPECT_TRUE(table_.Records()[0].uris.empty());
    EXPECT_EQ(table_.Records()[0].processName, "newcomer");
}

TEST_F(ProcessTableTest, RemoveByTokenReleasesItsUris) {
    Client client, other;
    uint8_t token[16], otherToken[16];
    RegisterProcess(client.Pid(), "client", token);
    RegisterProcess(other.Pid(), "other", otherToken);
    index_.resources = {"/a", "/b"};
    table_.AddUri(token, "/a");
    table_.AddUri(token, "/b");
    table_.AddUri(otherToken, "/b");
    table_.RemoveByToken(token);
    // Both URIs are released, but only "/a" falls from 1 to 0; "/b" goes from 2 to 1 and its
    // resource stays for the other client.
    EXPECT_EQ(index_.deleted, std::vector<std::string>{"/a"});
    EXPECT_EQ(table_.InterestCount("/b"), 1);
    EXPECT_EQ(table_.Records().size(), 1u);
}

// A resource that moved (a task taken up under another root) keeps the clients that wanted it:
// their interest counts at the new URI, nothing is deleted on the way, and the resource goes when
// the last of them goes. A client that watched both keeps one interest.
TEST_F(ProcessTableTest, InterestFollowsAMovedResource) {
    Client client, other;
    uint8_t token[16], otherToken[16];
    RegisterProcess(client.Pid(), "client", token);
    RegisterProcess(other.Pid(), "other", otherToken);
    // Only the new URI has a resource, as after a move that has already taken place in the
    // database.
    index_.resources = {"/update/g1"};
    table_.AddUri(token, "/install/g1");
    table_.AddUri(otherToken, "/INSTALL/g1");
    table_.AddUri(otherToken, "/update/g1");
    // Before the move the old URI counts 2 and the new one 1. The first client's entry is
    // rewritten, which raises the new count to 2; the other client already lists the new URI and
    // just loses its old entry. Two records moved, so the old count drops by 2 to zero and is
    // erased.
    table_.MoveUri("/install/g1", "/update/g1");
    EXPECT_TRUE(index_.deleted.empty());
    EXPECT_EQ(table_.InterestCount("/install/g1"), 0);
    EXPECT_EQ(table_.InterestCount("/update/g1"), 2);
    for (const auto& record : table_.Records())
        EXPECT_EQ(record.uris, std::vector<std::string>{"/update/g1"});
    table_.RemoveByToken(token);
    // The count went from 2 to 1 here; the other client's removal brings it to zero and deletes
    // the resource.
    EXPECT_TRUE(index_.deleted.empty());
    table_.RemoveByToken(otherToken);
    EXPECT_EQ(index_.deleted, std::vector<std::string>{"/update/g1"});
}

TEST_F(ProcessTableTest, ReleaseOfAnUnwantedUriWithoutResourceOnlyDropsTheCount) {
    testing::internal::CaptureStdout();
    // With no count to lower, ReleaseUri goes on to the index, finds no resource there, and so
    // neither logs nor deletes.
    table_.ReleaseUri("/nothing");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(index_.deleted.empty());
}

TEST_F(ProcessTableTest, DeletingAResourceMayComeBackIntoTheTable) {
    Client a, b;
    uint8_t tokenA[16], tokenB[16];
    RegisterProcess(a.Pid(), "a", tokenA);
    RegisterProcess(b.Pid(), "b", tokenB);
    index_.resources = {"/task", "/child"};
    table_.AddUri(tokenA, "/task");
    table_.AddUri(tokenB, "/child");
    // The task's deletion drops the other client, as a resource's own DELETE may do.
    index_.onDelete = [&](const std::string& uri) {
        // Runs inside the prune, on the thread that already holds the write view, so it works only
        // because the mutexes are recursive.
        if (uri == "/task") table_.RemoveByToken(tokenB);
    };
    a.End();
    // Only the first client has ended. Releasing "/task" triggers the callback, which removes the
    // second client's record and releases "/child" before the outer release returns; hence the
    // order of the two deletions.
    table_.PruneEndedProcesses();
    EXPECT_EQ(index_.deleted, (std::vector<std::string>{"/task", "/child"}));
    EXPECT_TRUE(table_.Records().empty());
}

TEST_F(ProcessTableTest, IgnoredRecordsDoNotCountAsLiveClients) {
    // An empty table has no live client either.
    EXPECT_FALSE(table_.HasLiveClient());
    Client child, client;
    uint8_t childToken[16], clientToken[16];
    RegisterProcess(child.Pid(), "Agent", childToken);
    {
        ActiveProcessTable::Lock view(table_, ActiveProcessTable::Lock::kWrite);
        table_.MarkIgnored(view, child.Pid());
        table_.MarkIgnored(view, 999999999);  // no such record
    }
    EXPECT_FALSE(table_.HasLiveClient());
    RegisterProcess(client.Pid(), "client", clientToken);
    EXPECT_TRUE(table_.HasLiveClient());
}

TEST_F(ProcessTableTest, ActiveProcessesListRecordsWithUrisInProcessOrder) {
    Json::Object empty;
    {
        ActiveProcessTable::Lock view(table_, ActiveProcessTable::Lock::kRead);
        table_.WriteActiveProcesses(view, empty);
    }
    // The key must be there even when there is nothing to list.
    ASSERT_NE(empty.Find("active_processes"), nullptr);
    EXPECT_TRUE(empty.Find("active_processes")->AsArray().empty());

    Client one, two, three;
    uint8_t t1[16], t2[16], t3[16];
    // Registered out of order, so that a list in registration order could fail the comparison
    // below. The second client gets no URI and must be left out.
    RegisterProcess(three.Pid(), "three", t3);
    RegisterProcess(one.Pid(), "one", t1);
    RegisterProcess(two.Pid(), "two", t2);
    table_.AddUri(t3, "/c");
    table_.AddUri(t3, "/d");
    table_.AddUri(t1, "/a");
    Json::Object object;
    {
        ActiveProcessTable::Lock view(table_, ActiveProcessTable::Lock::kRead);
        table_.WriteActiveProcesses(view, object);
    }
    const Json::Array& list = object.Find("active_processes")->AsArray();
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::pair<pid_t, std::string>> expected{{one.Pid(), "one"}, {three.Pid(), "three"}};
    // Process ids need not rise in the order of starting, so the expected entries are sorted by
    // id, as the table's map is.
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < 2; ++i) {
        const Json::Object& entry = list[i].AsObject();
        EXPECT_EQ(entry.Find("pid")->AsNumber(), expected[i].first);
        EXPECT_EQ(entry.Find("process_name")->AsString(), expected[i].second);
    }
    const Json::Object& threeEntry = list[expected[0].second == "three" ? 0 : 1].AsObject();
    EXPECT_EQ(threeEntry.Find("uris")->AsArray(), (Json::Array{Json::Element("/c"), Json::Element("/d")}));
}

TEST_F(ProcessTableTest, ViewsNestAndSerialiseThreads) {
    Client client;
    uint8_t token[16];
    RegisterProcess(client.Pid(), "client", token);
    std::atomic<bool> added{false};
    // Declared outside the block so that it can be joined after the views have closed.
    std::thread writer;
    {
        ActiveProcessTable::Lock outer(table_, ActiveProcessTable::Lock::kWrite);
        // A read view inside a write view takes the table mutex a second time; with a mutex that
        // is not recursive the thread would block on itself.
        ActiveProcessTable::Lock inner(table_, ActiveProcessTable::Lock::kRead);
        EXPECT_TRUE(table_.IsTokenValid(token));  // a third view on the same thread
        writer = std::thread([&] {
            table_.AddUri(token, "/a");
            added = true;
        });
        // Gives the other thread time to reach the lock. A slow start cannot fail the test: the
        // flag then stays false all the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(added.load());
    }
    // Joining inside the block would hang, since the writer waits for the views that this thread
    // would still hold.
    writer.join();
    EXPECT_EQ(table_.InterestCount("/a"), 1);
}

// --- Authorize, with real client processes on a loopback connection --------------------------

class AuthorizeTest : public ProcessTableTest {
protected:
    // Authorize for the connection a client process made to the listener.
    bool AuthorizeClient(Client& client, uint8_t (&token)[16]) {
        sockaddr_in peer{};
        const int accepted = listener_.Accept(&peer);
        EXPECT_GE(accepted, 0);
        Agent::ClientConnection connection;
        connection.tcpPeer = &peer;
        connection.localPort = listener_.Port();
        // The id given is 1, not the client's own, so a record under the client's id shows that
        // the connection was traced.
        const bool issued = table_.Authorize(&connection, token, 1);
        close(accepted);
        // The client is ended only after Authorize, which needs a running process to trace and
        // name.
        client.End();
        return issued;
    }

    Listener listener_;
};

TEST_F(AuthorizeTest, IssuesTokensToLocalProgramsButNotToBrowsers) {
    // "Firefox Updater" passes while "firefox-bin" does not, so merely beginning with a browser's
    // name is not enough for a refusal.
    const struct {
        const char* name;
        bool issued;
    } cases[] = {
        {"vexlauncher", true}, {"Firefox Updater", true}, {"firefox-bin", false},
        {"FireFox", false},    {"Safari", false},         {"WebProcess", false},
    };
    for (const auto& c : cases) {
        Client client(c.name, listener_.Port());
        const pid_t pid = client.Pid();
        uint8_t token[16] = {};
        EXPECT_EQ(AuthorizeClient(client, token), c.issued) << c.name;
        // Accepted clients are still listed although they have ended, because nothing prunes the
        // table here.
        const auto records = table_.Records();
        const bool recorded = std::any_of(records.begin(), records.end(), [&](const auto& record) {
            return record.processId == pid && record.processName == c.name &&
                   std::memcmp(record.token, token, 16) == 0;
        });
        EXPECT_EQ(recorded, c.issued) << c.name;
    }
}

TEST_F(AuthorizeTest, RefusesOtherUsersAndUntraceablePeers) {
    Client client("vexclient", listener_.Port());
    uint8_t token[16];
    // The client runs as the test's own user, which is now not the trusted one; only when that
    // user is root does it still get a token.
    table_.SetTrustedUser(geteuid() + 1);
    // Root is always believed (the administrator Agent runs as root); any other user must be
    // the trusted one.
    EXPECT_EQ(geteuid() == 0, AuthorizeClient(client, token));
    // Put back so that the refusals below come from the missing trace and not from the user check.
    table_.SetTrustedUser(geteuid());

    // No connection, or one that nobody holds: the named process id is not believed, even
    // when it names a root process such as this one.
    EXPECT_FALSE(table_.Authorize(nullptr, token, getpid()));
    Agent::ClientConnection untraced;
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;
    nowhere.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    nowhere.sin_port = htons(1);
    untraced.tcpPeer = &nowhere;
    untraced.localPort = listener_.Port();
    EXPECT_FALSE(table_.Authorize(&untraced, token, getpid()));
    // The test named its own id in both calls; no record may have come of it.
    for (const auto& record : table_.Records()) EXPECT_NE(record.processId, int32_t(getpid()));
}

TEST_F(AuthorizeTest, RefusesAClientThatSwitchedToAnotherUser) {
    // As root the trusted user is 0 as well, so a client under another user id matches neither
    // half of the check in IsTrustedUser.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
    Client client("vexclient", listener_.Port(), "", 65534);
    uint8_t token[16];
    EXPECT_FALSE(AuthorizeClient(client, token));
}

TEST_F(AuthorizeTest, PeerCredentialsOfAUnixSocket) {
    Client client("vexpipeclient");
    uint8_t token[16];
    Agent::ClientConnection connection;
    // tcpPeer stays null, which is what leads Authorize to the credentials; a TCP peer would take
    // precedence.
    connection.hasCredentials = true;
    connection.credentialPid = client.Pid();
    // The process is real and running, so the user id alone causes this refusal.
    connection.credentialUid = geteuid() + 1;
    EXPECT_FALSE(table_.Authorize(&connection, token, 0));
    connection.credentialUid = geteuid();
    EXPECT_TRUE(table_.Authorize(&connection, token, 0));
    EXPECT_TRUE(table_.IsTokenValid(token));
    client.End();
    // The credentials are the same ones that were accepted above; only the process behind them has
    // gone.
    EXPECT_FALSE(table_.Authorize(&connection, token, 0));  // no name to read any more
}

}  // namespace
