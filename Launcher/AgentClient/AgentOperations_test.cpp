/*
 * Performs Launcher commands against a scripted HTTP peer and checks the requests sent, the log
 * lines written and the results or exceptions that come back. A test fills a table of replies
 * keyed by method and path, performs a command by its type number, then looks at the recorded
 * requests and the result handle. Paths left out of the table answer 404, so a test scripts just
 * the replies its commands must find. Static initialization first moves the process into a
 * temporary folder, where the log checks can count on their own lines.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Agent/Testing/ScriptedAgent.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/InstallReaders.h"
#include "Launcher/AgentClient/Readers.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/LogPaths.h"
#include "Shared/Json/Json.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"
#include "System/Log/Log.h"

namespace {

using namespace Kestrin;
using AgentTest::SeenRequest;

// Each test process writes its logs in a folder of its own: tests that run at the same time must
// not read each other's lines.
const bool g_privateFolder = [] {
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real folder
    // name that chdir needs.
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-operations-XXXXXX").string();
    if (mkdtemp(pattern.data()) && chdir(pattern.c_str()) == 0) {
        // The exit handler must convert to a plain function pointer and so can capture nothing; a
        // static carries the name to it. Being built before the handler is registered, the static
        // is destroyed after the handler has run.
        static const std::string folder = pattern;
        std::filesystem::create_directories("Logs");
        std::atexit([] {
            // With an error_code the removal reports a failure instead of throwing; an exception
            // leaving an exit handler would terminate the process.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return true;
}();

// Returns the whole log. Callers note its size before a command and cut the later text at that
// offset, which leaves the lines the command added. Closing comes before reading, since lines a
// writer still buffers would not be in the file.
std::string LauncherLog() {
    Vexmoor::Log::CloseAllFiles(0);
    std::ifstream in(GetLogFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A recording peer in the Agent's place: each path answers as the test scripts it.
class Operations : public testing::Test {
protected:
    // The cell gets the peer's port before the client is built on it. "tok" is the value that
    // RequestsOfEachCommand looks for in the Authorization header.
    void SetUp() override {
        Transport::SetAuthorizationToken("tok");
        cell_ = new AgentConnectionCell;
        cell_->fixedPort = agent_.Port();
        client_ = std::make_unique<AgentClient>(cell_);
    }
    // Neither value belongs to the fixture object, so without this they would carry over into the
    // next test of the process.
    void TearDown() override {
        Transport::SetAuthorizationToken("");
        SetCommandLineArgumentsSeam({});
    }
    // The handle is reset first, so a result found afterwards cannot stem from an earlier command.
    // Exceptions of PerformOperation pass through to the test.
    bool Perform(int type, std::map<std::string, std::string> params = {}, const std::string& uid = "DRV_x") {
        Command command;
        command.type = type;
        command.params = std::move(params);
        command.uid = uid;
        handle_.Reset();
        return client_->PerformOperation(command, handle_);
    }
    // Gives the requests since the fixture was built, oldest first, in the form "GET /game/DRV_x".
    // A test that wants those of one command has to drop the earlier ones.
    std::vector<std::string> Seen() {
        std::vector<std::string> lines;
        for (const SeenRequest& request : agent_.Requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }
    ::Json::Object LastBody() {
        ::Json::Element body;
        // Needs at least one recorded request, as back() on an empty list is undefined.
        EXPECT_TRUE(::Json::Parse(agent_.Requests().back().body, body)) << agent_.Requests().back().body;
        return body.AsObject();
    }

    // The handler in agent_ reads this table, so the table is declared first: it is built before
    // the peer and destroyed after it.
    std::map<std::string, std::pair<int, std::string>> replies_;
    AgentTest::ScriptedAgent agent_{[this](const SeenRequest& request) {
        // The lookup happens at each request, so a test may change a reply between two commands.
        const auto found = replies_.find(request.method + " " + request.path);
        if (found != replies_.end()) return found->second;
        return std::make_pair(404, std::string("{\"error\" : 2421}"));
    }};
    // Kept next to the client so that a test can still give the cell a status check after SetUp.
    AgentConnectionCell* cell_ = nullptr;
    std::unique_ptr<AgentClient> client_;
    ResultHandle handle_;
};

// While the status check has found no Agent, nothing on the port is one: no request goes there,
// and every command fails as a refused connection does, for the back end to connect again.
TEST_F(Operations, NothingIsSentBeforeTheStatusCheckFoundAnAgent) {
    cell_->connection = Agent::AsyncStatusCheck::Create("/nonexistent/Vexmoor Launcher.app", "enUS");
    replies_["GET /agent"] = {200, "{\"authorization\" : \"tok\"}"};
    for (const int type : {2, 5, 15, 16, 19, 31, 42}) {
        SCOPED_TRACE(type);
        try {
            // install_data is there for type 5, which without it would throw for the missing data
            // and not for the connection.
            Perform(type, {{"install_data", "{}"}});
            ADD_FAILURE() << "no exception";
        } catch (const EngineException& e) {
            EXPECT_EQ(e.GetCode(), kErrorHttp);
            EXPECT_NE(e.GetMessage().find("Could not connect"), std::string::npos) << e.GetMessage();
        }
    }
    EXPECT_FALSE(Perform(4));  // asking the Agent to stop when idle is no failure
    EXPECT_TRUE(Seen().empty());
}

TEST_F(Operations, LogLinesAndCommandsThatSendNothing) {
    struct Case {
        int type;
        bool performing, operation;
    } const cases[] = {{0, true, true},  {1, true, true},    {26, true, true},   {29, true, true},
                       {43, true, true}, {10, false, false}, {12, false, false}, {31, false, false}};
    // Connecting logs that it starts and nothing more: its outcome is never a result.
    {
        replies_["GET /agent"] = {200, "{\"authorization\" : \"tok\"}"};
        const size_t before = LauncherLog().size();
        EXPECT_FALSE(Perform(3));
        const std::string added = LauncherLog().substr(before);
        EXPECT_EQ(added.find("[AgentClient] Performing operation 3...\n") != std::string::npos, true)
            << added;
        EXPECT_EQ(added.find("[AgentClient] Operation 3("), std::string::npos) << added;
        EXPECT_EQ(Seen().back(), "GET /agent");
    }
    for (const Case& c : cases) {
        const size_t before = LauncherLog().size();
        const size_t seen = agent_.Requests().size();
        const bool outcome = Perform(c.type);
        const std::string added = LauncherLog().substr(before);
        const std::string performing =
            "[AgentClient] Performing operation " + std::to_string(c.type) + "...\n";
        EXPECT_EQ(added.find(performing) != std::string::npos, c.performing) << c.type << ": " << added;
        // Types 10, 12 and 31 must leave no AgentClient line, and nothing else is checked for
        // them. The other types must return false, send no request and log a "(Failure)" line.
        if (c.type == 10 || c.type == 12 || c.type == 31) {
            EXPECT_EQ(added.find("[AgentClient]"), std::string::npos) << added;
        } else {
            EXPECT_FALSE(outcome);
            EXPECT_EQ(agent_.Requests().size(), seen) << c.type;
            EXPECT_NE(added.find("[AgentClient] Operation " + std::to_string(c.type) + "(Failure)\n"),
                      std::string::npos)
                << added;
        }
    }
}

// The three POST paths are scripted because a refused POST can throw, as FailuresReachTheCaller
// shows for type 19. The GET and DELETE requests get the default 404, which these commands take
// without an exception; type 16 therefore runs through its whole chain of six requests.
TEST_F(Operations, RequestsOfEachCommand) {
    replies_["POST /version"] = {200, "{\"state\" : 1009}"};
    replies_["POST /update"] = {200, "{}"};
    replies_["POST /repair"] = {200, "{}"};
    struct Case {
        int type;
        std::vector<std::string> requests;
    } const cases[] = {
        {19, {"POST /version"}},
        {20, {"POST /update"}},
        {36, {"POST /repair"}},
        {11, {"GET /version/DRV_x"}},
        {16,
         {"GET /game/DRV_ptr_x", "GET /game/DRV_x", "GET /install/DRV_x", "GET /update/DRV_x",
          "GET /gamesession/DRV_x", "DELETE /backfill/DRV_x"}},
        {17, {"GET /game/DRV_ptr_x", "GET /game/DRV_x"}},
        {27, {"DELETE /install/DRV_x"}},
        {28, {"DELETE /update/DRV_x"}},
        {41, {"GET /backfill/DRV_x"}},
        {42, {"DELETE /backfill/DRV_x"}},
        {37, {"GET /repair/DRV_x"}},
        {15, {"GET /game/DRV_x"}},
    };
    for (const Case& c : cases) {
        const size_t before = agent_.Requests().size();
        try {
            Perform(c.type);
        } catch (const EngineException& e) {
            ADD_FAILURE() << c.type << ": " << e.GetMessage();
        }
        std::vector<std::string> seen = Seen();
        // Cuts off the requests of the earlier cases, so the comparison covers the number and
        // order of this command's requests alone.
        seen.erase(seen.begin(), seen.begin() + long(before));
        EXPECT_EQ(seen, c.requests) << c.type;
        // The newline in the searched text ties the match to the start of a header line.
        for (const SeenRequest& request : agent_.Requests())
            EXPECT_NE(request.head.find("\nAuthorization: tok"), std::string::npos) << request.head;
    }
    // The scripted state 1009 is one of the two values that ReadVersionReply takes as complete,
    // hence the check on the result below.
    Perform(19);
    const ::Json::Object version = LastBody();
    ASSERT_EQ(version.Size(), 1u);
    EXPECT_EQ(version.Find("uid")->AsString(), "DRV_x");
    EXPECT_TRUE(handle_.Get<VersionResult>()->complete);
    Perform(20);
    const ::Json::Object update = LastBody();
    ASSERT_EQ(update.Size(), 2u);
    EXPECT_EQ(update.Find("monitor_pid")->AsNumber(), double(getpid()));
    // The order of the members is checked as well: monitor_pid stands before uid.
    EXPECT_EQ(update.begin()->name, "monitor_pid");
    EXPECT_EQ(update.Find("uid")->AsString(), "DRV_x");
    // A public-test uid without "_".
    Perform(17, {}, "DRV");
    // Type 17 sends two requests, so the one with the derived uid is the last but one. "DRV_x"
    // became "DRV_ptr_x" above; "DRV" has no underscore to insert before and gets "_ptr" at its
    // end.
    EXPECT_EQ(Seen()[Seen().size() - 2], "GET /game/DRV_ptr");
}

// Text from outside must stay data. In a uid, "/" becomes %2F and "?" becomes %3F, so "a/../b?c"
// remains a single path segment with no query.
TEST_F(Operations, UidsAndArgumentsCannotChangeTheRequest) {
    Perform(11, {}, "a/../b?c");
    EXPECT_EQ(Seen().back(), "GET /version/a%2F..%2Fb%3Fc");
    // The program path and "--game=T2" do not reach launch_arguments, which leaves two of the
    // four. The third text would close its string and add run64bit and uid members if it were
    // pasted into the body unescaped; the size of 3 and the false run64bit show that it was not.
    SetCommandLineArgumentsSeam({"/app", "a\\b", "x\", \"run64bit\": true, \"uid\": \"other", "--game=T2"});
    replies_["POST /gamesession"] = {200, "{}"};
    ASSERT_TRUE(Perform(21));
    const ::Json::Object launch = LastBody();
    ASSERT_EQ(launch.Size(), 3u);
    EXPECT_EQ(launch.Find("uid")->AsString(), "DRV_x");
    const ::Json::Array& arguments = launch.Find("launch_arguments")->AsArray();
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0].AsString(), "a\\b");
    EXPECT_EQ(arguments[1].AsString(), "x\", \"run64bit\": true, \"uid\": \"other");
    EXPECT_EQ(launch.Find("run64bit")->AsBoolean(), false);
    EXPECT_TRUE(handle_.Get<LaunchResult>()->succeeded);
    // A postdata parameter is sent as the body unchanged, in place of the one built from uid and
    // arguments.
    Perform(21, {{"postdata", "{\"whole\": 1}"}});
    EXPECT_EQ(agent_.Requests().back().body, "{\"whole\": 1}");
}

TEST_F(Operations, OptionsConflictsAndCancels) {
    replies_["POST /option"] = {200, "{}"};
    // Only the text "true" is shown to switch an option on: "yes" is sent as false.
    // ignorespeedtest comes first in the body although it is given second, in line with the key
    // order of the params map.
    ASSERT_TRUE(Perform(33, {{"p2penable", "true"}, {"ignorespeedtest", "yes"}}));
    const ::Json::Object options = LastBody();
    ASSERT_EQ(options.Size(), 2u);
    EXPECT_EQ(options.begin()->name, "ignorespeedtest");
    EXPECT_FALSE(options.Find("ignorespeedtest")->AsBoolean());
    EXPECT_TRUE(options.Find("p2penable")->AsBoolean());

    replies_["DELETE /install/DRV"] = {200, "{}"};
    // A conflict address with or without its leading slash must lead to the same request path.
    for (const char* uri : {"/install/DRV", "install/DRV"}) {
        ASSERT_TRUE(Perform(22, {{"conflictUri", uri}}));
        EXPECT_EQ(Seen().back(), "DELETE /install/DRV") << uri;
        EXPECT_TRUE(handle_.Get<DeleteResult>()->complete);
    }
    // A cancel the Agent answers 404 has nothing left to cancel: complete.
    ASSERT_TRUE(Perform(27, {}, "gone"));
    EXPECT_TRUE(handle_.Get<DeleteResult>()->complete);
}

// An error beyond int32_t is expected at the nearest limit. 4294967297 is 2^32 + 1, which a 32-bit
// wrap would turn into 1, and a number simply ignored would leave no error at all.
TEST_F(Operations, ALocaleOrAlternateRefusalOfAnyNumberStaysARefusal) {
    struct Case {
        const char* error;
        int32_t code;
    };
    const Case cases[] = {{"2410", 2410},
                          {"1e300", std::numeric_limits<int32_t>::max()},
                          {"-1e300", std::numeric_limits<int32_t>::min()},
                          {"4294967297", std::numeric_limits<int32_t>::max()}};
    for (const int type : {6, 39}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(type) + " " + c.error);
            replies_["POST /game/DRV_x"] = {200, std::string("{\"error\": ") + c.error + "}"};
            // Both parameters go to both types, so one call serves the whole loop.
            ASSERT_TRUE(Perform(type, {{"locale", "deDE"}, {"alternate", "true"}}));
            const auto* result = handle_.Get<CommandResult>();
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->errorCode, c.code);
        }
    }
}

// No install or update record is scripted for "done" and "lost". "done" still has a game record,
// which makes the install finished; "lost" has none, which gives error 2600 for type 10 but a
// finished update for type 12.
TEST_F(Operations, InstallProgressWhenTheTaskIsGone) {
    replies_["GET /game/done"] = {200, "{}"};
    ASSERT_TRUE(Perform(10, {}, "done"));
    EXPECT_TRUE(handle_.Get<UpdateProgressResult>()->installFinished);
    EXPECT_EQ(handle_.Get<UpdateProgressResult>()->errorCode, 0);
    ASSERT_TRUE(Perform(10, {}, "lost"));
    EXPECT_EQ(handle_.Get<UpdateProgressResult>()->errorCode, 2600);
    ASSERT_TRUE(Perform(12, {}, "lost"));
    EXPECT_TRUE(handle_.Get<UpdateProgressResult>()->updateFinished);
    // 2511 lies within 2510 to 2513, the errors for which ReadUpdateProgressReply reads
    // system_requirements.
    replies_["GET /install/req"] = {200, R"({"error": 2511, "system_requirements": {"os": "10.7"}})"};
    Perform(10, {}, "req");
    EXPECT_EQ(handle_.Get<UpdateProgressResult>()->systemRequirements.at("os"), "10.7");
}

TEST_F(Operations, InstallReplies) {
    // The error ends ReadInstallReply before the form, so the required_space of 5 is not taken
    // over.
    replies_["POST /install"] = {200, R"({"error": 2212, "form": {"game_dir": {"required_space": 5}}})"};
    ASSERT_TRUE(Perform(7, {{"install_data", "{}"}}));
    EXPECT_EQ(handle_.Get<InstallResult>()->errorCode, 2212);
    EXPECT_EQ(handle_.Get<InstallResult>()->requiredSpace, 0);
    // The three tome texts are empty, so ParseTomeForm returns false and the parts after it stay
    // unread. What came earlier, the response address and the eula, is kept, and the command still
    // returns true.
    replies_["POST /install"] = {
        200, R"({"response_uri": "/install/DRV", "form": {"eula": {"url": "http://e/", "error": 701},
                 "tome_path": {"tome_path": "", "tome_dir": "", "tome_torrent": ""},
                 "game_dir": {"required_space": 5}}})"};
    ASSERT_TRUE(Perform(7, {{"install_data", "{}"}}));
    // Perform resets the handle, so this pointer is used only until the next command.
    const InstallResult* install = handle_.Get<InstallResult>();
    EXPECT_EQ(install->eulaUrl, "http://e/");
    EXPECT_EQ(install->eulaError, 701);
    EXPECT_EQ(install->requiredSpace, 0);  // after the failed part: not read
    EXPECT_EQ(install->responseUri, "/install/DRV");
    EXPECT_THROW(Perform(5), EngineException);
    replies_["POST /install"] = {200, R"({"result_uri": "/game/DRV", "response_uri": "/install/DRV"})"};
    ASSERT_TRUE(Perform(5, {{"install_data", "{}"}}));
    EXPECT_TRUE(handle_.Get<InstallTicketResult>()->installStarted);
    EXPECT_EQ(handle_.Get<InstallTicketResult>()->resultUri, "/game/DRV");
}

TEST_F(Operations, FailuresReachTheCaller) {
    replies_["GET /version/bad"] = {200, "not json"};
    try {
        Perform(11, {}, "bad");
        ADD_FAILURE() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.GetCode(), 7);
    }
    // ignorespeedtest is missing, for which ReadOptionsReply throws a JsonAccessError; the caller
    // sees code 7, the same as for a body that is not JSON.
    replies_["GET /option"] = {200, R"({"p2penable": true})"};
    try {
        Perform(32);
        ADD_FAILURE() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.GetCode(), 7);
    }
    // A POST the Agent refuses is a failure of the request.
    try {
        Perform(19, {}, "nothing");
        ADD_FAILURE() << "no exception";
    } catch (const EngineException& e) {
        EXPECT_EQ(e.GetCode(), 4);
    }
}

// The name is looked up before anything is appended, so the refused call leaves the object with
// its single member.
TEST(JsonAddString, RefusesASecondMemberOfAName) {
    ::Json::Object object;
    Kestrin::Json::AddString(object, "uid", "a");
    try {
        Kestrin::Json::AddString(object, "uid", "b");
        ADD_FAILURE() << "no exception";
    } catch (const JsonAccessError& e) {
        EXPECT_STREQ(e.what(), "Object member already exists: uid");
    }
    EXPECT_EQ(object.Size(), 1u);
}

}  // namespace
