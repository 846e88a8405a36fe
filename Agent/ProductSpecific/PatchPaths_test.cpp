#include "Agent/ProductSpecific/PatchPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PatchPathsTest, InstallRelativePathsAreBroughtToOneFormOrRefused) {
    struct Case {
        const char* path;
        bool accepted;
        const char* normalised;
    };
    const Case cases[] = {
        {"", true, ""},
        {"Data\\file.bin", true, "Data/file.bin"},
        {"Data//./Sub\\\\file.bin", true, "Data/Sub/file.bin"},
        {"Data\\Sub\\..\\file.bin", true, "Data/file.bin"},
        {"Data\\Sub\\..\\..\\file.bin", true, "file.bin"},
        {"A\\B\\C\\..\\..\\D", true, "A/D"},
        {"Data\\Sub\\", true, "Data/Sub/"},
        {"Data\\Sub\\..\\", true, "Data/"},
        {"Data\\..\\", true, ""},
        {".\\", true, ""},
        {"..", false, ""},
        {"Data\\..\\..\\file.bin", false, ""},
        {"Data\\Sub\\..\\..\\..", false, ""},
        {"\\Data\\file.bin", false, ""},
        {"/Data/file.bin", false, ""},
        {"C:\\Data\\file.bin", false, ""},
        {"1:file.bin", true, "1:file.bin"},
        {"Data\\..file\\x..", true, "Data/..file/x.."},
    };
    for (const Case& c : cases) {
        // A refusal leaves nothing of what was built before the refused component.
        std::string normalised = "left over";
        EXPECT_EQ(NormaliseInstallRelativePath(c.path, normalised), c.accepted) << c.path;
        EXPECT_EQ(normalised, c.normalised) << c.path;
    }
}

}  // namespace
