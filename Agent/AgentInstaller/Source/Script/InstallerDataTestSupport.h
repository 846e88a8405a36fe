// Helpers of the installer-data and disc tests: archives written by the archive library, volumes
// made of temporary folders, and a clean slate of the process-wide installer-data state.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"
#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/File.h"

namespace installer_data_test {

using Files = std::vector<std::pair<std::string, std::string>>;

inline void MakeArchive(const std::string& path, const Files& files) {
    using namespace Vexmoor::Pakvane;
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
    for (const auto& [name, bytes] : files) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name.c_str(), uint32_t(bytes.size()), 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(h));
}

// Folders standing in for ejectable volumes; volumes may come and go while another thread looks.
class FolderVolumes : public VolumeSource {
public:
    FolderVolumes() { SetVolumeSource(this); }
    ~FolderVolumes() override { SetVolumeSource(nullptr); }
    std::vector<EjectableVolume> ListEjectableVolumes() override {
        std::lock_guard<std::mutex> guard(lock_);
        return volumes_;
    }
    bool IsOnEjectableVolume(const std::string& path) override {
        std::lock_guard<std::mutex> guard(lock_);
        for (const EjectableVolume& v : volumes_)
            if (path.rfind(v.mountPath, 0) == 0) return true;
        return false;
    }
    void Add(const std::string& name, const std::string& folder) {
        Vexmoor::File::CreateDirectory(folder.c_str(), true, false);
        std::lock_guard<std::mutex> guard(lock_);
        volumes_.push_back({name, folder + "/"});
    }

private:
    std::mutex lock_;
    std::vector<EjectableVolume> volumes_;
};

// A clean installer with its data state reset, temporary folders below the test's own folder.
class InstallerDataTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Reset();
        SetTemporaryItemsFolder(dir.File("TemporaryItems"));
    }
    void TearDown() override {
        Reset();
        SetTemporaryItemsFolder("");
        ScriptTest::TearDown();
    }
    static void Reset() {
        ForgetInstallerTemporaryDataFolder();
        ResetUnpackTable();
        ResetInstallerDataFolders();
        SetInstallerBundlePath("");
    }
    installer_test::TempDir dir;
};

}  // namespace installer_data_test
