#include "Packages/Version/FileVersion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A temporary folder holding bundles with hand-written Info.plist files.
class BundleFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "versiontestXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // A bundle whose dictionary holds the given raw XML members.
    std::string MakeBundle(const std::string& name, const std::string& members) {
        const std::string bundle = root_ + "/" + name;
        std::filesystem::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << members << "</dict>\n</plist>\n";
        return bundle;
    }
    static std::string Key(const char* key, const char* text) {
        return std::string("<key>") + key + "</key><string>" + text + "</string>\n";
    }

    std::string root_;
};

TEST_F(BundleFolder, ReadBundleVersionTakesOwnKeyThenBundleVersion) {
    struct Case {
        const char* name;
        std::string members;
        bool ok;
        int32_t expected[4];
    };
    const Case cases[] = {
        {"own.app", Key("VexmoorFileVersion", "2.1.0.55") + Key("CFBundleVersion", "9"), true, {2, 1, 0, 55}},
        {"plain.app", Key("CFBundleVersion", "1234"), true, {1234, 0, 0, 0}},
        // Two numbers of the own key stay where the bundle version does not reach.
        {"partial.app", Key("VexmoorFileVersion", "1.2") + Key("CFBundleVersion", "7"), true, {7, 2, 0, 0}},
        {"nodigits.app", Key("CFBundleVersion", "beta"), false, {0, 0, 0, 0}},
        {"none.app", Key("CFBundleName", "x"), false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = MakeBundle(c.name, c.members);
        int32_t parts[4] = {-5, -5, -5, -5};
        EXPECT_EQ(Version::ReadBundleVersion(bundle.c_str(), parts), c.ok);
        EXPECT_TRUE(std::equal(parts, parts + 4, c.expected));
    }
}

TEST_F(BundleFolder, MissingBundleAndBackSlashes) {
    int32_t parts[4] = {9, 9, 9, 9};
    EXPECT_FALSE(Version::ReadBundleVersion((root_ + "/missing.app").c_str(), parts));
    EXPECT_EQ(parts[0], 0);
    const std::string bundle = MakeBundle("slash.app", Key("CFBundleVersion", "3.4.5.6"));
    std::string windowsStyle = bundle;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    EXPECT_TRUE(Version::ReadBundleVersion(windowsStyle.c_str(), parts));
    EXPECT_EQ(parts[3], 6);
}

TEST_F(BundleFolder, GetFileVersionWritesOnlyOnSuccess) {
    Version::FileVersion version(1, 1, 1, 1);
    EXPECT_FALSE(Version::GetFileVersion((root_ + "/missing.app").c_str(), &version));
    EXPECT_EQ(version, Version::FileVersion(1, 1, 1, 1));
    EXPECT_FALSE(Version::GetFileVersion("", &version));
    EXPECT_FALSE(Version::GetFileVersion(root_.c_str(), nullptr));
    const std::string bundle = MakeBundle("v.app", Key("VexmoorFileVersion", "4.3.2.1"));
    EXPECT_TRUE(Version::GetFileVersion(bundle, &version));
    EXPECT_EQ(version.ToString(), "4.3.2.1");

    int32_t parts[4] = {7, 7, 7, 7};
    EXPECT_FALSE(Version::GetFileVersionParts((root_ + "/missing.app").c_str(), parts));
    EXPECT_EQ(parts[0], 7);
    EXPECT_TRUE(Version::GetFileVersionParts(bundle.c_str(), nullptr));
}

TEST_F(BundleFolder, FormattingNeedsRoomAndReportsTheRead) {
    const std::string missing = root_ + "/missing.app";
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(Version::FormatFileVersion(missing.c_str(), buffer, 23));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_FALSE(Version::FormatFileVersion(missing.c_str(), buffer, 24));
    EXPECT_STREQ(buffer, "0.0.0.0");

    const std::string bundle = MakeBundle("b.app", Key("VexmoorFileVersion", "10.20.30.40"));
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(Version::PrintFileVersion(bundle.c_str(), buffer, 22));
    EXPECT_FALSE(Version::PrintFileVersion(missing.c_str(), buffer, 23));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_TRUE(Version::PrintFileVersion(bundle.c_str(), buffer, 23));
    EXPECT_STREQ(buffer, "10.20.30.40");
    EXPECT_FALSE(Version::FormatBuildNumber(bundle.c_str(), buffer, 5));
    EXPECT_TRUE(Version::FormatBuildNumber(bundle.c_str(), buffer, 6));
    EXPECT_STREQ(buffer, "40");
}

TEST_F(BundleFolder, InfoPlistComponentReader) {
    std::vector<Version::ComponentRecord> records(3);
    EXPECT_FALSE(Version::ReadInfoPlistComponents((root_ + "/missing.app").c_str(), &records));
    EXPECT_TRUE(records.empty());
    const std::string test = MakeBundle("t.app", Key("VexmoorFileVersion", "0.3.0.11111"));
    ASSERT_TRUE(Version::ReadInfoPlistComponents(test.c_str(), &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program.ToString(), "DRVT");
    EXPECT_EQ(records[0].component.ToString(), "Game");
    EXPECT_EQ(records[0].location, test);
    EXPECT_EQ(records[0].version, "11111");
    const std::string retail = MakeBundle("r.app", Key("VexmoorFileVersion", "3.3.5.12340"));
    ASSERT_TRUE(Version::ReadInfoPlistComponents(retail.c_str(), &records));
    EXPECT_EQ(records[0].program.ToString(), "DRV");
}

TEST(FileVersion, ParseAndCompare) {
    struct Case {
        const char* text;
        Version::FileVersion expected;
    };
    const Case cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}}, {"1.2.3.4x", {1, 2, 3, 4}}, {"1.2.3", {}}, {"1.2.3.-4", {}}, {"", {}},
        {"a.b.c.d", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Version::ParseFileVersion(c.text), c.expected) << c.text;
    EXPECT_FALSE(Version::ParseFileVersion(nullptr).IsValid());
    EXPECT_FALSE(Version::FileVersion().IsValid());
    EXPECT_EQ(Version::FileVersion().ToString(), "-1.-1.-1.-1");

    const Version::FileVersion a(1, 2, 3, 4), b(1, 10, 0, 0);
    EXPECT_EQ(Version::FileVersion::Compare(a, b), -1);
    EXPECT_EQ(Version::FileVersion::Compare(b, a), 1);
    EXPECT_EQ(Version::FileVersion::Compare(a, a), 0);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b && a == a);
    EXPECT_TRUE(Version::FileVersion(0, 0, 0, 1) > Version::FileVersion(0, 0, 0, 0));
}

TEST(FourCC, ConstructionTextAndOrder) {
    const Version::FourCC one("M");
    EXPECT_EQ(one.ToInt(), uint32_t('M') << 24);
    EXPECT_EQ(one.ToString(), "M");
    EXPECT_EQ(Version::FourCC("Overlong").ToString(), "Over");
    EXPECT_EQ(Version::FourCC("Game").ToInt(), 0x47616D65u);
    EXPECT_TRUE(Version::FourCC("T2") < Version::FourCC("Tool"));
    // Unsigned order: a high byte sorts after ASCII.
    EXPECT_TRUE(Version::FourCC("zzzz") < Version::FourCC('\x80', 0, 0, 0));
    EXPECT_TRUE(Version::FourCC('e', 'n', 'U', 'S') == Version::FourCC("enUS"));

    EXPECT_FALSE(Version::FourCC("Game").MatchesText("Ga"));
    EXPECT_TRUE(Version::FourCC("Game").MatchesText("Game"));
    EXPECT_TRUE(Version::FourCC("Mac").MatchesText("Mac"));
    EXPECT_TRUE(Version::FourCC("Mac").MatchesText("MacX"));
    EXPECT_FALSE(Version::FourCC("Mac").MatchesText("MacXY"));
    EXPECT_FALSE(Version::FourCC("Mac").MatchesText("Ma"));
}

TEST(ComponentRecord, OrderIgnoresLocationAndVersion) {
    using Version::ComponentRecord;
    using Version::FourCC;
    const ComponentRecord a(FourCC("DRV"), FourCC("Game"), "/z", "9");
    const ComponentRecord b(FourCC("DRV"), FourCC("enUS"), "/a", "1");
    const ComponentRecord c(FourCC("T2"), FourCC("Game"), "/a", "1");
    EXPECT_TRUE(a < b);  // 'G' < 'e'
    EXPECT_TRUE(b < c);
    const ComponentRecord same(FourCC("DRV"), FourCC("Game"), "/other", "2");
    EXPECT_FALSE(a < same);
    EXPECT_FALSE(same < a);
}

}  // namespace
