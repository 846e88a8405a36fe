/*
 * Pins down how the Agent's JSON replies turn into client records and how the request bodies are
 * written as text. The reading tests pass literal JSON through Parse, hand the object to a reader
 * and compare the fields it filled. The writing tests compare the whole output, so member order
 * and whitespace count as well, and the rest offers states to a game and sorts uids. Tests share
 * no state and can run in any order; inside one test, later checks often build on objects that
 * earlier ones changed.
 */
#include "Bootstrapper/AgentClient/ClientRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

::Json::Object Parse(const std::string& text) {
    Agent::ParsedData data;
    // This check is not fatal: text that does not parse is printed and fails the test, but the
    // caller still gets an object and goes on.
    EXPECT_TRUE(Agent::ParseObject(text, &data)) << text;
    return data.object;
}

TEST(ClientJson, TypedReadersOverAbsentMistypedAndPresentMembers) {
    // One object serves all readers. 1e30 lies beyond every integer type used here, -5 is below
    // the unsigned range, and the array mixes strings with a number.
    const ::Json::Object o =
        Parse(R"({"n": -2.75, "big": 1e30, "neg": -5, "b": true, "s": "text", "a": ["x", 1, "y"]})");
    double d = 9;
    EXPECT_TRUE(Agent::Json::GetNumber(o, "n", &d));
    EXPECT_EQ(d, -2.75);
    int32_t i = 9;
    EXPECT_TRUE(Agent::Json::GetInt(o, "n", &i));
    EXPECT_EQ(i, -2);  // toward zero
    uint32_t u = 9;
    EXPECT_TRUE(Agent::Json::GetUInt(o, "neg", &u));
    EXPECT_EQ(u, 0u);  // clamped
    EXPECT_TRUE(Agent::Json::GetUInt(o, "big", &u));
    EXPECT_EQ(u, 4294967295u);
    int64_t l = 9;
    EXPECT_TRUE(Agent::Json::GetInt64(o, "big", &l));
    // The expected value is 2^63 - 1024, the largest double below 2^63: doubles of that size lie
    // 1024 apart, so the int64 maximum itself has no exact double.
    EXPECT_EQ(l, std::numeric_limits<int64_t>::max() - 1023);
    std::vector<std::string> list;
    EXPECT_TRUE(Agent::Json::GetStringList(o, "a", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));

    // Absent or of another kind: false, the target untouched.
    struct Case {
        // One key that is absent, then a string, a boolean and an array. The boolean row shows
        // that true is not read as the number 1.
        const char* key;
    } misses[] = {{"missing"}, {"s"}, {"b"}, {"a"}};
    for (const Case& c : misses) {
        // The 9 is put back before each read, so a row cannot pass or fail on what an earlier row
        // left behind.
        d = 9;
        EXPECT_FALSE(Agent::Json::GetNumber(o, c.key, &d));
        EXPECT_EQ(d, 9);
        i = 9;
        EXPECT_FALSE(Agent::Json::GetInt(o, c.key, &i));
        EXPECT_EQ(i, 9);
    }
    bool flag = false;
    EXPECT_FALSE(Agent::Json::GetBool(o, "s", &flag));
    std::string text = "keep";
    EXPECT_FALSE(Agent::Json::GetString(o, "n", &text));
    EXPECT_EQ(text, "keep");
    list = {"keep"};
    EXPECT_FALSE(Agent::Json::GetStringList(o, "s", &list));
    EXPECT_EQ(list, std::vector<std::string>{"keep"});
}

TEST(ClientRecords, GameData) {
    struct Case {
        const char* name;
        std::string json;
        // The expected updateMethod. A parsed record gets 0 or 1 even when the member is absent or
        // a number; 2 remains only in a record that was never parsed.
        int32_t method;
        bool ready;
        // What GetStringList answers for display_locales, counted as true when the row has no such
        // member.
        bool listsOk;
        std::vector<std::string> display;
    } cases[] = {
        {"patch on demand", R"({"update_method": "patch on demand"})", 0, false, true, {}},
        {"another method", R"({"update_method": "simple update"})", 1, false, true, {}},
        {"no method", R"({})", 1, false, true, {}},
        {"a method of the wrong kind", R"({"update_method": 3})", 1, false, true, {}},
        {"complete and applied but not playable",
         R"({"download_complete": true, "patch_application_complete": true, "playable": false})",
         1,
         false,
         true,
         {}},
        {"ready",
         R"({"download_complete": true, "patch_application_complete": true, "playable": true})",
         1,
         true,
         true,
         {}},
        {"locales of numbers", R"({"display_locales": [1, 2]})", 1, false, false, {}},
        {"no locales", R"({"display_locales": []})", 1, false, true, {}},
        {"locales", R"({"display_locales": ["enUS", "deDE"]})", 1, false, true, {"enUS", "deDE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ::Json::Object o = Parse(c.json);
        Agent::ServerData data;
        // Parsing succeeds for every row, also for those with a mistyped member: a numeric
        // update_method falls back to 1 and a list of numbers leaves displayLocales empty.
        EXPECT_TRUE(Agent::ParseGameData(o, &data));
        EXPECT_EQ(data.updateMethod, c.method);
        EXPECT_EQ(data.ready, c.ready);
        std::vector<std::string> locales;
        // GetStringList answers false for an absent member too, so Find comes first to keep absent
        // apart from a list without strings.
        EXPECT_EQ(
            o.Find("display_locales") ? Agent::Json::GetStringList(o, "display_locales", &locales) : true,
            c.listsOk);
        EXPECT_EQ(data.displayLocales, c.display);
        EXPECT_EQ(data.localVersion, "0.0.0.0");
    }
    EXPECT_EQ(Agent::ServerData().updateMethod, 2);  // never read
    Agent::ServerData full;
    EXPECT_TRUE(Agent::ParseGameData(
        Parse(
            R"({"install_dir": "/g", "local_version": "1.2", "current_version": "1.3", "selected_locale": "deDE",
                  "supports_multibox": true, "installed_locales": ["deDE"], "ever_playable": true,
                  "needs_rebase": true, "last_played": 1234567890123, "background_download_available": true,
                  "background_download_complete": true, "update_progress": 0.5})"),
        &full));
    EXPECT_EQ(full.installFolder, "/g");
    EXPECT_EQ(full.currentVersion, "1.3");
    // The value needs more than 32 bits, so narrowing anywhere on the way would show here.
    EXPECT_EQ(full.lastPlayed, 1234567890123);
    EXPECT_EQ(full.updateProgress, 0.5);
    EXPECT_TRUE(full.needsRebase && full.everPlayable && full.supportsMultibox);
    EXPECT_EQ(full.installedLocales, std::vector<std::string>{"deDE"});
    // The Agent writes the build as a number.
    Agent::ServerData numbered;
    // The number arrives as the text "77", without the decimals that WriteRegisterRequest gives a
    // number.
    EXPECT_TRUE(Agent::ParseGameData(Parse(R"({"current_version": 77})"), &numbered));
    EXPECT_EQ(numbered.currentVersion, "77");
}

TEST(ClientRecords, OfferingAStateToAGame) {
    Agent::GameData game("wow");
    EXPECT_EQ(game.key, Agent::GameData::KeyForUid("WOW"));  // by the name's hash, any case
    // A borrowed pointer, kept to tell the same object from an equal one. It is not read again
    // once the game has taken another state.
    Agent::ServerData* held = game.serverData.Get();
    Agent::Scoped<Agent::ServerData> same(new Agent::ServerData);
    // A new game already holds a default state, so another default one is equal to it and is not
    // adopted, although it is a different object.
    EXPECT_FALSE(Agent::GameData::ApplyServerData(game, same));
    EXPECT_EQ(game.serverData.Get(), held);  // kept
    // The mark goes on the state the game kept, not only on one it takes over. An unchanged reply
    // therefore still counts as seen.
    EXPECT_TRUE(held->seen);
    Agent::Scoped<Agent::ServerData> progressed(new Agent::ServerData);
    progressed->updateProgress = 0.25;
    EXPECT_TRUE(Agent::GameData::ApplyServerData(game, progressed));
    EXPECT_EQ(game.serverData.Get(), progressed.Get());
    EXPECT_TRUE(progressed->seen);
    Agent::ServerData nan;
    nan.updateProgress = std::nan("");
    // The same object stands on both sides, so a shortcut in Equals that compared addresses would
    // fail this check.
    EXPECT_FALSE(Agent::ServerData::Equals(nan, nan));
    EXPECT_TRUE(Agent::GameData::SetPlayable(game, true));
    // The flag is true already from the line before, so the second call reports no change.
    EXPECT_FALSE(Agent::GameData::SetPlayable(game, true));
    EXPECT_TRUE(Agent::GameData::SetValid(game, true));
}

TEST(ClientRecords, InstallForms) {
    struct Case {
        const char* name;
        std::string json;
        // A section may be missing altogether, but one that is present must be an object with its
        // required member: required_space for game_dir, list for language.
        bool ok;
    } cases[] = {
        {"everything", R"({"eula": {"url": "u", "eula": true}, "tome_path": {"tome_path": "/t", "error": 4},
                          "game_dir": {"required_space": 100, "default": "/d", "dirname": "G", "warning": 2},
                          "language": {"list": ["enUS", "deDE"], "default": ["enUS"]}, "finalized": true})",
         true},
        {"no language", R"({"game_dir": {"required_space": 1}})", true},
        {"nothing", R"({})", true},
        {"game_dir a string", R"({"game_dir": "/somewhere"})", false},
        {"game_dir without required_space", R"({"game_dir": {"default": "/d"}})", false},
        {"language without list", R"({"language": {"default": ["enUS"]}})", false},
        {"eula a number", R"({"eula": 1})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Agent::InstallForm form;
        EXPECT_EQ(Agent::ParseInstallForm(Parse(c.json), &form), c.ok);
    }
    Agent::InstallForm form;
    // Fatal on failure, since the checks below read the fields that this parse fills.
    ASSERT_TRUE(Agent::ParseInstallForm(Parse(cases[0].json), &form));
    EXPECT_TRUE(form.eula.accepted);
    EXPECT_EQ(form.eula.url, "u");
    EXPECT_EQ(form.tome.tomePath, "/t");
    // An error code inside a section is data for the caller: the parse still succeeds with 4 in
    // the record.
    EXPECT_EQ(form.tome.error, 4u);
    EXPECT_EQ(form.gameFolder.requiredSpace, 100);
    EXPECT_EQ(form.gameFolder.warning, 2u);
    EXPECT_EQ(form.language.availableLanguages, (std::vector<std::string>{"enUS", "deDE"}));
    EXPECT_TRUE(form.finalized);
    // The same form is parsed into again on purpose. It held two available languages and finalized
    // true; a reply with neither member must reset both instead of leaving the old values.
    ASSERT_TRUE(Agent::ParseInstallForm(Parse(cases[1].json), &form));
    EXPECT_TRUE(form.language.availableLanguages.empty());
    EXPECT_FALSE(form.finalized);
}

TEST(ClientRecords, SessionsRequirementsAndSmallReaders) {
    Agent::Scoped<Agent::GameSession> session(new Agent::GameSession);
    EXPECT_TRUE(Agent::ParseGameSession(Parse(R"({"pid": 4711})"), session));
    EXPECT_EQ(session->pid, 4711u);
    // Without launch arguments in the reply the list holds one empty string, so its size is 1 and
    // not 0.
    EXPECT_EQ(session->launchArguments, std::vector<std::string>{""});
    // The pid is required: a launch path alone does not make a session.
    EXPECT_FALSE(Agent::ParseGameSession(Parse(R"({"launch_path": "/x"})"), session));

    Agent::SystemRequirements requirements;
    // Requirements are lenient: the numeric cpu stays empty and the absent memory does no harm,
    // yet the answer is true.
    EXPECT_TRUE(Agent::ParseSystemRequirements(Parse(R"({"os": "10.6", "cpu": 3})"), &requirements));
    EXPECT_EQ(requirements.os, "10.6");
    EXPECT_EQ(requirements.cpu, "");

    std::string name, value;
    EXPECT_TRUE(Agent::ReadFirstStringMember(Parse(R"({"a": "1", "b": 2})"), &name, &value));
    EXPECT_EQ(name + value, "a1");
    EXPECT_FALSE(Agent::ReadFirstStringMember(Parse(R"({"a": 1})"), &name, &value));
    EXPECT_FALSE(Agent::ReadFirstStringMember(Parse(R"({})"), &name, &value));
    std::map<std::string, std::string> map;
    EXPECT_FALSE(Agent::ReadStringMap(Parse(R"({"a": "1", "b": 2, "c": "3"})"), &map));
    // Reading stops at the first member that is no string. "a" was stored before "b" failed and
    // stays in the map, while "c" is never reached, so a false answer can leave a partly filled
    // map.
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "1"}}));
    std::string link;
    EXPECT_TRUE(Agent::ReadLink(Parse(R"({"x": {"link": "/game/wow"}})"), "x", &link));
    EXPECT_EQ(link, "/game/wow");
    EXPECT_FALSE(Agent::ReadLink(Parse(R"({"x": "/game/wow"})"), "x", &link));
}

TEST(ClientRecords, InstallRequestBodies) {
    struct Case {
        const char* name;
        Agent::LocalRequestInfo* request;
        const char* text;
    };
    Agent::LocalRequestInfo languages;
    languages.language = "enUS";
    // The main language is repeated here on purpose; the expected text lists "enUS" once, followed
    // by "deDE".
    languages.furtherLanguages = {"enUS", "deDE"};
    Agent::LocalRequestInfo tome;
    // The kind alone decides whether a tome member is written: kind 0 with an empty location still
    // gives an empty "tome_path", whereas other empty strings are left out.
    tome.tomeKind = 0;
    Agent::LocalRequestInfo all;
    all.gameFolder = "/Games/T";
    all.eulaAccepted = true;
    all.language = "deDE";
    all.audioLocale = "enUS";
    all.selectedLocale = "deDE";
    all.shortcut = "yes";
    all.finalized = true;
    all.tomeKind = 2;
    all.tomeLocation = "t.torrent";
    // All defaults, including tome kind 3, which writes no tome member, so the body is an empty
    // object.
    Agent::LocalRequestInfo none;
    const Case cases[] = {
        {"languages", &languages, "{\n\t\"language\" : [\n\t\t\"enUS\",\n\t\t\"deDE\"\n\t]\n}"},
        {"empty tome path", &tome, "{\n\t\"tome_path\" : \"\"\n}"},
        {"everything", &all,
         "{\n\t\"game_dir\" : \"/Games/T\",\n\t\"eula\" : true,\n\t\"language\" : [\n\t\t\"deDE\"\n\t],\n"
         "\t\"selected_locale_audio\" : \"enUS\",\n\t\"selected_locale\" : \"deDE\",\n\t\"shortcut\" : "
         "\"yes\",\n"
         "\t\"finalized\" : true,\n\t\"tome_torrent\" : \"t.torrent\"\n}"},
        {"nothing", &none, "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(Agent::WriteInstallRequest(*c.request), c.text) << c.name;
}

TEST(ClientRecords, RegisterRequestBodies) {
    // The extra text is parsed and written anew, not pasted in, so 5 comes out as 5.000000. With
    // an empty name the uid closes the body.
    EXPECT_EQ(Agent::WriteRegisterRequest("", R"({"count": 5})", "", "wow"),
              "{\n\t\"count\" : 5.000000,\n\t\"uid\" : \"wow\"\n}");
    // The instructions URL displaces the extra JSON, so "count" is gone, and the name displaces
    // the uid.
    EXPECT_EQ(Agent::WriteRegisterRequest("http://x/i", R"({"count": 5})", "Name", "wow"),
              "{\n\t\"instructions_url\" : \"http://x/i\",\n\t\"name\" : \"Name\"\n}");
    EXPECT_THROW(Agent::WriteRegisterRequest("", "{", "", "wow"), std::invalid_argument);
}

TEST(ClientRecords, ClientUids) {
    struct Case {
        // Case is ignored. The wider check also takes "client_" followed by something, but neither
        // the bare "client_" nor "clientx"; null is allowed and matches neither.
        const char* uid;
        bool client;
        bool any;
    } cases[] = {
        {"client", true, true},       {"CLIENT", true, true},    {"CLIENT_PTR", false, true},
        {"client_beta", false, true}, {"clientx", false, false}, {"client_", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Agent::IsClientUid(c.uid), c.client) << (c.uid ? c.uid : "null");
        EXPECT_EQ(Agent::IsAnyClientUid(c.uid), c.any) << (c.uid ? c.uid : "null");
    }
    EXPECT_STREQ(Agent::GetClientUid(), "client");
}

}  // namespace
