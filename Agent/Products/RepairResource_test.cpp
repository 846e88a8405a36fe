// POST /repair in a running Agent (the test build, whose patcher stand-ins follow a script the
// test writes): the torrent data checked again with a damaged piece planted, the states and
// progress a client polls, scripted errors, joins, DELETE during either wait, and a component
// that ends without its report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Testing/ProductAgent.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Publisher.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::HttpReply;
using AgentTest::Parsed;
using AgentTest::Quoted;

// Each test starts an Agent on a product g1 whose files, torrent and manifest SetUp has published
// into a folder. A test sets the outcome through the record's flags, the script file and a damaged
// byte, then watches /repair/g1 and /game/g1. Whatever the Agent should find, such as the script
// or the damage, is put in place before Start.
class RepairResourceTest : public AgentTest::ProductAgentTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so nothing below runs without a server and the
        // tests count as skipped, not failed.
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        // The streaming manifest the refresh writes names its part on the product's server. The
        // product's one threshold makes bucket 0, where every piece lies, the required data.
        // (The part's MD5 is its name's digest and the record's "mfil_hash".)
        nginx_.WriteDocument(
            "tvx-0-E0341CFFC0AC59B1CE469016E3369523.mfil",
            "version=2\nfile=game/base.bin\n\tname=game/base.bin\n\tsize=393216\n\ttag=base\n");
        // The 12 pieces of 32768 bytes make 393216, the size that the streaming manifest above
        // declares for base.bin. The two must change together.
        published_ = std::make_unique<Vexmoor::Publisher::Product>("game", 32768, uint32_t(getpid()));
        published_->AddLoose("base.bin", 12 * 32768).priorities = {0};
        published_->AddLoose("more.bin", 6 * 32768).priorities = {0};
        published_->TopLevel()["announce"] = "http://127.0.0.1:1/announce";
        folder_ = Folder("Game");
        ASSERT_TRUE(published_->WriteTo(folder_));
        // The name must match torrent_file_path in the record. The temporary stream closes at the
        // end of the statement, so the file is complete before the Agent reads it.
        std::ofstream(folder_ + "/game.torrent", std::ios::binary) << published_->Torrent();
        script_ = (layout_.Root() / "patcher.json").string();
        Script("{}");
        // A process gets its environment when it is launched, so this has to precede Start.
        environment_.push_back("AGENT_TEST_PATCHER_SCRIPT=" + script_);
    }
    // Replaces the whole script and closes it before returning, so a component started afterwards
    // reads the new text in full.
    void Script(const std::string& text) { std::ofstream(script_) << text; }
    // The download and patch flags begin as true, so finding download_complete false later shows
    // that the repair cleared it. The XML goes through Quoted because its own quotes would end the
    // JSON text early.
    std::string Record(bool playable, bool oldUpdater) {
        return R"({"product": "tvx", "update_method": "scripted update", "torrent_file_path": "game.torrent",
            "manifest_file_path": "game.mfil", "mfil_hash": "E0341CFFC0AC59B1CE469016E3369523", "config_xml": )" +
               Quoted("<c><version product=\"tvx\"><server id=\"one\" url=\"" + nginx_.Url("/") +
                      "\"/><threshold red=\"0\" yellow=\"2147483647\" speed=\"0\"/></version></c>") +
               R"(, "playable": )" + std::string(playable ? "true" : "false") +
               R"(, "download_complete": true,
            "patch_application_complete": true, "use_old_updater": )" +
               std::string(oldUpdater ? "true" : "false") + R"(, "install_dir": )" + Quoted(folder_) + "}";
    }
    // Flips a byte of the file at the offset.
    void Damage(const std::string& name, std::streamoff offset) {
        // Opening for both reading and writing keeps the rest of the file; an output-only stream
        // would truncate it.
        std::fstream file(fs::path(folder_) / "game" / name, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(offset);
        char c = 0;
        file.read(&c, 1);
        // XOR with a mask that is not zero changes any byte, so the piece's hash cannot match by
        // luck.
        c = char(c ^ 0x5A);
        // The read moved the position on by one, so it is set back to overwrite the same byte.
        file.seekp(offset);
        file.write(&c, 1);
    }
    Json::Element Game() { return Get("/game/g1").json; }
    bool Flag(const char* name) {
        // The reply is kept in a local because the pointer found below points into it.
        const Json::Element game = Game();
        const Json::Element* value = AgentTest::Path(game, {name});
        // A member that is absent or not a boolean also reads as false.
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }
    // Polls the task until it has ended, keeping every (state, progress) seen.
    std::vector<std::pair<int, double>> PollUntilEnded() {
        std::vector<std::pair<int, double>> seen;
        // If the wait runs out, the list is returned as it stands, so callers check the last
        // entry. Polling takes samples, and a short state may never show up in the list.
        AgentTest::WaitFor([&] {
            const HttpReply status = Get("/repair/g1");
            const int state = int(Number(status, "state"));
            seen.emplace_back(state, Number(status, "progress"));
            // A repair ends in one of two states: 1004 when it has run through, 1200 when it ended
            // with an error.
            return state == 1004 || state == 1200;
        });
        return seen;
    }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
    std::unique_ptr<Vexmoor::Publisher::Product> published_;
    std::string folder_, script_;
};

TEST_F(RepairResourceTest, RequestsThatStartNothing) {
    Start({{"g1", Record(true, false)}});
    // A uid that is absent or not text is a bad request with status 400. A text that names no
    // product gets status 200, with the error only in the body.
    const struct {
        const char* body;
        int status;
        const char* reply;
    } cases[] = {
        {"{}", 400, R"({"error": 2312})"},
        {R"({"uid": 5})", 400, R"({"error": 2312})"},
        {R"({"uid": "nobody"})", 200, R"({"error": 2421})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = Post("/repair", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body;
    }
}

TEST_F(RepairResourceTest, ADamagedPieceClearsTheFlagsThroughEveryState) {
    // Offset 3 * 32768 + 17 = 98321 lies inside the fourth piece of more.bin, so one piece fails
    // its check and the others stay whole.
    Damage("more.bin", 3 * 32768 + 17);
    Start({{"g1", Record(true, false)}});
    const HttpReply started = Post("/repair", R"({"uid": "g1"})");
    ASSERT_EQ(started.json, Parsed(R"({"response_uri": "/repair/g1", "result_uri": "/game/g1"})"))
        << started.body;
    const auto seen = PollUntilEnded();
    ASSERT_FALSE(seen.empty());
    // Finding damage is a successful end, with state 1004 and progress 1.0. The result is read
    // from the product's flags.
    EXPECT_EQ(seen.back(), (std::pair<int, double>{1004, 1.0})) << Get("/repair/g1").body << agent_->Output();
    // The ranges are checked only for states that were seen, since a poll can miss one.
    for (const auto& [state, progress] : seen) {
        SCOPED_TRACE(state);
        if (state == 1007) {
            EXPECT_EQ(progress, 0.01);
        }
        if (state == 1001) {
            EXPECT_TRUE(progress >= 0.01 && progress <= 0.9) << progress;
        }
        EXPECT_NE(state, 1003) << "a product found not playable has no loose-file check";
    }
    EXPECT_FALSE(Flag("playable")) << Json::Write(Game());
    EXPECT_FALSE(Flag("download_complete"));
}

// The loose-file check, state 1003, runs just for a product that is playable and does not use the
// old updater. The three cases cover both reasons to leave it out.
TEST_F(RepairResourceTest, IntactDataKeepsTheFlagsAndChecksLooseFilesOnlyWhereThatApplies) {
    const struct {
        bool playable;
        bool oldUpdater;
        bool looseCheck;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.playable) + std::to_string(c.oldUpdater));
        // The loose-file check reports progress over its total.
        Script(R"({"2": {"thresholds": [200], "progress": [100, 200]}})");
        Start({{"g1", Record(c.playable, c.oldUpdater)}});
        ASSERT_EQ(Text(Post("/repair", R"({"uid": "g1"})"), "response_uri"), "/repair/g1");
        const auto seen = PollUntilEnded();
        EXPECT_EQ(seen.back(), (std::pair<int, double>{1004, 1.0})) << agent_->Output();
        bool sawLooseCheck = false;
        for (const auto& [state, progress] : seen) {
            if (state == 1003) {
                sawLooseCheck = true;
                // The check owns the last tenth of the progress. Half of its own total, 100 of
                // 200, must still show as a value from 0.9 to 1.0.
                EXPECT_TRUE(progress >= 0.9 && progress <= 1.0) << progress;
            }
        }
        // Only the absence of the check is asserted, because a quick one can pass between two
        // polls.
        if (!c.looseCheck) {
            EXPECT_FALSE(sawLooseCheck);
        }
        // A product that began as not playable stays so: intact data does not set the flag.
        EXPECT_EQ(Flag("playable"), c.playable);
        EXPECT_TRUE(Flag("download_complete"));
        EXPECT_TRUE(Flag("patch_application_complete"));
        Stop();
    }
}

// Codes that a component reports, an impediment's 801 included, reach the client unchanged. A
// component that ends silently or fails to start has no code of its own, and both become 2151. The
// cases cover the patch-state check, key 4, and the loose-file check, key 2.
TEST_F(RepairResourceTest, ScriptedErrorsEndTheRepair) {
    const struct {
        const char* script;
        int error;
    } cases[] = {
        {R"({"4": {"error": 2500}})", 2500},
        {R"({"4": {"error": 3000}})", 3000},
        {R"({"4": {"impediment": 801}})", 801},
        {R"({"2": {"error": 2200}})", 2200},
        // A component that ends without reporting its initialisation.
        {R"({"4": {"silent": true}})", 2151},
        {R"({"2": {"silent": true}})", 2151},
        {R"({"4": {"fail_start": true}})", 2151},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        Start({{"g1", Record(true, false)}});
        ASSERT_EQ(Text(Post("/repair", R"({"uid": "g1"})"), "response_uri"), "/repair/g1");
        const auto seen = PollUntilEnded();
        // PollUntilEnded also returns on 1004, so this insists on the error state before the code
        // is read.
        ASSERT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/repair/g1"), "state") == 1200; }))
            << Get("/repair/g1").body << agent_->Output();
        EXPECT_EQ(Number(Get("/repair/g1"), "error"), c.error);
        Stop();
    }
}

TEST_F(RepairResourceTest, ASecondPostAnswersTheRunningRepairAndDeleteEndsEitherWait) {
    // The patch-state check, then the loose-file check, hold until cancelled.
    for (const char* script : {R"({"4": {"hold": true}})", R"({"2": {"hold": true}})"}) {
        SCOPED_TRACE(script);
        Script(script);
        Start({{"g1", Record(true, false)}});
        ASSERT_EQ(Text(Post("/repair", R"({"uid": "g1"})"), "response_uri"), "/repair/g1");
        // The held component decides where the repair stops: 1001 for key 4, 1003 for key 2.
        const int waiting = std::string(script).find("\"4\"") != std::string::npos ? 1001 : 1003;
        ASSERT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/repair/g1"), "state") == waiting; }))
            << Get("/repair/g1").body;
        // A post during a repair gets the same two URIs as the first one, so a client that asks
        // twice simply joins it.
        EXPECT_EQ(Post("/repair", R"({"uid": "g1"})").json,
                  Parsed(R"({"response_uri": "/repair/g1", "result_uri": "/game/g1"})"));
        EXPECT_EQ(Delete("/repair/g1").status, 200);
        // The cancelled repair lets the product go: another repair is admitted.
        Script("{}");
        // The post is repeated inside the wait because the product may not be free the moment
        // DELETE answers. Once a repair is admitted, further posts are answered with the running
        // one, so repeating them does no harm.
        ASSERT_TRUE(AgentTest::WaitFor([&] {
            return Text(Post("/repair", R"({"uid": "g1"})"), "response_uri") == "/repair/g1" &&
                   Number(Get("/repair/g1"), "state") == 1004;
        })) << Get("/repair/g1").body;
        Stop();
    }
}

}  // namespace
