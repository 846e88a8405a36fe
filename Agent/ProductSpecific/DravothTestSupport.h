// Helpers of the role-playing game's tests: a clean installer with the registry under temporary
// folders, install folders made of empty marker files, game bundles of a chosen version, and a
// file-layer spy that counts the requests the code makes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/ProductSpecific/DravothProductSpecific.h"
#include "Packages/Version/ComponentRegistry.h"
#include "System/File/FileStack.h"
#include "System/Prefs/Registry.h"

namespace drv_test {

namespace fs = std::filesystem;
using installer_test::TempDir;

// Empty marker files below the root, named in the installer's form ("Data\\deDE\\x.PKV").
inline void Touch(const std::string& root, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::string path = root + "/" + InstallerUtil::ToPosixPath(file);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path).flush();
    }
}

inline void MakeFolders(const std::string& root, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
        fs::create_directories(root + "/" + InstallerUtil::ToPosixPath(folder));
}

// The game's bundle in the folder, reporting the version ("5.0.0.0").
inline void MakeGame(const std::string& folder, const char* version) {
    const std::string contents = folder + "/" + DRV::kApplicationName + "/Contents";
    fs::create_directories(contents);
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>VexmoorFileVersion</key><string>" << version << "</string>\n</dict>\n</plist>\n";
}

inline bool IsSet(const std::string& name) {
    return GetConditions().IsSet(name.c_str());
}

inline void Set(const std::string& name, bool on = true) {
    GetConditions().SetSystem(name.c_str(), on);
}

// Counts every request that reaches the file layer while it is pushed.
class FileSpy {
public:
    FileSpy() {
        calls() = 0;
        Vexmoor::File::PushLayer(Vexmoor::File::GetStackRoot(), &Table());
    }
    ~FileSpy() { Vexmoor::File::RemoveTopLayer(&Table()); }
    FileSpy(const FileSpy&) = delete;
    FileSpy& operator=(const FileSpy&) = delete;
    int Calls() const { return calls(); }

private:
    static std::atomic<int>& calls() {
        static std::atomic<int> count{0};
        return count;
    }
    static bool CountAndPassDown(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request) {
        ++calls();
        return Vexmoor::File::DispatchBelow(cursor, request);
    }
    static const Vexmoor::File::OperationTable& Table() {
        static const Vexmoor::File::OperationTable table = [] {
            Vexmoor::File::OperationTable t{};
            for (auto& entry : t.entries) entry = &CountAndPassDown;
            return t;
        }();
        return table;
    }
};

// The installer reset, the registry under the test's folders, and the localisation keys of the
// game's messages standing for themselves, braces and all.
class DRVTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ClearLocaleLists();
        Vexmoor::Registry::SetFolders(prefs_.Path(), shared_.Path());
        InstallerUtil::ClearLocationCaches();
        Version::ComponentRegistry::Destroy();
        for (const char* key :
             {"ContactTechSupport", "NoLanguagesInstalled", "InvalidProductCode", "ProductCodesMismatch",
              "%sExpectedVersion%d.%d.%d.%d", "%sExpectedVersion%d.%d.%d.%dOrNewer",
              "%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d",
              "%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d",
              "InstallationIsLocale%sButPatchIsForLocale%s", "Pretty_deDE", "Pretty_enUS", "Pretty_frFR"})
            GetInstallerLocalization().Set(key, (std::string("{") + key + "}").c_str());
        GetPageLocalization().Clear();
        GetPageLocalization().Set("DravothRealmsNotInstalled", "The game is not installed.");
        GetPageLocalization().Set("AlreadyInstalled", "This language is installed already.");
    }
    void TearDown() override {
        GetPageLocalization().Clear();
        InstallerUtil::ClearLocationCaches();
        Version::ComponentRegistry::Destroy();
        Vexmoor::Registry::DeleteKey(DRV::kRegistryKey, DRV::kRegistryFlags);
        Vexmoor::Registry::Flush();
        Vexmoor::Registry::SetFolders("", "");
        ClearLocaleLists();
        ScriptTest::TearDown();
    }
    // The installer's reset keeps the run's locale lists; a test's lists must not reach the next.
    static void ClearLocaleLists() {
        GetInstallerState().allowedNames.clear();
        GetInstallerState().installLocales.clear();
    }
    // The game recorded at the folder, as the product data's "BaseInstallRegistryKey" names it.
    static void RecordGame(const std::string& folder) {
        ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(DRV::kRegistryKey, DRV::kInstallPathValue,
                                                    DRV::kRegistryFlags, folder.c_str()));
        GetInstallerProductData().Set("BaseInstallRegistryKey", "Dravoth Realms/InstallPath");
    }
    bool NothingWritten() const { return fs::is_empty(prefs_.Path()) && fs::is_empty(shared_.Path()); }

    installer_test::TempDir prefs_;
    installer_test::TempDir shared_;
    installer_test::TempDir game_;
    // The game's folder in the installer's form, with its trailing separator.
    std::string Root() const { return InstallerUtil::ToInstallerPath(game_.Path() + "/"); }
};

}  // namespace drv_test
