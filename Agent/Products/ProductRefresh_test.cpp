// The state refresh of a product: fetches against a fake clock, the publisher's patch service
// answering version posts and its game data on nginx, on loopback, and local files checked against
// a manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/Product.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/URL/DownloadURL.h"
#include "System/File/FileTestSupport.h"
#include "System/Hash/MD5.h"
#include "System/Time/Clock.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"

namespace Agent {
namespace {

namespace fs = std::filesystem;
using AgentTest::ParseObject;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;
using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;

std::string Hex(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return DigestText(digest);
}

bool LogHas(const std::string& folder, const std::string& text) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) continue;
        std::ifstream file(entry.path());
        const std::string content((std::istreambuf_iterator<char>(file)), {});
        if (content.find(text) != std::string::npos) return true;
    }
    return false;
}

// A clock that moves only when the test says so. The fake clock's own Sleep moves time forward,
// and the fixture's background threads wait on the installed clock too, so under the plain fake
// clock their waits would push the versioner past its freshness on their own.
class StillClock : public Vexmoor::Time::FakeClock {
public:
    void Sleep(uint64_t nanoseconds) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(nanoseconds, 1'000'000)));
    }
};

class ProductRefreshTest : public ::testing::Test {
protected:
    void TearDown() override {
        Product::SetFetchForTesting(nullptr);
        Vexmoor::Time::SetClockSource(nullptr);
    }
    void Make(const std::string& extra) {
        product_.ApplyConfiguration(ParseObject(R"({"install_dir": ")" + dir_.path() +
                                                R"(", "product": "T2", "update_method": "simple update",
            "patch_url": ")" + service_.Url() + R"(", "universal_patch_id": 100)" +
                                                extra + "}"));
    }
    // The build record, and the game data record naming the blobs' folder on `blobs`.
    void Answer(int32_t build, const std::string& gameMd5,
                const std::string& blobs = "http://127.0.0.1:9/b") {
        service_.Answer({{"T2", "Mac", "a;b;" + std::to_string(build) + ";0;0"},
                         {"T2", "blob", blobs + ";" + std::string(32, '0') + ";" + gameMd5}});
    }

    StillClock clock_;  // first, so it outlives every thread that reads it
    AgentTest::ScopedLogFolder logs_;
    TempDir dir_;
    PatchService service_;
    Product product_;
};

TEST_F(ProductRefreshTest, AFreshVersionerIsFetchedAgainOnlyWhenForced) {
    const Vexmoor::Time::ScopedClockSource clock(clock_);
    std::atomic<int> fetches{0};
    Product::SetFetchForTesting([&](RemoteVersioner& versioner) {
        ++fetches;
        versioner.MarkFetched();
        return true;
    });
    Make("");
    EXPECT_EQ(0, product_.RefreshState(2));
    EXPECT_EQ(1, fetches.load());
    clock_.AdvanceMilliseconds(59000);
    EXPECT_EQ(0, product_.RefreshState(2));
    EXPECT_EQ(1, fetches.load());
    EXPECT_EQ(0, product_.RefreshState(2 | 4));
    EXPECT_EQ(2, fetches.load());
    clock_.AdvanceMilliseconds(60000);
    EXPECT_EQ(0, product_.RefreshState(2));
    EXPECT_EQ(3, fetches.load());
    EXPECT_EQ(0, product_.RefreshState(0));  // no version bit: no fetch
    EXPECT_EQ(3, fetches.load());
}

TEST_F(ProductRefreshTest, AVersionerThatStaysStaleEndsAfterFiveFetches) {
    std::atomic<int> fetches{0};
    Product::SetFetchForTesting([&](RemoteVersioner&) { return ++fetches > 0; });
    Make("");
    EXPECT_EQ(2222, product_.RefreshState(2));
    EXPECT_EQ(5, fetches.load());
}

TEST_F(ProductRefreshTest, AFailedFetchIsLoggedAndReported) {
    service_.Fail(503);
    Make("");
    EXPECT_EQ(2220, product_.RefreshState(2));
    std::string uid = product_.GetUid();
    EXPECT_TRUE(
        LogHas(logs_.Path(), "LDAP communication - Failed to get remote version info for '" + uid + "'."));
}

TEST_F(ProductRefreshTest, TheRemoteBuildDecidesTheFlags) {
    struct Case {
        int32_t remote;
        bool playable;
        int32_t current;
    } cases[] = {{101, false, 101}, {100, true, 100}, {0, true, 100}, {99, true, 99}};
    for (const Case& c : cases) {
        Answer(c.remote, std::string(32, '0'));
        Product product;
        product.ApplyConfiguration(
            ParseObject(R"({"install_dir": ")" + dir_.path() +
                        R"(", "product": "T2", "update_method": "simple update", "patch_url": ")" +
                        service_.Url() + R"(", "universal_patch_id": 100,
            "playable": true, "download_complete": true, "patch_application_complete": true})"));
        EXPECT_EQ(0, product.RefreshState(2)) << c.remote;
        EXPECT_EQ(c.playable, product.IsPlayable()) << c.remote;
        EXPECT_EQ(c.current, product.GetCurrentVersion()) << c.remote;
        if (c.remote > 100) {
            EXPECT_FALSE(product.IsDownloadComplete());
            EXPECT_FALSE(product.IsPatchApplicationComplete());
        }
        if (c.playable) {
            EXPECT_TRUE(product.IsEverPlayable());
        }
    }
}

TEST_F(ProductRefreshTest, GameDataIsDownloadedOnlyWhenItsDigestChanged) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    const std::string game = R"({"config": {"expansion_level": 3}})";
    const std::string blob = mirror.PutByDigest("b/t2_game_", game, ".blob");
    Answer(100, Hex(game), mirror.Url("/b"));
    Make("");
    ASSERT_EQ(0, product_.RefreshState(2));
    ASSERT_TRUE(mirror.WaitForFetches(blob, 1));
    std::vector<std::string> sets;
    product_.GetStreamingDataSets(sets, false);
    EXPECT_EQ("EXP3", sets.back());  // the game data was applied

    ASSERT_EQ(0, product_.RefreshState(2 | 4));
    EXPECT_EQ(1u, mirror.Fetches(blob));  // same digest: nothing downloaded
}

// What the publisher describes for a product that patches on demand, read end to end: the patch
// service answers the product's own query, the configuration document and the game data come
// from nginx by digest through the server the reply names, and the record takes them over.
TEST_F(ProductRefreshTest, APatchOnDemandProductTakesOverWhatThePublisherDescribes) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    PatchService::Build build;
    build.build = 205;
    build.configDocument =
        R"(<config><version product="T2"><setting name="greeting" value="a&amp;b"/></version></config>)";
    build.gameBlob = R"({"config": {"expansion_level": 3}})";
    build.installBlob = R"({"config": {}})";
    build.torrent = "the torrent";
    build.manifest = "the manifest";
    service_.Publish(mirror, "T2", build);
    // The Agent's server lists: relative paths are joined to the servers the reply named.
    struct AgentLists {
        AgentLists() { Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent); }
        ~AgentLists() { Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper); }
    } agentLists;
    product_.ApplyConfiguration(ParseObject(R"({"install_dir": ")" + dir_.path() +
                                            R"(", "product": "T2", "update_method": "patch on demand",
            "selected_locale": "enGB", "patch_url": ")" +
                                            service_.Url() + R"(", "universal_patch_id": 100})"));
    ASSERT_EQ(0, product_.RefreshState(2));

    const auto queries = service_.Queries();
    ASSERT_EQ(queries.size(), 1u);
    ASSERT_EQ(queries[0].size(), 4u);
    EXPECT_EQ(queries[0][2], (PatchService::Asked{"T2", "enGB", "100"}));
    EXPECT_EQ(205, product_.GetCurrentVersion());
    product_.ReadConfig([&](const ProductConfig& config) {
        EXPECT_EQ(config.build, 205);
        EXPECT_EQ(config.document, build.configDocument);
        std::string greeting;
        EXPECT_TRUE(config.GetValue("greeting", &greeting));
        EXPECT_EQ(greeting, "a&b");
        EXPECT_EQ(config.GetTorrentName("T2"),
                  "t2-205-" + DocumentMirror::Digest(build.torrent) + ".torrent");
        EXPECT_EQ(config.GetManifestName("T2"), "t2-205-" + DocumentMirror::Digest(build.manifest) + ".mfil");
        EXPECT_EQ(config.gameData, build.gameBlob);
    });
    std::vector<std::string> sets;
    product_.GetStreamingDataSets(sets, false);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ("EXP3", sets.back());
}

// The patch line answers the build the product asks about: the build an incremental patch starts
// from gets that patch, every other build only the full one.
TEST_F(ProductRefreshTest, ThePatchLineAnswersTheInstalledBuild) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    PatchService::Build build;
    build.build = 101;
    build.fullUrl = "http://p.test/full/t2-101.patch";
    service_.Publish(mirror, "T2", build);
    build.incrementalUrl = "http://p.test/inc/t2-100-101.patch";
    build.incrementalBase = 100;
    service_.Publish(mirror, "T2", build, 100);
    const struct {
        int32_t installed;
        const char* incrementalFile;
        int32_t incrementalBase;
    } cases[] = {{100, "t2-100-101.patch", 100}, {99, "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        Product product;
        product.ApplyConfiguration(ParseObject(R"({"install_dir": ")" + dir_.path() +
                                               R"(", "product": "T2", "update_method": "simple update",
            "patch_url": ")" + service_.Url() + R"(", "universal_patch_id": )" +
                                               std::to_string(c.installed) + "}"));
        ASSERT_EQ(0, product.RefreshState(2));
        EXPECT_EQ(service_.Queries().back()[3],
                  (PatchService::Asked{"T2", "Mac", std::to_string(c.installed)}));
        auto versioner = product.GetRemoteVersioner();
        auto* simple = dynamic_cast<SimpleRemoteVersioner*>(versioner.get());
        ASSERT_NE(simple, nullptr);
        EXPECT_EQ(simple->latestBuild, 101);
        EXPECT_EQ(simple->fullFile, "t2-101.patch");
        EXPECT_EQ(simple->incrementalFile, c.incrementalFile);
        EXPECT_EQ(simple->incrementalBaseBuild, c.incrementalBase);
        EXPECT_EQ(101, product.GetCurrentVersion());
    }
}

class LocalFilesTest : public ProductRefreshTest {
protected:
    void WriteManifest(const std::string& files) {
        fs::create_directories(dir_ / "Data");
        WriteText(dir_ / "Data/direct.mfil", "version=2\r\n" + files);
    }
    void Start(const std::string& extra = "") {
        Make(R"(, "manifest_file_path": "Data/direct.mfil", "playable": true, "download_complete": true,
            "patch_application_complete": true)" +
             extra);
        ASSERT_TRUE(product_.IsPlayable());
    }
};

TEST_F(LocalFilesTest, AMissingFileClearsEveryFlag) {
    WriteManifest("file=a.bin\r\n\tname=a.bin\r\n\tsize=10\r\n");
    Start();
    product_.VerifyLocalFiles();
    EXPECT_FALSE(product_.IsPlayable());
    EXPECT_FALSE(product_.IsDownloadComplete());
    EXPECT_FALSE(product_.IsPatchApplicationComplete());
}

TEST_F(LocalFilesTest, AnIncompleteFileClearsDownloadCompleteOrAllByItsFlag) {
    struct Case {
        int flags;
        bool playable;
    } cases[] = {{0, true}, {0x10, false}};
    for (const Case& c : cases) {
        WriteManifest("file=a.bin\r\n\tname=a.bin\r\n\tsize=10\r\n\tflags=" + std::to_string(c.flags) +
                      "\r\nfile=b.bin\r\n\tname=b.bin\r\n\tsize=3\r\n");
        WriteText(dir_ / "a.bin", "short");
        WriteText(dir_ / "b.bin", "all");
        Start();
        product_.VerifyLocalFiles();
        EXPECT_FALSE(product_.IsDownloadComplete()) << c.flags;
        EXPECT_EQ(c.playable, product_.IsPlayable()) << c.flags;
    }
    WriteText(dir_ / "a.bin", "ten bytes!");
    Start();
    product_.VerifyLocalFiles();
    EXPECT_TRUE(product_.IsDownloadComplete());
    EXPECT_TRUE(product_.IsPlayable());
}

TEST_F(LocalFilesTest, LooseFilesMustHaveTheSizesTheArchivesRecord) {
    fs::create_directories(dir_ / "Data");
    fs::create_directories(dir_ / "Interface");
    uint64_t archive = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateArchiveOnPath((dir_ / "Data/base.pkv").c_str(), 0, 0, &archive,
                                                           nullptr));
    Vexmoor::Pakvane::SFileHandle file = nullptr;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateFile(archive, "Interface\\a.txt", 5, 0, &file));
    ASSERT_TRUE(Vexmoor::Pakvane::SFileWriteFile(file, "12345", 5));
    Vexmoor::Pakvane::SFileCloseFile(file);
    ASSERT_TRUE(Vexmoor::Pakvane::SFileCloseArchive(archive));
    Make(R"(, "data_dir": "Data", "update_regex": "\\.pkv$")");

    WriteText(dir_ / "Interface/a.txt", "12345");
    EXPECT_TRUE(product_.VerifyArchiveFiles());
    WriteText(dir_ / "Interface/a.txt", "1234");
    EXPECT_FALSE(product_.VerifyArchiveFiles());
    fs::remove(dir_ / "Interface/a.txt");
    EXPECT_FALSE(product_.VerifyArchiveFiles());
}

}  // namespace
}  // namespace Agent
