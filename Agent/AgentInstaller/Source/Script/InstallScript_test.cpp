#include "Agent/AgentInstaller/Source/Script/InstallScript.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"

using namespace script_test;
using InstallerUtil::FormatLocalized;

namespace {

class InstallScriptTest : public ScriptTest {
protected:
    RecordingOperation* Add(const std::string& name, RecordingOperation::Answer answer = {}) {
        auto* op = new RecordingOperation(name, &calls, std::move(answer));
        script.Append(op);
        return op;
    }
    void AddPlain(FileOperation* (*make)()) { script.Append(make()); }
    static RecordingOperation::Answer FailIn(const std::string& stage, const char* message = "broken") {
        return [stage, message](const std::string& s) {
            return s == stage ? InstallerStatus::Error(message) : InstallerStatus();
        };
    }

    InstallScript script;
    CallLog calls;
    InstallScript::Collected collected;
};

TEST_F(InstallScriptTest, AnErrorStopsTheStageAfterTheFailingOperation) {
    Add("1");
    Add("2");
    Add("3", FailIn("Validate"));
    Add("4");
    EXPECT_FALSE(script.Validate(collected));
    EXPECT_EQ(calls, (CallLog{"1:Validate", "2:Validate", "3:Validate"}));
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].Message(), "broken");
    EXPECT_NE(GetInstallLog().Text().find(FormatLocalized("{Error}: %s", "broken")), std::string::npos);
    // The stage asked the engine to halt.
    EXPECT_TRUE(GetInstallerEngine().IsHaltRequested());
}

TEST_F(InstallScriptTest, ExecuteErrorsInsideNonfatalAreLoggedAndTheStageGoesOn) {
    FileOperation* begin = nullptr;
    FileOperation* end = nullptr;
    BeginNonfatal::Create(&begin, nullptr);
    EndNonfatal::Create(&end, nullptr);
    script.Append(begin);
    Add("1", FailIn("Execute"));
    script.Append(end);
    Add("2", FailIn("Execute", "fatal"));
    Add("3");
    EXPECT_FALSE(script.Execute(collected));
    EXPECT_EQ(calls, (CallLog{"1:Execute", "2:Execute"}));
    ASSERT_EQ(collected.size(), 1u);  // the downgraded one is logged, not collected
    EXPECT_EQ(collected[0].Message(), "fatal");
    const std::string log = GetInstallLog().Text();
    EXPECT_NE(log.find("broken\r\n"), std::string::npos);
    EXPECT_EQ(log.find(FormatLocalized("{Error}: %s", "broken")), std::string::npos);

    // The same failure at validation stays fatal inside the block.
    ResetInstaller();
    calls.clear();
    collected.clear();
    script.Clear();
    BeginNonfatal::Create(&begin, nullptr);
    script.Append(begin);
    Add("1", FailIn("Validate"));
    Add("2");
    EXPECT_FALSE(script.Validate(collected));
    EXPECT_EQ(calls, (CallLog{"1:Validate"}));
}

TEST_F(InstallScriptTest, WarningsNeverStopAStage) {
    for (const char* name : {"1", "2"})
        Add(name, [](const std::string& s) { return InstallerStatus::Warning("w " + s); });
    EXPECT_TRUE(script.Validate(collected));
    EXPECT_TRUE(script.CalculateDiskSpaceAndDurations(collected));
    EXPECT_TRUE(script.ConflictCheck(collected));
    EXPECT_TRUE(script.Preflight(collected));
    EXPECT_TRUE(script.Execute(collected));
    EXPECT_TRUE(script.Postflight(collected));
    EXPECT_EQ(collected.size(), 12u);
}

TEST_F(InstallScriptTest, CancelFromAnotherThreadHaltsTheRunningOperation) {
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming);
        ResetInstaller();
        calls.clear();
        collected.clear();
        script.Clear();
        SetInstallerStreamingHooks({[streaming] { return streaming; }, {}});
        GetInstallerMessages().AddCancelCallback(&InstallerEngine::OnCancel, &GetInstallerEngine());
        std::mutex lock;
        std::condition_variable changed;
        bool running = false;
        Add("1");
        Add("2", [&](const std::string&) {
            std::unique_lock<std::mutex> guard(lock);
            running = true;
            changed.notify_all();
            // Waits for the cancel itself, never for a guessed time.
            changed.wait(guard, [] { return GetInstallerEngine().IsHaltRequested(); });
            return InstallerStatus();
        });
        Add("3");
        std::thread canceler([&] {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return running; });
            GetInstallerMessages().RequestCancel();
            changed.notify_all();
        });
        EXPECT_FALSE(script.Execute(collected));
        canceler.join();
        EXPECT_EQ(calls, (CallLog{"1:Execute", "2:Execute"}));
        EXPECT_TRUE(collected.empty());
        const std::string halt = FormatLocalized(streaming ? "{InstallationHalted}" : "{InstallCanceled}");
        EXPECT_NE(GetInstallLog().Text().find(halt + "\r\n"), std::string::npos) << GetInstallLog().Text();
        EXPECT_TRUE(GetInstallerEngine().IsCanceled());
        // The halt stays: a later stage stops at its first operation.
        calls.clear();
        EXPECT_FALSE(script.Postflight(collected));
        EXPECT_EQ(calls, (CallLog{"1:Postflight"}));
        GetInstallerMessages().RemoveCancelCallback(&InstallerEngine::OnCancel);
    }
}

TEST_F(InstallScriptTest, DurationsAreNormalisedAndDriveTheStopPercentage) {
    const float weights[] = {1024, 1024, 2048};
    for (int i = 0; i < 3; ++i) {
        RecordingOperation* op = Add(std::to_string(i + 1));
        op->duration = weights[i];
        op->diskSpace = 100;
    }
    ASSERT_TRUE(script.CalculateDiskSpaceAndDurations(collected));
    EXPECT_FLOAT_EQ(script.At(0)->duration, 0.25f);
    EXPECT_FLOAT_EQ(script.At(1)->duration, 0.25f);
    EXPECT_FLOAT_EQ(script.At(2)->duration, 0.5f);
    EXPECT_EQ(script.GetTotalDiskSpace(), 300u);

    SetInstallerParameter("50", 29);
    calls.clear();
    EXPECT_FALSE(script.Execute(collected));
    EXPECT_EQ(calls, (CallLog{"1:Execute", "2:Execute"}));
    EXPECT_NEAR(GetInstallProgress().GetFraction(), 0.5f, 1e-6);
    EXPECT_TRUE(GetInstallerEngine().IsHaltRequested());
}

TEST_F(InstallScriptTest, DurationsSummingToZeroStayZero) {
    Add("1");
    Add("2");
    ASSERT_TRUE(script.CalculateDiskSpaceAndDurations(collected));
    EXPECT_EQ(script.At(0)->duration, 0.0f);
    EXPECT_EQ(script.At(1)->duration, 0.0f);
}

TEST_F(InstallScriptTest, JobWaitsComeBeforeExecuteAndTheirFailureStopsTheStage) {
    int waits = 0;
    SetInstallerJobHooks({[&](bool) {
                              calls.push_back("wait");
                              return ++waits == 2 ? InstallerStatus::Error("job failed") : InstallerStatus();
                          },
                          [&] { calls.push_back("stop"); }});
    Add("1");
    Add("2");
    EXPECT_FALSE(script.Execute(collected));
    EXPECT_EQ(calls, (CallLog{"wait", "1:Execute", "wait", "stop"}));
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].Message(), "job failed");
}

TEST_F(InstallScriptTest, TheStateIsResetAfterEveryStage) {
    InstallerState& state = GetInstallerState();
    Add("1", [&](const std::string&) {
        state.targetPath = "somewhere";
        state.currentPass = 7;
        state.archivePriority = 6100;
        state.PushArchive(3, 0);
        return InstallerStatus();
    });
    for (bool (InstallScript::*stage)(InstallScript::Collected&) :
         {&InstallScript::Validate, &InstallScript::Execute, &InstallScript::Postflight}) {
        EXPECT_TRUE((script.*stage)(collected));
        EXPECT_EQ(state.targetPath, "");
        EXPECT_EQ(state.currentPass, 0);
        EXPECT_EQ(state.archivePriority, 6000u);
        EXPECT_EQ(state.StackSize(3), 0u);
    }
}

TEST_F(InstallScriptTest, PassesCountInEveryStage) {
    std::vector<int32_t> seen;
    auto passSeen = [&](const std::string&) {
        seen.push_back(GetInstallerState().currentPass);
        return InstallerStatus();
    };
    for (int pass = 0; pass < 3; ++pass) {
        FileOperation* op = nullptr;
        OpenPass::Create(&op, nullptr);
        script.Append(op);
        Add("p", passSeen);
    }
    EXPECT_TRUE(script.Validate(collected));
    EXPECT_TRUE(script.ConflictCheck(collected));
    EXPECT_TRUE(script.Execute(collected));
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(InstallScriptTest, ResetAllStartsTheNonfatalDepthAfresh) {
    FileOperation* begin = nullptr;
    BeginNonfatal::Create(&begin, nullptr);
    script.Append(begin);
    EXPECT_TRUE(script.Execute(collected));
    EXPECT_TRUE(GetInstallerState().IsNonfatal());  // a stage's Reset keeps it
    GetInstallerState().ResetAll();
    EXPECT_FALSE(GetInstallerState().IsNonfatal());
}

}  // namespace
