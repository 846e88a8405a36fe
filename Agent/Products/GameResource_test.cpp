// /game and /game/<uid> in a running Agent, started over agent.db files written by hand: the
// listing, the status body, the settings change, the removal of products whose folder is gone or
// that a regular product replaced, DELETE, and agent.db under an Agent killed while clients work.
#include "Agent/Products/GameResource.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "Agent/Log/LogFolder.h"
#include "Agent/Products/ProductFolder.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/System/SystemHelpers.h"
#include "Agent/Testing/ProductAgent.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Parsed;
using AgentTest::Quoted;
using AgentTest::Replace;
using AgentTest::WaitFor;

const char* const kServing = "Registered Event: \"database flush event\"\n";

AgentLayout TaskLayout() {
    return AgentLayout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
}

// The products GET /game lists, as "uid=link" (the child map decides their order).
std::set<std::string> Listing(const HttpReply& reply) {
    std::set<std::string> listed;
    if (!reply.json.IsObject()) return {"(no object) " + reply.body};
    for (const auto& member : reply.json.AsObject()) {
        const Json::Element* link = Member(member.value, "link");
        listed.insert(member.name + "=" + (link != nullptr ? link->AsString() : "?"));
    }
    return listed;
}

using GameResourceTest = AgentTest::ProductAgentTest;

std::string Record(const std::string& folder, const std::string& more = {}) {
    return R"({"product": "tvx", "install_dir": )" + Quoted(folder) + (more.empty() ? "" : ", " + more) + "}";
}

TEST_F(GameResourceTest, ProductsAreListedServedAndSavedAsStored) {
    // Every member the record writes, in its order, with values other than the defaults.
    const std::string g1 = Replace(R"({"uid_override": "other", "expansion_level": 2,
        "migration_required_build": -1, "ptr": true, "beta": false, "opaque_product_specific": {"k": "v"},
        "supports_multibox": true, "fullpath_hash": true, "archive_override_subpath": "Over",
        "data_dir": "Data", "switcher": true, "use_sparse": 2, "side_by_side_patching": true,
        "universal_patch_id": 9, "base_update_files_dir": "/Base", "patch_url": "http://p.test:1119/patch",
        "priority_file_layout": "layout", "product": "tvx", "updater_product": "tvu", "update_identifier": "id",
        "update_method": "patch on demand", "update_regex": "tvx-.*", "torrent_file_path": "t.torrent",
        "manifest_file_path": "m.mfil", "priority_file_path": "p.pri", "binary_version_path": "V.app",
        "binary_launch_path": "G.app", "binary_launch_path64": "G64.app", "shortcut_target_path": "S.app",
        "uninstall_path": "U.app", "alternate": true, "supports_offline": true,
        "installed_locales": ["enUS", "deDE"], "display_locales": ["enUS"], "launch_arguments": ["-w"],
        "install_dir": @DIR@, "current_version": 77, "playable": true, "ever_playable": true,
        "selected_locale": "deDE", "selected_asset_locale": "enUS", "update_progress": 0.75,
        "update_playable_progress": 0.5, "last_played": 5000000000, "config_url": "http://c/00112233445566778899AABBCCDDEEFF",
        "mfil_hash": "00112233445566778899AABBCCDDEEFF", "torrent_hash": "FFEEDDCCBBAA99887766554433221100",
        "build": 77, "config_xml": "<config/>", "game_data_hash": "0F0E0D0C0B0A09080706050403020100",
        "game_data": "{}", "patch_application_complete": true, "download_complete": true,
        "background_download_available": true, "background_download_complete": true,
        "perform_ogg_to_wav": true, "baseline": "b1"})",
                                   "@DIR@", Quoted(Folder("One")));
    const std::string g2 = R"({"UID_OVERRIDE": "loud", "product": "tvy", "use_sparse": 3, "install_dir": )" +
                           Quoted(Folder("Two")) + "}";
    // "build" is not read back; it is written as "current_version".
    Start({{"g1", Replace(g1, R"("build": 77)", R"("build": 3)")}, {"g2", g2}});

    const HttpReply list = Get("/game");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(Listing(list), (std::set<std::string>{"g1=/game/g1", "g2=/game/g2"}));

    const HttpReply one = Get("/game/g1");
    ASSERT_EQ(one.status, 200) << one.body;
    std::vector<std::string> names;
    for (const auto& member : one.json.AsObject()) names.push_back(member.name);
    EXPECT_EQ(names, (std::vector<std::string>{"uid_override",
                                               "install_dir",
                                               "selected_locale",
                                               "selected_asset_locale",
                                               "expansion_level",
                                               "current_version",
                                               "local_version",
                                               "opaque_product_specific",
                                               "supports_multibox",
                                               "switcher",
                                               "use_sparse",
                                               "operations",
                                               "playable",
                                               "ever_playable",
                                               "last_played",
                                               "update_progress",
                                               "needs_rebase",
                                               "product",
                                               "update_method",
                                               "patch_url",
                                               "config_url",
                                               "mfil_hash",
                                               "torrent_hash",
                                               "alternate",
                                               "supports_offline",
                                               "installed_locales",
                                               "display_locales",
                                               "patch_application_complete",
                                               "download_complete",
                                               "background_download_available",
                                               "background_download_complete",
                                               "perform_ogg_to_wav",
                                               "baseline"}));
    EXPECT_EQ(*Member(one.json, "use_sparse"), Json::Element(false));
    // The selected locale is not the first installed one: the restart kept the flags.
    EXPECT_EQ(*Member(one.json, "playable"), Json::Element(true));
    EXPECT_EQ(*Member(one.json, "download_complete"), Json::Element(true));
    // Replies are scanned as text: one member a line, a blank on each side of the colon.
    EXPECT_NE(one.body.find("\t\"current_version\" : 77"), std::string::npos) << one.body;

    const HttpReply two = Get("/game/g2");
    EXPECT_EQ(*Member(two.json, "uid_override"), Json::Element("loud"));
    EXPECT_EQ(*Member(two.json, "use_sparse"), Json::Element(true));

    ASSERT_EQ(Stop(), 0) << agent_->Output();
    const Json::Element saved = SavedDatabase();
    const Json::Element* record = Member(saved, "/game/g1");
    ASSERT_NE(record, nullptr) << Json::Write(saved);
    EXPECT_EQ(Json::Write(*Member(*Member(*record, "resource"), "game")), Json::Write(Parsed(g1)));
    const Json::Element* second = Member(*Member(*Member(saved, "/game/g2"), "resource"), "game");
    EXPECT_EQ(*Member(*second, "uid_override"), Json::Element("loud"));
    EXPECT_EQ(*Member(*second, "use_sparse"), Json::Element(3));
    EXPECT_EQ(*Member(*second, "torrent_hash"), Json::Element("00000000000000000000000000000000"));
    const Json::Element* children = Member(*Member(*Member(saved, "/game"), "resource"), "gameroot");
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children->AsArray().size(), 2u);
}

TEST_F(GameResourceTest, AProductWhoseFolderIsGoneLeaves) {
    const std::string gone = Folder("Gone");
    const std::string unnamed = Folder("Unnamed");
    Start({{"g1", Record(Folder("Kept"))}, {"gone", Record(gone)}, {"g3", Record(unnamed)}});
    ASSERT_EQ(Get("/game/gone").status, 200);
    fs::remove_all(gone);
    const HttpReply reply = Get("/game/gone");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(Post("/game/gone", "{}").status, 404);
    EXPECT_EQ(Listing(Get("/game")), (std::set<std::string>{"g1=/game/g1", "g3=/game/g3"}));
    // The removal reaches agent.db with the next save.
    const auto savedGames = [&] {
        std::set<std::string> names;
        const Json::Element saved = SavedDatabase();
        const Json::Element* root = Member(saved, "/game");
        const Json::Element* resource = root != nullptr ? Member(*root, "resource") : nullptr;
        const Json::Element* list = resource != nullptr ? Member(*resource, "gameroot") : nullptr;
        if (list != nullptr && list->IsArray())
            for (const Json::Element& name : list->AsArray())
                if (name.IsString() && Member(saved, ("/game/" + name.AsString()).c_str()) != nullptr)
                    names.insert(name.AsString());
        return names;
    };
    EXPECT_TRUE(WaitFor([&] {
        return savedGames() == std::set<std::string>{"g1", "g3"};
    })) << AgentTest::ReadFile(layout_.Root() / "agent.db");

    // Removed by hand with no request naming it: the listing itself looks at each folder.
    fs::remove_all(unnamed);
    EXPECT_EQ(Listing(Get("/game")), (std::set<std::string>{"g1=/game/g1"}));
    EXPECT_TRUE(WaitFor([&] { return savedGames() == std::set<std::string>{"g1"}; }))
        << AgentTest::ReadFile(layout_.Root() / "agent.db");
}

// A start over a file that still holds a product whose folder went (a delete killed before its
// save landed): the listing and the product's own answer agree, it is in neither.
TEST_F(GameResourceTest, AProductWhoseFolderWentBeforeTheStartIsNotListed) {
    const std::string gone = Folder("Gone");
    fs::remove_all(gone);
    Start({{"g1", Record(Folder("Kept"))}, {"gone", Record(gone)}});
    EXPECT_EQ(Listing(Get("/game")), (std::set<std::string>{"g1=/game/g1"}));
    EXPECT_EQ(Get("/game/gone").status, 404);
}

// A record whose payload cannot name a product is neither listed nor dropped in silence: the log
// names it with why, and the file as read is kept aside before a save leaves it out.
TEST_F(GameResourceTest, ADamagedRecordIsReportedAndKeptAside) {
    Start({{"g1", Record(Folder("Kept"))},
           {"number", "5"},
           {"nofolder", R"({"product": "tvx"})"},
           {"typed", R"({"product": "tvx", "install_dir": 7})"}});
    EXPECT_EQ(Listing(Get("/game")), (std::set<std::string>{"g1=/game/g1"}));
    for (const char* uid : {"number", "nofolder", "typed"})
        EXPECT_EQ(Get(std::string("/game/") + uid).status, 404) << uid;
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    std::string errors;
    for (const fs::path& log : layout_.LogFiles("Logs/AgentErrors")) errors += AgentTest::ReadFile(log);
    for (const char* line :
         {"Database record \"/game/number\" dropped: its \"game\" is no object",
          "Database record \"/game/nofolder\" dropped: its \"game\" has no \"install_dir\"",
          "Database record \"/game/typed\" dropped: its \"install_dir\" is no folder name"})
        EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(layout_.Root()))
        if (entry.path().filename().string().rfind("agent.db.bad-", 0) == 0)
            kept = AgentTest::ReadFile(entry.path()).find("\"typed\"") != std::string::npos;
    EXPECT_TRUE(kept) << "no copy of the file as read";
}

TEST_F(GameResourceTest, SettingsChangesAreTakenMemberByMemberUntilARefusal) {
    Start({{"g1",
            Record(Folder("One"), R"("supported_locales": ["enUS", "deDE"], "selected_locale": "enUS")")}});
    struct Case {
        const char* body;
        int status;
        const char* reply;  // JSON
    };
    const Case cases[] = {
        {R"({"alternate": 1})", 400, R"({"invalid_type": "alternate", "error": 2311})"},
        {R"({"region": "eu", "selected_locale": "frFR"})", 400,
         R"({"selected_locale": "frFR", "error": 2311})"},
        {R"({"selected_asset_locale": "xxXX"})", 400, R"({"selected_asset_locale": "xxXX", "error": 2311})"},
        {R"({"alternate": true, "region": "kr"})", 200, "{}"},
        {R"({"active_data_sets": []})", 400, R"({"error": 2311})"},
        {R"({"other": []})", 400, R"({"invalid_key": "other", "error": 2311})"},
        {R"({"Product": "x"})", 400, R"({"invalid_key": "Product", "error": 2311})"},
        {R"({"playable": true})", 400, R"({"invalid_key": "playable", "error": 2311})"},
        {R"({"uid_override": "u2", "x": null})", 400, R"({"invalid_type": "x", "error": 2311})"},
        {R"({"region": "eu.attacker.test:80/x"})", 400,
         R"({"region": "eu.attacker.test:80/x", "error": 2311})"},
        {R"({"SELECTED_LOCALE": "deDE"})", 200, "{}"},
        {R"(["not an object"])", 400, R"({"error": 2311})"},
        {"not json", 400, R"({"error": 2311})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = Post("/game/g1", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body;
    }
    const HttpReply status = Get("/game/g1");
    EXPECT_EQ(*Member(status.json, "patch_url"), Json::Element("http://kr.patch.example.invalid:1119/patch"));
    EXPECT_EQ(*Member(status.json, "alternate"), Json::Element(true));
    EXPECT_EQ(*Member(status.json, "uid_override"), Json::Element("u2"));
    EXPECT_EQ(*Member(status.json, "selected_locale"), Json::Element("deDE"));
    EXPECT_EQ(*Member(status.json, "product"), Json::Element("tvx"));
    EXPECT_EQ(Post("/game", "{}").status, 405);
    EXPECT_EQ(Delete("/game").status, 405);
}

TEST_F(GameResourceTest, RunningOperationsAreListedAndRefuseChanges) {
    const std::string folder = Folder("One");
    Start({{"g1", Record(folder)}});
    ASSERT_EQ(Post("/testoperations", R"({"uid": "g1", "kind": 2})").json, Parsed(R"({"state": 0,
        "conflict_uri": "Invalid request issued for g1"})"));
    ASSERT_EQ(Post("/testoperations", R"({"uid": "g1", "kind": 2})").json,
              Parsed(R"({"state": 2, "conflict_uri": "/update/g1"})"));
    EXPECT_EQ(*Member(Get("/game/g1").json, "operations"),
              Parsed(R"([{"update": "/update/g1"}, {"update": "/update/g1"}])"));

    HttpReply reply = Post("/game/g1", R"({"alternate": true})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, Parsed(R"({"error": 2410, "conflict_uri": "/update/g1"})"));
    EXPECT_EQ(*Member(Get("/game/g1").json, "alternate"), Json::Element(false));
    reply = Delete("/game/g1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, Parsed(R"({"error": 2410, "conflict_uri": "/update/g1"})"));
    EXPECT_TRUE(fs::exists(folder));

    // Released, the operations leave the list and the change goes through.
    ASSERT_EQ(Delete("/testoperations").status, 200);
    EXPECT_EQ(*Member(Get("/game/g1").json, "operations"), Json::Element(Json::Array()));
    EXPECT_EQ(Post("/game/g1", R"({"alternate": true})").json, Parsed("{}"));
}

TEST_F(GameResourceTest, DeleteUninstallsTheProductAndItLeaves) {
    const std::string folder = Folder("One");
    std::ofstream(folder + "/file.txt") << "data";
    Start({{"g1", Record(folder)}, {"g2", Record(Folder("Two"))}});
    const HttpReply reply = Delete("/game/g1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, Parsed("{}"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Get("/game/g1").status, 404);
    EXPECT_EQ(Listing(Get("/game")), (std::set<std::string>{"g2=/game/g2"}));
    // The Agent's output arrives through a pipe: wait for the line rather than read a snapshot.
    EXPECT_TRUE(agent_->WaitForOutput("Product: Successfully uninstalled g1.\n")) << agent_->Output();
    EXPECT_TRUE(WaitFor([&] { return Member(SavedDatabase(), "/game/g1") == nullptr; }));
}

TEST_F(GameResourceTest, AMigrationGivesWayToARegularProductInItsFolder) {
    const std::string regular = Folder("Game");
    Folder("GAME");  // the migration's folder text differs only in letter case
    const std::string shared = Folder("Shared");
    Start({{"regular", Record(regular)},
           {"migration", Record(layout_.Root() / "Games" / "GAME", R"("update_method": "migrate update")")},
           {"m1", Record(shared, R"("update_method": "migrate update")")},
           {"m2", Record(shared, R"("update_method": "migrate update")")}});
    EXPECT_EQ(Get("/game/migration").status, 404);
    EXPECT_EQ(Get("/game/regular").status, 200);
    // Two migrations in one folder decide nothing about each other.
    EXPECT_EQ(Get("/game/m1").status, 200);
    EXPECT_EQ(Get("/game/m2").status, 200);
    EXPECT_EQ(Listing(Get("/game")),
              (std::set<std::string>{"m1=/game/m1", "m2=/game/m2", "regular=/game/regular"}));
}

TEST_F(GameResourceTest, WithAllowGamePostTheWholeRecordIsApplied) {
    const std::string folder = Folder("One");
    Start({{"g1", Record(folder)}}, {"--allowgamepost"});
    const HttpReply reply = Post(
        "/game/g1", R"({"product": "changed", "playable": true, "install_dir": "/etc", "data_dir": "../x"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json, Parsed("{}"));
    const HttpReply status = Get("/game/g1");
    EXPECT_EQ(*Member(status.json, "product"), Json::Element("changed"));
    EXPECT_EQ(*Member(status.json, "playable"), Json::Element(true));
    // A system folder is no install folder, whoever asks.
    EXPECT_EQ(*Member(status.json, "install_dir"), Json::Element(folder));
}

// The Agent killed at random moments while a client changes and deletes products: every restart
// finds agent.db whole, each saved record as one completed request left it, and the markers whole.
TEST(GameResourceReliability, AKilledAgentLeavesWholeRecordsAndMarkers) {
    AgentLayout layout = TaskLayout();
    std::mt19937 random(3301);
    std::vector<std::pair<std::string, std::string>> games;
    std::vector<std::string> folders;
    for (int i = 0; i < 6; ++i) {
        const std::string uid = "p" + std::to_string(i);
        folders.push_back((layout.Root() / "Games" / uid).string());
        fs::create_directories(folders.back());
        // A marker of the folder's own, which nothing here rewrites.
        std::ofstream(folders.back() + "/.agent.db")
            << R"({"uid": ")" << uid << R"(", "config": {"product": "tvx"}})";
        games.emplace_back(uid, Record(folders.back()));
    }
    std::ofstream(layout.Root() / "agent.db") << AgentTest::GameDatabase(games);
    std::atomic<int> answered{0};
    for (int iteration = 0; iteration < 12; ++iteration) {
        SCOPED_TRACE(iteration);
        const uint16_t asked = AgentTest::HeldPort();
        AgentProcess agent(layout, {{"--port=" + std::to_string(asked)}, 0});
        ASSERT_TRUE(agent.WaitForOutput(kServing)) << agent.Output();
        const uint16_t port = AgentTest::ServedPort(agent.Output(), asked);
        const std::string token = AgentTest::TakeToken(port);
        ASSERT_FALSE(token.empty());
        // The restart serves every product whose folder is there, as one request left it.
        for (size_t i = 0; i < folders.size(); ++i) {
            const HttpReply status = Call(port, "GET", "/game/p" + std::to_string(i), token);
            if (!fs::exists(folders[i])) {
                EXPECT_EQ(status.status, 404);
                continue;
            }
            ASSERT_EQ(status.status, 200) << status.body;
            const Json::Element* uidOverride = Member(status.json, "uid_override");
            const Json::Element* alternate = Member(status.json, "alternate");
            ASSERT_TRUE(uidOverride != nullptr && alternate != nullptr) << status.body;
            if (!uidOverride->AsString().empty()) {
                EXPECT_EQ(alternate->AsBoolean(), std::stoi(uidOverride->AsString()) % 2 == 1) << status.body;
            }
        }
        std::atomic<bool> stop{false};
        std::thread client([&] {
            std::mt19937 own(iteration);
            for (int n = 0; !stop; ++n) {
                const std::string uid = "p" + std::to_string(own() % 6);
                // A request sets two members together: a saved record must show both or neither.
                const HttpReply reply =
                    own() % 20 == 0 ? Call(port, "DELETE", "/game/" + uid, token)
                                    : Call(port, "POST", "/game/" + uid, token,
                                           R"({"uid_override": ")" + std::to_string(n) +
                                               R"(", "alternate": )" + (n % 2 ? "true" : "false") + "}");
                if (reply.status == 0) return;
                ++answered;
            }
        });
        // Once the client is under way, at a random moment of its work.
        const int before = answered;
        EXPECT_TRUE(WaitFor([&] { return answered > before; })) << agent.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        agent.Signal(SIGKILL);
        agent.WaitExit();
        stop = true;
        client.join();

        std::string text = AgentTest::ReadFile(layout.Root() / "agent.db");
        Json::Element top;
        if (!Json::Parse(text, top)) text = AgentTest::ReadFile(layout.Root() / "agent.db.old");
        ASSERT_TRUE(Json::Parse(text, top) && top.IsObject()) << text;
        for (const auto& member : top.AsObject()) {
            if (member.name.rfind("/game/", 0) != 0) continue;
            const Json::Element* resource = Member(member.value, "resource");
            const Json::Element* record = resource != nullptr ? Member(*resource, "game") : nullptr;
            ASSERT_NE(record, nullptr) << text;
            const Json::Element* uidOverride = Member(*record, "uid_override");
            const Json::Element* alternate = Member(*record, "alternate");
            // Both or neither: a kill before the Agent's first save leaves the records the test
            // wrote, which hold neither.
            ASSERT_EQ(uidOverride != nullptr, alternate != nullptr) << text;
            if (uidOverride == nullptr || uidOverride->AsString().empty()) continue;
            EXPECT_EQ(alternate->AsBoolean(), std::stoi(uidOverride->AsString()) % 2 == 1) << text;
        }
        for (size_t i = 0; i < folders.size(); ++i) {
            // A deletion the kill interrupted may have taken the marker already.
            if (!fs::exists(folders[i] + "/.agent.db")) continue;
            const std::string markerText = AgentTest::ReadFile(folders[i] + "/.agent.db");
            const Json::Element marker = Parsed(markerText);
            const Json::Element* uid = Member(marker, "uid");
            ASSERT_NE(uid, nullptr) << markerText;
            EXPECT_EQ(*uid, Json::Element("p" + std::to_string(i)));
        }
    }
    EXPECT_GT(answered.load(), 0);
}

// The lookups the task resources and the administrator commands use, in this process's own tree.
TEST(GameLookups, ProductsAreFoundByUidAndTheirFolders) {
    AgentTest::ScopedLogFolder logs;
    Agent::ResourceDatabase& database = Agent::ResourceDatabase::Instance();
    Agent::NodeRef root(new Agent::RootResource(Agent::UriKey("/", true)));
    ASSERT_TRUE(database.Insert(Agent::UriKey("/", true), root.get()));
    Agent::MountGameRoot();
    std::string pattern = (std::filesystem::temp_directory_path() / "gamelookupXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path temp = pattern;
    fs::create_directories(temp / "One");
    fs::create_directories(temp / "Two");
    const auto publish = [&](const std::string& uid, const fs::path& folder) {
        Agent::ProductRef product(new Agent::Product(uid));
        EXPECT_TRUE(product->SetInstallDir(folder.string()));
        EXPECT_TRUE(Agent::AddGameResource(product.get()));
    };
    publish("g1", temp / "One");
    publish("g2", temp / "Two");
    publish("g3", temp / "one");  // another text of the first folder, and no such folder

    Agent::ProductRef found = Agent::GetProductByUid("G1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetUid(), "g1");
    std::string folder;
    EXPECT_TRUE(Agent::ResolveRootFolder(Agent::kRootInstallFolder, "g2", &folder));
    EXPECT_EQ(folder, (temp / "Two").string());
    EXPECT_TRUE(Agent::ResolveRootFolder(Agent::kRootInstallFolder, "/game/g1", &folder));
    EXPECT_EQ(folder, (temp / "One").string());
    EXPECT_FALSE(Agent::ResolveRootFolder(Agent::kRootInstallFolder, "nobody", &folder));

    std::vector<std::string> folders;
    Agent::CollectInstallDirs(&folders);
    EXPECT_EQ(
        std::set<std::string>(folders.begin(), folders.end()),
        (std::set<std::string>{(temp / "One").string(), (temp / "Two").string(), (temp / "one").string()}));
    // g3 shares g1's folder text (letter case aside) but is gone: it is removed on the way.
    EXPECT_TRUE(Agent::FindOtherProductAtInstallDir((temp / "ONE").string(), "g2"));
    EXPECT_FALSE(Agent::FindOtherProductAtInstallDir((temp / "one").string(), "g1"));
    EXPECT_FALSE(database.Find(Agent::UriKey("/game/g3", true)));

    fs::remove_all(temp / "Two");
    EXPECT_FALSE(Agent::GetProductByUid("g2"));
    EXPECT_FALSE(database.Find(Agent::UriKey("/game/g2", true)));
    EXPECT_FALSE(Agent::ResolveRootFolder(Agent::kRootInstallFolder, "g2", &folder));
    database.Clear();
    fs::remove_all(temp);
}

// A product that left /game may live on in a task or the cleanup thread for a while; its folder
// counts no more from the moment it left, so a folder around it can be uninstalled at once.
TEST(GameLookups, ARemovedProductHoldsNoFolderWhileItLivesOn) {
    AgentTest::ScopedLogFolder logs;
    Agent::ResourceDatabase& database = Agent::ResourceDatabase::Instance();
    Agent::NodeRef root(new Agent::RootResource(Agent::UriKey("/", true)));
    ASSERT_TRUE(database.Insert(Agent::UriKey("/", true), root.get()));
    Agent::MountGameRoot();
    std::string pattern = (std::filesystem::temp_directory_path() / "gameremovedXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path temp = pattern;
    fs::create_directories(temp / "Outer" / "Inner");
    Agent::ProductRef inner(new Agent::Product("inner"));
    ASSERT_TRUE(inner->SetInstallDir((temp / "Outer" / "Inner").string()));
    ASSERT_TRUE(Agent::AddGameResource(inner.get()));
    EXPECT_TRUE(Agent::ProductFolders::HoldsOtherProduct((temp / "Outer").string(), "outer"));

    Agent::RemoveGameResource("inner");  // `inner` still holds the product, as a task would
    EXPECT_FALSE(Agent::ProductFolders::HoldsOtherProduct((temp / "Outer").string(), "outer"));
    inner = Agent::ProductRef();
    EXPECT_FALSE(Agent::ProductFolders::HoldsOtherProduct((temp / "Outer").string(), "outer"));

    // A product given a new folder after it left still lets that one go when it ends.
    Agent::ProductRef other(new Agent::Product("other"));
    ASSERT_TRUE(other->SetInstallDir((temp / "Outer" / "Inner").string()));
    other->ReleaseInstallFolder();
    ASSERT_TRUE(other->SetInstallDir((temp / "Outer").string()));
    EXPECT_TRUE(Agent::ProductFolders::HoldsOtherProduct(temp.string(), "outer"));
    other = Agent::ProductRef();
    EXPECT_FALSE(Agent::ProductFolders::HoldsOtherProduct(temp.string(), "outer"));
    database.Clear();
    fs::remove_all(temp);
}

// A task that looked its product up keeps using it while the resource is given another product:
// the reference it got is counted, so the product it names lives until the task lets go.
TEST(GameResourceSlot, AProductLookedUpOutlivesItsReplacement) {
    Agent::NodeRef node(new Agent::GameResource(Agent::UriKey("/game/slot", true)));
    auto* game = static_cast<Agent::GameResource*>(node.get());
    EXPECT_FALSE(game->GetProductSlot());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            Agent::ProductRef fresh(new Agent::Product(i % 2 ? "odd" : "even"));
            game->SetProduct(fresh.get());
        }
        done = true;
    });
    std::set<std::string> seen;
    while (!done) {
        Agent::ProductRef product = game->GetProductSlot();
        if (!product) continue;
        std::this_thread::yield();  // let the writer replace it meanwhile
        seen.insert(product->GetUid());
    }
    writer.join();
    EXPECT_EQ(game->GetProductSlot()->GetUid(), "odd");
    for (const std::string& uid : seen) EXPECT_TRUE(uid == "odd" || uid == "even") << uid;
}

}  // namespace
