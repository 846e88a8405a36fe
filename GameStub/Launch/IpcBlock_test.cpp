// The hand-over block in this process, with the test playing the game's side through a raw view:
// opening, clearing and closing, the slots of live and ended processes, command lines handed over,
// restart requests taken over, and a block of another user.
#include "GameStub/Launch/IpcBlock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "GameStub/Launch/GameFolders.h"
#include "GameStub/Launch/Launch.h"
#include "GameStub/Launch/LaunchTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace GameStub;
using GameStubTest::NameExists;
using GameStubTest::Processes;
using GameStubTest::RawBlock;
using GameStubTest::WaitFor;

struct Started {
    std::string application;
    std::vector<std::string> arguments;
};
std::vector<Started> g_started;
pid_t g_startedPid = 0;

bool RecordStart(const std::string& application, const std::vector<std::string>& arguments, pid_t* pid) {
    g_started.push_back({application, arguments});
    *pid = g_startedPid;
    return g_startedPid != 0;
}

class BlockTest : public testing::Test {
protected:
    BlockTest() : name_(GameStubTest::UniqueBlockName()) {
        StubHooks hooks;
        hooks.blockName = name_.c_str();
        hooks.startApplication = &RecordStart;
        SetStubHooks(hooks);
        g_started.clear();
        g_startedPid = 0;
        std::string pattern = (std::filesystem::temp_directory_path() / "ipcblockXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        versions_ = (root_ / "Versions").string() + "/";
        fs::create_directories(versions_);
    }
    ~BlockTest() override {
        shm_unlink(("/" + name_).c_str());
        SetStubHooks({});
        fs::remove_all(root_);
    }
    void AddBuild(const std::string& folder) {
        fs::create_directories(fs::path(versions_) / folder / "TX2.app");
    }

    std::string name_;
    fs::path root_;
    std::string versions_;
    Processes processes_;
};

TEST_F(BlockTest, TheFirstOpenCreatesAZeroBlockOfTheUserAloneWithTheStubInSlotZero) {
    const mode_t saved = umask(0);
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    umask(saved);
    EXPECT_EQ(block.slot, 0);
    EXPECT_EQ(BlockLoad(block, 0), getpid());
    EXPECT_EQ(uint32_t(BlockLoad(block, Block::kSlot0Stamp)), ProcessStartStamp(getpid()));
    for (size_t i = 4; i < kBlockSize; ++i) {
        if (i >= Block::kSlot0Stamp && i < Block::kSlot0Stamp + 4) continue;
        ASSERT_EQ(block.Base()[i], 0) << i;
    }
    struct stat st {};
    ASSERT_EQ(fstat(block.mapping.descriptor, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    IpcBlockClose(&block);
    EXPECT_EQ(block.mapping.address, nullptr);
    EXPECT_EQ(block.mapping.descriptor, -1);
    EXPECT_FALSE(NameExists(name_));  // the only live user removed it
}

TEST_F(BlockTest, SlotsAboveTwoAreRefused) {
    IpcBlock block;
    EXPECT_FALSE(IpcBlockOpen(&block, 3));
    EXPECT_FALSE(IpcBlockOpen(&block, -1));
    EXPECT_FALSE(NameExists(name_));
}

TEST_F(BlockTest, ABlockLeftByEndedProcessesIsClearedBeforeUse) {
    {
        RawBlock raw(name_);
        raw.Set(4, Processes::Ended());
        raw.Set(Block::kState, kStateAcknowledged);
        std::memcpy(raw.Bytes() + Block::kCommandLine, "old", 4);
    }
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    EXPECT_EQ(BlockLoad(block, 0), getpid());
    EXPECT_EQ(uint32_t(BlockLoad(block, Block::kSlot0Stamp)), ProcessStartStamp(getpid()));
    for (size_t i = 4; i < kBlockSize; ++i) {
        if (i >= Block::kSlot0Stamp && i < Block::kSlot0Stamp + 4) continue;
        ASSERT_EQ(block.Base()[i], 0) << i;
    }
    IpcBlockClose(&block);
}

TEST_F(BlockTest, ALiveGameKeepsTheBlockAndItsName) {
    const pid_t game = processes_.Live();
    {
        RawBlock raw(name_);
        raw.Set(4, game);
        raw.Set(Block::kState, kStateAcknowledged);
    }
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    EXPECT_EQ(BlockLoad(block, 4), game);
    EXPECT_EQ(BlockLoad(block, Block::kState), kStateAcknowledged);
    IpcBlockClose(&block);
    EXPECT_TRUE(NameExists(name_));
    RawBlock raw(name_);
    EXPECT_EQ(raw.Get(0), 0);  // the stub's slot was released
}

// The block as a stub at work leaves it for others: its pid in slot 0, and its claim recorded.
void SetStubAtWork(RawBlock& raw, pid_t stub, uint32_t stamp, int32_t state) {
    raw.Set(0, stub);
    raw.Set(Block::kSlot0Stamp, int32_t(stamp));
    raw.Set(Block::kClaimantPid, stub);
    raw.Set(Block::kClaimantStamp, int32_t(stamp));
    raw.Set(Block::kRequesterPid, stub);
    raw.Set(Block::kState, state);
}

// Every stub takes slot 0; a launch of another live stub is neither cleared nor taken over, and
// the second stub's command line waits for the game's answer and is then handed over.
TEST_F(BlockTest, ASecondStubTakesSlotZeroAndHandsItsLineOverOnceTheFirstStubsGameHasAnswered) {
    const pid_t firstStub = processes_.Live();
    const pid_t game = processes_.Live();
    RawBlock raw(name_);
    SetStubAtWork(raw, firstStub, ProcessStartStamp(firstStub), kStateLaunching);
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    EXPECT_EQ(block.slot, 0);
    EXPECT_EQ(BlockLoad(block, 0), getpid());
    EXPECT_EQ(uint32_t(BlockLoad(block, Block::kSlot0Stamp)), ProcessStartStamp(getpid()));
    EXPECT_EQ(BlockLoad(block, Block::kRequesterPid), firstStub);
    EXPECT_EQ(BlockLoad(block, Block::kState), kStateLaunching);
    int32_t secondary = 7;
    auto stub = std::async(std::launch::async,
                           [&] { return HandOverOrLaunch(&secondary, block, versions_.c_str(), "x"); });
    EXPECT_NE(stub.wait_for(std::chrono::milliseconds(300)), std::future_status::ready);
    // The game answers, takes command lines and frees the block; the first stub's claim ends.
    raw.Set(4, game);
    raw.Set(Block::kGamePid, game);
    raw.Set(Block::kAcceptsCommandLines, 1);
    raw.Set(Block::kState, kStateIdle);
    raw.Set(Block::kClaimantPid, 0);
    ASSERT_TRUE(WaitFor([&] { return raw.Get(Block::kState) == kStateCommandLinePosted; }));
    EXPECT_EQ(raw.Text(Block::kCommandLine, Block::kCommandLineSize), "x");
    EXPECT_EQ(raw.Get(Block::kClaimantPid), getpid());
    raw.Set(Block::kState, kStateCommandLineTaken);
    EXPECT_EQ(stub.get(), kLaunchHandled);
    EXPECT_EQ(secondary, 0);
    EXPECT_EQ(raw.Get(Block::kState), kStateIdle);
    EXPECT_EQ(raw.Get(Block::kClaimantPid), 0);
    EXPECT_TRUE(g_started.empty());
    IpcBlockClose(&block);
    EXPECT_TRUE(NameExists(name_));  // the game lives
}

// A stub that waits for another's launch goes on at once when that stub ends without an answer.
TEST_F(BlockTest, AStubWaitingForAnothersLaunchGoesOnWhenThatStubEnds) {
    AddBuild("Base00042");
    const pid_t firstStub = processes_.Live();
    RawBlock raw(name_);
    SetStubAtWork(raw, firstStub, ProcessStartStamp(firstStub), kStateLaunching);
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    g_startedPid = processes_.Live();
    int32_t secondary = 7;
    auto stub = std::async(std::launch::async,
                           [&] { return HandOverOrLaunch(&secondary, block, versions_.c_str(), "x"); });
    EXPECT_NE(stub.wait_for(std::chrono::milliseconds(300)), std::future_status::ready);
    processes_.End(firstStub);
    ASSERT_TRUE(WaitFor([&] {
        return raw.Get(Block::kState) == kStateLaunching && raw.Get(Block::kRequesterPid) == getpid();
    }));
    raw.Set(Block::kResult, 1);
    raw.Set(Block::kState, kStateAcknowledged);
    EXPECT_EQ(stub.get(), kLaunchHandled);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].arguments, std::vector<std::string>{"x"});
    IpcBlockClose(&block);
}

// A block the game holds, or one a live stub has posted to the game, is busy: the stub only brings
// the game forward, at once.
TEST_F(BlockTest, ABusyBlockIsAnsweredAtOnceWithoutWaiting) {
    const pid_t game = processes_.Live();
    const pid_t poster = processes_.Live();
    for (const int32_t state : {kStateAcknowledged, kStateCommandLinePosted, kStateRestartAnswered}) {
        RawBlock raw(name_);
        raw.Set(4, game);
        raw.Set(Block::kGamePid, game);
        raw.Set(Block::kAcceptsCommandLines, 1);
        raw.Set(Block::kActivated, 0);
        if (state == kStateCommandLinePosted)
            SetStubAtWork(raw, poster, ProcessStartStamp(poster), state);
        else
            raw.Set(Block::kState, state);
        IpcBlock block;
        ASSERT_TRUE(IpcBlockOpen(&block, 0));
        int32_t secondary = 7;
        EXPECT_EQ(HandOverOrLaunch(&secondary, block, versions_.c_str(), "x"), kLaunchHandled) << state;
        EXPECT_EQ(secondary, 0);
        EXPECT_EQ(BlockLoad(block, Block::kActivated), 1) << state;
        EXPECT_EQ(BlockLoad(block, Block::kState), state);
        IpcBlockClose(&block);
        EXPECT_TRUE(NameExists(name_));
    }
    EXPECT_TRUE(g_started.empty());
}

// The first stub's alert is up with slot 0 held and the block idle; a second stub takes slot 0 and
// starts the game. The first stub, closing before the game registers, must not remove the block
// under the second one's game (the game would make a new one and never answer this one).
TEST_F(BlockTest, AFirstStubClosingWhileASecondStartsTheGameLeavesTheBlockNamed) {
    AddBuild("Base00001");
    int toFirst[2], fromFirst[2];
    ASSERT_EQ(pipe(toFirst), 0);
    ASSERT_EQ(pipe(fromFirst), 0);
    const pid_t firstStub = fork();
    if (firstStub == 0) {
        IpcBlock held;
        char byte = IpcBlockOpen(&held, 0) ? 'o' : 'f';
        if (write(fromFirst[1], &byte, 1) != 1) _exit(3);
        if (read(toFirst[0], &byte, 1) != 1) _exit(4);
        IpcBlockClose(&held);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(fromFirst[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'o');
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    EXPECT_EQ(BlockLoad(block, 0), getpid());
    struct stat ours {};
    ASSERT_EQ(fstat(block.mapping.descriptor, &ours), 0);
    static int s_toFirst;
    static pid_t s_firstStub;
    static std::string s_name;
    static bool s_namedAtStart;
    s_toFirst = toFirst[1];
    s_firstStub = firstStub;
    s_name = name_;
    s_namedAtStart = false;
    StubHooks hooks = GetStubHooks();
    hooks.startApplication = [](const std::string& application, const std::vector<std::string>& arguments,
                                pid_t* pid) {
        // The first stub ends between the start and the game's registration.
        const char go = 'c';
        if (write(s_toFirst, &go, 1) != 1) return false;
        int status = 0;
        waitpid(s_firstStub, &status, 0);
        s_namedAtStart = NameExists(s_name);
        return RecordStart(application, arguments, pid);
    };
    SetStubHooks(hooks);
    int32_t secondary = 0;
    EXPECT_EQ(HandOverOrLaunch(&secondary, block, versions_.c_str(), "x"), kLaunchStartFailed);
    ASSERT_EQ(g_started.size(), 1u) << "the command line went to a start of the game";
    EXPECT_TRUE(s_namedAtStart) << "the first stub removed the block under the second one's game";
    const int named = shm_open(("/" + name_).c_str(), O_RDONLY, 0);
    ASSERT_GE(named, 0);
    struct stat now {};
    ASSERT_EQ(fstat(named, &now), 0);
    close(named);
    EXPECT_EQ(now.st_ino, ours.st_ino) << "the name is no longer this stub's block";
    IpcBlockClose(&block);
    for (int fd : {toFirst[0], toFirst[1], fromFirst[0], fromFirst[1]}) close(fd);
}

// The name was removed under this stub (its last user thought itself alone) and a game may have
// made a new block under it since: nothing is claimed, posted or started on the old block, and its
// close leaves the new block's name alone.
TEST_F(BlockTest, ABlockWhoseNameWasRemovedIsNotWorkedOn) {
    AddBuild("Base00042");
    g_startedPid = processes_.Live();
    const pid_t game = processes_.Live();
    for (const bool remade : {false, true}) {
        IpcBlock block;
        ASSERT_TRUE(IpcBlockOpen(&block, 0));
        ASSERT_TRUE(IpcBlockIsNamed(block));
        BlockStore(block, Block::kGamePid, game);
        BlockStore(block, Block::kAcceptsCommandLines, 1);
        shm_unlink(("/" + name_).c_str());
        EXPECT_FALSE(IpcBlockIsNamed(block));
        std::unique_ptr<RawBlock> newBlock;
        if (remade) {
            newBlock = std::make_unique<RawBlock>(name_);
            newBlock->Set(4, game);
        }
        int32_t secondary = 7;
        EXPECT_EQ(HandOverOrLaunch(&secondary, block, versions_.c_str(), "x"), kLaunchBlockUnnamed) << remade;
        EXPECT_EQ(BlockLoad(block, Block::kState), kStateIdle);
        EXPECT_EQ(BlockLoad(block, Block::kClaimantPid), 0);
        EXPECT_EQ(BlockLoad(block, Block::kCommandLine), 0);
        IpcBlockClose(&block);
        EXPECT_EQ(NameExists(name_), remade);
        shm_unlink(("/" + name_).c_str());
    }
    EXPECT_TRUE(g_started.empty());
}

// A stub that ended while it held the block claimed, or whose pid the system has given to another
// program since, would otherwise leave it busy for good.
TEST_F(BlockTest, AClaimOfAStubThatIsGoneGoesBackToIdle) {
    const pid_t game = processes_.Live();
    const pid_t other = processes_.Live();  // a live program under the pid the claim names
    const pid_t stub = processes_.Live();   // a stub that is still at work
    enum class Claimant { kEnded, kReused, kLive };
    const struct {
        Claimant claimant;
        int32_t left;
        int32_t expected;
    } cases[] = {{Claimant::kEnded, kStateClaimed, kStateIdle},
                 {Claimant::kEnded, kStateLaunching, kStateIdle},
                 {Claimant::kEnded, kStateCommandLinePosted, kStateIdle},
                 {Claimant::kReused, kStateLaunching, kStateIdle},
                 {Claimant::kReused, kStateCommandLinePosted, kStateIdle},
                 {Claimant::kLive, kStateLaunching, kStateLaunching},
                 {Claimant::kEnded, kStateAcknowledged, kStateAcknowledged},
                 {Claimant::kEnded, kStateRestartRequested, kStateRestartRequested}};
    for (const auto& c : cases) {
        {
            RawBlock raw(name_);
            raw.Set(4, game);
            if (c.claimant == Claimant::kEnded) {
                const pid_t ended = Processes::Ended();
                SetStubAtWork(raw, ended, 12345, c.left);
            } else if (c.claimant == Claimant::kReused) {
                SetStubAtWork(raw, other, ProcessStartStamp(other) + 1, c.left);
            } else {
                SetStubAtWork(raw, stub, ProcessStartStamp(stub), c.left);
            }
        }
        IpcBlock block;
        ASSERT_TRUE(IpcBlockOpen(&block, 0));
        EXPECT_EQ(block.slot, 0);
        EXPECT_EQ(BlockLoad(block, Block::kState), c.expected) << c.left << " " << int(c.claimant);
        BlockStore(block, Block::kState, kStateIdle);
        IpcBlockClose(&block);
    }
}

// A block whose only users are a stub that has ended, its pid now another program's, and a game
// that has ended is cleared as one left by ended processes.
TEST_F(BlockTest, ABlockWhoseSlotZeroPidNamesAnotherProgramIsCleared) {
    const pid_t other = processes_.Live();
    {
        RawBlock raw(name_);
        raw.Set(0, other);
        raw.Set(Block::kSlot0Stamp, int32_t(ProcessStartStamp(other) + 1));
        raw.Set(4, Processes::Ended());
        raw.Set(Block::kState, kStateAcknowledged);
    }
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    EXPECT_EQ(BlockLoad(block, Block::kState), kStateIdle);
    EXPECT_EQ(BlockLoad(block, 4), 0);
    IpcBlockClose(&block);
    EXPECT_FALSE(NameExists(name_));
}

TEST_F(BlockTest, ABlockOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a block of another user";
    const pid_t maker = fork();
    if (maker == 0) {
        if (setuid(65534) != 0) _exit(2);
        const int fd = shm_open(("/" + name_).c_str(), O_RDWR | O_CREAT, 0666);
        _exit(fd >= 0 && fchmod(fd, 0666) == 0 && ftruncate(fd, kBlockSize) == 0 ? 0 : 3);
    }
    int status = 0;
    waitpid(maker, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    IpcBlock block;
    IpcBlockRefusal why = IpcBlockRefusal::kNone;
    EXPECT_FALSE(IpcBlockOpen(&block, 0, &why));
    EXPECT_EQ(why, IpcBlockRefusal::kForeign);
    EXPECT_EQ(block.mapping.address, nullptr);
    // The stub goes on without it, as far as this game folder allows: it has no build.
    EXPECT_EQ(LaunchOrHandOver("a"), kLaunchNoBuild);
}

// The test plays the running game: it takes whatever the stub posts.
class HandOverTest : public BlockTest {
protected:
    // Runs HandOverOrLaunch with the command line while the game takes it; the text the game saw.
    std::string HandOver(const std::string& commandLine, int32_t acceptsLines, int32_t acceptsLaunch,
                         int32_t* result) {
        game_ = processes_.Live();
        RawBlock raw(name_);
        IpcBlock block;
        EXPECT_TRUE(IpcBlockOpen(&block, 0));
        raw.Set(4, game_);
        raw.Set(Block::kGamePid, game_);
        raw.Set(Block::kAcceptsCommandLines, acceptsLines);
        raw.Set(Block::kAcceptsLaunchRequests, acceptsLaunch);
        raw.Set(Block::kMode, 9);
        raw.Set(Block::kBuild, 12);
        int32_t secondary = 5;
        auto stub = std::async(std::launch::async, [&] {
            return HandOverOrLaunch(&secondary, block, versions_.c_str(), commandLine.c_str());
        });
        std::string taken;
        // The game answers once the stub posted, or the stub went another way.
        while (stub.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (raw.Get(Block::kState) == kStateCommandLinePosted) {
                taken = raw.Text(Block::kCommandLine, Block::kCommandLineSize);
                EXPECT_EQ(raw.Bytes()[Block::kCommandLine + taken.size()], 0);
                EXPECT_EQ(raw.Get(Block::kMode), 0);  // the request fields were reset first
                EXPECT_EQ(raw.Get(Block::kBuild), -1);
                EXPECT_EQ(raw.Get(56), 3);
                raw.Set(Block::kState, kStateCommandLineTaken);
            }
        }
        *result = stub.get();
        EXPECT_EQ(secondary, 0);
        posted_ = !taken.empty();
        activated_ = raw.Get(Block::kActivated);
        state_ = raw.Get(Block::kState);
        IpcBlockClose(&block);
        return taken;
    }

    pid_t game_ = 0;
    bool posted_ = false;
    int32_t activated_ = 0, state_ = -1;
};

TEST_F(HandOverTest, AGameThatTakesCommandLinesGetsThemWithTheirLineFeeds) {
    int32_t result = 0;
    EXPECT_EQ(HandOver("a\nb", 1, 0, &result), "a\nb");
    EXPECT_EQ(result, kLaunchHandled);
    EXPECT_EQ(activated_, 1);
    EXPECT_EQ(state_, kStateIdle);
    EXPECT_TRUE(g_started.empty());
}

TEST_F(HandOverTest, ALongCommandLineIsCutAt511Characters) {
    int32_t result = 0;
    EXPECT_EQ(HandOver(std::string(600, 'x'), 1, 0, &result), std::string(511, 'x'));
    EXPECT_EQ(result, kLaunchHandled);
}

TEST_F(HandOverTest, AGameTakingOnlyLaunchRequestsGetsOnlyThose) {
    int32_t result = 0;
    EXPECT_EQ(HandOver("-launch \"tharvex://join/1\"", 0, 1, &result), "-launch \"tharvex://join/1\"");
    EXPECT_EQ(result, kLaunchHandled);
    // Without "-launch" the stub looks for a build to start instead; there is none here.
    EXPECT_EQ(HandOver("plain", 0, 1, &result), "");
    EXPECT_FALSE(posted_);
    EXPECT_EQ(result, kLaunchNoBuild);
    EXPECT_EQ(state_, kStateIdle);
}

TEST_F(HandOverTest, AGameThatEndsBeforeTakingStillCountsAsHandled) {
    game_ = processes_.Live();
    RawBlock raw(name_);
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    raw.Set(Block::kGamePid, game_);
    raw.Set(Block::kAcceptsCommandLines, 1);
    int32_t secondary = 0;
    auto stub = std::async(std::launch::async,
                           [&] { return HandOverOrLaunch(&secondary, block, versions_.c_str(), "a"); });
    ASSERT_TRUE(WaitFor([&] { return raw.Get(Block::kState) == kStateCommandLinePosted; }));
    processes_.End(game_);
    EXPECT_EQ(stub.get(), kLaunchHandled);
    EXPECT_EQ(raw.Get(Block::kState), kStateIdle);
    IpcBlockClose(&block);
}

// A running game asks for a restart; the stub answers in the block.
class RestartTest : public BlockTest {
protected:
    void Request(int32_t mode, int32_t build, const std::string& path, pid_t requester) {
        RawBlock raw(name_);
        raw.Set(Block::kMode, mode);
        raw.Set(Block::kBuild, build);
        std::memcpy(raw.Bytes() + Block::kPath, path.data(), std::min<size_t>(path.size(), 260));
        raw.Set(Block::kRequesterPid, requester);
        raw.Set(Block::kState, kStateRestartRequested);
    }
};

TEST_F(RestartTest, NoRequestPendingDoesNothing) {
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    int32_t secondary = 3;
    EXPECT_EQ(TakeOverRestartRequest(&secondary, block, versions_.c_str(), "a"), kLaunchNothingDone);
    EXPECT_EQ(secondary, 0);
    EXPECT_EQ(BlockLoad(block, Block::kState), kStateIdle);
    IpcBlockClose(&block);
}

TEST_F(RestartTest, WhatCannotBeFoundIsAnsweredWithResultThree) {
    const pid_t game = processes_.Live();
    const struct {
        const char* name;
        int32_t mode;
        int32_t build;
        std::string path;
    } cases[] = {
        {"missing path", kRestartModePath, 0, "/nonexistent/TX2.app"},
        {"path filling its field", kRestartModePath, 0, "/" + std::string(259, 'a')},
        {"missing build", 0, 41, ""},
    };
    for (const auto& c : cases) {
        IpcBlock block;
        ASSERT_TRUE(IpcBlockOpen(&block, 0));
        BlockStore(block, 4, game);  // the requesting game, alive
        Request(c.mode, c.build, c.path, game);
        int32_t secondary = 9;
        EXPECT_EQ(TakeOverRestartRequest(&secondary, block, versions_.c_str(), "a"), kLaunchHandled)
            << c.name;
        EXPECT_EQ(secondary, 0);
        EXPECT_EQ(BlockLoad(block, Block::kResult), kLaunchNoBuild) << c.name;
        EXPECT_EQ(BlockLoad(block, Block::kState), kStateRestartAnswered) << c.name;
        BlockStore(block, Block::kState, kStateIdle);
        IpcBlockClose(&block);
    }
    EXPECT_TRUE(g_started.empty());
}

TEST_F(RestartTest, APathRestartStartsThePathOnceTheRequesterEnded) {
    const fs::path application = root_ / "Elsewhere" / "TX2.app";
    fs::create_directories(application);
    g_startedPid = processes_.Live();
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    Request(kRestartModePath, 0, application.string(), Processes::Ended());
    int32_t secondary = 9;
    EXPECT_EQ(TakeOverRestartRequest(&secondary, block, versions_.c_str(), "x\ny"), kLaunchHandled);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].application, application.string());
    EXPECT_EQ(g_started[0].arguments, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(BlockLoad(block, Block::kState), kStateIdle);
    EXPECT_EQ(BlockLoad(block, Block::kResult), 0);
    IpcBlockClose(&block);
}

TEST_F(RestartTest, ABuildRestartWaitsForTheRequesterThenStartsThatBuildWithTheStubsCommandLine) {
    AddBuild("Base00041");
    AddBuild("Base00042");
    const pid_t requester = processes_.Live();
    g_startedPid = processes_.Live();  // the new game
    RawBlock raw(name_);
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    raw.Set(4, requester);
    Request(0, 41, "", requester);
    int32_t secondary = 9;
    auto stub = std::async(std::launch::async, [&] {
        return TakeOverRestartRequest(&secondary, block, versions_.c_str(), "own\nline");
    });
    ASSERT_TRUE(WaitFor([&] { return raw.Get(Block::kState) == kStateRestartAnswered; }));
    EXPECT_EQ(raw.Get(Block::kResult), 1);
    // The requester is alive, so nothing may have been started yet.
    EXPECT_TRUE(g_started.empty());
    processes_.End(requester);
    ASSERT_TRUE(WaitFor([&] { return raw.Get(Block::kState) == kStateLaunching; }));
    EXPECT_EQ(raw.Get(Block::kRequesterPid), getpid());
    raw.Set(Block::kResult, 1);
    raw.Set(Block::kState, kStateAcknowledged);
    EXPECT_EQ(stub.get(), kLaunchHandled);
    EXPECT_EQ(secondary, 0);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].application, versions_ + "Base00041/TX2.app");
    EXPECT_EQ(g_started[0].arguments, (std::vector<std::string>{"own", "line"}));
    EXPECT_EQ(raw.Get(Block::kResult), 0);
    IpcBlockClose(&block);
}

// What a started game answers decides the launch result.
TEST_F(BlockTest, AStartedGameAcknowledgesRefusesOrEnds) {
    AddBuild("Base00042");
    const struct {
        const char* name;
        int32_t result;  // -1: the game ends without answering
        int32_t waitForExit;
        int32_t expected;
        int32_t secondary;
        int32_t state;
    } cases[] = {
        {"accepts", 1, 0, kLaunchHandled, 0, kStateAcknowledged},
        {"accepts and asks to be waited for", 1, 1, kLaunchHandled, 0, kStateAcknowledged},
        {"refuses", 0, 0, kLaunchNotAcknowledged, -1, kStateIdle},
        {"ends", -1, 0, kLaunchNotAcknowledged, -1, kStateIdle},
    };
    for (const auto& c : cases) {
        g_startedPid = processes_.Live();
        RawBlock raw(name_);
        IpcBlock block;
        ASSERT_TRUE(IpcBlockOpen(&block, 0));
        raw.Set(Block::kWaitForExit, c.waitForExit);
        int32_t secondary = 9;
        auto stub = std::async(std::launch::async,
                               [&] { return HandOverOrLaunch(&secondary, block, versions_.c_str(), "a"); });
        ASSERT_TRUE(WaitFor([&] { return raw.Get(Block::kState) == kStateLaunching; })) << c.name;
        EXPECT_EQ(raw.Get(Block::kRequesterPid), getpid());
        if (c.result >= 0) {
            raw.Set(Block::kResult, c.result);
            raw.Set(Block::kState, kStateAcknowledged);
        }
        if (c.result < 0 || c.waitForExit > 0) {
            if (c.waitForExit > 0) {
                // Still waiting for the game, which is alive.
                ASSERT_TRUE(WaitFor([&] { return raw.Get(Block::kResult) == 0; }));
                EXPECT_NE(stub.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << c.name;
            }
            processes_.End(g_startedPid);
        }
        EXPECT_EQ(stub.get(), c.expected) << c.name;
        EXPECT_EQ(secondary, c.secondary) << c.name;
        EXPECT_EQ(raw.Get(Block::kState), c.state) << c.name;
        EXPECT_EQ(raw.Get(Block::kResult), 0) << c.name;
        BlockStore(block, Block::kState, kStateIdle);
        IpcBlockClose(&block);
    }
}

TEST_F(BlockTest, AStartThatFailsAnswersFourAndFreesTheBlock) {
    AddBuild("Base00042");
    g_startedPid = 0;  // the start fails
    IpcBlock block;
    ASSERT_TRUE(IpcBlockOpen(&block, 0));
    int32_t secondary = 9;
    EXPECT_EQ(HandOverOrLaunch(&secondary, block, versions_.c_str(), "a"), kLaunchStartFailed);
    EXPECT_EQ(secondary, 0);
    EXPECT_EQ(BlockLoad(block, Block::kState), kStateIdle);
    IpcBlockClose(&block);
}

TEST(SharedMemoryMapping, ReleaseOfARecordNeverMappedDoesNothing) {
    OsSharedMemoryMapping mapping{reinterpret_cast<void*>(1), 5, 7};
    mapping.Init();
    EXPECT_EQ(mapping.address, nullptr);
    EXPECT_EQ(mapping.length, 0u);
    EXPECT_EQ(mapping.descriptor, -1);
    mapping.Release();
    EXPECT_EQ(mapping.address, nullptr);
    EXPECT_EQ(mapping.descriptor, -1);
}

}  // namespace
