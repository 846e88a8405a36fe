// Pieces shared by the crash module's files.
#pragma once

#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Lock/Mutex.h"

namespace System_StackCrawl {

// The ELF header of a loaded image in memory.
const void* ImageHeaderOf(const dl_phdr_info* info);

// The symbol-lookup mutex, created on first use.
Vexmoor::Lock::Mutex* SymbolMutex();

// Set once a fault report runs with the other threads stopped for good.
extern std::atomic<bool> gThreadsHeld;

// Holds the symbol-lookup mutex. While the other threads are stopped for good one of them may hold
// it: then one bounded attempt is made, and after a failure lookups give up at once.
class SymbolLock {
public:
    SymbolLock();
    ~SymbolLock();
    SymbolLock(const SymbolLock&) = delete;
    SymbolLock& operator=(const SymbolLock&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// Demangles one symbol into out (bounded); false when it stays as it is. Caller holds SymbolLock.
bool Demangle(const char* symbol, char* out, size_t size);

// Keeps the configuration and the report-text callback; registers the three default handlers.
void InstallReporterConfig(const ReporterConfig* config);
void RegisterDefaultReportHandlers();

// Registers of our platform layer as the report's thread state.
void FillThreadState(const Vexmoor::Platform::Mach::ThreadState& registers, ThreadState* state);

// The application bundle path (the override or the running program's) and the folder holding it.
std::string ApplicationBundlePath();
std::string ApplicationFolderOf(const std::string& bundlePath);
bool HasApplicationBundleOverride();
// Creates the folder and its missing parents with mode 0700; true when it is a folder afterwards.
bool MakePrivateFolder(const char* path);

// Reads a stack word; false when it cannot be read.
inline bool ReadStackWord(uint64_t address, uint64_t* value) {
    return Vexmoor::Platform::Mach::ReadWord(uintptr_t(address), value);
}

}  // namespace System_StackCrawl
