// The product record's JSON forms against records written by hand from the record's description.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Log/LogFolder.h"
#include "Agent/Products/GameData.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "System/File/FileTestSupport.h"

namespace {

using AgentTest::ParseObject;
using AgentTest::Replace;
using ProductRef = Vexmoor::Jobs::RefPtr<Agent::Product>;
using Vexmoor::File::Testing::TempDir;

std::vector<std::string> Names(const ::Json::Object& object) {
    std::vector<std::string> names;
    for (const ::Json::Member& member : object) names.push_back(member.name);
    return names;
}

// A database record with a value other than the default in every field the record writes, in
// the record's member order. The selected locale is not the first installed one, and the flags
// say playable: a reload must keep them.
const char* const kRecord = R"({
    "uid_override": "other-uid",
    "expansion_level": 3,
    "migration_required_build": 120,
    "ptr": true,
    "beta": true,
    "opaque_product_specific": {"key": "value", "n": 2},
    "supports_multibox": true,
    "fullpath_hash": true,
    "archive_override_subpath": "Override/Sub",
    "data_dir": "Data",
    "switcher": true,
    "use_sparse": 2,
    "side_by_side_patching": true,
    "universal_patch_id": 7,
    "base_update_files_dir": "/Base/Files",
    "patch_url": "http://patch.test:1119/patch",
    "priority_file_layout": "layout",
    "product": "tvx",
    "updater_product": "tvx-updater",
    "update_identifier": "ident",
    "update_method": "patch on demand",
    "update_regex": "tvx-.*",
    "torrent_file_path": "Data/tvx.torrent",
    "manifest_file_path": "Data/tvx.mfil",
    "priority_file_path": "Data/tvx.priority",
    "binary_version_path": "Game.app",
    "binary_launch_path": "Game.exe",
    "binary_launch_path64": "Game64.exe",
    "shortcut_target_path": "Shortcut.app",
    "uninstall_path": "Uninstall.app",
    "alternate": true,
    "supports_offline": true,
    "installed_locales": ["enUS", "deDE"],
    "display_locales": ["enUS", "deDE", "frFR"],
    "launch_arguments": ["-windowed", "-fast"],
    "install_dir": "@DIR@",
    "current_version": 42,
    "playable": true,
    "ever_playable": true,
    "selected_locale": "deDE",
    "selected_asset_locale": "enUS",
    "update_progress": 0.5,
    "update_playable_progress": 0.25,
    "last_played": 123456789012,
    "config_url": "http://cdn.test/0123456789ABCDEF0123456789ABCDEF",
    "mfil_hash": "00112233445566778899AABBCCDDEEFF",
    "torrent_hash": "FFEEDDCCBBAA99887766554433221100",
    "build": 42,
    "config_xml": "<config><version product=\"tvx\"><server id=\"a\" url=\"http://s1/\"/></version></config>",
    "game_data_hash": "0F0E0D0C0B0A09080706050403020100",
    "game_data": "{\"config\": {\"switcher\": true}}",
    "patch_application_complete": true,
    "download_complete": true,
    "background_download_available": true,
    "background_download_complete": true,
    "perform_ogg_to_wav": true,
    "baseline": "base-1"
})";

TEST(ProductRecord, ALoadedRecordIsWrittenBackAsStoredInTheRecordsOrder) {
    AgentTest::ScopedLogFolder logs;
    TempDir folder;
    const std::string text = Replace(kRecord, "@DIR@", folder.path());
    // "build" is not read back: it comes from "current_version".
    const ::Json::Object stored = ParseObject(Replace(text, "\"build\": 42", "\"build\": 7"));
    ProductRef product(new Agent::Product("g1"));
    product->Load(::Json::Element(stored));
    ::Json::Object written;
    product->WriteRecord(written);
    EXPECT_EQ(::Json::Write(::Json::Element(written)), ::Json::Write(::Json::Element(ParseObject(text))));

    // The configuration document was read for the product code.
    product->ReadConfig([](const Agent::ProductConfig& config) {
        ASSERT_EQ(config.servers.size(), 1u);
        EXPECT_EQ(config.servers[0].url, "http://s1/");
    });
    // Loading again does not add the document's entries twice.
    product->Load(::Json::Element(stored));
    product->ReadConfig([](const Agent::ProductConfig& config) { EXPECT_EQ(config.servers.size(), 1u); });
    EXPECT_TRUE(product->IsPlayable());
}

TEST(ProductRecord, TheStatusBodyHasItsMembersInOrder) {
    AgentTest::ScopedLogFolder logs;
    TempDir folder;
    ProductRef product(new Agent::Product("g1"));
    product->Load(::Json::Element(ParseObject(Replace(kRecord, "@DIR@", folder.path()))));
    ::Json::Object status;
    product->WriteStatus(status);
    const std::vector<std::string> order = {"uid_override",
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
                                            "baseline"};
    EXPECT_EQ(Names(status), order);
    EXPECT_EQ(status["local_version"].AsString(), "<invalid>");
    EXPECT_EQ(status["use_sparse"], ::Json::Element(false));  // 2: bit 0 clear
    EXPECT_EQ(status["operations"], ::Json::Element(::Json::Array()));

    // A fresh record leaves out the empty locales and lists.
    ProductRef fresh(new Agent::Product("g2"));
    ::Json::Object bare;
    fresh->WriteStatus(bare);
    for (const char* absent :
         {"selected_locale", "selected_asset_locale", "installed_locales", "display_locales"})
        EXPECT_EQ(bare.Find(absent), nullptr) << absent;
    ::Json::Object record;
    fresh->WriteRecord(record);
    for (const char* absent : {"base_update_files_dir", "installed_locales", "display_locales",
                               "launch_arguments", "sessions", "region", "form", "supported_locales"})
        EXPECT_EQ(record.Find(absent), nullptr) << absent;
    for (const char* hash : {"mfil_hash", "torrent_hash", "game_data_hash"})
        EXPECT_EQ(record[hash].AsString(), "00000000000000000000000000000000") << hash;
    EXPECT_EQ(record["universal_patch_id"].AsNumber(), -1);
    EXPECT_EQ(record["migration_required_build"].AsNumber(), -1);
}

// One member read into a fresh record, and what the record or the status body then says.
TEST(ProductRecord, MembersAreReadByNameWithoutRegardToCaseAndByType) {
    AgentTest::ScopedLogFolder logs;
    struct Case {
        const char* read;
        const char* member;    // of the database record, or "status:" + a member of the status body
        const char* expected;  // JSON text
    };
    const Case cases[] = {
        {R"({"UID_OVERRIDE": "x"})", "uid_override", R"("x")"},
        {R"({"Product": "tvx", "product": "tvy"})", "product", R"("tvy")"},  // the later member wins
        {R"({"use_sparse": 2})", "use_sparse", "2"},
        {R"({"use_sparse": 2})", "status:use_sparse", "false"},
        {R"({"use_sparse": 3})", "status:use_sparse", "true"},
        {R"({"use_sparse": true})", "use_sparse", "3"},
        {R"({"use_sparse": false})", "use_sparse", "0"},
        {R"({"expansion_level": 2.9})", "expansion_level", "2"},
        {R"({"expansion_level": -2.9})", "expansion_level", "-2"},
        {R"({"expansion_level": 1e300})", "expansion_level", "2147483647"},
        {R"({"expansion_level": "3"})", "expansion_level", "0"},  // a text is no number
        {R"({"ptr": 1})", "ptr", "false"},
        {R"({"playable": true, "ever_playable": false})", "ever_playable", "true"},
        {R"({"ever_playable": true, "playable": false, "ever_playable": false})", "ever_playable", "false"},
        {R"({"download_complete": true, "playable": false})", "download_complete", "false"},
        {R"({"playable": false, "download_complete": true})", "download_complete", "true"},
        {R"({"torrent_hash": "ffeeddccbbaa99887766554433221100"})", "torrent_hash",
         R"("FFEEDDCCBBAA99887766554433221100")"},
        {R"({"torrent_hash": "FFEEDDCCBBAA9988776655443322110"})", "torrent_hash",
         R"("00000000000000000000000000000000")"},
        {R"({"mfil_hash": "ZZEEDDCCBBAA99887766554433221100"})", "mfil_hash",
         R"("00000000000000000000000000000000")"},
        {R"({"current_version": 9})", "build", "9"},
        {R"({"launch_arguments": ["a", "", "b", 5]})", "launch_arguments", R"(["a", "b"])"},
        {R"({"launch_arguments": ["a"], "launch_arguments": null})", "launch_arguments", "null"},
        {R"({"opaque_product_specific": [1]})", "opaque_product_specific", "{}"},
        {R"({"data_dir": "Data/"})", "data_dir", R"("Data")"},
        {R"({"base_update_files_dir": "/B/"})", "base_update_files_dir", R"("/B")"},
        {R"({"update_method": "manual update"})", "patch_application_complete", "true"},
        {R"({"update_method": "Manual Update"})", "playable", "false"},
        {R"({"installed_locales": ["deDE", "enUS"]})", "selected_locale", R"("deDE")"},
        {R"({"installed_locales": ["deDE", "enUS"]})", "selected_asset_locale", R"("deDE")"},
        {R"({"selected_locale": "frFR"})", "installed_locales", R"(["frFR"])"},
        {R"({"form": {"language": {"language": ["itIT"], "selected_locale": "esES"}}})", "selected_locale",
         R"("esES")"},
        {R"({"form": {"language": {"language": ["itIT"]}}})", "installed_locales", R"(["itIT"])"},
        {R"({"game_data": "{\"config\": {\"product\": \"fromdata\"}}"})", "game_data",
         R"("{\"config\": {\"product\": \"fromdata\"}}")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.read) + " -> " + c.member);
        ProductRef product(new Agent::Product("g1"));
        product->Read(ParseObject(c.read), true);
        ::Json::Object written;
        std::string member = c.member;
        if (member.rfind("status:", 0) == 0) {
            product->WriteStatus(written);
            member.erase(0, 7);
        } else {
            product->WriteRecord(written);
        }
        ::Json::Element expected;
        ASSERT_TRUE(::Json::Parse(c.expected, expected));
        const ::Json::Element* found = written.Find(member);
        EXPECT_EQ(found != nullptr ? *found : ::Json::Element(), expected);
    }
}

TEST(ProductRecord, ConfigurationReadsLeaveTheStateAlone) {
    ProductRef product(new Agent::Product("g1"));
    product->Read(ParseObject(R"({"product": "tvx", "playable": true, "selected_locale": "enUS",
                                  "install_dir": "/Games/X"})"),
                  false);
    EXPECT_EQ(product->GetProductCode(), "tvx");
    EXPECT_FALSE(product->IsPlayable());
    EXPECT_EQ(product->GetSelectedLocale(), "");
    EXPECT_EQ(product->GetInstallDir(), "");
}

TEST(ProductRecord, GameDataAppliesTheSectionsOfTheProduct) {
    ProductRef product(new Agent::Product("g1"));
    product->Read(ParseObject(R"({"installed_locales": ["deDE"], "product": "tvx"})"), true);
    product->ApplyGameData(R"({
        "all": {"config": {"update_method": "simple update", "product": "from-all"}},
        "enus": {"config": {"product": "from-enUS"}},
        "dede": {"config": {"product": "from-deDE", "playable": true}},
        "mac": {"config": {"switcher": true}}
    })");
    EXPECT_EQ(product->GetProductCode(), "from-deDE");
    EXPECT_EQ(product->GetUpdateMethod(), "simple update");
    EXPECT_TRUE(product->GetSwitcher());
    EXPECT_FALSE(product->IsPlayable());  // game data sets configuration keys only
    ASSERT_TRUE(product->GetRemoteVersioner());

    // A document that is no object changes nothing, and an equivalent versioner is kept.
    const auto versioner = product->GetRemoteVersioner();
    for (const char* text : {"", "[1]", "{\"config\": ", "{\"config\": {\"product\": \"from-deDE\"}}"})
        product->ApplyGameData(text);
    EXPECT_EQ(product->GetProductCode(), "from-deDE");
    EXPECT_EQ(product->GetRemoteVersioner().get(), versioner.get());
    product->ApplyGameData(R"({"config": {"product": "another"}})");
    EXPECT_NE(product->GetRemoteVersioner().get(), versioner.get());
}

TEST(GameDataSelection, SectionsOfTheNamesMergeInDocumentOrder) {
    struct Case {
        const char* document;
        std::vector<std::string> names;
        const char* selected;
    };
    const Case cases[] = {
        {R"({"config": {"a": 1}})", {"enUS"}, R"({"a": 1})"},
        {R"({"config": [1]})", {"enUS"}, "{}"},
        {R"({"other": {"config": {"a": 1}}})", {"enUS"}, "{}"},
        {R"({"platform": {"config": {"a": 1, "b": 1}}, "all": {"config": {"a": 2}}, "enus": {"config": {"c": 3}},
             "frfr": {"config": {"c": 4}}, "media": {"config": {"b": 5}}, "mac": {"config": 7}})",
         {"enUS", "Mac"},
         R"({"a": 2, "b": 5, "c": 3})"},
        // Branches are named in lower case; a mixed-case name is no match.
        {R"({"all": {}, "enUS": {"config": {"c": 3}}})", {"enUS"}, "{}"},
        // An "all" that is no object: the document has no branches, only its own config.
        {R"({"all": 5, "enus": {"config": {"c": 3}}})", {"enUS"}, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(::Json::Write(::Json::Element(Agent::SelectGameData(c.names, ParseObject(c.document)))),
                  ::Json::Write(::Json::Element(ParseObject(c.selected))));
    }
}

TEST(ProductLocales, AChangeAfterLoadingClearsTheFlagsALoadDoesNot) {
    AgentTest::ScopedLogFolder logs;
    const ::Json::Object stored = ParseObject(R"({"installed_locales": ["deDE", "enUS"], "playable": true,
        "selected_locale": "enUS", "patch_application_complete": true, "download_complete": true})");
    ProductRef product(new Agent::Product("g1"));
    product->Load(::Json::Element(stored));
    EXPECT_TRUE(product->IsPlayable());
    EXPECT_TRUE(product->IsDownloadComplete());
    EXPECT_EQ(product->GetSelectedLocale(), "enUS");

    EXPECT_TRUE(product->SetSelectedLocale("enUS"));  // the same locale: no change
    EXPECT_TRUE(product->IsPlayable());
    EXPECT_TRUE(product->SetSelectedLocale("deDE"));
    EXPECT_FALSE(product->IsPlayable());
    EXPECT_FALSE(product->IsDownloadComplete());
    EXPECT_FALSE(product->IsPatchApplicationComplete());
    EXPECT_TRUE(product->IsEverPlayable());
}

TEST(ProductLocales, OnlySupportedLocalesAreSelected) {
    struct Case {
        const char* supported;
        const char* locale;
        bool accepted;
    };
    const Case cases[] = {
        {R"(["enUS"])", "frFR", false},
        {R"(["enUS"])", "enUS", true},
        {R"(["enUS"])", "ENUS", false},
        {"[]", "frFR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.supported) + " " + c.locale);
        ProductRef product(new Agent::Product("g1"));
        product->Read(ParseObject(std::string(R"({"supported_locales": )") + c.supported +
                                  R"(, "selected_locale": "enUS", "playable": true})"),
                      true);
        EXPECT_EQ(product->SetSelectedLocale(c.locale), c.accepted);
        EXPECT_EQ(product->SetSelectedAssetLocale(c.locale), c.accepted);
        EXPECT_EQ(product->GetSelectedLocale(), c.accepted ? c.locale : "enUS");
        EXPECT_EQ(product->IsPlayable(), !c.accepted || std::string(c.locale) == "enUS");
    }
}

TEST(ProductPathsOfTheRecord, ExecutablesShortcutsAndPatchesLieUnderTheInstallFolder) {
    struct Case {
        const char* record;
        bool run64bit;
        const char* executable;
    };
    const Case cases[] = {
        {R"({"product": "drvb", "binary_launch_path": "DRV.EXE"})", true, "/Games/D/drv-64.exe"},
        {R"({"product": "DRVB", "binary_launch_path": "Dravoth Realms.app"})", true,
         "/Games/D/dravoth realms-64.app"},
        {R"({"product": "drvb", "binary_launch_path": "DRV.EXE"})", false, "/Games/D/DRV.EXE"},
        {R"({"product": "drvb", "binary_launch_path": "DRV.EXE", "binary_launch_path64": "x64/drv.exe"})",
         true, "/Games/D/x64/drv.exe"},
        {R"({"product": "tvx", "binary_launch_path": "DRV.EXE"})", true, "/Games/D/DRV.EXE"},
        {R"({"product": "tvx", "binary_launch_path": "Sub/Game.app"})", false, "/Games/D/Sub/Game.app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ProductRef product(new Agent::Product("g1"));
        ASSERT_TRUE(product->SetInstallDir("/Games/D/"));
        product->Read(ParseObject(c.record), true);
        EXPECT_EQ(product->GetGameExecutablePath(c.run64bit), c.executable);
    }
    ProductRef product(new Agent::Product("g1"));
    product->SetInstallDir("/Games/D");
    product->Read(ParseObject(R"({"binary_launch_path": "Game.app", "rebase_info": {"patch_path": "p/r.patch",
        "uri": "base-2", "patch_size": 5}, "baseline": "base-1"})"),
                  true);
    EXPECT_EQ(product->GetVersionCheckPath(), "/Games/D/Game.app");
    EXPECT_EQ(product->GetShortcutTargetPath(), "/Games/D/Game Launcher.app");
    EXPECT_EQ(product->GetRebasePatchPath(), "/Games/D/p/r.patch");
    EXPECT_EQ(product->GetMigrationPatchPath(), "");
    EXPECT_EQ(product->GetRebaseUri(), "base-2");
    EXPECT_EQ(product->GetRebaseSize(), 5);
    EXPECT_EQ(product->GetMigrationUri(), "");
    EXPECT_TRUE(product->HasPendingRebase());
    product->Read(ParseObject(R"({"baseline": "base-2", "binary_version_path": "v.txt"})"), true);
    EXPECT_FALSE(product->HasPendingRebase());
    EXPECT_EQ(product->GetVersionCheckPath(), "/Games/D/v.txt");
}

TEST(ProductPathsOfTheRecord, PathsThatLeaveTheInstallFolderAreIgnoredAndLogged) {
    AgentTest::ScopedLogFolder logs;
    const char* const keys[] = {"data_dir",
                                "torrent_file_path",
                                "manifest_file_path",
                                "priority_file_path",
                                "binary_version_path",
                                "binary_launch_path",
                                "binary_launch_path64",
                                "uninstall_path"};
    const char* const refused[] = {
        "/etc/passwd", "\\etc\\passwd", "../Other", "Data/../../Other", "Data\\..\\..", "..", "C:\\Windows"};
    for (const char* key : keys) {
        for (const char* value : refused) {
            SCOPED_TRACE(std::string(key) + " = " + value);
            ProductRef product(new Agent::Product("g1"));
            product->Read(ParseObject(std::string("{\"") + key + "\": \"Inside/x\"}"), true);
            testing::internal::CaptureStdout();
            ::Json::Object request;
            request[key] = ::Json::Element(value);
            product->Read(request, true);
            const std::string log = testing::internal::GetCapturedStdout();
            EXPECT_NE(log.find("leads out of the install folder"), std::string::npos) << log;
            ::Json::Object written;
            product->WriteRecord(written);
            EXPECT_EQ(written[key].AsString(), "Inside/x");
        }
    }
    // The patch paths of the two patch records too; a name beginning with dots is no step up.
    ProductRef product(new Agent::Product("g1"));
    product->SetInstallDir("/Games/D");
    product->Read(ParseObject(R"({"migration_info": {"patch_path": "../../x.patch", "uri": "u"},
                                  "rebase_info": {"patch_path": "..patches/r.patch"}})"),
                  true);
    EXPECT_EQ(product->GetMigrationPatchPath(), "");
    EXPECT_EQ(product->GetRebasePatchPath(), "/Games/D/..patches/r.patch");
}

TEST(ProductBuilds, WithoutAReadableVersionTheChannelDecides) {
    struct Case {
        const char* record;
        int32_t build;
    };
    const Case cases[] = {
        {R"({"beta": true, "ptr": true})", 3},
        {R"({"ptr": true})", 2},
        {"{}", 1},
        {R"({"universal_patch_id": 0, "beta": true})", 0},
        {R"({"universal_patch_id": 55})", 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ProductRef product(new Agent::Product("g1"));
        product->SetInstallDir("/Games/None");
        product->Read(ParseObject(R"({"binary_launch_path": "Missing.app"})"), true);
        product->Read(ParseObject(c.record), true);
        EXPECT_EQ(product->GetInstalledBuild(false), c.build);
        EXPECT_EQ(product->GetInstalledBuild(true), c.build);
        EXPECT_EQ(product->GetLocalVersion(true), "<invalid>");
        EXPECT_FALSE(product->NeedsMigration());
    }
    ProductRef tagged(new Agent::Product("g1"));
    tagged->Read(ParseObject(R"({"product": "tvx", "selected_locale": "enUS", "ptr": true})"), true);
    EXPECT_EQ(tagged->GetProductTag(), "product=tvx;region=enUS;productvariant=2");
}

TEST(ProductRegion, OnlyAShortCodeBecomesAPatchServiceHost) {
    AgentTest::ScopedLogFolder logs;
    struct Case {
        const char* region;
        bool accepted;
    };
    const Case cases[] = {
        {"eu", true},     {"US2", true},      {"", false},    {"eu.evil.test", false},      {"eu/x", false},
        {"eu:80", false}, {"eu@host", false}, {"a b", false}, {"abcdefghijklmnopq", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        ProductRef product(new Agent::Product("g1"));
        product->Read(ParseObject(R"({"patch_url": "http://before/", "update_method": "simple update"})"),
                      true);
        EXPECT_EQ(product->SetRegion(c.region), c.accepted);
        EXPECT_EQ(product->GetPatchUrl(),
                  c.accepted ? "http://" + std::string(c.region) + ".patch.example.invalid:1119/patch"
                             : "http://before/");
        if (c.accepted) {
            EXPECT_EQ(product->GetRemoteVersioner()->GetPatchUrl(), product->GetPatchUrl());
        }
    }
    // Read from a record the same way; a refused one is ignored.
    ProductRef product(new Agent::Product("g1"));
    product->Read(ParseObject(R"({"region": "kr", "region": "x.y"})"), true);
    EXPECT_EQ(product->GetPatchUrl(), "http://kr.patch.example.invalid:1119/patch");
}

// A task replaces the record's texts while saves and status bodies read them: every record written
// holds one whole text of those set, never a mix or freed memory.
TEST(ProductRecordConcurrency, TextsChangedWhileRecordsAreWrittenStayWhole) {
    ProductRef product(new Agent::Product("g1"));
    const std::vector<std::string> texts = {std::string(5000, 'a'), std::string(17, 'b'),
                                            std::string(70000, 'c')};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (size_t i = 0; !stop; ++i) {
            ::Json::Object change;
            change["config_xml"] = ::Json::Element(texts[i % texts.size()]);
            change["baseline"] = ::Json::Element(texts[(i + 1) % texts.size()]);
            product->Read(change, true);
            product->SetGameData(texts[(i + 2) % texts.size()]);
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                ::Json::Object record;
                product->WriteRecord(record);
                ::Json::Object status;
                product->WriteStatus(status);
                for (const char* key : {"config_xml", "baseline", "game_data"}) {
                    const std::string& text = record[key].AsString();
                    if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) ++bad;
                }
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    stop = true;
    writer.join();
    EXPECT_EQ(bad, 0);
}

TEST(RemoteVersioners, EquivalentWhenTheyAskTheSameQuestion) {
    Vexmoor::Jobs::RefPtr<Agent::RemoteVersioner> a(new Agent::OnDemandVersioner("http://p", "tvx", "tag1"));
    Vexmoor::Jobs::RefPtr<Agent::RemoteVersioner> b(new Agent::OnDemandVersioner("http://p", "tvx", "tag1"));
    Vexmoor::Jobs::RefPtr<Agent::RemoteVersioner> c(new Agent::OnDemandVersioner("http://p", "tvx", "tag2"));
    Vexmoor::Jobs::RefPtr<Agent::RemoteVersioner> d(new Agent::OnDemandVersioner("http://q", "tvx", "tag1"));
    EXPECT_TRUE(a->IsEquivalent(*b));
    EXPECT_FALSE(a->IsEquivalent(*c));
    EXPECT_FALSE(a->IsEquivalent(*d));
    EXPECT_FALSE(a->IsFresh());
    a->MarkFetched();
    EXPECT_TRUE(a->IsFresh());
    a->ClearFetchTime();
    EXPECT_FALSE(a->IsFresh());
}

TEST(RemoteVersioners, TheBuildCallbackOutlivesItsProductSafely) {
    ProductRef product(new Agent::Product("g1"));
    product->Read(ParseObject(R"({"update_method": "Simple Update", "universal_patch_id": 12})"), true);
    product->CreateRemoteVersioner();
    auto* simple = dynamic_cast<Agent::SimpleRemoteVersioner*>(product->GetRemoteVersioner().get());
    ASSERT_NE(simple, nullptr);
    Vexmoor::Jobs::RefPtr<Agent::RemoteVersioner> kept(simple);
    EXPECT_EQ(simple->GetInstalledBuild(), 12);
    product = nullptr;
    EXPECT_EQ(simple->GetInstalledBuild(), 0);
}

}  // namespace
