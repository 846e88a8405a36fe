/*
 * Feeds argument lists to ParseAgentArguments and compares the filled record, then the logged
 * lines. Each case starts from a fresh record, so a field that no argument touches shows its
 * default. Integers, flags and texts follow different rules when repeated or malformed, and each
 * kind has its own test.
 */
#include "Agent/Options/AgentOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Log/LogFolder.h"

namespace {

Agent::AgentOptions Parse(std::vector<const char*> arguments) {
    // The parser looks for options from index 1 on, so without a program path in front the first
    // option under test would be missed.
    arguments.insert(arguments.begin(), "/x/Agent.app/Contents/MacOS/Agent");
    Agent::AgentOptions options;
    Agent::ParseAgentArguments(&options, int(arguments.size()), arguments.data());
    return options;
}

class AgentOptionsTest : public ::testing::Test {
    AgentTest::ScopedLogFolder logs_;
};

TEST_F(AgentOptionsTest, Defaults) {
    const Agent::AgentOptions o = Parse({});
    EXPECT_FALSE(o.allowGamePost || o.allowExternalAccess || o.noHttpAuth || o.testAgentAdmin || o.adminMode);
    EXPECT_STREQ(o.locale, "enUS");
    EXPECT_STREQ(o.databasePath, "");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.parentPort, 0);
    EXPECT_EQ(o.autoCloseDelay, 10);
}

TEST_F(AgentOptionsTest, IntegersFirstWinsAndIgnoreCase) {
    struct Case {
        std::vector<const char*> arguments;
        int32_t port, parentPort;
        bool adminMode;
        int32_t autoClose;
    };
    // An admin port of 0 or below counts as not given and lets the beta port through, hence 4000
    // beside -3. Text without digits gives 0, not the default, so a delay of "x" becomes 0 instead
    // of 10. A number too large for int32_t stops at its maximum.
    const Case cases[] = {
        {{"--PORT=1234"}, 1234, 0, false, 10},
        {{"--port=1", "--port=2"}, 1, 0, false, 10},
        {{"--port=12abc"}, 12, 0, false, 10},
        {{"--port="}, 0, 0, false, 10},
        {{"--adminport=0", "--betaport=4000"}, 0, 4000, false, 10},
        {{"--adminport=5000", "--betaport=4000"}, 0, 5000, true, 10},
        {{"--betaport=4000", "--adminport=-3"}, 0, 4000, false, 10},
        {{"--autoclosedelay=x"}, 0, 0, false, 0},
        {{"--AutoCloseDelay=3"}, 0, 0, false, 3},
        {{"--port=99999999999"}, 2147483647, 0, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const Agent::AgentOptions o = Parse(c.arguments);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.parentPort, c.parentPort);
        EXPECT_EQ(o.adminMode, c.adminMode);
        EXPECT_EQ(o.autoCloseDelay, c.autoClose);
    }
}

TEST_F(AgentOptionsTest, FlagsMatchWholeArgumentsInAnyCase) {
    const Agent::AgentOptions o =
        Parse({"--AllowGamePost", "--allowexternip", "--NOHTTPAUTH", "--testagentadmin"});
    EXPECT_TRUE(o.allowGamePost && o.allowExternalAccess && o.noHttpAuth && o.testAgentAdmin);
    // One letter too many, one too few and missing dashes: flags take no prefix match, unlike
    // options with a value.
    const Agent::AgentOptions partial = Parse({"--nohttpauthx", "--allowgamepos", "nohttpauth"});
    EXPECT_FALSE(partial.noHttpAuth || partial.allowGamePost);
}

TEST_F(AgentOptionsTest, TextsLastFittingWins) {
    // The field has 32 bytes with the terminator: 31 characters fit, while 32 are passed over and
    // leave the earlier value.
    const std::string longLocale(32, 'x');
    const std::string justFits(31, 'y');
    const std::string longLocaleArgument = "--locale=" + longLocale;
    const std::string fitsArgument = "--locale=" + justFits;
    EXPECT_STREQ(Parse({"--locale=frFR", "--LOCALE=deDE"}).locale, "deDE");
    EXPECT_STREQ(Parse({longLocaleArgument.c_str()}).locale, "enUS");
    EXPECT_STREQ(Parse({"--locale=frFR", longLocaleArgument.c_str()}).locale, "frFR");
    EXPECT_STREQ(Parse({fitsArgument.c_str()}).locale, justFits.c_str());

    // The slash and 2047 letters make 2048 characters, one more than the 2048-byte field can hold
    // with its terminator.
    const std::string longPath = "--db_path=/" + std::string(2047, 'p');
    EXPECT_STREQ(Parse({"--db_path=/data/agent.db", longPath.c_str()}).databasePath, "/data/agent.db");
    EXPECT_STREQ(Parse({"--db_path="}).databasePath, "");
}

TEST_F(AgentOptionsTest, EveryArgumentIsLogged) {
    testing::internal::CaptureStdout();
    Parse({"--port=7", "stray", "two\nlines\r"});
    const std::string out = testing::internal::GetCapturedStdout();
    // A line break inside an argument is shown, so each argument keeps to its line.
    EXPECT_EQ(
        out,
        "Argument[0]: '/x/Agent.app/Contents/MacOS/Agent'\nArgument[1]: '--port=7'\nArgument[2]: 'stray'\n"
        "Argument[3]: 'two\\nlines\\r'\n");
}

}  // namespace
