// The locale switch over translations made by the test (lrelease) in place of the built-in ones:
// which translators answer after each switch, the fallbacks, and what a failed switch leaves.
#include "Launcher/UI/Localization.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/Flow/testdata/LogCapture.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "WidgetTestSupport.h"

// The built-in tree holds real translations at the same names: it steps aside for these tests.
static void DropBuiltInResources() {
    Q_CLEANUP_RESOURCE(LauncherResources);
}
// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE don't work inside a namespace, which is why these two
// functions stand outside the ones below.
static void RestoreBuiltInResources() {
    Q_INIT_RESOURCE(LauncherResources);
}

namespace {

namespace fs = std::filesystem;
using Kestrin::GetCurrentGame;
using Kestrin::LocaleTranslators;

// A .qm of one context's (source, translation) pairs, compiled by lrelease.
std::vector<uint8_t> Translations(const char* context, const std::map<std::string, std::string>& texts) {
    // mkdtemp writes the final name over the X's, so it needs a writable string of its own.
    std::string pattern = (fs::temp_directory_path() / "localization-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    const fs::path folder = pattern;
    std::ofstream ts(folder / "t.ts");
    // The texts go into the XML as they are, so sources and translations must not hold characters
    // such as "&" or "<".
    ts << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n<context>\n<name>"
       << context << "</name>\n";
    for (const auto& [source, translation] : texts)
        ts << "<message><source>" << source << "</source><translation>" << translation
           << "</translation></message>\n";
    ts << "</context>\n</TS>\n";
    // Closing flushes the file, which lrelease is about to read from disk.
    ts.close();
    // The quotes keep a temporary path with spaces in one argument.
    const std::string command = std::string(LRELEASE_PROGRAM) + " -silent '" + (folder / "t.ts").string() +
                                "' -qm '" + (folder / "t.qm").string() + "'";
    // Stays empty when lrelease fails, as it does above when no folder could be made.
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(folder / "t.qm", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(folder);
    return bytes;
}

// Counts the language changes the application is told of: one per translator installed or removed.
class LanguageChanges : public QObject {
public:
    LanguageChanges() { QCoreApplication::instance()->installEventFilter(this); }
    ~LanguageChanges() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees the events of other objects as well, so the
        // receiver is compared too; otherwise a widget's own LanguageChange would be counted.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) ++count;
        // False passes the event on, so counting doesn't alter what the application does with it.
        return false;
    }
};

QString Text(const char* context, const char* source) {
    // When no installed translator knows the text, translate gives back the source. An expected
    // value equal to the source therefore means "not translated".
    return QCoreApplication::translate(context, source);
}

// Gives each test a fresh game, the test's own translation files and a new LocaleTranslators. The
// built-in resources are away for the whole suite and come back at its end.
class Localization : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WidgetTest::App();
        DropBuiltInResources();
    }
    static void TearDownTestSuite() { RestoreBuiltInResources(); }

    void SetUp() override {
        Kestrin::InstallProductSpecificFactory();
        Use("DRV");
        Register(true);
    }
    void TearDown() override {
        // The translators go first, while the files they were loaded from are still registered.
        translators_.reset();
        resources_.reset();
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        // A switch changes Qt's process-wide default locale, which would otherwise leak into later
        // tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    static void Use(const std::string& code) {
        // loadLocalization skips the loading when the game's uiLocale already matches, so a game
        // left from an earlier test could hide a load that the next one expects.
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::GameRegistry::Instance().SetCurrentProductCode(code);
        GetCurrentGame();
    }
    // The translations: German, French, English and Chinese (Taiwan) launcher texts, German Qt
    // texts and German slide captions under the product's root; without English when asked.
    void Register(bool withEnglish) {
        // The old set is unregistered before the new one takes the same names.
        resources_.reset();
        // Qt's German table is named "de" without a country: the load of "de_DE" reaches it by
        // dropping "_DE". French and Chinese get launcher texts alone, so their Qt and slide texts
        // stay untranslated.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
            {"loc/de_DE", Translations("UiTest", {{"Options", "Optionen"}, {"only-de", "nur-de"}})},
            {"loc/fr_FR", Translations("UiTest", {{"Options", "Options-fr"}})},
            {"loc/zh_TW", Translations("UiTest", {{"Options", "Options-tw"}})},
            {"loc/qt/de", Translations("QtTest", {{"Cancel", "Abbrechen"}})},
            {"drv/slideshow/slideshow_de_DE", Translations("Slideshow", {{"slide01", "Erste"}})},
        };
        if (withEnglish) files.push_back({"loc/en_US", Translations("UiTest", {{"Options", "Options-en"}})});
        resources_ = std::make_unique<WidgetTest::Resources>(files);
        ASSERT_TRUE(resources_->ok());
    }

    // Declared before the translators, so that it is destroyed after them.
    std::unique_ptr<WidgetTest::Resources> resources_;
    std::unique_ptr<LocaleTranslators> translators_ = std::make_unique<LocaleTranslators>();
};

TEST_F(Localization, ASwitchTakesTheEarlierLocalesTranslatorsAway) {
    // German has a file for each of the three translators, so each of the checks below is answered
    // by a different one.
    ASSERT_TRUE(translators_->loadLocalization("deDE", "deDE", "eu"));
    EXPECT_EQ(Text("UiTest", "Options"), "Optionen");
    EXPECT_EQ(Text("UiTest", "only-de"), "nur-de");
    EXPECT_EQ(Text("QtTest", "Cancel"), "Abbrechen");
    EXPECT_EQ(Text("Slideshow", "slide01"), "Erste");
    EXPECT_EQ(QLocale().name(), "de_DE");

    ASSERT_TRUE(translators_->loadLocalization("frFR", "frFR", "eu"));
    EXPECT_EQ(Text("UiTest", "Options"), "Options-fr");
    // What French lacks is not answered in German.
    EXPECT_EQ(Text("UiTest", "only-de"), "only-de");
    // There is no French Qt or slide file, so the source text comes back; "Abbrechen" here would
    // mean that the German translator was still installed.
    EXPECT_EQ(Text("QtTest", "Cancel"), "Cancel");
    EXPECT_EQ(Text("Slideshow", "slide01"), "slide01");
    EXPECT_EQ(GetCurrentGame()->uiLocale, "frFR");

    // With no translator left, even a text that French had falls back to its source.
    translators_->removeTranslators();
    EXPECT_EQ(Text("UiTest", "Options"), "Options");
}

TEST_F(Localization, LocalesMapToTheTranslationsShown) {
    // Product code and game locale go in; the recorded uiLocale, the translation of "Options" and
    // a piece of the log are expected out.
    struct Case {
        const char* code;
        const char* gameLocale;
        const char* uiLocale;
        const char* options;
        const char* line;
    };
    // In the fourth row "drvensg" contains "ensg", so "enUS" becomes "enSG"; there is no en_SG
    // table, so the text comes from en_US while uiLocale stays "enSG". The last row has the same
    // game locale without that product code and loads en_US directly.
    const Case cases[] = {
        {"DRV", "enTW", "zhTW", "Options-tw", "Loaded \"zh_TW\" locale table"},
        // No translation of its own: English.
        {"DRV", "enCN", "zhCN", "Options-en", "Defaulting to en_US"},
        {"DRV", "xxXX", "xxXX", "Options-en", "Defaulting to en_US"},
        {"drvensg", "enUS", "enSG", "Options-en", "Reloading localization for enSG"},
        {"DRV", "enUS", "enUS", "Options-en", "Loaded \"en_US\" locale table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.gameLocale);
        // The product code takes part in the mapping, so it has to be set before the load.
        Use(c.code);
        FlowTesting::LogMark mark;
        EXPECT_TRUE(translators_->loadLocalization(c.gameLocale, "deDE", "eu"));
        EXPECT_EQ(GetCurrentGame()->uiLocale, c.uiLocale);
        // The game locale is recorded as it was passed, not as it was mapped.
        EXPECT_EQ(GetCurrentGame()->gameLocale, c.gameLocale);
        EXPECT_EQ(GetCurrentGame()->assetLocale, "deDE");
        EXPECT_EQ(GetCurrentGame()->region, "eu");
        EXPECT_EQ(Text("UiTest", "Options"), c.options);
        EXPECT_NE(mark.Since().find(c.line), std::string::npos) << mark.Since();
        // Leaves the next case without translators, so its "Options" can't be answered by this
        // one's.
        translators_->removeTranslators();
    }
}

TEST_F(Localization, TheSameLocaleTwiceLoadsOnce) {
    // Created before the first load, so that it sees the three installations; nothing was
    // installed earlier that would add removals to the count.
    LanguageChanges changes;
    ASSERT_TRUE(translators_->loadLocalization("deDE", "deDE", "eu"));
    // Launcher, Qt and slide texts.
    EXPECT_EQ(changes.count, 3);
    FlowTesting::LogMark mark;
    // "deDE" equals the recorded uiLocale, so the whole loading block is skipped: no translator is
    // removed or installed, and the count stays at 3.
    ASSERT_TRUE(translators_->loadLocalization("deDE", "frFR", "us"));
    EXPECT_EQ(changes.count, 3);
    EXPECT_EQ(mark.Since().find("Reloading"), std::string::npos);
    // The other values are still recorded.
    EXPECT_EQ(GetCurrentGame()->assetLocale, "frFR");
    EXPECT_EQ(GetCurrentGame()->region, "us");
}

TEST_F(Localization, EmptyValuesKeepTheRecordedOnes) {
    ASSERT_TRUE(translators_->loadLocalization("deDE", "deDE", "eu"));
    // An empty game locale gives an empty uiLocale, which neither starts a switch nor overwrites a
    // value.
    ASSERT_TRUE(translators_->loadLocalization("", "", ""));
    EXPECT_EQ(GetCurrentGame()->uiLocale, "deDE");
    EXPECT_EQ(GetCurrentGame()->gameLocale, "deDE");
    EXPECT_EQ(GetCurrentGame()->region, "eu");
    EXPECT_EQ(Text("UiTest", "Options"), "Optionen");
}

TEST_F(Localization, WithoutEnglishEitherNothingChanges) {
    ASSERT_TRUE(translators_->loadLocalization("deDE", "deDE", "eu"));
    // The German translators are already loaded and installed at this point; the new set takes
    // away the English fallback for the next load.
    Register(false);
    FlowTesting::LogMark mark;
    // Neither pl_PL nor en_US is there, so the call returns before it removes a translator or
    // records a locale.
    EXPECT_FALSE(translators_->loadLocalization("plPL", "plPL", "pl"));
    EXPECT_NE(mark.Since().find("Failed to load the English as well!"), std::string::npos) << mark.Since();
    EXPECT_EQ(GetCurrentGame()->uiLocale, "deDE");
    EXPECT_EQ(GetCurrentGame()->gameLocale, "deDE");
    EXPECT_EQ(GetCurrentGame()->region, "eu");
    // The German translators still answer.
    EXPECT_EQ(Text("UiTest", "Options"), "Optionen");
}

}  // namespace
