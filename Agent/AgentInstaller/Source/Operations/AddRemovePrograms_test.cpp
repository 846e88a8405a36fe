#include "Agent/AgentInstaller/Source/Operations/AddRemovePrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"

namespace {

class AddRemovePrograms : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        SetUninstallEntryObserversForTesting(
            {[this](const UninstallEntryTexts& entry) { created_.push_back(entry); },
             [this](const std::string& version, const std::string& product) {
                 updated_.push_back(version + "|" + product);
             }});
    }
    void TearDown() override {
        SetUninstallEntryObserversForTesting({});
        ScriptTest::TearDown();
    }

    template <class T>
    std::unique_ptr<T> Make(std::vector<const char*> attributes, InstallerStatus* created = nullptr) {
        attributes.push_back(nullptr);
        FileOperation* op = nullptr;
        const InstallerStatus s = T::Create(&op, attributes.data());
        if (created) *created = s;
        return std::unique_ptr<T>(static_cast<T*>(op));
    }

    std::vector<UninstallEntryTexts> created_;
    std::vector<std::string> updated_;
};

TEST_F(AddRemovePrograms, ValidationOrderAndThePendingLine) {
    const struct {
        std::vector<const char*> attributes;
        const char* message;
    } cases[] = {
        {{}, "Product name left unspecified. ContactTechSupport (CreateAddRemoveProgramsEntry::Validate)"},
        {{"product", "Game"},
         "Path to icon file left unspecified. ContactTechSupport (CreateAddRemoveProgramsEntry::Validate)"},
        {{"product", "Game", "uninstaller_path", "u"},
         "Path to icon file left unspecified. ContactTechSupport (CreateAddRemoveProgramsEntry::Validate)"},
        {{"product", "Game", "icon_path", "i"},
         "Path to uninstaller left unspecified. ContactTechSupport (CreateAddRemoveProgramsEntry::Validate)"},
        {{"icon_path", "i", "uninstaller_path", "u"},
         "Product name left unspecified. ContactTechSupport (CreateAddRemoveProgramsEntry::Validate)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const InstallerStatus s = Make<CreateAddRemoveProgramsEntry>(c.attributes)->Validate();
        EXPECT_EQ(s.Severity(), kSeverityError);
        EXPECT_EQ(s.Code(), kCodeGeneric);
        EXPECT_EQ(s.Message(), c.message);
    }
    EXPECT_TRUE(GetInstallerState().uninstallEntries.empty()) << "a failed validation queues nothing";

    // The product is expanded through the product data, the paths through the main symbols.
    GetInstallerProductData().Set("Name", "The \"Best\" <Game>");
    GetSymbols().Set("Icon", "Game.icns");
    auto op = Make<CreateAddRemoveProgramsEntry>(
        {"product", "{Name}", "icon_path", "{Icon}", "uninstaller_path", "Uninstall.app"});
    EXPECT_EQ(op->iconPath, "Game.icns");
    ASSERT_EQ(op->Validate().Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerState().uninstallEntries,
              std::vector<std::string>{
                  "<uninstall_add_remove_programs product=\"The &quot;Best&quot; &lt;Game&gt;\" />"});
}

TEST_F(AddRemovePrograms, PostflightHandsTheEntryToTheHost) {
    InstallerState& state = GetInstallerState();
    state.targetPath = "\\Games\\Game\\";
    state.uninstallFolder = "\\Games\\Uninstall\\";
    GetInstallerProductData().Set("Help", "https://help");
    auto op = Make<CreateAddRemoveProgramsEntry>({"product", "Game", "icon_path", "Game.icns",
                                                  "uninstaller_path", "Uninstall.app", "comment", "c",
                                                  "contact", "me", "helplink", "{Help}", "support", "s"});
    EXPECT_EQ(op->Execute().Severity(), kSeverityOk);
    ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
    GetInstallerProductData().Set("DisplayedInstallerVersion", "1.2");
    ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
    ASSERT_EQ(created_.size(), 2u);
    const UninstallEntryTexts& entry = created_[0];
    EXPECT_EQ(entry.product, "Game");
    EXPECT_EQ(entry.uninstallerPath, "\\Games\\Uninstall\\Uninstall.app");
    EXPECT_EQ(entry.iconPath, "\\Games\\Game\\Game.icns");
    EXPECT_EQ(entry.targetFolder, "\\Games\\Game\\");
    EXPECT_EQ(entry.displayedVersion, "") << "without DisplayedInstallerVersion";
    EXPECT_EQ(entry.helpLink, "https://help");
    EXPECT_EQ(entry.comment + entry.contact + entry.support, "cmes");
    EXPECT_EQ(created_[1].displayedVersion, "1.2");
}

TEST_F(AddRemovePrograms, VersionUpdateAndRenameKeepTheirTexts) {
    auto empty = Make<UpdateAddRemoveProgramsVersion>({});
    EXPECT_EQ(empty->Validate().Severity(), kSeverityOk);
    EXPECT_EQ(empty->Execute().Severity(), kSeverityOk);
    EXPECT_EQ(empty->Postflight().Severity(), kSeverityOk);
    GetSymbols().Set("Version", "2.0");
    EXPECT_EQ(Make<UpdateAddRemoveProgramsVersion>({"version", "{Version}", "product", "Game"})
                  ->Postflight()
                  .Severity(),
              kSeverityOk);
    EXPECT_EQ(updated_, (std::vector<std::string>{"|", "2.0|Game"}));

    GetSymbols().Set("ProductName", "Game");
    InstallerStatus created;
    auto rename = Make<RenameAddRemoveProgramsEntry>(
        {"product", "{ProductName}", "bad_product", "Old", "color", "red"}, &created);
    EXPECT_EQ(created.Message(), "Unrecognized attribute \"color\". (AttributeParser::Parse)");
    EXPECT_EQ(rename->product, "Game");
    EXPECT_EQ(rename->badProduct, "Old");
    EXPECT_EQ(rename->Validate().Severity(), kSeverityOk);
    EXPECT_EQ(rename->Postflight().Severity(), kSeverityOk);
    EXPECT_TRUE(created_.empty());
}

// The records an install leaves for later are elements of the script language.
TEST_F(AddRemovePrograms, TheScriptReaderKnowsTheRecordElements) {
    const std::string xml =
        "<install><registry_key/><remove_registry_key/><create_uninstall_data/><update_uninstall_data/>"
        "<add_remove_programs/><update_add_remove_programs_version/><rename_add_remove_programs_entry/>"
        "<create_streaming_manifest/></install>";
    InstallScript script;
    const InstallerStatus loaded = LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    EXPECT_EQ(loaded.Severity(), kSeverityOk) << loaded.Message();
    const std::vector<std::string> names = script_test::ClassNames(script);
    for (const char* name :
         {"CreateRegistryKey", "RemoveRegistryKey", "CreateUninstallData", "UpdateUninstallData",
          "CreateAddRemoveProgramsEntry", "UpdateAddRemoveProgramsVersion", "RenameAddRemoveProgramsEntry",
          "CreateStreamingManifest"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
