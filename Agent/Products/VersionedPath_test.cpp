#include "Agent/Products/VersionedPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Shared/AppFinder/GameAppFinder.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Agent::GameAppFinder;
using Vexmoor::File::Testing::TempDir;

// <root>/Agent.app is the stored application; version folders beside it hold their own.
class BuildFolder {
public:
    std::string Application() const { return dir_ / "Agent.app"; }
    void Add(const std::string& folder, const std::string& version) {
        WriteVersion(fs::path(dir_.path()) / folder / "Agent.app", version);
    }
    static void WriteVersion(const fs::path& app, const std::string& version) {
        fs::create_directories(app / "Contents");
        std::ofstream(app / "Contents" / "Info.plist")
            << "<plist version=\"1.0\"><dict><key>VexmoorFileVersion</key><string>" << version
            << "</string></dict></plist>\n";
    }

private:
    TempDir dir_;
};

TEST(VersionedPathRead, CachedUntilForcedAndFromTheNewestChannelBuild) {
    BuildFolder builds;
    BuildFolder::WriteVersion(builds.Application(), "1.2.3.100");
    builds.Add("Agent.beta.140", "1.2.3.140");
    Agent::VersionedPath path(builds.Application());
    EXPECT_EQ(100, path.GetVersion(false, 0)[3]);
    BuildFolder::WriteVersion(builds.Application(), "1.2.3.101");
    EXPECT_EQ(100, path.GetVersion(false, 0)[3]);  // read once
    EXPECT_EQ(101, path.GetVersion(true, 0)[3]);
    EXPECT_EQ(140, path.GetVersion(true, GameAppFinder::kBeta)[3]);
    // No build of the channel: the stored application is read.
    EXPECT_EQ(101, path.GetVersion(true, GameAppFinder::kPublicTest)[3]);
    EXPECT_EQ(builds.Application(), path.GetPath());

    Agent::VersionedPath empty;
    EXPECT_FALSE(empty.GetVersion(false, GameAppFinder::kRetail).IsValid());
}

}  // namespace
