/*
 * Exercises the store against real files in a temporary folder that each test gets for itself.
 * Values are written through one store and read through another on the same path, which shows that
 * the file, not the object, holds the state. Further tests cover unusable domains, a damaged file
 * and the domain taken from a bundle.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Vexmoor::Platform::Foundation::PlistValue;
using Vexmoor::Platform::Foundation::UserDefaults;

class UserDefaultsTest : public ::testing::Test {
protected:
    // mkdtemp fills in the pattern in place and creates the folder, so tests do not see each
    // other's files.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "defaultsXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string folder_;
};

TEST_F(UserDefaultsTest, ValuesSurviveAnotherStoreAndTheFileIsTheOwners) {
    UserDefaults defaults("com.vexmoor.error", folder_);
    ASSERT_TRUE(defaults.IsUsable());
    EXPECT_EQ(defaults.Path(), folder_ + "/com.vexmoor.error.plist");
    EXPECT_FALSE(defaults.GetString("UserUUID"));
    ASSERT_TRUE(defaults.SetString("UserUUID", "0A1B"));
    ASSERT_TRUE(defaults.Set("DisableExceptionHandler", PlistValue::Boolean(true)));
    // Made before the later Remove and Set calls, yet it sees their effect, because each getter
    // reads the file again.
    const UserDefaults again("com.vexmoor.error", folder_);
    EXPECT_EQ(again.GetString("UserUUID").value_or(""), "0A1B");
    EXPECT_TRUE(again.GetBoolean("DisableExceptionHandler"));
    EXPECT_FALSE(again.GetBoolean("UserUUID")) << "a string is no boolean";
    EXPECT_TRUE(again.GetBoolean("Missing", true));
    struct stat st;
    ASSERT_EQ(::stat(defaults.Path().c_str(), &st), 0);
    // The mask leaves out the file-type bits, so only the permissions are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(defaults.Remove("UserUUID"));
    EXPECT_FALSE(again.GetString("UserUUID"));
    EXPECT_TRUE(defaults.Remove("UserUUID")) << "gone already";
    // An integer other than zero reads as true.
    ASSERT_TRUE(defaults.Set("Count", PlistValue::Integer(2)));
    EXPECT_TRUE(again.GetBoolean("Count"));
}

TEST_F(UserDefaultsTest, UnusableDomainsAndDamagedFiles) {
    // None of these domains can name a file, so writing is refused and reading finds nothing.
    for (const char* domain : {"", "a/b", "..", "."}) {
        UserDefaults defaults(domain, folder_);
        EXPECT_FALSE(defaults.IsUsable()) << domain;
        EXPECT_FALSE(defaults.SetString("k", "v")) << domain;
        EXPECT_FALSE(defaults.GetString("k")) << domain;
    }
    // The file exists but does not parse, so it reads as empty and the first write replaces it.
    std::ofstream(folder_ + "/broken.plist") << "not a property list";
    UserDefaults broken("broken", folder_);
    EXPECT_FALSE(broken.GetString("k"));
    EXPECT_TRUE(broken.SetString("k", "v")) << "a damaged file is written anew";
    EXPECT_EQ(broken.GetString("k").value_or(""), "v");
}

TEST_F(UserDefaultsTest, DomainOfABundle) {
    // The space in the bundle's name checks that the path is used as it stands.
    const std::string bundle = folder_ + "/Vexmoor Error.app";
    fs::create_directories(bundle + "/Contents");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.vexmoor.error</string></dict></plist>\n";
    EXPECT_EQ(UserDefaults::DomainForBundle(bundle), "com.vexmoor.error");
    // Without an identifier: the running program's name.
    EXPECT_EQ(UserDefaults::DomainForBundle(folder_ + "/none.app"), "VexmoorFoundation_tests");
}

}  // namespace
