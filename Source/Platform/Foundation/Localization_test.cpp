#include "Platform/Foundation/Localization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace Vexmoor::Platform::Foundation;

std::map<std::string, std::string> g_environment;

const char* FakeEnvironment(const char* name) {
    auto it = g_environment.find(name);
    return it == g_environment.end() ? nullptr : it->second.c_str();
}

TEST(Localization, PreferencesComeFromLanguageThenTheLocaleVariables) {
    g_environment = {
        {"LANGUAGE", "fr_FR:de::C"}, {"LC_ALL", ""}, {"LC_MESSAGES", "POSIX"}, {"LANG", "pt_BR.UTF-8@x"}};
    EXPECT_EQ(GetPreferredLanguages(&FakeEnvironment), (std::vector<std::string>{"fr_FR", "de", "pt_BR"}));
    g_environment = {};
    EXPECT_TRUE(GetPreferredLanguages(&FakeEnvironment).empty());
}

TEST(Localization, ThePreferenceFindsItsSpellingThenItsLanguage) {
    const std::vector<std::string> available = {"English", "en_GB",  "Korean",    "French", "German",
                                                "Italian", "Polish", "Portugese", "pt_PT",  "Russian",
                                                "Spanish", "zh_TW",  "zh_CN"};
    struct Case {
        std::vector<std::string> preferences;
        const char* expected;
    };
    const Case cases[] = {
        {{"de_DE"}, "German"},    {{"pt_BR"}, "Portugese"}, {{"pt_PT"}, "pt_PT"},
        {{"EN_gb"}, "en_GB"},     {{"en_US"}, "English"},   {{"zh_CN"}, "zh_CN"},
        {{"xx", "ko"}, "Korean"}, {{"xx_YY"}, "English"},   {{}, "English"},
    };
    for (const Case& c : cases) EXPECT_EQ(PreferredLocalization(available, c.preferences), c.expected);
    EXPECT_EQ(PreferredLocalization({}, {"de"}), "");
}

TEST(Localization, BundleStringsComeFromInfoPlist) {
    std::string pattern = (std::filesystem::temp_directory_path() / "localization_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string bundle = std::string(pattern) + "/Agent.app";
    EXPECT_EQ(GetBundleString(bundle, "Language", "English"), "English");  // no Info.plist
    std::filesystem::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Language</key><string>German</string>"
           "<key>Number</key><integer>3</integer></dict></plist>";
    EXPECT_EQ(GetBundleString(bundle, "Language", "English"), "German");
    EXPECT_EQ(GetBundleString(bundle + "/", "Language", "English"), "German");
    EXPECT_EQ(GetBundleString(bundle, "Number", "none"), "none");
    EXPECT_EQ(GetBundleString(bundle, "Missing", "none"), "none");
    std::filesystem::remove_all(pattern);
}

}  // namespace
