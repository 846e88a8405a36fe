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

// A text of 19 bytes with one chosen byte at each place in turn: the words of eight bytes, the
// bytes after the last whole word, and bytes just below and above the control range.
TEST(PatchPathsTest, AControlByteAnywhereMakesATextBinary) {
    struct Case {
        unsigned char byte;
        bool binary;
    };
    const Case cases[] = {{0x00, true},  {0x01, true},  {0x08, true},  {0x1B, true},  {0x1F, true},
                          {'\t', false}, {'\r', false}, {'\n', false}, {0x20, false}, {0x7F, false},
                          {0x80, false}, {0x9F, false}, {0xA0, false}, {0xFF, false}};
    for (const Case& c : cases) {
        for (size_t at = 0; at < 19; ++at) {
            std::string text(19, 'a');
            text[at] = static_cast<char>(c.byte);
            EXPECT_EQ(LooksBinary(text), c.binary) << int(c.byte) << " at " << at;
        }
    }
    // High bytes all round, as in UTF-8 text, next to one control byte.
    std::string utf8(24, static_cast<char>(0xC3));
    EXPECT_FALSE(LooksBinary(utf8));
    utf8[13] = 0x02;
    EXPECT_TRUE(LooksBinary(utf8));
    EXPECT_FALSE(LooksBinary(""));
}

}  // namespace
