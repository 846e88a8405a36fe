// Facts about the host: processor, memory, system version, names, the machine's identity, other
// processes, the standard folders and a few platform predicates. Read-only queries are cached after
// their first call; none reports an error code, each has the fallback stated with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::System {

struct CpuInfo {
    int32_t model;
    int32_t extendedModel;
    int32_t family;
    int32_t extendedFamily;
    int32_t stepping;
    int32_t signature;
    int32_t valid;  // 1
    int32_t features;
    int32_t physicalCount;
    int32_t logicalCount;
    int32_t packageCount;
};

// Feature bits of GetCpuFeatures.
inline constexpr int32_t kCpuMmx = 2;
inline constexpr int32_t kCpuSse = 4;
inline constexpr int32_t kCpuSse2 = 16;
inline constexpr int32_t kCpuAltivec = 32;
inline constexpr int32_t kCpuSse3 = 128;
inline constexpr int32_t kCpuSse4 = 256;

struct SystemVersion {
    int32_t major;
    int32_t minor;
    int32_t patchLevel;
    int32_t reserved[2];
    char build[32];
    char productName[128];
    uint8_t flag;
};

// --- Hardware and operating system ---------------------------------------------------------------
uint64_t GetPhysicalMemory();  // bytes; 0 on failure
uint64_t GetCpuFrequency();    // Hz; 0 when unknown
// Texts; on failure the buffer is zero-filled.
void GetModel(char* buffer, size_t size);
void GetCpuBrand(char* buffer, size_t size);
void GetCpuVendor(char* buffer, size_t size);
uint32_t GetCpuPackages();                  // 1 when unknown; cached
uint32_t GetCpuCount();                     // physical cores, the logical count when that reads 0; cached
uint32_t GetLogicalCpuCount();              // cached
int32_t GetCpuFeatures();                   // cached
bool GetCpuInfo(CpuInfo* out);              // always true
void GetSystemVersion(SystemVersion* out);  // nothing for null
// The user-visible computer name in UTF-8, or "<unknown>". Returns buffer.
char* GetComputerName(char* buffer, size_t size);
void GetHostName(char (&buffer)[256]);  // "<unknown>" when it cannot be read
void GetHardwareVendor(char* buffer, size_t size);
bool IsRoot();
int GetErrno();
// Soft limit of open files to min(hard limit, 10240); the hard limit stays.
bool RaiseFileLimit();
const char* GetPlatformName();         // "Mac"
const char* GetExecutableExtension();  // "app"

// --- Machine identity ----------------------------------------------------------------------------
void GetMacAddress(uint8_t (&out)[6]);
// The primary network interface's IPv4 address (network byte order): the one the route to the
// outside leaves from, else the first interface that is up and not a loopback; false when none.
bool GetPrimaryAddress(uint32_t* address);
uint64_t GetVolumeSize();  // total bytes of the volume holding the current folder; 0 on failure
bool GetMachineId(uint8_t (&out)[16]);
bool MachineIdEqual(const uint8_t* a, const uint8_t* b);

// --- Other processes -----------------------------------------------------------------------------
bool ProcessExists(int processId);
// The short command name (at most 16 characters) when the process exists.
bool GetProcessName(int processId, char* buffer, size_t size);

// --- Standard locations --------------------------------------------------------------------------
enum FolderDomain : int32_t { kOnAppropriateDisk = -32767, kUserDomain = -32763 };
constexpr uint32_t FourCC(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}
// Kinds 2 to 6; other kinds leave the outputs unchanged.
void GetLocationParameters(int kind, int32_t* domain, uint32_t* folderType, bool* create);
// The path of a standard folder ('usrs', 'pref', 'docs', 'desk', 'sdat', 'flnt'), created with its
// parents when create is set; empty when it cannot be found.
std::string FindFolder(int32_t domain, uint32_t folderType, bool create);
// The users folder followed by "/Shared/Vexmoor"; empty when the users folder cannot be found.
std::string GetSharedFolder();
std::string GetPreferencesFolder();
std::string GetStandardFolder(bool preferences);
bool IsStandardFolderWritable(bool preferences);
// An existing folder is made readable and writable for all users; a missing one is created.
bool EnsureStandardFolder(bool preferences);
// Mode 0777 on the path and, for a folder, on everything below it.
bool MakeWritableForAll(const char* path);
// Appends the path of every entry below the folder, depth first.
void CollectTree(const char* folder, std::vector<std::string>& list);
// False when a requested access (1 read, 2 write, 4 execute) is granted to nobody by the file's mode
// bits (links followed); true when the file's attributes cannot be read.
bool HasPermission(const char* path, int flags);

// --- Desktop -------------------------------------------------------------------------------------
// True when the desktop's default handler ("xdg-open") accepted the URL.
bool OpenURL(const char* url);
// The child-process launcher of this platform needs no looked-up launch function; kept for the
// start-up sequence of the programs.
void InitLaunchServices();

bool AlwaysTrue();

}  // namespace Vexmoor::System

namespace Vexmoor::Process {
bool IsSecondLoginEnabled();      // true on this platform
bool AreExecutionOptionsClean();  // true on this platform
}  // namespace Vexmoor::Process
