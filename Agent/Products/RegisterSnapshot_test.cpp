// Registrations against saves of agent.db: clients register products and the Agent drops the ones
// whose folders went, while saves run without pause and /game is listed. Every saved text holds
// whole registrations only (each record is listed by /game, each listed product has its record),
// and agrees with the tree it came from: what was acknowledged before the save began and not
// removed by its end is in it, what was removed before it began is not.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Products/RegisterResource.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Shared/Json/Json.h"

namespace {

namespace fs = std::filesystem;
using Agent::NodeRef;
using Agent::ResourceDatabase;
using Agent::UriKey;

constexpr int kClients = 4;
constexpr int kPerClient = 40;

std::string Uid(int client, int n) {
    return "c" + std::to_string(client) + "_" + std::to_string(n);
}

// What a saved text says of the products: /game's list, and the records under /game.
struct SavedGames {
    bool parsed = false;
    std::set<std::string> listed;
    std::set<std::string> records;
};

SavedGames ReadGames(const std::string& text) {
    SavedGames saved;
    Json::Element top;
    if (!Json::Parse(text, top) || !top.IsObject()) return saved;
    saved.parsed = true;
    for (const Json::Member& member : top.AsObject()) {
        const Json::Element* resource =
            member.value.IsObject() ? member.value.AsObject().Find("resource") : nullptr;
        if (resource == nullptr || !resource->IsObject()) continue;
        if (member.name == "/game") {
            const Json::Element* names = resource->AsObject().Find("gameroot");
            if (names != nullptr && names->IsArray())
                for (const Json::Element& name : names->AsArray()) saved.listed.insert(name.AsString());
        } else if (member.name.rfind("/game/", 0) == 0 && resource->AsObject().Find("game") != nullptr) {
            saved.records.insert(member.name.substr(6));
        }
    }
    return saved;
}

TEST(RegisterSnapshot, EverySavedTextHoldsWholeRegistrationsAndAgreesWithItsTree) {
    AgentTest::ScopedLogFolder logs;
    std::string pattern = (std::filesystem::temp_directory_path() / "registersnapXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path games = pattern;
    // Saves only build their text here; nothing is written.
    Agent::OpenDatabaseFile((games / "agent.db").string(), true, false, false);
    auto& database = ResourceDatabase::Instance();
    NodeRef root(new Agent::RootResource(UriKey("/", true)));
    database.Insert(UriKey("/", true), root.get());
    Agent::MountGameRoot();
    NodeRef registrations(new Agent::RegisterRootResource(UriKey("register", true)));
    static_cast<Agent::CompositeResource*>(root.get())->AddChild(registrations.get());
    NodeRef gameRoot = database.Find(UriKey("/game", false));
    ASSERT_TRUE(gameRoot);

    // One folder with the product's marker per registration.
    std::map<std::string, fs::path> folders;
    for (int client = 0; client < kClients; ++client)
        for (int n = 0; n < kPerClient; ++n) {
            const std::string uid = Uid(client, n);
            folders[uid] = games / uid;
            fs::create_directories(folders[uid]);
            std::ofstream(folders[uid] / ".agent.db")
                << R"({"uid": ")" << uid << R"(", "config": {"product": "p"}})";
        }

    // Events in one order: each takes the next number.
    std::atomic<uint64_t> sequence{0};
    // Per product: its acknowledgement, and the start and the end of its removal.
    std::map<std::string, std::atomic<uint64_t>> acknowledged, removed, dropped;
    for (const auto& [uid, folder] : folders) {
        acknowledged[uid] = 0;
        removed[uid] = 0;
        dropped[uid] = 0;
    }
    std::atomic<int> clientsDone{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int client = 0; client < kClients; ++client)
        threads.emplace_back([&, client] {
            for (int n = 0; n < kPerClient; ++n) {
                const std::string uid = Uid(client, n);
                Json::Element body;
                Json::Parse(R"({"uid": ")" + uid + R"(", "install_dir": )" +
                                Json::Write(Json::Element(folders.at(uid).string())) + "}",
                            body);
                Agent::RequestContext context;
                context.body = &body;
                Agent::JsonReply reply;
                static_cast<Agent::Resource*>(registrations.get())->OnPost(context, reply);
                const Json::Element* result = reply.object.Find("result_uri");
                if (reply.status != 200 || result == nullptr) {
                    ++failures;
                    continue;
                }
                acknowledged.at(uid) = ++sequence;
                // Every third product loses its folder, and the next lookup drops it.
                if (n % 3 == 2) {
                    removed.at(uid) = ++sequence;
                    fs::remove_all(folders.at(uid));
                    EXPECT_FALSE(Agent::GetProductByUid(uid)) << uid;
                    dropped.at(uid) = ++sequence;
                }
            }
            ++clientsDone;
        });
    // A client that lists /game all the while.
    threads.emplace_back([&] {
        while (clientsDone.load() < kClients) {
            Agent::JsonReply listing;
            static_cast<Agent::Resource*>(gameRoot.get())->OnGet(Agent::RequestContext{}, listing);
        }
    });

    // A failed check ends the loop, not the test, so that the threads are joined.
    int texts = 0;
    bool whole = true;
    while (whole && (clientsDone.load() < kClients || texts == 0)) {
        const uint64_t began = sequence.load();
        const std::string text = Agent::SerializeDatabase();
        const uint64_t ended = sequence.load();
        ++texts;
        const SavedGames saved = ReadGames(text);
        EXPECT_TRUE(saved.parsed) << text;
        EXPECT_EQ(saved.listed, saved.records) << "listed and recorded products differ in save " << texts;
        whole = saved.parsed && saved.listed == saved.records;
        for (const auto& [uid, folder] : folders) {
            const uint64_t ack = acknowledged.at(uid).load(), gone = removed.at(uid).load(),
                           out = dropped.at(uid).load();
            if (ack != 0 && ack <= began && (gone == 0 || gone > ended) && saved.records.count(uid) == 0) {
                ADD_FAILURE() << uid << " acknowledged before save " << texts << " is not in it";
                whole = false;
            }
            if (out != 0 && out <= began && saved.records.count(uid) != 0) {
                ADD_FAILURE() << uid << " removed before save " << texts << " is in it";
                whole = false;
            }
        }
    }
    // The clients finish their work whatever the saves found.
    while (clientsDone.load() < kClients) std::this_thread::yield();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    // The tree itself ends whole: every product registered under /game is the one /game lists.
    Agent::JsonReply listing;
    static_cast<Agent::Resource*>(gameRoot.get())->OnGet(Agent::RequestContext{}, listing);
    std::set<std::string> listed, registered;
    for (const Json::Member& member : listing.object) listed.insert(member.name);
    for (const auto& [key, node] : database.Snapshot())
        if (key.text.rfind("/game/", 0) == 0) registered.insert(key.text.substr(6));
    EXPECT_EQ(listed, registered);
    std::set<std::string> expected;
    for (int client = 0; client < kClients; ++client)
        for (int n = 0; n < kPerClient; ++n)
            if (n % 3 != 2) expected.insert(Uid(client, n));
    EXPECT_EQ(registered, expected);
    const SavedGames last = ReadGames(Agent::SerializeDatabase());
    EXPECT_EQ(last.records, expected);

    database.Clear();
    std::error_code ignored;
    fs::remove_all(games, ignored);
}

}  // namespace
