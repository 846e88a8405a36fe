#include "Agent/BitTorrent/TorrentPriorities.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;

constexpr int kPieceLength = 32768;  // two blocks a piece
constexpr int kPieces = 4;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool AcceptsConnections(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// aria2c seeding a folder, reachable only on its loopback port.
class Aria2Seeder {
public:
    Aria2Seeder(const std::string& torrentPath, const std::string& dataRoot)
        : log_(torrentPath + ".seed.log") {
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
            port_ = FreeLoopbackPort();
            std::vector<std::string> args = {"/usr/bin/aria2c",
                                             "--dir=" + dataRoot,
                                             "--listen-port=" + std::to_string(port_),
                                             "--enable-dht=false",
                                             "--enable-dht6=false",
                                             "--bt-enable-lpd=false",
                                             "--enable-peer-exchange=false",
                                             "--disable-ipv6=true",
                                             "--no-conf=true",
                                             "--summary-interval=0",
                                             "--log=" + log_,
                                             "--log-level=info",
                                             "--seed-ratio=0.0",
                                             "--bt-seed-unverified=true",
                                             "--check-integrity=false",
                                             torrentPath};
            const pid_t child = fork();
            if (child == 0) {
                const int quiet = open("/dev/null", O_RDWR);
                dup2(quiet, 0);
                dup2(quiet, 1);
                dup2(quiet, 2);
                std::vector<char*> argv;
                for (std::string& arg : args) argv.push_back(arg.data());
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            // It reads the torrent and its files before it listens.
            for (int i = 0; i < 3000; ++i) {
                if (waitpid(child, nullptr, WNOHANG) == child) break;
                if (AcceptsConnections(port_)) {
                    pid_ = child;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid_ < 0) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
    }
    ~Aria2Seeder() {
        if (pid_ < 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return pid_ > 0; }
    uint16_t Port() const { return port_; }
    std::string Log() const { return ReadFile(log_); }

private:
    std::string log_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// A torrent of four pieces, its data seeded by aria2c, and a session of ours that reaches only
// that seeder.
class TorrentPrioritiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/torrentprioXXXXXX";
        folder_ = mkdtemp(pattern);
        data_.resize(size_t(kPieces) * kPieceLength);
        uint32_t x = 2463534242u;
        for (char& byte : data_) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = char(x);
        }
        WriteFile(folder_ + "/seed/prio/data.bin", data_);
        lt::file_storage files;
        lt::add_files(files, folder_ + "/seed/prio");
        lt::create_torrent creator(files, kPieceLength, lt::create_torrent::v1_only);
        lt::set_piece_hashes(creator, folder_ + "/seed");
        const std::vector<char> bytes = creator.generate_buf();
        torrentPath_ = folder_ + "/prio.torrent";
        WriteFile(torrentPath_, std::string(bytes.begin(), bytes.end()));
        info_ = std::make_shared<lt::torrent_info>(bytes, lt::from_span);
        ASSERT_EQ(info_->num_pieces(), kPieces);
    }
    void TearDown() override {
        session_.reset();
        seeder_.reset();
        std::filesystem::remove_all(folder_);
    }

    void StartSession(lt::alert_category_t mask) {
        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        pack.set_int(lt::settings_pack::alert_mask, mask);
        session_ = std::make_unique<lt::session>(pack);
    }

    lt::torrent_handle AddTorrent(bool paused) {
        lt::add_torrent_params params;
        params.ti = info_;
        params.save_path = folder_ + "/ours";
        params.flags &= ~lt::torrent_flags::auto_managed;
        if (paused)
            params.flags |= lt::torrent_flags::paused;
        else
            params.flags &= ~lt::torrent_flags::paused;
        return session_->add_torrent(params);
    }

    void StartSeeder() {
        seeder_ = std::make_unique<Aria2Seeder>(torrentPath_, folder_ + "/seed");
        ASSERT_TRUE(seeder_->Running()) << seeder_->Log();
    }

    // Pumps alerts (each to the record and to `onAlert`) and polls the record until `done`.
    bool Pump(TorrentPriorities& record, const std::function<bool()>& done,
              const std::function<void(lt::alert*)>& onAlert = {}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            session_->wait_for_alert(std::chrono::milliseconds(100));
            std::vector<lt::alert*> alerts;
            session_->pop_alerts(&alerts);
            for (lt::alert* alert : alerts) {
                if (onAlert) onAlert(alert);
                record.OnAlert(alert);
            }
            record.Poll();
        }
        return true;
    }

    std::string folder_;
    std::string data_;
    std::string torrentPath_;
    std::shared_ptr<lt::torrent_info> info_;
    std::unique_ptr<lt::session> session_;
    std::unique_ptr<Aria2Seeder> seeder_;
};

struct Events {
    std::vector<std::string> texts;
    TorrentPriorities::Sink Sink() {
        return [this](const PriorityEvent&, const std::string& text) { texts.push_back(text); };
    }
    bool Has(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

int PieceOf(const lt::alert* alert) {
    if (const auto* block = lt::alert_cast<lt::block_downloading_alert>(alert))
        return static_cast<int>(block->piece_index);
    if (const auto* block = lt::alert_cast<lt::block_finished_alert>(alert))
        return static_cast<int>(block->piece_index);
    return -1;
}

bool IsChecking(const lt::torrent_handle& handle) {
    const auto state = handle.status().state;
    return state == lt::torrent_status::checking_files || state == lt::torrent_status::checking_resume_data;
}

// Priorities 1, 1, 2, 3 under thresholds [1, 3]: nothing of pieces 2 and 3 is asked for before
// 0 and 1 are present; then bucket 1 completes, later bucket 3, and no threshold stays.
TEST_F(TorrentPrioritiesTest, PiecesAboveTheThresholdWaitForTheBucketBelow) {
    StartSession(lt::alert_category::status | lt::alert_category::piece_progress |
                 lt::alert_category::block_progress);
    const lt::torrent_handle handle = AddTorrent(true);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle); }));
    record.SetPriorityBuckets({1, 3});
    record.SetPiecePriorities({1, 1, 2, 3});
    EXPECT_EQ(events.texts, std::vector<std::string>{"prio piece priorities changed."});
    EXPECT_EQ(record.LibraryLevels(), (std::vector<uint8_t>{7, 7, 0, 0}));

    StartSeeder();
    handle.resume();
    handle.connect_peer(lt::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), seeder_->Port()));

    // What reached us, in order: "block <piece>" for every requested or received block,
    // "piece <n>" when a piece passed its check, and the record's reports.
    std::vector<std::string> order;
    size_t reported = 0;
    const bool done = Pump(
        record, [&] { return events.Has("prio priority bucket complete: 3"); },
        [&](lt::alert* alert) {
            while (reported < events.texts.size()) order.push_back(events.texts[reported++]);
            if (const int piece = PieceOf(alert); piece >= 0)
                order.push_back("block " + std::to_string(piece));
            if (const auto* finished = lt::alert_cast<lt::piece_finished_alert>(alert))
                order.push_back("piece " + std::to_string(static_cast<int>(finished->piece_index)));
        });
    while (reported < events.texts.size()) order.push_back(events.texts[reported++]);
    ASSERT_TRUE(done) << seeder_->Log();

    std::string trace;
    for (const std::string& line : order) trace += line + "\n";
    const auto at = [&](const std::string& line) {
        return std::find(order.begin(), order.end(), line) - order.begin();
    };
    const long bothPresent = std::max(at("piece 0"), at("piece 1"));
    ASSERT_LT(bothPresent, long(order.size())) << trace;
    EXPECT_LT(bothPresent, at("block 2")) << trace;
    EXPECT_LT(bothPresent, at("block 3")) << trace;
    EXPECT_LT(at("prio priority bucket complete: 1"), at("block 2")) << trace;
    EXPECT_EQ(events.texts,
              (std::vector<std::string>{"prio piece priorities changed.", "prio priority bucket complete: 1",
                                        "prio priority bucket complete: 3"}));
    EXPECT_EQ(record.CurrentThreshold(), -1);
    handle.flush_cache();
    ASSERT_TRUE(Pump(record, [&] { return handle.status().is_seeding; }));
    EXPECT_EQ(ReadFile(folder_ + "/ours/prio/data.bin"), data_);
}

// The first bucket is complete before the thresholds are set: nothing is announced until the
// next piece arrives, which then announces it.
TEST_F(TorrentPrioritiesTest, ThresholdsOverACompleteBucketWaitForTheNextPiece) {
    WriteFile(folder_ + "/ours/prio/data.bin", data_.substr(0, 2 * kPieceLength));
    StartSession(lt::alert_category::status | lt::alert_category::piece_progress);
    // A paused torrent does not check its files; without a peer nothing is fetched anyway.
    const lt::torrent_handle handle = AddTorrent(false);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    record.SetDataCheck(FilesCoverPieces(handle));
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle) && handle.status().num_pieces == 2; }));
    record.Poll();
    record.SetPiecePriorities({1, 1, 2, 3});
    record.SetPriorityBuckets({1, 3});
    EXPECT_EQ(events.texts, std::vector<std::string>{"prio piece priorities changed."});
    EXPECT_EQ(record.CurrentThreshold(), 0);

    // Without a new piece nothing is checked, however often the record looks.
    for (int i = 0; i < 5; ++i) record.Poll();
    EXPECT_EQ(events.texts, std::vector<std::string>{"prio piece priorities changed."});

    StartSeeder();
    handle.connect_peer(lt::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), seeder_->Port()));
    ASSERT_TRUE(Pump(record, [&] { return events.Has("prio priority bucket complete: 3"); }))
        << seeder_->Log();
    EXPECT_EQ(events.texts,
              (std::vector<std::string>{"prio piece priorities changed.", "prio priority bucket complete: 1",
                                        "prio priority bucket complete: 3"}));
}

// Data present at the start whose bytes are wrong is reported piece by piece, with every alert
// category switched off.
TEST_F(TorrentPrioritiesTest, TheStartCheckReportsPresentDataWithWrongBytes) {
    std::string damaged = data_;
    damaged[size_t(kPieceLength) + 5] ^= 0x40;
    damaged[size_t(2 * kPieceLength) + kPieceLength - 1] ^= 0x01;
    WriteFile(folder_ + "/ours/prio/data.bin", damaged);
    StartSession(lt::alert_category_t{});
    const lt::torrent_handle handle = AddTorrent(false);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    record.SetDataCheck(FilesCoverPieces(handle));
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle) && !events.texts.empty(); }));
    EXPECT_EQ(events.texts, (std::vector<std::string>{"prio piece invalid: 1", "prio piece invalid: 2"}));
    const lt::torrent_status status = handle.status(lt::torrent_handle::query_pieces);
    EXPECT_TRUE(status.pieces.get_bit(lt::piece_index_t(0)));
    EXPECT_FALSE(status.pieces.get_bit(lt::piece_index_t(1)));
    EXPECT_TRUE(status.pieces.get_bit(lt::piece_index_t(3)));
    // Reported once: later polls find nothing new.
    for (int i = 0; i < 3; ++i) record.Poll();
    EXPECT_EQ(events.texts.size(), 2u);
}

}  // namespace
}  // namespace Shared::BitTorrent
