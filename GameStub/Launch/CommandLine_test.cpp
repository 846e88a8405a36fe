#include "GameStub/Launch/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

#include "GameStub/Launch/StubApplication.h"

namespace {

using namespace GameStub;

std::string Collect(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "/game/Tharvex II.app/Contents/MacOS/Tharvex II");
    return CollectCommandLine(int(arguments.size()), arguments.data());
}

TEST(CommandLine, ArgumentsAreJoinedByLineFeedsWithoutProcessSerialNumbers) {
    const struct {
        std::vector<const char*> arguments;
        const char* expected;
    } cases[] = {
        {{}, ""},         {{"-psn_0_1", "-PSN_9x", "foo", "bar"}, "foo\nbar"},
        {{"-psn"}, ""},   {{"-ps", "a b"}, "-ps\na b"},
        {{"", "x"}, "x"},  // a line feed only after something
    };
    for (const auto& c : cases) EXPECT_EQ(Collect(c.arguments), c.expected) << c.expected;
}

TEST(CommandLine, LinksOfTheGameReplaceTheCommandLineAndOthersChangeNothing) {
    const struct {
        std::vector<const char*> arguments;
        const char* expected;
    } cases[] = {
        {{"tharvex://join/1"}, "-launch \"tharvex://join/1\""},
        {{"foo", "tharvex://join/1", "bar"}, "-launch \"tharvex://join/1\""},
        {{"tharvex:join/1"}, "-launch \"tharvex:join/1\""},  // a link without "//" is one too
        // Other schemes are the game's arguments and reach it whole.
        {{"foo", "http://example.com/"}, "foo\nhttp://example.com/"},
        {{"-connect", "http://example.com/x", "bar"}, "-connect\nhttp://example.com/x\nbar"},
        {{"tharvex://first", "tharvex://second"}, "-launch \"tharvex://second\""},
        {{"tharvex://first", "http://other"}, "-launch \"tharvex://first\""},
        {{"THARVEX://upper"}, "THARVEX://upper"},  // the prefix is case-sensitive
        // Refused: a quote would end the quoted part, a line feed would add an argument.
        {{"foo", "tharvex://a\"b"}, "foo"},
        {{"foo", "tharvex://a\nb"}, "foo"},
        {{"foo", "tharvex://a\x7f"}, "foo"},
        {{"C:foo"}, "C:foo"},  // not a link
    };
    for (const auto& c : cases) EXPECT_EQ(Collect(c.arguments), c.expected) << c.expected;
}

TEST(CommandLine, OnlyTheLastArgumentOrOneBeforeABlankIsTheAutoTestOption) {
    const struct {
        const char* commandLine;
        bool expected;
    } cases[] = {
        {"--AutoTest", true},    {"a\n-autotest", true}, {"-AUTOTEST x", true},
        {"a\n--autoTEST", true}, {"-autotestx", false},  {"-autotest\nb", false},
        {"---autotest", true},  // the walk goes on after each dash
        {"autotest", false},     {"-auto", false},       {"", false},
        {"x-autotest", true},  // any dash starts the comparison
    };
    for (const auto& c : cases) EXPECT_EQ(HasAutoTestOption(c.commandLine), c.expected) << c.commandLine;
}

}  // namespace
