// What the patch-run tests share: an installer run of a patcher product code in this process, with
// the publisher's patch archive as the bootstrap (installer parameter 1) and a copy of version N as
// the install folder (installer parameter 30), signatures checked against the throwaway key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Packages/Pakvane/SFile.h"
#include "PatchArchiveMaker.h"
#include "System/Prefs/Registry.h"

namespace patch_run_test {

namespace fs = std::filesystem;
namespace pf = Vexmoor::PatchFixture;

class AcceptingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    ElevationResult CreateLink(const ShortcutRequest&) override { return ElevationResult::Done; }
};

// The installer's own files a patch archive carries: its localisation (the keys the tests compare
// stand for themselves) and its product data.
inline pf::ArchiveFiles InstallerFiles(const std::string& productName) {
    return {{"Localization.xml", "<localization>\nError Error\nWarning Warning\n</localization>"},
            {"ProductData.xml", "<product_data>\nDisplayProductName " + productName + "\nProductName " +
                                    productName + "\n</product_data>"}};
}

// The files by name and the delete markers of an archive a run wrote.
struct WrittenArchive {
    pf::Tree files;
    std::set<std::string> markers;
};

inline WrittenArchive ReadWrittenArchive(const std::string& path) {
    WrittenArchive contents;
    uint64_t archive = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), 1000, 0, &archive)) {
        ADD_FAILURE() << path << " does not open";
        return contents;
    }
    PKVEnumerator enumerator;
    EXPECT_LE(enumerator.Open(archive, "", 11).Severity(), kSeverityNote);
    for (;;) {
        std::string name;
        bool marked = false;
        if (enumerator.Enumerate(name, marked).Severity() > kSeverityNote || name.empty()) break;
        const std::string posix = InstallerUtil::ToPosixPath(name);
        if (marked) {
            contents.markers.insert(posix);
            continue;
        }
        void* loaded = nullptr;
        uint32_t size = 0;
        if (Vexmoor::Pakvane::SFileLoadFile(archive, name.c_str(), &loaded, &size, 0, 0)) {
            contents.files[posix].assign(static_cast<const char*>(loaded), size);
            Vexmoor::Pakvane::SFileUnloadFile(loaded);
        } else {
            ADD_FAILURE() << name << " is listed but does not load";
        }
    }
    enumerator.Close();
    Vexmoor::Pakvane::SFileCloseArchive(archive);
    return contents;
}

class PatchRunTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        script_test::ScriptTest::SetUp();
        Vexmoor::Registry::SetFolders(prefs_.Path(), shared_.Path());
        fs::create_directories(dir_.File("app"));
        fs::create_directories(dir_.File("data"));
        // The run's temporary data folder, where the patcher writes its script.
        SetInstallerDataFolders({dir_.File("app") + "/", "English", dir_.File("data") + "/"});
        RegisterProductSpecifics();
        SetInstallerElevation(&elevation_);
        ASSERT_TRUE(SetPatchArchiveKey(pf::ThrowawayKey().KeyText()));
    }
    void TearDown() override {
        ShutdownInstaller();
        DeleteQueuedPaths();
        SetPatchArchiveKey("");
        SetProductSpecificsFactory({});
        SetInstallerElevation(nullptr);
        SetInstallerDataFolders({});
        Vexmoor::Registry::SetFolders("", "");
        script_test::ScriptTest::TearDown();
    }

    // The script the last run wrote.
    std::string Script() const { return installer_test::ReadFile(dir_.File("data/InstallerFileList.xml")); }
    // The install folder, holding the tree.
    std::string Install(const pf::Tree& tree) {
        const std::string folder = dir_.File("Product");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        EXPECT_TRUE(pf::WriteTree(folder, tree));
        return folder;
    }
    // Runs the product code with the archive as the bootstrap and the folder as the install folder,
    // and any further installer parameters (index, text).
    int Run(const std::string& productCode, const std::string& archive, const std::string& folder,
            const std::vector<std::pair<int, std::string>>& parameters = {}) {
        script_test::ResetInstaller();
        SetInstallerParameter(archive.c_str(), 1);
        SetInstallerParameter(folder.c_str(), 30);
        for (const auto& [index, text] : parameters) SetInstallerParameter(text.c_str(), index);
        const int result = RunProductInstallation(productCode, {});
        error_ = GetInstallerMessages().GetMessage(InstallerMessages::kError);
        errorCode_ = GetInstallerMessages().GetErrorCode();
        ShutdownInstaller();
        return result;
    }

    installer_test::TempDir prefs_;
    installer_test::TempDir shared_;
    installer_test::TempDir dir_;
    AcceptingElevation elevation_;
    std::string error_;
    int32_t errorCode_ = 0;
};

}  // namespace patch_run_test
