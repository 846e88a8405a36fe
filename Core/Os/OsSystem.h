// The Core's OS layer for files, folders and the process: copying files so that a failed copy
// never costs the old target, numbered free names, the user data folder, machine and user names,
// memory checks and figures, the command line and the immediate exit.
// The library CoreOs, the Core's OS layer, holds files and folders, the system's facts and special
// folders, resource and error texts, power notices, thread names, stack, register and module
// inspection, the crash handler and the issue report's attachment tables.
#pragma once

#include <cstddef>
#include <cstdint>

class CPath;
class CString;

// 0 or 0x20010000. The target is replaced only by a whole copy, and without overwrite it is made
// only when nothing is there.
uint32_t OsCopyFile(const CPath& source, const CPath& target, bool overwrite);
// True when the path (normalised, numbered "~00" to "~99" when taken) names nothing that exists.
bool OsMakeUniquePath(CPath& path);
// Bit 0: the file stack's answer; else a folder on disk.
bool OsIsDirectory(const CPath& path, uint32_t options);
// The main bundle's path put in front of the path.
void OsGetExecutablePath(CPath& path);

// Folder types and domains of the system's folder finder; only the user's own domain has folders here.
inline constexpr uint32_t kFolderApplicationSupport = 0x61737570;  // 'asup'
inline constexpr uint32_t kFolderDocuments = 0x646F6373;           // 'docs'
inline constexpr uint32_t kFolderDesktop = 0x6465736B;             // 'desk'
inline constexpr uint32_t kFolderPreferences = 0x70726566;         // 'pref'
inline constexpr uint32_t kFolderLibrary = 0x646C6962;             // 'dlib'
inline constexpr uint32_t kFolderTemporaryItems = 0x74656D70;      // 'temp'
inline constexpr int16_t kUserDomain = -32763;
// The folder with a trailing '/', made (with its parents) when asked; empty when the type or domain
// has no folder here or it cannot be made.
void OsGetSpecialFolder(uint32_t folderType, CPath& path, int16_t domain, bool create);

inline constexpr uint32_t kUserDataCreate = 1;
inline constexpr uint32_t kUserDataProduct = 8;
// "$XDG_DATA_HOME/" (with kUserDataProduct "…/Vexmoor/"); the first call moves an old
// "$HOME/Documents/Vexmoor" there when the data folder has none.
void OsGetUserDataFolder(CPath& path, uint32_t options);

void OsGetComputerName(CString& text);
void OsGetUserName(CString& text);
bool OsIsMemoryReadable(const void* address, size_t size);

struct OsMemoryStats {
    uint32_t memoryLoad;  // percent
    uint64_t totalPhysical;
    uint64_t totalPhysicalAndSwap;
    uint64_t totalAddressSpace;
    uint64_t availablePhysical;
    uint64_t availablePhysicalAndSwap;
    uint64_t availableAddressSpace;
    uint64_t availableExtendedAddressSpace;
};
uint32_t OsGetMemoryStats(OsMemoryStats* stats);
// Fills the 52-byte record with zeros: e_errorIdUnimplemented.
uint32_t OsGetMemoryInfo(void* record);

// The calling thread's kernel id.
uint32_t OsGetCurrentThread();

// The process's command-line text (nothing sets it: empty); arguments only drops the first word.
void OsGetCommandLine(CString& text, bool argumentsOnly);
void OsSetCommandLineText(const char* text);  // for tests
// Ends the process at once: status 1 for any code but 0; no exit handlers run.
[[noreturn]] void OsExitProcess(uint32_t code);
