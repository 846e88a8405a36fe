// Manifests loaded from nginx on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Packages/Streaming/Manifest.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/ManifestQueries.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/URL/DownloadCallback.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/File.h"
#include "System/File/FileTestSupport.h"
#include "System/Hash/MD5.h"
#include "System/Time/Clock.h"

namespace Vexmoor::Streaming {
namespace {

using File::Testing::ReadText;
using File::Testing::TempDir;

// Returns the 16 digest bytes as 32 lowercase hex characters, the form that a manifest's name
// carries and that the loader compares with the text it received.
std::string HexDigest(const std::string& data) {
    std::uint8_t digest[16];
    MD5Digest(data.data(), data.size(), digest);
    char hex[33];
    // Each pass writes two digits and a terminator that the next pass overwrites. The last pass,
    // at i = 15, fills hex[30] to hex[32], so 33 bytes are just enough.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// The error chain's messages, a line each.
std::string ChainText() {
    std::string text;
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next)
        text += std::string(node->message) + "\n";
    return text;
}

// Searches the joined messages, so the expected text may be a part of one message and its place in
// the chain does not matter.
bool ChainHas(const std::string& text) {
    return ChainText().find(text) != std::string::npos;
}

// Each test gets its own server and folder as members, but the manifest is process-wide and has to
// be destroyed explicitly between tests.
class ManifestServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running; TearDown still runs.
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
    }
    void TearDown() override { DestroyManifest(); }
    // Publishes a manifest text under "<stem>-<digest>.mfil"; answers its name.
    std::string Publish(const std::string& stem, const std::string& text) {
        // The digest covers exactly the bytes written, so any later change to the document under
        // this name no longer fits it.
        const std::string name = stem + "-" + HexDigest(text) + ".mfil";
        server_.WriteDocument(name, text);
        return name;
    }
    URL::TestSupport::NginxServer server_;
    TempDir dir_;
};

TEST_F(ManifestServerTest, IndirectAndPartialManifestsLoadAndLink) {
    // Has to be published first, because its name, digest included, becomes part of the text of
    // the top manifest.
    const std::string part = Publish("part",
                                     "transport=tr\n\tmd5size=4096\n\tsplitsize=0\n"
                                     "file=second.pkv\n\tsize=20\n\ttransportitem=tr\n");
    // The server item stands before the manifest_partial line, since a partial name has no host of
    // its own and is fetched from a server already read.
    const std::string top = Publish("top", "version=2\nserver=mirror\n\tlocation=" + server_.Url("/") +
                                               "\nmanifest_partial=" + part +
                                               "\nserverpath=sp\n\tpath=data/7\n"
                                               "file=first.pkv\n\tsize=10\n\tpath=sp\n");
    const std::string cached = dir_ / "cache.mfil";
    ASSERT_TRUE(LoadStreamingManifest(server_.Url("/" + top).c_str(), dir_.path().c_str(), cached.c_str()))
        << ChainText();
    ManifestInfo* manifest = GetManifest();
    // One digest for each text read: the top manifest and the partial one.
    EXPECT_EQ(2u, manifest->digests.size());
    const Manifests::FileItem* first = manifest->FindFileItem(GetPathId((dir_ / "first.pkv").c_str()));
    const Manifests::FileItem* second = manifest->FindFileItem(GetPathId((dir_ / "second.pkv").c_str()));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The file says path=sp; loading has replaced that name with the path of the serverpath item.
    EXPECT_EQ("data/7", first->path);
    ASSERT_NE(nullptr, second->transport);
    EXPECT_EQ(4096, second->transport->md5Size);
    EXPECT_FALSE(manifest->fromCache);
    // The cached copy is one merged text: an item that came from the partial manifest is in it,
    // with CRLF line ends although the source had LF.
    EXPECT_NE(std::string::npos, ReadText(cached).find("file=second.pkv\r\n"));
}

TEST_F(ManifestServerTest, ATamperedManifestIsRefused) {
    const std::string name = Publish("game", "file=a.pkv\n\tsize=1\n");
    // Replaces the content but keeps the name, which still carries the digest of the first text.
    server_.WriteDocument(name, "file=evil.pkv\n\tsize=1\n");
    Time::ScaledClock fast(1000.0);  // the ten attempts' waits pass in about 0.1 s
    Time::ScopedClockSource scoped(fast);
    // With no cached path there is no copy to fall back on, so the failed check decides the
    // result.
    EXPECT_FALSE(LoadStreamingManifest(server_.Url("/" + name).c_str(), dir_.path().c_str(), nullptr));
    EXPECT_TRUE(ChainHas("ReadIndirectFile - MD5 validation failed for " + name));
}

TEST_F(ManifestServerTest, CachedCopyServesWhenTheServerHasNone) {
    const std::string text = "version=2\nfile=game.pkv\n\tsize=99\n\tfileversion=3\n";
    const std::string name = Publish("game", text);
    const std::string cached = dir_ / "cache.mfil";
    ASSERT_TRUE(LoadStreamingManifest(server_.Url("/" + name).c_str(), dir_.path().c_str(), cached.c_str()));
    // Without this, the item found below could be left over from the first load.
    DestroyManifest();

    std::filesystem::remove(server_.DocumentPath(name));
    Time::ScaledClock fast(1000.0);
    Time::ScopedClockSource scoped(fast);
    ASSERT_TRUE(LoadStreamingManifest(server_.Url("/" + name).c_str(), dir_.path().c_str(), cached.c_str()));
    // The failed download stays recorded although the load as a whole succeeded.
    EXPECT_TRUE(ChainHas("ReadIndirectFile - HTTP Download failed for " + name + ". Error Code: 3"));
    ManifestInfo* manifest = GetManifest();
    EXPECT_TRUE(manifest->fromCache);
    const Manifests::FileItem* file = manifest->FindFileItem(GetPathId((dir_ / "game.pkv").c_str()));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(99, file->size);
}

// Accepts connections on loopback and never answers.
class SilentServer {
public:
    SilentServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is zero, so the system picks a free one; getsockname reads it
        // back for Url().
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                std::lock_guard<std::mutex> guard(mutex_);
                // The descriptor is kept open, because closing it would end the client's wait with
                // an error instead of leaving it without an answer.
                connections_.push_back(fd);
                accepted_.notify_all();
            }
        });
    }
    ~SilentServer() {
        // On Linux this makes the blocked accept fail, which ends the thread's loop so that the
        // join below returns.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        // The thread has ended by now, so the list can be read without the mutex.
        for (int fd : connections_) close(fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    void WaitForConnection() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate also covers a connection accepted before this wait began, whose
        // notification has already passed.
        accepted_.wait(lock, [this] { return !connections_.empty(); });
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable accepted_;
    std::vector<int> connections_;
};

TEST(ManifestCancel, ReachesAnAttemptWaitingOnASilentServer) {
    SilentServer server;
    ManifestInfo* manifest = GetManifest();
    // The starting values are ones the checks below reject, so they pass only if the reader has
    // written its results.
    bool ok = true, recorded = false;
    std::int32_t result = -1;
    std::thread reader([&] {
        ok = FileManifest::ReadIndirectFile(manifest, {server.Url()}, "game.mfil");
        result = manifest->download.result;
        recorded = ChainHas("FileManifest::ReadIndirectFile - DownloadURL canceled");
    });
    // Cancelling only after the connection is accepted makes sure that it meets a running attempt
    // and not one still to start.
    server.WaitForConnection();
    CancelManifestDownload();
    // The join makes the reader's results visible here and ends its use of the manifest before
    // that is destroyed.
    reader.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(URL::Cancelled, result);  // the attempt itself ended, not its 60 s time-out
    EXPECT_TRUE(recorded);
    DestroyManifest();
}

}  // namespace
}  // namespace Vexmoor::Streaming
