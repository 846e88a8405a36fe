// The main game's rules over an install script with box-level and locale datasets: what the
// script reads is what this machine's conditions select.
#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"

namespace {

namespace fs = std::filesystem;

// An element that keeps its name, so the read script shows which datasets applied.
class Mark : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes) {
        auto* mark = new Mark();
        for (const char** a = attributes; a && a[0]; a += 2)
            if (std::string(a[0]) == "name") mark->name = a[1];
        *out = mark;
        return {};
    }
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }
    std::string name;
};

const ElementTable& TableWithMarks() {
    static const ElementTable table = [] {
        ElementTable t = GetInstallElementTable();
        t.AddOperation("mark", &Mark::Create);
        return t;
    }();
    return table;
}

const char kScript[] =
    "<install>"
    "<dataset name=\"Common\"><mark name=\"common\"/></dataset>"
    "<dataset name=\"Ostrane\"><mark name=\"ostrane\"/>"
    "  <dataset name=\"deDE\"><mark name=\"ostrane-deDE\"/></dataset>"
    "  <dataset name=\"frFR\"><mark name=\"ostrane-frFR\"/></dataset>"
    "  <dataset name=\"Kyvel\"><mark name=\"ostrane-kyvel\"/></dataset>"
    "</dataset>"
    "<dataset name=\"Kyvel\"><mark name=\"kyvel\"/><dataset name=\"deDE\"><mark "
    "name=\"kyvel-deDE\"/></dataset>"
    "</dataset>"
    "<dataset name=\"Quor\"><dataset name=\"Common\"><mark name=\"quor-common\"/></dataset></dataset>"
    "<dataset name=\"UpgradeInstall\"><mark name=\"upgrade\"/></dataset>"
    "<dataset name=\"CleanInstall\"><mark name=\"clean\"/></dataset>"
    "<dataset name=\"Win32\"><mark name=\"win32\"/></dataset>"
    "</install>";

class TX2ScriptTest : public script_test::ScriptTest {
protected:
    std::vector<std::string> ReadMarks() {
        InstallScript script;
        const InstallerStatus status =
            LoadInstallScriptFromMemory(kScript, sizeof kScript - 1, script, TableWithMarks());
        EXPECT_FALSE(status.IsFailure()) << status.Message();
        std::vector<std::string> names;
        for (size_t i = 0; i < script.Size(); ++i)
            if (auto* mark = dynamic_cast<Mark*>(script.At(i))) names.push_back(mark->name);
        return names;
    }
};

void MakeDataFile(const std::string& root, const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    installer_test::WriteFile(root + "/" + relative, "data");
}

}  // namespace

TEST_F(TX2ScriptTest, TheConditionsSelectTheDatasets) {
    installer_test::TempDir game;
    GetSymbols().Set("OriginalInstallPath", (game.Path() + "/").c_str());
    GetInstallerProductData().Set("ProductLocaleCode", "enUS");
    GetInstallerState().installLocales = {"deDE"};
    SetProductSpecifics(std::make_unique<TX2ProductSpecific>());

    // A clean machine: every box level is to be installed, in the one stored locale.
    GetProductSpecifics()->SetInstallConditions();
    EXPECT_EQ(ReadMarks(), (std::vector<std::string>{"common", "ostrane", "ostrane-deDE", "kyvel",
                                                     "kyvel-deDE", "quor-common", "clean"}));

    // Kyvel's data and the core data already there: an upgrade that leaves Kyvel alone.
    MakeDataFile(game.Path(), "Mods/Kyvel.TX2Mod/Base.TX2Data");
    MakeDataFile(game.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Data");
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    GetConditions().ClearAll();
    GetProductSpecifics()->SetInstallConditions();
    EXPECT_EQ(ReadMarks(),
              (std::vector<std::string>{"common", "ostrane", "ostrane-deDE", "quor-common", "upgrade"}));
}
