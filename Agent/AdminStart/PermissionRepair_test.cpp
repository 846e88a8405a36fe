// The permission repair walk on temporary trees, without and with leave to fix.
#include "Agent/AdminStart/PermissionRepair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/Log/LogFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class Tree {
public:
    Tree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "repairXXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    ~Tree() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            if (!entry.is_symlink()) chmod(entry.path().c_str(), 0755);
        fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }
    fs::path File(const std::string& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }

private:
    fs::path root_;
};

TEST(RepairNameFilter, SkipsLogsAndFinderFilesInAnyCase) {
    struct Case {
        const char* name;
        bool skipped;
    };
    const Case cases[] = {
        {".DS_Store", true}, {"x.ds_store", true}, {"Agent.log", true},  {"a.b.LOG", true},
        {"a.lock", false},  // only while streaming storage is active
        {"log", false},      {"a.logs", false},    {"a.log.txt", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Agent::DefaultRepairNameFilter(c.name), c.skipped) << c.name;
}

TEST(RepairPermissions, AccessibleTreeNeedsNothing) {
    AgentTest::ScopedLogFolder logs;
    Tree tree;
    tree.File("a/b/data.bin");
    tree.File("top.txt");
    EXPECT_TRUE(Agent::RepairPermissions(tree.Root().c_str(), true));
    EXPECT_TRUE(Agent::RepairPermissions((tree.Root() / "top.txt").c_str(), false));
    EXPECT_FALSE(Agent::RepairPermissions((tree.Root() / "missing").c_str(), true));
}

TEST(RepairPermissions, WithoutLeaveToFixStopsAtTheFirstClosedFolder) {
    AgentTest::ScopedLogFolder logs;
    Tree tree;
    tree.File("closed/inner.bin");
    // Root may enter any folder: the walk runs as an ordinary user who owns the tree.
    for (const auto& entry : fs::recursive_directory_iterator(tree.Root()))
        lchown(entry.path().c_str(), kNobody, kNobody);
    lchown(tree.Root().c_str(), kNobody, kNobody);
    ASSERT_EQ(chmod((tree.Root() / "closed").c_str(), 0600), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
        if (access((tree.Root() / "closed").c_str(), X_OK) == 0) _exit(101);
        int failures = 0;
        if (Agent::RepairPermissions(tree.Root().c_str(), true)) failures |= 1;
        // Not recursive: the closed folder below is never looked at.
        if (!Agent::RepairPermissions(tree.Root().c_str(), false)) failures |= 2;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the recursive walk passed the closed folder, 2: the plain one failed";
    // Without leave to fix, nothing was changed.
    struct stat st {};
    stat((tree.Root() / "closed").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(RepairPermissions, FilterIsAskedAboutFilesOnly) {
    AgentTest::ScopedLogFolder logs;
    Tree tree;
    tree.File("tools/run.sh");
    tree.File("top.log");
    std::vector<std::string> seen;
    const auto skipAll = [&](const char* name) {
        seen.push_back(name);
        return true;
    };
    EXPECT_TRUE(Agent::RepairPermissions(tree.Root().c_str(), true, skipAll));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"run.sh", "top.log"}));
}

TEST(RepairPermissions, LinksAreNeverFollowed) {
    AgentTest::ScopedLogFolder logs;
    Tree tree;
    Tree outside;
    outside.File("closed/secret.bin");
    ASSERT_EQ(chmod((outside.Root() / "closed").c_str(), 0600), 0);
    fs::create_directories(tree.Root() / "game");
    fs::create_directory_symlink(outside.Root() / "closed", tree.Root() / "game" / "link");
    // What the link points to is neither walked nor fixed.
    EXPECT_TRUE(Agent::RepairPermissions(tree.Root().c_str(), true, nullptr, true));
    EXPECT_EQ(fs::status(outside.Root() / "closed").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
