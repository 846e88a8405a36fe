/*
 * Drives the streaming manifest operation, and the engine's start-up that writes the same text,
 * against a local HTTP server which plays the patch service and serves the server list. The
 * fixture points symbols, parameters and product rules at that server, and its handler keeps the
 * posted bodies, so a test can check both the text produced and whether the service was asked at
 * all. Run takes an operation through the stages in the order the journal needs. The manifest
 * text, journal, symbols and installer state belong to the process, so the fixture and several
 * tests reset them between uses.
 */
#include "Agent/AgentInstaller/Source/Operations/StreamingManifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "Packages/Version/ComponentRegistry.h"
#include "System/Hash/MD5.h"

namespace {

using installer_test::ReadFile;
using installer_test::TempDir;
using Vexmoor::URL::TestSupport::CapturedRequest;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// The digest the fake patch service names by default. It comes back in the file name on the
// expected manifest_partial line; a test that needs another one sets digest_ before the request is
// made.
const std::string kManifestDigest = "FEDCBA9876543210FEDCBA9876543210";

// Product rules whose one difference from the base is that they have a component registry. The
// registry is borrowed, not owned: the fixture's registry_ has to live as long as these rules can
// be asked for it.
class RulesWithRegistry : public BaseProductSpecific {
public:
    explicit RulesWithRegistry(Version::ComponentRegistry* registry) : registry_(registry) {}
    Version::ComponentRegistry* GetGameDataLayout() override { return registry_; }

private:
    Version::ComponentRegistry* registry_;
};

class StreamingManifest : public script_test::ScriptTest {
protected:
    // The table test also calls this again after each case, to undo what the case changed. The
    // cache has to be emptied here, or a test would get the text built by an earlier one and never
    // reach the server.
    void SetUp() override {
        ScriptTest::SetUp();
        ClearStreamingManifestCache();
        ::mkdir(Game().c_str(), 0755);
        GetConflictManager().AddRoot(Game() + "/", false);
        GetInstallerState().targetPath = InstallerUtil::ToInstallerPath(Game() + "/");
        GetInstallerState().currentPass = 1;
        SetProductSpecifics(std::make_unique<RulesWithRegistry>(&registry_));
        GetSymbols().Set("LdapPatchUrl", server_.Url("/patch").c_str());
        // Longer than the code in the request on purpose: the posted record carries program
        // "WoWX", the first four characters, and the reply below answers under that shorter code.
        GetSymbols().Set("LdapProductCode", "WoWXtra");
        GetSymbols().Set("LdapProductVariant", "retail");
        SetInstallerParameter("enUS", 14);
        ServeServers({{"alpha", "http://one.example/data"}, {"beta", "http://two.example/"}});
        // The handler builds its reply at request time, so a test may change digest_ after SetUp
        // and still see it used. In the reply, the instructions address, the digest and the number
        // 77 end up in the manifest; the record for "Orvl" is there to be passed over.
        server_.On("/patch", [this](const CapturedRequest& request) {
            std::lock_guard<std::mutex> hold(lock_);
            posts_.push_back(request.body);
            const std::string digest = digest_;
            std::string body = "<r><record program=\"Orvl\" component=\"Win\">1</record>";
            for (const char* locale : {"enUS", "frFR"})
                body += std::string("<record program=\"WoWX\" component=\"") + locale + "\">" +
                        server_.Url("/instructions.xml") + ";0123456789ABCDEF0123456789ABCDEF;" + digest +
                        ";77</record>";
            return Reply::Text(body + "</r>");
        });
    }
    void TearDown() override {
        ClearStreamingManifestCache();
        ScriptTest::TearDown();
    }

    std::string Game() const { return dir_.File("Game"); }
    // Values go into the document unescaped, which lets a case pass character references such as
    // "&#10;" and have the XML parser turn them into real line ends. A later call replaces the
    // document served before.
    void ServeServers(const std::vector<std::pair<std::string, std::string>>& servers) {
        std::string document = "<instructions><version product=\"WoWX\">";
        for (const auto& [id, url] : servers) document += "<server id=\"" + id + "\" url=\"" + url + "\" />";
        server_.On("/instructions.xml", Reply::Text(document + "</version></instructions>"));
    }
    // Returns a copy made under the lock, because the server's handler adds to the list while it
    // holds the same lock.
    std::vector<std::string> Posts() {
        std::lock_guard<std::mutex> hold(lock_);
        return posts_;
    }

    // Adds the null that ends the name and value list, then hands the created operation to the
    // caller as its owner. The cast holds because Create makes this very type.
    std::unique_ptr<CreateStreamingManifest> Make(std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        FileOperation* op = nullptr;
        EXPECT_FALSE(CreateStreamingManifest::Create(&op, attributes.data()).IsFailure());
        return std::unique_ptr<CreateStreamingManifest>(static_cast<CreateStreamingManifest*>(op));
    }
    // Validation, conflict check, the journal's creation, Execute and the commit; Execute's status.
    InstallerStatus Run(CreateStreamingManifest& op) {
        EXPECT_EQ(op.Validate().Severity(), kSeverityOk);
        EXPECT_EQ(op.CalculateDiskSpaceAndInstallDuration().Severity(), kSeverityOk);
        EXPECT_EQ(op.ConflictCheck().Severity(), kSeverityOk);
        ConflictManager::StatusList statuses;
        // The journal must make its working files before Execute, which writes the text at the
        // working path. Only the commit two lines below puts the file at its final path, so a test
        // can read it there after Run and not earlier.
        EXPECT_TRUE(GetConflictManager().CreateAll(statuses));
        const InstallerStatus executed = op.Execute();
        EXPECT_TRUE(GetConflictManager().ResolveConflicts(statuses));
        return executed;
    }

    TempDir dir_;
    TestHttpServer server_;
    Version::ComponentRegistry registry_{0};
    std::mutex lock_;
    std::vector<std::string> posts_;
    std::string digest_ = kManifestDigest;
};

TEST_F(StreamingManifest, WritesTheTextThePatchServiceNames) {
    auto op = Make({"path", "Data\\Game.mfil"});
    const InstallerStatus s = Run(*op);
    ASSERT_EQ(s.Severity(), kSeverityOk) << s.Message();
    // "alpha" is served without a final slash and gains one here, while "beta" already has it and
    // stays as it is. The product code appears in lower case in the partial's name, and the last
    // line has no line end.
    const std::string expected =
        "version=2\r\n"
        "server=alpha\r\n\tlocation=http://one.example/data/\r\n"
        "server=beta\r\n\tlocation=http://two.example/\r\n"
        "manifest_partial=wowx-77-" +
        kManifestDigest + ".mfil";
    EXPECT_EQ(ReadFile(Game() + "/Data/Game.mfil"), expected);
    // The text is 167 bytes long, yet the write counts as one whole block of 4096. The 2048 below
    // is the separate figure set by the disk space stage.
    EXPECT_EQ(GetInstallerState().bytesWritten, 4096u);
    EXPECT_EQ(op->diskSpace, 2048u);

    const std::vector<std::string> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    const size_t first = posts[0].find("<record program=\"Orvl\" component=\"Win\" version=\"1\" />");
    const size_t second = posts[0].find("<record program=\"Viza\" component=\"cdn\" version=\"1\" />");
    const size_t third = posts[0].find("<record program=\"WoWX\" component=\"enUS\" version=\"retail\" />");
    // Only the last position needs this check. If the first or second record were missing, its
    // position would be npos, the largest value, and one of the comparisons below would fail; a
    // missing third would let "second < third" pass.
    ASSERT_NE(third, std::string::npos) << posts[0];
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    // A second manifest of the run takes the same text without asking again.
    ServeServers({{"other", "http://three.example/"}});
    auto again = Make({"path", "Again.mfil"});
    ASSERT_EQ(Run(*again).Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(Game() + "/Again.mfil"), expected);
    EXPECT_EQ(Posts().size(), 1u);
}

// Without a manifest beside the bootstrap, the run writes the one the patch service names into its
// temporary folder and starts streaming storage from it.
TEST_F(StreamingManifest, TheRunWritesItsOwnManifestFromThePatchService) {
    // The partial manifest is named by its digest: served with the bytes that digest names.
    const std::string partial = "version=2\r\n";
    // The digest is computed from the served bytes and written as 32 upper-case hex digits,
    // because the handler sends it in the reply and the partial's address below is built from it.
    uint8_t digest[16];
    MD5Digest(partial.data(), partial.size(), digest);
    digest_.clear();
    for (uint8_t b : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        digest_ += pair;
    }
    ServeServers({{"alpha", server_.Url("/data")}});
    server_.On("/data/wowx-77-" + digest_ + ".mfil", Reply::Text(partial));
    ::mkdir(dir_.File("boot").c_str(), 0755);
    ::mkdir(dir_.File("temporary").c_str(), 0755);
    // The folder exists but holds no manifest, which is the condition that sends start-up to the
    // patch service.
    GetInstallerRunPaths().bootstrapFolder = InstallerUtil::ToInstallerPath(dir_.File("boot") + "/");
    InstallerDataFolders folders = GetInstallerDataFolders();
    SetInstallerDataFolders({folders.applicationFolder, folders.language, dir_.File("temporary") + "/"});
    const InstallerStatus started = InitializeStreamingFromManifest();
    const std::string written = ReadFile(dir_.File("temporary/Installer.mfil"));
    EXPECT_NE(written.find("manifest_partial=wowx-77-" + digest_ + ".mfil"), std::string::npos) << written;
    EXPECT_NE(written.find("server=alpha"), std::string::npos) << written;
    EXPECT_EQ(Posts().size(), 1u);
    // Whether streaming storage comes up on this small partial is left open. If it does, the run
    // must have noted that it started it, and the test shuts it down; if it does not, the start
    // must have reported an error. The written manifest is checked in both cases.
    if (Vexmoor::Streaming::IsInitialized()) {
        EXPECT_TRUE(GetInstallerRunPaths().startedStreaming);
        Vexmoor::Streaming::ShutdownStreaming();
    } else {
        EXPECT_GE(started.Severity(), kSeverityError);
    }
    // These settings outlive the fixture, so the test puts them back by hand. The checks above are
    // EXPECTs, so a failed one does not skip this step.
    GetInstallerRunPaths().startedStreaming = false;
    GetInstallerRunPaths().bootstrapFolder.clear();
    SetInstallerDataFolders(folders);
}

// Checks the rounding at its edges: 100 bytes count as one block, 4096 still as one, and 4097 as
// two.
TEST_F(StreamingManifest, WrittenBytesCountInWholeBlocks) {
    digest_ = "d";  // a short text, so that 100 bytes can be reached
    ServeServers({{"s", "http://one.example/"}});
    std::string text;
    ASSERT_EQ(CreateStreamingManifest::GetStreamingManifestContents(text).Severity(), kSeverityOk);
    const size_t base = text.size();
    const struct {
        size_t length;
        uint64_t counted;
    } cases[] = {{100, 4096}, {4096, 4096}, {4097, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ClearStreamingManifestCache();
        // The server's name pads the text to the wanted length. With a one-letter name the text
        // has 83 bytes, so for 100 the name gets 100 - 83 + 1 = 18 letters and the text 82 + 18.
        // The default digest would make the base 114, above 100, and the unsigned subtraction
        // would wrap.
        ServeServers({{std::string(c.length - base + 1, 's'), "http://one.example/"}});
        GetInstallerState().bytesWritten = 0;
        GetConflictManager().Clear();
        GetConflictManager().AddRoot(Game() + "/", false);
        const std::string name = "Game" + std::to_string(c.length) + ".mfil";
        auto op = Make({"path", name.c_str()});
        ASSERT_EQ(Run(*op).Severity(), kSeverityOk);
        EXPECT_EQ(ReadFile(Game() + "/" + name).size(), c.length);
        EXPECT_EQ(GetInstallerState().bytesWritten, c.counted);
    }
}

// With neither the parameter nor the product data naming a locale, the call fails before anything
// is posted and leaves the caller's text alone. The failure is not kept either: once the product
// data has a locale, the next call asks the service and succeeds.
TEST_F(StreamingManifest, TheLocaleFallsBackToTheProductData) {
    SetInstallerParameter("", 14);
    std::string text = "untouched";
    const InstallerStatus failed = CreateStreamingManifest::GetStreamingManifestContents(text);
    EXPECT_EQ(failed.Severity(), kSeverityError);
    EXPECT_EQ(failed.Code(), kCodeNone);
    EXPECT_NE(
        failed.Message().find("ContactTechSupport (CreateStreamingManifest::GetStreamingManifestContents)"),
        std::string::npos)
        << failed.Message();
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(Posts().empty());

    GetInstallerProductData().Set("ProductLocaleCode", "frFR");
    ASSERT_EQ(CreateStreamingManifest::GetStreamingManifestContents(text).Severity(), kSeverityOk);
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_NE(Posts()[0].find("component=\"frFR\" version=\"retail\""), std::string::npos);
}

TEST_F(StreamingManifest, ValidationNeedsAPathAndAPatchService) {
    EXPECT_EQ(Make({})->Validate().Message(),
              "Streaming manifest path for \"\" not specified. ContactTechSupport "
              "(CreateStreamingManifest::Validate)");
    GetSymbols().RemoveWorking("LdapPatchUrl");
    const InstallerStatus s = Make({"path", "Game.mfil"})->Validate();
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Code(), kCodeNone);
    EXPECT_NE(s.Message().find("(CreateStreamingManifest::Validate)"), std::string::npos);
}

TEST_F(StreamingManifest, AnOptionalManifestPassesAnyConflict) {
    ::mkdir((Game() + "/Taken.mfil").c_str(), 0755);
    const InstallerStatus strict = Make({"path", "Taken.mfil"})->ConflictCheck();
    EXPECT_GE(strict.Severity(), kSeverityWarning);
    GetConflictManager().Clear();
    GetConflictManager().AddRoot(Game() + "/", false);
    const InstallerStatus optional = Make({"path", "Taken.mfil", "optional", "1"})->ConflictCheck();
    EXPECT_EQ(optional.Severity(), kSeverityOk);
    EXPECT_EQ(optional.Code(), kCodeNone);
}

TEST_F(StreamingManifest, RepliesThatWouldAddLinesAndOtherAddressesAreRefused) {
    // Each case breaks one thing and expects an error with no text. "posts" tells where the
    // refusal falls: a bad server list is only seen after the patch service has answered, while a
    // wrong address or missing rules stop the call before it asks.
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool posts;
    } cases[] = {
        {"a server name with a line end",
         [this] {
             // The references decode to a carriage return and line feed, which would end the
             // name's line and start a second "server=" line in the manifest.
             ServeServers({{"a&#13;&#10;server=evil", "http://one.example/"}});
         },
         true},
        {"a location with a line feed",
         [this] {
             ServeServers({{"a", "http://one.example/&#10;x"}});
         },
         true},
        {"a service that is not on the web", [] { GetSymbols().Set("LdapPatchUrl", "file:///etc/passwd"); },
         false},
        {"no component registry", [] { SetProductSpecifics(std::make_unique<BaseProductSpecific>()); },
         false},
        {"no product rules", [] { SetProductSpecifics(nullptr); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The posts pile up over the cases, since SetUp does not empty the list, so each case
        // compares with the count before it.
        const size_t before = Posts().size();
        c.arrange();
        std::string text;
        EXPECT_EQ(CreateStreamingManifest::GetStreamingManifestContents(text).Severity(), kSeverityError);
        EXPECT_EQ(text, "");
        EXPECT_EQ(Posts().size() > before, c.posts);
        SetUp();
    }
}

TEST_F(StreamingManifest, WriteManifestFileCreatesWhenAsked) {
    const std::string path = InstallerUtil::ToInstallerPath(Game() + "/Installer.mfil");
    EXPECT_EQ(WriteManifestFile(path, "text", false).Severity(), kSeverityError) << "no file to open";
    EXPECT_EQ(WriteManifestFile(path, "longer text", true).Severity(), kSeverityOk);
    // Writing a shorter text over a longer one shows that `create` empties the file first.
    // Otherwise "short" over "longer text" would leave "shortr text".
    EXPECT_EQ(WriteManifestFile(path, "short", true).Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(Game() + "/Installer.mfil"), "short");
}

}  // namespace
