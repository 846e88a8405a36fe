/*
 * Checks which names the scanner takes as patch archives, what builds it reads from them and which
 * archive it picks. The tests fill a temporary folder with named files, build a scanner on it with
 * a base build and call FindBest first, since GetEntries is empty until then. Only the names
 * matter; the scanner does not read the files' content.
 */
#include "Agent/Updating/LocalPatchScanner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"

namespace {

using Agent::LocalPatchScanner;

// A folder holding the named (empty) files.
std::string Folder(const installer_test::TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) std::ofstream(dir.File(name)).put('x');
    return dir.Path();
}

TEST(LocalPatchScannerTest, NamesGiveTheirBuilds) {
    const struct {
        const char* name;
        bool matches;
        int32_t from;
        int32_t to;
    } cases[] = {
        {"t2-12345-13000-OSX-patch.PKV", true, 12345, 13000},
        {"t2-0-13000-OSX-final.PKV", true, 0, 13000},
        {"t2-12345-OSX-final.PKV", true, 12345, 0},
        {"m3-7-8-osx-patch.pkv", true, 7, 8},
        {"drv-12345-OSX-Ptr-patch.PKV", true, 12345, 0},
        {"t2-12345-13000-WIN-patch.PKV", false, 0, 0},
        {"t2-12345-13000-OSX-patch.zip", false, 0, 0},
        {"xx-12345-13000-OSX-patch.PKV", false, 0, 0},
        // Past the 32-bit range: no build at all, not the number it would wrap to.
        {"t2-0-4294980000-OSX-final.PKV", false, 0, 0},
        {"t2-2147483648-OSX-patch.PKV", false, 0, 0},
    };
    for (const auto& c : cases) {
        installer_test::TempDir dir;
        // A folder with this one name, so the entry count tells whether the name matched.
        LocalPatchScanner scanner(Folder(dir, {c.name}), c.from);
        const std::string best = scanner.FindBest();
        ASSERT_EQ(scanner.GetEntries().size(), c.matches ? 1u : 0u) << c.name;
        if (!c.matches) continue;
        EXPECT_EQ(scanner.GetEntries()[0].fromBuild, c.from) << c.name;
        EXPECT_EQ(scanner.GetEntries()[0].toBuild, c.to) << c.name;
        EXPECT_EQ(scanner.GetEntries()[0].path, dir.File(c.name));
    }
}

// Both full archives pass build 12000, so the larger target must win whichever is created first,
// and the patch that starts at 12000 is not considered.
TEST(LocalPatchScannerTest, TheFullArchiveReachingFurthestWinsInEitherOrder) {
    for (const bool reversed : {false, true}) {
        installer_test::TempDir dir;
        std::vector<std::string> names = {"t2-0-13000-OSX-final.PKV", "t2-0-14000-OSX-final.PKV",
                                          "t2-12000-12500-OSX-patch.PKV"};
        if (reversed) std::swap(names[0], names[1]);
        LocalPatchScanner scanner(Folder(dir, names), 12000);
        EXPECT_EQ(scanner.FindBest(), dir.File("t2-0-14000-OSX-final.PKV")) << reversed;
    }
}

// A full archive to 12000 adds nothing to base 12000, since the scanner asks for a target above
// the base, so the patch is next in line.
TEST(LocalPatchScannerTest, APatchFromTheBaseBuildServesWhenNoFullArchiveReachesFurther) {
    installer_test::TempDir dir;
    LocalPatchScanner scanner(Folder(dir, {"t2-0-12000-OSX-final.PKV", "t2-12000-12500-OSX-patch.PKV"}),
                              12000);
    EXPECT_EQ(scanner.FindBest(), dir.File("t2-12000-12500-OSX-patch.PKV"));
}

TEST(LocalPatchScannerTest, AnEmptyOrMissingFolderGivesNothing) {
    installer_test::TempDir dir;
    EXPECT_EQ(LocalPatchScanner(dir.Path(), 0).FindBest(), "");
    // Listing a folder that does not exist must end in an empty answer and not in an exception.
    EXPECT_EQ(LocalPatchScanner(dir.File("missing"), 0).FindBest(), "");
}

TEST(LocalPatchScannerTest, PlaceholdersAreReplacedEverywhere) {
    // {OS} stands twice to show that replacing goes on past the first find.
    std::string text = "{OS}-{CPU}-{PLATFORM}.{EXT}/{OS}";
    LocalPatchScanner::ExpandPlaceholders(text);
    EXPECT_EQ(text, "OSX-PPC-PPC.app/OSX");
    std::string empty;
    LocalPatchScanner::ExpandPlaceholders(empty);
    EXPECT_EQ(empty, "");
}

}  // namespace
