#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/Bundle.h"

namespace fs = std::filesystem;
using namespace Vexmoor::Platform::Foundation;

namespace {

// A property list as other tools write it: doctype, comments, entities, every value kind.
constexpr char kInfoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- a comment -->
	<key>CFBundleExecutable</key>
	<string>Runner</string>
	<key>Escaped &amp; &lt;text&gt;</key>
	<string>a&#10;b &#x263A; caf&#233;</string>
	<key>Count</key>
	<integer>-17</integer>
	<key>Big</key>
	<integer>18446744073709551615</integer>
	<key>Ratio</key>
	<real>0.5</real>
	<key>On</key>
	<true/>
	<key>Off</key>
	<false/>
	<key>When</key>
	<date>2010-05-01T12:00:00Z</date>
	<key>Blob</key>
	<data>
	AAEC
	/w==
	</data>
	<key>List</key>
	<array>
		<string></string>
		<dict/>
		<array/>
	</array>
</dict>
</plist>
)";

TEST(PropertyList, ReadsEveryKindOfValue) {
    std::string error;
    const auto plist = ParsePropertyList(kInfoPlist, &error);
    ASSERT_TRUE(plist) << error;
    ASSERT_TRUE(plist->Is(PlistValue::Kind::Dictionary));
    ASSERT_EQ(plist->members().size(), 10u);
    EXPECT_EQ(plist->members()[0].first, "CFBundleExecutable");
    EXPECT_EQ(*plist->FindString("CFBundleExecutable"), "Runner");
    EXPECT_EQ(*plist->FindString("Escaped & <text>"), "a\nb \u263A caf\u00E9");
    EXPECT_EQ(plist->Find("Count")->integer(), -17);
    EXPECT_EQ(static_cast<uint64_t>(plist->Find("Big")->integer()), UINT64_MAX);
    EXPECT_EQ(plist->Find("Ratio")->real(), 0.5);
    EXPECT_TRUE(plist->Find("On")->boolean());
    EXPECT_FALSE(plist->Find("Off")->boolean());
    EXPECT_EQ(plist->Find("When")->text(), "2010-05-01T12:00:00Z");
    EXPECT_EQ(plist->Find("Blob")->data(), (std::vector<uint8_t>{0, 1, 2, 0xFF}));
    const PlistValue* list = plist->Find("List");
    ASSERT_EQ(list->items().size(), 3u);
    EXPECT_TRUE(list->items()[0].Is(PlistValue::Kind::String));
    EXPECT_TRUE(list->items()[1].Is(PlistValue::Kind::Dictionary));
    EXPECT_TRUE(list->items()[2].Is(PlistValue::Kind::Array));
    EXPECT_EQ(plist->FindString("Count"), nullptr);  // not a string
    EXPECT_EQ(plist->Find("missing"), nullptr);
}

TEST(PropertyList, WritesTheExpectedText) {
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("/Apps/Game.app", PlistValue::String("a\nb & <c>"));
    dict.Set("n", PlistValue::Integer(5));
    PlistValue list = PlistValue::Array();
    list.Append(PlistValue::Boolean(true));
    list.Append(PlistValue::Data({0, 1, 2, 0xFF}));
    dict.Set("list", std::move(list));
    EXPECT_EQ(WritePropertyList(dict),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>/Apps/Game.app</key>\n"
              "\t<string>a\nb &amp; &lt;c&gt;</string>\n"
              "\t<key>n</key>\n"
              "\t<integer>5</integer>\n"
              "\t<key>list</key>\n"
              "\t<array>\n"
              "\t\t<true/>\n"
              "\t\t<data>AAEC/w==</data>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, RoundTripsThroughTheWriter) {
    const auto plist = ParsePropertyList(kInfoPlist);
    ASSERT_TRUE(plist);
    const auto again = ParsePropertyList(WritePropertyList(*plist));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *plist);

    // Carriage returns and base64 tails of every length survive.
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("cr", PlistValue::String("a\r\nb"));
    for (size_t n = 0; n < 5; ++n)
        dict.Set("d" + std::to_string(n), PlistValue::Data(std::vector<uint8_t>(n, 0xA5)));
    const auto back = ParsePropertyList(WritePropertyList(dict));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, dict);
}

TEST(PropertyList, SetReplacesAndRemoveDeletes) {
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("a", PlistValue::String("1"));
    dict.Set("b", PlistValue::String("2"));
    dict.Set("a", PlistValue::String("3"));
    ASSERT_EQ(dict.members().size(), 2u);
    EXPECT_EQ(dict.members()[0].second.text(), "3");
    EXPECT_TRUE(dict.Remove("a"));
    EXPECT_FALSE(dict.Remove("a"));
    EXPECT_EQ(dict.members().size(), 1u);
}

TEST(PropertyList, RefusesDamagedInput) {
    const char* cases[] = {
        "",
        "<plist>",
        "<plist><dict><key>a</key></dict></plist>",        // key without value
        "<plist><dict><string>x</string></dict></plist>",  // value without key
        "<plist><dict><key>a</key><key>b</key></dict></plist>",
        "<plist><array><key>a</key></array></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999999</integer></plist>",
        "<plist><real>fast</real></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><string>a<b/></string></plist>",
        "<plist><thing/></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><array>text</array></plist>",
        "<plist></plist>",
        "<plist><string>&undefined;</string></plist>",
    };
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        std::string error;
        EXPECT_FALSE(ParsePropertyList(xml, &error));
        EXPECT_FALSE(error.empty());
    }
    // Deep nesting fails cleanly instead of exhausting the stack.
    std::string deep = "<plist>";
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    EXPECT_FALSE(ParsePropertyList(deep));
}

class FoundationFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "foundation-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FoundationFiles, WritesFilesWholeWithTheirMode) {
    const fs::path path = dir_ / "args.plist";
    PlistValue dict = PlistValue::Dictionary();
    dict.Set("k", PlistValue::String("v"));
    ASSERT_TRUE(WritePropertyListFile(path.string(), dict, 0600));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto back = ReadPropertyListFile(path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, dict);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_FALSE(ReadPropertyListFile((dir_ / "missing").string()));
    EXPECT_FALSE(WritePropertyListFile((dir_ / "no/such/folder/x.plist").string(), dict));
}

TEST_F(FoundationFiles, FindsABundlesExecutable) {
    const fs::path bundle = dir_ / "Game.app";
    fs::create_directories(bundle / "Contents/MacOS");
    EXPECT_EQ(GetBundleExecutablePath(bundle.string()), "");  // no Info.plist
    PlistValue info = PlistValue::Dictionary();
    info.Set("CFBundleExecutable", PlistValue::String("Game"));
    ASSERT_TRUE(WritePropertyListFile((bundle / "Contents/Info.plist").string(), info));
    EXPECT_EQ(GetBundleExecutablePath(bundle.string()), "");  // executable missing
    std::ofstream(bundle / "Contents/MacOS/Game") << "#!/bin/sh\n";
    EXPECT_EQ(GetBundleExecutablePath(bundle.string() + "/"), (bundle / "Contents/MacOS/Game").string());
    info.Set("CFBundleExecutable", PlistValue::String("../../../escape"));
    ASSERT_TRUE(WritePropertyListFile((bundle / "Contents/Info.plist").string(), info));
    EXPECT_EQ(GetBundleExecutablePath(bundle.string()), "");

    EXPECT_EQ(GetBundlePathForExecutable("/x/Game.app/Contents/MacOS/Game"), "/x/Game.app");
    EXPECT_EQ(GetBundlePathForExecutable("/usr/bin/true"), "/usr/bin/true");
    EXPECT_EQ(GetBundlePathForExecutable("/Contents/MacOS/Game"), "/Contents/MacOS/Game");
    EXPECT_FALSE(GetMainBundlePath().empty());
}

}  // namespace
