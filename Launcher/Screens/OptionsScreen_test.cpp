// The install options screen: which agreement page it shows, the folder choice and its answers,
// when the ticket goes out, the error texts and questions, the languages; and on an X server the
// agreement read to its end by keys and wheel, its links and its keys.
#include "Launcher/Screens/OptionsScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWebEnginePage>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Dialogs/testdata/DialogTestSupport.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/WebView.h"
#include "Platform/Carbon/MemoryDevice.h"

namespace {

namespace fs = std::filesystem;
namespace Carbon = Vexmoor::Platform::Carbon;
using DialogTest::kBound;
using Codes = std::vector<std::string>;

// Tickets as the receiver gets them; the test owns them.
struct Tickets {
    // The lambda keeps this, so a Tickets object has to stay where it was built and has to exist
    // whenever the screen may submit. Tests declare it after the screen and before the first
    // accept.
    explicit Tickets(OptionsScreen& screen) {
        // The raw pointer of the signal becomes a unique_ptr here, which makes this the one owner.
        // A second receiver that also took the ticket would free it twice.
        QObject::connect(&screen, &OptionsScreen::installTicketSubmitted,
                         [this](Kestrin::InstallTicket* ticket) { received.emplace_back(ticket); });
    }
    // Tickets in the order they were sent. Tests use the size as the number of submissions and
    // index 0 for the contents of the first.
    std::vector<std::unique_ptr<Kestrin::InstallTicket>> received;
};

// Records the folders a screen sends from the moment this is constructed. A test that wants just
// the later ones constructs it late, as the test about existing folders does after its first
// accept.
struct Folders {
    explicit Folders(OptionsScreen& screen) {
        QObject::connect(&screen, &OptionsScreen::installFolderUpdated,
                         [this](const std::string& folder) { sent.push_back(folder); });
    }
    Codes sent;
};

// The folder chooser answered from a list; each call is recorded with its start folder.
struct ChooserScript {
    // The chooser is static, shared by all screens, so one script serves every screen a test
    // makes. The script must outlive the clicks that use it, because the installed function keeps
    // this.
    ChooserScript() {
        OptionsScreen::SetFolderChooser([this](QWidget*, const QString& caption, const QString& start) {
            // The call is recorded before onCall runs, so a hook can read calls.size() and tell
            // the first call from a nested one.
            calls.push_back({caption, start});
            if (onCall) onCall();
            // With no answers left the result is an empty string, which the screen takes as a
            // cancelled dialog. Tests rely on this when they expect a chooser to open but nothing
            // to be chosen.
            if (answers.empty()) return QString();
            const QString answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    // Puts the desktop's dialog back, so a later test does not call into a script that no longer
    // exists.
    ~ChooserScript() { OptionsScreen::SetFolderChooser({}); }
    std::vector<QString> answers;
    std::vector<std::pair<QString, QString>> calls;
    // Runs while the chooser counts as open, which lets a test press buttons in the middle of a
    // choice.
    std::function<void()> onCall;
};

// Finds a widget of the form by its object name. A missing one fails the test under that name but
// is still returned as null, because the ASSERT macros cannot be used in a function that returns a
// value.
template <typename T>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The text a prompt shows, its wrapping undone (the prompt breaks long lines at blanks).
QString Unwrapped(QString text) {
    // The text was passed by value, so the replacement in place leaves the caller's string as it
    // was. Wanted line breaks become blanks too, so a comparison that goes through here needs a
    // separate check for them.
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Answers the next prompt with its yes (Ok) or no button and keeps the text it showed.
struct PromptAnswer {
    // Must be constructed before the call that shows the prompt. The tests read answered()
    // straight after that call, so the click has to happen while the prompt is open.
    PromptAnswer(const QWidget* except, bool yes)
        : answerer(except, [this, yes](QWidget* window) {
              auto* label = window->findChild<QLabel*>(QStringLiteral("textBrowser"));
              // A prompt without the expected label yields a marker text, so the comparison in the
              // test fails with a readable message in place of a null access.
              text = label ? label->text() : QStringLiteral("<no text>");
              window->findChild<QVPushButton*>(yes ? QStringLiteral("yesButton") : QStringLiteral("noButton"))
                  ->click();
          }) {}
    // Declared before answerer on purpose: members are constructed in this order and destroyed in
    // reverse, so the text the callback writes to exists for the answerer's whole life.
    QString text;
    DialogTest::Answerer answerer;
};

// Gives each test the same product, game and silent sound output, and puts the process-wide state
// back afterwards. Screens read the game when they are constructed, so a test changes the fields
// of game_ first and makes its screen after that.
class OptionsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        DialogTest::UseProduct("DRV");
        // Sound goes to a device in memory, so the tests need no sound hardware and can look at
        // what was played.
        device_ = std::make_shared<Carbon::MemoryDevice>();
        Carbon::SetOutputDevicesForTesting({device_});
        // The read flag outlives a screen. Without this reset a test that ran earlier could leave
        // Agree enabled for the next one.
        OptionsScreen::SetAgreementRead(false);
        // Fetched after UseProduct has chosen the product. Tests that switch the product again ask
        // GetCurrentGame anew and do not go on with game_.
        game_ = Kestrin::GetCurrentGame();
        game_->productCode = "DRV";
        game_->gameLocale = "enUS";
        game_->installDir = "/home/player/Games/Dravoth Realms";
        game_->defaultGameDirName = "Dravoth Realms";
        // Units are decimal: 8000000000 bytes are shown as "8.00GB required".
        game_->requiredSpace = 8000000000;
        game_->availableLanguages = {"enUS"};
        // Three languages on offer, of which two are selected for the install and one, enUS, is
        // already available and therefore locked in the language dialog.
        game_->displayLanguages = {"enUS", "deDE", "frFR"};
        game_->installLanguages = {"enUS", "deDE"};
    }
    void TearDown() override {
        // Sound is shut down while its output device is still registered; the device is withdrawn
        // after that.
        Sound::Shutdown();
        Carbon::ClearOutputDevicesForTesting();
        OptionsScreen::SetAgreementRead(false);
        Kestrin::GameRegistry::Teardown();
    }

    std::shared_ptr<Carbon::MemoryDevice> device_;
    // Not owned. Set in SetUp and meant for use until TearDown takes the registry down.
    Kestrin::Game* game_ = nullptr;
};

// ---- The agreement page ----------------------------------------------------------------------

std::vector<std::pair<std::string, QString>> Pages(std::initializer_list<const char*> names) {
    // Each page carries its own file name as its text, so a test can tell from the result which
    // file was loaded: "eula_frFR.html" becomes "<body>page eula_frFR.html</body>".
    std::vector<std::pair<std::string, QString>> files;
    for (const char* name : names)
        files.push_back({name, QStringLiteral("<body>page %1</body>").arg(QLatin1String(name))});
    return files;
}

// The table covers the order of the search. With DRVPTR and frFR, where just the plain and the
// beta page exist, the plain page is shown: a release does not borrow another release's text. With
// jaJP neither its own release page nor its plain page exists, so English is shown.
TEST_F(OptionsScreenTest, TheAgreementIsTheReleasesOwnThenThePlainOneThenEnglish) {
    struct Case {
        const char* product;
        const char* locale;
        // The arrays behind these lists live as long as the cases array they are written in. A
        // Case copied out of it would not keep them alive.
        std::initializer_list<const char*> files;
        const char* shown;
    };
    const Case cases[] = {
        {"DRV", "frFR", {"eula_frFR.html", "eula_frFR_beta.html", "eula_enUS.html"}, "eula_frFR.html"},
        {"DRVBeta",
         "frFR",
         {"eula_frFR.html", "eula_frFR_beta.html", "eula_frFR_ptr.html"},
         "eula_frFR_beta.html"},
        {"DRVPTR",
         "frFR",
         {"eula_frFR.html", "eula_frFR_beta.html", "eula_frFR_ptr.html"},
         "eula_frFR_ptr.html"},
        {"DRVBeta", "frFR", {"eula_frFR.html", "eula_frFR_ptr.html"}, "eula_frFR.html"},
        {"DRVPTR", "frFR", {"eula_frFR.html", "eula_frFR_beta.html"}, "eula_frFR.html"},
        // A locale no agreement is written for falls back to English.
        {"DRVPTR", "jaJP", {"eula_frFR.html", "eula_enUS.html"}, "eula_enUS.html"},
        {"DRV", "", {"eula_enUS.html"}, "eula_enUS.html"},
    };
    for (const Case& c : cases) {
        // The product is switched first, because the next line sets the locale on whatever game is
        // current then.
        DialogTest::UseProduct(c.product);
        Kestrin::GetCurrentGame()->gameLocale = c.locale;
        auto files = Pages(c.files);
        // A style file is present in every case, so the order of the two style blocks is checked
        // for each kind of page.
        files.push_back({"eula_style.css", QStringLiteral("p { color: red; }")});
        DialogTest::FixtureForms fixture(files);
        ASSERT_TRUE(fixture.ok());
        const QString page = Kestrin::LoadAgreementPage();
        // The whole body element is compared and not just the name, so a match means exactly this
        // file was used.
        EXPECT_TRUE(page.contains(QStringLiteral("<body>page %1</body>").arg(QLatin1String(c.shown))))
            << c.product << " " << c.locale << ": " << page.toStdString();
        // The product's style stands before the page, our scroll bar rule before both.
        EXPECT_TRUE(
            page.startsWith(QStringLiteral("<html><head><style>html { overflow-y: scroll; }</style>"
                                           "<style>p { color: red; }</style></head><body>")))
            << page.toStdString();
        // The loader adds the html and head elements around the file, while the body element comes
        // from the agreement file itself. An agreement file therefore starts with its body tag.
        EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>")));
    }
}

TEST_F(OptionsScreenTest, WithoutAStyleFileOnlyTheStyleBlockIsDropped) {
    DialogTest::FixtureForms fixture(Pages({"eula_enUS.html"}));
    ASSERT_TRUE(fixture.ok());
    // Only the fixture is searched: the products' own agreements and style stay out.
    QDir::setSearchPaths(QStringLiteral("kestrin"), {QStringLiteral(":/fixture")});
    // Compared as a whole: the scroll bar rule stays even when the product has no style, and no
    // empty style element is left where the product's would have been.
    EXPECT_EQ(Kestrin::LoadAgreementPage(),
              QStringLiteral("<html><head><style>html { overflow-y: scroll; }</style>"
                             "</head><body>page eula_enUS.html</body></html>"));
    // Pointing the prefix at a folder without files covers the last step of the search, where even
    // the English page is missing and the result is an empty string.
    QDir::setSearchPaths(QStringLiteral("kestrin"), {QStringLiteral(":/nothing")});
    EXPECT_EQ(Kestrin::LoadAgreementPage(), QString());
}

// Runs over beta and PTR products as well as plain ones. The checks do not depend on the page's
// language: they look for the heading's id and for a style rule.
TEST_F(OptionsScreenTest, EveryProductShipsAnEnglishAgreementWithItsStyle) {
    for (const char* product : {"TX2", "DRV", "M3", "DRVBeta", "TX2PTR"}) {
        DialogTest::UseProduct(product);
        Kestrin::GetCurrentGame()->gameLocale = "koKR";
        const QString page = Kestrin::LoadAgreementPage();
        EXPECT_TRUE(page.contains(QStringLiteral("<h1 id=\"top\">"))) << product;
        // Our own rule starts with "html {", so "body {" can only come from the product's files.
        EXPECT_TRUE(page.contains(QStringLiteral("body {"))) << product << ": the product's style";
    }
}

TEST_F(OptionsScreenTest, EveryLocaleReadsAnAgreementInItsOwnLanguage) {
    // English locales read the English one; every other its own, never the English text.
    const char* const locales[] = {"deDE", "enGB", "enSG", "enUS", "esES", "esMX", "frFR", "itIT",
                                   "koKR", "plPL", "ptBR", "ptPT", "ruRU", "trTR", "zhCN", "zhTW"};
    for (const char* product : {"TX2", "DRV", "M3"}) {
        DialogTest::UseProduct(product);
        Kestrin::GetCurrentGame()->gameLocale = "enUS";
        // The English page is loaded first and serves as the reference for every locale of this
        // product.
        const QString english = Kestrin::LoadAgreementPage();
        for (const char* locale : locales) {
            SCOPED_TRACE(std::string(product) + " " + locale);
            Kestrin::GetCurrentGame()->gameLocale = locale;
            const QString page = Kestrin::LoadAgreementPage();
            EXPECT_TRUE(page.contains(QStringLiteral("<h1 id=\"top\">")));
            // The product's name has to appear in each translation, which catches an agreement
            // that was written for another product.
            EXPECT_TRUE(page.contains(Kestrin::GetProductName()));
            // rfind with position 0 tests for a prefix. For "enGB" it gives 0, so the page must
            // equal the English one, whether by a file of the same text or by falling back to
            // enUS. For "deDE" it gives npos, so the page must differ.
            EXPECT_EQ(page == english, std::string(locale).rfind("en", 0) == 0);
        }
    }
}

// ---- Construction ----------------------------------------------------------------------------

TEST_F(OptionsScreenTest, TheScreenShowsTheGamesFolderLanguagesAndSpace) {
    OptionsScreen screen;
    EXPECT_EQ(screen.getScreenType(), 0);
    EXPECT_EQ(Child<QLineEdit>(screen, "installLocationLineEdit")->text(),
              QStringLiteral("/home/player/Games/Dravoth Realms"));
    // Each language is named in its own locale, not in the language of the interface, and the
    // names follow the order of installLanguages.
    EXPECT_EQ(Child<QLineEdit>(screen, "installLanguagesLineEdit")->text(),
              Kestrin::GetLanguageDisplayName(QLocale(QStringLiteral("en_US")), "enUS") +
                  QStringLiteral(", ") +
                  Kestrin::GetLanguageDisplayName(QLocale(QStringLiteral("de_DE")), "deDE"));
    EXPECT_EQ(Child<QLabel>(screen, "spaceRequiredLabel")->text(), QStringLiteral("8.00GB required"));
    auto* accept = Child<QVPushButton>(screen, "acceptEulaButton");
    EXPECT_FALSE(accept->isEnabled());
    // Accept is the default button even while it is disabled. Return can then press it as soon as
    // the agreement has been read, with no further setup.
    EXPECT_EQ(screen.getDefaultButton(), accept);
    EXPECT_EQ(Child<QLabel>(screen, "agreeLabel")->text(),
              QStringLiteral("You must scroll to the end of the agreement to continue."));
    // Mouse events pass through this widget as if it were not there, so it does not keep clicks
    // and the wheel from what lies beneath it.
    EXPECT_TRUE(Child<QWidget>(screen, "frontEulaWidget")->testAttribute(Qt::WA_TransparentForMouseEvents));
    // isHidden is asked here and in other tests because the screen is never shown. isVisible would
    // be false for every child then, whatever the screen decided.
    EXPECT_FALSE(Child<QVPushButton>(screen, "changeFolderButton")->isHidden());

    // The displays never keep a selection.
    auto* folder = Child<QLineEdit>(screen, "installLocationLineEdit");
    // The selection is already gone when selectAll returns, so the screen drops it in answer to
    // the change and not in a later pass of the event loop.
    folder->selectAll();
    EXPECT_FALSE(folder->hasSelectedText());
}

// The two buttons depend on separate fields. The languages button needs at least two display
// languages, since with one there is nothing to choose, and the folder button goes when
// forceInstall is set. The cases mix both fields to show that neither influences the other.
TEST_F(OptionsScreenTest, TheLanguagesButtonNeedsTwoDisplayLanguagesAndAForcedInstallHidesTheFolderButton) {
    struct Case {
        Codes display;
        bool forceInstall;
        bool languagesShown;
    };
    const Case cases[] = {{{}, false, false},
                          {{"enUS"}, true, false},
                          {{"enUS", "deDE"}, false, true},
                          {{"enUS", "deDE", "frFR"}, true, true}};
    for (const Case& c : cases) {
        // Both fields are set before the screen is made, because visibility is decided during
        // construction.
        game_->displayLanguages = c.display;
        game_->forceInstall = c.forceInstall;
        OptionsScreen screen;
        EXPECT_EQ(!Child<QVPushButton>(screen, "changeLanguagesButton")->isHidden(), c.languagesShown)
            << c.display.size();
        EXPECT_EQ(Child<QVPushButton>(screen, "changeFolderButton")->isHidden(), c.forceInstall)
            << c.display.size();
    }
}

// Sizes are shown with three significant digits and rounded up: 12345000000 bytes are 12.345 GB
// and give 12.4, and 999999999999 gives 1000GB rather than a larger unit. Zero and negative sizes
// read 0.00KB. Plain bytes do keep a blank before their unit.
TEST_F(OptionsScreenTest, TheSpaceLineIsInTheSizesOwnUnitWithoutABlank) {
    struct Case {
        int64_t bytes;
        const char* shown;
    };
    const Case cases[] = {{8000000000, "8.00GB required"},  {12345000000, "12.4GB required"},
                          {1000000, "1.00MB required"},     {999, "999 Bytes required"},
                          {0, "0.00KB required"},           {-5, "0.00KB required"},
                          {999999999999, "1000GB required"}};
    for (const Case& c : cases) {
        game_->requiredSpace = c.bytes;
        OptionsScreen screen;
        EXPECT_EQ(Child<QLabel>(screen, "spaceRequiredLabel")->text(), QLatin1String(c.shown)) << c.bytes;
    }
}

// The form of M3 has no language widgets even though two display languages are set, so the screen
// has to work with null pointers for them. The rest of the path, down to the ticket, must stay the
// same.
TEST_F(OptionsScreenTest, AFormWithoutTheOptionalWidgetsStillWorks) {
    DialogTest::UseProduct("M3");
    Kestrin::GetCurrentGame()->installDir = "/Games/Morrik III";
    Kestrin::GetCurrentGame()->displayLanguages = {"enUS", "deDE"};
    OptionsScreen screen;
    EXPECT_EQ(screen.findChild<QLineEdit*>(QStringLiteral("installLanguagesLineEdit")), nullptr);
    EXPECT_EQ(screen.findChild<QVPushButton*>(QStringLiteral("changeLanguagesButton")), nullptr);
    Tickets tickets(screen);
    OptionsScreen::SetAgreementRead(true);
    // The slot is called directly, so this checks the submission and not the state of the button.
    screen.on_acceptEulaButton_clicked();
    ASSERT_EQ(tickets.received.size(), 1u);
    EXPECT_EQ(tickets.received[0]->targetFolder, QStringLiteral("/Games/Morrik III"));
}

TEST_F(OptionsScreenTest, AgreementReadOnceEnablesAcceptOnEveryLaterScreen) {
    {
        // The first screen is destroyed at the end of this block, so what the second one knows can
        // only come from the flag kept for the process.
        OptionsScreen first;
        EXPECT_FALSE(Child<QVPushButton>(first, "acceptEulaButton")->isEnabled());
        // The test emits the signal that the scroll poll would cause, which needs no web page and
        // no X server.
        Q_EMIT first.eulaRead();
        EXPECT_TRUE(Child<QVPushButton>(first, "acceptEulaButton")->isEnabled());
        // Read to its end: the request to scroll has been answered and goes.
        EXPECT_TRUE(Child<QLabel>(first, "agreeLabel")->text().isEmpty());
    }
    // The screen of an install set up again: Agree is on, and no hint asks for scrolling, also
    // after the form is translated again.
    OptionsScreen second;
    EXPECT_TRUE(Child<QVPushButton>(second, "acceptEulaButton")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(second, "agreeLabel")->text().isEmpty());
    // The event is sent straight to the screen and no translator is installed, so the texts stay
    // English. What is checked is that setting the form's texts again does not bring the hint
    // back.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&second, &change);
    // Runs whatever the event has queued for this screen, so the label is looked at after the
    // texts were set again.
    QCoreApplication::sendPostedEvents(&second);
    EXPECT_TRUE(Child<QLabel>(second, "agreeLabel")->text().isEmpty());
}

TEST_F(OptionsScreenTest, ALanguageChangeTranslatesTheFormAndTheSpaceLine) {
    game_->requiredSpace = 12345000000;
    OptionsScreen screen;
    QVTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/loc/de_DE")));
    // Installing a translator makes Qt tell the widgets through LanguageChange events. These
    // arrive by way of the event loop, hence the wait below and not an immediate check.
    QCoreApplication::installTranslator(&german);
    auto* space = Child<QLabel>(screen, "spaceRequiredLabel");
    // Only the words are translated: the number keeps its decimal point. The space line is put
    // together from a size and a text, so it has to be built again on a language change and does
    // not follow from the form alone.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return space->text() == QStringLiteral("12.4GB erforderlich"); }, kBound))
        << space->text().toStdString();
    EXPECT_EQ(Child<QLabel>(screen, "agreeLabel")->text(),
              QStringLiteral("Sie müssen bis zum Ende der Vereinbarung scrollen, um fortzufahren."));
    EXPECT_EQ(Child<QVPushButton>(screen, "acceptEulaButton")->text(), QStringLiteral("ZUSTIMMEN"));
    // Taken out again because later tests compare English texts.
    QCoreApplication::removeTranslator(&german);
}

// ---- Folder and ticket -----------------------------------------------------------------------

// Translates the default folder name.
class FolderNames : public QTranslator {
public:
    // Nothing was loaded from a file, so the base class would report this translator as empty, and
    // Qt announces no language change for an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* comment, int) const override {
        // Context, source and comment must all match. The name of the folder is looked up by the
        // game's default folder name, with the comment setting it apart from other uses of the
        // same words.
        if (qstrcmp(context, "OptionsScreen") == 0 && qstrcmp(source, "Dravoth Realms") == 0 &&
            qstrcmp(comment, "Install folder name") == 0)
            return QStringLiteral("Dravoth-Reiche");
        // A null string means no translation here, so Qt goes on to the next translator and in the
        // end to the source text.
        return QString();
    }
};

TEST_F(OptionsScreenTest, AChosenFolderGetsTheTranslatedGameFolderInside) {
    FolderNames names;
    QCoreApplication::installTranslator(&names);
    ChooserScript chooser;
    struct Case {
        const char* chosen;
        const char* path;
    };
    // The game's folder is appended to a path that has been tidied first: "/Games/old/../new"
    // becomes "/Games/new" before "Dravoth-Reiche" is added. A trailing slash or the root itself
    // must not lead to a double slash.
    const Case cases[] = {{"/Games", "/Games/Dravoth-Reiche"},
                          {"/Games/", "/Games/Dravoth-Reiche"},
                          {"/Games/old/../new", "/Games/new/Dravoth-Reiche"},
                          {"/", "/Dravoth-Reiche"}};
    for (const Case& c : cases) {
        OptionsScreen screen;
        Folders folders(screen);
        chooser.answers = {QLatin1String(c.chosen)};
        // One script serves all cases, so the calls of the case before are dropped to make the
        // count below mean this press alone.
        chooser.calls.clear();
        screen.on_changeFolderButton_clicked();
        ASSERT_EQ(chooser.calls.size(), 1u);
        EXPECT_EQ(chooser.calls[0].first, QStringLiteral("Choose a Folder"));
        // The dialog starts one level above the install folder, since the screen adds the game's
        // own folder to whatever is chosen.
        EXPECT_EQ(chooser.calls[0].second, QStringLiteral("/home/player/Games"))
            << "the parent of the install folder";
        // The signal carries the complete path with the game's folder in it, the same text the
        // line edit shows.
        EXPECT_EQ(folders.sent, Codes{c.path}) << c.chosen;
        EXPECT_EQ(Child<QLineEdit>(screen, "installLocationLineEdit")->text(), QLatin1String(c.path));
    }
    QCoreApplication::removeTranslator(&names);
}

// Accepting while a folder change is unanswered only notes the acceptance, and the answer then
// decides: Ok or a warning sends the ticket, an error drops it. Without a pending change, which
// includes a cancelled chooser, the ticket goes out during the click itself.
TEST_F(OptionsScreenTest, TheTicketWaitsForAPendingFolderChange) {
    enum class Answer { None, Ok, Warning, Error, Cancelled };
    struct Case {
        const char* name;
        Answer answer;
        size_t tickets;
    };
    const Case cases[] = {{"no change", Answer::None, 1},
                          {"cancelled chooser", Answer::Cancelled, 1},
                          {"accepted change", Answer::Ok, 1},
                          {"change with a warning", Answer::Warning, 1},
                          {"failed change", Answer::Error, 0}};
    OptionsScreen::SetAgreementRead(true);
    for (const Case& c : cases) {
        // Set again for each case, because the loop body changes it further down.
        game_->installDir = "/home/player/Games/Dravoth Realms";
        ChooserScript chooser;
        OptionsScreen screen;
        Tickets tickets(screen);
        if (c.answer != Answer::None) {
            // For Cancelled the list of answers stays empty, so the chooser opens and returns
            // nothing. No change is sent and nothing is pending.
            if (c.answer != Answer::Cancelled) chooser.answers = {QStringLiteral("/Games")};
            screen.on_changeFolderButton_clicked();
        }
        screen.on_acceptEulaButton_clicked();
        const bool pending =
            c.answer == Answer::Ok || c.answer == Answer::Warning || c.answer == Answer::Error;
        EXPECT_EQ(tickets.received.size(), pending ? 0u : 1u) << c.name << ": before the answer";
        // While the ticket waits, the folder stays as it is.
        screen.on_changeFolderButton_clicked();
        // The count stays at what the first click made it: 0 when the chooser was never asked,
        // else 1. Once Agree was pressed the chooser stays shut, whether the ticket has already
        // gone or still waits.
        EXPECT_EQ(chooser.calls.size(), c.answer == Answer::None ? 0u : 1u) << c.name;

        if (!pending) {
            ASSERT_EQ(tickets.received.size(), 1u) << c.name;
        }
        game_->installDir = "/Games/Dravoth Realms";  // what the back end made of the change
        if (c.answer == Answer::Ok) screen.onInstallModifyOk();
        // A warning counts as acceptance of the folder, so the waiting ticket goes out just as it
        // does after Ok.
        if (c.answer == Answer::Warning) screen.onInstallModifyHasWarning(3);
        if (c.answer == Answer::Error) {
            PromptAnswer ok(nullptr, true);
            // After this error the screen offers the chooser again. Its single answer is used up,
            // so that second choice counts as cancelled and leaves no change pending.
            screen.onInstallModifyHasError(806, QStringLiteral("denied"), "/Games/Dravoth Realms");
            EXPECT_TRUE(ok.answerer.answered());
            // The acceptance went with the error: a late answer sends nothing.
            screen.onInstallModifyOk();
        }
        ASSERT_EQ(tickets.received.size(), c.tickets) << c.name;
        if (c.tickets) {
            EXPECT_EQ(tickets.received[0]->productCode, QStringLiteral("DRV")) << c.name;
            // The game's folder at the moment the ticket goes out.
            EXPECT_EQ(tickets.received[0]->targetFolder,
                      pending ? QStringLiteral("/Games/Dravoth Realms")
                              : QStringLiteral("/home/player/Games/Dravoth Realms"))
                << c.name;
        }
    }
}

// The folder the installer proposes is checked before anything starts, as a chosen one is: a
// folder that cannot be made or written is named and no ticket goes out.
TEST_F(OptionsScreenTest, AProposedFolderThatCannotBeWrittenIsRefusedBeforeTheInstall) {
    // The process id in the name keeps test runs that share a temporary folder apart.
    const fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                          ("proposed-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // No folder can be made below a regular file, not even by root, which makes the first case
    // hold for any user.
    std::ofstream(root / "plain-file") << "x";
    const struct {
        fs::path proposed;
        bool refused;
    } cases[] = {
        {root / "plain-file" / "Dravoth Realms", true},  // a file where a folder should be
        {"/proc/self/Dravoth Realms", true},             // no one may write there, root neither
        {root / "Games" / "Dravoth Realms", false},
    };
    OptionsScreen::SetAgreementRead(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed.string());
        game_->installDir = c.proposed.string();
        OptionsScreen screen;
        Tickets tickets(screen);
        // Made for the accepted folder too, where answered() must stay false: no prompt may appear
        // there.
        PromptAnswer ok(nullptr, true);
        screen.on_acceptEulaButton_clicked();
        // The game folder is the only thing the cases vary, so the missing ticket follows from the
        // check of that folder and not from a missing acceptance.
        EXPECT_EQ(tickets.received.size(), c.refused ? 0u : 1u);
        EXPECT_EQ(ok.answerer.answered(), c.refused);
        if (c.refused) {
            // The prompt breaks lines at blanks, and inside a path longer than a line (the test's
            // folder names vary in length): the text is compared without its blanks and breaks.
            const auto letters = [](QString text) {
                return text.remove(QRegularExpression(QStringLiteral("\\s")));
            };
            // Removing all white space from both sides leaves the letters and the path, so the
            // path must still appear complete and in its place within the message.
            EXPECT_EQ(letters(ok.text),
                      letters(Kestrin::GetFolderNotWritableText(QString::fromStdString(c.proposed))));
        }
    }
    // Nothing of the check stays behind.
    EXPECT_FALSE(fs::exists(root / "Games"));
    // Removes the plain file along with the folder. The checks above it are EXPECT macros, so this
    // line is reached even when a case fails.
    fs::remove_all(root);
}

// The guard has to be shared by all screens, because the second press comes from another screen
// object while the first chooser is still open.
TEST_F(OptionsScreenTest, OneFolderChooserAtATime) {
    ChooserScript chooser;
    OptionsScreen screen;
    OptionsScreen other;
    chooser.onCall = [&] {
        // A second press while the chooser is open, on this screen or another, does nothing.
        if (chooser.calls.size() == 1) {
            // These presses happen inside the chooser call of the outer press. If one got through,
            // it would record a second call, and the condition on the size then stops the hook
            // from nesting any deeper.
            screen.on_changeFolderButton_clicked();
            other.on_changeFolderButton_clicked();
        }
    };
    screen.on_changeFolderButton_clicked();
    EXPECT_EQ(chooser.calls.size(), 1u);
    // Closed again: the next press asks.
    screen.on_changeFolderButton_clicked();
    // The mark that a chooser is open must be cleared when it returns, also after a cancelled
    // choice as here. Otherwise the button would be dead after the first use.
    EXPECT_EQ(chooser.calls.size(), 2u);
}

// ---- Errors ----------------------------------------------------------------------------------

TEST_F(OptionsScreenTest, EachErrorCodeShowsItsText) {
    const QString product = Kestrin::GetProductName();
    struct Case {
        int code;
        QString text;
    };
    // Codes 800, 804, 806 and 808 add the folder, and 801 adds the space line; the others show
    // their text alone. Unknown codes and 0 share one general message. Code 805 is not listed
    // because it asks a question and has a test of its own.
    const Case cases[] = {
        // The folder the Agent could not use is named on a line of its own.
        {800, Kestrin::GetInvalidFolderText() + QStringLiteral("\n/Games")},
        {801, Kestrin::GetInsufficientSpaceText() + QStringLiteral("\n8.00GB required")},
        {802, Kestrin::GetInsertDiscText(product)},
        {803, Kestrin::GetUpdateDownloadFailedText()},
        {804, Kestrin::GetFolderUnusableText() + QStringLiteral("\n/Games")},
        {806, Kestrin::GetNoFolderPermissionText() + QStringLiteral("\n/Games")},
        {807, Kestrin::GetInstallDataMissingText(product)},
        {808, Kestrin::GetPathTooLongText(QStringLiteral("1023")) + QStringLiteral("\n/Games")},
        {2511, Kestrin::GetOsBelowMinimumText(product)},
        {1234, QStringLiteral("Could not install.\nInvalid installation options. Please try again.")},
        {0, QStringLiteral("Could not install.\nInvalid installation options. Please try again.")},
    };
    // The expected texts come from the same functions the screen uses, so a lost number would go
    // unnoticed in the comparison. This checks once that the limit really is part of the text.
    EXPECT_TRUE(Kestrin::GetPathTooLongText(QStringLiteral("1023")).contains(QStringLiteral("1023")));
    OptionsScreen::SetAgreementRead(true);
    for (const Case& c : cases) {
        OptionsScreen screen;
        Tickets tickets(screen);
        // A ticket goes out first, so that each error arrives in the state a failed ticket has.
        screen.on_acceptEulaButton_clicked();
        ASSERT_EQ(tickets.received.size(), 1u);
        PromptAnswer ok(nullptr, true);
        screen.onInstallTicketFailed(c.code, QStringLiteral("agent's own words"), "/Games");
        ASSERT_TRUE(ok.answerer.answered()) << c.code;
        // Both sides are unwrapped, because the prompt breaks lines by its own width.
        EXPECT_EQ(Unwrapped(ok.text), Unwrapped(c.text)) << c.code;
        // The agent's message must not reach the player: the code alone picks the text.
        EXPECT_FALSE(ok.text.contains(QStringLiteral("agent's own words")));
        if (c.code == 801) {
            // Checked on the raw text, since Unwrapped has turned the wanted line break into a
            // blank as well.
            EXPECT_TRUE(ok.text.endsWith(QStringLiteral("\n8.00GB required")))
                << "the space line on a line of its own";
        }
        if (c.code == 1234) {
            EXPECT_TRUE(ok.text.startsWith(QStringLiteral("Could not install.\n")));
        }
        // The screen stays usable: accepting again sends a new ticket.
        EXPECT_TRUE(Child<QVPushButton>(screen, "acceptEulaButton")->isEnabled());
        screen.on_acceptEulaButton_clicked();
        // A failed ticket must not leave the screen thinking that one is still under way, or the
        // second press would send nothing.
        EXPECT_EQ(tickets.received.size(), 2u) << c.code;
    }
}

// Handling an error makes the screen usable again, but it must not enable Agree on that account:
// the button goes by the read flag, which is false here.
TEST_F(OptionsScreenTest, AnErrorLeavesAcceptDisabledUntilTheAgreementIsRead) {
    OptionsScreen screen;
    PromptAnswer ok(nullptr, true);
    screen.onInstallTicketFailed(803, QString(), "/Games");
    EXPECT_TRUE(ok.answerer.answered());
    EXPECT_FALSE(Child<QVPushButton>(screen, "acceptEulaButton")->isEnabled());
}

// Code 805 asks whether to use the folder that is there. Yes repeats the step that failed: a new
// ticket, or the same folder sent again. No leaves a failed ticket alone, while for a failed
// folder change it opens the chooser, or ends the install when it is unattended.
TEST_F(OptionsScreenTest, AFolderThatExistsIsAskedAbout) {
    enum class Failed { Ticket, Folder };
    struct Case {
        const char* name;
        Failed failed;
        bool yes;
        bool unattended;
        size_t tickets;  // after the answer (one went out before)
        Codes folders;   // sent after the answer
        size_t chooserCalls;
        bool exits;
        // Tells whether a change is still open after the answer. Following "folder, yes" the
        // folder was sent again and is unanswered, so accepting sends nothing yet. In "folder, no"
        // the chooser was cancelled, so accepting sends one ticket at once.
        bool acceptSendsAtOnce;  // afterwards: no folder change is pending
    };
    const Case cases[] = {
        {"ticket, yes", Failed::Ticket, true, false, 2, {}, 0, false, true},
        {"ticket, no", Failed::Ticket, false, false, 1, {}, 0, false, true},
        {"folder, yes", Failed::Folder, true, false, 0, {"/Games/Dravoth Realms"}, 0, false, false},
        {"folder, no", Failed::Folder, false, false, 0, {}, 1, false, true},
        {"folder, no, unattended", Failed::Folder, false, true, 0, {}, 0, true, true},
    };
    OptionsScreen::SetAgreementRead(true);
    for (const Case& c : cases) {
        game_->unattended = c.unattended;
        ChooserScript chooser;
        OptionsScreen screen;
        Tickets tickets(screen);
        QSignalSpy exits(&screen, &OptionsScreen::userRequestedExit);
        // Only the ticket cases accept beforehand, so their count starts at one and the folder
        // cases' at zero.
        if (c.failed == Failed::Ticket) screen.on_acceptEulaButton_clicked();
        // Constructed after the first accept, so only folders sent in answer to the question are
        // counted.
        Folders folders(screen);
        PromptAnswer answer(nullptr, c.yes);
        if (c.failed == Failed::Ticket)
            screen.onInstallTicketFailed(805, QString(), "/Games/Dravoth Realms");
        else
            screen.onInstallModifyHasError(805, QString(), "/Games/Dravoth Realms");
        ASSERT_TRUE(answer.answerer.answered()) << c.name;
        // The question names the last part of the path: "Dravoth Realms" for "/Games/Dravoth
        // Realms".
        EXPECT_EQ(Unwrapped(answer.text),
                  Unwrapped(Kestrin::GetFolderExistsText(QStringLiteral("Dravoth Realms"))))
            << c.name;
        EXPECT_EQ(tickets.received.size(), c.tickets) << c.name;
        EXPECT_EQ(folders.sent, c.folders) << c.name;
        EXPECT_EQ(chooser.calls.size(), c.chooserCalls) << c.name;
        EXPECT_EQ(exits.count(), c.exits ? 1 : 0) << c.name;
        screen.on_acceptEulaButton_clicked();
        EXPECT_EQ(tickets.received.size(), c.tickets + (c.acceptSendsAtOnce ? 1 : 0))
            << c.name << ": accepted after";
    }
}

TEST_F(OptionsScreenTest, AFailedFolderChangeResetsTheFolderAndAsksAgainOrEndsAnUnattendedInstall) {
    for (const bool unattended : {false, true}) {
        game_->unattended = unattended;
        ChooserScript chooser;
        OptionsScreen screen;
        QSignalSpy exits(&screen, &OptionsScreen::userRequestedExit);
        // No translator is installed here, so the default name is added as it is and the screen
        // shows "/mnt/readonly/Dravoth Realms" before any answer arrives.
        chooser.answers = {QStringLiteral("/mnt/readonly")};
        screen.on_changeFolderButton_clicked();
        EXPECT_EQ(Child<QLineEdit>(screen, "installLocationLineEdit")->text(),
                  QStringLiteral("/mnt/readonly/Dravoth Realms"));
        PromptAnswer ok(nullptr, true);
        screen.onInstallModifyHasError(806, QString(), "/mnt/readonly/Dravoth Realms");
        ASSERT_TRUE(ok.answerer.answered());
        // The game's folder was never changed in this test, so the display goes back to it: a
        // refused folder must not stay on the screen.
        EXPECT_EQ(Child<QLineEdit>(screen, "installLocationLineEdit")->text(),
                  QStringLiteral("/home/player/Games/Dravoth Realms"));
        // The first call is the press above. The second is the screen asking again by itself,
        // which must not happen in an unattended install, where nobody could answer; there the
        // exit is requested instead.
        EXPECT_EQ(chooser.calls.size(), unattended ? 1u : 2u) << unattended;
        EXPECT_EQ(exits.count(), unattended ? 1 : 0);
    }
}

// The acceptance is pending from the moment the folder is set, with the read flag still false. A
// question answered with yes must keep it pending over the second sending of the folder, while a
// refusal must drop it.
TEST_F(OptionsScreenTest, AFolderFromTheCommandLineInstallsWithoutAClick) {
    enum class Answer { Ok, Warning, Exists, Fails };
    struct Case {
        const char* name;
        Answer answer;
        size_t tickets;
        Codes folders;  // sent again by the screen
        int exits;
    };
    const Case cases[] = {
        {"accepted", Answer::Ok, 1, {}, 0},
        {"accepted with a warning", Answer::Warning, 1, {}, 0},
        {"exists, yes, then accepted", Answer::Exists, 1, {"/games/DRV"}, 0},
        {"refused", Answer::Fails, 0, {}, 1},
    };
    // The agreement was never scrolled: the start stands for the acceptance.
    for (const Case& c : cases) {
        game_->unattended = true;
        // Reset in every round, because the round before has set it to the folder of the command
        // line.
        game_->installDir = "/home/player/Games/Dravoth Realms";
        ChooserScript chooser;
        OptionsScreen screen;
        Tickets tickets(screen);
        Folders folders(screen);
        QSignalSpy exits(&screen, &OptionsScreen::userRequestedExit);
        screen.SetFolderFromCommandLine("/games/DRV");
        EXPECT_TRUE(Child<QWidget>(screen, "changeFolderButton")->isHidden()) << c.name;
        // Shown at once, although the game still has its old folder at this point.
        EXPECT_EQ(Child<QLineEdit>(screen, "installLocationLineEdit")->text(), QStringLiteral("/games/DRV"));
        // Hiding the button is not enough: the slot called directly must refuse to open the
        // chooser too.
        screen.on_changeFolderButton_clicked();
        EXPECT_TRUE(chooser.calls.empty()) << c.name;
        EXPECT_TRUE(tickets.received.empty()) << c.name << ": before the Agent's answer";

        game_->installDir = "/games/DRV";  // what the back end made of the change
        if (c.answer == Answer::Ok) screen.onInstallModifyOk();
        if (c.answer == Answer::Warning) screen.onInstallModifyHasWarning(3);
        if (c.answer == Answer::Exists) {
            PromptAnswer yes(nullptr, true);
            screen.onInstallModifyHasError(805, QString(), "/games/DRV");
            EXPECT_TRUE(yes.answerer.answered()) << c.name;
            // Yes only sends the folder again. The ticket still needs the answer to that second
            // change, which the next line gives.
            EXPECT_TRUE(tickets.received.empty()) << c.name << ": the resent folder is not answered yet";
            screen.onInstallModifyOk();
        }
        if (c.answer == Answer::Fails) {
            PromptAnswer ok(nullptr, true);
            screen.onInstallModifyHasError(806, QString(), "/games/DRV");
            EXPECT_TRUE(ok.answerer.answered()) << c.name;
            screen.onInstallModifyOk();  // late: the acceptance went with the error
        }
        ASSERT_EQ(tickets.received.size(), c.tickets) << c.name;
        if (c.tickets) {
            EXPECT_EQ(tickets.received[0]->targetFolder, QStringLiteral("/games/DRV")) << c.name;
        }
        // Setting the folder from the command line sends no signal itself, so the list is empty
        // unless the screen repeats the folder after the question.
        EXPECT_EQ(folders.sent, c.folders) << c.name;
        EXPECT_EQ(exits.count(), c.exits) << c.name;
    }
}

// Here the folder was accepted and the ticket is what fails. Unlike a refused folder in an
// unattended install, the error brings the screen back into ordinary use: the folder mark is
// cleared and the button reappears.
TEST_F(OptionsScreenTest, AFailedTicketOfACommandLineFolderHandsTheScreenToThePlayer) {
    game_->unattended = true;
    ChooserScript chooser;
    OptionsScreen screen;
    Tickets tickets(screen);
    screen.SetFolderFromCommandLine("/games/DRV");
    screen.onInstallModifyOk();
    ASSERT_EQ(tickets.received.size(), 1u);
    PromptAnswer ok(nullptr, true);
    screen.onInstallTicketFailed(801, QString(), "/games/DRV");
    ASSERT_TRUE(ok.answerer.answered());
    EXPECT_FALSE(screen.folderFromCommandLine());
    EXPECT_FALSE(Child<QWidget>(screen, "changeFolderButton")->isHidden());
    // Agree is the player's again: it waits for the agreement to be read.
    EXPECT_FALSE(Child<QWidget>(screen, "acceptEulaButton")->isEnabled());
    chooser.answers = {QStringLiteral("/mnt/big")};
    screen.on_changeFolderButton_clicked();
    // The same slot that refuses while the folder comes from the command line opens the chooser
    // again after the handover.
    EXPECT_EQ(chooser.calls.size(), 1u);
}

TEST_F(OptionsScreenTest, AMigratingInstallHidesTheMainWindowBeforeItsError) {
    for (const bool migrate : {false, true}) {
        game_->migrate = migrate;
        QWidget mainWindow;
        mainWindow.show();
        // The screen reaches the main window through this global pointer, so it is set before the
        // error is reported.
        Kestrin::MainWindowInstance = &mainWindow;
        OptionsScreen screen;
        // The main window is visible as well, so it is named here to be kept apart from the prompt
        // that has to be answered.
        PromptAnswer ok(&mainWindow, true);
        screen.onInstallTicketFailed(800, QString(), "/Games");
        EXPECT_TRUE(ok.answerer.answered());
        EXPECT_EQ(mainWindow.isVisible(), !migrate);
        // Cleared before mainWindow goes out of scope, as the pointer would dangle otherwise. The
        // checks above do not return early, so this line is always reached.
        Kestrin::MainWindowInstance = nullptr;
    }
}

// Sounds of ours at the resource root, where the player looks for them, told apart by their bytes.
constexpr uint8_t kBeginInstall = 0x51, kInstallFailed = 0x52, kMarker = 0x53;

// Counts the buffers whose first byte is the mark of one sound. One buffer counts as one playing,
// so the sounds must be short enough to arrive in a single buffer.
int Played(const std::vector<Carbon::MemoryEvent>& events, uint8_t which) {
    int count = 0;
    for (const Carbon::MemoryEvent& e : events)
        if (e.kind == Carbon::MemoryEvent::Kind::Buffer && !e.bytes.empty() && e.bytes[0] == which) ++count;
    return count;
}

TEST_F(OptionsScreenTest, AcceptAndEveryShownErrorPlayTheirSoundsAQuestionPlaysNone) {
    WidgetTest::Resources sounds({{"BeginInstall.wav", WidgetTest::Wav(kBeginInstall)},
                                  {"InstallFailed.wav", WidgetTest::Wav(kInstallFailed)},
                                  {"Marker.wav", WidgetTest::Wav(kMarker)}});
    ASSERT_TRUE(sounds.ok());
    struct Case {
        const char* name;
        // For the accept case no error is reported, so only the starting sound may be heard.
        int code;  // 0: accept only
        int begin;
        int failed;
    };
    const Case cases[] = {{"accept", 0, 1, 0}, {"error", 803, 1, 1}, {"question", 805, 1, 0}};
    OptionsScreen::SetAgreementRead(true);
    // Counts over all cases, because the device keeps its events from one case to the next.
    int markers = 0;
    for (const Case& c : cases) {
        // Remembers how many events there were, so that the sounds of earlier cases are left out
        // below.
        const size_t start = device_->Events().size();
        OptionsScreen screen;
        Tickets tickets(screen);
        // Pressed through the button and not the slot, so the sound is checked on the way a player
        // takes. The read flag was set above, otherwise the button would ignore the click.
        Child<QVPushButton>(screen, "acceptEulaButton")->click();
        if (c.code) {
            PromptAnswer answer(nullptr, false);
            screen.onInstallTicketFailed(c.code, QString(), "/Games");
            EXPECT_TRUE(answer.answerer.answered()) << c.name;
        }
        // Whatever was started has played once a marker started after it has.
        ASSERT_TRUE(Sound::PlayOnce(":Marker.wav", 100));
        ++markers;
        // Without the marker a missing sound could not be told from one that is merely late.
        // Waiting for the marker gives the check for no sound a definite end.
        ASSERT_TRUE(
            device_->WaitFor([&](const auto& events) { return Played(events, kMarker) == markers; }, kBound));
        const std::vector<Carbon::MemoryEvent> all = device_->Events();
        // Both iterators come from the one copy in all. Asking the device twice could give two
        // different lists.
        const std::vector<Carbon::MemoryEvent> events(all.begin() + long(start), all.end());
        EXPECT_EQ(Played(events, kBeginInstall), c.begin) << c.name;
        EXPECT_EQ(Played(events, kInstallFailed), c.failed) << c.name;
    }
}

// ---- Languages -------------------------------------------------------------------------------

TEST_F(OptionsScreenTest, ChosenLanguagesAreShownAndSentRejectedOnesChangeNothing) {
    game_->availableLanguages = {"enUS"};
    for (const bool accept : {true, false}) {
        OptionsScreen screen;
        std::vector<Codes> sent;
        // The signal passes a reference, so the codes are copied here to outlast the call.
        QObject::connect(&screen, &OptionsScreen::installLanguagesSelected,
                         [&](std::vector<std::string>& codes) { sent.push_back(codes); });
        bool lockedDisabled = false;
        // Runs while the language dialog is open. It ticks frFR and clears deDE in both rounds, so
        // the two differ only in the button that closes the dialog.
        DialogTest::Answerer answer(nullptr, [&](QWidget* dialog) {
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                // The boxes are told apart by the locale code in a property, which does not depend
                // on the names shown.
                const std::string code = box->property("localestr").toString().toStdString();
                if (code == "enUS") lockedDisabled = !box->isEnabled() && box->isChecked();
                if (code == "frFR") box->setChecked(true);
                if (code == "deDE") box->setChecked(false);
            }
            dialog
                ->findChild<QVPushButton*>(accept ? QStringLiteral("okButton")
                                                  : QStringLiteral("cancelButton"))
                ->click();
        });
        // Read before the dialog opens, to compare with after a cancelled choice.
        const QString before = Child<QLineEdit>(screen, "installLanguagesLineEdit")->text();
        Child<QVPushButton>(screen, "changeLanguagesButton")->click();
        ASSERT_TRUE(answer.answered());
        EXPECT_TRUE(lockedDisabled) << "the game's available languages are locked";
        if (accept) {
            ASSERT_EQ(sent.size(), 1u);
            // The start was enUS and deDE. With deDE cleared and frFR ticked, enUS and frFR
            // remain: the locked language is part of the list although its box cannot be changed.
            EXPECT_EQ(sent[0], (Codes{"enUS", "frFR"}));
            EXPECT_EQ(Child<QLineEdit>(screen, "installLanguagesLineEdit")->text(),
                      Kestrin::GetLanguageDisplayName(QLocale(QStringLiteral("en_US")), "enUS") +
                          QStringLiteral(", ") +
                          Kestrin::GetLanguageDisplayName(QLocale(QStringLiteral("fr_FR")), "frFR"));
        } else {
            // Cancelling must drop the boxes already changed in the dialog: nothing is sent and
            // the line keeps its old names.
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(Child<QLineEdit>(screen, "installLanguagesLineEdit")->text(), before);
        }
    }
}

// ---- On an X server: the agreement page ------------------------------------------------------

QString LongAgreement(const QString& extra = QString()) {
    // A page of 120 short paragraphs, long enough to need scrolling. The ids top and last mark its
    // two ends for the tests, and extra goes in just before the last paragraph.
    QString body = QStringLiteral("<body><h1 id=\"top\">Agreement</h1>");
    for (int i = 0; i < 120; ++i) body += QStringLiteral("<p>Clause %1 of the agreement.</p>").arg(i);
    return body + extra + QStringLiteral("<p id=\"last\">The end.</p></body>");
}

// Adds to the common setup what the web view tests need: a search path on which links are recorded
// and helpers that wait for the page. Setup and teardown both do nothing when the test is not
// running on the X server.
class OptionsScreenOnX : public OptionsScreenTest {
protected:
    void SetUp() override {
        // The test runs again on an X server of its own: the application is made there, not in
        // the parent, whose platform choice the child would inherit.
        if (!WidgetTest::OnXServer()) return;
        OptionsScreenTest::SetUp();
        // Links leave through a recording "xdg-open" first on the PATH.
        ASSERT_TRUE(folder_.isValid());
        opened_ = folder_.filePath(QStringLiteral("opened")).toStdString();
        const std::string opener = folder_.filePath(QStringLiteral("xdg-open")).toStdString();
        // The script appends each of its arguments on a line of its own. The stream is a
        // temporary, so the file is closed before anything can start it; a file still open for
        // writing could not be executed.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_ << "'\n";
        fs::permissions(opener, fs::perms(0755));
        // Kept to put the variable back in TearDown. An unset PATH is remembered as an empty one.
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (folder_.path().toStdString() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override {
        // Same condition as in SetUp. Without it a run that prepared nothing would overwrite PATH
        // with the empty savedPath_.
        if (!WidgetTest::OnXServer()) return;
        ::setenv("PATH", savedPath_.c_str(), 1);
        OptionsScreenTest::TearDown();
    }

    // The screen shown with its agreement loaded and laid out.
    static bool ShowLoaded(OptionsScreen& screen) {
        auto* view = screen.findChild<QVWebView*>(QStringLiteral("eulaBrowser"));
        if (!view) return false;
        // The spy is set up before the screen is shown, so a load that ends while the window is
        // still being exposed is not missed.
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        screen.show();
        if (!QTest::qWaitForWindowExposed(&screen)) return false;
        // The count is looked at first because wait() only notices signals from now on and would
        // run into its limit if the page had already loaded.
        return loaded.count() > 0 || loaded.wait(kBound);
    }
    static QVariant Js(QVWebView* view, const QString& script) {
        QVariant result;
        bool done = false;
        // The script runs in the page's process and its value comes back later through the
        // callback, so the function keeps the event loop going until done is set. The result is
        // the value of the script's last expression.
        view->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kBound)) << script.toStdString();
        return result;
    }
    // Asks the page itself, so the value does not depend on when the view is told of a scroll.
    static double ScrollY(QVWebView* view) { return Js(view, QStringLiteral("window.scrollY")).toDouble(); }
    static void Click(QVWebView* view, const char* id) {
        // The element is scrolled into view first, since a click can only hit what is visible. Its
        // rectangle is then relative to the visible part of the page, which gives a position
        // inside the view. The last expression returns the middle of the element.
        const QVariantList box =
            Js(view, QStringLiteral("var e = document.getElementById('%1'); e.scrollIntoView();"
                                    "var r = e.getBoundingClientRect();"
                                    "[r.left + r.width / 2, r.top + r.height / 2]")
                         .arg(QLatin1String(id)))
                .toList();
        ASSERT_EQ(box.size(), 2);
        // Input goes to the widget the engine makes for its page, which is the view's focus proxy.
        // It can be missing for a while after the view was made, hence the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->focusProxy() != nullptr; }, kBound));
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    }
    // What the X server shows of the screen (the engine draws the page on a surface of its own, out
    // of the widget's grab), once the agreement's text is on it; saved under test-artifacts.
    static void SaveScreenShot(OptionsScreen& screen, const QString& name) {
        auto* view = screen.findChild<QVWebView*>(QStringLiteral("eulaBrowser"));
        QImage shot;
        // Takes pictures until one shows the finished page or the time is up. The last picture is
        // saved in either case, which helps when the check fails.
        const bool drawn = QTest::qWaitFor(
            [&] {
                const QRect area(screen.mapToGlobal(QPoint(0, 0)), screen.size());
                shot = QGuiApplication::primaryScreen()
                           ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                           .toImage();
                const QImage page = shot.copy(view->geometry());
                // The products' agreements are light text on a dark page; the engine's first
                // frames are white.
                const int dark =
                    WidgetTest::CountPixels(page, [](const QColor& c) { return c.lightness() < 60; });
                const int light =
                    WidgetTest::CountPixels(page, [](const QColor& c) { return c.lightness() > 180; });
                // More than half the pixels must be dark and over 200 light. A white first frame
                // fails the first condition, and a dark page without its text fails the second.
                return dark > page.width() * page.height() / 2 && light > 200;
            },
            kBound);
        EXPECT_TRUE(drawn) << "the agreement's text is drawn";
        const QString folder = QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher");
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // The main window's dark background, which the screen's light texts are made for.
    static void DarkBackground(OptionsScreen& screen) {
        QPalette palette = screen.palette();
        // Only the window colour changes; the other colours of the palette stay as the screen has
        // them.
        palette.setColor(QPalette::Window, QColor(20, 16, 16));
        screen.setPalette(palette);
        screen.setAutoFillBackground(true);
    }
    std::string Opened() const {
        // A file that does not exist yet reads as an empty text, so a test can wait for this to
        // become non-empty.
        std::ifstream in(opened_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir folder_;
    std::string opened_;
    std::string savedPath_;
};

TEST_F(OptionsScreenOnX, AShortAgreementIsReadAtOnceWithoutAPoll) {
    // Stands first in each of these tests, since SetUp has prepared nothing when the test is not
    // yet on its X server; the fixture's game pointer is null then.
    ON_X_SERVER();
    DialogTest::FixtureForms fixture({{"eula_enUS.html", QStringLiteral("<body><p>Short.</p></body>")}});
    ASSERT_TRUE(fixture.ok());
    OptionsScreen screen;
    QSignalSpy read(&screen, &OptionsScreen::eulaRead);
    ASSERT_TRUE(ShowLoaded(screen));
    auto* accept = Child<QVPushButton>(screen, "acceptEulaButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, kBound));
    EXPECT_EQ(Child<QLabel>(screen, "agreeLabel")->text(), QString());
    // The measurement after loading decided that nothing needs scrolling, so the screen marks the
    // agreement as read directly and neither starts the timer nor emits eulaRead.
    EXPECT_FALSE(screen.scrollPoll().isActive());
    EXPECT_EQ(read.count(), 0) << "read without the poll's signal";
    EXPECT_TRUE(OptionsScreen::IsAgreementRead());
    SaveScreenShot(screen, QStringLiteral("OptionsScreen-short"));

    // A language change does not bring the request to scroll back.
    QVTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/loc/de_DE")));
    QCoreApplication::installTranslator(&german);
    // The space line serves as the sign that the texts were set again. Only when it is German does
    // an empty hint label show that the hint stayed away, and not just that the change has not
    // arrived.
    auto* space = Child<QLabel>(screen, "spaceRequiredLabel");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return space->text().endsWith(QStringLiteral("erforderlich")); }, kBound));
    EXPECT_EQ(Child<QLabel>(screen, "agreeLabel")->text(), QString());
    QCoreApplication::removeTranslator(&german);
}

TEST_F(OptionsScreenOnX, ALongAgreementIsReadWhenItsEndIsReached) {
    ON_X_SERVER();
    DialogTest::FixtureForms fixture({{"eula_enUS.html", LongAgreement()}});
    ASSERT_TRUE(fixture.ok());
    OptionsScreen screen;
    ASSERT_TRUE(ShowLoaded(screen));
    auto* view = Child<QVWebView>(screen, "eulaBrowser");
    auto* accept = Child<QVPushButton>(screen, "acceptEulaButton");
    // An active poll means the page was measured and found longer than its view. Scrolling before
    // this moment could make the checks below depend on timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.scrollPoll().isActive(); }, kBound));
    EXPECT_EQ(screen.scrollPoll().objectName(), QStringLiteral("OptionsScreenScrollBarThread"));
    EXPECT_EQ(screen.scrollPoll().interval(), 100);
    // The bar is there from the start.
    EXPECT_EQ(Js(view, QStringLiteral("getComputedStyle(document.documentElement).overflowY")).toString(),
              QStringLiteral("scroll"));
    EXPECT_FALSE(accept->isEnabled());

    // Half way down is not the end.
    Js(view, QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight / 2); 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->page()->scrollPosition().y() > 0; }, kBound));
    QSignalSpy polls(&screen.scrollPoll(), &QTimer::timeout);
    // The position is asked for asynchronously, so one tick does not show that an answer came
    // back. Three ticks of 100 ms leave time for answers from half way down, and Agree must still
    // be disabled after them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 3; }, kBound));
    EXPECT_FALSE(accept->isEnabled());

    QSignalSpy read(&screen, &OptionsScreen::eulaRead);
    // The key goes to the screen and not to the web view, so this also checks that the screen
    // hands it on to the agreement.
    QTest::keyClick(&screen, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, kBound));
    // Several questions may be under way when the end is reached. Only the first answer may emit
    // the signal.
    EXPECT_EQ(read.count(), 1);
    EXPECT_FALSE(screen.scrollPoll().isActive());
    EXPECT_EQ(Child<QLabel>(screen, "agreeLabel")->text(), QString());
    SaveScreenShot(screen, QStringLiteral("OptionsScreen-read"));

    // Return presses the enabled accept button.
    Tickets tickets(screen);
    // This works because accept is the default button and enabled by now. No folder change is
    // pending, so the ticket is there when the key click returns.
    QTest::keyClick(&screen, Qt::Key_Return);
    EXPECT_EQ(tickets.received.size(), 1u);
}

TEST_F(OptionsScreenOnX, ScrollingKeysAndCopyReachTheAgreement) {
    ON_X_SERVER();
    DialogTest::FixtureForms fixture({{"eula_enUS.html", LongAgreement()}});
    ASSERT_TRUE(fixture.ok());
    OptionsScreen screen;
    ASSERT_TRUE(ShowLoaded(screen));
    auto* view = Child<QVWebView>(screen, "eulaBrowser");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.scrollPoll().isActive(); }, kBound));
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.setFocus();

    struct Case {
        Qt::Key key;
        const char* name;
        // Decides from the positions before and after the key whether the page moved as it should,
        // with a margin for the larger steps.
        std::function<bool(double before, double after)> moved;
    };
    // The order matters: each key needs room to move in its direction. Down and Page Down leave
    // the top before Up is tried, End goes to the bottom before Page Up, and Home comes last.
    const Case cases[] = {
        {Qt::Key_Down, "Down", [](double b, double a) { return a > b; }},
        {Qt::Key_PageDown, "Page Down", [](double b, double a) { return a > b + 100; }},
        {Qt::Key_Up, "Up", [](double b, double a) { return a < b; }},
        {Qt::Key_End, "End", [](double b, double a) { return a > b + 500; }},
        {Qt::Key_PageUp, "Page Up", [](double b, double a) { return a < b - 100; }},
        {Qt::Key_Home, "Home", [](double, double a) { return a == 0; }},
    };
    for (const Case& c : cases) {
        const double before = ScrollY(view);
        QTest::keyClick(&screen, c.key);
        // Scrolling may take several frames, so the position is asked for again until the
        // condition holds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.moved(before, ScrollY(view)); }, kBound)) << c.name;
    }

    // Emptied first, so that text left by an earlier test cannot satisfy the check at the end.
    QApplication::clipboard()->clear();
    QTest::keyClick(&screen, Qt::Key_A, Qt::ControlModifier);
    // The 120 clauses have at least 26 characters each, over 3100 together, so 1000 is reached
    // only when far more than a word or a paragraph is selected.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Js(view, QStringLiteral("window.getSelection().toString().length")).toInt() > 1000; },
        kBound))
        << "Control+A selects the agreement";
    QTest::keyClick(&screen, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return QApplication::clipboard()->text().contains(QStringLiteral("Clause 57 of the agreement."));
        },
        kBound));
}

TEST_F(OptionsScreenOnX, LinksLeavingTheAgreementGoToTheBrowserItsOwnAnchorsStayInside) {
    ON_X_SERVER();
    DialogTest::FixtureForms fixture(
        {{"eula_enUS.html", LongAgreement(QStringLiteral(
                                "<p><a id=\"web\" href=\"https://www.example.com/privacy\">privacy</a></p>"
                                "<p><a id=\"file\" href=\"file:///etc/passwd\">file</a></p>"
                                "<p><a id=\"anchor\" href=\"#top\">top</a></p>"))}});
    ASSERT_TRUE(fixture.ok());
    OptionsScreen screen;
    ASSERT_TRUE(ShowLoaded(screen));
    auto* view = Child<QVWebView>(screen, "eulaBrowser");
    // Kept from before the clicks, to show at the end that no link has led the view to another
    // page.
    const QUrl page = view->url();

    const double top = Js(view, QStringLiteral("document.getElementById('top').offsetTop")).toDouble();
    // Clicking first scrolls to the link near the end of the page, so the way back to the top
    // shows that the anchor was followed.
    Click(view, "anchor");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScrollY(view) == top; }, kBound))
        << "the anchor scrolls the page";
    // A refused link leaves nothing to wait for. It is therefore clicked before the web link: once
    // the web link is recorded, the file link has had its turn.
    Click(view, "file");
    Click(view, "web");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened().empty(); }, kBound));
    // The whole record is compared, so an entry for the file link or a second one for the web link
    // would fail here.
    EXPECT_EQ(Opened(), "https://www.example.com/privacy\n") << "only the web link leaves, and only once";
    // Following the anchor has added #top to the address, so the fragment is left out of the
    // comparison.
    EXPECT_EQ(view->url().adjusted(QUrl::RemoveFragment), page) << "still the agreement";
    EXPECT_EQ(Js(view, QStringLiteral("document.getElementById('last').textContent")).toString(),
              QStringLiteral("The end."));
}

TEST_F(OptionsScreenOnX, TheAgreementLoadsNothingFromFiles) {
    ON_X_SERVER();
    QTemporaryDir files;
    const QString picture = files.filePath(QStringLiteral("picture.png"));
    // The picture is a valid file and its saving is checked, so a width of zero below cannot come
    // from a missing or broken image.
    ASSERT_TRUE(QImage(QSize(40, 30), QImage::Format_ARGB32).save(picture));
    DialogTest::FixtureForms fixture(
        {{"eula_enUS.html", QStringLiteral("<body><img id=\"picture\" src=\"%1\"><p>Short.</p></body>")
                                .arg(QUrl::fromLocalFile(picture).toString())}});
    ASSERT_TRUE(fixture.ok());
    OptionsScreen screen;
    ASSERT_TRUE(ShowLoaded(screen));
    auto* view = Child<QVWebView>(screen, "eulaBrowser");
    // The width would be 40 had the picture been loaded. An image that was not loaded reports 0.
    EXPECT_EQ(Js(view, QStringLiteral("document.getElementById('picture').naturalWidth")).toInt(), 0);
    // The page itself must not have a file address either, as a page from a file could reach other
    // files more easily.
    EXPECT_TRUE(Js(view, QStringLiteral("location.protocol")).toString() != QStringLiteral("file:"));
}

// As a user installs: the product's own agreement scrolled by the wheel to its end, a folder
// chosen, Agree clicked, and the ticket read back once the folder change is answered.
TEST_F(OptionsScreenOnX, AFirstInstallsOptionsFromAgreementToTicket) {
    ON_X_SERVER();
    ChooserScript chooser;
    chooser.answers = {QStringLiteral("/Games")};
    OptionsScreen screen;
    DarkBackground(screen);
    Tickets tickets(screen);
    Folders folders(screen);
    ASSERT_TRUE(ShowLoaded(screen));
    auto* view = Child<QVWebView>(screen, "eulaBrowser");
    auto* accept = Child<QVPushButton>(screen, "acceptEulaButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.scrollPoll().isActive(); }, kBound))
        << "the product's agreement is longer than its view";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->focusProxy() != nullptr; }, kBound));
    SaveScreenShot(screen, QStringLiteral("OptionsScreen"));

    const QPoint middle(view->width() / 2, view->height() / 2);
    // Turn the wheel until the page moves no further; each turn waits for the page to move.
    for (int turn = 0; turn < 500 && !accept->isEnabled(); ++turn) {
        const double before = view->page()->scrollPosition().y();
        // A turn of -360 is three notches of 120 each, downwards. The event is built by hand and
        // sent to the engine's widget, with its global position worked out from that same widget.
        QWheelEvent wheel(middle, view->focusProxy()->mapToGlobal(middle), QPoint(), QPoint(0, -360),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->focusProxy(), &wheel);
        // Waiting for each turn keeps the turns from piling up. If the page stops moving and Agree
        // is still disabled, the loop ends here and the check after it gives the poll some more
        // time.
        if (!QTest::qWaitFor(
                [&] { return view->page()->scrollPosition().y() > before || accept->isEnabled(); }, kBound))
            break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, kBound));
    EXPECT_GT(view->page()->scrollPosition().y(), 0);

    QTest::mouseClick(Child<QVPushButton>(screen, "changeFolderButton"), Qt::LeftButton);
    // The press returns after the scripted chooser has answered, so the folder is already sent
    // here. The game's own folder name was added to "/Games".
    ASSERT_EQ(folders.sent, Codes{"/Games/Dravoth Realms"});
    QTest::mouseClick(accept, Qt::LeftButton);
    EXPECT_TRUE(tickets.received.empty()) << "the folder change is not answered yet";
    // Plays the back end's part: it takes over the folder the screen sent before the change is
    // reported as accepted. The ticket then has to carry this folder.
    game_->installDir = folders.sent[0];
    screen.onInstallModifyOk();
    ASSERT_EQ(tickets.received.size(), 1u);
    EXPECT_EQ(tickets.received[0]->productCode, QStringLiteral("DRV"));
    EXPECT_EQ(tickets.received[0]->targetFolder, QStringLiteral("/Games/Dravoth Realms"));
    SaveScreenShot(screen, QStringLiteral("OptionsScreen-accepted"));
}

}  // namespace
