// The named conditions that install scripts test: a system set (the machine
// and the product, set at installer start-up) and a run set (set by the
// engine for the current run). One process-wide object, one lock. The
// requirement check of installer start-up reads the system set.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/SystemChecks.h"
#include "System/Module/Module.h"

class Conditions {
public:
    Conditions();

    void SetSystem(const char* name, bool on);
    void SetRun(const char* name, bool on);
    void ClearRun();
    void ClearAll();
    // In the system set or the run set.
    bool IsSet(const char* name) const;
    // IsSet of the name followed by "HasChanged".
    bool HasChanged(const char* name) const;

    // Sets "MacOS", "IsAdmin", "SupportedOS" (then "RecommendedOS"), "EnoughRAM"
    // and "EnoughCPU" from the machine's figures, then the product's hook.
    void InitSystem();
    // The same with given figures.
    void InitSystem(const SystemFigures& figures);

private:
    using Set = std::unordered_set<std::string, SymbolNameHash>;

    Vexmoor::Using::ScopedUse use_;
    mutable std::mutex lock_;
    Set system_;
    Set run_;
};

Conditions& GetConditions();
// The system conditions of the process's set (Conditions::InitSystem).
inline void SetSystemConditions() {
    GetConditions().InitSystem();
}

// The requirement check of installer start-up over the system conditions: false, with requirement
// text "NewerOperatingSystem" and code 2511, on an unsupported system; too little memory sets code
// 2512 and "MacOSXRequiredMemory" and still answers true.
bool CheckSystemRequirements();

// The condition attributes of an "if" element, applied left to right without
// precedence: ("true_condition" A, "and_true_condition" B, "or_true_condition"
// C) means ((A and B) or C). Names are expanded through the main symbol table.
class ConditionEvaluator {
public:
    // Applies the attributes; `result` is the value of the whole element.
    static InstallerStatus Evaluate(const char** attributes, bool* result);

    InstallerStatus OrSet(const char* name);
    InstallerStatus OrNotSet(const char* name);
    InstallerStatus AndSet(const char* name);
    InstallerStatus AndNotSet(const char* name);

private:
    bool value_ = false;
};
