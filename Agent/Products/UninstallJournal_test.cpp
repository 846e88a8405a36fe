// Uninstalls cut short by a killed Agent: DELETE /game/<uid> is written down before anything is
// deleted, so the next start finishes it, or, when the rest of the folder cannot be deleted then,
// lists the product as broken until a new DELETE ends it. An uninstall that cannot delete the
// folder answers why.
#include "Agent/Products/UninstallJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "Agent/Testing/ProductAgent.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Number;
using AgentTest::Quoted;
using AgentTest::Text;
using AgentTest::WaitFor;

class InterruptedUninstallTest : public AgentTest::ProductAgentTest {
protected:
    InterruptedUninstallTest() {
        environment_.push_back("AGENT_TEST_UNINSTALL_HOLD=" + (layout_.Root() / "go").string());
    }

    // A product folder of many files in a few folders.
    std::string ProductFolder(const std::string& name) {
        const std::string folder = Folder(name);
        for (int part = 0; part < 4; ++part) {
            const fs::path sub = fs::path(folder) / ("Data" + std::to_string(part));
            fs::create_directories(sub);
            for (int file = 0; file < 50; ++file) std::ofstream(sub / std::to_string(file)) << "data";
        }
        return folder;
    }
    static std::string Record(const std::string& folder) {
        return R"({"product": "tvx", "install_dir": )" + Quoted(folder) + "}";
    }
    fs::path Journal() { return layout_.Root() / "agent.db.uninstalls"; }

    // DELETE /game/<uid>, held once it is recorded; then half the folder goes, as the deletion
    // would have taken it, and the Agent is killed.
    void KillMidway(const std::string& uid, const std::string& folder) {
        auto call = std::async(std::launch::async, [this, uid] { return Delete("/game/" + uid); });
        ASSERT_TRUE(WaitFor([&] { return fs::exists(Journal()); })) << agent_->Output();
        EXPECT_NE(AgentTest::ReadFile(Journal()).find(Quoted(uid)), std::string::npos);
        fs::remove_all(fs::path(folder) / "Data0");
        fs::remove_all(fs::path(folder) / "Data1");
        agent_->Signal(SIGKILL);
        agent_->WaitExit();
        call.wait();
        std::ofstream(layout_.Root() / "go") << "go";
    }
    bool Interrupted(const HttpReply& reply) {
        const Json::Element* flag = Member(reply.json, "uninstall_interrupted");
        return flag != nullptr && flag->IsBoolean() && flag->AsBoolean();
    }
};

TEST_F(InterruptedUninstallTest, TheNextStartFinishesAnUninstallKilledMidway) {
    const std::string folder = ProductFolder("One");
    const std::string other = ProductFolder("Other");
    Start({{"g1", Record(folder)}, {"g2", Record(other)}});
    ASSERT_EQ(Get("/game/g1").status, 200);
    KillMidway("g1", folder);
    ASSERT_TRUE(fs::exists(fs::path(folder) / "Data2"));

    Restart();
    EXPECT_EQ(Get("/game/g1").status, 404) << Get("/game/g1").body;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_NE(agent_->Output().find("Product: finishing the interrupted uninstall of 'g1'.\n"),
              std::string::npos);
    // The other product and its files are untouched.
    EXPECT_EQ(Get("/game/g2").status, 200);
    EXPECT_TRUE(fs::exists(fs::path(other) / "Data0" / "0"));
    // The product is gone from agent.db too: a further start does not bring it back.
    ASSERT_EQ(Stop(), 0);
    Restart();
    EXPECT_EQ(Get("/game/g1").status, 404);
}

TEST_F(InterruptedUninstallTest, AnUnfinishableUninstallMarksTheProductUntilANewDeleteEndsIt) {
    const std::string folder = ProductFolder("One");
    Start({{"g1", Record(folder)}});
    KillMidway("g1", folder);

    // At the next start another product lies inside the folder, so the rest of it is not deleted:
    // the product stays, says so, and is not playable.
    const std::string inner = folder + "/Inner";
    fs::create_directories(inner);
    Start({{"g1", Record(folder)}, {"g2", Record(inner)}});
    const HttpReply broken = Get("/game/g1");
    ASSERT_EQ(broken.status, 200) << broken.body;
    EXPECT_TRUE(Interrupted(broken)) << broken.body;
    const Json::Element* playable = Member(broken.json, "playable");
    ASSERT_NE(playable, nullptr);
    EXPECT_FALSE(playable->AsBoolean());
    EXPECT_TRUE(fs::exists(Journal()));
    EXPECT_FALSE(Interrupted(Get("/game/g2")));

    // Still broken after another restart: the record of the begun uninstall stays.
    ASSERT_EQ(Stop(), 0);
    Restart();
    EXPECT_TRUE(Interrupted(Get("/game/g1"))) << Get("/game/g1").body;

    // Once the inner product is gone, a new DELETE ends the uninstall.
    const HttpReply innerRemoved = Delete("/game/g2");
    ASSERT_EQ(innerRemoved.status, 200);
    ASSERT_EQ(Member(innerRemoved.json, "error"), nullptr) << innerRemoved.body;
    // At once: the inner product counts no more once its DELETE is answered, though the Agent
    // may still hold it a while.
    const HttpReply removed = Delete("/game/g1");
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(Member(removed.json, "error"), nullptr) << removed.body;
    EXPECT_EQ(Get("/game/g1").status, 404);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(Journal()));
}

// An uninstall by a list of commands, killed among them: the next start leaves the folder to the
// list and lists the product as broken; asked for again, the list runs to its end.
TEST_F(InterruptedUninstallTest, AListOfCommandsCutShortMarksTheProductUntilItRunsAgain) {
    roots_ = {{"uninstall", "uninstallroot"}};
    const std::string folder = ProductFolder("One");
    const std::string commands =
        R"({"config": {"uninstall": [{"delete_folder": {"root": "install_dir", "relative_path": "Data0"}}]}})";
    const std::string record = R"({"product": "tvx", "install_dir": )" + Quoted(folder) +
                               R"(, "game_data": )" + Quoted(commands) + "}";
    Start({{"g1", record}});
    const HttpReply started = Delete("/game/g1");
    ASSERT_EQ(Text(started, "response_uri"), "/uninstall/g1") << started.body;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Journal()); })) << agent_->Output();
    agent_->Signal(SIGKILL);
    agent_->WaitExit();
    std::ofstream(layout_.Root() / "go") << "go";

    Restart();
    const HttpReply broken = Get("/game/g1");
    ASSERT_EQ(broken.status, 200) << broken.body;
    EXPECT_TRUE(Interrupted(broken)) << broken.body;
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Data1"));

    ASSERT_EQ(Text(Delete("/game/g1"), "response_uri"), "/uninstall/g1");
    EXPECT_TRUE(WaitFor([&] { return Get("/game/g1").status == 404; })) << agent_->Output();
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(Journal()); }));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "Data0"));
}

// The product's folder on a read-only volume (a bind mount in the Agent's own mount namespace):
// the uninstall answers an error that says so, and the product stays listed as it was.
TEST_F(InterruptedUninstallTest, AnUninstallThatCannotDeleteTheFolderAnswersWhy) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    const std::string folder = ProductFolder("One");
    std::ofstream(layout_.Root() / "go") << "go";
    const std::string quoted = "'" + folder + "'";
    mountPrelude_ = "mount --bind " + quoted + " " + quoted + " && mount -o remount,bind,ro " + quoted + " " +
                    quoted + " || exit 120;";
    Start({{"g1", Record(folder)}});
    const HttpReply refused = Delete("/game/g1");
    EXPECT_EQ(Number(refused, "error"), 2425) << refused.body;
    EXPECT_NE(Text(refused, "error_details").find("the volume is read-only"), std::string::npos)
        << refused.body;
    const HttpReply kept = Get("/game/g1");
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_FALSE(Interrupted(kept)) << kept.body;
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Data0" / "0"));
    EXPECT_FALSE(fs::exists(Journal()));
}

}  // namespace
