// The local patch and rebase components in a process of their own, killed (-9) while the real
// engine installs the third game's patch: once the killed run is put right from its record, as the
// Agent does when it starts again, the product folder holds version N or N+1 byte for byte, the
// Updates archive is still there, and the next run completes. The kill points are the n-th write or
// rename below the game's data, where the preloaded pause library holds the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Testing/JsonText.h"
#include "KilledChild.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "PatchArchiveMaker.h"
#include "System/Hash/MD5.h"

namespace {

namespace fs = std::filesystem;
namespace pf = Vexmoor::PatchFixture;

using Child = pf::KilledChild;
using pf::WaitFor;

std::string Plist(int32_t build) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>VexmoorFileVersion</key>\n\t<string>1.0.0." +
           std::to_string(build) + "</string>\n</dict>\n</plist>\n";
}

class UpdateComponentReliabilityTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.File("Games"));
        folder_ = fs::canonical(dir_.File("Games")).string() + "/M3";
        journals_ = dir_.File("journals");
        fs::create_directories(journals_);
        pf::TreeSpec spec;
        spec.seed = 21;
        spec.files = 300;
        spec.changed = 240;
        spec.removed = 20;
        spec.added = 30;
        spec.folder = "Data_M3/PC/";
        versions_ = pf::MakeVersions(spec);
        versions_.before["Game.app/Contents/Info.plist"] = Plist(30);
        versions_.after["Game.app/Contents/Info.plist"] = Plist(31);
        for (const char* name : {"enUS_Audio.PKV", "enUS_Text.PKV"}) {
            versions_.before[std::string("Data_M3/PC/PKVs/") + name] = std::string("archive ") + name;
            versions_.after[std::string("Data_M3/PC/PKVs/") + name] = std::string("archive ") + name;
        }
        pf::PatchArchiveSpec patch;
        patch.group = "enUS";
        // Every file loose: the run patches the folder itself, whose state the journal keeps.
        patch.options = {"PatchVersion Morrik III 1.0.0.31", "TargetVersion 1.0.0.31"};
        patch.extraFiles = {
            {"Localization.xml", "<localization>\nError Error\n</localization>"},
            {"ProductData.xml",
             "<product_data>\nDisplayProductName Morrik III\nProductName Morrik III\n</product_data>"}};
        made_ = pf::MakePatchArchive(versions_, patch);
        archivePath_ = dir_.File("m3-30-31-OSX-patch.PKV");
        ASSERT_TRUE(pf::WriteArchive(archivePath_, made_.files));
    }
    void InstallN() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        ASSERT_TRUE(pf::WriteTree(folder_, versions_.before));
    }
    std::string Record(const std::string& extra) const {
        return R"({"install_dir": )" + AgentTest::Quoted(folder_) +
               R"(, "product": "m3", "updater_product": "m3_patch", "binary_version_path": "Game.app",
               "installed_locales": ["enUS"], "current_version": 31)" +
               extra + "}";
    }
    std::vector<std::string> Arguments(const std::string& mode, const std::string& record) const {
        return {UPDATE_COMPONENT_CHILD, mode, record, journals_, pf::ThrowawayKey().KeyText()};
    }
    std::string RunChild(const std::string& mode, const std::string& record) {
        const std::string output = dir_.File("out-" + mode + std::to_string(++runs_));
        Child child(Arguments(mode, record), {}, output);
        EXPECT_TRUE(child.Started());
        child.Wait();
        return installer_test::ReadFile(output);
    }
    // The product's tree without the language archive the run writes and the component's downloads.
    pf::Tree Installed() const {
        pf::Tree tree = pf::ReadTree(folder_);
        tree.erase("Data_M3/PC/PKVs/patch-enUS.PKV");
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind("Updates/", 0) == 0 || it->first.rfind("patches/", 0) == 0 ? tree.erase(it)
                                                                                            : ++it;
        return tree;
    }
    // Kills a run at each point, recovers, and checks the folder and the next run.
    void KillAndRecover(const std::string& mode, const std::string& record,
                        const std::function<void()> prepare, const std::string& keptFile) {
        const char* points[] = {"write:1", "write:150", "rename:60"};
        for (const char* point : points) {
            SCOPED_TRACE(point);
            ASSERT_NO_FATAL_FAILURE(InstallN());
            prepare();
            const std::string mark = dir_.File("paused" + std::to_string(++runs_));
            const std::string output = dir_.File("killed" + std::to_string(runs_));
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            Child child(Arguments(mode, record),
                        {"LD_PRELOAD=" INSTALL_PAUSE_LIBRARY, "INSTALL_PAUSE_FOLDER=" + folder_ + "/Data_M3",
                         "INSTALL_PAUSE_AT=" + std::string(point), "INSTALL_PAUSE_MARK=" + mark,
                         std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                             ":verify_asan_link_order=0"},
                        output);
            ASSERT_TRUE(child.Started());
            ASSERT_TRUE(WaitFor([&] { return fs::exists(mark) || child.Exited(); }));
            EXPECT_TRUE(fs::exists(mark))
                << "the run never reached " << point << ": " << installer_test::ReadFile(output);
            child.Kill();

            const std::string recovered = RunChild("recover", record);
            EXPECT_NE(recovered.find("RECOVERED 1"), std::string::npos) << recovered;
            const pf::Tree after = Installed();
            const bool isN = after == versions_.before, isNext = after == versions_.after;
            EXPECT_TRUE(isN || isNext) << "against N: " << pf::FirstDifference(after, versions_.before)
                                       << "; against N+1: " << pf::FirstDifference(after, versions_.after);
            if (!keptFile.empty()) {
                EXPECT_TRUE(fs::exists(keptFile)) << keptFile;
            }
            if (isN) {
                const std::string again = RunChild(mode, record);
                EXPECT_NE(again.find("CALL complete"), std::string::npos) << again;
                const pf::Tree patched = Installed();
                EXPECT_TRUE(patched == versions_.after) << pf::FirstDifference(patched, versions_.after);
            }
        }
    }

    installer_test::TempDir dir_;
    std::string folder_, journals_, archivePath_;
    pf::Versions versions_;
    pf::PatchArchive made_;
    int runs_ = 0;
};

TEST_F(UpdateComponentReliabilityTest, ALocalPatchKilledWhileItInstallsLeavesNOrNPlusOne) {
    const std::string updates = folder_ + "/Updates/m3-30-31-OSX-patch.PKV";
    KillAndRecover(
        "updater", Record(""),
        [&] {
            fs::create_directories(folder_ + "/Updates");
            fs::copy_file(archivePath_, updates, fs::copy_options::overwrite_existing);
        },
        updates);
}

TEST_F(UpdateComponentReliabilityTest, ARebaseKilledWhileItInstallsLeavesNOrNPlusOne) {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    const std::string bytes = installer_test::ReadFile(archivePath_);
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    const std::string name = "m3-base-" + Agent::DigestText(digest) + ".PKV";
    nginx.WriteDocument(name, bytes);
    const std::string record = Record(R"(, "rebase_info": {"patch_path": "patches/m3-base.PKV", "uri": )" +
                                      AgentTest::Quoted(nginx.Url("/" + name)) + R"(, "patch_size": )" +
                                      std::to_string(bytes.size()) + "}");
    KillAndRecover(
        "rebase", record, [] {}, "");
}

}  // namespace
