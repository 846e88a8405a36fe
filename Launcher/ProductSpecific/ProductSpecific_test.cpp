/*
 * Checks how a product code such as "t2ptr" becomes a product object and what that object answers:
 * names, links, fonts, style sheets, region groups and launch settings. Tests reach the object in
 * one of two ways: Make builds one straight from a code, while the fixture puts the code in the
 * game registry and the free functions then answer for the current product. The application
 * object, the service addresses, the OS version, the processor seam and the registry are shared by
 * the whole process, so a test that changes one of the seams, the services or the registry puts it
 * back before the next runs.
 */
#include "Launcher/ProductSpecific/ProductSpecific.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "Launcher/Core/CfgSettings.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace Kestrin;
using LocalAgentTest::ReadText;
using LocalAgentTest::WaitFor;
using LocalAgentTest::WriteText;

// Builds the application on the first call and hands out the same one afterwards, as Qt allows one
// per process. It is never deleted, so no widget or font outlives it.
QApplication* Application() {
    static QApplication* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
        // are static and not locals of the lambda.
        static int argc = 1;
        static char name[] = "LauncherProductSpecific_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}

// The caller owns the product. The application comes first because building or using a product may
// need Qt's widgets and fonts.
std::unique_ptr<BaseProductSpecific> Make(const char* code) {
    Application();
    return std::unique_ptr<BaseProductSpecific>(CreateProductSpecific(code));
}

// A registry whose current game is the code, its specifics made by the product room.
class CurrentGame : public ::testing::Test {
protected:
    // The factory is installed before the code is set, so that the registry can already make the
    // product that belongs to the new current game.
    void Use(const std::string& code) {
        Application();
        InstallProductSpecificFactory();
        GameRegistry::Instance().SetCurrentProductCode(code);
    }
    // Runs after a failed ASSERT too, so the next test does not inherit the current game.
    void TearDown() override { GameRegistry::Teardown(); }
};

// Case does not matter ("tx2" and "T2" both give kind 1), separators may be left out ("drvptr"),
// and a locale suffix leaves the variant at 0 ("DRV_enUS"). When both words are present beta wins:
// "t2_ptr_beta" gives variant 1, where "t2_ptr" gives 2.
TEST(ProductSpecific, CodesParseToKindAndVariant) {
    struct Case {
        const char* code;
        int kind, variant;
    } const cases[] = {
        {"T2", 1, 0},    {"tx2", 1, 0}, {"M3PTR", 2, 2},       {"morrik3beta", 2, 1}, {"drvptr", 3, 2},
        {"agent", 0, 0}, {"", 0, 0},    {"t2_ptr_beta", 1, 1}, {"DRV_enUS", 3, 0},    {"t2_ptr", 1, 2},
    };
    for (const Case& c : cases) {
        const ProductId id = ParseProductCode(c.code);
        EXPECT_EQ(id.kind, c.kind) << c.code;
        EXPECT_EQ(id.variant, c.variant) << c.code;
    }
}

// Variant 0 is retail, 1 beta and 2 public test. For kind 1 both names are the same, while kinds 2
// and 3 add "Launcher" to the launcher name. A known kind with an unknown variant, {1, 3}, falls
// back to the unknown texts just as kind 4 does.
TEST(ProductSpecific, NamesPerKindAndVariant) {
    struct Case {
        ProductId id;
        const char *display, *launcher;
    } const cases[] = {
        {{1, 0}, "Tharvex II", "Tharvex II"},
        {{1, 2}, "Tharvex II Public Test", "Tharvex II Public Test"},
        {{2, 1}, "Morrik III Beta", "Morrik III Beta Launcher"},
        {{2, 2}, "Morrik III Public Test", "Morrik III Public Test Launcher"},
        {{3, 0}, "Dravoth Realms", "Dravoth Realms Launcher"},
        {{3, 1}, "Dravoth Realms Beta", "Dravoth Realms Beta Launcher"},
        {{0, 0}, "Unknown Product", "Unknown Launcher"},
        {{1, 3}, "Unknown Product", "Unknown Launcher"},
        {{4, 0}, "Unknown Product", "Unknown Launcher"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetProductDisplayName(c.id), c.display);
        EXPECT_EQ(GetLauncherName(c.id), c.launcher);
    }
    // The same names again, this time through objects made from codes, so that the parser and the
    // product's own methods are covered together.
    EXPECT_EQ(Make("morrik3beta")->GetProductName(), "Morrik III Beta");
    EXPECT_EQ(Make("t2ptr")->GetLauncherAppName(), "Tharvex II Public Test");
    EXPECT_EQ(Make("t2ptr")->GetReleaseType(), "ptr");
    EXPECT_EQ(Make("drvbeta")->GetReleaseType(), "beta");
    EXPECT_EQ(Make("m3")->GetReleaseType(), "retail");
}

// The variant shows up in the program code alone: beta adds "B" and public test adds "T", as in
// "T2B" and "T2T". The game app name, icon and slide interval stay those of the retail product.
TEST(ProductSpecific, ProgramCodesAndFixedValues) {
    struct Case {
        const char *code, *program, *app, *icon;
        int slides;
        bool offersPublicTest;
    } const cases[] = {
        {"T2", "T2", "Tharvex II", ":tx2.png", 15, false},
        {"t2beta", "T2B", "Tharvex II", ":tx2.png", 15, false},
        {"t2ptr", "T2T", "Tharvex II", ":tx2.png", 15, false},
        {"M3", "M3", "Morrik III", ":m3-Mac.png", 15, true},
        {"m3ptr", "M3T", "Morrik III", ":m3-Mac.png", 15, true},
        {"DRVbeta", "DRVB", "DRV", ":drv.png", 8, true},
    };
    for (const Case& c : cases) {
        const auto product = Make(c.code);
        EXPECT_EQ(product->GetProgramCode(), c.program) << c.code;
        EXPECT_EQ(product->GetGameAppName(), c.app) << c.code;
        EXPECT_EQ(product->GetIconResource(), c.icon) << c.code;
        EXPECT_EQ(product->GetSlideInterval(), c.slides) << c.code;
        EXPECT_EQ(product->OffersPublicTestDownload(), c.offersPublicTest) << c.code;
        EXPECT_EQ(product->GetSetupDataFileName(), "setup.db");
        // The public test page must follow the variant, so it is compared with IsPublicTest and
        // not with a column of its own.
        EXPECT_EQ(product->UsePublicTestPage(), product->IsPublicTest());
    }
}

TEST(ProductSpecific, LinksPerProduct) {
    // The three addresses are, in order, the links host, the version host and the patch host.
    // Index 13 is built on the version host, and the other links listed here on the links host.
    SetProductServices({"https://links.test", "http://version.test", "patch.test"});
    // Version 10.9 is above the 10.7 limit, which makes index 2 give the news page in the table
    // below.
    SetOsVersionSeam(10, 9);
    struct Case {
        const char* code;
        // Indexes outside a product's range give an empty link and no failure: 14 for T2, 16 for
        // M3 and -1 for DRV. DRV also mixes two path parts, "launcher2" for index 1 and "launcher"
        // for index 5.
        int index;
        const char* link;
    } const cases[] = {
        {"T2", 0, "https://links.test/T2/enUS/launcher/systemrequirements"},
        {"T2", 2, "https://links.test/T2/enUS/launcher/news"},
        {"T2", 5, "https://links.test/T2/enUS/installer/manual"},
        {"T2", 12, "https://links.test/T2/enUS/launcher/parental-controls"},
        {"T2", 13, "http://version.test/update/tx2-video-enUS.txt"},
        {"M3", 1, "https://links.test/M3/enUS/launcher/patchnotes"},
        {"M3", 11, "https://links.test/M3/enUS/launcher/test/download"},
        {"M3", 13, "http://version.test/update/m3-video-enUS.txt"},
        {"DRV", 1, "https://links.test/DRV/enUS/launcher2/patchnotes"},
        {"DRV", 4, "https://links.test/DRV/enUS/launcher2/public-test"},
        {"DRV", 5, "https://links.test/DRV/enUS/launcher/manual"},
        {"DRV", 13, "http://version.test/update/DRV-video-enUS.txt"},
        {"T2", 14, ""},
        {"M3", 16, ""},
        {"DRV", -1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Make(c.code)->GetLink(c.index), c.link) << c.code << " " << c.index;
    BaseProductSpecific base;
    for (int index = -1; index <= 16; ++index) EXPECT_TRUE(base.GetLink(index).isEmpty());

    // The news page gives way to the error page below 10.7.
    struct Version {
        // The major number decides first: 9.9 is too old although its minor number is above 7, and
        // 11.0 is new enough although its minor number is below 7.
        int major, minor;
        bool error;
    } const versions[] = {{10, 6, true}, {9, 9, true}, {10, 7, false}, {11, 0, false}};
    const auto tx2 = Make("T2");
    for (const Version& v : versions) {
        SetOsVersionSeam(v.major, v.minor);
        EXPECT_EQ(tx2->GetLink(2).endsWith("/error?errorType=macVersion"), v.error)
            << v.major << "." << v.minor;
    }
    // Both seams are process-wide, so they are cleared here for the tests that follow.
    SetOsVersionSeam(0, 0);
    SetProductServices({});
}

// Texts are looked up by key and differ per product. An unknown key comes back unchanged, whereas
// the base class gives an empty text even for a key the products know.
TEST(ProductSpecific, MinimumSpecificationTexts) {
    EXPECT_EQ(Make("T2")->GetMinSpecText("WindowsRequiredProcessor"),
              "2.6GHz Pentium 4 or equivalent AMD Athlon processor");
    EXPECT_EQ(Make("M3")->GetMinSpecText("WindowsRequiredProcessor"),
              "Pentium D 2.8GHz or AMD Athlon 64 X2 4400+");
    EXPECT_EQ(Make("DRV")->GetMinSpecText("WindowsVistaRequiredMemory"), "2GB System Memory");
    EXPECT_EQ(Make("M3")->GetMinSpecText("NewerOperatingSystem"),
              "Morrik III requires a newer operating system to run.");
    for (const char* code : {"T2", "M3", "DRV"}) {
        EXPECT_EQ(Make(code)->GetMinSpecText("SomeOtherKey"), "SomeOtherKey");
        // The key is the whole text, not a prefix.
        EXPECT_EQ(Make(code)->GetMinSpecText("MacOSXRequiredMemoryX"), "MacOSXRequiredMemoryX");
    }
    EXPECT_TRUE(BaseProductSpecific().GetMinSpecText("MacOSXRequiredMemory").isEmpty());
}

// A mode that is wholly a number is the index itself, so "12" gives 12 for both classes. Trailing
// letters ("12a") and negative numbers ("-1") give 0. The name "KYVL" means 1 for T2 but is just a
// non-number to the base class.
TEST(ProductSpecific, SkinIndexAndGlobalPlay) {
    const auto tx2 = Make("T2");
    BaseProductSpecific base;
    struct Case {
        const char* mode;
        int tx2, base;
    } const cases[] = {{"KYVL", 1, 0}, {"osv", 0, 0},  {"12a", 0, 0},
                       {"", 0, 0},     {"12", 12, 12}, {"-1", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(tx2->GetSkinIndex(c.mode), c.tx2) << c.mode;
        EXPECT_EQ(base.GetSkinIndex(c.mode), c.base) << c.mode;
    }
    // The setting is text compared without regard to case. Another word such as "yes" switches it
    // off again, so the second call must undo the first.
    tx2->SetAllowGlobalPlay("TRUE");
    EXPECT_TRUE(tx2->AllowsGlobalPlay());
    tx2->SetAllowGlobalPlay("yes");
    EXPECT_FALSE(tx2->AllowsGlobalPlay());
    const auto m3 = Make("M3");
    // Morrik III ignores the setting, even when the text is one that T2 accepts.
    m3->SetAllowGlobalPlay("true");
    EXPECT_FALSE(m3->AllowsGlobalPlay());
}

TEST(ProductSpecific, RegionGroups) {
    const auto tx2 = Make("T2");
    const auto m3 = Make("M3");
    const auto drv = Make("DRV");
    struct Case {
        // Unsigned, so the "no region" value -1 arrives as the largest 32-bit number. It lands in
        // group 7 together with 17, which is just past the last index that has a group in this
        // table.
        uint32_t index;
        int tx2, m3;
    } const cases[] = {{3, 0, 0}, {5, 0, 0},  {10, 0, 0},           {2, 3, 2},
                       {8, 4, 2}, {15, 4, 2}, {14, 5, 5},           {16, 6, 6},
                       {0, 1, 1}, {13, 1, 1}, {uint32_t(-1), 7, 7}, {17, 7, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(tx2->GetRegionGroup(c.index), c.tx2) << c.index;
        EXPECT_EQ(m3->GetRegionGroup(c.index), c.m3) << c.index;
        // Dravoth Realms has no region groups of its own and answers 7 for each index in the
        // table, also for those the other two products know.
        EXPECT_EQ(drv->GetRegionGroup(c.index), 7) << c.index;
    }
    // The offer depends on the region index and on the variant. T2 offers group 5 for index 14 and
    // nothing for index 3, while M3 offers groups 0, 1 and 2 for index 3. The beta and public test
    // products checked here offer group 6 alone.
    EXPECT_EQ(tx2->GetOfferedRegionGroups(14), QList<int>{5});
    EXPECT_TRUE(tx2->GetOfferedRegionGroups(3).isEmpty());
    EXPECT_EQ(Make("t2beta")->GetOfferedRegionGroups(14), QList<int>{6});
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas in the list would otherwise split it into several macro arguments.
    EXPECT_EQ(m3->GetOfferedRegionGroups(3), (QList<int>{0, 1, 2}));
    EXPECT_EQ(m3->GetOfferedRegionGroups(14), QList<int>{5});
    EXPECT_EQ(Make("m3ptr")->GetOfferedRegionGroups(3), QList<int>{6});
    EXPECT_TRUE(drv->GetOfferedRegionGroups(14).isEmpty());
}

// A sheet goes through two steps. The base step raises small font sizes to 14px for the Chinese
// and Korean locales, and then the product's step swaps font names and, for some locales, menu
// padding.
TEST(ProductSpecific, StyleSheetsForEastAsianLocales) {
    // Points worth keeping: "9pt" becomes "14px", unit included, while 16px stays. DRV's Korean
    // step drops the word bold and leaves both spaces around it. "koKR_x" still counts as Korean,
    // but "zhTWx" gets no replacement. "Vexmoor Display OT Light" has to be replaced before the
    // shorter "Vexmoor Display OT" inside it, or " Light" would be left behind.
    struct Case {
        const char* code;
        const char* locale;
        const char* in;
        const char* out;
    } const cases[] = {
        {"M3", "enUS", "QLabel { font: 12px Sylfaen; }", "QLabel { font: 12px Sylfaen; }"},
        {"M3", "zhCN", "QLabel { font-size: 12px; }", "QLabel { font-size: 14px; }"},
        {"M3", "zhCN", "QLabel { font-size: 9pt; }", "QLabel { font-size: 14px; }"},
        {"M3", "zhCN", "QLabel { font-size: 16px; }", "QLabel { font-size: 16px; }"},
        {"M3", "koKR", "QLabel { font: 8px; } QPushButton { font: bold 13px; }",
         "QLabel { font: 14px; } QPushButton { font: bold 14px; }"},
        // Outside a font rule a size stays.
        {"M3", "zhTW", "QLabel { margin: 12px; }", "QLabel { margin: 12px; }"},
        {"DRV", "zhCN", "font-family: \"Arial Narrow\"; x: \"Vexmoor Serif TT\"",
         "font-family: \"AR ZhongkaiGBK Medium\"; x: \"AR CrystalzcuheiGBK Demibold\""},
        {"DRV", "zhTW", "Arial Narrow/Vexmoor Serif TT", "AR Heiti2 Medium B5/AR Kaiti Medium B5"},
        {"DRV", "koKR", "font: bold 16px \"Arial Narrow\"; y: Vexmoor Serif TT",
         "font:  16px \"dotum\"; y: AppleGothic"},
        {"T2", "zhCN", "a: VexmoorWideMed VexmoorWideReg VexmoorSans; QMenuBar::item { padding: 4px; }",
         "a: AR Crystal Gothic GBK Medium AR Crystal Gothic GBK Medium AR Crystal Gothic GBK Medium; "
         "QMenuBar::item { padding: 1px; }"},
        {"T2", "zhTW", "VexmoorSans QMenuBar::item { padding:7px 3px; }",
         "AR Heiti Light B5 QMenuBar::item { padding:1px 3px; }"},
        {"T2", "koKR_x", "VexmoorSans QMenuBar::item { padding: 5px; }",
         "dotum QMenuBar::item { padding: 2px; }"},
        {"M3", "zhCN", "Vexmoor Display OT Light|Vexmoor Display OT|Sylfaen QMenuBar::item { padding: 6px; }",
         "Microsoft YaHei|Microsoft YaHei|KaiTi QMenuBar::item { padding: 2px; }"},
        {"M3", "zhTW", "Vexmoor Display OT Light|Vexmoor Display OT|Sylfaen",
         "BiauKai|BiauKai|Apple LiSung Light"},
        {"M3", "koKR", "Sylfaen|Vexmoor Display OT Light|Vexmoor Display OT QMenuBar::item { padding: 6px; }",
         "AppleMyungjo|AppleGothic|AppleGothic QMenuBar::item { padding: 6px; }"},
        // The base step alone for DRV's and the main game's other locales.
        {"DRV", "deDE", "Arial Narrow", "Arial Narrow"},
        {"T2", "zhTWx", "VexmoorSans", "VexmoorSans"},
    };
    for (const Case& c : cases) {
        // A fresh sheet for each case, because the call writes to the string it is given.
        QString sheet = QString::fromUtf8(c.in);
        EXPECT_EQ(Make(c.code)->LocalizeStyleSheet(sheet, c.locale).toStdString(), c.out)
            << c.code << " " << c.locale;
    }
    // The base step changes the sheet given; the product steps work on the copy.
    QString sheet = "font: 12px VexmoorSans";
    // The returned text has both changes, the size and the font name. The caller's sheet has the
    // size change alone, so passing the same string in again would start from 14px and not from
    // 12px.
    EXPECT_EQ(Make("T2")->LocalizeStyleSheet(sheet, "zhCN"), "font: 14px AR Crystal Gothic GBK Medium");
    EXPECT_EQ(sheet, "font: 14px VexmoorSans");
}

// T2 treats an install as missing for two separate reasons. At level 2, expansion 2 or 3 is
// missing but expansion 1 is not. At level 0 with expansion 0, it takes an encrypted game and a
// disk install together; either flag alone is not enough.
TEST(ProductSpecific, InstallTreatedAsMissing) {
    const auto tx2 = Make("T2");
    struct Case {
        int32_t expansion;
        uint32_t level;
        bool encrypted, disk, missing;
    } const cases[] = {
        {2, 2, false, false, true}, {1, 2, false, false, false}, {3, 2, false, false, true},
        {0, 0, true, true, true},   {0, 0, true, false, false},  {0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        Game game("T2");
        game.expansion = c.expansion;
        game.expansionLevel = c.level;
        game.encrypted = c.encrypted;
        game.diskInstall = c.disk;
        EXPECT_EQ(tx2->TreatInstallAsMissing(game), c.missing) << c.expansion << " " << c.level;
        // Morrik III has no such rule, so the same games are never missing for it.
        EXPECT_FALSE(Make("M3")->TreatInstallAsMissing(game));
    }
}

TEST(ProductSpecific, FontsLoadFromTheProductsResourcesAndStopAtTheFirstMissing) {
    Application();
    EXPECT_TRUE(Make("T2")->RegisterFonts());
    // Dravoth Realms' first font is not in the resource, its second is: it must stay unloaded.
    const auto drv = Make("DRV");
    // The list is taken after T2's fonts were loaded and just before the failing call, so the
    // comparison below sees nothing but what that call added.
    const QStringList before = QFontDatabase().families();
    EXPECT_FALSE(drv->RegisterFonts());
    EXPECT_EQ(QFontDatabase().families(), before);
    // A short name is searched for in the product folders, which gives ":/drv/...". A name that is
    // not found, or that already holds its folder, comes back unchanged, so callers can pass
    // either form.
    EXPECT_EQ(ResolveResource(":Vexmoor Serif TT"), ":/drv/Vexmoor Serif TT");
    EXPECT_EQ(ResolveResource(":nothing.png"), ":nothing.png");
    EXPECT_EQ(ResolveResource(":/tx2/VexmoorSans-Reg.ttf"), ":/tx2/VexmoorSans-Reg.ttf");
}

// Adds nothing to CurrentGame; it gives the tests below a suite name of their own.
class ProductGame : public CurrentGame {};

TEST_F(ProductGame, RegionChoiceOfTheCurrentProduct) {
    Use("T2");
    const int koKR = GetLocaleIndex("koKR");
    // The preferred locale is kept if the group contains it. Group 4 has koKR, so koKR stays, but
    // deDE is not in it and is replaced by koKR. Group 1 does contain deDE and keeps it.
    EXPECT_EQ(GetLocaleForRegionGroup(4, koKR), koKR);
    EXPECT_EQ(GetLocaleForRegionGroup(4, GetLocaleIndex("deDE")), koKR);
    EXPECT_EQ(GetLocaleForRegionGroup(1, GetLocaleIndex("deDE")), GetLocaleIndex("deDE"));
    // The current group is worked out from the game's region text on each call, so changing the
    // region is enough to move from group 6 to group 0.
    GetCurrentGame()->region = "public-test";
    EXPECT_EQ(GetCurrentRegionGroup(), 6);
    GetCurrentGame()->region = "eu";
    EXPECT_EQ(GetCurrentRegionGroup(), 0);
    EXPECT_EQ(GetProductName(), "Tharvex II");
    EXPECT_EQ(GetLauncherNameForCode("drv_ptr_enus"), "Dravoth Realms Public Test Launcher");
    EXPECT_EQ(GetProductDisplayNameForCode("M3"), "Morrik III");
}

// The config file is written before the product is fetched, so the settings are there whenever it
// first reads them. The file's locale, zhTW, wins over the zhCN in the product code.
TEST_F(ProductGame, DravothSettingsComeFromTheGamesConfig) {
    LocalAgentTest::ScopedFolderRoot root;
    Use("DRV_zhCN_beta");
    const fs::path game = root.Root() / "Games" / "DRV";
    GetCurrentGame()->gamePath = game.string();
    WriteText(game / "Cfg" / "Config.cfg",
              "SET overridearchive \"1\"\nSET locale \"zhTW\"\nSET launchThirtyTwoBitClient \"0\"\n");
    CfgSettings::SetProcessor64BitSeam(1);
    BaseProductSpecific* drv = GetCurrentProductSpecific();
    EXPECT_TRUE(drv->HasGameConfig());
    EXPECT_TRUE(drv->LaunchAs64Bit());
    EXPECT_TRUE(drv->UsesOverrideArchive());
    // The locale is passed in with a default and overwritten only when the config names one. The
    // next test, which has no config, sees enUS survive.
    std::string locale = "enUS";
    drv->GetConfiguredLocale(locale);
    EXPECT_EQ(locale, "zhTW");
    EXPECT_EQ(drv->GetGameConfig(), drv->GetGameConfig());

    SetProductServices({"https://l", "http://v", "cn.ptr.test"});
    drv->PrepareLaunch();
    const std::string runOnce = ReadText(game / "Cfg" / "RunOnce_Launcher.cfg");
    EXPECT_NE(runOnce.find("SET patchlist \"http://cn.ptr.test:1119/patch\""), std::string::npos) << runOnce;
    SetProductServices({});
    CfgSettings::SetProcessor64BitSeam(-1);
}

TEST_F(ProductGame, DravothDefaultsWithoutSettings) {
    LocalAgentTest::ScopedFolderRoot root;
    Use("DRV");
    // This folder is never created, so there is no config to read and the answers below are the
    // defaults.
    GetCurrentGame()->installDir = (root.Root() / "Empty").string();
    CfgSettings::SetProcessor64BitSeam(1);
    BaseProductSpecific* drv = GetCurrentProductSpecific();
    EXPECT_TRUE(drv->LaunchAs64Bit());
    EXPECT_FALSE(drv->UsesOverrideArchive());
    std::string locale = "enUS";
    drv->GetConfiguredLocale(locale);
    EXPECT_EQ(locale, "enUS");
    // A retail product writes no patch list.
    drv->PrepareLaunch();
    EXPECT_FALSE(fs::exists(root.Root() / "Empty" / "Cfg" / "RunOnce_Launcher.cfg"));
    // With no setting to go by, the processor decides: 1 gave a 64-bit launch above, and 0 must
    // give a 32-bit one. The value -1 afterwards takes the override away again.
    CfgSettings::SetProcessor64BitSeam(0);
    EXPECT_FALSE(Make("DRV")->LaunchAs64Bit());
    CfgSettings::SetProcessor64BitSeam(-1);
}

// The path is put in upper case and both kinds of slash become "$", then the fixed ending "$DRV
// LAUNCHER" is added.
TEST(ProductSpecific, LegacyLauncherChannelName) {
    EXPECT_EQ(MakeLegacyLauncherChannelName("/Games/drv\\old"), "$GAMES$DRV$OLD$DRV LAUNCHER");
}

TEST_F(ProductGame, PublicTestStartsFromThePublicTestFolder) {
    struct Case {
        const char* code;
        const char* app;
    } const cases[] = {
        {"t2", "Tharvex II Public Test.app"},
        {"drv_enus", "Dravoth Realms Public Test Launcher.app"},
        {"t2_ptr_x", "Tharvex II Public Test.app"},
    };
    for (const Case& c : cases) {
        // Each case gets a new root, so the record waited for below cannot be one left by an
        // earlier case.
        LocalAgentTest::ScopedFolderRoot root;
        Use(c.code);
        const fs::path folder = root.Root() / "PTR";
        GetCurrentGame()->publicTestInstallDir = folder.string();
        // The bundle holds a small program that writes its process id and arguments to a file
        // named "record". That file is how the test learns that the right bundle was started.
        LocalAgentTest::MakeBundle(folder / c.app, RECORDING_BUILD_EXECUTABLE, "Launcher");
        LaunchPublicTest();
        const fs::path record = folder / "record";
        // The program runs as a separate process, so its file appears some time after the call
        // returns. This is an ASSERT because the lines below parse the file.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(record); })) << c.code;
        // The number starts 4 characters after the place where "pid=" is found. The process is
        // then killed so that it does not outlive its case.
        const std::string recorded = ReadText(record);
        ::kill(std::stoi(recorded.substr(recorded.find("pid=") + 4)), SIGKILL);
        EXPECT_EQ(recorded.find("arg="), std::string::npos) << recorded;
        const std::string log = ReadText(GetLogFilePath());
        EXPECT_NE(log.find("Launch PTR at " + (folder / c.app).string() + "\n"), std::string::npos) << log;
        // The registry is emptied between cases, as Use is about to set another current code. The
        // fixture does it once more after the last case.
        GameRegistry::Teardown();
    }
}

// Both paths are worked out once per process and then kept, so DRV still gets M3's path after the
// registry was torn down. A test in the same process that asks for these paths earlier, with
// another game, would make this one fail.
TEST_F(ProductGame, ProductPathsAreKeptFromTheFirstCall) {
    Use("M3");
    GetCurrentGame()->gamePath = "/Games/M3";
    EXPECT_STREQ(GetGameAppPath(), "/Games/M3/Morrik III.app");
    EXPECT_STREQ(GetProductLauncherPath(), "/Games/M3/Morrik III Launcher.app");
    GameRegistry::Teardown();
    Use("DRV");
    GetCurrentGame()->gamePath = "/Games/DRV";
    EXPECT_STREQ(GetGameAppPath(), "/Games/M3/Morrik III.app");
}

TEST(ProductSpecificDeathTest, UnknownCodesTellTheUserAndEndTheLauncherAsFailed) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement in question, skipping the other death statements. The child of the last check
    // therefore has no application object, whatever earlier tests created here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* code;
        // These are regular expressions matched against what the child writes to stderr, hence the
        // escaped brackets and full stops.
        const char* text;
    } const cases[] = {{"agent", "Product code \\(agent\\) not recognized\\."},
                       {"", "Please run the game launcher from your game directory\\."}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                Application();
                // The box is closed as a user would, after its text has been told.
                QTimer closer;
                QObject::connect(&closer, &QTimer::timeout, [] {
                    // Until the box is open there is no active modal widget, the cast gives null,
                    // and the timer tries again 10 ms later. The timer has to be running before
                    // the product is created, because the box blocks that call until it is closed.
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        std::fprintf(stderr, "box: %s\n", box->text().toUtf8().constData());
                        box->done(0);
                    }
                });
                closer.start(10);
                CreateProductSpecific(c.code);
            },
            ::testing::ExitedWithCode(1), c.text);
    }
    // Without a widget application there is no box to show: the text is still told.
    EXPECT_EXIT(CreateProductSpecific("agent"), ::testing::ExitedWithCode(1),
                "Product code \\(agent\\) not recognized\\.");
}

TEST(ProductSpecific, MorrikPreferencesReset) {
    Application();
    LocalAgentTest::ScopedFolderRoot root;
    const auto m3 = Make("M3");
    const std::string library = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Library);
    const fs::path prefs =
        fs::path(library) / "Application Support" / "Vexmoor" / "Morrik III" / "M3Prefs.txt";
    EXPECT_TRUE(m3->ResetGamePreferences());  // nothing to delete
    WriteText(prefs, "x");
    EXPECT_TRUE(m3->ResetGamePreferences());
    EXPECT_FALSE(fs::exists(prefs));
    // A file that cannot be deleted is a failed reset.
    fs::create_directories(prefs);
    // A folder now stands where the file should be, and the entry inside keeps it from being
    // removed like a plain file.
    WriteText(prefs / "inside", "x");
    EXPECT_FALSE(m3->ResetGamePreferences());
    // T2 has nothing to reset, and that counts as success.
    EXPECT_TRUE(Make("T2")->ResetGamePreferences());
}

}  // namespace
