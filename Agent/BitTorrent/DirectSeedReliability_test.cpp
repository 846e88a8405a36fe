// Downloads from direct seeds that fail under them: nginx killed in the middle
// of its answers and started again, seeds that answer garbage or serve a
// corrupted copy, and the downloading process killed with SIGKILL and started
// again. Every download ends with the product's files byte for byte.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Packages/URL/DownloadURL.h"
#include "Publisher.h"
#include "System/Time/Clock.h"

extern char** environ;

namespace Shared::BitTorrent {
namespace {

using Testing::ReadWhole;
using Testing::RecordingSink;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ScriptedSeed;
using Vexmoor::Publisher::SeedRequest;
using Vexmoor::Publisher::SeedServers;

bool SameFiles(const Product& product, const std::string& save) {
    for (size_t i = 0; i < product.Files().size(); ++i)
        if (ReadWhole(product.PathUnder(save, i)) != product.Files()[i].data) return false;
    return true;
}

Product ReliabilityProduct(int64_t pieceLength = 65536) {
    Product product("Game", pieceLength, 52);
    product.AddLoose("Data/one.bin", 3 * 1024 * 1024 + 1234);
    product.AddLoose("Data/two words.bin", 700000);
    return product;
}

std::unique_ptr<Downloader> MakeDriver(RecordingSink& sink) {
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
    setup.listenAddress = "127.0.0.1";
    setup.networkFeatures = false;
    setup.updateIntervalMs = 100;
    setup.webTickMs = 10;
    return std::make_unique<Downloader>(std::move(setup));
}

TEST(DirectSeedReliability, NginxKilledMidAnswerAndStartedAgain) {
    // The 30 s a broken-off seed waits pass in a second.
    Vexmoor::Time::ScaledClock clock(30);
    Vexmoor::Time::ScopedClockSource scoped(clock);
    Testing::TempFolder folder;
    // Pieces of 1 MiB: answers long enough for nginx's rate limit to hold them back.
    Product product = ReliabilityProduct(1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder / "www"));
    SeedServers servers(folder / "www", 2);
    // Slow answers, so that the kill lands inside one.
    servers.SetRateLimit(0, 300000);
    servers.SetRateLimit(1, 300000);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    product.TopLevel()["direct download"] = servers.Url(0) + "|" + servers.Url(1);
    RecordingSink sink;
    auto driver = MakeDriver(sink);
    TorrentRecord* record =
        driver->AddTorrentFromBuffer(&sink, product.Torrent(), folder / "ours", TorrentAddOptions{});
    ASSERT_NE(record, nullptr);
    for (const int64_t share : {500000, 2000000}) {
        ASSERT_TRUE(sink.WaitFor([&] { return record->Web()->DirectTotal() >= share; })) << sink.Lines();
        const int before = sink.CountContaining("disconnected");
        servers.Kill();
        ASSERT_TRUE(sink.WaitFor([&] { return sink.CountContaining("disconnected") > before; }))
            << sink.Lines();
        ASSERT_TRUE(servers.Restart()) << servers.Reason();
    }
    ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines();
    EXPECT_TRUE(sink.WaitFor([&] { return SameFiles(product, folder / "ours"); })) << "the written files";
    driver.reset();
}

TEST(DirectSeedReliability, GarbageAndCorruptSeedsBesideAGoodOne) {
    Vexmoor::Time::ScaledClock clock(30);
    Vexmoor::Time::ScopedClockSource scoped(clock);
    Testing::TempFolder folder;
    Product product = ReliabilityProduct();
    ASSERT_TRUE(product.WriteTo(folder / "good"));
    Product corrupt = product;
    for (auto& file : corrupt.Files())
        for (size_t at = 7; at < file.data.size(); at += 50000) file.data[at] ^= 0x21;
    ASSERT_TRUE(corrupt.WriteTo(folder / "corrupt"));
    SeedServers servers(folder / "good", 2);
    servers.SetRoot(1, folder / "corrupt");
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();

    // Garbage of several kinds, by turns: a head that is none, a body cut short, a 206 of the
    // right length with bytes of its own, a range that is not the one asked for.
    std::atomic<int> turn{0};
    const auto& files = product.Files();
    ScriptedSeed garbage("127.0.0.41", [&](const SeedRequest& request) -> std::string {
        const std::string& data =
            request.target.find("one.bin") != std::string::npos ? files[0].data : files[1].data;
        switch (turn++ % 4) {
            case 0:
                return "\x16\x03\x01 not HTTP at all\r\n\r\n";
            case 1: {
                std::string answer = ScriptedSeed::RangeAnswer(request, data);
                return answer.substr(0, answer.size() / 2);  // and then the connection closes
            }
            case 2: {
                std::string answer = ScriptedSeed::RangeAnswer(request, data);
                for (size_t at = answer.size() - 1; at > answer.size() - 100 && at > 0; --at)
                    answer[at] = 'x';
                return answer;
            }
            default:
                return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-2/3\r\nContent-Length: "
                       "2\r\n\r\nab";
        }
    });
    ASSERT_NE(garbage.Port(), 0);
    product.TopLevel()["direct download"] = garbage.Url() + "|" + servers.Url(1) + "|" + servers.Url(0);
    RecordingSink sink;
    auto driver = MakeDriver(sink);
    ASSERT_NE(driver->AddTorrentFromBuffer(&sink, product.Torrent(), folder / "ours", TorrentAddOptions{}),
              nullptr);
    ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines();
    EXPECT_TRUE(sink.WaitFor([&] { return SameFiles(product, folder / "ours"); })) << "the written files";
    driver.reset();
}

// Passes connections through to a TLS server on loopback and cuts the server's side off once
// `cut` bytes of it have passed: past the handshake, inside a record of the answer.
class TruncatingRelay {
public:
    TruncatingRelay(uint16_t target, size_t cut) : target_(target), cut_(cut) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof in;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&in), &length) != 0)
            return;
        port_ = ntohs(in.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TruncatingRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : connections_) t.join();
        close(listener_);
    }
    uint16_t Port() const { return port_; }
    int Cuts() const { return cuts_.load(); }

private:
    void Serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0) continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) connections_.emplace_back([this, client] { Relay(client); });
        }
    }
    void Relay(int client) {
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = htons(target_);
        size_t passed = 0;
        if (connect(server, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) {
            char chunk[16384];
            while (!stop_) {
                pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(both, 2, 50) <= 0) continue;
                if (both[0].revents != 0) {
                    const ssize_t n = recv(client, chunk, sizeof chunk, 0);
                    if (n <= 0 || send(server, chunk, size_t(n), MSG_NOSIGNAL) != n) break;
                }
                if (both[1].revents != 0) {
                    const ssize_t n = recv(server, chunk, sizeof chunk, 0);
                    if (n <= 0) break;
                    const size_t pass = std::min(size_t(n), cut_ - passed);
                    if (send(client, chunk, pass, MSG_NOSIGNAL) != ssize_t(pass)) break;
                    passed += pass;
                    if (passed == cut_) {
                        ++cuts_;
                        break;
                    }
                }
            }
        }
        close(server);
        close(client);
    }

    uint16_t target_;
    size_t cut_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> cuts_{0};
    std::vector<std::thread> connections_;
    std::thread thread_;
};

TEST(DirectSeedReliability, BadSeedsOfFourKindsBesideAGoodOne) {
    // The 600 s a stalled seed is given pass in six seconds, the 30 s a broken one waits in 0.3.
    Vexmoor::Time::ScaledClock clock(100);
    Vexmoor::Time::ScopedClockSource scoped(clock);
    Testing::TempFolder folder;
    // Each seed is asked for 1 MiB at first, and the good one is held back: every kind gets
    // its share.
    Product product("Game", 65536, 53);
    product.AddLoose("Data/one.bin", 8 * 1024 * 1024 + 1234);
    product.AddLoose("Data/two words.bin", 3 * 1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder / "www"));
    SeedServers servers(folder / "www", 1);
    servers.UseTls();
    servers.SetRateLimit(0, 1024 * 1024);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    Vexmoor::URL::SetExtraCertificateAuthorities(servers.CertificatePath().c_str());
    struct Restore {
        ~Restore() { Vexmoor::URL::SetExtraCertificateAuthorities(nullptr); }
    } restore;
    // The relay's address is the good seed's own, so its certificate passes: only the cut fails.
    TruncatingRelay truncating(servers.Port(), 30001);
    ASSERT_NE(truncating.Port(), 0);
    const std::string truncatingUrl = "https://127.0.0.1:" + std::to_string(truncating.Port()) + "/";

    const auto& files = product.Files();
    auto dataOf = [&](const SeedRequest& request) -> const std::string& {
        return request.target.find("one.bin") != std::string::npos ? files[0].data : files[1].data;
    };
    // Half an answer, then nothing more on a connection that stays open.
    ScriptedSeed stalling("127.0.0.61", [&](const SeedRequest& request) {
        const std::string answer = ScriptedSeed::RangeAnswer(request, dataOf(request));
        return answer.substr(0, answer.size() / 2);
    });
    // Right answers, each connection closed after its first.
    ScriptedSeed closing("127.0.0.62", [&](const SeedRequest& request) {
        return ScriptedSeed::RangeAnswer(request, dataOf(request));
    });
    closing.CloseAfterEachAnswer();
    // The whole file for every range: right for a file on a piece boundary, a fault for one inside.
    ScriptedSeed whole("127.0.0.63", [&](const SeedRequest& request) {
        const std::string& data = dataOf(request);
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data;
    });
    for (const ScriptedSeed* seed : {&stalling, &closing, &whole}) ASSERT_NE(seed->Port(), 0);
    product.TopLevel()["direct download"] =
        stalling.Url() + "|" + closing.Url() + "|" + whole.Url() + "|" + truncatingUrl + "|" + servers.Url(0);

    RecordingSink sink;
    auto driver = MakeDriver(sink);
    TorrentRecord* record =
        driver->AddTorrentFromBuffer(&sink, product.Torrent(), folder / "ours", TorrentAddOptions{});
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines();
    EXPECT_TRUE(sink.WaitFor([&] { return SameFiles(product, folder / "ours"); })) << "the written files";

    if (stalling.Requests().size() > 0) {
        EXPECT_TRUE(sink.WaitFor([&] {
            return sink.CountContaining(stalling.Url() + " disconnected: timed out: inactivity") > 0;
        })) << sink.Lines();
    }
    if (truncating.Cuts() > 0) {
        EXPECT_TRUE(sink.WaitFor([&] { return sink.CountContaining(truncatingUrl + " disconnected: ") > 0; }))
            << sink.Lines();
    }
    // A seed that closes after every answer is no fault: a new connection takes the next request.
    EXPECT_GE(closing.Requests().size(), 2u);
    EXPECT_EQ(closing.Connections(), int(closing.Requests().size()));
    bool wholeAskedInside = false;
    for (const SeedRequest& request : whole.Requests())
        wholeAskedInside = wholeAskedInside || request.target.find("two%20words.bin") != std::string::npos;
    const std::vector<std::string> urls = record->Web()->SeedUrls();
    EXPECT_EQ(std::count(urls.begin(), urls.end(), whole.Url()), wholeAskedInside ? 0 : 1)
        << "dropped once it answered a range inside a piece with the whole file";
    EXPECT_EQ(std::count(urls.begin(), urls.end(), servers.Url(0)), 1) << "the good seed stays";
    driver.reset();
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DirectSeedReliability, DownloaderKilledAndStartedAgain) {
    Testing::TempFolder folder;
    Product product = ReliabilityProduct(1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder / "www"));
    SeedServers servers(folder / "www", 1);
    servers.SetRateLimit(0, 400000);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    product.TopLevel()["direct download"] = servers.Url(0);
    const std::string torrentPath = folder / "game.torrent";
    Testing::WriteWhole(torrentPath, product.Torrent());
    const std::string save = folder / "ours";
    RecordingSink waits;  // only for its bounded waiting
    for (const int requests : {2, 4}) {
        const pid_t child = Spawn({SEED_DOWNLOAD_CHILD, torrentPath, save});
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waits.WaitFor([&] { return servers.Requests(0) >= requests; })) << servers.AccessLog();
        kill(child, SIGKILL);
        EXPECT_EQ(Reap(child), 128 + SIGKILL);
    }
    const pid_t last = Spawn({SEED_DOWNLOAD_CHILD, torrentPath, save});
    ASSERT_GT(last, 0);
    EXPECT_EQ(Reap(last), 0);
    EXPECT_TRUE(waits.WaitFor([&] { return SameFiles(product, save); })) << "the written files";
}

}  // namespace
}  // namespace Shared::BitTorrent
