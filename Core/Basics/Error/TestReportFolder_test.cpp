// Every test of the Core writes its reports below a folder of its own, never into the user's data
// folder: fatal paths in children write error files wherever the user data folder is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class PrivateDataFolder : public testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corebasics-data-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { (void)!system(("rm -rf '" + folder_ + "'").c_str()); }

private:
    std::string folder_;
};

const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new PrivateDataFolder);

}  // namespace
