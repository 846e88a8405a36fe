/*
 * Checks InstallerState through a subclass that records archive handles as they are closed, so
 * expectations are plain lists of numbers in closing order. A helper sets the current priority and
 * then pushes, and the tests pop, reset or clear and compare what was recorded. Further tests
 * cover the cached search list, the derived patch names, the allowed names and the release of a
 * repack target. Every test builds its own state, so none depends on another having run.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/RepackTargetTestSupport.h"

namespace {

// Records the handles it closes instead of asking the archive library.
class WatchedState : public InstallerState {
public:
    std::vector<uint64_t> closed;
    // Makes a close report failure although its handle is still recorded, so a test can tell an
    // attempted close from one that was never reached.
    bool failCloses = false;

protected:
    bool CloseArchiveHandle(uint64_t handle) override {
        closed.push_back(handle);
        return !failCloses;
    }
};

// The priority has to be set before the push: the tests expect the entry to rank by the value
// current at that moment.
void Push(InstallerState& state, int stack, uint64_t handle, uint32_t priority) {
    state.archivePriority = priority;
    state.PushArchive(stack, handle);
}

TEST(InstallerStateTest, PopArchiveOnEmptyStacksChangesNothing) {
    WatchedState state;
    state.AddReuseArchive(7);
    const InstallerStatus status = state.PopArchive();
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeGeneric);
    EXPECT_EQ(status.Message(), "Archive stack is unbalanced. (InstallerState::PopArchive)");
    EXPECT_TRUE(state.closed.empty());
    EXPECT_TRUE(state.HasReuseArchives());
    // Emptied while the object is still a WatchedState; a virtual call made from a base class
    // destructor would no longer reach the recording override.
    state.ClearReuseArchives();
}

TEST(InstallerStateTest, EqualTopPrioritiesPopTheLowerStack) {
    WatchedState state;
    Push(state, 5, 50, 6001);
    // Both tops have priority 6001, so the stack index decides: stack 2 is popped before stack 5,
    // although it was pushed later.
    Push(state, 2, 20, 6001);
    EXPECT_EQ(state.TopStackIndex(), 2);
    EXPECT_TRUE(state.PopArchive().Severity() == kSeverityOk);
    EXPECT_EQ(state.closed, std::vector<uint64_t>{20});
    EXPECT_EQ(state.TopArchive()->handle, 50u);
}

TEST(InstallerStateTest, ResetClosesByDescendingPriorityAcrossStacks) {
    WatchedState state;
    Push(state, 0, 1, 6001);
    Push(state, 3, 2, 6002);
    Push(state, 0, 3, 6003);
    Push(state, 7, 4, 6004);
    // The highest priority, 6005, belongs to handle 0. It goes first and leaves no trace in the
    // list; the others follow as 6004, 6003, 6002, 6001, which are handles 4, 3, 2, 1.
    Push(state, 3, 0, 6005);  // an empty entry is popped without a close
    state.targetPath = "t";
    state.currentPass = 2;
    state.EnterNonfatal();
    state.Reset();
    EXPECT_EQ(state.closed, (std::vector<uint64_t>{4, 3, 2, 1}));
    EXPECT_EQ(state.TopStackIndex(), -1);
    EXPECT_EQ(state.archivePriority, 6000u);
    EXPECT_EQ(state.currentPass, 0);
    EXPECT_EQ(state.targetPath, "");
    // The nonfatal mode outlives a Reset, unlike the pass, the target path and the priority, which
    // return to 0, empty and 6000.
    EXPECT_TRUE(state.IsNonfatal());
}

TEST(InstallerStateTest, SearchListIsReusePatchThenStackAndRebuiltOnlyAfterAChange) {
    WatchedState state;
    Push(state, 2, 21, 6001);
    Push(state, 1, 11, 6002);
    state.AddPatchArchive(31);
    state.AddReuseArchive(41);
    auto handles = [&](int stack) {
        std::vector<uint64_t> list;
        for (const ArchiveEntry& e : state.GetSearchArchives(stack)) list.push_back(e.handle);
        return list;
    };
    EXPECT_EQ(handles(2), (std::vector<uint64_t>{41, 31, 21}));
    // The counter is compared with this starting value, so the test does not depend on how many
    // builds the first request took.
    const uint32_t builds = state.SearchListBuilds();
    handles(2);
    EXPECT_EQ(state.SearchListBuilds(), builds);
    Push(state, 1, 12, 6003);  // another stack: no change to this list
    handles(2);
    EXPECT_EQ(state.SearchListBuilds(), builds);
    state.AddReuseArchive(42);
    EXPECT_EQ(handles(2), (std::vector<uint64_t>{41, 42, 31, 21}));
    EXPECT_EQ(state.SearchListBuilds(), builds + 1);
    // Stack 1 needs its own rebuild, hence builds + 2. Within a stack the older entry comes first:
    // 11 before 12.
    EXPECT_EQ(handles(1), (std::vector<uint64_t>{41, 42, 31, 11, 12}));
    EXPECT_EQ(state.SearchListBuilds(), builds + 2);
    state.ResetAll();
    // The stacks close first by priority (6003, 6002, 6001), then the reuse archives and then the
    // patch archives, with the newer reuse archive before the older.
    EXPECT_EQ(state.closed, (std::vector<uint64_t>{12, 11, 21, 42, 41, 31}));
}

// The Agent runs installs one after another in one state: what one product decided must not reach
// the next.
TEST(InstallerStateTest, AResetForgetsWhereTheLocaleCameFrom) {
    InstallerState state;
    state.localeFromList = true;
    state.ResetAll();
    EXPECT_FALSE(state.localeFromList);
}

TEST(InstallerStateTest, AFailedCloseStopsClearingTheList) {
    WatchedState state;
    state.AddPatchArchive(1);
    state.AddPatchArchive(2);
    state.failCloses = true;
    const InstallerStatus status = state.ClearPatchArchives();
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_NE(status.Message().find("(InstallerState::ClearPatchArchives)"), std::string::npos);
    EXPECT_EQ(state.closed, std::vector<uint64_t>{2});
    state.failCloses = false;
    state.ClearPatchArchives();
    // Handle 2 left the list although its close failed, so the second clearing goes on with 1 and
    // does not try 2 again.
    EXPECT_EQ(state.closed, (std::vector<uint64_t>{2, 1}));
}

TEST(InstallerStateTest, PatchTargetKeepsSlashFormAndTheDerivedName) {
    InstallerState state;
    struct Case {
        const char* path;
        const char* target;
        const char* process;
    };
    // The mark goes before the last dot of the file name only: "Tool.tar.gz" becomes
    // "Tool.tar.patch.gz", while the dot in the folder "a.b" does not count and "Tool" gets
    // ".patch" at its end.
    for (const Case& c : {Case{"C:\\Games\\Tool.app", "C:/Games/Tool.app", "C:/Games/Tool.patch.app"},
                          Case{"/a.b/Tool", "/a.b/Tool", "/a.b/Tool.patch"},
                          Case{"/x/Tool.tar.gz", "/x/Tool.tar.gz", "/x/Tool.tar.patch.gz"}}) {
        state.SetPatchTarget(c.path);
        EXPECT_EQ(state.PatchTargetPath(), c.target);
        EXPECT_EQ(state.PatchProcessName(), c.process);
    }
    state.SetPatchTarget(nullptr);
    EXPECT_EQ(state.PatchTargetPath(), "");
    EXPECT_EQ(state.PatchProcessName(), "");
}

TEST(InstallerStateTest, EveryNameIsAllowedUntilSomeAreListed) {
    InstallerState state;
    EXPECT_TRUE(state.IsAllowed("enUS"));
    state.allowedNames = {"enUS", "deDE"};
    EXPECT_TRUE(state.IsAllowed("deDE"));
    EXPECT_FALSE(state.IsAllowed("frFR"));
}

// The target writes through the pointer when it is released, so the counter must still exist then.
// The warning text lets a test recognise the status as coming from the release.
RepackTarget* CountingTarget(int* releases) {
    return new repack_test::ReleaseWatchingTarget([releases] {
        ++*releases;
        return InstallerStatus::Warning("released");
    });
}

TEST(InstallerStateTest, ResetReleasesTheRepackTarget) {
    InstallerState state;
    int releases = 0;
    state.SetRepackTarget(CountingTarget(&releases));
    EXPECT_EQ(state.CloseRepackTarget().Message(), "released");
    // With no target left, closing is a plain success and releases nothing, so the count stays 1
    // until Reset releases the second target.
    EXPECT_EQ(state.CloseRepackTarget().Severity(), kSeverityOk);
    state.SetRepackTarget(CountingTarget(&releases));
    state.Reset();
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(state.GetRepackTarget(), nullptr);
}

}  // namespace
