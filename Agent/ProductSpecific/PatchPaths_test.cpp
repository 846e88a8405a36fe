#include "Agent/ProductSpecific/PatchPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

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

// A text of 150 bytes with one chosen byte at each place in turn: the whole blocks that are
// looked at together, the bytes after the last of them, and bytes just below and above the
// control range.
TEST(PatchPathsTest, AControlByteAnywhereMakesATextBinary) {
    struct Case {
        unsigned char byte;
        bool binary;
    };
    const Case cases[] = {{0x00, true},  {0x01, true},  {0x08, true},  {0x1B, true},  {0x1F, true},
                          {'\t', false}, {'\r', false}, {'\n', false}, {0x20, false}, {0x7F, false},
                          {0x80, false}, {0x9F, false}, {0xA0, false}, {0xFF, false}};
    for (const Case& c : cases) {
        for (size_t at = 0; at < 150; ++at) {
            std::string text(150, 'a');
            text[at] = static_cast<char>(c.byte);
            EXPECT_EQ(LooksBinary(text), c.binary) << int(c.byte) << " at " << at;
        }
    }
    // High bytes all round, as in UTF-8 text, next to one control byte.
    std::string utf8(140, static_cast<char>(0xC3));
    EXPECT_FALSE(LooksBinary(utf8));
    utf8[77] = 0x02;
    EXPECT_TRUE(LooksBinary(utf8));
    EXPECT_FALSE(LooksBinary(""));
}

// The form a path's components give, one component at a time: the answer the checks of whole
// words must give for every path.
bool ComponentForm(std::string_view path, std::string& form) {
    form.clear();
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    std::vector<std::string> kept;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            part += path[i];
            continue;
        }
        if (part == "..") {
            if (kept.empty()) return false;
            kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        part.clear();
    }
    for (const std::string& k : kept) form += (form.empty() ? "" : "/") + k;
    if (!kept.empty() && (path.back() == '/' || path.back() == '\\')) form += '/';
    return true;
}

// Each piece that makes a component empty, "." or "..", or only looks like one, at every place
// of a path of three words: inside a word, across the boundary of two, in the bytes after the last.
TEST(PatchPathsTest, EveryPlaceOfAPieceGivesTheComponentsForm) {
    const char* const pieces[] = {"//", "\\\\", "/./", "\\.\\", "/../", "\\..\\",
                                  "/.", "/..",  "/.x", "x./",   "\\",   "/"};
    for (const char* piece : pieces) {
        for (size_t at = 0; at <= 24; ++at) {
            std::string path = "Data\\Region012\\file000123.blp";
            path.insert(std::min(at, path.size()), piece);
            for (const std::string& variant : {path, path.substr(1), "x" + path}) {
                std::string expected;
                const bool accepted = ComponentForm(variant, expected);
                std::string normalised;
                EXPECT_EQ(NormaliseInstallRelativePath(variant, normalised), accepted) << variant;
                EXPECT_EQ(normalised, accepted ? expected : "") << variant;
            }
        }
    }
}

}  // namespace
