/*
 * Checks the search for ejectable volumes, the ejectable test on a path and the reading of the
 * file-creation mask. Temporary folders play the discs through a volume source that installs
 * itself for its own lifetime, so no real media are needed. The system's mounts are tried
 * separately, with a check function that the test supplies.
 */
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "System/File/File.h"

namespace {

using installer_test::TempDir;
using installer_test::WriteFile;

// Volumes made of temporary folders: the first `ejectable` of them count as ejectable.
class FolderVolumes : public VolumeSource {
public:
    FolderVolumes() { SetVolumeSource(this); }
    // Leaving the source installed would keep a global pointer to a destroyed object.
    ~FolderVolumes() override { SetVolumeSource(nullptr); }
    std::vector<EjectableVolume> ListEjectableVolumes() override { return volumes; }
    bool IsOnEjectableVolume(const std::string& path) override {
        // A prefix match is enough because the test gives each mountPath a trailing "/":
        // "/t/DISC1/" matches "/t/DISC1/setup.dat" but not "/t/DISC10/x".
        for (const EjectableVolume& v : volumes)
            if (path.rfind(v.mountPath, 0) == 0) return true;
        return false;
    }
    std::vector<EjectableVolume> volumes;
};

TEST(InstallerVolumes, FindEjectableVolumeByNameAndContents) {
    TempDir dir;
    for (const char* name : {"DISC1", "Other"})
        ASSERT_TRUE(Vexmoor::File::CreateDirectory(dir.File(name).c_str(), true, false));
    ASSERT_TRUE(Vexmoor::File::CreateDirectory(dir.File("Other/Installer").c_str(), true, false));
    WriteFile(dir.File("Other/Installer/ProductData.xml"), "<x/>");
    FolderVolumes source;
    EXPECT_EQ(FindEjectableVolume("", ""), "") << "no ejectable volume";
    source.volumes = {{"DISC1", dir.File("DISC1") + "/"}, {"Other", dir.File("Other") + "/"}};
    const std::string disc1 = InstallerUtil::ToInstallerPath(dir.File("DISC1") + "/");
    const std::string other = InstallerUtil::ToInstallerPath(dir.File("Other") + "/");
    struct Case {
        const char* name;
        const char* subPath;
        std::string result;
    };
    // The first row gives DISC1 because it is listed first. The third passes over it, as only
    // Other holds the file, and the fourth shows that name and contents must match on the same
    // volume.
    const Case cases[] = {
        {"", "", disc1},
        {"disc1", "", disc1},
        {"", "Installer\\ProductData.xml", other},
        {"DISC1", "Installer\\ProductData.xml", ""},
        {"Missing", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindEjectableVolume(c.name, c.subPath), c.result) << c.name << c.subPath;

    WriteFile(dir.File("DISC1/setup.dat"), "x");
    WriteFile(dir.File("local.dat"), "x");
    EXPECT_TRUE(InstallerUtil::IsOnEjectableMedia(dir.File("DISC1/setup.dat")));
    EXPECT_FALSE(InstallerUtil::IsOnEjectableMedia(dir.File("local.dat")));
    EXPECT_TRUE(InstallerUtil::IsOnEjectableMedia(dir.File("not-there")))
        << "anything but a file counts as a disc";
}

TEST(InstallerVolumes, SystemMountsNeedTheRemovableCheck) {
    SetVolumeSource(nullptr);
    SetRemovableVolumeCheck(nullptr);
    EXPECT_EQ(FindEjectableVolume("", ""), "");
    // Every mount but the root counts as removable here: the mounts are read and named.
    SetRemovableVolumeCheck([](const char* path) { return std::string(path) == "/proc"; });
    EXPECT_EQ(FindEjectableVolume("PROC", ""), "\\proc\\");
    SetRemovableVolumeCheck(nullptr);
}

TEST(InstallerVolumes, FileCreationMaskIsReadNotChanged) {
    // umask returns the old mask while setting the new one, so this one call both saves the
    // process's mask and sets 027.
    const mode_t before = ::umask(027);
    EXPECT_EQ(ClearFileCreationMask(), mode_t(027));
    // The second call tells a pure read from one that leaves another mask behind.
    EXPECT_EQ(ClearFileCreationMask(), mode_t(027));
    ::umask(before);
}

}  // namespace
