// Paths opened beneath a held folder: links and ".." never lead out, with openat2 and with the
// step-by-step way the Agent takes where the kernel has no openat2.
#include "Agent/Admin/Beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Agent/Admin/AdminPaths.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::File::Testing::TempDir;

// root/{game/data/file, game/up -> .., out -> outside, fileLink -> outside/secret}, outside/secret
class BeneathTree : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Agent::Admin::UseOpenat2(GetParam());
        if (GetParam() && !Agent::Admin::Openat2Available()) GTEST_SKIP() << "no openat2 here";
        root_ = temp_ / "root";
        outside_ = temp_ / "outside";
        fs::create_directories(root_ + "/game/data");
        fs::create_directories(outside_);
        std::ofstream(root_ + "/game/data/file") << "f";
        std::ofstream(outside_ + "/secret") << "s";
        fs::create_directory_symlink("..", root_ + "/game/up");
        fs::create_directory_symlink(outside_, root_ + "/out");
        fs::create_symlink(outside_ + "/secret", root_ + "/fileLink");
        Agent::Admin::AddKnownRoot(root_);
    }
    void TearDown() override {
        Agent::Admin::RemoveKnownRoot(root_);
        Agent::Admin::UseOpenat2(true);
    }

    TempDir temp_;
    std::string root_;
    std::string outside_;
};

TEST_P(BeneathTree, OpensOnlyWhatLiesBeneathWithoutLinks) {
    Agent::Admin::Descriptor root(::open(root_.c_str(), O_PATH | O_DIRECTORY));
    ASSERT_TRUE(root);
    struct Case {
        std::vector<std::string> components;
        int flags;
        bool opens;
    };
    const Case cases[] = {
        {{"game", "data", "file"}, O_RDONLY, true},
        {{"game", "data"}, O_RDONLY | O_DIRECTORY, true},
        {{}, O_PATH, true},
        {{"out", "secret"}, O_RDONLY, false},    // a link on the way
        {{"game", "up", "out"}, O_PATH, false},  // a link back up
        {{"fileLink"}, O_RDONLY, false},         // the last component is a link
        {{"game", ".."}, O_PATH, false},         // ".." never
        {{"game/data"}, O_PATH, false},          // a component is one name
        {{"game", "data", "file", "x"}, O_PATH, false},
        {{"missing"}, O_PATH, false},
    };
    for (const Case& c : cases) {
        const Agent::Admin::Descriptor fd = Agent::Admin::OpenBeneath(root.Get(), c.components, c.flags);
        std::string shown;
        for (const std::string& part : c.components) shown += part + "|";
        EXPECT_EQ(bool(fd), c.opens) << shown;
    }
    // O_PATH with the last component a link holds the link itself, which callers then refuse.
    const Agent::Admin::Descriptor link = Agent::Admin::OpenBeneath(root.Get(), {"fileLink"}, O_PATH);
    struct stat st;
    ASSERT_TRUE(link);
    ASSERT_EQ(fstat(link.Get(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_P(BeneathTree, RootedPathsStayInTheirRoot) {
    struct Case {
        std::string path;
        bool opens;
        std::string name;
    };
    const Case cases[] = {
        {root_ + "/game/data/file", true, "file"},
        {root_ + "/game/data/new", true, "new"},  // the last component need not exist
        {root_, true, "root"},                    // the root itself, from its parent
        {root_ + "/out/secret", false, ""},
        {root_ + "/game/up/out/secret", false, ""},
        {root_ + "/game/../out", false, ""},
        {outside_ + "/secret", false, ""},
        {root_ + "-sibling/x", false, ""},
        {"game/data", false, ""},
    };
    for (const Case& c : cases) {
        Agent::Admin::RootedPath path;
        EXPECT_EQ(path.Open(c.path), c.opens) << c.path;
        if (c.opens) {
            EXPECT_EQ(path.Name(), c.name) << c.path;
        }
    }
    EXPECT_TRUE(Agent::Admin::CreateFoldersBeneath(root_ + "/game/new/deeper"));
    EXPECT_TRUE(fs::is_directory(root_ + "/game/new/deeper"));
    EXPECT_FALSE(Agent::Admin::CreateFoldersBeneath(root_ + "/out/made"));
    EXPECT_FALSE(fs::exists(outside_ + "/made"));

    // An install folder registered before it exists is made with its missing parents.
    const std::string later = temp_ / "later/Game";
    ASSERT_TRUE(Agent::Admin::AddKnownRoot(later));
    EXPECT_TRUE(Agent::Admin::CreateFoldersBeneath(later + "/Data"));
    EXPECT_TRUE(fs::is_directory(later + "/Data"));
    Agent::Admin::RemoveKnownRoot(later);
}

INSTANTIATE_TEST_SUITE_P(Openat2AndStepByStep, BeneathTree, ::testing::Bool());

}  // namespace
