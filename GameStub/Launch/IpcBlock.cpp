#include "GameStub/Launch/IpcBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "GameStub/Launch/GameFolders.h"
#include "GameStub/Launch/Launch.h"
#include "GameStub/Launch/StubHooks.h"
#include "Platform/Foundation/SystemLog.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace GameStub {

namespace {

constexpr int kSlotCount = 3;

int32_t* Word(const IpcBlock& block, size_t offset) {
    return reinterpret_cast<int32_t*>(block.Base() + offset);
}

size_t SlotOffset(int slot) {
    return Block::kPidSlot0 + size_t(slot) * 4;
}

// Whether a slot other than this process's own holds a live process.
bool AnotherUserIsLive(const IpcBlock& block) {
    const pid_t self = getpid();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const pid_t pid = BlockLoad(block, SlotOffset(slot));
        if (pid != 0 && pid != self && IsProcessAlive(pid)) return true;
    }
    return false;
}

// Takes the slot when it is free or its holder has ended; a slot 0 taken from a stub that ended
// while the block was claimed frees the block, which that stub can no longer do.
void TakeSlot(IpcBlock* block, int slot) {
    const pid_t self = getpid();
    for (;;) {
        const pid_t current = BlockLoad(*block, SlotOffset(slot));
        if (current == self) {
            block->slot = slot;
            return;
        }
        if (current != 0 && IsProcessAlive(current)) return;  // another live user holds it
        if (BlockCompareAndSwap(*block, SlotOffset(slot), current, self) != current) continue;
        block->slot = slot;
        if (slot == 0 && current != 0) {
            for (const int32_t claimed : {kStateClaimed, kStateLaunching, kStateCommandLinePosted})
                BlockCompareAndSwap(*block, Block::kState, claimed, kStateIdle);
        }
        return;
    }
}

// The request fields a stub resets before it posts a command line or starts a game.
void ResetRequest(const IpcBlock& block) {
    BlockStore(block, 56, 3);
    BlockStore(block, 60, 3);
    for (size_t offset = 64; offset < 84; offset += 4) BlockStore(block, offset, 0);
    BlockStore(block, Block::kMode, 0);
    BlockStore(block, Block::kBuild, -1);
    BlockStore(block, 92, 0);
    BlockStore(block, 96, -1);
    BlockStore(block, 100, 0);
    for (const size_t text : {Block::kPath, size_t(4000), size_t(4032), size_t(4116), size_t(4376),
                              size_t(4632), size_t(4888), size_t(6936), Block::kCommandLine})
        block.Base()[text] = 0;
    for (const size_t offset : {size_t(364), size_t(2968), size_t(2972), size_t(4112)})
        BlockStore(block, offset, 0);
    for (size_t offset = 7960; offset < 7980; offset += 4) BlockStore(block, offset, 0);
}

void Sleep(uint32_t milliseconds) {
    Vexmoor::Time::SleepMilliseconds(milliseconds);
}

}  // namespace

void OsSharedMemoryMapping::Init() {
    address = nullptr;
    length = 0;
    descriptor = -1;
}

void OsSharedMemoryMapping::Release() {
    if (address != nullptr) {
        munmap(address, length);
        address = nullptr;
        length = 0;
    }
    if (descriptor != -1) {
        close(descriptor);
        descriptor = -1;
    }
}

const char* IpcBlockName() {
    thread_local std::string name;
    const char* hooked = GetStubHooks().blockName;
    // The user's own block, and under a folder root that root's own, so that neither another user
    // nor stubs of other roots ever meet this one's.
    name = "/" + (hooked ? std::string(hooked)
                         : Vexmoor::File::ScopedToFolderRoot(std::string(kBlockName) + "." +
                                                             std::to_string(static_cast<unsigned long>(geteuid()))));
    return name.c_str();
}

int32_t BlockLoad(const IpcBlock& block, size_t offset) {
    return __atomic_load_n(Word(block, offset), __ATOMIC_ACQUIRE);
}

void BlockStore(const IpcBlock& block, size_t offset, int32_t value) {
    __atomic_store_n(Word(block, offset), value, __ATOMIC_RELEASE);
}

int32_t BlockCompareAndSwap(const IpcBlock& block, size_t offset, int32_t expected, int32_t desired) {
    __atomic_compare_exchange_n(Word(block, offset), &expected, desired, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;  // on failure it now holds the value found
}

namespace {

// The words a stub or a game writes hold only these values; anything else is not one of our blocks.
bool HasOurLayout(const IpcBlock& block) {
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (BlockLoad(block, SlotOffset(slot)) < 0) return false;
    const int32_t state = BlockLoad(block, Block::kState);
    return state >= kStateIdle && state <= kStateCommandLineTaken && BlockLoad(block, Block::kGamePid) >= 0;
}

}  // namespace

bool IpcBlockOpen(IpcBlock* block, int slot, IpcBlockRefusal* why) {
    IpcBlockRefusal ignored;
    IpcBlockRefusal& refusal = why ? *why : ignored;
    refusal = IpcBlockRefusal::kUnavailable;
    *block = IpcBlock{};
    block->mapping.Init();
    if (slot < 0 || slot >= kSlotCount) return false;
    const char* name = IpcBlockName();
    bool created = true;
    int descriptor = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno != EEXIST) {
            // One this user cannot even open is someone else's.
            if (errno == EACCES) refusal = IpcBlockRefusal::kForeign;
            return false;
        }
        created = false;
        descriptor = shm_open(name, O_RDWR | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EACCES) refusal = IpcBlockRefusal::kForeign;
            return false;
        }
    }
    // Another user's block could ask this stub to start a program of that user's choosing.
    struct stat st {};
    if (fstat(descriptor, &st) != 0) {
        close(descriptor);
        return false;
    }
    // An existing block of zero bytes is one a starting stub has made but not sized yet.
    if (st.st_uid != geteuid() || (!created && st.st_size != 0 && size_t(st.st_size) != kBlockSize)) {
        close(descriptor);
        refusal = IpcBlockRefusal::kForeign;
        return false;
    }
    if (fchmod(descriptor, 0600) != 0) {
        close(descriptor);
        return false;
    }
    // A block shorter than the mapping would fault at its first touch beyond the end.
    if (ftruncate(descriptor, kBlockSize) != 0 &&
        (fstat(descriptor, &st) != 0 || size_t(st.st_size) < kBlockSize)) {
        close(descriptor);
        return false;
    }
    void* address = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        close(descriptor);
        return false;
    }
    block->mapping = {address, uint32_t(kBlockSize), descriptor};
    if (!created && !HasOurLayout(*block)) {
        block->mapping.Release();
        refusal = IpcBlockRefusal::kForeign;
        return false;
    }
    refusal = IpcBlockRefusal::kNone;
    if (!created && !AnotherUserIsLive(*block)) {
        // Left by processes that have all ended: start afresh.
        std::memset(block->Base(), 0, kBlockSize);
        BlockStore(*block, SlotOffset(0), 0);
    }
    TakeSlot(block, slot);
    return true;
}

void IpcBlockClose(IpcBlock* block) {
    if (block->Base() != nullptr) {
        if (!AnotherUserIsLive(*block)) shm_unlink(IpcBlockName());
        if (block->slot >= 0) BlockCompareAndSwap(*block, SlotOffset(block->slot), getpid(), 0);
    }
    block->slot = -1;
    block->mapping.Release();
}

bool IpcBlockWaitForSlot(IpcBlock* block, int slot, IpcBlockRefusal* why) {
    while (block->Base() != nullptr && block->slot < 0) {
        const pid_t holder = BlockLoad(*block, SlotOffset(slot));
        Vexmoor::Platform::Foundation::SystemLog(
            "the hand-over block's slot %d is held by process %d: waiting for it before this command "
            "line is handed over or the game started\n",
            slot, int(holder));
        if (const auto hook = GetStubHooks().waitingForSlot) hook(holder);
        while (BlockLoad(*block, SlotOffset(slot)) == holder && holder != 0 && IsProcessAlive(holder))
            Sleep(100);
        // The holder may have removed the name on its way out, thinking it the last user: the next
        // game would make a new block, so this stub must use that one, not the orphan it maps.
        IpcBlockClose(block);
        if (!IpcBlockOpen(block, slot, why)) return false;
    }
    return block->Base() != nullptr;
}

int32_t HandOverOrLaunch(int32_t* outSecondary, const IpcBlock& block, const char* versionsPath,
                         const char* commandLine) {
    *outSecondary = 0;
    if (BlockCompareAndSwap(block, Block::kState, kStateIdle, kStateClaimed) != kStateIdle) {
        // Another stub is busy with it, or the game holds it: only bring the game forward.
        BlockStore(block, Block::kActivated, 1);
        return kLaunchHandled;
    }
    const bool hasLaunchRequest =
        commandLine != nullptr && *commandLine != '\0' && std::strstr(commandLine, "-launch") != nullptr;
    if (BlockLoad(block, Block::kAcceptsCommandLines) > 0 ||
        (hasLaunchRequest && BlockLoad(block, Block::kAcceptsLaunchRequests) > 0)) {
        ResetRequest(block);
        char* field = reinterpret_cast<char*>(block.Base() + Block::kCommandLine);
        const size_t length = commandLine ? strnlen(commandLine, Block::kCommandLineSize - 1) : 0;
        if (length > 0) std::memcpy(field, commandLine, length);
        field[length] = '\0';
        BlockStore(block, Block::kState, kStateCommandLinePosted);
        while (BlockLoad(block, Block::kState) != kStateCommandLineTaken &&
               IsProcessAlive(BlockLoad(block, Block::kGamePid)))
            Sleep(100);
        BlockStore(block, Block::kActivated, 1);
        BlockStore(block, Block::kState, kStateIdle);
        return kLaunchHandled;
    }
    char application[kPathSize];
    if (!FindGameBuild(-1, versionsPath, application)) {
        BlockStore(block, Block::kState, kStateIdle);
        return kLaunchNoBuild;
    }
    ResetRequest(block);
    return LaunchAndAwaitGame(outSecondary, block, application, commandLine);
}

int32_t TakeOverRestartRequest(int32_t* outSecondary, const IpcBlock& block, const char* versionsPath,
                               const char* commandLine) {
    *outSecondary = 0;
    if (BlockCompareAndSwap(block, Block::kState, kStateRestartRequested, kStateClaimed) !=
        kStateRestartRequested)
        return kLaunchNothingDone;
    const int32_t mode = BlockLoad(block, Block::kMode);
    char application[kPathSize] = {};
    bool found = false;
    if (mode == kRestartModePath) {
        // The game wrote the path: it counts only when it ends inside its field.
        const char* field = reinterpret_cast<const char*>(block.Base() + Block::kPath);
        const size_t length = strnlen(field, Block::kPathSize);
        if (length < Block::kPathSize) {
            std::memcpy(application, field, length);
            application[length] = '\0';
            found = PathExists(application);
        }
    } else {
        found = FindGameBuild(BlockLoad(block, Block::kBuild), versionsPath, application) == 1;
    }
    if (!found) {
        BlockStore(block, Block::kResult, kLaunchNoBuild);
        BlockStore(block, Block::kState, kStateRestartAnswered);
        return kLaunchHandled;
    }
    BlockStore(block, Block::kResult, 1);
    BlockStore(block, Block::kState, kStateRestartAnswered);
    // A request naming this stub as the one to wait for would wait forever.
    const pid_t requester = BlockLoad(block, Block::kRequesterPid);
    if (requester != 0 && requester != getpid()) WaitForProcessExit(requester);
    if (mode == kRestartModePath) {
        BlockStore(block, Block::kResult, 0);
        BlockStore(block, Block::kState, kStateIdle);
        pid_t pid = 0;
        return LaunchGameApplication(&pid, application, commandLine);
    }
    return LaunchAndAwaitGame(outSecondary, block, application, commandLine);
}

int IpcInstanceNumber() {
    return 0;
}

}  // namespace GameStub
