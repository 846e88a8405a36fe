// The ranged transport against nginx on loopback and its planning.
#include "Packages/Streaming/Transport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/FileError.h"
#include "System/File/FileTestSupport.h"
#include "System/Streaming/FetchSwitch.h"

namespace Vexmoor::Streaming::Transport {
namespace {

// With these sizes a full piece holds two blocks and their digests on the server: 8192 + 2 * 32 =
// 8256 bytes.
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kSplit = 2 * kBlock;

// Searches the whole error chain for a substring, so a test need not know at which depth a message
// was added.
bool ChainHas(const std::string& text) {
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next)
        if (std::string(node->message).find(text) != std::string::npos) return true;
    return false;
}

TEST(TransportPlan, RangesAndPieces) {
    Manifests::TransportItem item("t");
    item.md5Size = 65536;
    item.splitSize = 2 * 65536;
    const std::int64_t d = 2 * 65536 + 64;  // bytes of one piece on the server
    struct Case {
        const char* what;
        bool split;
        std::uint64_t fileSize, offset;
        std::int32_t size;
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> pieces;
        std::int32_t skip;
    };
    // Expected ranges are inclusive positions in the interleaved piece, where each block is
    // followed by 32 digest characters. Offset 65541 is byte 5 of block 1, so the range starts at
    // 65536 + 32 and skip is 5. Blocks are fetched whole, digest included, even when 10 bytes are
    // wanted. The short last block holds 1000 bytes, so its range ends 1000 + 32 - 1 after its
    // start.
    const Case cases[] = {
        {"whole file", false, 1 << 20, 8192, 4096, {{"f", 8192, 12287}}, 0},
        {"100 bytes into block 0", true, 1 << 20, 100, 1000, {{"f.0", 0, 65536 + 31}}, 100},
        {"block 1 of piece 0", true, 1 << 20, 65536 + 5, 10, {{"f.0", 65536 + 32, d - 1}}, 5},
        {"short last block",
         true,
         65536 + 1000,
         65536 + 10,
         20,
         {{"f.0", 65536 + 32, 65536 + 32 + 999 + 32}},
         10},
        {"two pieces",
         true,
         1 << 20,
         65536 + 10,
         65536,
         {{"f.0", 65536 + 32, d - 1}, {"f.1", 0, 65536 + 31}},
         10},
        {"three pieces",
         true,
         1 << 20,
         65536,
         4 * 65536,
         {{"f.0", 65536 + 32, d - 1}, {"f.1", 0, d - 1}, {"f.2", 0, 65536 + 31}},
         0},
    };
    for (const Case& c : cases) {
        Request request;
        request.path = "f";
        request.transport = c.split ? &item : nullptr;
        std::vector<Piece> pieces;
        // Starts at a value no case expects, so a plan that leaves skip unset cannot pass for one
        // with skip 0.
        std::int32_t skip = -1;
        ASSERT_TRUE(PlanPieces(request, c.fileSize, c.offset, c.size, &pieces, &skip)) << c.what;
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(c.pieces.size(), pieces.size()) << c.what;
        std::int64_t total = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(std::get<0>(c.pieces[i]), pieces[i].path) << c.what;
            EXPECT_EQ(std::get<1>(c.pieces[i]), pieces[i].first) << c.what;
            EXPECT_EQ(std::get<2>(c.pieces[i]), pieces[i].last) << c.what;
            // The ranges include digests and unwanted bytes; the contributions must add up to just
            // the bytes asked for.
            total += pieces[i].contribution;
        }
        EXPECT_EQ(c.size, total) << c.what;
        EXPECT_EQ(c.skip, skip) << c.what;
    }
    // A transport item with a block size but no split size set here has to be refused.
    Manifests::TransportItem unsplit("u");
    unsplit.md5Size = 4096;
    Request request;
    request.transport = &unsplit;
    std::vector<Piece> pieces;
    std::int32_t skip = 0;
    EXPECT_FALSE(PlanPieces(request, 100000, 0, 10, &pieces, &skip));
    // Pieces smaller than a block are refused, not planned a dozen bytes at a time over a block
    // of the size the manifest claims.
    Manifests::TransportItem tiny("t");
    tiny.md5Size = 0x08670008;
    tiny.splitSize = 12;
    request.transport = &tiny;
    // Byte 3 lies well inside a file of 2^40 bytes, so the range itself gives no reason for the
    // refusal.
    EXPECT_FALSE(PlanPieces(request, std::uint64_t(1) << 40, 3, 1, &pieces, &skip));
}

TEST(TransportDigests, VerifyAndStrip) {
    // Three full blocks and one of 17 bytes, so the short last block's digest is checked as well.
    const std::string data = Testing::MakeSource(3 * kBlock + 17);
    // Digests must be accepted in lower-case and upper-case hex.
    for (bool upper : {false, true}) {
        std::string body = Testing::Interleave(data, kBlock, upper);
        ASSERT_TRUE(VerifyAndStrip(&body, kBlock));
        EXPECT_EQ(data, body);
    }
    std::string corrupted = Testing::Interleave(data, kBlock);
    // The index, 12323, falls in the third block, which with its digest spans 8256 to 12383. XOR
    // with 1 is certain to change the byte, whatever it was.
    corrupted[2 * kBlock + 32 + kBlock + 3] ^= 1;  // a digest character of block 2
    EXPECT_FALSE(VerifyAndStrip(&corrupted, kBlock));
    std::string empty;
    // An empty body is a failure, not a valid stream of zero blocks.
    EXPECT_FALSE(VerifyAndStrip(&empty, kBlock));
}

// Replies that are not the requested range must not be taken as it.
TEST(TransportCallback, AcceptsOnlyTheRequestedRange) {
    const std::string resource = "0123456789abcdefghij";
    struct Case {
        const char* what;
        std::int32_t status;
        const char* contentRange;
        std::string body;
        bool ok;
        std::string taken;
    };
    // A 206 counts only with a Content-Range that matches the request. A 200 carries the resource
    // from byte 0, so the callback has to cut bytes 5 to 9 out of it itself.
    const Case cases[] = {
        {"206 matching", 206, "bytes 5-9/20", resource.substr(5, 5), true, "56789"},
        {"206 without Content-Range", 206, nullptr, resource.substr(5, 5), false, ""},
        {"206 other range", 206, "bytes 0-4/20", resource.substr(0, 5), false, ""},
        {"200 whole resource", 200, nullptr, resource, true, "56789"},
        {"204", 204, nullptr, "", false, ""},
    };
    for (const Case& c : cases) {
        std::string destination;
        TransportHttpCallback callback(&destination, 5);
        // Both ends are inclusive: 5 to 9 are five bytes.
        callback.SetRange(5, 9);
        // Status first, then headers, then body, the order in which a transfer reports them; the
        // callback needs the first two to judge the body.
        callback.OnStatusCode(c.status);
        if (c.contentRange) callback.OnResponseHeader("content-range", c.contentRange);
        bool refused = false;
        // Blocks of three bytes put the range's edges inside the data flow: in the 200 case byte 5
        // ends the second block and byte 9 begins the fourth. Feeding stops on a refusal or
        // cancellation, as a transfer would.
        for (std::size_t at = 0; at < c.body.size() && !refused && !callback.IsCancelled(); at += 3) {
            const std::string block = c.body.substr(at, 3);
            refused = !callback.OnData(reinterpret_cast<const std::uint8_t*>(block.data()),
                                       static_cast<std::int32_t>(block.size()));
        }
        callback.OnComplete(refused ? URL::Refused : callback.IsCancelled() ? URL::Cancelled : URL::Success);
        // In the failing cases an untouched destination equals the empty `taken`, so Succeeded is
        // what has to answer false.
        EXPECT_EQ(c.ok, callback.Succeeded() && destination == c.taken) << c.what;
        if (c.ok) {
            EXPECT_EQ(c.taken, destination) << c.what;
        }
    }
}

class TransportServerTest : public ::testing::Test {
protected:
    // Publishes 21714 bytes whole and as data.bin.0 to data.bin.2, the last piece holding a full
    // block and one of 1234 bytes.
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        data_ = Testing::MakeSource(5 * kBlock + 1234);
        Testing::Publish(server_, "data.bin", data_, kBlock, kSplit);
        transport_.md5Size = kBlock;
        transport_.splitSize = kSplit;
        servers_ = new URL::ServerList(URL::ServerListForm::Core);
        servers_->AddRef();
        servers_->AddServer(server_.Url("/").c_str());
        // Clears earlier errors so that ChainHas finds only those of the running test.
        File::SetErrorChain(nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when the list was never created.
        if (servers_) servers_->Release();
    }
    // The request borrows the server list and the transport item from the fixture, so it must not
    // outlive the test.
    Request Make(bool split) {
        Request request;
        request.url = server_.Url("/data.bin");
        request.path = "data.bin";
        request.attempts = 2;
        request.servers = servers_;
        request.transport = split ? &transport_ : nullptr;
        return request;
    }
    URL::TestSupport::NginxServer server_;
    std::string data_;
    Manifests::TransportItem transport_{"t"};
    URL::ServerList* servers_ = nullptr;
};

TEST_F(TransportServerTest, ReadsExactlyTheWantedBytes) {
    struct Case {
        std::uint64_t offset;
        std::int32_t size;
    };
    // The ranges cross a block edge (4086 to 4105), cross a piece edge (8187 to 8196), span four
    // blocks from an unaligned start, end on the last byte (21480 + 234 = 21714) and cover the
    // whole file.
    const Case cases[] = {{8192, 4096},
                          {100, 50},
                          {kBlock - 10, 20},
                          {kSplit - 5, 10},
                          {1, 3 * kSplit / 2},
                          {5 * kBlock + 1000, 234},
                          {0, static_cast<std::int32_t>(5 * kBlock + 1234)}};
    // The unsplit and the split form must give the same bytes for the same range.
    for (bool split : {false, true}) {
        for (const Case& c : cases) {
            std::string out(c.size, '\0');
            ASSERT_TRUE(Fetch(Make(split), out.data(), data_.size(), c.offset, c.size))
                << split << " " << c.offset << " "
                << (File::GetErrorChain() ? File::GetErrorChain()->message : "");
            EXPECT_EQ(data_.substr(c.offset, c.size), out) << split << " " << c.offset;
        }
    }
}

TEST_F(TransportServerTest, CorruptedDigestFailsWithMessage) {
    std::string stream = Testing::Interleave(data_, kBlock);
    const std::size_t pieceBytes = kSplit + (kSplit / kBlock) * 32;
    std::string piece = stream.substr(0, pieceBytes);
    // Position 4101 is the sixth character of the first block's digest, which fills 4096 to 4127.
    // The replacement is still a hex digit, so the digest stays well formed and only the
    // comparison can fail.
    piece[kBlock + 5] = piece[kBlock + 5] == '0' ? '1' : '0';
    server_.WriteDocument("data.bin.0", piece);
    std::string out(100, '\0');
    EXPECT_FALSE(Fetch(Make(true), out.data(), data_.size(), 10, 100));
    // The message names the request's URL, not the piece that was fetched, followed by the HTTP
    // status.
    EXPECT_TRUE(ChainHas("MD5 check failed - " + server_.Url("/data.bin") + " (206)"));
    // The second piece is unharmed.
    EXPECT_TRUE(Fetch(Make(true), out.data(), data_.size(), kSplit + 10, 100));
}

TEST_F(TransportServerTest, MissingFileAndSwitchAndSchemes) {
    Request request = Make(false);
    request.path = "absent.bin";
    std::string out(10, '\0');
    EXPECT_FALSE(Fetch(request, out.data(), 100, 0, 10));
    EXPECT_TRUE(ChainHas("DownloadURL failed - File not found"));

    DisableFetch();
    EXPECT_FALSE(Fetch(Make(false), out.data(), data_.size(), 0, 10));
    // The switch is not tied to a request, so it is turned back on before anything else fetches.
    EnableFetch();

    request.url = "ftp://host/x";
    EXPECT_FALSE(Fetch(request, out.data(), 100, 0, 10));

    File::Testing::TempDir dir;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir / "local.bin", std::ios::binary) << data_.substr(0, 1000);
    // `/` binds tighter than `+`, so the path is joined first and the prefix put before it. The
    // upper-case scheme must be recognised too.
    request.url = "FILE://" + dir / "local.bin";
    // A local file is read although the file size is given as 0.
    EXPECT_TRUE(Fetch(request, out.data(), 0, 990, 10));
    EXPECT_EQ(data_.substr(990, 10), out);
    // Bytes 995 to 1004 run past the 1000 in the file: the fetch fails instead of returning a
    // short read.
    EXPECT_FALSE(Fetch(request, out.data(), 0, 995, 10));
}

}  // namespace
}  // namespace Vexmoor::Streaming::Transport
