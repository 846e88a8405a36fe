// Bad input against the product and task resources of a running Agent (the test build, whose
// update method "scripted update" runs until cancelled): bodies that are no JSON or carry members
// of the wrong type, uids that are no single URI segment, and a hand-edited agent.db. Each gets a
// clear error, changes no other product and leaves the Agent serving.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Agent/Testing/ProductAgent.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace {

using AgentTest::HttpReply;
using AgentTest::Parsed;
using AgentTest::Quoted;

// The folder and method go through Quoted, so a path with a quote or a backslash in it still gives
// valid JSON.
std::string Record(const std::string& folder, const std::string& method = "scripted update") {
    return R"({"product": "tvx", "update_method": )" + Quoted(method) +
           R"(, "torrent_file_path": "game.torrent", "install_dir": )" + Quoted(folder) + "}";
}

// A first POST /install that opens the form of an install for the uid.
std::string InstallBody(const std::string& uid) {
    // The uid is escaped as JSON text, so odd values such as "x/n1" reach the Agent exactly as
    // given and are judged there, not broken on the way.
    return R"({"uid": )" + Quoted(uid) + R"(, "config": {"update_method": "install", "product": "tvx"}})";
}

class ResourceAttackTest : public AgentTest::ProductAgentTest {
protected:
    // The saved record of a resource in the parsed agent.db (which must outlive it), or null.
    const Json::Element* Saved(const Json::Element& database, const std::string& uri, const char* type) {
        // Walks from the URI to "resource" to the type name. The result points into the database,
        // so passing a temporary is fine only where the pointer is not used after that statement,
        // as in a comparison with null.
        return AgentTest::Path(database, {uri.c_str(), "resource", type});
    }
};

// Three codes sort the bad bodies. 2311 means the body is no JSON object or a setting has the
// wrong type, 2312 that the uid is absent or no text, 2421 that the text names no product. For
// 2312, /install answers with status 200 where the other roots answer 400.
TEST_F(ResourceAttackTest, BadBodiesGetAnErrorAndStartNothing) {
    const std::string folder = Folder("G1");
    // The second product has an update method that is not run on request, which the 2426 case
    // needs.
    Start({{"g1", Record(folder)}, {"manual", Record(folder, "manual update")}});
    const std::string longText(100000, 'x');
    // One hundred thousand nested arrays: a parser that recursed once per level without a limit
    // would use up its stack, so the expected answer is a plain 2311.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char* verb;
        std::string path;
        std::string body;
        int status;
        const char* reply;  // null: no body
    } cases[] = {
        // Bodies that are no JSON object.
        {"POST", "/update", "", 400, R"({"error": 2311})"},
        {"POST", "/update", "{", 400, R"({"error": 2311})"},
        {"POST", "/update", R"({"uid": )", 400, R"({"error": 2311})"},
        {"POST", "/update", R"({"uid": "g1")", 400, R"({"error": 2311})"},
        {"POST", "/update", "[]", 400, R"({"error": 2311})"},
        {"POST", "/update", "null", 400, R"({"error": 2311})"},
        {"POST", "/update", R"("g1")", 400, R"({"error": 2311})"},
        {"POST", "/update", deep, 400, R"({"error": 2311})"},
        {"POST", "/update", "{\"uid\": \"\xff\xfe\"}", 400, R"({"error": 2311})"},
        {"POST", "/update", R"({"uid": 1e999})", 400, R"({"error": 2311})"},
        {"POST", "/update", R"({"uid": NaN})", 400, R"({"error": 2311})"},
        {"POST", "/backfill", "{", 400, R"({"error": 2311})"},
        {"POST", "/repair", "[1]", 400, R"({"error": 2311})"},
        {"POST", "/install", "{\"uid\": \"g1\",", 400, R"({"error": 2311})"},
        {"POST", "/game/g1", "[1]", 400, R"({"error": 2311})"},
        // A uid of another type is no uid.
        {"POST", "/update", R"({"uid": 5})", 400, R"({"error": 2312})"},
        {"POST", "/update", R"({"uid": null})", 400, R"({"error": 2312})"},
        {"POST", "/update", R"({"uid": ["g1"]})", 400, R"({"error": 2312})"},
        {"POST", "/update", R"({"uid": {"uid": "g1"}})", 400, R"({"error": 2312})"},
        {"POST", "/update", R"({"uid": true})", 400, R"({"error": 2312})"},
        {"POST", "/update", "{\"uid\": " + std::string(400, '9') + "}", 400, R"({"error": 2311})"},
        {"POST", "/backfill", R"({"uid": -1})", 400, R"({"error": 2312})"},
        {"POST", "/repair", R"({"uid": 0.5})", 400, R"({"error": 2312})"},
        {"POST", "/version", R"({"uid": false})", 400, R"({"error": 2312})"},
        {"POST", "/install", R"({"uid": 7})", 200, R"({"error": 2312})"},
        {"POST", "/install", "{}", 200, R"({"error": 2312})"},
        // Texts that name no product.
        {"POST", "/update", R"({"uid": ""})", 200, R"({"error": 2421})"},
        {"POST", "/update", R"({"uid": "../g1"})", 200, R"({"error": 2421})"},
        {"POST", "/update", R"({"uid": "%2e%2e"})", 200, R"({"error": 2421})"},
        {"POST", "/update", R"({"uid": "g1\u0000"})", 200, R"({"error": 2421})"},
        {"POST", "/update", R"({"uid": ")" + longText + R"("})", 200, R"({"error": 2421})"},
        {"POST", "/backfill", R"({"uid": "nobody", "background_download": "yes"})", 200,
         R"({"error": 2421})"},
        {"POST", "/repair", R"({"uid": "nobody"})", 200, R"({"error": 2421})"},
        {"POST", "/version", R"({"uid": "nobody"})", 200, R"({"error": 2421})"},
        {"POST", "/update", R"({"uid": "manual"})", 200,
         R"({"error": 2426, "update_method": "manual update"})"},
        // Settings of the wrong type.
        {"POST", "/game/g1", R"({"alternate": 1})", 400, R"({"invalid_type": "alternate", "error": 2311})"},
        {"POST", "/game/g1", R"({"region": 5})", 400, R"({"invalid_type": "region", "error": 2311})"},
        {"POST", "/game/g1", R"({"selected_locale": null})", 400,
         R"({"invalid_type": "selected_locale", "error": 2311})"},
        // Unknown resources, and roots that are not deleted.
        {"GET", "/update/nobody", "", 404, nullptr},
        {"DELETE", "/update/nobody", "", 404, nullptr},
        {"POST", "/install/nobody", "{}", 404, nullptr},
        {"GET", "/game/nobody", "", 404, nullptr},
        {"GET", "/update/../game/g1", "", 404, nullptr},
        {"GET", "/game/g1%00", "", 404, nullptr},
        {"GET", "/game/\xff", "", 404, nullptr},
        {"DELETE", "/update", "", 405, "{}"},
        {"DELETE", "/game", "", 405, "{}"},
        {"POST", "/agent", R"({"patch_url": 5})", 405, "{}"},
    };
    for (const auto& c : cases) {
        // The body is cut to 60 characters, as some cases send over 100000 and would flood the
        // trace.
        SCOPED_TRACE(std::string(c.verb) + " " + c.path + " " + c.body.substr(0, 60));
        const HttpReply reply = AgentTest::Call(port_, c.verb, c.path, token_, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // A null reply asks for an empty body, which differs from the empty object "{}" that the
        // 405 cases send.
        if (c.reply == nullptr)
            EXPECT_EQ(reply.body, "");
        else
            EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body;
        // An assertion, because once the process has ended every later case would fail for that
        // reason alone.
        ASSERT_TRUE(agent_->Running()) << agent_->Output();
    }
    // No task came of any of them, and the product is as it was.
    for (const char* root : {"/update", "/backfill", "/repair", "/install"})
        EXPECT_EQ(Get(root).json, Parsed("{}")) << root;
    EXPECT_EQ(Get("/game/g1").status, 200);
    // The exit code shows an orderly stop. The database is read only after it, when the Agent no
    // longer writes the file.
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(Saved(SavedDatabase(), "/game/g1", "game"), nullptr);
}

TEST_F(ResourceAttackTest, AUidThatIsNoSingleSegmentIsRefused) {
    const std::string folder = Folder("B");
    Start({{"b", Record(folder)}});
    // This opens a form that stays open through the test, so there is a running task for the odd
    // uids to collide with.
    const HttpReply first = Post("/install", InstallBody("n1"));
    ASSERT_EQ(first.status, 201) << first.body;
    ASSERT_EQ(Text(first, "response_uri"), "/install/n1");

    // Each would key its task by the part after its last '/': "/n1" and "x/n1" would take the
    // place of the running form of n1.
    for (const char* uid : {"/n1", "x/n1", "n1/", "/", "a/b"}) {
        // The five uids put the slash in front, inside, at the end, alone and between two names.
        // All must be refused, including "n1/", whose last part is empty.
        SCOPED_TRACE(uid);
        const HttpReply reply = Post("/install", InstallBody(uid));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json, Parsed(R"({"error": 2312})")) << reply.body;
    }
    // The comparison is with the whole list, so it proves both that n1 is still there and that no
    // odd uid left a task.
    EXPECT_EQ(Get("/install").json, Parsed(R"({"n1": {"link": "/install/n1"}})"));
    // The form of n1 still answers a post under its own URI, so its task was not replaced.
    EXPECT_EQ(Text(Post("/install/n1", "{}"), "response_uri"), "/install/n1");

    // An adopted folder whose marker names such a uid would have replaced product b's record.
    const std::string other = Folder("Other");
    // The marker is written and closed before the post, so the Agent finds a complete file when it
    // looks into the folder. Its uid equals the one in the request.
    std::ofstream(other + "/.agent.db")
        << R"({"uid": "x/b", "config": {"product": "GAME"}, "preinstalled": true})";
    const HttpReply adopted = Post("/install", R"({"uid": "x/b", "install_dir": )" + Quoted(other) + "}");
    EXPECT_EQ(adopted.json, Parsed(R"({"error": 2312})")) << adopted.body;
    // Registration: a given uid or a name that makes one.
    for (const std::string member : {R"("uid": "x/b")", R"("name": "x/b")"}) {
        // Registration refuses with status 400 and 2311, unlike /install with 200 and 2312. The
        // member text is pasted in unquoted, since it carries its own key and value.
        const HttpReply registered =
            Post("/register", "{" + member + R"(, "install_dir": )" + Quoted(other) +
                                  R"(, "config": {"product": "GAME", "update_method": "scripted update"}})");
        EXPECT_EQ(registered.status, 400) << member;
        EXPECT_EQ(registered.json, Parsed(R"({"error": 2311})")) << registered.body;
    }
    EXPECT_EQ(Get("/game").json, Parsed(R"({"b": {"link": "/game/b"}})"));
    EXPECT_EQ(Stop(), 0);
    // Kept in a variable because the pointer returned by Saved points into it and is used below.
    const Json::Element database = SavedDatabase();
    const Json::Element* saved = Saved(database, "/game/b", "game");
    ASSERT_NE(saved, nullptr);
    // The record must still name the first folder. Had "x/b" been keyed by its last part, the
    // folder Other would stand here.
    EXPECT_EQ(AgentTest::Text(*saved, {"install_dir"}), folder) << Json::Write(*saved);
}

TEST_F(ResourceAttackTest, ABlobServerThatAnnouncesEndlessDataIsAnsweredAndTheAgentServesOn) {
    Vexmoor::URL::TestSupport::TestHttpServer server;
    Vexmoor::URL::TestSupport::Reply lying;
    // The header promises about 100 terabytes, but a short JSON object follows and the connection
    // closes. A reader that reserved the announced length up front, or insisted on receiving it,
    // would run out of memory or wait in vain.
    lying.raw =
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\nConnection: close\r\n\r\n"
        R"({"config": {"update_method": "install", "product": "tvx"}})";
    server.On("/blob", lying);
    Start({});
    const HttpReply reply =
        Post("/install", R"({"uid": "n1", "blob_url": )" + Quoted(server.Url("/blob")) + "}");
    // The running process is checked first, so its output is shown if it ended during the request.
    ASSERT_TRUE(agent_->Running()) << agent_->Output();
    // Which answer the client gets is left open; it must only get one.
    EXPECT_NE(reply.status, 0);
    EXPECT_EQ(Get("/").status, 200);
}

// agent.db with the product g1, and `records` (further top-level members) whose task URIs a
// client of this test process still wants.
std::string DamagedDatabase(const std::string& folder, const std::string& records, const std::string& uris) {
    const std::string games = AgentTest::GameDatabase({{"g1", Record(folder)}});
    // The /agent record lists this test process as a client, with its real pid and name, so the
    // entry describes a process that is alive while the Agent reads it. The uris text is inserted
    // as it is, which lets a case put 5 and null in the list.
    const std::string processes =
        R"(, "/agent": {"resource": {"agentroot": {"patch_url": "http://127.0.0.1:1/patch", )"
        R"("active_processes": [{"pid": )" +
        std::to_string(getpid()) + R"(, "process_name": )" +
        Quoted(AgentTest::ReadFile("/proc/self/comm")
                   .substr(0, AgentTest::ReadFile("/proc/self/comm").size() - 1)) +
        R"(, "uris": [)" + uris + R"(]}]}}, "links": ["/agent"]})";
    // The games text is a complete object, so its closing brace is taken off, the further members
    // are added and the object is closed again. With no records the comma is left out too, as a
    // trailing one would make the whole file invalid and not just one record.
    return games.substr(0, games.size() - 1) + processes + (records.empty() ? "" : ", " + records) + "}";
}

std::string Task(const std::string& uri, const std::string& saved) {
    // The URI serves as key and as link. The saved part is inserted as raw JSON, so a case can
    // pass an array such as [1] where an object belongs.
    return Quoted(uri) + R"(: {"resource": {"async_task": )" + saved + R"(}, "links": [)" + Quoted(uri) +
           "]}";
}

// Each case spoils one part of a database that also holds the good product g1. The file as a whole
// stays valid JSON, so the test is about dropping single records, and g1 must come through the
// load and the next save.
TEST_F(ResourceAttackTest, AHandEditedDatabaseLosesOnlyItsBadRecords) {
    const std::string folder = Folder("G1");
    // The uris name the task that the listed client wants. The speed case needs no client and
    // leaves them empty, and the last case has no further records because its fault sits in the
    // uris themselves.
    const struct {
        const char* name;
        std::string records;
        std::string uris;
    } cases[] = {
        {"a saved update without a uid text",
         Task("/update/g1", R"({"type": "update", "uid": 5, "config": {}})"), R"("/update/g1")"},
        {"a type that is no text", Task("/update/g1", R"({"type": 7, "uid": "g1"})"), R"("/update/g1")"},
        {"an unknown task type", Task("/update/g1", R"({"type": "frobnicate", "uid": "g1"})"),
         R"("/update/g1")"},
        {"a task that is no object", Task("/update/g1", "[1]"), R"("/update/g1")"},
        {"an update of a missing product", Task("/update/zz", R"({"type": "update", "uid": "zz"})"),
         R"("/update/zz")"},
        {"a simple update of a missing product",
         Task("/update/zz", R"({"type": "simple_update", "uid": "zz", "config": {}})"), R"("/update/zz")"},
        {"a repair of a missing product",
         Task("/repair/zz", R"({"type": "hdfile_repairondemand", "uid": "zz"})"), R"("/repair/zz")"},
        {"a backfill of a missing product", Task("/backfill/zz", R"({"type": "backfill", "uid": "zz"})"),
         R"("/backfill/zz")"},
        {"an install whose config is a number",
         Task("/install/q", R"({"type": "install", "uid": "q", "config": 5})"), R"("/install/q")"},
        {"an install whose config has members of the wrong types",
         Task("/install/q", R"({"type": "install", "uid": "q", "config": {"update_method": 5, "form": 3,
              "language": "x", "install_progress_info": "x", "system_requirements": {"required_ram": -1e308}}})"),
         R"("/install/q")"},
        {"an install whose uid is no single segment",
         Task("/install/b", R"({"type": "install", "uid": "a/g1", "config": {"update_method": "install",
              "preinstalled": true}})"),
         R"("/install/b")"},
        {"a resource that is a number", R"("/update/g1": {"resource": 5, "links": ["/update/g1"]})",
         R"("/update/g1")"},
        {"links of the wrong types",
         R"("/update/x": {"resource": {"async_task": {"type": "update", "uid": "x"}}, "links": [5, null]})",
         R"("/update/x")"},
        {"speed figures beyond 64 bits",
         R"("/agent/download": {"resource": {"download": {"maxspeed": 1e300, "avgspeed": -1e300}},
            "links": ["/agent/download"]})",
         ""},
        {"an /agent record of the wrong types", "", R"(5, null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written while no Agent runs: each round ends with Stop, so nothing saves
        // over it before the restart.
        std::ofstream(layout_.Root() / "agent.db") << DamagedDatabase(folder, c.records, c.uris);
        Restart();
        // A failed assertion inside Restart returns only from Restart itself, so the test has to
        // check for it and leave.
        if (HasFatalFailure()) return;
        EXPECT_EQ(Get("/").status, 200);
        // Exactly one product may be listed, so this also shows that no damaged record, such as
        // the install with uid "a/g1", turned into a product or replaced g1.
        EXPECT_EQ(Get("/game").json, Parsed(R"({"g1": {"link": "/game/g1"}})"));
        EXPECT_EQ(Get("/game/g1").status, 200);
        EXPECT_EQ(Stop(), 0) << agent_->Output();
        // Stopping must save g1 again: a bad neighbour may not cost the good record its place in
        // the file.
        EXPECT_NE(Saved(SavedDatabase(), "/game/g1", "game"), nullptr);
    }
}

TEST_F(ResourceAttackTest, StoredSpeedFiguresBeyondSixtyFourBitsAreClamped) {
    const std::string folder = Folder("G1");
    Start({{"g1", Record(folder)}});
    // The Agent is stopped first, so the file holds its own complete database and is not rewritten
    // under the edit.
    ASSERT_EQ(Stop(), 0);
    std::string database = AgentTest::ReadFile(layout_.Root() / "agent.db");
    // The saved database is taken over as it is and one member is set, so the speed record is the
    // only thing that differs from what the Agent wrote.
    Json::Object top = Parsed(database).AsObject();
    top["/agent/download"] = Parsed(R"({"resource": {"download": {"maxspeed": 1e300, "avgspeed": 5e30,
        "ignorespeedtest": false, "p2penabled": true}}, "links": ["/agent/download"]})");
    std::ofstream(layout_.Root() / "agent.db") << Json::Write(Json::Element(std::move(top)));
    Restart();
    const HttpReply figures = Get("/agent/download");
    // The limit is 2^63 - 1. As a double it rounds to 2^63, and since both sides are compared as
    // doubles they are equal.
    EXPECT_EQ(Number(figures, "maxspeed"), 9223372036854775807.0) << figures.body;
    ASSERT_EQ(Stop(), 0);
    const Json::Element saved = SavedDatabase();
    const Json::Element* stored = Saved(saved, "/agent/download", "download");
    ASSERT_NE(stored, nullptr) << AgentTest::ReadFile(layout_.Root() / "agent.db");
    // The clamped value is also what gets saved, so the next start reads a figure within range.
    EXPECT_EQ(AgentTest::Number(*stored, {"maxspeed"}), 9223372036854775807.0) << Json::Write(*stored);
    // 5e30 is much smaller than 1e300 but still above the limit of about 9.2e18, so it is clamped
    // to the same value.
    EXPECT_EQ(AgentTest::Number(*stored, {"avgspeed"}), 9223372036854775807.0);
}

// Products whose record names no torrent, or a torrent path that is no file: a background
// download is refused at once, and a repair or an on-demand update ends with its operation given
// back. Today's fault was a background download that read the install folder as its torrent, threw
// on its task thread and ended the Agent.
TEST_F(ResourceAttackTest, ATorrentThatIsNoFileEndsItsTaskNotTheAgent) {
    const std::string none = Folder("None");
    const std::string folderTorrent = Folder("FolderTorrent");
    const std::string pipeTorrent = Folder("PipeTorrent");
    // A directory under the torrent's name: the path exists, so a test for mere existence would
    // let it through.
    std::filesystem::create_directories(folderTorrent + "/game.torrent");
    // Opening a pipe for reading blocks until a writer appears, and none does here. A task that
    // opened it without looking at its kind would hang and never give the product back.
    ASSERT_EQ(mkfifo((pipeTorrent + "/game.torrent").c_str(), 0600), 0);
    // With torrent false the member is left out altogether, which is a different case from a path
    // that leads to no regular file.
    const auto record = [](const std::string& folder, const char* method, bool torrent) {
        return R"({"product": "tvx", "update_method": )" + Quoted(method) +
               (torrent ? R"(, "torrent_file_path": "game.torrent")" : "") + R"(, "install_dir": )" +
               Quoted(folder) + "}";
    };
    Start({{"none", record(none, "patch on demand", false)},
           {"dir", record(folderTorrent, "patch on demand", true)},
           {"pipe", record(pipeTorrent, "patch on demand", true)}});

    // Nothing to download: refused before any task exists.
    const HttpReply refused = Post("/backfill", R"({"uid": "none", "background_download": true})");
    EXPECT_EQ(refused.json, Parsed(R"({"error": 2212})")) << refused.body;
    // The refusal is the direct answer to the post, and the empty list shows that no task was
    // created for it.
    EXPECT_EQ(Get("/backfill").json, Parsed("{}"));

    // Eight of the nine pairs of root and product. The ninth, a backfill of "none", is the refused
    // request above.
    const struct {
        const char* root;
        const char* uid;
    } tasks[] = {
        {"/backfill", "dir"}, {"/backfill", "pipe"}, {"/repair", "none"}, {"/repair", "dir"},
        {"/repair", "pipe"},  {"/update", "none"},   {"/update", "dir"},  {"/update", "pipe"},
    };
    for (const auto& task : tasks) {
        SCOPED_TRACE(std::string(task.root) + " " + task.uid);
        // The status is 200 for a start and for a refusal alike, so it says nothing about which of
        // the two happened.
        const HttpReply started = Post(task.root, R"({"uid": )" + Quoted(task.uid) + "}");
        ASSERT_EQ(started.status, 200) << started.body;
        // Whether it started or was refused, the task ends and gives the product back.
        const std::string operation = std::string("\"") + (task.root + 1) + "\" :";
        // Root /backfill gives the search text "backfill" with its quotes, a space and a colon,
        // the way the game's JSON shows a running operation. The match depends on that spacing.
        // Status 200 is required as well, so a failed request with an empty body does not pass for
        // a finished task.
        EXPECT_TRUE(AgentTest::WaitFor([&] {
            const HttpReply game = Get(std::string("/game/") + task.uid);
            return game.status == 200 && game.body.find(operation) == std::string::npos;
        })) << Get(std::string("/game/") + task.uid).body;
        // Checked after each task, so a process that ended is reported with the task that ended it
        // and the loop stops there.
        ASSERT_TRUE(agent_->Running()) << agent_->Output();
        EXPECT_EQ(Get("/").status, 200);
    }
    // A task still stuck on the pipe could keep the Agent from ending in good order, so the exit
    // code is the last check.
    EXPECT_EQ(Stop(), 0);
}

}  // namespace
