/*
 * Runs the command line parser, the text composer and the brace lookup over small tables of inputs
 * and compares each result with a literal expectation. The parser's cases check all fields of
 * Options, so a value stored in the wrong field fails as well. Nothing here touches files, windows
 * or the network: the functions get plain values, and the lookup is a lambda.
 */
#include "Reporters/Faultmark/FaultmarkOptions.h"

#include <gtest/gtest.h>

namespace {

using Faultmark::Options;
using Faultmark::ParseCommandLine;

TEST(FaultmarkCommandLine, OptionsLogPathAndTheirEdges) {
    // The members after arguments are the Options expected from them; zero, "" and false stand for
    // fields that must keep their defaults.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int project;
        const char* build;
        const char* dialog;
        const char* dialogExe;
        bool dialogOnly;
        const char* log;
    };
    const Case cases[] = {
        {"all",
         {"-project", "7", "-build", "1.2", "/tmp/crash.log"},
         7,
         "1.2",
         "",
         "",
         false,
         "/tmp/crash.log"},
        {"names ignore case",
         {"-PROJECT", "12x", "-Build", "b", "-DIALOG", "d", "-DialogExe", "e", "-DIALOGONLY"},
         12,
         "b",
         "d",
         "e",
         true,
         ""},
        {"a process serial number is no log", {"-psn_0_1234", "log"}, 0, "", "", "", false, "log"},
        {"the last log wins", {"first", "second"}, 0, "", "", "", false, "second"},
        {"a last valued option stores nothing", {"log", "-build"}, 0, "", "", "", false, "log"},
        {"an empty argument ends the reading",
         {"-project", "3", "", "log", "-build", "9"},
         3,
         "",
         "",
         "",
         false,
         ""},
        {"-psn without its underscore is a log", {"-psn"}, 0, "", "", "", false, "-psn"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, since the EXPECT lines are the same for every
        // row and the loop goes on after a failure.
        SCOPED_TRACE(c.name);
        const Options o = ParseCommandLine(c.arguments);
        EXPECT_EQ(o.project, c.project);
        EXPECT_EQ(o.build, c.build);
        EXPECT_EQ(o.dialog, c.dialog);
        EXPECT_EQ(o.dialogExe, c.dialogExe);
        EXPECT_EQ(o.dialogOnly, c.dialogOnly);
        EXPECT_EQ(o.logPath, c.log);
    }
    // Texts are kept to their limits.
    const Options o = ParseCommandLine({"-build", std::string(400, 'b'), std::string(2000, 'l')});
    // 400 bytes are cut to 255. The 2000 bytes after the build's value belong to no option, so
    // they become the log path and are cut to 1023.
    EXPECT_EQ(o.build.size(), 255u);
    EXPECT_EQ(o.logPath.size(), 1023u);
}

TEST(FaultmarkText, TheSentTextHasCrLfLinesAndItsParts) {
    // Only these options yield the two leading lines; a default Options has project 0 and an empty
    // build, and its text starts with the description.
    Options both;
    both.project = 7;
    both.build = "1.2";
    struct Case {
        const char* name;
        Options options;
        std::string description, log, profile, expected;
    };
    // In the first case the joined text holds seven line feeds: after 7, 1.2 and d, one for the
    // blank line, after l1 and l2, and one more blank line. The unended p adds the eighth CR LF.
    // The zero-byte log is built with its length, 7, because a bare literal would stop at the
    // zero.
    const Case cases[] = {
        {"project and build", both, "d", "l1\nl2", "p",
         "Project: 7\r\nBuild: 1.2\r\nd\r\n\r\nl1\r\nl2\r\n\r\np\r\n"},
        {"neither: the description first", Options(), "d", "l", "p", "d\r\n\r\nl\r\n\r\np\r\n"},
        {"every break becomes CR LF", Options(), "a\r\nb\rc", "x\xE2\x80\xA8y", "p\n",
         "a\r\nb\r\nc\r\n\r\nx\r\ny\r\n\r\np\r\n"},
        {"zero bytes are dropped, what follows is sent", Options(), "d", std::string("be\0fore", 7), "p",
         "d\r\n\r\nbefore\r\n\r\np\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Faultmark::GetDataToSend(c.options, c.description, c.log, c.profile), c.expected);
    }
}

TEST(FaultmarkText, OnlyWholeBracedTextsAreLocalized) {
    // Answers unknown keys with an empty string, which shows below that the lookup's answer is
    // returned as it is, without falling back to the braced text.
    auto lookup = [](const std::string& key) {
        return key == "SEND" ? std::string("Send it") : std::string();
    };
    EXPECT_EQ(Faultmark::LocalizeBraced("{SEND}", lookup), "Send it");
    EXPECT_EQ(Faultmark::LocalizeBraced("{MISSING}", lookup), "");
    EXPECT_EQ(Faultmark::LocalizeBraced("Press {SEND}", lookup), "Press {SEND}");
    EXPECT_EQ(Faultmark::LocalizeBraced("{", lookup), "{");
}

}  // namespace
