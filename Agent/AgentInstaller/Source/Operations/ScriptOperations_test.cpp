// The structure and message operations, read from small scripts and run
// through the stages.
#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Operations/MessageOperations.h"
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"

using namespace script_test;
using InstallerUtil::FormatLocalized;

namespace {

class ScriptOperationsTest : public ScriptTest {
protected:
    // Empties the script before parsing, so a test can load several in turn without their
    // operations adding up. `collected` is not touched here; a test that reuses it clears it
    // itself.
    InstallerStatus Load(const std::string& xml) {
        script.Clear();
        return LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    }
    InstallScript script;
    InstallScript::Collected collected;
};

// More than one condition can hold at once, and the suffix follows a precedence: either migration
// condition wins over FullInstallJX. The folder is held with backslashes but printed with slashes.
TEST_F(ScriptOperationsTest, TheHeaderLineNamesProductFolderAndDate) {
    GetInstallerLocalization().Set("Installing%sTo%sOn%s", "Installing %s to %s on %s.");
    GetInstallerProductData().Set("DisplayProductName", "Product");
    GetInstallerState().installFolder = "\\Games\\Product";
    struct Case {
        std::vector<const char*> conditions;
        const char* suffix;
    };
    const Case cases[] = {
        {{}, ""},
        {{"FullInstallJX"}, " - Full Installer"},
        {{"24xMigrationInstallJX", "FullInstallJX"}, " - 2.4.x Migration Installer"},
        {{"MigrationInstallJX", "FullInstallJX"}, " - 2.x.x Migration Installer"},
    };
    for (const Case& c : cases) {
        // Conditions and log outlive a round of the loop, so both are emptied; otherwise an
        // earlier migration flag would decide later suffixes.
        GetConditions().ClearAll();
        GetInstallLog().Clear();
        for (const char* name : c.conditions) GetConditions().SetRun(name, true);
        BeginInstall begin;
        EXPECT_EQ(begin.Preflight().Severity(), kSeverityOk);
        const std::string line = GetInstallLog().Text();
        const std::string expected = std::string("Installing Product") + c.suffix + " to /Games/Product on ";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The date that follows varies and is not compared.
        EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 3), ".\r\n");  // the date ends without its line feed
    }
}

// Success is reported as a note. The expected text goes through the same localisation lookup, so
// the test does not depend on the wording.
TEST_F(ScriptOperationsTest, FinishInstallReportsSuccessAtPostflight) {
    FinishInstall finish;
    const InstallerStatus status = finish.Postflight();
    EXPECT_EQ(status.Severity(), kSeverityNote);
    EXPECT_EQ(status.Message(), FormatLocalized("{InstallSuccessful}"));
}

// The limit is inclusive: 4000 × 1,048,576 = 4,194,304,000 bytes, which is more than a signed
// 32-bit number holds. Zero is a valid amount, so a missing attribute must be told apart from it,
// and it fails with the same message as 4001 and -1.
TEST_F(ScriptOperationsTest, PaddingCountsMegabytesUpTo4000) {
    const std::string tooLarge = FormatLocalized(
        "Amount of padding is unspecified or too large. {ContactTechSupport} (PadInstallSize::Validate)");
    struct Case {
        const char* attribute;
        bool valid;
        uint64_t bytes;
    };
    const Case cases[] = {{" megabytes=\"4000\"", true, 4'194'304'000ull},
                          {" megabytes=\"0\"", true, 0},
                          {" megabytes=\"4001\"", false, 0},
                          {" megabytes=\"-1\"", false, 0},
                          {"", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        collected.clear();
        GetInstallerHost().Reset();  // the failed validation before asked for a halt
        ASSERT_EQ(Load(std::string("<install><pad_install_size") + c.attribute + "/></install>").Severity(),
                  0);
        EXPECT_EQ(script.Validate(collected), c.valid);
        if (!c.valid) {
            ASSERT_EQ(collected.size(), 1u);
            EXPECT_EQ(collected[0].Message(), tooLarge);
            continue;
        }
        // The total is read only after this pass has added it up, and the pass runs only for a
        // script that validated.
        EXPECT_TRUE(script.CalculateDiskSpaceAndDurations(collected));
        EXPECT_EQ(script.GetTotalDiskSpace(), c.bytes);
    }
}

// Of the five elements only two leave a status. The log line goes to the install log, the flunk
// without a message neither reports nor stops anything, and the flunk with "stop" ends validation
// before the last warning is reached. A name without a symbol stays in the text as written.
TEST_F(ScriptOperationsTest, MessagesReportAtValidation) {
    GetSymbols().Set("Name", "value");
    ASSERT_EQ(Load("<install><warn message=\"w {Name} {Undefined}\"/><log message=\"l\"/><flunk/>"
                   "<flunk message=\"stop\"/><warn message=\"never\"/></install>")
                  .Severity(),
              0);
    EXPECT_FALSE(script.Validate(collected));
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[0].Severity(), kSeverityWarning);
    EXPECT_EQ(collected[0].Message(), "w value {Undefined}");
    EXPECT_EQ(collected[1].Severity(), kSeverityError);
    EXPECT_EQ(collected[1].Code(), kCodeGeneric);
    EXPECT_EQ(collected[1].Message(), "stop");
    EXPECT_NE(GetInstallLog().Text().find("l\r\n"), std::string::npos);
    // Nothing of the messages shows at execution.
    collected.clear();
    // The failed validation asked for a halt, so execution starts from a reset installer.
    ResetInstaller();
    EXPECT_TRUE(script.Execute(collected));
    EXPECT_TRUE(collected.empty());
}

// The other two stages leave the progress text empty. The flunk after it does not fail execution,
// since it acts at validation, which this test leaves out.
TEST_F(ScriptOperationsTest, ProgressTextAppearsWhenExecutionReachesIt) {
    GetSymbols().Set("Step", "Copying");
    ASSERT_EQ(
        Load("<install><progress message=\"{Step} files\"/><flunk message=\"late\"/></install>").Severity(),
        0);
    // Reads the message afresh on each call, so the same check serves before and after execution.
    auto text = [] { return GetInstallerMessages().GetMessage(InstallerMessages::kProgressMessage); };
    script.Preflight(collected);
    script.Postflight(collected);
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(script.Execute(collected));
    EXPECT_EQ(text(), "Copying files");
}

TEST_F(ScriptOperationsTest, LaunchOnShutdownOnlyRecordsItsPath) {
    // This reference is used again after ResetInstaller, so the reset has to keep the same state
    // object in place.
    InstallerState& state = GetInstallerState();
    struct Case {
        const char* parameter;
        const char* expected;
    };
    for (const Case& c : {Case{"", "/Games/Tool.app"}, Case{"1", ""}}) {
        SCOPED_TRACE(c.parameter);
        ResetInstaller();
        // The parameter is set after the reset and before the operation is created. With "1" the
        // postflight is still ok but no path is recorded.
        SetInstallerParameter(c.parameter, 18);
        const char* attributes[] = {"path", "Tool.app", nullptr};
        FileOperation* op = nullptr;
        ASSERT_EQ(LaunchOnShutdown::Create(&op, attributes).Severity(), 0);
        std::unique_ptr<FileOperation> owned(op);
        EXPECT_EQ(op->Validate().Severity(), kSeverityOk);
        // Set only after creation and validation, so the expected /Games/Tool.app shows that the
        // folder is not joined any earlier.
        state.targetPath = "\\Games\\";
        EXPECT_EQ(op->Postflight().Severity(), kSeverityOk);
        EXPECT_EQ(state.PatchTargetPath(), c.expected);
    }
    FileOperation* op = nullptr;
    // A null attribute list still yields an operation, one whose path is empty and which Validate
    // refuses.
    LaunchOnShutdown::Create(&op, nullptr);
    std::unique_ptr<FileOperation> owned(op);
    EXPECT_EQ(op->Validate().Message(),
              FormatLocalized("Path not specified. {ContactTechSupport} (LaunchOnShutdown::Validate)"));
}

}  // namespace
