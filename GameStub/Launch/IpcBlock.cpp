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

// A pid and the start stamp beside it, read as one pair: a writer zeroes the stamp, stores the pid
// and then the stamp, so a stamp read between two equal reads of the pid is that pid's or 0.
struct Holder {
    pid_t pid;
    uint32_t stamp;
};

Holder ReadHolder(const IpcBlock& block, size_t pidOffset, size_t stampOffset) {
    for (;;) {
        const pid_t pid = BlockLoad(block, pidOffset);
        const uint32_t stamp = uint32_t(BlockLoad(block, stampOffset));
        if (BlockLoad(block, pidOffset) == pid) return {pid, stamp};
    }
}

bool IsStubClaim(int32_t state) {
    return state == kStateClaimed || state == kStateLaunching || state == kStateCommandLinePosted;
}

// Whether a game or a stub at work on a claim, other than this process, uses the block's fields.
bool AGameOrClaimIsLive(const IpcBlock& block);

// Whether a process other than this one uses the block: a holder of a slot (slot 0's known by its
// start too), or the stub at work on a claim.
bool AnotherUserIsLive(const IpcBlock& block) {
    const pid_t self = getpid();
    const Holder stub = ReadHolder(block, SlotOffset(0), Block::kSlot0Stamp);
    if (stub.pid != 0 && stub.pid != self && IsSameProcess(stub.pid, stub.stamp)) return true;
    return AGameOrClaimIsLive(block);
}

bool AGameOrClaimIsLive(const IpcBlock& block) {
    const pid_t self = getpid();
    for (int slot = 1; slot < kSlotCount; ++slot) {
        const pid_t pid = BlockLoad(block, SlotOffset(slot));
        if (pid != 0 && pid != self && IsProcessAlive(pid)) return true;
    }
    // The stub at work keeps its record through a restart's wait (state 3) as well.
    const Holder claimant = ReadHolder(block, Block::kClaimantPid, Block::kClaimantStamp);
    return claimant.pid != 0 && claimant.pid != self && IsSameProcess(claimant.pid, claimant.stamp);
}

// The stubs' claim record: a stub takes it before it claims the state and keeps it while it
// decides, launches, posts or answers a restart, so that the stub at work is known by its process
// and start. Taken from 0, or from a stub that has ended (or whose pid names another program now):
// the stamp is zeroed before the pid changes hands, so no reader pairs the new pid with the old
// stamp, and a state that stub left claimed goes back to idle, as it can no longer do. Answers 0
// once this process holds the record, else the live stub that holds it.
pid_t TakeClaimRecord(const IpcBlock& block) {
    const pid_t self = getpid();
    for (;;) {
        const Holder holder = ReadHolder(block, Block::kClaimantPid, Block::kClaimantStamp);
        if (holder.pid == self) return 0;
        if (holder.pid == 0) {
            if (BlockCompareAndSwap(block, Block::kClaimantPid, 0, self) != 0) continue;
        } else {
            if (IsSameProcess(holder.pid, holder.stamp)) return holder.pid;
            if (BlockCompareAndSwap(block, Block::kClaimantStamp, int32_t(holder.stamp), 0) !=
                int32_t(holder.stamp))
                continue;
            if (BlockCompareAndSwap(block, Block::kClaimantPid, holder.pid, self) != holder.pid) continue;
            const int32_t state = BlockLoad(block, Block::kState);
            if (IsStubClaim(state) && BlockCompareAndSwap(block, Block::kState, state, kStateIdle) == state)
                Vexmoor::Platform::Foundation::SystemLog(
                    "the hand-over block was left in state %d by process %d, which has ended: it is free "
                    "again\n",
                    int(state), int(holder.pid));
        }
        BlockStore(block, Block::kClaimantStamp, int32_t(ProcessStartStamp(self)));
        return 0;
    }
}

// Every stub takes slot 0 (the pid first, then its stamp); the other slots hold a pid alone.
void TakeSlot(IpcBlock* block, int slot) {
    const pid_t self = getpid();
    if (slot == 0) {
        BlockStore(*block, Block::kSlot0Stamp, 0);
        __atomic_exchange_n(reinterpret_cast<int32_t*>(block->Base() + SlotOffset(0)), int32_t(self),
                            __ATOMIC_SEQ_CST);
        BlockStore(*block, Block::kSlot0Stamp, int32_t(ProcessStartStamp(self)));
    } else {
        __atomic_exchange_n(reinterpret_cast<int32_t*>(block->Base() + SlotOffset(slot)), int32_t(self),
                            __ATOMIC_SEQ_CST);
    }
    block->slot = slot;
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
    name =
        "/" +
        (hooked ? std::string(hooked)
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

namespace {

// Errors that say the system is short of something, not that the name holds something foreign.
bool IsShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC || error == EINTR;
}

std::string DescribeOpenError(int error) {
    // The C library reports a folder under a shared-memory name as an unsuitable name.
    if (error == EISDIR || error == EINVAL) return "a folder";
    if (error == ELOOP) return "a symbolic link";
    if (error == EACCES) return "an object this user may not open";
    return std::string("an object that cannot be opened: ") + std::strerror(error);
}

}  // namespace

bool IpcBlockOpen(IpcBlock* block, int slot, IpcBlockRefusal* why, std::string* reason) {
    IpcBlockRefusal ignored;
    IpcBlockRefusal& refusal = why ? *why : ignored;
    std::string ignoredReason;
    std::string& said = reason ? *reason : ignoredReason;
    refusal = IpcBlockRefusal::kUnavailable;
    said.clear();
    *block = IpcBlock{};
    block->mapping.Init();
    if (slot < 0 || slot >= kSlotCount) return false;
    const char* name = IpcBlockName();
    bool created = true;
    int descriptor = -1;
    // A block its last user removes between the two opens is made afresh.
    for (int attempt = 0; attempt < 3 && descriptor < 0; ++attempt) {
        descriptor = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) {
            // Where this user cannot even make the name, someone else decides what is there.
            if (errno == EACCES) {
                refusal = IpcBlockRefusal::kForeign;
                said = DescribeOpenError(errno);
            }
            return false;
        }
        created = false;
        descriptor = shm_open(name, O_RDWR | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno == ENOENT) continue;
        if (IsShortage(errno)) return false;
        // A folder, a link (never followed) or another user's object: nothing this stub may use.
        refusal = IpcBlockRefusal::kForeign;
        said = DescribeOpenError(errno);
        return false;
    }
    if (descriptor < 0) return false;
    // Another user's block could ask this stub to start a program of that user's choosing.
    struct stat st {};
    if (fstat(descriptor, &st) != 0) {
        close(descriptor);
        return false;
    }
    char found[96] = "";
    if (!S_ISREG(st.st_mode))
        std::snprintf(found, sizeof found, "an object of file type %o", unsigned(st.st_mode & S_IFMT));
    else if (st.st_uid != geteuid())
        std::snprintf(found, sizeof found, "a block of user %lu", static_cast<unsigned long>(st.st_uid));
    // An existing block of zero bytes is one a starting stub has made but not sized yet.
    else if (!created && st.st_size != 0 && size_t(st.st_size) != kBlockSize)
        std::snprintf(found, sizeof found, "a block of %lld bytes", static_cast<long long>(st.st_size));
    if (found[0] != '\0') {
        close(descriptor);
        refusal = IpcBlockRefusal::kForeign;
        said = found;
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
        said = "a block whose words no stub or game writes";
        return false;
    }
    refusal = IpcBlockRefusal::kNone;
    bool holding = false;
    // Fields left by a game and stubs that have all ended are cleared: a stub that has only come
    // (in slot 0, or not even there any more) uses none of them before it holds the claim record,
    // which every stub takes before it claims the state, so the clear is made under that record.
    if (!created && !AGameOrClaimIsLive(*block)) {
        holding = TakeClaimRecord(*block) == 0;
        if (holding && !AGameOrClaimIsLive(*block)) {
            std::memset(block->Base(), 0, Block::kClaimantPid);
            std::memset(block->Base() + Block::kClaimantStamp + 4, 0,
                        kBlockSize - (Block::kClaimantStamp + 4));
            BlockStore(*block, SlotOffset(0), 0);
        }
    }
    TakeSlot(block, slot);
    // A claim of a stub that has ended is freed now, whatever this stub goes on to do.
    if (!holding && slot == 0) holding = TakeClaimRecord(*block) == 0;
    if (holding) BlockReleaseClaim(*block);
    return true;
}

bool IpcBlockIsNamed(const IpcBlock& block) {
    const int named = shm_open(IpcBlockName(), O_RDONLY | O_CLOEXEC, 0);
    if (named < 0) return false;
    struct stat byName {};
    struct stat mapped {};
    const bool same = fstat(named, &byName) == 0 && fstat(block.mapping.descriptor, &mapped) == 0 &&
                      byName.st_dev == mapped.st_dev && byName.st_ino == mapped.st_ino;
    close(named);
    return same;
}

void IpcBlockClose(IpcBlock* block) {
    if (block->Base() != nullptr) {
        // A block whose name now leads to another block (made after this one's was removed) leaves
        // that name alone.
        if (!AnotherUserIsLive(*block) && IpcBlockIsNamed(*block)) shm_unlink(IpcBlockName());
        // A later stub that took slot 0 keeps it.
        if (block->slot >= 0) BlockCompareAndSwap(*block, SlotOffset(block->slot), getpid(), 0);
    }
    block->slot = -1;
    block->mapping.Release();
}

void BlockReleaseClaim(const IpcBlock& block) {
    if (BlockLoad(block, Block::kClaimantPid) != getpid()) return;
    BlockStore(block, Block::kClaimantStamp, 0);
    BlockCompareAndSwap(block, Block::kClaimantPid, getpid(), 0);
}

int32_t HandOverOrLaunch(int32_t* outSecondary, const IpcBlock& block, const char* versionsPath,
                         const char* commandLine) {
    *outSecondary = 0;
    const bool hasLine = commandLine != nullptr && *commandLine != '\0';
    pid_t waitedFor = 0;
    int32_t busy = kStateIdle;
    for (;;) {
        const pid_t holder = TakeClaimRecord(block);
        if (holder == 0) {
            // Held, the record keeps every other stub from removing the name; one that did so
            // before has left this block to no game.
            if (!IpcBlockIsNamed(block)) {
                BlockReleaseClaim(block);
                return kLaunchBlockUnnamed;
            }
            busy = BlockCompareAndSwap(block, Block::kState, kStateIdle, kStateClaimed);
            if (busy == kStateIdle) break;
            BlockReleaseClaim(block);
            break;
        }
        busy = BlockLoad(block, Block::kState);
        if (busy != kStateIdle && busy != kStateClaimed && busy != kStateLaunching &&
            busy != kStateAcknowledged)
            break;
        // Another stub is starting the game, which takes command lines once that stub has its
        // answer: this one waits for that (as long as that stub lives) rather than lose its line.
        if (holder != waitedFor) {
            Vexmoor::Platform::Foundation::SystemLog(
                "process %d is starting the game: this command line waits for the game's answer\n",
                int(holder));
            waitedFor = holder;
        }
        Sleep(100);
    }
    if (busy != kStateIdle) {
        // Held by the game, or by a stub posting to it or answering its restart: only bring the
        // game forward.
        BlockStore(block, Block::kActivated, 1);
        if (hasLine)
            Vexmoor::Platform::Foundation::SystemLog(
                "the hand-over block is busy (state %d): the running game is brought forward and "
                "this command line is not handed over\n",
                int(busy));
        return kLaunchHandled;
    }
    const bool hasLaunchRequest = hasLine && std::strstr(commandLine, "-launch") != nullptr;
    if (BlockLoad(block, Block::kAcceptsCommandLines) > 0 ||
        (hasLaunchRequest && BlockLoad(block, Block::kAcceptsLaunchRequests) > 0)) {
        ResetRequest(block);
        char* field = reinterpret_cast<char*>(block.Base() + Block::kCommandLine);
        const size_t length = commandLine ? strnlen(commandLine, Block::kCommandLineSize - 1) : 0;
        if (length > 0) std::memcpy(field, commandLine, length);
        field[length] = '\0';
        BlockStore(block, Block::kState, kStateCommandLinePosted);
        // The game is known by its start: a pid the system gives to another program ends the wait.
        pid_t game = 0;
        uint32_t stamp = 0;
        while (BlockLoad(block, Block::kState) != kStateCommandLineTaken) {
            const pid_t current = BlockLoad(block, Block::kGamePid);
            if (current != game) {
                game = current;
                stamp = ProcessStartStamp(game);
            }
            if (!IsSameProcess(game, stamp)) break;
            Sleep(100);
        }
        BlockStore(block, Block::kActivated, 1);
        BlockStore(block, Block::kState, kStateIdle);
        BlockReleaseClaim(block);
        return kLaunchHandled;
    }
    char application[kPathSize];
    if (!FindGameBuild(-1, versionsPath, application)) {
        BlockStore(block, Block::kState, kStateIdle);
        BlockReleaseClaim(block);
        return kLaunchNoBuild;
    }
    ResetRequest(block);
    return LaunchAndAwaitGame(outSecondary, block, application, commandLine);
}

int32_t TakeOverRestartRequest(int32_t* outSecondary, const IpcBlock& block, const char* versionsPath,
                               const char* commandLine) {
    *outSecondary = 0;
    if (BlockLoad(block, Block::kState) != kStateRestartRequested) return kLaunchNothingDone;
    // A stub already at work takes the request itself.
    if (TakeClaimRecord(block) != 0) return kLaunchNothingDone;
    if (!IpcBlockIsNamed(block) || BlockCompareAndSwap(block, Block::kState, kStateRestartRequested,
                                                       kStateClaimed) != kStateRestartRequested) {
        BlockReleaseClaim(block);
        return kLaunchNothingDone;
    }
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
        BlockReleaseClaim(block);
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
        BlockReleaseClaim(block);
        pid_t pid = 0;
        return LaunchGameApplication(&pid, application, commandLine);
    }
    return LaunchAndAwaitGame(outSecondary, block, application, commandLine);
}

int IpcInstanceNumber() {
    return 0;
}

}  // namespace GameStub
