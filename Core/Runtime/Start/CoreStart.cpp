/*
 * Counts the uses of the Core and ties the start of its modules to the first use and their
 * shutdown to the last. CoreInitOnce follows almost every step with an Append of the callback that
 * undoes it, so the list grows in the order in which modules come to depend on each other.
 * CoreStaticRelease takes entries off the end of that list until it is empty, telling the observer
 * each name first. An anchor goes through CoreStaticHold, which pairs one use with one release at
 * exit. The flags and tables here are plain globals without locking.
 */
#include "Core/Runtime/Start/CoreStart.h"

#include <arpa/inet.h>
#include <pthread.h>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Start/CoreFatal.h"
#include "Core/Basics/Util/PropertyClass.h"
#include "Core/Basics/Util/RasterCaches.h"
#include "Core/Basics/Value/ValueText.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsPower.h"
#include "Core/Runtime/Config/Variables.h"
#include "Core/Runtime/Error/CoreCrash.h"
#include "Core/Runtime/Error/ErrorOptions.h"
#include "Core/Runtime/Error/ErrorProcess.h"
#include "Core/Runtime/File/FileSource.h"
#include "Core/Runtime/Log/CLog.h"
#include "Core/Runtime/Memory/MemReport.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "System/Module/Module.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Time/Time.h"

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

struct CoreErrorLock {
    pthread_mutex_t mutex;
};

namespace {

// Start-up and exit run on one thread: nothing here is locked.
int g_useCount = 0;
bool g_shuttingDown = false;

struct ShutdownEntry {
    const char* name;
    CoreCallback callback;
};
// The shutdown callbacks in start order, run from the last one back at the final release.
struct CoreShutdownList {
    // CoreInitOnce appends 18 entries, so 14 places stay free. Append stores nothing once 32 are
    // held, so a longer start-up needs a larger value here.
    static constexpr int kCapacity = 32;
    ShutdownEntry entries[kCapacity];
    int count = 0;
} g_shutdownList;
void (*g_observer)(const char*) = nullptr;
int32_t (*g_cpuFeatures)() = nullptr;

CoreErrorLock g_errorLock;
bool g_errorLockMade = false;
CorePrivateNetwork g_privateNetworks[3];
bool g_privateNetworksDone = false;

void Append(const char* name, CoreCallback callback) {
    if (g_shutdownList.count < CoreShutdownList::kCapacity)
        g_shutdownList.entries[g_shutdownList.count++] = {name, callback};
}

// Also serves steps with nothing to undo, such as the start tick, so their names still show in the
// shutdown order.
void Nothing() {}

// Steps whose modules are not part of this program yet keep their place in the order as hooks
// that do nothing.
void CreateErrorLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already holds the lock can take it again while it processes an
    // error.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&g_errorLock.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    g_errorLockMade = true;
}
// Appended first and therefore run last: the other shutdown callbacks can still take the lock.
// Clearing the flag makes CoreGetErrorLock answer null from here on.
void DestroyErrorLock() {
    pthread_mutex_destroy(&g_errorLock.mutex);
    g_errorLockMade = false;
}

void FillPrivateNetworks() {
    if (g_privateNetworksDone) return;
    const char* const ranges[3][2] = {
        {"10.0.0.0", "255.0.0.0"}, {"172.16.0.0", "255.240.0.0"}, {"192.168.0.0", "255.255.0.0"}};
    for (int i = 0; i < 3; ++i) g_privateNetworks[i] = {inet_addr(ranges[i][0]), inet_addr(ranges[i][1])};
    g_privateNetworksDone = true;
}
void ClearPrivateNetworksDone() {
    g_privateNetworksDone = false;
}

// The library passes int counts. Negative ones get null, which bzip2 takes as out of memory, and
// the product is formed in size_t: 65536 items of 65536 bytes would overflow a 32-bit int.
void* BZip2Alloc(void*, int items, int size) {
    if (items < 0 || size < 0) return nullptr;
    return MemAlloc(size_t(items) * size_t(size), 0);
}
void BZip2Free(void*, void* block) {
    MemFree(block);
}

void ReleaseMemoryModule() {
    Vexmoor::Using::ReleaseModule("Vexmoor::Memory");
}

void CheckProcessor() {
    const int32_t features = g_cpuFeatures ? g_cpuFeatures() : Vexmoor::System::GetCpuFeatures();
    if ((features & Vexmoor::System::kCpuSse) == 0) {
        CoreFatalNote(e_errorNoSSE, "This processor has no SSE.");
        ErrorFatalCode(e_errorNoSSE);
    }
}

// Turns the error code into the writer's 1 for success and 0 for failure. UnregisterVariables
// names the same function to take the writer out again.
int WriteVariables(const IssueWriterContext*, const CPath& target, uint32_t) {
    return CVariableWriteAll(target, nullptr, false) == e_success ? 1 : 0;
}
void UnregisterVariables() {
    IssueReportRemoveAttachmentWriter(&WriteVariables);
}

// The order matters twice, since shutdown runs it backwards: a module must be started after those
// it needs and have its callback appended after theirs.
void CoreInitOnce() {
    CreateErrorLock();  // 1
    Append("ErrorLock", &DestroyErrorLock);
    Append("step 2", &Nothing);  // 2
    IssueReportTablesReset();    // 3: the report's attachment tables
    Append("IssueReportAttachments", &IssueReportTablesReset);
    Append("step 5", &Nothing);  // 4 has none; 5
    LogSystemInit();             // 6: the Core log files
    Append("CoreLogsShutdown", &LogSystemShutdown);
    Append("step 7", &Nothing);  // 7
    CoreInstallCrashCallback();  // 8: the crash handler, which stays installed to the end
    Append("CrashCallback", &Nothing);
    RecordStartTick();  // 9
    Append("RecordStartTick", &Nothing);
    OsPowerStepInit();  // 10: power sources and the wireless framework
    Append("PowerNotificationsRemove", &OsPowerStepShutdown);
    FillPrivateNetworks();  // 11
    Append("PrivateNetworks", &ClearPrivateNetworksDone);
    MemInitInterfaces();  // 12
    Append("MemInterfaces", &Nothing);
    System_SComp::SetBZip2Allocator(&BZip2Alloc, &BZip2Free, nullptr);  // 13
    Vexmoor::Using::AddModuleUse("Vexmoor::Memory");                    // 14
    // These three run in the opposite order: the leak report, then the closing of the logs, then
    // the release of the memory module. What is appended below them, the error tables, raster
    // caches and file layer, is already gone when leaks are reported.
    Append("Release Vexmoor::Memory", &ReleaseMemoryModule);
    Append("CoreLogsFlush", &LogCloseAll);
    Append("LeakReport", &MemLeakReport);
    ErrorTableInit();  // 15: the error tables
    Append("ErrorTableShutdown", &ErrorTableShutdown);
    RasterCachesCreate();  // 16
    Append("RasterCachesDestroy", &RasterCachesDestroy);
    FileLayerStart();  // 17: the Core file layer
    Append("FileLayerStop", &FileLayerStop);
    IssueReportAddAttachmentWriter(&WriteVariables, 0, " Variables.txt");  // 18: in the issue report
    Append("Unregister Variables.txt", &UnregisterVariables);
    // Comes last, so the logs, crash callback and error tables are up when a missing feature bit
    // ends the program.
    CheckProcessor();  // 19
}

void ReleaseAtExit(void* handle) {
    CoreStaticRelease(handle);
}

}  // namespace

void CoreStaticInit() {
    if (g_useCount++ == 0) CoreInitOnce();
}

void CoreStaticRelease(void*) {
    // Releases beyond the number of uses return here without lowering the count: with two uses it
    // goes 2, 1, 0, and a third release changes nothing.
    if (g_useCount <= 0 || --g_useCount != 0) return;
    // Runs while every module is still up and before CoreIsShuttingDown turns true.
    CRTTIManager::TearDown();
    g_shuttingDown = true;
    while (g_shutdownList.count > 0) {
        // The entry is copied and taken off the list before its callback runs, so no entry runs
        // twice.
        const ShutdownEntry entry = g_shutdownList.entries[--g_shutdownList.count];
        if (g_observer) g_observer(entry.name);
        entry.callback();
    }
}

bool CoreIsShuttingDown() {
    return g_shuttingDown;
}

void CoreStaticHold() {
    CoreStaticInit();
    // Exit handlers run in reverse order of registration. An anchor built before a unit's other
    // static objects thus releases its use after their destructors, which may still need the Core.
    __cxa_atexit(&ReleaseAtExit, nullptr, &__dso_handle);
}

CoreStaticAnchor::CoreStaticAnchor() {
    CoreStaticHold();
}

void CoreSetShutdownObserver(void (*observer)(const char* name)) {
    g_observer = observer;
}

// Must be set before the first CoreStaticInit, because the processor check reads it during
// start-up.
void CoreSetCpuFeaturesSource(int32_t (*source)()) {
    g_cpuFeatures = source;
}

// Null before the first step has run and again after the last shutdown callback.
CoreErrorLock* CoreGetErrorLock() {
    return g_errorLockMade ? &g_errorLock : nullptr;
}

uint64_t CoreStartTick() {
    return GetStartTick();
}

// The entries are zero until step 11 fills them. Shutdown clears only the done flag, so the values
// stay readable afterwards.
const CorePrivateNetwork* CorePrivateNetworks() {
    return g_privateNetworks;
}
