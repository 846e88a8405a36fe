/*
 * Runs the blocking download helpers against a local HTTP server and judges them by three things:
 * the result, the bytes that arrived, and the number of requests the server counted. That count
 * shows whether a helper skipped a transfer, tried again or gave up early. Settings are stored
 * before the call they should affect, and a test may change them midway. Log text is read from
 * captured standard output, so a capture is opened before the call and closed before the text is
 * compared. Request counts run on through a test, so each expected count includes the earlier
 * transfers.
 */
#include "Agent/Download/HttpDownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Settings/StoredSettings.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

using Vexmoor::URL::ServerList;
using Vexmoor::URL::ServerListForm;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// Wraps the array so that a digest can be returned by value, which a plain array cannot. The
// member bytes then binds to the helpers' reference to exactly 16 bytes, and a temporary such as
// Md5("x").bytes lives until the call that uses it has returned.
struct Digest {
    uint8_t bytes[16] = {};
};

Digest Md5(const std::string& text) {
    Digest d;
    MD5Digest(text.data(), text.size(), d.bytes);
    return d;
}

// Reads in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, so a comparison with expected contents fails.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HttpDownloadTest : public ::testing::Test {
protected:
    // Each test starts from the same settings: up to ten tries, and a transfer time-out long
    // enough not to interfere. Tests that expect a digest to fail lower url_retry first, which
    // keeps their request counts small and exact.
    void SetUp() override {
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
        AgentTest::StoreSettings(
            {{"url_timeout", "60000"}, {"url_connection_timeout", "1000"}, {"url_retry", "10"}});
        list = new ServerList(ServerListForm::Agent);
        // The fixture's own reference to the list, given back in TearDown.
        list->AddRef();
        list->AddServer(server.Url("/").c_str());
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal. The resulting name is copied into folder before pattern goes out of scope.
        std::string pattern = (std::filesystem::temp_directory_path() / "agentdlXXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    // Runs before the members are destroyed, so the list is released while the server it names
    // still exists. The deliverable is set back because it was set outside the fixture and would
    // otherwise stay for the tests that follow.
    void TearDown() override {
        list->Release();
        std::filesystem::remove_all(folder);
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper);
    }

    // The server list as the failure log prints it, one address to a line.
    std::string Servers() const { return server.Url("/") + "\n"; }

    AgentTest::ScopedLogFolder logs;
    TestHttpServer server;
    ServerList* list = nullptr;
    std::string folder;
    const Digest none;
};

TEST_F(HttpDownloadTest, SyncToStringChecksTheDigestAndRetries) {
    server.On("/doc", Reply::Text("document"));
    std::string text;
    EXPECT_TRUE(SyncToString(&text, none.bytes, list, "doc", nullptr));  // no digest: one transfer
    EXPECT_EQ(text, "document");
    EXPECT_EQ(server.RequestCount(), 1u);

    EXPECT_TRUE(SyncToString(&text, Md5("document").bytes, list, "doc", nullptr));  // already there
    EXPECT_EQ(server.RequestCount(), 1u);
    text = "stale";
    EXPECT_TRUE(SyncToString(&text, Md5("document").bytes, list, "doc", nullptr));
    EXPECT_EQ(text, "document");
    EXPECT_EQ(server.RequestCount(), 2u);

    // url_retry counts all transfers, not the extra ones: with 3, the two requests so far become
    // five. The text still holds "document", whose digest is not the wanted one, so the check made
    // before the transfers does not end the call early.
    AgentTest::StoreSetting("url_retry", 3);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SyncToString(&text, Md5("other").bytes, list, "doc", nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.RequestCount(), 5u);
    // The logged hash is that of the content that arrived, not the expected one.
    const std::string line =
        "SyncToString Validation failed for article: doc\nBad hash: " + DigestText(Md5("document").bytes) +
        "\nServers:\n" + Servers();
    EXPECT_NE(out.find(line), std::string::npos) << out;

    // With no tries allowed the call fails without a request, so the count stays at five.
    AgentTest::StoreSetting("url_retry", 0);
    EXPECT_FALSE(SyncToString(&text, Md5("other").bytes, list, "doc", nullptr));
    EXPECT_EQ(server.RequestCount(), 5u);
}

TEST_F(HttpDownloadTest, SyncToFileWritesChecksAndSkipsAFileThatMatches) {
    server.On("/data/file.bin", Reply::Text("file contents"));
    // Neither deep nor er exists yet, so the first call must also make the parent folders.
    const std::string path = folder + "/deep/er/file.bin";
    EXPECT_TRUE(SyncToFile(path.c_str(), Md5("file contents").bytes, list, "data/file.bin", nullptr));
    EXPECT_EQ(ReadFile(path), "file contents");
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(SyncToFile(path.c_str(), Md5("file contents").bytes, list, "data/file.bin", nullptr));
    EXPECT_EQ(server.RequestCount(), 1u);  // no transfer for a file that has the digest
    // Without a digest there is nothing to compare the existing file with, so it is fetched again.
    EXPECT_TRUE(SyncToFile(path.c_str(), none.bytes, list, "data/file.bin", nullptr));
    EXPECT_EQ(server.RequestCount(), 2u);

    AgentTest::StoreSetting("url_retry", 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SyncToFile(path.c_str(), Md5("wanted").bytes, list, "data/file.bin", nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.RequestCount(), 4u);
    EXPECT_NE(out.find("SyncToFile Validation failed for article: data/file.bin\nBad hash: " +
                       DigestText(Md5("file contents").bytes) + "\nServers:\n" + Servers()),
              std::string::npos)
        << out;
}

// A path below a plain file can't be opened or made. The file is opened before the request goes
// out, so the server sees nothing although url_retry allows ten tries.
TEST_F(HttpDownloadTest, FileThatCannotBeOpenedEndsAtOnce) {
    server.On("/f", Reply::Text("x"));
    const std::string blocker = folder + "/plain";
    std::ofstream(blocker) << "a file, not a folder";
    const std::string path = blocker + "/inside.bin";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SyncToFile(path.c_str(), none.bytes, list, "f", nullptr));
    EXPECT_FALSE(DownloadToFile(list, "f", path.c_str(), nullptr, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Exception in DownloadToFile: failed to open file for write\n"), std::string::npos)
        << out;
    EXPECT_EQ(server.RequestCount(), 0u);
}

// The body is 100 bytes in pieces of 10 with 20 ms between them, about 200 ms in all, which leaves
// time for a flag that is already set to stop it midway.
TEST_F(HttpDownloadTest, CancelledTransfersAreNeverTakenAsComplete) {
    Reply slow = Reply::Text(std::string(100, 'c'));
    slow.slowChunk = 10;
    slow.slowChunkDelayMs = 20;
    server.On("/slow", slow);
    CancelFlag cancel{true};

    std::string text;
    int64_t length = -1;
    EXPECT_TRUE(DownloadTo(&text, list, "slow", &length, &cancel));  // whatever arrived
    // The cancel takes effect at the first block; on a loaded machine the first block may
    // already hold more than one of the server's 10-byte pieces, never the whole body.
    EXPECT_GT(length, 0);
    EXPECT_LT(length, 100);
    EXPECT_EQ(text, std::string(static_cast<size_t>(std::max<int64_t>(length, 0)), 'c'));

    // DownloadTo reports true for a cancelled transfer, but the synchronising form answers false
    // and also drops the partial text, including what the call above left in it.
    EXPECT_FALSE(SyncToString(&text, none.bytes, list, "slow", &cancel));
    EXPECT_TRUE(text.empty());

    const std::string path = folder + "/partial.bin";
    EXPECT_FALSE(SyncToFile(path.c_str(), none.bytes, list, "slow", &cancel));
    EXPECT_FALSE(std::filesystem::exists(path));

    Vexmoor::Util::ByteArray buffer;
    EXPECT_FALSE(SyncToMemory(&buffer, none.bytes, list, "slow", &cancel));
}

TEST_F(HttpDownloadTest, FailuresOfStartedAndUnstartedTransfers) {
    testing::internal::CaptureStdout();
    std::string text;
    EXPECT_FALSE(DownloadTo(&text, list, "missing", nullptr, nullptr));  // 404: no log line
    ServerList* broken = new ServerList(ServerListForm::Agent);
    broken->AddRef();
    broken->AddServer("not a url/");
    EXPECT_FALSE(DownloadTo(&text, broken, "doc", nullptr, nullptr));
    broken->Release();
    const std::string out = testing::internal::GetCapturedStdout();
    // Comparing the whole output also proves that the 404 printed nothing. The address that can't
    // be parsed fails before a transfer starts and is logged with error 0.
    EXPECT_EQ(out, "DownloadTo failed error: 0 of article: doc from:\nnot a url/\n");
}

// The reply is held back for 5000 ms and one try may last 200 ms. The bound of 4000 ms lies below
// the delay, so passing it shows that the time-out ended the wait and not the reply.
TEST_F(HttpDownloadTest, TimeOutComesFromTheSettings) {
    Reply late = Reply::Text("late");
    late.delayMs = 5000;
    server.On("/late", late);
    AgentTest::StoreSetting("url_timeout", 200);
    AgentTest::StoreSetting("url_retry", 1);
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SyncToString(&text, none.bytes, list, "late", nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

// The limit is exclusive: 10000 bytes leave the sample at 0, and 10001 bytes set it. The engine is
// created first so that it exists when the speeds arrive.
TEST_F(HttpDownloadTest, BodiesOverTenThousandBytesFeedTheSpeedMeasurement) {
    server.On("/10000", Reply::Text(std::string(10000, 'a')));
    server.On("/10001", Reply::Text(std::string(10001, 'b')));
    DownloadEngine* engine = DownloadEngine::Create();
    std::string text;
    ASSERT_TRUE(DownloadTo(&text, list, "10000", nullptr, nullptr));
    EXPECT_EQ(engine->LastSpeedSample(), 0u);
    ASSERT_TRUE(DownloadTo(&text, list, "10001", nullptr, nullptr));
    EXPECT_GT(engine->LastSpeedSample(), 0u);
    engine->Release();
}

TEST_F(HttpDownloadTest, PostToSendsTheBodyWithItsContentTypeAndLogs) {
    server.On("/post", Reply::Text("answer"));
    std::string reply;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PostTo(server.Url("/post").c_str(), "{\"a\":1}", "application/json", &reply, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, "answer");
    const auto request = server.LastRequest();
    EXPECT_EQ(request.method, "POST");
    // The body goes out with a line end added, while the log shows the post text without it.
    EXPECT_EQ(request.body, "{\"a\":1}\r\n");
    EXPECT_EQ(request.Header("Content-type"), "application/json");
    EXPECT_EQ(out, "PostTo succeeded status: 0 for url: " + server.Url("/post") +
                       "\nPost Data:\n{\"a\":1}\nPost Response:\nanswer\n");

    std::string empty;
    ASSERT_TRUE(PostTo(server.Url("/post").c_str(), "", nullptr, &empty, nullptr));
    EXPECT_EQ(server.LastRequest().method, "GET");
    EXPECT_EQ(server.LastRequest().body, "");
}

TEST_F(HttpDownloadTest, SyncUrlToStringChecksADigestNamedInTheUrl) {
    const std::string content = "versions";
    const std::string name = "/v-" + DigestText(Md5(content).bytes) + ".txt";
    server.On(name, Reply::Text(content));
    // The digits in this name are well formed but aren't the digest of the content, so both tries
    // allowed below fail the check.
    server.On("/v-00112233445566778899AABBCCDDEEFF.txt", Reply::Text(content));
    server.On("/plain.txt", Reply::Text("plain"));
    std::string text;
    EXPECT_TRUE(SyncUrlToString(server.Url(name).c_str(), &text, nullptr));
    EXPECT_EQ(text, content);
    AgentTest::StoreSetting("url_retry", 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        SyncUrlToString(server.Url("/v-00112233445566778899AABBCCDDEEFF.txt").c_str(), &text, nullptr));
    testing::internal::GetCapturedStdout();
    text.clear();  // a plain download appends
    EXPECT_TRUE(SyncUrlToString(server.Url("/plain.txt").c_str(), &text, nullptr));
    EXPECT_EQ(text, "plain");
}

// An empty buffer is sized from the announced length. When no length is announced the buffer keeps
// its size, so 5000 bytes can't fit into 100 and the write fails instead of growing it.
TEST_F(HttpDownloadTest, SyncToMemoryGrowsToTheAnnouncedLengthOnly) {
    const std::string content(5000, 'm');
    server.On("/mem", Reply::Text(content));
    Reply unannounced = Reply::Text(content);
    unannounced.omitLength = true;
    server.On("/unannounced", unannounced);
    Vexmoor::Util::ByteArray buffer;
    ASSERT_TRUE(SyncToMemory(&buffer, Md5(content).bytes, list, "mem", nullptr));
    ASSERT_EQ(buffer.count, 5000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes), 5000), content);

    Vexmoor::Util::ByteArray small;
    small.Resize(100);
    AgentTest::StoreSetting("url_retry", 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SyncToMemory(&small, none.bytes, list, "unannounced", nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Download failed to write: "), std::string::npos) << out;
    EXPECT_EQ(small.count, 100);
}

// The reported length and the size on disk are checked separately, so a count that differs from
// what was written would show.
TEST_F(HttpDownloadTest, DownloadUrlToFileReportsItsLength) {
    server.On("/dir/whole.bin", Reply::Text(std::string(12345, 'w')));
    const std::string path = folder + "/whole.bin";
    int64_t length = 0;
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/dir/whole.bin").c_str(), path.c_str(), &length, nullptr));
    EXPECT_EQ(length, 12345);
    EXPECT_EQ(std::filesystem::file_size(path), 12345u);
}

}  // namespace
}  // namespace Agent
