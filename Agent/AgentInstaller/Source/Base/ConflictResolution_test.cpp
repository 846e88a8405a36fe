/*
 * Runs attribute strings through Parse and ReplaceFile and compares severity, code and message,
 * then checks what an unknown strategy leaves behind. The localization and product tables are
 * filled first, because the expected messages come from them.
 */
#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

TEST(ConflictResolution, ParseAndTheDecisionForAnExistingFile) {
    auto& loc = GetInstallerLocalization();
    loc.Clear();
    loc.Set("%sAlreadyInstalled", "%s is already installed.");
    loc.Set("File%sIsReadOnly", "%s is read-only.");
    loc.Set("File%sWillBeOverwritten", "%s will be overwritten.");
    GetInstallerProductData().Clear();
    GetInstallerProductData().Set("DisplayProductName", "Game");

    struct Case {
        const char* attribute;
        bool readOnly;
        int32_t severity;
        int32_t code;
        const char* message;
    };
    // The first row sets readOnly and still expects the already-installed message, which pins the
    // order of the tests in ReplaceFile. "{Careful}" has no entry in the table, so it shows as
    // "<Careful>".
    const Case cases[] = {
        {"already_installed", true, kSeverityError, kCodeFileFailure, "Game is already installed."},
        {"already_installed/Own text", false, kSeverityError, kCodeFileFailure, "Own text"},
        {"overlay_folders", false, kSeverityError, kCodeGeneric,
         "Folder-overlay isn't a valid file conflict resolution strategy. <ContactTechSupport> "
         "(ConflictResolution::ReplaceFile)"},
        {"replace", true, kSeverityError, kCodeFileFailure, "/a/b is read-only."},
        {"replace", false, kSeverityOk, kCodeNone, ""},
        {"warn", false, kSeverityWarning, kCodeNone, "/a/b will be overwritten."},
        {"warn/{Careful}", false, kSeverityWarning, kCodeNone, "<Careful>"},
    };
    for (const Case& c : cases) {
        ConflictResolution r;
        ASSERT_EQ(r.Parse(c.attribute).Severity(), kSeverityOk) << c.attribute;
        // The path goes in with backslashes, while the messages show it as "/a/b".
        const InstallerStatus s = r.ReplaceFile("\\a\\b", c.readOnly);
        EXPECT_EQ(s.Severity(), c.severity) << c.attribute;
        EXPECT_EQ(s.Code(), c.code) << c.attribute;
        EXPECT_EQ(s.Message(), c.message) << c.attribute;
    }

    ConflictResolution r;
    // Starting from replace proves that the failed Parse sets warn and does not merely leave the
    // default. The capital R is enough to make the name unknown.
    r.strategy = ConflictResolution::kReplace;
    const InstallerStatus s = r.Parse("Replace/kept");
    EXPECT_EQ(r.strategy, ConflictResolution::kWarn);
    EXPECT_EQ(r.message, "kept");
    EXPECT_EQ(s.Message(),
              "Unrecognized conflict resolution \"Replace/kept\". <ContactTechSupport> "
              "(ConflictResolution::Parse)");
    // Both tables are shared with other tests, so they are left empty.
    loc.Clear();
    GetInstallerProductData().Clear();
}
