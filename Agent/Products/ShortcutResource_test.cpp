// Shortcuts from a running Agent: POST /createshortcut puts a link to the product's shortcut target
// on the desktop of a temporary home, under the title cut to a file name, and nowhere else.
#include "Agent/Products/ShortcutResource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Agent/Testing/ProductAgent.h"
#include "Platform/Foundation/DesktopEntry.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::HttpReply;
using AgentTest::Parsed;
using AgentTest::Quoted;

class ShortcutTest : public AgentTest::ProductAgentTest {
protected:
    ShortcutTest() {
        home_ = layout_.Root() / "home";
        desktop_ = home_ / "Desktop";
        fs::create_directories(desktop_);
        environment_.push_back("HOME=" + home_.string());
        folder_ = Folder("One");
        // No shortcut_target_path: the game's program with " Launcher" before its extension.
        target_ = folder_ + "/Game Launcher.app";
        fs::create_directories(target_ + "/Contents");
    }

    HttpReply Shortcut(const std::string& body) { return Post("/createshortcut", body); }
    HttpReply Titled(const std::string& title) {
        return Shortcut(R"({"uid": "g1", "title": )" + Quoted(title) + "}");
    }
    // Where the alias at the path leads; empty when it is none.
    static std::string AliasTarget(const fs::path& path) {
        const std::string data = AgentTest::ReadFile(path);
        return Vexmoor::Platform::Foundation::ReadDesktopEntryTarget(data.data(), data.size());
    }
    static std::set<std::string> Names(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path home_;
    fs::path desktop_;
    std::string folder_;
    std::string target_;
};

TEST_F(ShortcutTest, TheTitleNamesALinkOnTheDesktopToTheShortcutTarget) {
    Start({{"g1", R"({"product": "tvx", "binary_launch_path": "Game.app", "install_dir": )" +
                      Quoted(folder_) + "}"},
           {"g2", R"({"product": "tvx", "install_dir": )" + Quoted(Folder("Two")) +
                      R"(, "shortcut_target_path": "Missing.app"})"}});
    struct Case {
        const char* title;
        const char* link;  // null: nothing is made
    };
    const Case cases[] = {
        {"Game: X", "Game"},   {"Plain Title", "Plain Title"},
        {"Star*Gate", "Star"}, {"a\\b", "a"},  // the path layer reads a back slash as a separator
        {":Game", nullptr},    {"", nullptr},
        {".", nullptr},        {"..", nullptr},
        {"..\\x", nullptr},    {"../x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const HttpReply reply = Titled(c.title);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json, Parsed(c.link != nullptr ? R"({"error": 0})" : R"({"error": 2400})"))
            << reply.body;
        if (c.link != nullptr) {
            EXPECT_EQ(AliasTarget(desktop_ / c.link), target_);
        }
    }
    // Nothing but the links, and nothing outside the desktop.
    EXPECT_EQ(Names(desktop_), (std::set<std::string>{"Game", "Plain Title", "Star", "a"}));
    EXPECT_FALSE(fs::exists(home_ / "x"));
    EXPECT_FALSE(fs::exists(layout_.Root() / "x"));

    // A target that is not there gets no link.
    EXPECT_EQ(Shortcut(R"({"uid": "g2", "title": "Other"})").json, Parsed(R"({"error": 2400})"));
    EXPECT_FALSE(fs::exists(desktop_ / "Other"));
}

TEST_F(ShortcutTest, AFileAtThePathIsReplacedByTheLinkMadeTwice) {
    Start({{"g1", R"({"product": "tvx", "binary_launch_path": "Game.app", "install_dir": )" +
                      Quoted(folder_) + "}"}});
    std::ofstream(desktop_ / "Game") << "an older file";
    EXPECT_EQ(Titled("Game").json, Parsed(R"({"error": 0})"));
    EXPECT_EQ(AliasTarget(desktop_ / "Game"), target_);
    // Both folder kinds are the desktop here: the link went to that one path twice.
    const std::string line = "Executing operation: create_link target=\"" + target_ + "\" link=\"" +
                             (desktop_ / "Game").string() + "\" workingDir=\"" + folder_ + "/\"\n";
    EXPECT_TRUE(agent_->WaitForOutputCount(line, 2)) << agent_->Output();

    // A folder of that name is never replaced.
    fs::create_directories(desktop_ / "Folder" / "inside");
    EXPECT_EQ(Titled("Folder").json, Parsed(R"({"error": 2400})"));
    EXPECT_TRUE(fs::exists(desktop_ / "Folder" / "inside"));
}

TEST_F(ShortcutTest, RequestsWithoutAUidOrProduct) {
    Start({{"g1", R"({"product": "tvx", "binary_launch_path": "Game.app", "install_dir": )" +
                      Quoted(folder_) + "}"}});
    struct Case {
        const char* body;
        int status;
        const char* reply;
    };
    const Case cases[] = {
        {R"({"title": "Game"})", 400, R"({"error": 2312})"},
        {R"({"uid": "", "title": "Game"})", 400, R"({"error": 2312})"},
        {R"({"uid": 7, "title": "Game"})", 400, R"({"error": 2312})"},
        {R"({"uid": "nobody", "title": "Game"})", 200, R"({"error": 2421})"},
        {R"({"UID": "g1", "Title": 3})", 200, R"({"error": 2400})"},  // no title: no name
        {"[1]", 400, R"({"error": 2311})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = Shortcut(c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body;
    }
    EXPECT_TRUE(Names(desktop_).empty());
    EXPECT_EQ(Delete("/createshortcut").status, 405);
}

// The link operation by itself: a command answered "failed" (4) made no link and counts as
// none. The made link (answer 3) is the /createshortcut tests' above.
TEST(ShortcutLink, FalseWhenTheCommandFails) {
    // As root a failure is answered here; others would ask an administrator Agent.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path root = fs::temp_directory_path() / ("shortcut-link-" + std::to_string(getpid()));
    fs::create_directories(root / "Game.app" / "Contents");
    // Outside every install folder: the command refuses the target.
    EXPECT_FALSE(Agent::CreateShortcutRootResource::CreateLink((root / "Game.app").string(),
                                                               (root / "made").string()));
    EXPECT_FALSE(fs::exists(root / "made"));
    EXPECT_FALSE(Agent::CreateShortcutRootResource::CreateLink((root / "absent.app").string(),
                                                               (root / "none").string()));
    EXPECT_FALSE(fs::exists(root / "none"));
    fs::remove_all(root);
}

}  // namespace
