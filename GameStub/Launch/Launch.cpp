#include "GameStub/Launch/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GameStub/Launch/CommandLine.h"
#include "GameStub/Launch/GameFolders.h"
#include "GameStub/Launch/StubHooks.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringsTable.h"
#include "Platform/Foundation/SystemLog.h"
#include "System/Process/LaunchServices.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace GameStub {

namespace {

StubHooks g_hooks;

std::vector<std::string> SplitAtLineFeeds(const char* commandLine) {
    std::vector<std::string> arguments;
    if (commandLine == nullptr || *commandLine == '\0') return arguments;
    const std::string text = commandLine;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

bool OpenApplication(const std::string& applicationPath, const std::vector<std::string>& arguments,
                     pid_t* pid) {
    const std::string executable = Vexmoor::Platform::Foundation::GetBundleExecutablePath(applicationPath);
    if (executable.empty()) return false;
    return Vexmoor::Process::LaunchServices::OpenApplication(executable, arguments,
                                                             std::make_shared<Vexmoor::Thread::Event>(), pid);
}

std::string MainBundlePath() {
    return g_hooks.mainBundlePath ? g_hooks.mainBundlePath()
                                  : Vexmoor::Platform::Foundation::GetMainBundlePath();
}

}  // namespace

void SetStubHooks(const StubHooks& hooks) {
    g_hooks = hooks;
}

const StubHooks& GetStubHooks() {
    return g_hooks;
}

namespace {

// The state letter and the start time (clock ticks since boot) of the process's entry in /proc;
// false when there is none to read (no such process, or one the system hides).
bool ReadProcessStat(pid_t pid, char* state, unsigned long long* startTicks) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    char text[2048];
    const ssize_t length = read(descriptor, text, sizeof text - 1);
    close(descriptor);
    if (length <= 0) return false;
    text[length] = '\0';
    // The command name in parentheses may hold blanks and parentheses: fields count from the last ')'.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return false;
    ++p;
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0' || *p == '\n') return false;
        if (field == 3) *state = *p;
        if (field == 22) *startTicks = std::strtoull(p, nullptr, 10);
        while (*p != ' ' && *p != '\0') ++p;
    }
    return true;
}

bool HasEnded(char state) {
    return state == 'Z' || state == 'X';
}

}  // namespace

bool IsProcessAlive(pid_t pid) {
    // A pid the game wrote may be anything: 0 and negative values name process groups to kill().
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    char state = 0;
    unsigned long long ticks = 0;
    return !(ReadProcessStat(pid, &state, &ticks) && HasEnded(state));
}

uint32_t ProcessStartStamp(pid_t pid) {
    if (pid <= 0) return 0;
    char state = 0;
    unsigned long long ticks = 0;
    if (!ReadProcessStat(pid, &state, &ticks) || HasEnded(state)) return 0;
    // The low 32 bits: two processes under one pid would have to start 2^32 ticks apart to meet.
    const uint32_t stamp = uint32_t(ticks);
    return stamp != 0 ? stamp : 1;
}

bool IsSameProcess(pid_t pid, uint32_t stamp) {
    if (stamp == 0) return IsProcessAlive(pid);
    return ProcessStartStamp(pid) == stamp;
}

int32_t WaitForProcessExit(pid_t pid) {
    if (pid == 0) return kNoProcess;
    // Known by its start, so that a pid the system hands to another program ends the wait.
    const uint32_t stamp = ProcessStartStamp(pid);
    while (IsSameProcess(pid, stamp)) Vexmoor::Time::SleepMilliseconds(10);
    return 0;
}

int32_t LaunchGameApplication(pid_t* outPid, const char* applicationPath, const char* commandLine) {
    if (applicationPath == nullptr) return kLaunchStartFailed;
    const std::vector<std::string> arguments = SplitAtLineFeeds(commandLine);
    pid_t pid = 0;
    const bool started = g_hooks.startApplication ? g_hooks.startApplication(applicationPath, arguments, &pid)
                                                  : OpenApplication(applicationPath, arguments, &pid);
    if (!started || pid == 0) return kLaunchStartFailed;
    *outPid = pid;
    return kLaunchHandled;
}

int32_t LaunchAndAwaitGame(int32_t* outSecondary, const IpcBlock& block, const char* applicationPath,
                           const char* commandLine) {
    *outSecondary = 0;
    BlockStore(block, Block::kRequesterPid, getpid());
    BlockStore(block, Block::kResult, 0);
    BlockStore(block, Block::kState, kStateLaunching);
    pid_t pid = 0;
    const int32_t started = LaunchGameApplication(&pid, applicationPath, commandLine);
    if (started != kLaunchHandled) {
        BlockStore(block, Block::kState, kStateIdle);
        BlockReleaseClaim(block);
        return started;
    }
    const uint32_t stamp = ProcessStartStamp(pid);
    while (BlockLoad(block, Block::kState) != kStateAcknowledged && IsSameProcess(pid, stamp))
        Vexmoor::Time::SleepMilliseconds(100);
    if (BlockLoad(block, Block::kResult) == 1) {
        BlockStore(block, Block::kResult, 0);
        // A game that takes command lines frees the block once its answer is read: a stub that came
        // meanwhile, waiting for this launch, then finds it free and hands its line over.
        if (BlockLoad(block, Block::kAcceptsCommandLines) > 0 ||
            BlockLoad(block, Block::kAcceptsLaunchRequests) > 0) {
            while (BlockLoad(block, Block::kState) == kStateAcknowledged && IsSameProcess(pid, stamp))
                Vexmoor::Time::SleepMilliseconds(10);
        }
        // The block is the game's now, and later stubs hand their command lines to it while this one
        // waits for the game's exit.
        BlockReleaseClaim(block);
        if (BlockLoad(block, Block::kWaitForExit) > 0) *outSecondary = WaitForProcessExit(pid);
        return kLaunchHandled;
    }
    BlockStore(block, Block::kState, kStateIdle);
    BlockReleaseClaim(block);
    *outSecondary = -1;
    return kLaunchNotAcknowledged;
}

void ShowLaunchErrorAlert(int32_t result) {
    const char* english = nullptr;
    if (result == kLaunchNotAcknowledged || result == kLaunchStartFailed)
        english = kMissingFilesText;
    else if (result == kLaunchNoBuild)
        english = kTryAgainText;
    else
        return;
    const std::string text =
        Vexmoor::Platform::Foundation::LocalizedString(MainBundlePath(), english, english, "Switcher");
    if (g_hooks.showAlert) {
        g_hooks.showAlert(text);
        return;
    }
    Vexmoor::Platform::AppKit::RunModalAlert({"Tharvex II", "Tharvex II", text});
}

namespace {

// Without a block nothing can be handed over or acknowledged: the newest build is started and the
// stub is done once the start succeeded.
int32_t LaunchWithoutBlock(const char* versions, const char* commandLine) {
    char application[kPathSize];
    if (!FindGameBuild(-1, versions, application)) return kLaunchNoBuild;
    pid_t pid = 0;
    return LaunchGameApplication(&pid, application, commandLine);
}

}  // namespace

int32_t LaunchOrHandOver(const char* commandLine) {
    if (commandLine == nullptr) commandLine = "";
    char versions[kPathSize];
    GetGameFolderPath(versions, 0, "Versions");
    IpcBlock block;
    int32_t secondary = 0;
    int32_t result = kLaunchBlockUnnamed;
    // A block whose name its last user removed under this stub is opened again by its name (the
    // game would make and use a new one); past a few rounds the game is started without it.
    for (int round = 0; round < 8 && result == kLaunchBlockUnnamed; ++round) {
        IpcBlockRefusal refusal = IpcBlockRefusal::kNone;
        std::string found;
        if (!IpcBlockOpen(&block, 0, &refusal, &found)) {
            if (refusal != IpcBlockRefusal::kForeign) return kNoBlock;
            // Someone else's object under the block's name must neither steer this stub nor stop it.
            Vexmoor::Platform::Foundation::SystemLog(
                "the hand-over block %s is not this user's own or not a block of the game's (%s): "
                "starting the game without it\n",
                IpcBlockName(), found.c_str());
            result = LaunchWithoutBlock(versions, commandLine);
            break;
        }
        result = TakeOverRestartRequest(&secondary, block, versions, commandLine);
        if (result == kLaunchNothingDone) result = HandOverOrLaunch(&secondary, block, versions, commandLine);
        if (result == kLaunchBlockUnnamed) {
            Vexmoor::Platform::Foundation::SystemLog(
                "the hand-over block's name was removed by its last user: opening it again\n");
            // Closed without touching the name, which may lead to a new block by now.
            block.slot = -1;
            block.mapping.Release();
        }
    }
    if (result == kLaunchBlockUnnamed) result = LaunchWithoutBlock(versions, commandLine);
    // Bringing the game to the front has nothing to do here: the desktop raises a window that maps.
    if (result != kLaunchHandled) {
        if (HasAutoTestOption(commandLine)) {
            secondary = result + kAutoTestOffset;
        } else {
            ShowLaunchErrorAlert(result);
            // Neither a missing build nor a failed start is a success for whoever started the stub.
            if (result == kLaunchNoBuild || result == kLaunchStartFailed) secondary = result;
        }
    }
    IpcBlockClose(&block);
    return secondary;
}

}  // namespace GameStub
