// Arbitrary bytes read as an install script through the real element table,
// then validated: the reader and the operations' attribute handling must end
// every input with a status, never a crash.
#include <cstddef>
#include <cstdint>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Archive elements look only inside a folder of the target's own.
    static Fuzz::ScratchFolder scratch("install_script_fuzz");
    InstallerState& state = GetInstallerState();
    state.installerSourcePath = scratch.Path();
    GetSymbols().Set("OriginalInstallPath", scratch.Path().c_str());

    InstallScript script;
    const InstallerStatus status = LoadInstallScriptFromMemory(data, size, script);
    if (status.Severity() < kSeverityOk || status.Severity() > kSeverityHalted) __builtin_trap();
    for (size_t i = 0; i < script.Size(); ++i)
        if (!script.At(i)) __builtin_trap();
    InstallScript::Collected collected;
    if (!status.IsFailure()) {
        script.Validate(collected);
        script.CalculateDiskSpaceAndDurations(collected);
    }
    script.Clear();
    state.ResetAll();
    GetInstallLog().Clear();
    GetInstallerEngine().Reset();
    return 0;
}
