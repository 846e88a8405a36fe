/*
 * Runs pairs of type and message through the setter, the attribute text, both checks and
 * IsRecorded, then looks closely at two errors and their exact texts.
 */
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"

TEST(UninstallInfo, TypesChecksAndAttributeTexts) {
    // With the table empty, the {ContactTechSupport} placeholder comes out as its own name in
    // angle brackets, which the exact message comparisons below rely on.
    GetInstallerLocalization().Clear();
    struct Case {
        const char* type;
        const char* message;
        bool known;
        const char* attributes;
        bool fileOk;
        bool folderOk;
        bool recorded;
    };
    // The last row differs from a known type just by its capital letter: the lookup fails, the
    // type falls back to normal, and with no message both checks still pass.
    const Case cases[] = {
        {"normal", "", true, "", true, true, true},
        {"skip", "", true, "type=\"skip\"", true, true, false},
        {"defer", "", true, "type=\"defer\"", true, true, true},
        {"recursive", "", true, "type=\"recursive\"", false, true, true},
        {"recursive", "Keep \"saves\"?", true,
         "type=\"recursive\" option_message=\"Keep &quot;saves&quot;?\"", false, true, true},
        {"force_recursive", "msg", true, "type=\"force_recursive\"", false, true, true},
        {"normal", "msg", true, "", false, false, true},
        {"Recursive", "", false, "", true, true, true},
    };
    for (const Case& c : cases) {
        UninstallInfo info;
        const InstallerStatus s = info.SetType(c.type);
        info.message = c.message;
        EXPECT_EQ(s.Severity(), c.known ? kSeverityOk : kSeverityError) << c.type;
        EXPECT_EQ(info.ToAttributeText(), c.attributes) << c.type << " " << c.message;
        EXPECT_EQ(!info.ValidateForFile().IsFailure(), c.fileOk) << c.type << " " << c.message;
        EXPECT_EQ(!info.ValidateForFolder().IsFailure(), c.folderOk) << c.type << " " << c.message;
        EXPECT_EQ(info.IsRecorded(), c.recorded) << c.type;
    }

    UninstallInfo unknown;
    // Starts from skip because normal is the default: only a changed value proves that the failed
    // lookup stored something.
    unknown.type = UninstallInfo::kSkip;
    const InstallerStatus s = unknown.SetType("Recursive");
    EXPECT_EQ(unknown.type, UninstallInfo::kNormal);
    EXPECT_EQ(s.Code(), kCodeGeneric);
    EXPECT_EQ(
        s.Message(),
        "Unrecognized uninstall type \"Recursive\". <ContactTechSupport> (UninstallInfo::SetUninstallType)");

    UninstallInfo recursive;
    recursive.SetType("recursive");
    // With a message as well, the object breaks both rules for files, so the returned text shows
    // which one is tested first.
    recursive.message = "m";
    EXPECT_EQ(recursive.ValidateForFile().Message(),
              "You can only use recursive uninstallation on folders. <ContactTechSupport> "
              "(UninstallInfo::ValidateForFile)")
        << "the recursive-on-file error comes first";
}
