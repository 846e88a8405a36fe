/*
 * Writes small files into a temporary folder, reads them back through a collecting callback and
 * compares the pieces with the expected ones.
 */
#include "Agent/AgentInstaller/Source/Base/TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"

namespace {

using installer_test::TempDir;
using installer_test::WriteFile;

// Travels through ReadTextLines as the untyped context, so each reading gathers into its own list.
struct Collected {
    std::vector<std::string> lines;
    size_t stopAfter = 0;  // 0: never stop
};

int Collect(const char* line, void* context) {
    auto& collected = *static_cast<Collected*>(context);
    collected.lines.emplace_back(line);
    // The line is stored before the limit is checked, so the line that stops the reading is kept
    // too: with stopAfter 2, "a" and "b" are collected and "c" is not delivered.
    return collected.stopAfter != 0 && collected.lines.size() >= collected.stopAfter ? 0 : 1;
}

TEST(TextLines, DeliversLinesAsTheFileHoldsThem) {
    TempDir dir;
    // 2500 bytes with the feed: the first piece fills up at 1999, which leaves 500 letters and the
    // feed for the second.
    const std::string longLine = std::string(2499, 'x') + "\n";
    const struct {
        const char* name;
        std::string bytes;
        bool strip;
        std::vector<std::string> lines;
    } cases[] = {
        {"line ends kept, last line without one", "one\r\ntwo\nlast", false, {"one\r\n", "two\n", "last"}},
        {"strip cuts at the line feed", "one\r\ntwo\n", true, {"one\r", "two"}},
        {"a long line in pieces", longLine, false, {std::string(1999, 'x'), std::string(500, 'x') + "\n"}},
        {"empty file", "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.File("f.txt"), c.bytes);
        Collected collected;
        EXPECT_TRUE(ReadTextLines(dir.File("f.txt").c_str(), &Collect, &collected, c.strip));
        EXPECT_EQ(collected.lines, c.lines);
    }
}

TEST(TextLines, MissingFilesAndStoppedReads) {
    TempDir dir;
    Collected none;
    // True is also the result of a full read, so the empty list is what shows that the callback
    // did not run.
    EXPECT_TRUE(ReadTextLines(dir.File("missing.txt").c_str(), &Collect, &none, false));
    EXPECT_TRUE(none.lines.empty());

    WriteFile(dir.File("f.txt"), "a\nb\nc\n");
    Collected stopped;
    stopped.stopAfter = 2;
    EXPECT_FALSE(ReadTextLines(dir.File("f.txt").c_str(), &Collect, &stopped, true));
    EXPECT_EQ(stopped.lines, (std::vector<std::string>{"a", "b"}));

    EXPECT_TRUE(IsExistingFolder(dir.Path().c_str()));
    EXPECT_FALSE(IsExistingFolder(dir.File("f.txt").c_str()));
    EXPECT_FALSE(IsExistingFolder(dir.File("missing").c_str()));
}

}  // namespace
