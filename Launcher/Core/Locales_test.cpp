/*
 * Pins the locale and region tables with literal rows: number to code, code to number, Qt
 * spelling, display name, region group, patch region and upper-casing. Nearly every check is one
 * call compared with one row, so the rows are the specification. Input that is not recognised
 * mostly falls back to enUS, which is number 3. Only the upper-case test changes shared state, the
 * current game, and it tears the registry down before and after.
 */
#include "Launcher/Core/Locales.h"

#include <gtest/gtest.h>

// Numbers outside the table answer the enUS code in the form asked for: 17 with qtForm gives
// "en_US", -1 without it gives "enUS". Number 16 has one spelling for both forms.
TEST(LocaleCodes, ByIndex) {
    struct Case {
        int index;
        bool qtForm;
        const char* code;
    } cases[] = {
        {0, false, "deDE"},  {0, true, "de_DE"},  {3, false, "enUS"},         {3, true, "en_US"},
        {15, false, "zhTW"}, {15, true, "zh_TW"}, {16, false, "public-test"}, {16, true, "public-test"},
        {17, true, "en_US"}, {-1, false, "enUS"}, {1000, false, "enUS"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Kestrin::GetLocaleCode(c.index, c.qtForm), c.code) << c.index;
}

#include <QLocale>
#include <QString>

#include "Launcher/Core/Game.h"

// Letter case does not matter ("ENGB" and "enGB" are both 1) and the Qt underscore is accepted,
// but the whole text must match: "enGBx" and "public_test" fall back to 3.
TEST(LocaleIndex, OfEverySpelling) {
    struct Case {
        const char* code;
        int index;
    } cases[] = {
        {"public-test", 16}, {"public_test", 3}, {"esmx", 5}, {"eses", 4},  {"esMX", 5}, {"en_GB", 1},
        {"ENGB", 1},         {"enGB", 1},        {"enCN", 3}, {"enTW", 3},  {"us", 3},   {"", 3},
        {"deDE", 0},         {"zh_TW", 15},      {"xxYY", 3}, {"enGBx", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kestrin::GetLocaleIndex(c.code), c.index) << c.code;
        EXPECT_EQ(Kestrin::GetLocaleIndex(QString(c.code)), c.index) << c.code;
    }
    // A null C string counts as unknown, like the empty one; the cast names the const char*
    // overload.
    EXPECT_EQ(Kestrin::GetLocaleIndex(static_cast<const char*>(nullptr)), 3);
}

// Shorter text passes unchanged ("enu"), while a fifth letter is dropped: "enUSx" gives "en_US",
// though GetLocaleIndex refuses such a tail.
TEST(LocaleNames, QtForms) {
    struct Case {
        const char* code;
        const char* qt;
    } cases[] = {
        {"enUS", "en_US"},  {"en_US", "en_US"}, {"enu", "enu"},
        {"enUSx", "en_US"}, {"", ""},           {"zhTW", "zh_TW"},
    };
    for (const Case& c : cases) EXPECT_EQ(Kestrin::ToQtLocaleName(c.code), QString(c.qt)) << c.code;
}

TEST(LocaleNames, DisplayNames) {
    struct Case {
        const char* locale;
        const char* code;
        const char* name;
    } cases[] = {
        {"en_US", "enUS", "English (United States)"},
        {"en_US", "enCN", "\u7b80\u4f53\u4e2d\u6587(\u82f1\u6587\u8bed\u97f3)"},
        {"en_US", "enTW", "\u7e41\u9ad4\u4e2d\u6587(\u82f1\u6587\u8a9e\u97f3)"},
        {"de_DE", "deDE", "Deutsch"},
        {"es_MX", "esMX", "Espa\u00f1ol (Am\u00e9rica Latina)"},
        {"ko_KR", "koKR", "\ud55c\uad6d\uc5b4"},
        {"en_GB", "enCN", "English (United Kingdom)"},  // the code matters for en_US alone
        {"ja_JP", "jaJP", "Unsupported Locale Code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kestrin::GetLanguageDisplayName(QLocale(c.locale), c.code), QString::fromUtf8(c.name))
            << c.locale << c.code;
}

TEST(RegionGroups, NamesAndDefaults) {
    const char* names[] = {"Americas", "Europe", "Asia", "Southeast Asia", "Korea / Taiwan", "China"};
    for (int group = 0; group < 6; ++group)
        EXPECT_EQ(Kestrin::GetRegionGroupName(group), QString(names[group]));
    // Groups 6 and 7 have no name here, yet both have a default locale below, so the two ranges
    // differ.
    for (int group : {6, 7, -1, 99}) EXPECT_EQ(Kestrin::GetRegionName(group), QString("Unknown Region"));
    // These are locale numbers as in the tests above: 3 is enUS, 1 is enGB, 16 is public-test.
    const int defaults[] = {3, 1, 8, 2, 8, 14, 16, 3};
    for (int group = 0; group < 8; ++group)
        EXPECT_EQ(Kestrin::GetRegionGroupDefaultLocale(group), defaults[group]);
}

TEST(PatchRegion, FromTheServerAddress) {
    struct Case {
        const char* url;
        const char* region;
    } cases[] = {
        {"http://public-test.patch.example.com/patch", "public-test"},
        {"http://eu.patch.example.com/", "eu"},
        {"https://eu.patch.example.com/", "enUS"},  // http:// alone
        {"http://cdn.example.com/eu.patch", "enUS"},
        {"", "enUS"},
        {"see http://kr.patch.x", "kr"},
    };
    for (const Case& c : cases) EXPECT_EQ(Kestrin::GetPatchRegion(c.url), c.region) << c.url;
}

TEST(UpperCase, TurkishDottedCapital) {
    Kestrin::GameRegistry::Teardown();
    // The upper-casing takes its language from the current game. Turkish turns "i" into the dotted
    // capital U+0130, which a conversion without a locale would miss.
    Kestrin::GetCurrentGame()->uiLocale = "trTR";
    const QString turkish = Kestrin::ToUpperForLocale("install");
    EXPECT_EQ(turkish.at(0), QChar(0x0130));
    EXPECT_EQ(turkish, QString::fromUtf8("\u0130NSTALL"));
    Kestrin::GetCurrentGame()->uiLocale = "enUS";
    EXPECT_EQ(Kestrin::ToUpperForLocale("install"), QString("INSTALL"));
    Kestrin::GameRegistry::Teardown();
}

TEST(SystemLocale, IsTheQtForm) {
    EXPECT_EQ(Kestrin::GetSystemLocaleName(), QLocale::system().name());
}
