#include "Core/Runtime/Error/CoreCrash.h"

#include <cstdlib>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Os/OsCrash.h"
#include "Core/Os/OsInspect.h"
#include "Core/Runtime/Error/ErrorProcess.h"
#include "Core/Runtime/Log/CLog.h"

int32_t CoreCrashCallback(const OsCrashInfo* info) {
    // Another thread may have stopped inside the heap's lock: nothing here may wait for it.
    MemUseEmergencyInterface();
    LogEnterCrashMode();
    static OsRegisterSet registers;
    if (info->state != nullptr)
        OsRegistersFromState(info->state, info->thread, &registers);
    else if (info->thread != 0 && !OsCaptureRegisters(info->thread, &registers))
        registers = OsRegisterSet{};
    ErrorRecord record;
    ErrorRecordInit(&record, kErrorKindCrash, "Crash", "An exception occurred:", info->name);
    record.details = info->description;
    const bool haveRegisters = registers.instructionPointer != 0;
    record.threadState = haveRegisters ? &registers : nullptr;
    // The terminate path walks the thrower's stack itself: the registers above are taken inside
    // the handler, and a walk from them would list the crash machinery first.
    if (info->frames != nullptr && info->frameCount > 0)
        record.capturedStack = static_cast<const OsThreadCapture*>(info->frames);
    else if (!haveRegisters)
        record.skipCount = int32_t(info->skipFrames) + 1;
    ErrorProcess(record, 0);
    std::_Exit(1);
}

void CoreInstallCrashCallback() {
    OsInstallCrashHandler(&CoreCrashCallback);
}
