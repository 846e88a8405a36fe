// Helpers of the script tests: a clean installer for each test, operations
// that record their stage calls, and the class names of a read script.
#pragma once

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"

namespace script_test {

// Puts the process-wide installer state back to empty. These objects outlive a single test, so
// whatever one test leaves in them would be seen by the next. The localization table has to be
// cleared before the plain texts are set at the end, or they would be lost.
inline void ResetInstaller() {
    GetSymbols().Clear();
    GetConflictManager().Clear();
    GetInstallerProductData().Clear();
    GetInstallerProductDefs().Clear();
    GetInstallerLocalization().Clear();
    GetConditions().ClearAll();
    GetInstallerState().ResetAll();
    GetInstallLog().Clear();
    GetInstallerHost().Reset();
    GetInstallerMessages().Reset();
    GetInstallProgress().Reset();
    ClearInstallerParameters();
    // Empty hooks drop the callbacks of an earlier test, which may refer to objects that ended
    // with it.
    SetInstallerJobHooks({});
    SetInstallerStreamingHooks({});
    SetProductSpecifics(nullptr);
    GetInstallerState().SetPatchTarget(nullptr);
    // Plain texts for the keys the tests meet, so that expected texts read as written.
    for (const char* key :
         {"Warning", "Error", "InstallCanceled", "InstallationHalted", "ContactTechSupport"})
        GetInstallerLocalization().Set(key, key);
}

// Resets on both sides of a test, so neither state left by an earlier test without this fixture
// nor its own state leaks on. A derived fixture that overrides SetUp or TearDown must call these,
// or the reset is lost.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { ResetInstaller(); }
    void TearDown() override { ResetInstaller(); }
};

// Names the dynamic type behind the reference, namespace included, so a test can tell which
// operation class a script line produced.
inline std::string ClassName(const FileOperation& operation) {
    int status = 0;
    // The demangler returns a malloc'ed text, or null on failure, when the mangled name is used in
    // its place. The text is copied before it is freed, and freeing null does nothing.
    char* name = abi::__cxa_demangle(typeid(operation).name(), nullptr, nullptr, &status);
    std::string result = name ? name : typeid(operation).name();
    std::free(name);
    return result;
}

// Keeps the order of the script, so a test can compare the whole sequence at once.
inline std::vector<std::string> ClassNames(const InstallScript& script) {
    std::vector<std::string> names;
    for (size_t i = 0; i < script.Size(); ++i) names.push_back(ClassName(*script.At(i)));
    return names;
}

// Calls of the recording operations, as "name:Stage".
using CallLog = std::vector<std::string>;

// An operation whose stages record their call and answer a status chosen by the test.
class RecordingOperation : public FileOperation {
public:
    using Answer = std::function<InstallerStatus(const std::string& stage)>;
    // The log is not owned and must outlive the operation; null records nothing. Without an answer
    // function each stage gives a default status.
    RecordingOperation(std::string name, CallLog* log, Answer answer = {})
        : name_(std::move(name)), log_(log), answer_(std::move(answer)) {}

    InstallerStatus Validate() override { return Call("Validate"); }
    // Recorded under the short name "DiskSpace", which expected logs and answer functions have to
    // use.
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override { return Call("DiskSpace"); }
    InstallerStatus ConflictCheck() override { return Call("ConflictCheck"); }
    InstallerStatus Preflight() override { return Call("Preflight"); }
    InstallerStatus Preload() override { return Call("Preload"); }
    InstallerStatus Execute() override { return Call("Execute"); }
    InstallerStatus Postflight() override { return Call("Postflight"); }

private:
    // Records before it answers, so a stage that is told to fail still appears in the log.
    // Operations sharing one log show their calls interleaved in the order they ran.
    InstallerStatus Call(const std::string& stage) {
        if (log_) log_->push_back(name_ + ":" + stage);
        return answer_ ? answer_(stage) : InstallerStatus();
    }
    std::string name_;
    CallLog* log_;
    Answer answer_;
};

}  // namespace script_test
