#include "Bootstrapper/Setup/PermissionRepair.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using SetupTest::RecordingLog;
using SetupTest::ScratchFolder;
namespace fs = SetupTest::fs;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

uid_t OwnerOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_uid;
}

void GiveTree(const std::string& root, uid_t user, gid_t group) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ::lchown(entry.path().c_str(), user, group);
    ::lchown(root.c_str(), user, group);
}

bool NothingWorldWritable(const std::string& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink() && (ModeOf(entry.path()) & 0002) != 0) return false;
    return (ModeOf(root) & 0002) == 0;
}

// Runs the repair as the plain user in a child; the log lines come back through a file.
struct ChildRun {
    bool result = false;
    std::vector<std::string> lines;
};

ChildRun RepairAsPlainUser(const std::string& root, const std::string& scratch) {
    const std::string out = scratch + "/child-log.txt";
    SetupTest::WriteFile(out, "");
    ::chown(out.c_str(), SetupTest::PlainUser(), SetupTest::PlainGroup());
    const int code = SetupTest::RunAsPlainUser([&] {
        RecordingLog log;
        const bool result = RepairPermissions(&log, root.c_str(), true);
        FILE* file = std::fopen(out.c_str(), "w");
        if (file == nullptr) return 3;
        for (const std::string& line : log.lines) std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
        return result ? 0 : 1;
    });
    ChildRun run;
    run.result = code == 0;
    EXPECT_TRUE(code == 0 || code == 1) << "child ended with " << code;
    std::string all = SetupTest::ReadFile(out);
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(all.substr(start, end - start));
    return run;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

std::string Show(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A scratch folder the plain user may enter; the tree is made by this process.
        ::chmod(scratch_.Path().c_str(), 0755);
        root_ = scratch_ / "Orvalis";
        fs::create_directories(root_);
    }
    void TearDown() override { SetStreamingActiveQuery(nullptr); }
    std::string At(const std::string& relative) const { return root_ + "/" + relative; }
    // Runs the body where nobody's home is the scratch folder, as an elevated run works for a user
    // only below that user's home.
    void InNobodysHome(const std::function<void()>& body) {
        ::chown(scratch_.Path().c_str(), SetupTest::kNobody, SetupTest::kNogroup);
        const int status =
            SetupTest::ThrowawayUserWorld(scratch_.Path(), SetupTest::kNobody, scratch_.Path(), body);
        if (status == 77) GTEST_SKIP() << "no private mount namespace";
        EXPECT_EQ(status, 0);
    }

    ScratchFolder scratch_;
    std::string root_;
};

TEST_F(RepairTest, PlainUserRepairsItsOwnEntries) {
    SetupTest::WriteFile(At("Agent/agent.db"), "{}");
    SetupTest::WriteFile(At("Agent/Agent.app/Contents/MacOS/Agent"), "#!/bin/sh\n");
    SetupTest::WriteFile(At("Closed/inner.txt"), "x");
    SetupTest::WriteFile(At(".DS_Store"), "x");
    SetupTest::WriteFile(At("Setup.log"), "x");
    SetupTest::WriteFile(At("data.lock"), "x");
    ::chmod(At("Agent/agent.db").c_str(), 0444);                        // its own, not writable
    ::chmod(At("Agent/Agent.app/Contents/MacOS/Agent").c_str(), 0500);  // a program, not writable
    ::chmod(At("Setup.log").c_str(), 0444);                             // skipped, stays as it is
    GiveTree(root_, SetupTest::PlainUser(), SetupTest::PlainGroup());
    ::chmod(At("Closed").c_str(), 0600);  // a folder it cannot enter

    const ChildRun run = RepairAsPlainUser(root_, scratch_.Path());
    EXPECT_TRUE(run.result) << Show(run.lines);
    for (const std::string& line :
         {"Bootstrapper successfully repaired the file permissions of '" + At("Agent/agent.db") + "'.",
          "Bootstrapper successfully repaired the file permissions of '" +
              At("Agent/Agent.app/Contents/MacOS/Agent") + "'.",
          "Bootstrapper successfully repaired the folder permissions of '" + At("Closed") + "'.",
          std::string("Ignoring '.DS_Store'."), std::string("Ignoring 'Setup.log'.")})
        EXPECT_TRUE(HasLine(run.lines, line)) << line << "\n" << Show(run.lines);
    EXPECT_FALSE(HasLine(run.lines, "Ignoring 'data.lock'.")) << "streaming storage does not run";
    EXPECT_EQ(run.lines.size(), 5u) << Show(run.lines);
    EXPECT_EQ(ModeOf(At("Agent/agent.db")), 0644u);
    EXPECT_EQ(ModeOf(At("Agent/Agent.app/Contents/MacOS/Agent")), 0700u);
    EXPECT_EQ(ModeOf(At("Closed")), 0700u);
    EXPECT_EQ(ModeOf(At("Setup.log")), 0444u);
    EXPECT_TRUE(NothingWorldWritable(root_));
}

TEST_F(RepairTest, RootOwnedEntriesFailForThePlainUserAndAreGivenToItByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make entries of another owner";
    // The user it acts for has the scratch folder as its home.
    InNobodysHome([&] {
        SetupTest::WriteFile(At("Agent/owned.txt"), "x");
        SetupTest::WriteFile(At("Locked/inner.txt"), "x");
        SetupTest::WriteFile(At("Locked/notes.log"), "x");
        SetupTest::WriteFile(At("Locked/mine.txt"), "x");
        GiveTree(root_, SetupTest::kNobody, SetupTest::kNogroup);
        // Root's entries inside the user's tree: a file, and a folder the user may read but not change.
        const std::string rootFile = At("Agent/root.dat");
        SetupTest::WriteFile(rootFile, "x");
        ::chmod(rootFile.c_str(), 0600);
        ::lchown(At("Locked").c_str(), 0, 0);
        ::chmod(At("Locked").c_str(), 0755);
        ::lchown(At("Locked/inner.txt").c_str(), 0, 0);
        ::chmod(At("Locked/inner.txt").c_str(), 0644);

        const ChildRun plain = RepairAsPlainUser(root_, scratch_.Path());
        EXPECT_FALSE(plain.result);
        for (const std::string& line :
             {"Bootstrapper failed to fix the file permissions of '" + rootFile + "'.",
              "Bootstrapper failed to fix the folder permissions of '" + At("Locked") + "'.",
              // The folder that cannot be changed is still walked.
              "Bootstrapper failed to fix the file permissions of '" + At("Locked/inner.txt") + "'.",
              std::string("Ignoring 'notes.log'.")})
            EXPECT_TRUE(HasLine(plain.lines, line)) << line << "\n" << Show(plain.lines);
        EXPECT_EQ(OwnerOf(rootFile), 0u);

        // Elevated for that user: the entries become the user's, with the owner's rights only.
        SetRepairUser(SetupTest::kNobody, SetupTest::kNogroup);
        RecordingLog log;
        EXPECT_TRUE(RepairPermissions(&log, root_.c_str(), true)) << log.All();
        SetRepairUser(::geteuid(), ::getegid());
        EXPECT_TRUE(log.Has("Bootstrapper successfully repaired the file permissions of '" + rootFile + "'."))
            << log.All();
        EXPECT_TRUE(
            log.Has("Bootstrapper successfully repaired the folder permissions of '" + At("Locked") + "'."));
        EXPECT_TRUE(log.Has("Bootstrapper successfully repaired the file permissions of '" +
                            At("Locked/inner.txt") + "'."));
        for (const std::string& path : {rootFile, At("Locked"), At("Locked/inner.txt")})
            EXPECT_EQ(OwnerOf(path), SetupTest::kNobody) << path;
        EXPECT_EQ(ModeOf(rootFile), 0600u);
        EXPECT_EQ(ModeOf(At("Locked")), 0755u);
        EXPECT_TRUE(NothingWorldWritable(root_));
        // Afterwards the plain user has nothing left to repair.
        const ChildRun again = RepairAsPlainUser(root_, scratch_.Path());
        EXPECT_TRUE(again.result) << Show(again.lines);
    });
}

TEST_F(RepairTest, LinksAreNeverFollowedNorOtherFilesGivenAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
    // The user it acts for has the scratch folder as its home.
    InNobodysHome([&] {
        const std::string outside = scratch_ / "outside";
        SetupTest::WriteFile(outside + "/secret", "x");
        SetupTest::WriteFile(outside + "/linked", "x");
        fs::create_directories(outside + "/folder");
        ::chmod((outside + "/secret").c_str(), 0600);
        ::chmod((outside + "/folder").c_str(), 0700);
        fs::create_directories(At("Agent"));
        GiveTree(root_, SetupTest::kNobody, SetupTest::kNogroup);
        fs::create_symlink(outside + "/secret", At("Agent/to-secret"));
        fs::create_directory_symlink(outside + "/folder", At("Agent/to-folder"));
        ::link((outside + "/linked").c_str(), At("Agent/hard").c_str());

        SetRepairUser(SetupTest::kNobody, SetupTest::kNogroup);
        RecordingLog log;
        const bool result = RepairPermissions(&log, root_.c_str(), true);
        SetRepairUser(::geteuid(), ::getegid());
        // A second name of root's file: not given away, which the repair reports.
        EXPECT_FALSE(result);
        EXPECT_TRUE(log.Has("Bootstrapper failed to fix the file permissions of '" + At("Agent/hard") + "'."))
            << log.All();
        EXPECT_EQ(OwnerOf(outside + "/secret"), 0u);
        EXPECT_EQ(ModeOf(outside + "/secret"), 0600u);
        EXPECT_EQ(OwnerOf(outside + "/folder"), 0u);
        EXPECT_EQ(OwnerOf(outside + "/linked"), 0u);
        EXPECT_EQ(log.lines.size(), 1u) << log.All();
        // A link as the folder itself is no folder to repair.
        fs::create_directory_symlink(outside + "/folder", scratch_ / "linked-root");
        EXPECT_FALSE(RepairPermissions(&log, (scratch_ / "linked-root").c_str(), true));
    });
}

TEST_F(RepairTest, ReadOnlyFileOfAUserWhoMayWriteIsMadeWritableForItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may write a file that no one may write";
    SetupTest::WriteFile(At("Setup/ProductLocale.txt"), "deDE");
    ::chmod(At("Setup/ProductLocale.txt").c_str(), 0444);
    RecordingLog log;
    EXPECT_TRUE(RepairPermissions(&log, root_.c_str(), true)) << log.All();
    EXPECT_EQ(log.lines, std::vector<std::string>{"Bootstrapper successfully set the file attributes of '" +
                                                  At("Setup/ProductLocale.txt") + "'."});
    EXPECT_EQ(ModeOf(At("Setup/ProductLocale.txt")), 0644u);
}

TEST_F(RepairTest, LockFilesAreSkippedOnlyWhileStreamingRuns) {
    SetupTest::WriteFile(At("Data/base.lock"), "x");
    SetupTest::WriteFile(At("Data/BASE.LOG"), "x");
    SetupTest::WriteFile(At("Data/x.logs"), "x");
    fs::create_directories(At("Data/old.log"));  // a folder named like a log is walked
    SetupTest::WriteFile(At("Data/old.log/.DS_Store"), "x");
    struct Case {
        bool streaming;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, {"Ignoring 'BASE.LOG'.", "Ignoring '.DS_Store'."}},
        {true, {"Ignoring 'base.lock'.", "Ignoring 'BASE.LOG'.", "Ignoring '.DS_Store'."}},
    };
    for (const Case& c : cases) {
        SetStreamingActiveQuery(c.streaming ? +[] { return true; } : +[] { return false; });
        RecordingLog log;
        EXPECT_TRUE(RepairPermissions(&log, root_.c_str(), true));
        std::vector<std::string> got = log.lines, want = c.lines;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "streaming " << c.streaming;
    }
    // Not recursive: only the folder itself.
    RecordingLog log;
    EXPECT_TRUE(RepairPermissions(&log, root_.c_str(), false));
    EXPECT_TRUE(log.lines.empty()) << log.All();
    // A filter of the caller's replaces the default.
    EXPECT_TRUE(RepairPermissions(&log, root_.c_str(), true, [](const char*) { return true; }));
    EXPECT_TRUE(log.lines.empty()) << log.All();
    // Outside a repair the filter writes nowhere.
    EXPECT_TRUE(IsIgnoredForRepair("x.log"));
    EXPECT_FALSE(IsIgnoredForRepair("x.txt"));
}

TEST_F(RepairTest, AnythingButAFolderGivesFalseAndNoLine) {
    SetupTest::WriteFile(At("file.txt"), "x");
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a file", At("file.txt")},
        {"nothing", At("missing")},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_FALSE(RepairPermissions(&log, c.path.c_str(), true)) << c.name;
        EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.All();
    }
    EXPECT_FALSE(RepairPermissions(nullptr, nullptr, true));
    EXPECT_TRUE(RepairPermissions(nullptr, root_.c_str(), true)) << "no log is fine";
}

}  // namespace
