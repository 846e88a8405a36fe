/*
 * Checks as root that work for another user stays inside that user's home and leaves everybody
 * else's files with their owners. The fixture builds a home for a throwaway user beside one tree
 * of root's and one of a third user, and AsElevatedForThrowaway runs a body with the repair user
 * set to the throwaway one. The first test puts links and a wrong owner in the way and compares
 * ownership before and after. The second follows the permitted path: making folders, repairing
 * entries left by root, and refusing places outside the home.
 */
#include "Bootstrapper/Setup/UserFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/PermissionRepair.h"
#include "System/File/File.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using SetupTest::kThrowawayGroup;
using SetupTest::kThrowawayUser;
namespace fs = SetupTest::fs;

// Uses lstat, so a link reports its own owner and not that of its target. If lstat fails, the
// zeroed struct makes the result 0.
uid_t OwnerOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_uid;
}

// Every entry below the folder with its owner.
std::map<std::string, uid_t> Owners(const std::string& folder) {
    // The folder itself is entered first, because the iterator yields only what lies below it.
    std::map<std::string, uid_t> owners{{folder, OwnerOf(folder)}};
    std::error_code none;  // a dangling link has no entries
    for (fs::recursive_directory_iterator it(folder, none), end; !none && it != end; it.increment(none))
        owners[it->path().string()] = OwnerOf(it->path().string());
    return owners;
}

// A throwaway user whose ~/.local/share its owner may have made anything; beside the home, a
// folder of root's and another user's service folder.
class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Changing owners to other users needs root, so the tests are skipped otherwise.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
        home_ = scratch_ / "home/player";
        // Created by root and then handed over, since the walk demands that the home and ".local"
        // belong to the user. "share" is left out, because each test makes its own.
        fs::create_directories(home_ + "/.local");
        ::lchown(home_.c_str(), kThrowawayUser, kThrowawayGroup);
        ::lchown((home_ + "/.local").c_str(), kThrowawayUser, kThrowawayGroup);
        roots_ = scratch_ / "roots";
        // Written by root and not handed over, so this tree belongs to user 0.
        SetupTest::WriteFile(roots_ + "/Orvalis/Agent/agent.db", "{}");
        others_ = scratch_ / "others";
        SetupTest::WriteFile(others_ + "/Orvalis/Agent/agent.db", "{}");
        // The iterator does not visit others_ itself, which is why the top folder is changed
        // separately.
        for (const auto& entry : fs::recursive_directory_iterator(others_))
            ::lchown(entry.path().c_str(), SetupTest::kNobody, SetupTest::kNogroup);
        ::lchown(others_.c_str(), SetupTest::kNobody, SetupTest::kNogroup);
    }
    std::string Share() const { return home_ + "/.local/share"; }

    // Runs the body as root working for the throwaway user.
    void AsElevatedForThrowaway(const std::function<void()>& body) {
        const int status = SetupTest::ThrowawayUserWorld(scratch_.Path(), kThrowawayUser, home_, [&] {
            // Set before the body runs, because OpenUserFolder and IsInUserHome take their user
            // from GetRepairUser.
            SetRepairUser(kThrowawayUser, kThrowawayGroup);
            body();
        });
        // A status of 77 counts as an environment that cannot run the test and skips it; any other
        // status but 0 is a failure. The skip returns from this helper only, so the caller's
        // remaining checks still run.
        if (status == 77) GTEST_SKIP() << "no private mount namespace";
        EXPECT_EQ(status, 0);
    }

    SetupTest::ScratchFolder scratch_;
    std::string home_, roots_, others_;
};

TEST_F(UserFoldersTest, ALinkOrAnotherOwnerOnTheWayIsRefusedAndNothingOutsideChangesOwner) {
    struct Case {
        const char* name;
        std::string linkTo;  // ~/.local/share is a link to this; empty: a folder owned by `owner`
        uid_t owner;
        std::string reason;
    };
    // In each case the walk passes the home and ".local" and must stop at "share", three times at
    // a link and once at the owner check. The third link points to a folder that does not exist,
    // so following it while creating folders would make something in root's tree.
    const Case cases[] = {
        {"linked to a folder of root's", roots_, 0, Share() + " is a link or no folder"},
        {"linked to another user's data", others_, 0, Share() + " is a link or no folder"},
        {"linked to nothing yet in root's folder", roots_ + "/new/share", 0,
         Share() + " is a link or no folder"},
        {"a folder of another user", "", SetupTest::kNobody,
         Share() + " belongs to user 65534, not to user 4242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link from the previous case without touching its target.
        fs::remove_all(Share());
        if (c.linkTo.empty()) {
            SetupTest::WriteFile(Share() + "/Orvalis/Agent/agent.db", "{}");
            // Hands over the contents first and the top folder after the loop, as the iterator
            // leaves that one out.
            for (const auto& entry : fs::recursive_directory_iterator(Share()))
                ::lchown(entry.path().c_str(), c.owner, c.owner);
            ::lchown(Share().c_str(), c.owner, c.owner);
        } else {
            fs::create_directory_symlink(c.linkTo, Share());
        }
        // Ownership is recorded once the case is set up and before the elevated body runs; the
        // comparisons at the end rely on this order.
        const auto roots = Owners(roots_);
        const auto others = Owners(others_);
        const auto share = Owners(Share());
        AsElevatedForThrowaway([&] {
            // The elevated copy's locations name the user's folders without making any.
            Vexmoor::File::SetFolderUser(long(kThrowawayUser));
            const std::string bundle = scratch_ / "Disc/Tharvex II Setup.app";
            SetupTest::MakeBundle(bundle, "2.0.0.321");
            Locator locator(bundle);
            locator.SetLocale("enUS");
            locator.Resolve();
            EXPECT_EQ(locator.GetOrvalisFolder(), Share() + "/Orvalis");
            // Ends the folder user set for the Locator, so the calls that follow get their user
            // from the repair user alone.
            Vexmoor::File::SetFolderUser(-1);
            std::string why;
            // Creation is requested on purpose: the refusal has to come at "share", before
            // "Orvalis" or "Agent" could be made behind it.
            EXPECT_EQ(OpenUserFolder(Share() + "/Orvalis/Agent", true, &why), -1);
            EXPECT_EQ(why, c.reason);
            SetupTest::RecordingLog log;
            EXPECT_FALSE(RepairPermissions(&log, (Share() + "/Orvalis").c_str(), true));
            // Where the link leads nowhere there is no folder to repair, and nothing to say.
            if (fs::exists(Share() + "/Orvalis")) {
                // The log line carries the same reason as OpenUserFolder, which ties the repair's
                // refusal to the same obstacle.
                EXPECT_TRUE(
                    log.Has("Bootstrapper refused to repair '" + Share() + "/Orvalis': " + c.reason + "."))
                    << log.All();
            }
        });
        // A new entry changes the map as much as a new owner does, so one comparison catches both.
        EXPECT_EQ(Owners(roots_), roots) << "nothing made or given away in root's folder";
        EXPECT_EQ(Owners(others_), others) << "the other user's tree stays theirs";
        EXPECT_EQ(Owners(Share()), share) << "nor is a folder of theirs in the home";
    }
}

TEST_F(UserFoldersTest, TheUsersOwnFoldersAreMadeTheirsAndRootsEntriesInThemGiven) {
    fs::create_directory(Share());
    ::lchown(Share().c_str(), kThrowawayUser, kThrowawayGroup);
    // What an earlier elevated run left there as root's.
    SetupTest::WriteFile(Share() + "/Orvalis/Agent/Agent.dat", "1120");
    ::lchown((Share() + "/Orvalis").c_str(), kThrowawayUser, kThrowawayGroup);
    AsElevatedForThrowaway([&] {
        std::string why;
        // "Orvalis" exists and belongs to the user, while the two folders below it are missing and
        // must both be created and given away.
        const int held = OpenUserFolder(Share() + "/Orvalis/Client/Vexmoor Launcher", true, &why);
        EXPECT_GE(held, 0) << why;
        if (held >= 0) ::close(held);
        for (const std::string made : {"/Orvalis/Client", "/Orvalis/Client/Vexmoor Launcher"})
            EXPECT_EQ(OwnerOf(Share() + made), kThrowawayUser) << made;
        // Root's folder as the last component only when asked for.
        EXPECT_EQ(OpenUserFolder(Share() + "/Orvalis/Agent", false, &why), -1);
        EXPECT_EQ(why, Share() + "/Orvalis/Agent belongs to user 0, not to user 4242");
        SetupTest::RecordingLog log;
        // The repair accepts the folder that the plain open has just refused, and must hand over
        // the file inside along with the folder.
        EXPECT_TRUE(RepairPermissions(&log, (Share() + "/Orvalis/Agent").c_str(), true)) << log.All();
        EXPECT_EQ(OwnerOf(Share() + "/Orvalis/Agent"), kThrowawayUser);
        EXPECT_EQ(OwnerOf(Share() + "/Orvalis/Agent/Agent.dat"), kThrowawayUser);
        // Nothing outside the home is reached for the user.
        EXPECT_EQ(OpenUserFolder(roots_, false, &why), -1);
        EXPECT_EQ(why, roots_ + " is not inside the home folder " + home_ + " of user 4242");
        // This begins with the home's path but climbs four levels to the same folder of root's, so
        // the prefix test alone would let it through; the walk stops at the first "..".
        EXPECT_EQ(OpenUserFolder(Share() + "/../../../../roots", false, &why), -1);
    });
}

}  // namespace
