/*
 * Feeds literal JSON text to the reply readers and compares the members each one filled, or left
 * at their defaults, with what the reply should give. A test parses the text, hands the object to
 * one reader with a fresh result and looks at that result. Where many replies are tried they stand
 * in a table, and the loop builds a new result for each row so that nothing carries over from the
 * row before. No Agent, network or log takes part.
 */
#include "Launcher/AgentClient/Readers.h"

#include <gtest/gtest.h>

#include <string>

#include "Shared/Json/Json.h"

namespace {

using namespace Kestrin;

// A literal that does not parse is recorded as a failure with its text, which tells a mistyped row
// from a reader's mistake. The object is returned by value because the element it comes from ends
// with the call.
Json::Object Parse(const std::string& text) {
    Json::Element element;
    EXPECT_TRUE(Json::Parse(text, element)) << text;
    return element.AsObject();
}

TEST(Readers, UpdateProgress) {
    struct Case {
        // A plain function pointer, so the lambdas in the table can capture nothing and judge only
        // the result passed to them.
        const char* name;
        std::string reply;
        void (*check)(const UpdateProgressResult&);
    } const cases[] = {
        {"finished", R"({"state": 1004, "progress": 1})",
         [](const UpdateProgressResult& r) {
             EXPECT_TRUE(r.complete);
             EXPECT_EQ(r.state, 1004);
             EXPECT_EQ(r.progress, 1.0);
         }},
        {"working", R"({"state": 1005})", [](const UpdateProgressResult& r) { EXPECT_FALSE(r.complete); }},
        {"requirements with 2511", R"({"error": 2511, "system_requirements": {"os": "10.7", "os": "10.9"}})",
         [](const UpdateProgressResult& r) {
             // The requirements are read beside error 2511. The next row sends the same member
             // with error 2600 and expects an empty map.
             EXPECT_EQ(r.errorCode, 2511);
             // The reply names "os" twice and the first value stays: 10.7, not 10.9.
             EXPECT_EQ(r.systemRequirements, (std::map<std::string, std::string>{{"os", "10.7"}}));
         }},
        {"requirements with 2600", R"({"error": 2600, "system_requirements": {"os": "10.7"}})",
         [](const UpdateProgressResult& r) { EXPECT_TRUE(r.systemRequirements.empty()); }},
        {"conflict wins", R"({"conflict_uri": "/update/x", "error_message": "busy", "error": 2410})",
         [](const UpdateProgressResult& r) { EXPECT_EQ(r.errorText, "/update/x"); }},
        {"message alone", R"({"error_message": "busy"})",
         [](const UpdateProgressResult& r) { EXPECT_EQ(r.errorText, "busy"); }},
        {"rate and lists", R"({"download_rate": 1500.9, "download_current": [1, "x", 2], "thresholds": [0.5],
                              "update_total": 7, "playable": true, "background_download_complete": true})",
         [](const UpdateProgressResult& r) {
             // The rate loses its fraction, 1500.9 becoming 1500.
             EXPECT_EQ(r.downloadRate, 1500);
             // An entry of the wrong kind is skipped without ending the list: [1, "x", 2] gives 1
             // and 2.
             EXPECT_EQ(r.downloadCurrent, (std::vector<double>{1.0, 2.0}));
             EXPECT_EQ(r.thresholds, (std::vector<double>{0.5}));
             // "update_total" came as the number 7 where a list is expected, so the member stays
             // empty.
             EXPECT_TRUE(r.updateTotal.empty());
             EXPECT_TRUE(r.playable);
             EXPECT_TRUE(r.backgroundDownloadComplete);
         }},
        {"wrong kinds leave defaults",
         R"({"state": "1004", "progress": true, "error": "2", "download_rate": 1e300})",
         [](const UpdateProgressResult& r) {
             // The state came as the text "1004", which does not count as the number 1004, so the
             // update is not taken as finished.
             EXPECT_FALSE(r.complete);
             EXPECT_EQ(r.state, 0);
             EXPECT_EQ(r.progress, 0.0);
             EXPECT_EQ(r.errorCode, 0);
             // 1e300 is a number, but too large for the rate's integer, and is dropped like a
             // member of the wrong kind.
             EXPECT_EQ(r.downloadRate, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateProgressResult result{Command{}};
        // The reader answers true for all these rows, errors and wrong kinds included; the outcome
        // is to be read from the result's members.
        EXPECT_TRUE(ReadUpdateProgressReply(Parse(c.reply), result));
        c.check(result);
    }
    UpdateProgressResult result{Command{}};
    // Error 2512 has its requirements read too, and here a wrong kind is not skipped: the number 2
    // in place of a text for "ram" throws.
    EXPECT_THROW(
        ReadUpdateProgressReply(Parse(R"({"error": 2512, "system_requirements": {"ram": 2}})"), result),
        JsonAccessError);
}

TEST(Readers, Version) {
    // The local version is the number after the last dot, up to the first character that is not a
    // digit: "1.2.3.18574" gives 18574 and "1.2x" gives 2. No dot, nothing after the dot, or a
    // number too large for 32 bits leaves 0. "build" is a member of its own and does not touch the
    // local version.
    struct Case {
        std::string reply;
        bool complete;
        int32_t localVersion;
        int32_t build;
    } const cases[] = {
        {R"({"state": 1009})", true, 0, 0},
        {R"({"state": 1004})", true, 0, 0},
        {R"({"state": 1002})", false, 0, 0},
        {R"({"build": 7})", false, 0, 7},
        {R"({"local_version": "1.2.3.18574"})", false, 18574, 0},
        {R"({"local_version": "18574"})", false, 0, 0},
        {R"({"local_version": "1.2x"})", false, 2, 0},
        {R"({"local_version": "1."})", false, 0, 0},
        {R"({"local_version": "1.99999999999999"})", false, 0, 0},
    };
    for (const Case& c : cases) {
        VersionResult result{Command{}};
        EXPECT_TRUE(ReadVersionReply(Parse(c.reply), result));
        EXPECT_EQ(result.complete, c.complete) << c.reply;
        EXPECT_EQ(result.localVersion, c.localVersion) << c.reply;
        EXPECT_EQ(result.build, c.build) << c.reply;
    }
    VersionResult flags{Command{}};
    ReadVersionReply(Parse(R"({"needs_rebase": true, "patch_application_complete": false, "playable": 1})"),
                     flags);
    EXPECT_TRUE(flags.needsRebase);
    EXPECT_FALSE(flags.patchApplicationComplete);
    // The reply has "playable" as the number 1, which is not accepted as a boolean.
    EXPECT_FALSE(flags.playable);
}

TEST(Readers, TaskStartLaunchAndSmallReplies) {
    CommandResult started{Command{}};
    ReadTaskStartReply(Parse("{}"), started);
    EXPECT_TRUE(started.complete);
    CommandResult refused{Command{}};
    ReadTaskStartReply(Parse(R"({"error": 2200, "conflict_uri": "/repair/x"})"), refused);
    EXPECT_EQ(refused.errorCode, 2200);
    EXPECT_FALSE(refused.complete);
    // The conflicting resource serves as the error text here as well, as in the update progress
    // replies.
    EXPECT_EQ(refused.errorText, "/repair/x");

    // The presence of a numeric "error" decides, not its value: {"error": 0} counts as not started
    // although the code stays 0, while the text "x" is no number and leaves the launch started.
    struct Launch {
        std::string reply;
        bool started;
        int32_t error;
    } const launches[] = {{"{}", true, 0},
                          {R"({"error": 0})", false, 0},
                          {R"({"error": 2421})", false, 2421},
                          {R"({"error": "x"})", true, 0}};
    for (const Launch& c : launches) {
        LaunchResult result{Command{}};
        ReadLaunchReply(Parse(c.reply), result);
        EXPECT_EQ(result.succeeded, c.started) << c.reply;
        EXPECT_EQ(result.errorCode, c.error) << c.reply;
    }

    BackfillProgressResult backfill{Command{}};
    ReadBackfillProgressReply(Parse(R"({"background_download_complete": true})"), backfill);
    EXPECT_TRUE(backfill.downloadComplete);
    AgentPresentResult present{Command{}};
    ReadAgentPresentReply(Parse(R"({"authorization": "abc", "pid": 4321})"), present);
    EXPECT_EQ(present.authorization, "abc");
    EXPECT_EQ(present.agentPid, 4321);
    DeleteResult deleted{Command{}};
    ReadDeleteReply(Parse("{}"), deleted);
    EXPECT_TRUE(deleted.complete);
}

TEST(Readers, OptionsAreRequired) {
    GetOptionsResult result{Command{}};
    ReadOptionsReply(Parse(R"({"p2penable": false, "ignorespeedtest": true, "backfillwhileplaying": false,
                               "backfillafterquitting": false})"),
                     result);
    EXPECT_FALSE(result.p2pEnabled);
    EXPECT_TRUE(result.ignoreSpeedTest);
    // Both background flags default to true, as the served reply below shows, so only a false in
    // the reply can prove that they are read.
    EXPECT_FALSE(result.backFillWhilePlaying);
    EXPECT_FALSE(result.backFillAfterQuitting);
    // What the Agent's option resource serves: the background-download flags keep their defaults.
    GetOptionsResult served{Command{}};
    ReadOptionsReply(Parse(R"({"p2penable": true, "ignorespeedtest": false})"), served);
    EXPECT_TRUE(served.p2pEnabled);
    EXPECT_TRUE(served.backFillWhilePlaying);
    EXPECT_TRUE(served.backFillAfterQuitting);
    // Each reply has one flaw, so the exception can be put down to it: the first lacks
    // "ignorespeedtest", the second has "p2penable" as a text.
    const char* const failing[] = {
        R"({"p2penable": true, "backfillwhileplaying": true, "backfillafterquitting": true})",
        R"({"p2penable": "true", "ignorespeedtest": true, "backfillwhileplaying": true, "backfillafterquitting": true})",
    };
    for (const char* reply : failing) {
        GetOptionsResult options{Command{}};
        EXPECT_THROW(ReadOptionsReply(Parse(reply), options), JsonAccessError) << reply;
    }
}

TEST(Readers, InstallData) {
    Command command;
    // Starts filled so that the last check shows the text being replaced, not added to.
    std::string data = "old";
    // Caught by hand because the code and the message are both checked, which EXPECT_THROW alone
    // would not do.
    try {
        GetInstallData(command, data);
        ADD_FAILURE() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.GetCode(), 8);
        EXPECT_EQ(e.GetMessage(), "Missing Install Data");
    }
    command.params["install_data"] = "{ }";
    GetInstallData(command, data);
    EXPECT_EQ(data, "{ }");
}

}  // namespace
