#include "Agent/Settings/LocalSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Agent/Log/LogFolder.h"
#include "Agent/Settings/Settings.h"

namespace Agent {
namespace {

namespace fs = std::filesystem;

class LocalSettingsTest : public testing::Test {
public:
    LocalSettingsTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "localsettingsXXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        chmod(folder_.c_str(), 0755);
        path_ = (folder_ / kLocalSettingsFileName).string();
    }
    ~LocalSettingsTest() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void Write(const std::string& text, mode_t mode = 0644) {
        std::ofstream(path_, std::ios::trunc) << text;
        chmod(path_.c_str(), mode);
    }
    std::string Key(Settings& store) {
        return Settings::GetString(store, Settings::kArchiveSignatureKey, "(built in)");
    }

    AgentTest::ScopedLogFolder logs_;
    fs::path folder_;
    std::string path_;
};

TEST_F(LocalSettingsTest, TheKeyLineIsTakenAndNothingElse) {
    Write(
        "# the publisher's key\n\n  archive_signature_key = 00ff/01000100/ARCHIVE \r\nListenPortMin=7000\nno "
        "equals\n");
    Settings store;
    std::string why = "stale";
    EXPECT_TRUE(ReadLocalSettingsFile(path_, store, &why));
    EXPECT_EQ(why, "");
    EXPECT_EQ(Key(store), "00ff/01000100/ARCHIVE");
    // Only what a downloaded document may not set comes from here.
    EXPECT_EQ(Settings::GetString(store, "ListenPortMin", "none"), "none");

    // A value stored before (a default read earlier) is replaced.
    Settings read;
    EXPECT_EQ(Key(read), "(built in)");
    EXPECT_TRUE(ReadLocalSettingsFile(path_, read));
    EXPECT_EQ(Key(read), "00ff/01000100/ARCHIVE");
}

// A file that someone other than the Agent's user or root could have written chooses nothing.
TEST_F(LocalSettingsTest, AFileOthersCouldWriteIsRefused) {
    struct Case {
        const char* name;
        std::function<void(LocalSettingsTest&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"group may write", [](LocalSettingsTest& t) { t.Write("archive_signature_key=k\n", 0664); },
         "the file may be written by others"},
        {"anyone may write", [](LocalSettingsTest& t) { t.Write("archive_signature_key=k\n", 0646); },
         "the file may be written by others"},
        {"folder anyone may write",
         [](LocalSettingsTest& t) {
             t.Write("archive_signature_key=k\n");
             chmod(t.folder_.c_str(), 01777);
         },
         "its folder may be written by others"},
        {"a link",
         [](LocalSettingsTest& t) {
             std::ofstream(t.folder_ / "elsewhere") << "archive_signature_key=k\n";
             fs::create_symlink(t.folder_ / "elsewhere", t.path_);
         },
         "it is a link"},
        {"a folder", [](LocalSettingsTest& t) { fs::create_directory(t.path_); }, "it is no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        chmod(folder_.c_str(), 0755);
        c.make(*this);
        Settings store;
        std::string why;
        EXPECT_FALSE(ReadLocalSettingsFile(path_, store, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(Key(store), "(built in)");
    }
    chmod(folder_.c_str(), 0755);
}

TEST_F(LocalSettingsTest, AFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    Write("archive_signature_key=k\n");
    ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    Settings store;
    std::string why;
    EXPECT_FALSE(ReadLocalSettingsFile(path_, store, &why));
    EXPECT_EQ(why, "the file belongs to user 65534");
    ASSERT_EQ(chown(path_.c_str(), 0, 0), 0);
    ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ReadLocalSettingsFile(path_, store, &why));
    EXPECT_EQ(why, "its folder belongs to user 65534");
    EXPECT_EQ(Key(store), "(built in)");
}

TEST_F(LocalSettingsTest, AMissingFileIsNoFault) {
    Settings store;
    std::string why = "stale";
    EXPECT_FALSE(ReadLocalSettingsFile(path_, store, &why));
    EXPECT_EQ(why, "");
    EXPECT_EQ(Key(store), "(built in)");
}

}  // namespace
}  // namespace Agent
