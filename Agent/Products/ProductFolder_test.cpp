/*
 * Checks the folder rules and the life of the known roots against real folders and links in a
 * temporary directory. The path tests are tables of a path and the expected verdict. The root
 * tests create Product objects, move them with SetInstallDir and drop their references, then look
 * at what Agent::Admin::GetKnownRoots returns, so they cover Product and ProductFolders working
 * together. The known roots are shared by the whole process, so these tests end by dropping or
 * clearing what they added.
 */
#include "Agent/Products/ProductFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/InstallRootRegistration.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using ProductRef = Vexmoor::Jobs::RefPtr<Agent::Product>;
using Vexmoor::File::Testing::TempDir;

// HOME points at a folder of the test for the test's length.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home) {
        // The text is copied before setenv runs, since the pointer from getenv may no longer be
        // valid after the variable changes.
        if (const char* old = getenv("HOME")) old_ = old, hadOld_ = true;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (hadOld_)
            setenv("HOME", old_.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::string old_;
    // Tells a HOME that was unset from one that was empty, so the destructor can restore either
    // state.
    bool hadOld_ = false;
};

// Compares exact text, so callers pass the folder without a trailing separator, the form in which
// roots are stored.
bool IsKnownRoot(const std::string& folder) {
    const auto roots = Agent::Admin::GetKnownRoots();
    return std::find(roots.begin(), roots.end(), folder) != roots.end();
}

TEST(ProductFolderCheck, AProductFolderIsAFolderOfItsOwn) {
    TempDir temp;
    fs::create_directories(temp / "home/user/Games");
    fs::create_symlink("/etc", temp / "ToEtc");
    // Neither link is refused for its own name. ToEtc leads into a system folder and ToHome to the
    // parent of the home, so both cases fail only if links are followed.
    fs::create_symlink(temp / "home", temp / "ToHome");
    // Makes a folder of the temporary tree the home. That turns "home" and the temporary directory
    // itself into ancestors of it, which is why both are refused while "Games/Tharvex" beside them
    // is accepted.
    ScopedHome home(temp / "home/user");
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {temp / "Games/Tharvex", true},
        {temp / "home/user/Games", true},
        {temp / "home/user/Games/New/Deeper", true},  // need not exist yet
        {temp / "home/user", false},                  // the home folder
        {temp / "home/user/", false},
        {temp / "home", false},    // one of its ancestors
        {temp / "ToHome", false},  // the same, through a link
        {temp.path(), false},
        {"/", false},
        {"", false},
        {"Games/Relative", false},
        {temp / "Games/../home", false},
        {"/etc/game", false},
        {temp / "ToEtc/game", false},  // a system folder behind a link
        {"/usr/local/games/x", false},
        {"/usr/games", false},
        {"/var/games/x", false},
        {"/lib64/x", false},
        {"/proc/1", false},
        {"/System/Library/Game", false},
        {"/tmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string refusal = Agent::CheckProductFolder(c.path);
        // Only acceptance is compared. The reason is printed on a mismatch and its wording is free
        // to change.
        EXPECT_EQ(refusal.empty(), c.accepted) << refusal;
    }
}

// The system's library trees are refused as whole path components, not by the letters they start with.
TEST(ProductFolderCheck, LibraryTreesAreWholeComponents) {
    struct Case {
        const char* path;
        bool accepted;
    };
    // "/lib64games/x" and "/liberty" share their first letters with a listed tree but continue
    // without a slash. They need not exist, because only the existing part of a path is resolved.
    const Case cases[] = {
        {"/lib", false},        {"/lib/x", false},       {"/lib32/x", false},
        {"/lib64", false},      {"/libx32/x", false},    {"/library/Games/x", true},
        {"/libraries/x", true}, {"/lib64games/x", true}, {"/liberty", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string refusal = Agent::CheckProductFolder(c.path);
        EXPECT_EQ(refusal.empty(), c.accepted) << refusal;
    }
}

TEST(ProductFolderCheck, RelativePathsStayInside) {
    struct Case {
        const char* path;
        bool contained;
    };
    // "..data/x" and "a/b.." contain two dots without being a ".." component. "Data/.." is refused
    // although it would lead back to the folder itself, since the rule looks at components and not
    // at where the path ends up.
    const Case cases[] = {
        {"", true},
        {"Data", true},
        {"Data/Sub/f.txt", true},
        {"..data/x", true},
        {"a/b..", true},
        {"./Data", true},
        {"..", false},
        {"../x", false},
        {"Data/../..", false},
        {"Data\\..\\x", false},
        {"/Data", false},
        {"\\Data", false},
        {"C:Data", false},
        {"Data/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Agent::IsContainedRelativePath(c.path), c.contained) << c.path;
}

TEST(ProductFolderRoots, OnlyTheFoldersOfLiveProductsAreKnownRoots) {
    AgentTest::ScopedLogFolder logs;
    TempDir temp;
    const std::string first = temp / "First";
    const std::string second = temp / "Second";
    ProductRef a(new Agent::Product("a"));
    ProductRef b(new Agent::Product("b"));
    // One folder is given with a trailing slash and one without. Both must count as the same
    // folder, or the root would go away when the first product does.
    ASSERT_TRUE(a->SetInstallDir(first + "/"));
    ASSERT_TRUE(b->SetInstallDir(first));
    EXPECT_TRUE(IsKnownRoot(first));
    // Drops the only reference, which destroys the product and ends its hold.
    a = nullptr;
    EXPECT_TRUE(IsKnownRoot(first));  // b still lives there
    // Moving a product gives up the old folder and takes the new one. As b was the last holder of
    // First, that root ends here.
    ASSERT_TRUE(b->SetInstallDir(second));
    EXPECT_FALSE(IsKnownRoot(first));
    EXPECT_TRUE(IsKnownRoot(second));
    // A refused folder changes nothing.
    EXPECT_FALSE(b->SetInstallDir("/etc/x"));
    EXPECT_FALSE(b->SetInstallDir("/"));
    // The two refused calls must not release the old folder on the way, so both the install folder
    // and its root are checked afterwards.
    EXPECT_EQ(b->GetInstallDir(), second);
    EXPECT_FALSE(IsKnownRoot("/etc/x"));
    b = nullptr;
    EXPECT_FALSE(IsKnownRoot(second));
}

// The administrator Agent learns its parent's whole set each time: folders left out are no longer
// roots there either.
TEST(ProductFolderRoots, ARegistrationReplacesTheRootsItLeavesOut) {
    AgentTest::ScopedLogFolder logs;
    TempDir temp;
    const std::string first = temp / "First";
    const std::string second = temp / "Second";
    const auto registration = [](const std::vector<std::string>& folders) {
        // Formats the message and parses it back, so the writer and the reader of the registration
        // are tested against each other.
        return AgentTest::ParseObject(Agent::Admin::FormatInstallRootsRegistration(folders));
    };
    bool accepted = false;
    ASSERT_TRUE(Agent::Admin::ApplyInstallRootsRegistration(registration({first, second + "/"}), &accepted));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(IsKnownRoot(first));
    EXPECT_TRUE(IsKnownRoot(second));
    // The return value and the accepted flag answer different questions: the call succeeds
    // although "/etc" is turned down, and the good folder beside it is still registered.
    ASSERT_TRUE(Agent::Admin::ApplyInstallRootsRegistration(registration({second, "/etc"}), &accepted));
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(IsKnownRoot(first));
    EXPECT_TRUE(IsKnownRoot(second));
    // An empty list is a valid registration and clears the roots left from the previous one.
    ASSERT_TRUE(Agent::Admin::ApplyInstallRootsRegistration(registration({}), &accepted));
    EXPECT_FALSE(IsKnownRoot(second));
}

TEST(ProductFolderRoots, AFolderHoldsTheProductsInsideIt) {
    TempDir temp;
    fs::create_directories(temp / "Games/Inner");
    fs::create_symlink(temp / "Games", temp / "Link");
    ProductRef outer(new Agent::Product("outer"));
    ProductRef inner(new Agent::Product("inner"));
    ASSERT_TRUE(outer->SetInstallDir(temp / "Games"));
    ASSERT_TRUE(inner->SetInstallDir(temp / "Games/Inner"));
    EXPECT_TRUE(Agent::ProductFolders::HoldsOtherProduct(temp / "Games", "outer"));
    // By text nothing lies below "Link". The inner product is found only because the link resolves
    // to "Games".
    EXPECT_TRUE(Agent::ProductFolders::HoldsOtherProduct(temp / "Link", "outer"));
    // The uid differs only in case, so inner's own hold is skipped, and outer lives above this
    // folder, not inside it.
    EXPECT_FALSE(Agent::ProductFolders::HoldsOtherProduct(temp / "Games/Inner", "INNER"));
    // "Games/Inne" is a text prefix of "Games/Inner" but not a parent folder of it.
    EXPECT_FALSE(Agent::ProductFolders::HoldsOtherProduct(temp / "Games/Inne", "outer"));
    inner = nullptr;
    EXPECT_FALSE(Agent::ProductFolders::HoldsOtherProduct(temp / "Games", "outer"));
}

}  // namespace
