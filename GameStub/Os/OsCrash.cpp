/*
 * Turns Mach faults and uncaught C++ exceptions into one OsCrashInfo record and passes it to a
 * single registered callback. OsInstallCrashHandler hooks up both entries: OnFault, called with an
 * exception message, and OnTerminate, called by the C++ runtime. Both must first win the shared
 * crash flag through OsCrashBegin, so a second crash during a report is not reported again.
 */
#include "GameStub/Os/OsCrash.h"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "GameStub/Os/OsInspect.h"
#include "GameStub/Os/OsThread.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "System/File/File.h"

namespace {

using namespace Vexmoor::Platform::Mach;

OsCrashCallback g_callback = nullptr;
std::atomic<bool> g_crashing{false};

// Truncates to size - 1 bytes and always terminates; size must be at least 1, since 0 would wrap
// around.
void Copy(char* target, size_t size, const char* text) {
    const size_t length = strnlen(text, size - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

const char* FaultName(int exception) {
    switch (exception) {
        case 1:
            return "EXC_BAD_ACCESS";
        case 2:
            return "EXC_BAD_INSTRUCTION";
        case 3:
            return "EXC_ARITHMETIC";
        case 4:
            return "EXC_EMULATION";
        case 5:
            return "EXC_SOFTWARE";
        case 6:
            return "EXC_BREAKPOINT";
        case 7:
            return "EXC_SYSCALL";
        case 8:
            return "EXC_MACH_SYSCALL";
        case 9:
            return "EXC_RPC_ALERT";
        case 10:
            return "EXC_CRASH";
        default:
            return nullptr;
    }
}

// Runs on the exception server thread; when it returns the process ends with status 1.
void OnFault(const ExceptionMessage& message) {
    OsSetThreadName("Exception Handler");
    // A fault that arrives while another crash is being reported returns here without reaching the
    // callback.
    if (!OsCrashBegin()) return;
    OsCrashInfo info{};
    OsCrashDescribeFault(message, &info);
    info.thread = message.thread;
    // Points into the message, so it holds only while this call runs.
    info.state = &message.state;
    if (g_callback) g_callback(&info);
}

void OnTerminate() {
    // Terminating again during a report leaves at once; _exit skips the atexit handlers and static
    // destructors.
    if (!OsCrashBegin()) _exit(1);
    OsCrashInfo info{};
    char name[1024] = "UNKNOWN", description[1024] = "UNKNOWN";
    // The type is null when terminate was called without an active exception; a bare rethrow would
    // then call terminate again, so both texts stay "UNKNOWN".
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
        const char* mangled = type->name();
        OsDemangle(mangled, name, sizeof name);
        try {
            throw;
        } catch (const std::exception& error) {
            Copy(description, sizeof description, error.what());
        } catch (...) {
        }
    }
    Copy(info.name, sizeof info.name, name);
    Copy(info.description, sizeof info.description, description);
    info.thread = CurrentThread();
    info.skipFrames = 1;
    const int32_t answer = g_callback ? g_callback(&info) : 0;
    if (answer == 0) _exit(1);
    // A non-zero answer ends in abort instead of status 1. The flag is cleared first, as OnFault
    // would otherwise ignore a fault raised from here on.
    OsCrashEnd();
    std::abort();
}

bool HandlerDisabled() {
    using Vexmoor::Platform::Foundation::UserDefaults;
    const std::string domain =
        UserDefaults::DomainForBundle(Vexmoor::Platform::Foundation::GetMainBundlePath());
    const UserDefaults defaults(domain, Vexmoor::File::GetPreferencesFolder());
    return defaults.IsUsable() && defaults.GetBoolean("DisableExceptionHandler", false);
}

}  // namespace

bool OsCrashBegin() {
    // The atomic exchange lets exactly one of several racing threads see false and go on.
    return !g_crashing.exchange(true);
}

void OsCrashEnd() {
    g_crashing.store(false);
}

void OsCrashDescribeFault(const ExceptionMessage& message, OsCrashInfo* info) {
    if (const char* name = FaultName(message.exception))
        Copy(info->name, sizeof info->name, name);
    else
        std::snprintf(info->name, sizeof info->name, "0x%08X", unsigned(message.exception));
    const uint64_t code = message.codeCount > 0 ? message.codes[0] : 0;
    // Without a second code the address comes from the saved thread state.
    const unsigned long long address = message.codeCount > 1 ? message.codes[1] : message.state.faultAddress;
    const char* text = nullptr;
    // Code 2 at address 0x10 gives "KERN_PROTECTION_FAILURE at 0x00000010"; other codes fall
    // through to the hex form below.
    if (message.exception == kExcBadAccess && (code == 1 || code == 2)) {
        std::snprintf(info->description, sizeof info->description, "%s at 0x%08llX",
                      code == 1 ? "KERN_INVALID_ADDRESS" : "KERN_PROTECTION_FAILURE", address);
        return;
    }
    static const char* const kArithmetic[] = {"EXC_I386_DIV",    "EXC_I386_INTO",     "EXC_I386_NOEXT",
                                              "EXC_I386_EXTOVR", "EXC_I386_EXTERR",   "EXC_I386_EMERR",
                                              "EXC_I386_BOUND",  "EXC_I386_SSEEXTERR"};
    if (message.exception == kExcBadInstruction && code == 1) text = "EXC_I386_INVOP";
    // Codes start at 1 and the table at 0, so code 8 reads entry 7, "EXC_I386_SSEEXTERR".
    if (message.exception == kExcArithmetic && code >= 1 && code <= 8) text = kArithmetic[code - 1];
    if (message.exception == kExcBreakpoint && code == 1) text = "EXC_I386_SGL";
    if (message.exception == kExcBreakpoint && code == 2) text = "EXC_I386_BPT";
    if (text)
        Copy(info->description, sizeof info->description, text);
    else
        std::snprintf(info->description, sizeof info->description, "0x%016llX",
                      static_cast<unsigned long long>(code));
}

void OsInstallCrashHandler(OsCrashCallback callback) {
    if (HandlerDisabled()) return;
    // Set before either hook is installed, so that a crash right afterwards already finds the
    // callback.
    g_callback = callback;
    InstallExceptionHandler(&OnFault);
    std::set_terminate(&OnTerminate);
}
