// The launch hand-over block: a 64 KiB shared-memory object through which a stub and the running
// game processes coordinate. A stub that finds a game running hands its command line over instead
// of starting a second game; a stub that starts a game waits for the game to acknowledge; a running
// game may ask the next stub to restart it with another build. All integers are 32-bit and
// little-endian at the offsets below; the game writes its fields, the stub its own, and whoever
// fills data fields writes the state word last.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace GameStub {

inline constexpr char kBlockName[] = "Tharvex II IPC Mem";
inline constexpr size_t kBlockSize = 65536;

namespace Block {
inline constexpr size_t kPidSlot0 = 0;  // slots 0 to 2 at 0, 4, 8: pid of each live user, 0 when free
// Words the stub keeps in reserved room that no game writes: the start stamp of slot 0's holder,
// and the stubs' claim record (the stub at work and its start stamp), so that a pid the system
// gave to another program is not taken for a stub that has ended.
inline constexpr size_t kSlot0Stamp = 12;
inline constexpr size_t kClaimantPid = 36;
inline constexpr size_t kClaimantStamp = 40;
inline constexpr size_t kAcceptsLaunchRequests = 16;
inline constexpr size_t kAcceptsCommandLines = 20;
inline constexpr size_t kGamePid = 24;
inline constexpr size_t kWaitForExit = 28;
inline constexpr size_t kActivated = 32;
inline constexpr size_t kState = 44;
inline constexpr size_t kResult = 48;
inline constexpr size_t kRequesterPid = 52;
inline constexpr size_t kMode = 84;
inline constexpr size_t kBuild = 88;
inline constexpr size_t kPath = 104;
inline constexpr size_t kPathSize = 260;
inline constexpr size_t kCommandLine = 13700;
inline constexpr size_t kCommandLineSize = 512;
}  // namespace Block

// Protocol states.
enum BlockState : int32_t {
    kStateIdle = 0,
    kStateClaimed = 1,
    kStateRestartRequested = 2,
    kStateRestartAnswered = 3,
    kStateLaunching = 4,
    kStateAcknowledged = 5,
    kStateCommandLinePosted = 6,
    kStateCommandLineTaken = 7,
};

// Mode of a restart request that names an application path instead of a build.
inline constexpr int32_t kRestartModePath = 5;

// Launch results.
enum LaunchResult : int32_t {
    kLaunchNothingDone = 0,
    kLaunchHandled = 1,
    kLaunchNotAcknowledged = 2,
    kLaunchNoBuild = 3,
    kLaunchStartFailed = 4,
    // Not a launch result: the block's name no longer leads to the mapped block (its last user
    // removed it), so nothing done on it would reach a game; the caller opens the block again.
    kLaunchBlockUnnamed = -1,
};

// A mapped shared-memory object: address (null when not mapped), length and descriptor (-1: none).
struct OsSharedMemoryMapping {
    void* address;
    uint32_t length;
    int descriptor;

    void Init();
    // Unmaps and closes what is set; an initialised, never mapped record is left as it is.
    void Release();
};

// An open block, as IpcBlockOpen gives it.
struct IpcBlock {
    OsSharedMemoryMapping mapping{nullptr, 0, -1};
    int slot = -1;  // the slot this process holds, -1 when it holds none

    uint8_t* Base() const { return static_cast<uint8_t*>(mapping.address); }
};

// The object's name in the system's namespace: "/", the stub's name, "." and the user's id (or a
// test's name), so another user can neither create the user's block first nor hold it.
const char* IpcBlockName();

// Why IpcBlockOpen gave no block.
enum class IpcBlockRefusal {
    kNone,
    kUnavailable,  // the system gave no block (no shared memory, no mapping, a bad slot)
    kForeign,      // something under the name that is not this user's own block: another user's
                   // block, a folder, a link, a file of another size or layout
};

// Opens (creating it when needed, mode 0600 whatever the umask) and maps the block, and stores the
// caller's pid in the slot: every stub takes slot 0, whoever held it, and the block's state decides
// which of them launches. A block whose game slots and claim record hold no live process is cleared
// first; a claimed state (1, 4 or 6) whose stub has ended, or whose pid now names another process,
// goes back to idle. False, with nothing held, on failure or a slot above 2; `why` (when given)
// tells something foreign under the name from a system failure, and `reason` (when given) says
// what was found.
bool IpcBlockOpen(IpcBlock* block, int slot, IpcBlockRefusal* why = nullptr, std::string* reason = nullptr);

// Releases the slot (unless a later stub holds it now), removes the object's name when no other
// slot or claim holds a live process and the name still leads to this block, unmaps the block and
// closes the descriptor.
void IpcBlockClose(IpcBlock* block);

// Whether the block's name still leads to this mapped block.
bool IpcBlockIsNamed(const IpcBlock& block);

// Gives up the stubs' claim record that this process holds (taken before it claims the state, and
// held while it decides, launches, posts or answers a restart), once the state is the game's again.
void BlockReleaseClaim(const IpcBlock& block);

// 32-bit fields of the block.
int32_t BlockLoad(const IpcBlock& block, size_t offset);
void BlockStore(const IpcBlock& block, size_t offset, int32_t value);
// Replaces the word by `desired` when it holds `expected` (full barrier); answers the value before.
int32_t BlockCompareAndSwap(const IpcBlock& block, size_t offset, int32_t expected, int32_t desired);

// A restart request of the running game, taken over: the launch result, 0 when none is pending (or
// it cannot be taken now: another stub is at work, or the block's name no longer leads to it).
int32_t TakeOverRestartRequest(int32_t* outSecondary, const IpcBlock& block, const char* versionsPath,
                               const char* commandLine);

// Hands the command line to the running game, or starts the newest build and waits for it: 1, 2, 3
// or 4 (or kLaunchBlockUnnamed, with nothing done). While another live stub is starting the game
// (it holds the claim record in state 0, 1, 4 or 5) this one waits until the block is the game's,
// and then hands over; a block that is busy otherwise (the game's, posted to the game, a restart
// answered) answers 1 at once (activated set).
int32_t HandOverOrLaunch(int32_t* outSecondary, const IpcBlock& block, const char* versionsPath,
                         const char* commandLine);

// The process's instance number among game processes; nothing here sets it.
int IpcInstanceNumber();

}  // namespace GameStub
