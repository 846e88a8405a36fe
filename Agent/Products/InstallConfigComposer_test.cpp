// The configuration composer over instruction blobs named by a patch service in test code.
#include "Agent/Products/InstallConfigComposer.h"

#include <gtest/gtest.h>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

using AgentTest::ParseObject;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// The digest as text, in the form used both in the patch record and in the blob's file name.
std::string Hex(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return DigestText(digest);
}

// Serve may be called again within a test; the later reply for /patch then names the new pair of
// blobs.
class ComposerTest : public ::testing::Test {
protected:
    // The patch service names the two blobs; each is served under its digest's name.
    void Serve(const std::string& install, const std::string& game) {
        // The record holds the base URL, the install digest and the game digest, separated by
        // semicolons. The blob names below start with the program in lower case, so "T2" is looked
        // for as t2_install_ and t2_game_.
        service_.On("/patch",
                    Reply::Text("<r><record program=\"T2\" component=\"blob\">" + service_.Url("/blobs") +
                                ";" + Hex(install) + ";" + Hex(game) + "</record></r>"));
        service_.On("/blobs/t2_install_" + Hex(install) + ".blob", Reply::Text(install));
        service_.On("/blobs/t2_game_" + Hex(game) + ".blob", Reply::Text(game));
    }

    AgentTest::ScopedLogFolder logs_;
    TestHttpServer service_;
};

TEST_F(ComposerTest, TheTwoBlobsAreComposedAndMerged) {
    Serve(R"({"config": {"a": 1, "shared": "install"}})",
          R"({"all": {"config": {"b": 2, "shared": "game"}}, "enus": {"config": {"c": 3}},
              "dede": {"config": {"d": 4}}})");
    // "enUS" selects the section "enus" despite the different case. "dede" is not among the data
    // sets, so its "d" must not appear in the result.
    InstallConfigComposer composer(service_.Url("/patch"), "T2", {"enUS"});
    ::Json::Object out;
    ASSERT_EQ(0, composer.ComposeFromInstructions(&out));
    EXPECT_EQ(1, out.Find("a")->AsNumber());
    EXPECT_EQ(2, out.Find("b")->AsNumber());
    EXPECT_EQ(3, out.Find("c")->AsNumber());
    EXPECT_EQ(nullptr, out.Find("d"));
    EXPECT_EQ("install", out.Find("shared")->AsString());  // the install blob wins
    // Neither blob has a patch_url, so the composer's own is filled in.
    EXPECT_EQ(service_.Url("/patch"), out.Find("patch_url")->AsString());
}

TEST_F(ComposerTest, APatchUrlOfTheBlobsIsKept) {
    // Only the install blob names a patch URL, and it must survive the step that otherwise fills
    // in the composer's.
    Serve(R"({"config": {"patch_url": "http://theirs/"}})", R"({"config": {}})");
    InstallConfigComposer composer(service_.Url("/patch"), "T2", {});
    ::Json::Object out;
    ASSERT_EQ(0, composer.ComposeFromInstructions(&out));
    EXPECT_EQ("http://theirs/", out.Find("patch_url")->AsString());
}

TEST_F(ComposerTest, FailuresPassTheirCodeOn) {
    ::Json::Object out;
    // The same object goes through each failing run below, so one check at the end covers them
    // all.
    out["kept"] = ::Json::Element(true);
    {
        InstallConfigComposer composer(service_.Url("/nothing"), "T2", {});
        EXPECT_EQ(2211, composer.ComposeFromInstructions(&out));  // 404: no blobs named
    }
    service_.On("/noblobs", Reply::Text("<r></r>"));
    EXPECT_EQ(2211, InstallConfigComposer(service_.Url("/noblobs"), "T2", {}).ComposeFromInstructions(&out));
    // The game blob is found under its correct digest, so the failure comes from its content
    // alone.
    Serve(R"({"config": {}})", "not json");
    EXPECT_EQ(2211, InstallConfigComposer(service_.Url("/patch"), "T2", {}).ComposeFromInstructions(&out));
    Serve(R"({"config": {}})", R"({"config": {}})");
    // Both blobs have the same text and therefore the same digest; only the game blob's path is
    // answered anew with 404, leaving the install blob available.
    service_.On("/blobs/t2_game_" + Hex(R"({"config": {}})") + ".blob", Reply::Text("gone", 404));
    EXPECT_EQ(2211, InstallConfigComposer(service_.Url("/patch"), "T2", {}).ComposeFromInstructions(&out));
    EXPECT_TRUE(out.Find("kept") != nullptr);  // a failed composition leaves the output alone
}

TEST(ComposerSources, ASourceIsComposedOverTheDataSets) {
    const ::Json::Object source =
        ParseObject(R"({"all": {"config": {"x": 1}}, "frfr": {"config": {"y": 2}}})");
    // Without data sets only the "all" section is taken, so "y" is absent; "frFR" brings in "frfr"
    // and with it "y".
    EXPECT_EQ(nullptr, InstallConfigComposer().Compose(source).Find("y"));
    EXPECT_NE(nullptr, InstallConfigComposer({"frFR"}).Compose(source).Find("y"));
}

}  // namespace
}  // namespace Agent
