// The local patch and rebase components with the real installer engine: the third game's
// "m3_patch" run of a publisher's patch archive, from the product's Updates folder and as a rebase
// payload served by nginx, brings the installed version N to N+1 byte for byte; an archive with a
// bad signature or damaged lists fails with 2600 and leaves the product as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/ProductSpecific/PatchArchiveKeyTestSupport.h"
#include "Agent/ProductSpecific/PatchRunTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Updating/LocalPatchUpdater.h"
#include "Agent/Updating/Rebase.h"
#include "Agent/Updating/testdata/UpdateRecorder.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Hash/MD5.h"

namespace {

using namespace patch_run_test;
using namespace Agent::UpdateTesting;

// A key the publisher's archives are not signed with.
std::string patch_key_test_key() {
    return patch_key_test::MakeKeyPair(3).text;
}

// The build is the last of the four version parts, so Plist(30) reads 1.0.0.30. That fourth part
// is what Updater::ReadInstalledBuild returns, and it decides which archive is chosen and whether
// the target was reached.
std::string Plist(int32_t build) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>VexmoorFileVersion</key>\n\t<string>1.0.0." +
           std::to_string(build) + "</string>\n</dict>\n</plist>\n";
}

// Builds the two versions of the game and the patch archive between them once per test. disk_ is
// the tree the product starts with and expected_ the tree a good run must leave, so a test
// compares Installed() with one or the other.
class LocalPatchRunTest : public PatchRunTest {
protected:
    void SetUp() override {
        PatchRunTest::SetUp();
        // Only the product code and the locales are handed over here. The archive path, install
        // folder and first locale travel through the installer parameters that the updater sets
        // before it calls the engine.
        RegisterInstallerEngine(
            [](const InstallerProductFields& fields, const std::vector<std::string>& locales) {
                return RunProductInstallation(fields.product, locales);
            });
        // Loose files at the top of the game (its version file among them) and archive content
        // below "Data_M3/PC/Data/", as the third game lays them out.
        pf::TreeSpec spec;
        spec.seed = 9;
        spec.files = 20;
        spec.folder = "Data_M3/PC/";
        versions_ = pf::MakeVersions(spec);
        // The version file goes into both trees, so the archive itself moves the build from 30 to
        // 31. After the run the updater reads it again and finds it equal to the target.
        versions_.before["Game.app/Contents/Info.plist"] = Plist(30);
        versions_.after["Game.app/Contents/Info.plist"] = Plist(31);
        patch_.group = "enUS";
        // A path without a /Data/ part is loose: Game.app/Contents/Info.plist is,
        // Data_M3/PC/Data/x is not. The same test picks what goes into disk_ and expected_ below.
        patch_.isLoose = [](const std::string& path) { return path.find("/Data/") == std::string::npos; };
        patch_.options = {"PatchVersion Morrik III 1.0.0.31", "TargetVersion 1.0.0.31"};
        patch_.extraFiles = InstallerFiles("Morrik III");
        made_ = pf::MakePatchArchive(versions_, patch_);
        for (const auto& [path, bytes] : versions_.before)
            if (patch_.isLoose(path)) disk_[path] = bytes;
        for (const char* name : {"enUS_Audio.PKV", "enUS_Text.PKV"})
            disk_[std::string("Data_M3/PC/PKVs/") + name] = std::string("archive ") + name;
        for (const auto& [path, bytes] : versions_.after)
            if (patch_.isLoose(path)) expected_[path] = bytes;
        // Taken from disk_ rather than from the new version: the run must leave the language
        // archives already installed as they are.
        for (const char* name : {"enUS_Audio.PKV", "enUS_Text.PKV"})
            expected_[std::string("Data_M3/PC/PKVs/") + name] = disk_[std::string("Data_M3/PC/PKVs/") + name];
    }
    void TearDown() override {
        RegisterInstallerEngine(nullptr);
        product_ = nullptr;
        PatchRunTest::TearDown();
    }
    // The product at version N in its folder, aiming at build 31.
    void MakeProduct() {
        folder_ = Install(disk_);
        product_ = new Agent::Product("m3game");
        ASSERT_TRUE(product_->SetInstallDir(folder_));
        // Must come before an Updater is made, as its constructor copies the current version, 31
        // here, as the target build.
        product_->Read(AgentTest::ParseObject(R"({"product": "m3", "updater_product": "m3_patch",
            "binary_version_path": "Game.app", "installed_locales": ["enUS"], "current_version": 31})"),
                       true);
    }
    // The product's tree without the folders the components keep their downloads in, and without
    // the language's patch archive that the run writes.
    pf::Tree Installed() {
        pf::Tree tree = pf::ReadTree(folder_);
        // rfind with position 0 matches only at the start of the path, so a folder named Updates
        // deeper in the tree would stay. erase hands back the next iterator, which keeps the loop
        // valid while entries go.
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind("Updates/", 0) == 0 || it->first.rfind("patches/", 0) == 0 ? tree.erase(it)
                                                                                            : ++it;
        return tree;
    }

    AgentTest::ScopedLogFolder logs_;
    pf::Versions versions_;
    pf::PatchArchiveSpec patch_;
    pf::PatchArchive made_;
    pf::Tree disk_, expected_;
    std::string folder_;
    Vexmoor::Jobs::RefPtr<Agent::Product> product_;
};

TEST_F(LocalPatchRunTest, TheUpdatesArchiveBringsTheProductToItsTargetBuild) {
    MakeProduct();
    const std::string archive = folder_ + "/Updates/m3-30-31-OSX-patch.PKV";
    fs::create_directories(folder_ + "/Updates");
    ASSERT_TRUE(pf::WriteArchive(archive, made_.files));
    const int64_t size = int64_t(fs::file_size(archive));

    RecordingListener listener;
    Vexmoor::Jobs::RefPtr<Agent::Updater> updater(new Agent::Updater(product_.get()));
    updater->SetSource(2);
    updater->AddUpdateListener(&listener);
    ASSERT_TRUE(updater->Start());
    // After init the updater's thread blocks until Proceed, so the tree can be read here without
    // racing the engine.
    ASSERT_TRUE(listener.WaitFor("init"));
    EXPECT_EQ(Installed(), disk_) << "patched before the go signal";
    updater->Proceed();
    updater->Wait();

    EXPECT_EQ(listener.Outcome(),
              (std::vector<std::string>{"init 2 [" + std::to_string(size) + "] 10000000.0", "complete 2"}))
        << ReadLogs(logs_.Path(), "AgentErrors");
    pf::Tree after = Installed();
    // Checks that the run wrote this archive and takes it out of the tree in one step, as
    // expected_ has no entry for it.
    ASSERT_EQ(after.erase("Data_M3/PC/PKVs/patch-enUS.PKV"), 1u) << "no language patch archive";
    EXPECT_TRUE(after == expected_) << pf::FirstDifference(after, expected_);
    EXPECT_TRUE(fs::exists(archive));
    int64_t last = 0;
    for (const std::string& call : listener.Calls())
        if (call.rfind("progress 2 0 ", 0) == 0) {
            // The prefix is 13 characters long, so a call such as progress 2 0 500000 yields
            // 500000. The byte counts may repeat but must not fall, nor pass the announced size.
            const int64_t value = std::stoll(call.substr(13));
            EXPECT_LE(last, value);
            EXPECT_LE(value, size);
            last = value;
        }
}

TEST_F(LocalPatchRunTest, ABadSignatureOrADamagedPatchFailsAndLeavesTheProductAsItWas) {
    const std::string archive = "/Updates/m3-30-31-OSX-patch.PKV";
    struct Case {
        const char* name;
        std::function<void(pf::PatchArchive&, const std::string&)> damage;
    };
    const Case cases[] = {
        {"unsigned",
         [](pf::PatchArchive& made, const std::string& path) {
             ASSERT_TRUE(pf::WriteArchive(path, made.files, nullptr));
         }},
        {"signed with another key",
         [](pf::PatchArchive& made, const std::string& path) {
             // Changes the key the signature is checked against, not the one that signs, so a
             // well-formed archive is refused.
             ASSERT_TRUE(SetPatchArchiveKey(patch_key_test_key()));
             ASSERT_TRUE(pf::WriteArchive(path, made.files));
         }},
        {"cut short",
         [](pf::PatchArchive& made, const std::string& path) {
             ASSERT_TRUE(pf::WriteArchive(path, made.files));
             const std::string bytes = installer_test::ReadFile(path);
             installer_test::WriteFile(path, bytes.substr(0, bytes.size() - 100));
         }},
        {"a list naming a record the archive lacks",
         [](pf::PatchArchive& made, const std::string& path) {
             // The lists still name the record that is left out. The archive is written and signed
             // anew without it, so the failure has to come from the lookup and not from the
             // signature.
             const std::string record = made.recordOf.at(made.changed.back());
             pf::ArchiveFiles files;
             for (const auto& file : made.files)
                 if (file.first != record) files.push_back(file);
             ASSERT_TRUE(pf::WriteArchive(path, files));
         }},
        {"a damaged difference record",
         [this](pf::PatchArchive& made, const std::string& path) {
             // The source digest of a loose file's difference: it no longer fits the installed file.
             std::string changed;
             for (const std::string& candidate : made.changed)
                 if (patch_.isLoose(candidate) && changed.empty()) changed = candidate;
             ASSERT_FALSE(changed.empty());
             const std::string record = made.recordOf.at(changed);
             // Flips one bit in the record before the archive is signed, so the signature holds
             // and the mismatch shows only in the check against the installed file.
             for (auto& [name, bytes] : made.files)
                 if (name == record) bytes[24] = char(bytes[24] ^ 0x01);
             ASSERT_TRUE(pf::WriteArchive(path, made.files));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case with another key leaves that key in place, so the right one is set again before
        // the next.
        ASSERT_TRUE(SetPatchArchiveKey(pf::ThrowawayKey().KeyText()));
        MakeProduct();
        fs::create_directories(folder_ + "/Updates");
        pf::PatchArchive made = made_;
        ASSERT_NO_FATAL_FAILURE(c.damage(made, folder_ + archive));
        RecordingListener listener;
        TrackerReports tracker;
        {
            Vexmoor::Jobs::RefPtr<Agent::Updater> updater(new Agent::Updater(product_.get()));
            updater->SetSource(2);
            updater->AddUpdateListener(&listener);
            ASSERT_TRUE(updater->Start());
            // Even a bad archive is announced, because only its name and file size are looked at
            // before the go signal.
            ASSERT_TRUE(listener.WaitFor("init"));
            updater->Proceed();
            updater->Wait();
        }
        const std::vector<std::string> outcome = listener.Outcome();
        // outcome[0] is the init call, whose size differs from case to case, so only the error is
        // compared.
        ASSERT_EQ(outcome.size(), 2u);
        EXPECT_EQ(outcome[1], "error 2 2600");
        EXPECT_EQ(tracker.Reports(), std::vector<std::string>{"stg=4,err=2600"});
        const pf::Tree after = Installed();
        // patch-enUS.PKV is not taken out here, so a language archive left behind by the failed
        // run would also count as a change.
        EXPECT_TRUE(after == disk_) << pf::FirstDifference(after, disk_);
        const std::string log = ReadLogs(logs_.Path(), "AgentErrors");
        // The engine's message comes first, then the component's line.
        EXPECT_NE(log.find("Updater -   ERROR: "), std::string::npos) << log;
        EXPECT_NE(log.find("Updater - Failed to write.\n"), std::string::npos);
        EXPECT_TRUE(fs::exists(folder_ + archive));
    }
}

TEST_F(LocalPatchRunTest, ARebasePayloadFromNginxIsInstalledByTheRealEngine) {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    const std::string scratch = dir_.File("rebase.PKV");
    ASSERT_TRUE(pf::WriteArchive(scratch, made_.files));
    const std::string bytes = installer_test::ReadFile(scratch);
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    const std::string name = "m3-base-" + Agent::DigestText(digest) + ".PKV";
    nginx.WriteDocument(name, bytes);
    MakeProduct();
    // patch_size must be the served byte count. The payload lands below patches/, which
    // Installed() leaves out of the comparison.
    product_->Read(AgentTest::ParseObject(R"({"rebase_info": {"patch_path": "patches/m3-base.PKV", "uri": )" +
                                          AgentTest::Quoted(nginx.Url("/" + name)) + R"(, "patch_size": )" +
                                          std::to_string(bytes.size()) + "}}"),
                   true);
    RecordingListener listener;
    {
        Vexmoor::Jobs::RefPtr<Agent::Rebase> rebase(new Agent::Rebase(product_.get(), false));
        rebase->SetSource(1);
        rebase->AddUpdateListener(&listener);
        ASSERT_TRUE(rebase->Start());
        // No go signal here: unlike the Updater, the rebase runs through to its end after Start.
        rebase->Wait();
    }
    EXPECT_EQ(listener.Outcome(), std::vector<std::string>{"complete 1"})
        << ReadLogs(logs_.Path(), "AgentErrors");
    pf::Tree after = Installed();
    ASSERT_EQ(after.erase("Data_M3/PC/PKVs/patch-enUS.PKV"), 1u) << "no language patch archive";
    EXPECT_TRUE(after == expected_) << pf::FirstDifference(after, expected_);
    EXPECT_FALSE(fs::exists(folder_ + "/Launcher.db"));
}

}  // namespace
