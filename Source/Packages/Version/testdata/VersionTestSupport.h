// Helpers for the version-component tests: a private temporary folder, files and bundles in
// it, and the preference store redirected into it. Only tests include this.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "System/Prefs/Registry.h"

namespace VersionTest {

using Bytes = std::vector<uint8_t>;

inline std::string Describe(const std::string& program, const std::string& name, const std::string& version) {
    return "<components><component><product>" + program + "</product><name>" + name + "</name><version>" +
           version + "</version></component></components>";
}

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-version-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The preference store lives in the folder too, so tests see only their own keys.
        std::filesystem::create_directories(root_ + "/prefs");
        std::filesystem::create_directories(root_ + "/shared");
        Vexmoor::Registry::SetFolders(root_ + "/prefs", root_ + "/shared");
    }
    void TearDown() override {
        Vexmoor::Registry::SetFolders("", "");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    std::string Write(const std::string& relative, const std::string& bytes) {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }
    std::string Write(const std::string& relative, const Bytes& bytes) {
        return Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    std::string Folder(const std::string& relative) {
        const std::string path = Path(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    // A bundle folder whose Contents/Resources holds the component description.
    std::string Bundle(const std::string& relative, const std::string& description) {
        Write(relative + "/Contents/Resources/VexmoorComponent.xml", description);
        return Path(relative);
    }
    // Stores `folder` (made when missing) as the install path of a key.
    void SetInstallPath(const char* keyPath, uint32_t scope, const std::string& folder) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(keyPath, "InstallPath", scope, folder.c_str()));
    }

    std::string root_;
};

}  // namespace VersionTest
