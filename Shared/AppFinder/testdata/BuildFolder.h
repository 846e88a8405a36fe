// A test folder of side-by-side builds, for the tests of the build finder and of its users.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "System/File/FileTestSupport.h"

namespace Agent::Testing {

// A folder of side-by-side builds: <root>/Agent.app is the stored application, and every version
// folder holds an Agent.app of its own with the version in its Info.plist.
class BuildFolder {
public:
    std::string Application() const { return dir_ / "Agent.app"; }
    std::string Path(const std::string& name) const { return dir_ / name; }
    // A version folder holding the application (or, with asFile, a file of that name).
    std::string Add(const std::string& folder, const std::string& version = "1.0.0.1", bool asFile = false) {
        const std::filesystem::path app = std::filesystem::path(dir_.path()) / folder / "Agent.app";
        if (asFile) {
            std::filesystem::create_directories(app.parent_path());
            std::ofstream(app) << "x";
        } else {
            WriteVersion(app, version);
        }
        return app.string();
    }
    static void WriteVersion(const std::filesystem::path& app, const std::string& version) {
        std::filesystem::create_directories(app / "Contents");
        std::ofstream(app / "Contents" / "Info.plist")
            << "<plist version=\"1.0\"><dict><key>VexmoorFileVersion</key><string>" << version
            << "</string></dict></plist>\n";
    }
    void Age(const std::string& app, std::chrono::hours age) {
        std::filesystem::last_write_time(app, std::filesystem::file_time_type::clock::now() - age);
    }

private:
    Vexmoor::File::Testing::TempDir dir_;
};

}  // namespace Agent::Testing
