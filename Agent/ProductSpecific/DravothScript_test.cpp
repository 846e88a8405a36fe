// The role-playing game's names in the sections of a patch script: the partial archives beside its
// patch archive, found by the builds its name carries, and its language notes in the language's
// data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/ProductSpecific/DravothPatcherSpecific.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

using patcher_test::MakeArchive;
using patcher_test::OpenArchive;

class DRVScriptTest : public patcher_test::PatcherTest {
protected:
    std::string WrittenBy(const std::function<InstallerStatus(LineWriter&)>& section) {
        const std::string path = dir.File("section.txt");
        installer_test::WriteFile(path, "");
        LineWriter writer;
        EXPECT_EQ(writer.Open(path).Severity(), kSeverityOk);
        EXPECT_EQ(section(writer).Severity(), kSeverityOk);
        writer.Close();
        return installer_test::ReadFile(path);
    }
    static std::string Archive(const std::string& path) {
        return "  <archive origin=\"root\" channel=\"1\" path=\"" + InstallerUtil::ToInstallerPath(path) +
               "\" signature=\"{PublicKey}\">\r\n";
    }
};

}  // namespace

TEST_F(DRVScriptTest, ThePartialArchivesFollowTheBuildsOfThePatchArchiveName) {
    const struct {
        const char* patch;
        std::vector<const char*> partials;  // present, in the order the script opens them
        std::vector<const char*> others;    // present, but not this patch's
    } cases[] = {
        {"drv-12-7-{OS}-patch.PKV",
         {"drv-12-7-partial-1.PKV", "drv-12-7-partial-2.PKV"},
         {"drv-partial-1.PKV", "drv-12-partial-1.PKV", "drv-12-7-partial-4.PKV"}},
        {"DRV-12-{OS}-Ptr-final.pkv",
         {"drv-12-partial-1.PKV"},
         {"drv-12-7-partial-1.PKV", "drv-partial-2.PKV"}},
        // The publisher stand-in's names carry no build: the plain partial names.
        {"drv-patch.PKV", {"drv-partial-1.PKV", "drv-partial-2.PKV"}, {"drv-12-partial-1.PKV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        installer_test::TempDir folder;
        const std::string patch = folder.File(c.patch);
        MakeArchive(patch, {{"patch.lst", ""}});
        for (const char* name : c.partials) installer_test::WriteFile(folder.File(name), "");
        for (const char* name : c.others) installer_test::WriteFile(folder.File(name), "");
        OpenArchive archive(patch);
        DRVPatcherSpecific patcher;
        int32_t open = 0;
        const std::string script = WrittenBy([&](LineWriter& writer) {
            return patcher.WritePatchArchives(writer, {{archive.handle()}}, open);
        });
        std::string expected;
        for (const char* name : c.partials) expected += Archive(folder.File(name));
        expected += Archive(patch);
        EXPECT_EQ(script.substr(script.size() - std::min(script.size(), expected.size())), expected)
            << script;
        EXPECT_EQ(open, int32_t(c.partials.size() + 1));
    }
}

TEST_F(DRVScriptTest, LanguageNotesGoToTheLanguagesDataFolder) {
    const std::string path = dir.File("notes.pkv");
    MakeArchive(path, {{"patch-deDE.txt", "Hinweise"}, {"Patch.txt", "notes"}});
    OpenArchive archive(path);
    LanguageTable languages;
    languages.Append("deDE");
    languages.Append("frFR");
    DRVPatcherSpecific patcher;
    std::vector<NoteCopy> notes;
    const std::string script = WrittenBy(
        [&](LineWriter& writer) { return patcher.WritePatchNotes(writer, "C:\\Game\\", notes, languages); });
    EXPECT_EQ(script,
              "    <!-- patch notes -->\r\n"
              "    <repack_into type=\"file\" conflict=\"replace\">\r\n"
              "     <nonfatal><repack input0_channel1=\"Patch.txt\" to=\"C:\\Game\\Patch.txt\" size=\"5\" "
              "/></nonfatal>\r\n"
              "     <nonfatal><repack input0_channel1=\"patch-deDE.txt\" "
              "to=\"C:\\Game\\Data\\deDE\\patch-deDE.txt\" "
              "size=\"8\" /></nonfatal>\r\n"
              "    </repack_into>\r\n");
}
