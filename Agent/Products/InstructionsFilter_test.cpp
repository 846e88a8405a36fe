// The instructions filter over documents in test code, and over blobs that a patch service names,
// served on loopback.
#include "Agent/Products/InstructionsFilter.h"

#include <gtest/gtest.h>

#include <functional>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

using AgentTest::ParseObject;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

std::string Text(const ::Json::Object& object) {
    return ::Json::Write(::Json::Element(object));
}
// A JSON text in the writer's layout, for comparing with what it writes.
std::string Text(const char* json) {
    return Text(ParseObject(json));
}
std::string Text(const std::string& json) {
    return Text(json.c_str());
}

TEST(InstructionsFilterTest, FilterTable) {
    const struct {
        const char* document;
        std::vector<std::string> words;
        const char* expected;
    } cases[] = {
        // Without "all" the root config stands, whatever the words.
        {R"({"config": {"a": 1}, "mac": {"config": {"a": 2}}})", {"mac"}, R"({"a":1})"},
        {R"({"mac": {"config": {"a": 2}}})", {"mac"}, R"({})"},
        // Words are lower-cased; branch names are matched as they stand.
        {R"({"all": {}, "mac": {"config": {"m": 1}}, "Mac": {"config": {"M": 1}}})", {"Mac"}, R"({"m":1})"},
        // The deeper match is merged later and wins.
        {R"({"all": {"config": {"a": 1}, "mac": {"config": {"a": 2}}}})", {"mac"}, R"({"a":2})"},
        // Arrays join, the earlier found first.
        {R"({"all": {"config": {"l": [1]}}, "media": {"config": {"l": [2, 3]}}})", {}, R"({"l":[1,2,3]})"},
        // The walk descends only into matched branches.
        {R"({"all": {}, "other": {"mac": {"config": {"a": 1}}}})", {"mac"}, R"({})"},
        {R"({"all": {}, "platform": {"mac": {"config": {"a": 1}}, "win": {"config": {"b": 1}}}})",
         {"mac"},
         R"({"a":1})"},
        // A later branch's scalar replaces an earlier one; a non-object branch is no branch.
        {R"({"all": {"config": {"a": 1}}, "enus": {"config": {"a": 3}}, "media": 5})",
         {"enUS"},
         R"({"a":3})"},
    };
    for (const auto& c : cases) {
        InstructionsFilter filter(c.words);
        EXPECT_EQ(Text(c.expected), Text(filter.Filter(ParseObject(c.document)))) << c.document;
    }
}

TEST(InstructionsFilterTest, MergeLetsTheFirstArgumentWinAtEveryLevel) {
    const ::Json::Object first = ParseObject(R"({"s": 1, "o": {"s": 1, "l": [1], "o": {"s": 1}}, "l": [1]})");
    const ::Json::Object second =
        ParseObject(R"({"s": 2, "o": {"s": 2, "l": [2], "o": {"s": 2, "t": 2}}, "l": [2], "k": 2})");
    EXPECT_EQ(Text(R"({"s":1,"o":{"s":1,"l":[2,1],"o":{"s":1,"t":2}},"l":[2,1],"k":2})"),
              Text(MergeJsonObjects(first, second)));
    // A value of another kind is replaced whole.
    EXPECT_EQ(Text(R"({"x":[1]})"),
              Text(MergeJsonObjects(ParseObject(R"({"x": [1]})"), ParseObject(R"({"x": 5})"))));
    EXPECT_EQ(Text(R"({"x":{"a":1}})"),
              Text(MergeJsonObjects(ParseObject(R"({"x": {"a": 1}})"), ParseObject(R"({"x": [5]})"))));
}

std::string Hex(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return DigestText(digest);
}

class InstructionsRunTest : public ::testing::Test {
protected:
    // The patch service names the two blobs; each is served under its digest's name.
    void Serve(const std::string& install, const std::string& game) {
        Name(service_.Url("/blobs") + ";" + Hex(install) + ";" + Hex(game));
        service_.On("/blobs/t2_install_" + Hex(install) + ".blob", Reply::Text(install));
        service_.On("/blobs/t2_game_" + Hex(game) + ".blob", Reply::Text(game));
    }
    void Name(const std::string& blobLine) {
        service_.On("/patch", Reply::Text("<r><record program=\"T2\" component=\"blob\">" + blobLine +
                                          "</record></r>"));
    }

    AgentTest::ScopedLogFolder logs_;
    TestHttpServer service_;
};

TEST_F(InstructionsRunTest, BothBlobsMergeWithTheInstallBlobWinning) {
    Serve(R"({"all": {"config": {"a": 1, "shared": "install"}}})",
          R"({"all": {"config": {"b": 2, "shared": "game"}}, "enus": {"config": {"c": 3}},
              "dede": {"config": {"d": 4}}})");
    InstructionsFilter filter(service_.Url("/patch"), "T2", {"enUS"});
    ::Json::Object out;
    int32_t error = 0;
    ASSERT_TRUE(filter.Run(&out, &error));
    EXPECT_EQ(Text(R"({"b":2,"shared":"install","c":3,"a":1,"patch_url":")" + service_.Url("/patch") + "\"}"),
              Text(out));
}

TEST_F(InstructionsRunTest, APatchUrlOfTheBlobsIsKept) {
    Serve(R"({"config": {"patch_url": "http://theirs/"}})", R"({"config": {}})");
    ::Json::Object out;
    int32_t error = 0;
    ASSERT_TRUE(InstructionsFilter(service_.Url("/patch"), "T2", {}).Run(&out, &error));
    EXPECT_EQ("http://theirs/", out.Find("patch_url")->AsString());
}

TEST_F(InstructionsRunTest, FailuresAnswerFalseAndLeaveTheOutputAlone) {
    const std::string empty = R"({"config": {}})";
    const struct {
        const char* name;
        const char* path;
        std::function<void()> serve;
        int32_t code;  // -1: the code stays as it was
    } cases[] = {
        {"no answer", "/nothing", [] {}, 2211},
        {"a digest part that is no digest", "/patch",
         [&] { Name(service_.Url("/blobs") + ";x;" + Hex(empty)); }, 2211},
        {"game blob gone", "/patch",
         [&] {
             Serve(empty, empty);
             service_.On("/blobs/t2_game_" + Hex(empty) + ".blob", Reply::Text("gone", 404));
         },
         2211},
        {"game blob not JSON", "/patch", [&] { Serve(empty, "not json"); }, -1},
    };
    for (const auto& c : cases) {
        c.serve();
        ::Json::Object out = ParseObject(R"({"kept": true})");
        int32_t error = 7;
        EXPECT_FALSE(InstructionsFilter(service_.Url(c.path), "T2", {}).Run(&out, &error)) << c.name;
        EXPECT_EQ(c.code >= 0 ? c.code : 2211, error) << c.name;  // the fetch before the parse set 2211
        EXPECT_EQ(Text(R"({"kept":true})"), Text(out)) << c.name;
    }
    // Without a product nothing is asked and the code is untouched.
    int32_t error = 7;
    ::Json::Object out;
    EXPECT_FALSE(InstructionsFilter(service_.Url("/patch"), "", {}).Run(&out, &error));
    EXPECT_EQ(7, error);
}

TEST(InstructionsBlobsTest, BlobUrlsNeedADigest) {
    InstructionsVersioner versioner("http://127.0.0.1:9/patch", "T2");
    std::string install, game;
    int32_t error = 0;
    EXPECT_FALSE(InstructionsFilter::FetchBlobs(versioner, &install, &game, &error));
    EXPECT_EQ(2211, error);  // no install blob named
    versioner.installBlobUrl = "http://127.0.0.1:9/t2_install.blob";
    EXPECT_FALSE(InstructionsFilter::FetchBlobs(versioner, &install, &game, &error));
    EXPECT_EQ(2214, error);
}

}  // namespace
}  // namespace Agent
