/*
 * Checks which links OpenUrlInSystemBrowser lets out, without starting a real browser. The fixture
 * puts a script named "xdg-open" first on the PATH, and the script writes down what it is handed;
 * the test then compares that record, and the launcher's log, with a table of links. PATH and the
 * working folder belong to the whole process, so both are saved before a test and put back after
 * it.
 */
#include "Launcher/Core/Browser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Launcher/Core/LogPaths.h"
#include "System/File/File.h"
#include "System/Log/Log.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a handler that was never called looks the
// same as one that recorded nothing.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A recording "xdg-open" first on the PATH, and a folder for the launcher's log.
class BrowserTest : public testing::Test {
protected:
    void SetUp() override {
        // One folder for the whole run: the log path is made once.
        static const fs::path folder = [] {
            // mkdtemp writes the name it chose over the X's, so the string has to be writable.
            std::string pattern = (fs::temp_directory_path() / "browser-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            return fs::path(pattern);
        }();
        folder_ = folder;
        // TearDown deletes the folder while the static path lives on, so a later SetUp has to make
        // it again.
        fs::create_directories(folder_);
        fs::remove(folder_ / "opened");
        std::ofstream(folder_ / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (folder_ / "opened").string() << "'\n";
        fs::permissions(folder_ / "xdg-open", fs::perms(0755));
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
        // The launcher's log lies in its working folder: here the test's, for the whole run.
        savedCwd_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        Vexmoor::Log::CloseAllFiles(0);
        fs::current_path(savedCwd_);
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::string savedPath_;
    fs::path savedCwd_;
};

TEST_F(BrowserTest, OnlyWebLinksReachTheDesktopHandler) {
    struct Case {
        const char* url;
        bool opened;
        const char* handed;  // what the handler receives
    } cases[] = {
        {"https://x.example/a b", true, "https://x.example/a%20b"},
        {"HTTP://X.example/", true, "http://x.example/"},
        {"file:///etc/passwd", false, nullptr},
        {"javascript:alert(1)", false, nullptr},
        {"vexmoor://launch", false, nullptr},
        {"", false, nullptr},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Kestrin::OpenUrlInSystemBrowser(QUrl(c.url)), c.opened);
        if (c.handed) expected += std::string(c.handed) + "\n";
    }
    EXPECT_EQ(ReadText(folder_ / "opened"), expected);
    Vexmoor::Log::CloseAllFiles(0);
    // Outside a bundle the program's folder stands for the bundle.
    char bundle[1024];
    ASSERT_TRUE(Vexmoor::File::GetAppBundlePath(bundle, sizeof bundle));
    const std::string path = Kestrin::GetLogFilePath();
    const std::string ending = "/Logs/" + fs::path(bundle).filename().string() + ".log";
    // A path shorter than the ending would wrap the unsigned subtraction below and make substr
    // throw.
    ASSERT_GE(path.size(), ending.size());
    EXPECT_EQ(path.substr(path.size() - ending.size()), ending);
    const std::string log = ReadText(Kestrin::GetLogFilePath());
    EXPECT_NE(log.find("Refused to open file:///etc/passwd"), std::string::npos) << log;
    EXPECT_NE(log.find("Refused to open vexmoor://launch"), std::string::npos) << log;
}

}  // namespace
