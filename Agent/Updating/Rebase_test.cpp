// The rebase and migration component: its payload over HTTP from nginx and by BitTorrent (the
// .torrent from nginx, the payload from aria2c seeding), the checks before the installer runs,
// the installer runs it makes in either mode against a stand-in engine that records them, and each
// way a run can fail.
#include "Agent/Updating/Rebase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/PatchArchiveKeyTestSupport.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Updating/testdata/UpdateRecorder.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

using namespace Agent::UpdateTesting;
using Agent::Testing::ReadWhole;
using Agent::Testing::WriteWhole;
namespace fs = std::filesystem;

// Handed to SetSource before a run; it comes back as the first number in what the listener
// records, as in "complete 1" or "error 1 2212".
constexpr int32_t kSource = 1;

// The component takes the digest it expects from the file name in the address, so the tests put
// this text into the names they serve.
std::string Md5Text(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return DigestText(digest);
}

// A scripted BitTorrent download: ends at once with the given state, and with the payload
// written when `complete`.
class ScriptedDownloader : public ITomeDownloader {
public:
    // The code and `complete` are set apart from each other because the component judges both:
    // 2305 without a payload is reported as 2305, while 0 without a payload still fails, with
    // 2212.
    ScriptedDownloader(std::string target, std::string payload, int32_t code, bool complete)
        : target_(std::move(target)), payload_(std::move(payload)), code_(code), complete_(complete) {}
    // Writes straight to the target fixed at construction. It returns true even when the payload
    // will not come, so the failure has to be found in the state after the end and not in a
    // refused start.
    bool Start() override {
        if (complete_) WriteWhole(target_, payload_);
        return true;
    }
    // Inactive from the outset, so a caller polling for the end finds it at its first look and the
    // cases need no real waiting.
    bool IsActive() override { return false; }
    void Stop() override {}
    int32_t GetCode() override { return code_; }
    uint32_t GetDownloadRate() override { return 0; }
    int64_t GetTotalBytes() override { return int64_t(payload_.size()); }
    int64_t GetDownloadedBytes() override { return complete_ ? int64_t(payload_.size()) : 0; }
    bool IsComplete() override { return complete_; }

private:
    std::string target_, payload_;
    int32_t code_;
    bool complete_;
};

// Gives each test an install folder, a signed payload and a product whose record already names
// everything but the patch. A test adds the patch with PatchRecord, scripts the installer engine
// if it needs a certain answer, and runs the component.
class RebaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at this point, so nothing below it is set up, product_
        // included.
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_TRUE(SetPatchArchiveKey(patch_key_test::TestKey().text));
        dir_ = folder_.Path() + "/Game";
        fs::create_directories(dir_);
        const std::string scratch = folder_ / "payload.pkv";
        // The archive is built, then signed in place, and only then read. Reading it before the
        // signing would serve bytes that fail the signature check, and the runs would end with
        // 2600 before the installer.
        patcher_test::MakeArchive(scratch, {{"patch.cmd", "PatchVersion=1\n"}});
        patch_key_test::SignArchive(scratch, patch_key_test::TestKey());
        payload_ = ReadWhole(scratch);
        product_ = new Product("m3game");
        ASSERT_TRUE(product_->SetInstallDir(dir_));
        // The product codes "m3" and "m3_patch" differ so that a test can see which one the
        // installer was given. The three completion flags start as true, since a run that clears
        // them could not be told from one that leaves them alone otherwise.
        Record(R"({"product": "m3", "updater_product": "m3_patch", "patch_url": "http://patch.test/m3",
            "manifest_file_path": "Data/m3.mfil", "uninstall_path": "Uninstall.app",
            "installed_locales": ["deDE", "enUS"], "selected_locale": "deDE", "universal_patch_id": 7,
            "download_complete": true, "patch_application_complete": true,
            "background_download_complete": true})");
        // The downloader factory is shared by the process, so the one found here is put back in
        // TearDown and a scripted one does not reach later tests.
        savedFactory_ = GetTomeDownloaderFactory();
    }
    void TearDown() override {
        SetTomeDownloaderFactory(savedFactory_);
        SetPatchArchiveKey("");
    }
    // Reading merges into the product: fields the object leaves out keep their values. That is why
    // PatchRecord can add the patch alone and the codes, locales and flags from SetUp still count.
    void Record(const std::string& json) { product_->Read(AgentTest::ParseObject(json), true); }
    // The mode's record: the payload at "patches/base2.pkv" from the uri.
    void PatchRecord(bool migration, const std::string& uri, uint64_t size = 0) {
        // The pieces join to {"rebase_info": {...}} or {"migration_info": {...}}. A size of 0
        // means the size of payload_, whatever bytes the uri really serves.
        Record(std::string(R"({")") + (migration ? "migration_info" : "rebase_info") +
               R"(": {"patch_path": "patches/base2.pkv", "uri": )" + AgentTest::Quoted(uri) +
               R"(, "patch_size": )" + std::to_string(size ? size : payload_.size()) + "}}");
    }
    // The payload served by nginx under a name that carries its MD5.
    std::string ServePayload(const std::string& bytes) {
        // Digest and bytes agree here, so a payload served this way passes the MD5 check; the
        // cases that need a mismatch write their documents themselves.
        const std::string name = "base2-" + Md5Text(bytes) + ".pkv";
        nginx_.WriteDocument(name, bytes);
        return nginx_.Url("/" + name);
    }
    // Must stay in step with the patch_path that PatchRecord writes, as the component joins that
    // path to the install folder.
    std::string Destination() const { return dir_ + "/patches/base2.pkv"; }
    // Runs one component to its end.
    void RunOnce(bool migration, RecordingListener& listener) {
        // The listener is added before Start so that no early report is missed, and Wait keeps the
        // caller's listener and script alive for the whole run. A failed assertion in here leaves
        // this helper only; the calling test goes on.
        Vexmoor::Jobs::RefPtr<Rebase> rebase(new Rebase(product_.get(), migration));
        rebase->SetSource(kSource);
        rebase->AddUpdateListener(&listener);
        ASSERT_TRUE(rebase->Start());
        rebase->Wait();
    }
    std::string ErrorLog() { return ReadLogs(logs_.Path(), "AgentErrors"); }

    // Declared first and so destroyed last: the log folder outlasts the product, the server and
    // the recording engine.
    AgentTest::ScopedLogFolder logs_;
    Agent::Testing::TempFolder folder_;
    Vexmoor::URL::TestSupport::NginxServer nginx_;
    std::string dir_;
    std::string payload_;
    Vexmoor::Jobs::RefPtr<Product> product_;
    RecordingEngine engine_;
    TomeDownloaderFactory savedFactory_;
};

TEST_F(RebaseTest, AMigrationInstallsUnderTheProductsIdentityThenWritesTheLocale) {
    PatchRecord(true, ServePayload(payload_));
    // The old content is longer than "deDE", so writing over it without cutting it short would
    // leave a tail that the exact comparison below catches.
    WriteWhole(dir_ + "/Launcher.db", "enUS-and-some-older-longer-content");
    // Runs in place of the installer, which makes this the moment to check that the whole payload
    // is already at its destination. The 0.5 it sets becomes the second progress report.
    engine_.SetScript([&](const EngineRun&) {
        EXPECT_EQ(ReadWhole(Destination()), payload_);
        GetInstallerMessages().SetProgress(0.5f);
        return 0;
    });
    RecordingListener listener;
    RunOnce(true, listener);

    // The download covers the patch size once and the installation counts on from there. With a
    // size of 1000 the finished download reports 1000, and the installer at 0.5 reports 1000 + 500
    // = 1500.
    const int64_t size = int64_t(payload_.size());
    const std::vector<std::string> calls = {"progress 1 0 " + std::to_string(size),
                                            "progress 1 0 " + std::to_string(size + size / 2), "complete 1"};
    // Compares the full list of calls, so an extra, missing or misplaced progress report fails as
    // well as a wrong ending.
    EXPECT_EQ(listener.Calls(), calls);
    const std::vector<EngineRun> runs = engine_.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].product, "m3");
    EXPECT_EQ(runs[0].languages, (std::vector<std::string>{"deDE", "enUS"}));
    // Compared as a whole map, so an unexpected parameter fails too. The install folder goes in
    // under 17 here but under 30 in a rebase, and the locale, patch address, product code and
    // patch id are passed in a migration only.
    const std::map<int, std::string> parameters = {{1, Destination()},           {14, "deDE"}, {17, dir_},
                                                   {33, "http://patch.test/m3"}, {34, "m3"},   {35, "7"},
                                                   {37, "Uninstall.app"}};
    EXPECT_EQ(runs[0].parameters, parameters);
    EXPECT_EQ(ReadWhole(dir_ + "/Launcher.db"), "deDE");
    // The locale goes to a ".tmp" file that is renamed over the old one; a leftover would mean the
    // rename did not happen.
    EXPECT_FALSE(fs::exists(dir_ + "/Launcher.db.tmp"));
    EXPECT_FALSE(product_->IsDownloadComplete());
    EXPECT_FALSE(product_->IsPatchApplicationComplete());
    EXPECT_FALSE(product_->IsBackgroundDownloadComplete());
}

TEST_F(RebaseTest, ARebaseInstallsUnderThePatchCodeAndWritesNoLauncherDb) {
    PatchRecord(false, ServePayload(payload_));
    RecordingListener listener;
    RunOnce(false, listener);
    // Outcome is compared here, without the progress calls, because their scale is already covered
    // by the migration test.
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{"complete 1"});
    const std::vector<EngineRun> runs = engine_.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].product, "m3_patch");
    // A rebase passes no locales although the record lists two, and it names the manifest under
    // 21, which a migration leaves out.
    EXPECT_TRUE(runs[0].languages.empty());
    const std::map<int, std::string> parameters = {
        {1, Destination()}, {21, dir_ + "/Data/m3.mfil"}, {30, dir_}, {37, "Uninstall.app"}};
    EXPECT_EQ(runs[0].parameters, parameters);
    EXPECT_FALSE(fs::exists(dir_ + "/Launcher.db"));
    EXPECT_FALSE(product_->IsDownloadComplete());
    EXPECT_FALSE(product_->IsPatchApplicationComplete());
    EXPECT_FALSE(product_->IsBackgroundDownloadComplete());
}

TEST_F(RebaseTest, EveryFailureIsReportedWithItsCodeStageAndLogLine) {
    const std::string good = ServePayload(payload_);
    // The name carries the true MD5 of these bytes. The download therefore succeeds and the run
    // gets as far as the signature check, the one thing meant to fail.
    nginx_.WriteDocument("unsigned-" + Md5Text("not an archive") + ".pkv", "not an archive");
    const std::string unsignedUri = nginx_.Url("/unsigned-" + Md5Text("not an archive") + ".pkv");
    // The opposite mismatch: a properly signed payload under a name with the digest of other
    // bytes, so the MD5 check must stop the run first.
    const std::string wrongMd5 = nginx_.Url("/base2-" + Md5Text("other bytes") + ".pkv");
    nginx_.WriteDocument("base2-" + Md5Text("other bytes") + ".pkv", payload_);
    // A tiny bencoded dictionary is enough because the scripted downloader does not read it. The
    // digest in the name is that of the .torrent itself, not of the payload, and the upper-case
    // ending must still select BitTorrent.
    const std::string torrentBytes = "d4:infod4:name9:base2.pkvee";
    const std::string torrentName = "base2-" + Md5Text(torrentBytes) + ".TORRENT";
    nginx_.WriteDocument(torrentName, torrentBytes);
    const std::string torrent = nginx_.Url("/" + torrentName);
    // Local copies, so that the factory made below can capture the strings by value instead of
    // reaching into the fixture through `this`.
    const std::string destination = Destination();
    const std::string payload = payload_;
    auto scripted = [&](int32_t code, bool complete) {
        return TomeDownloaderFactory([=](const std::string&, const std::string&) {
            return std::make_shared<ScriptedDownloader>(destination, payload, code, complete);
        });
    };

    // One run and what it must leave behind: the listener's ending, the tracker's report, a phrase
    // in the error log and whether the installer was reached. An empty report means that none may
    // be sent.
    struct Case {
        const char* name;
        std::string uri;
        TomeDownloaderFactory factory;  // empty: no downloader at all
        int engineAnswer;
        std::string outcome;
        std::string report;
        std::string logged;
        bool installs;
    };
    // Follows the order of the run: address, digest, fetch, torrent, signature, installer.
    // Failures up to the payload's arrival give stage 8 and 2212, except that a torrent's own
    // state such as 2305 is passed on as it is; signature and installer failures give stage 4 and
    // 2600. Installer answers 1 and 2 are both failures when nobody cancelled.
    const Case cases[] = {
        {"empty uri", "", nullptr, 0, "error 1 2212", "stg=8,err=2212", "is not an http(s) address", false},
        {"not http", "ftp://127.0.0.1/base2-" + Md5Text(payload_) + ".pkv", nullptr, 0, "error 1 2212",
         "stg=8,err=2212", "is not an http(s) address", false},
        {"no MD5 in the uri", nginx_.Url("/base2.pkv"), nullptr, 0, "error 1 2212", "stg=8,err=2212",
         "carries no MD5", false},
        {"HTTP 404", nginx_.Url("/missing-" + Md5Text("x") + ".pkv"), nullptr, 0, "error 1 2212",
         "stg=8,err=2212", "Rebase - Failed to download update missing-" + Md5Text("x") + ".pkv to file",
         false},
        {"download differs from its MD5", wrongMd5, nullptr, 0, "error 1 2212", "stg=8,err=2212",
         "does not match its MD5", false},
        {"no .torrent", nginx_.Url("/gone-" + Md5Text("y") + ".torrent"), nullptr, 0, "error 1 2212",
         "stg=8,err=2212", "from the torrent.\n", false},
        {"no downloader", torrent, nullptr, 0, "error 1 2212", "stg=8,err=2212",
         "Failed to start Downloader for 'm3game'\n", false},
        {"torrent state 2305", torrent, scripted(2305, false), 0, "error 1 2305", "stg=8,err=2305",
         "Rebase - Failed to download update " + torrentName + " from the torrent.\n", false},
        {"torrent ended short of its payload", torrent, scripted(0, false), 0, "error 1 2212",
         "stg=8,err=2212", "ended without its payload", false},
        {"unsigned payload", unsignedUri, nullptr, 0, "error 1 2600", "stg=4,err=2600",
         "is not a signed patch archive", false},
        {"installer failed", good, nullptr, 1, "error 1 2600", "stg=4,err=2600",
         "Rebase - Failed to write.\n", true},
        {"installer halted on its own", good, nullptr, 2, "error 1 2600", "stg=4,err=2600",
         "Rebase - Failed to write.\n", true},
        {"torrent complete", torrent, scripted(0, true), 0, "complete 1", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A payload left by an earlier case would make the check for an absent destination fail.
        // The error code keeps a folder that cannot be removed from throwing.
        std::error_code ignored;
        fs::remove_all(dir_ + "/patches", ignored);
        product_->SetDownloadComplete(true);
        // Without an engine of the test's own there is none: the downloads of the cases that need
        // one are scripted.
        SetTomeDownloaderFactory(c.factory);
        PatchRecord(false, c.uri);
        // Captures the case by reference, which holds because RunOnce returns only after the
        // component has ended.
        engine_.SetScript([&](const EngineRun&) { return c.engineAnswer; });
        // The engine keeps its runs across the cases, so only the difference tells whether this
        // one reached the installer.
        const size_t runsBefore = engine_.Runs().size();
        RecordingListener listener;
        TrackerReports tracker;
        RunOnce(false, listener);
        EXPECT_EQ(listener.Outcome(), std::vector<std::string>{c.outcome});
        EXPECT_EQ(tracker.Reports(),
                  c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report});
        if (!c.logged.empty()) {
            EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << ErrorLog();
        }
        EXPECT_EQ(engine_.Runs().size() - runsBefore, c.installs ? 1u : 0u);
        // Only a completed run clears the completion flags.
        EXPECT_EQ(product_->IsDownloadComplete(), c.outcome != "complete 1");
        // The unsigned payload arrives complete and with the right MD5, yet it too must not remain
        // at the destination once the run has failed.
        if (!c.installs) {
            EXPECT_FALSE(fs::exists(destination));
        }
        // Holds for success as well: the partial file has either become the payload or been
        // removed.
        EXPECT_FALSE(fs::exists(destination + ".part"));
    }
}

TEST_F(RebaseTest, AFailedLauncherDbWriteIsAnErrorAndLeavesTheOldOne) {
    // The download and the installer both succeed here, so the error can only come from writing
    // the locale afterwards.
    PatchRecord(true, ServePayload(payload_));
    // A folder in the way: the new file cannot be renamed over it.
    fs::create_directories(dir_ + "/Launcher.db/held");
    RecordingListener listener;
    TrackerReports tracker;
    RunOnce(true, listener);
    // The same code and stage as a failed installation: the locale is part of installing a
    // migration, and without it the run does not count as complete.
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{"error 1 2600"});
    EXPECT_EQ(tracker.Reports(), std::vector<std::string>{"stg=4,err=2600"});
    EXPECT_TRUE(fs::is_directory(dir_ + "/Launcher.db/held"));
    EXPECT_FALSE(fs::exists(dir_ + "/Launcher.db.tmp"));
}

// The next run takes the engine the moment this one lets go and resets the engine's record:
// the failure is still reported and logged with this run's words.
TEST_F(RebaseTest, AFailureKeepsItsOwnWordsWhenTheNextRunTakesTheEngineAtOnce) {
    PatchRecord(false, ServePayload(payload_));
    EngineTesting::NextEngineRun next;
    // The next run queues while this one still holds the engine, so it can take over as soon as
    // the script returns. The message is recorded before that, and the component must have copied
    // it by the time it lets go.
    engine_.SetScript([&](const EngineRun&) {
        EXPECT_TRUE(next.QueueBehind());
        GetInstallerMessages().SetErrorMessage(2600, "baseline files missing");
        return 1;
    });
    LateFailureListener listener(next);
    RunOnce(false, listener);
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{"error 1 2600"});
    // The listener and the log are checked separately because each gets the text on its own path.
    // With no recorded message the log would read "Rebase - Failed to write." instead.
    EXPECT_EQ(listener.Message(), "baseline files missing");
    EXPECT_NE(ErrorLog().find("Rebase - baseline files missing\n"), std::string::npos) << ErrorLog();
}

TEST_F(RebaseTest, ACancelWhileInstallingEndsWithoutAReport) {
    PatchRecord(false, ServePayload(payload_));
    // Blocks until the cancel arrives, so the installation cannot finish first and turn the run
    // into a completed one.
    engine_.SetScript([](const EngineRun&) { return WaitForCancelRequest(); });
    RecordingListener listener;
    // Built by hand because RunOnce waits for the end, while this test has to act in the middle of
    // the run.
    Vexmoor::Jobs::RefPtr<Rebase> rebase(new Rebase(product_.get(), false));
    rebase->SetSource(kSource);
    rebase->AddUpdateListener(&listener);
    ASSERT_TRUE(rebase->Start());
    // Without this wait the cancel could land during the download, and the test would pass without
    // touching the installer.
    ASSERT_TRUE(engine_.WaitForRun());
    rebase->Cancel();
    rebase->Wait();
    // Neither "complete" nor "error": a cancelled run is silent, and the completion flag below
    // keeps its value because nothing was finished.
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{});
    EXPECT_TRUE(product_->IsDownloadComplete());
}

TEST_F(RebaseTest, AFullDiskDuringTheDownloadFailsAndLeavesWhatWasThere) {
    const std::string patches = dir_ + "/patches";
    fs::create_directories(patches);
    // A file system smaller than the payload, holding the payload of an earlier run.
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + patches + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs mount (needs root)";
    // Unmounts on every way out of the test, failed assertions included. Locals go before the
    // fixture's members, so the mount is gone when the temporary folder is cleaned up.
    struct Unmount {
        std::string path;
        ~Unmount() { (void)std::system(("umount '" + path + "'").c_str()); }
    } unmount{patches};
    // Written after the mount; a file put there earlier would be hidden beneath the new file
    // system.
    WriteWhole(Destination(), "the earlier payload");
    // Built outside the mounted folder, since 256 KiB of filler would not fit into its 64 KiB.
    const std::string scratch = folder_ / "large.pkv";
    patcher_test::MakeArchive(
        scratch, {{"patch.cmd", "PatchVersion=1\n"}, {"filler.bin", std::string(256 * 1024, 'f')}});
    patch_key_test::SignArchive(scratch, patch_key_test::TestKey());
    PatchRecord(false, ServePayload(ReadWhole(scratch)));

    RecordingListener listener;
    TrackerReports tracker;
    RunOnce(false, listener);
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{"error 1 2212"});
    EXPECT_EQ(tracker.Reports(), std::vector<std::string>{"stg=8,err=2212"});
    // The new bytes go to the ".part" file and replace the destination only once they are complete
    // and checked, so running out of space costs the partial file and not the earlier payload.
    EXPECT_EQ(ReadWhole(Destination()), "the earlier payload");
    EXPECT_FALSE(fs::exists(Destination() + ".part"));
    EXPECT_TRUE(engine_.Runs().empty());
    EXPECT_TRUE(product_->IsDownloadComplete());
}

// The payload by BitTorrent through the download engine: the .torrent (named in upper case) from
// nginx, its one file seeded by aria2c.
class RebaseTorrentTest : public Agent::Testing::EngineTest {
protected:
    // The base class goes first because it provides the running download engine. In this fixture
    // engine_ is that engine and the recording installer is installer_, unlike in RebaseTest,
    // where engine_ is the installer.
    void SetUp() override {
        EngineTest::SetUp();
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        ASSERT_TRUE(SetPatchArchiveKey(patch_key_test::TestKey().text));
        const std::string scratch = folder_ / "scratch.pkv";
        // Several pieces, so the download reports along the way.
        std::string filler(5 * 32768, 'x');
        patcher_test::MakeArchive(scratch, {{"patch.cmd", "PatchVersion=1\n"}, {"filler.bin", filler}});
        patch_key_test::SignArchive(scratch, patch_key_test::TestKey());
        payload_ = ReadWhole(scratch);
        dir_ = folder_ / "Game";
        fs::create_directories(dir_);
        product_ = new Product("m3game");
        ASSERT_TRUE(product_->SetInstallDir(dir_));
    }
    void TearDown() override {
        SetPatchArchiveKey("");
        // Let go before the base class tears down, the reverse of the order in SetUp.
        product_ = nullptr;
        EngineTest::TearDown();
    }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
    Vexmoor::Publisher::ScriptedTracker tracker_;
    std::string dir_, payload_;
    Vexmoor::Jobs::RefPtr<Product> product_;
    RecordingEngine installer_;
};

TEST_F(RebaseTorrentTest, AnUpperCaseTorrentNameDownloadsByBitTorrentOnThePatchSizeScale) {
    // The filler in SetUp is five times this 32768, which gives the download several pieces to
    // report on.
    Vexmoor::Publisher::Product published("base2.pkv", 32768, 11);
    published.Add({"base2.pkv", payload_, "", {}, {}, {}, {}, {}});
    published.SetSingleFile(true);
    // The announce address has to be in place before the torrent is written or read out, because
    // the text served, the text seeded and the digest in the name must all be the same.
    published.TopLevel()["announce"] = tracker_.AnnounceUrl();
    const std::string seedRoot = folder_ / "seed";
    ASSERT_TRUE(published.WriteTo(seedRoot));
    const std::string torrent = published.Torrent();
    const std::string torrentPath = folder_ / "base2.torrent";
    WriteWhole(torrentPath, torrent);
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why);
    ASSERT_NE(seeder, nullptr) << why;
    // Can be set only after the seeder is up, as its port is not known before. This answer is how
    // the downloader finds its one peer.
    tracker_.Answer(200, Agent::Testing::PeersReply({seeder->Port()}));
    engine_->SignalStart();

    const std::string name = "base2-" + Md5Text(torrent) + ".TORRENT";
    nginx_.WriteDocument(name, torrent);
    // The record's patch size is what the owner announces progress against.
    const int64_t patchSize = 4000000;
    // The 4000000 is far from the payload's real size on purpose. Progress must be the downloaded
    // fraction of the record's figure, so half the payload reports 2000000, and a report of raw
    // bytes would never reach the expected end.
    product_->Read(AgentTest::ParseObject(R"({"updater_product": "m3_patch", "rebase_info": {"patch_path":
        "patches/base2.pkv", "uri": )" + AgentTest::Quoted(nginx_.Url("/" + name)) +
                                          R"(, "patch_size": )" + std::to_string(patchSize) + "}}"),
                   true);
    // Reads the payload from the path the engine was given, which also proves that parameter 1
    // names the downloaded file.
    installer_.SetScript([&](const EngineRun& run) {
        EXPECT_EQ(ReadWhole(run.parameters.at(1)), payload_);
        GetInstallerMessages().SetProgress(0.25f);
        return 0;
    });
    RecordingListener listener;
    {
        Vexmoor::Jobs::RefPtr<Rebase> rebase(new Rebase(product_.get(), false));
        rebase->SetSource(kSource);
        rebase->AddUpdateListener(&listener);
        ASSERT_TRUE(rebase->Start());
        rebase->Wait();
    }
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{"complete 1"});
    ASSERT_EQ(installer_.Runs().size(), 1u);
    EXPECT_EQ(ReadWhole(dir_ + "/patches/base2.pkv"), payload_);
    std::vector<int64_t> progress;
    // The prefix is 13 characters long, so "progress 1 0 4000000" yields 4000000; other calls,
    // such as "complete 1", are passed over.
    for (const std::string& call : listener.Calls())
        if (call.rfind("progress 1 0 ", 0) == 0) progress.push_back(std::stoll(call.substr(13)));
    // Stops here on too few reports, since the loop would check nothing and back() needs an
    // element.
    ASSERT_GE(progress.size(), 2u);
    // Equal neighbours are allowed: two polls may see the same state, but the count may not fall,
    // not even where the installer takes over from the download.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    // The download ends at the patch size, the installation counts on from there.
    EXPECT_NE(std::find(progress.begin(), progress.end(), patchSize), progress.end());
    // The installer stopped at 0.25, so the last report is 4000000 + 1000000 = 5000000.
    EXPECT_EQ(progress.back(), patchSize + patchSize / 4);
}

}  // namespace
}  // namespace Agent
