#include "Reporters/VexmoorError/Report/ReporterPlatform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(LaunchApplication, SplitsTheCommandLine) {
    struct Case {
        const char* text;
        Words words;
    };
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"'x\"y'", {"xy"}},
        {"a\\ b", {"a b"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\x\"", {"a\\x"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a b  ", {"a", "b", ""}},
        {"  a\t\tb", {"a", "b"}},
        {"'it''s'", {"its"}},
        {"a\\", {"a\\"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.words) << c.text;
}

TEST(LaunchApplication, StartsTheProgramWithTheWords) {
    EXPECT_FALSE(LaunchApplication(nullptr));
    EXPECT_FALSE(LaunchApplication(""));
    std::string pattern = (std::filesystem::temp_directory_path() / "launchXXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string out = folder + "/words.txt";
    const std::string program = folder + "/Recorder App/Contents/MacOS/Recorder";
    fs::create_directories(fs::path(program).parent_path());
    std::ofstream(folder + "/Recorder App/Contents/Info.plist")
        << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
           "<string>Recorder</string></dict></plist>\n";
    std::ofstream(program) << "#!/bin/sh\nfor w in \"$@\"; do printf '[%s]' \"$w\"; done > \"" + out +
                                  ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n";
    ::chmod(program.c_str(), 0755);
    const std::string command = "\"" + folder + "/Recorder App\" one \"two words\" 'it''s' \"\" ";
    ASSERT_TRUE(LaunchApplication(command.c_str()));
    // Wait for the program's own record: it renames it into place when complete.
    for (int i = 0; i < 6000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    const std::string words((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(words, "[one][two words][its][][]");
    EXPECT_FALSE(LaunchApplication((folder + "/missing-program arg").c_str()));
    fs::remove_all(folder);
}

TEST(GetExeDirectory, EndsWithASlashAndNeverOverruns) {
    char buffer[4096];
    ASSERT_TRUE(GetExeDirectory(buffer, sizeof buffer));
    const std::string folder = buffer;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
    char small[6];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(GetExeDirectory(small, sizeof small));
    EXPECT_EQ(std::string(small), folder.substr(0, 5));
    EXPECT_FALSE(GetExeDirectory(nullptr, 10));
    EXPECT_TRUE(FileExists("/etc/passwd"));
    EXPECT_FALSE(FileExists("/etc"));
    EXPECT_FALSE(FileExists(nullptr));
}

}  // namespace
