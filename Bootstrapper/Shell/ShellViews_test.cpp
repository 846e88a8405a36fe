// What the window's pages show, drawn on a virtual display: the stage text with its dots, the
// bar, the error text and code link, the help link, the title and the menu. The cases run in a
// child under xvfb-run; each saves a picture under test-artifacts/bootstrapper/.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/Shell/ShellTestSupport.h"

namespace {

using namespace ShellTest;

// The drawing cases need a real display, so SetUp and TearDown both hang on OnDisplay(); run
// directly, each case skips and the run counts only in the child that ShellViewsOnADisplay starts.
class ShellViews : public ShellFixture {
protected:
    void SetUp() override {
        // The skip returns before ShellFixture::SetUp, so no offscreen QApplication is made. The
        // case body is left out, but gtest still calls TearDown, which therefore repeats the test.
        if (!OnDisplay()) GTEST_SKIP() << "drawn under a virtual display by ShellViewsOnADisplay";
        ShellFixture::SetUp();
    }
    void TearDown() override {
        if (OnDisplay()) ShellFixture::TearDown();
        // The text locale outlives a case, so it is put back to enUS here for the cases that
        // follow.
        SetTextLocale("enUS");
    }
    // The progress page shown at 2 s.
    void ShowProgress() {
        Launch();
        // At 2000 the progress page is due, and the dots are at the start of their cycle: 2000 /
        // 500 = 4, and 4 % 4 = 0 gives one dot.
        TickAt(2000);
        // A failed ASSERT leaves only this helper, and the calling case still runs on.
        ASSERT_EQ(State(), kWindowProgress);
        QApplication::processEvents();
    }
    void ShowError(int32_t code, const char* message) {
        Launch();
        ui_->SetError(code, message);
        TickAt(100);
        ASSERT_EQ(State(), kWindowError);
        QApplication::processEvents();
    }
};

// Runs this same program again as a child under xvfb-run, limited to the ShellViews cases, and
// takes the child's exit code as the result. The filter's dot keeps this case itself out of the
// child, and the OnDisplay() skip guards against a second round.
TEST(ShellViewsOnADisplay, AllCasesPass) {
    if (OnDisplay()) GTEST_SKIP() << "this is the child";
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(kOnDisplay, "1", 1);
        // Resolved before the exec and passed on as a plain path, because /proc/self in the new
        // process would name another program. If the exec fails, _exit(127) ends the child without
        // running the parent's exit handlers, and the parent sees 127.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ::execl(XVFB_RUN_PROGRAM, XVFB_RUN_PROGRAM, "-a", "-s", "-screen 0 1280x1024x24", self.c_str(),
                "--gtest_filter=ShellViews.*", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so that is ruled out before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a ShellViews case failed on the display (its output is above)";
}

TEST(ShellDots, GrowFromOneToFourEvery500Milliseconds) {
    // The count is 1 + (now / 500) % 4. For 1999 that is 1 + 3 = 4, and 2000 starts over at 1. The
    // largest clock value gives 8589934 % 4 = 2, so 3 dots.
    const struct {
        uint32_t now;
        int dots;
    } cases[] = {{0, 1}, {499, 1}, {500, 2}, {1000, 3}, {1999, 4}, {2000, 1}, {4294967295u, 3}};
    for (const auto& c : cases) {
        const QString text = ProgressDots(c.now);
        SCOPED_TRACE(c.now);
        // Six characters whatever the count: four places for dots or padding, one no-break space,
        // one zero-width no-break space. With one dot, positions 1 to 4 are no-break spaces, hence
        // the 5 - dots below.
        ASSERT_EQ(text.size(), 6);
        EXPECT_EQ(text.count('.'), c.dots);
        EXPECT_EQ(text.left(c.dots), QString(c.dots, '.'));
        EXPECT_EQ(text.mid(c.dots, 5 - c.dots), QString(5 - c.dots, QChar(0x00A0)));
        EXPECT_EQ(text.back(), QChar(0xFEFF));
    }
}

TEST(ShellLinks, OnlyHttpAndHttpsGoToTheBrowser) {
    // The scheme is matched without regard to case, and a scheme alone is not enough:
    // "https:/no-host" has one slash and is refused, as is the empty address.
    const struct {
        const char* address;
        bool browser;
    } cases[] = {{"https://enUS.help.example/ORVL/enUS/setup/error/VXMPTS00008", true},
                 {"http://help.example/a", true},
                 {"HTTPS://help.example/a", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"ftp://help.example/a", false},
                 {"https:/no-host", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsBrowserAddress(c.address), c.browser) << c.address;
}

TEST_F(ShellViews, TheDotsGrowWhileTheLabelKeepsItsWidth) {
    ShowProgress();
    QLabel* label = Window()->progressLabel;
    EXPECT_EQ(label->text(),
              QString::fromStdString(GetLocalizedText("Checking_Version")) + ProgressDots(2000));
    const int width = label->width();
    const QImage one = label->grab().toImage();
    SaveGrab(Window(), "progress-one-dot");
    // 3500 / 500 = 7 and 7 % 4 = 3, so four dots are due, against one at 2000.
    TickAt(3500);
    QApplication::processEvents();
    EXPECT_EQ(label->text().count('.'), 4);
    EXPECT_EQ(label->width(), width);
    const QImage four = label->grab().toImage();
    SaveGrab(Window(), "progress-four-dots");
    // Images of different sizes compare unequal anyway, so equal sizes are needed for the next
    // check to speak of the drawn dots.
    EXPECT_EQ(one.size(), four.size());
    EXPECT_NE(one, four) << "the dots drawn differ";
}

// The stage text changes in every locale while the window stays as it is: the text is one line
// that fits (elided when it must), and the bar stays where it was.
TEST_F(ShellViews, TheStageTextsKeepTheLayoutInEveryLocale) {
    ShowProgress();
    QLabel* label = Window()->progressLabel;
    // The height and the bar's place on the first page shown are the measure for every later
    // locale and stage.
    const int labelHeight = label->height();
    const int barTop = Window()->progressBar->geometry().top();
    // The clock runs on across the locales and never steps back: 14 locales with 8 stages of 1500
    // ms end at 170000. Each step is three dot steps, so the dots differ at every tick and the
    // view has to rebuild its text.
    uint32_t now = 2000;
    for (const char* locale : {"enUS", "deDE", "frFR", "esES", "esMX", "ruRU", "trTR", "csCZ", "itIT", "jaJP",
                               "plPL", "koKR", "zhCN", "zhTW"}) {
        SetTextLocale(locale);
        for (int32_t stage = 0; stage < 8; ++stage) {
            SCOPED_TRACE(std::string(locale) + " stage " + std::to_string(stage));
            ui_->SetProgress(stage, 0.5f);
            // The longest dots last: a text that fits then fits with fewer.
            TickAt(now += 1500);
            // Lets the pending layout and paint events run before the geometry is read.
            QApplication::processEvents();
            EXPECT_EQ(label->height(), labelHeight);
            EXPECT_EQ(Window()->progressBar->geometry().top(), barTop);
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
            if (std::string(locale) == "deDE" && stage == 3) SaveGrab(Window(), "progress-deDE-agent");
        }
    }
}

TEST_F(ShellViews, TheBarShowsTheProgressAndIsSetOnlyOnAChange) {
    ShowProgress();
    ui_->SetProgress(4, 0.2f);  // a fifth of the way from 0.35 to 0.60
    TickAt(2010);
    EXPECT_EQ(Window()->progressBar->value(), 40);
    EXPECT_TRUE(Window()->progressLabel->text().startsWith(
        QString::fromStdString(GetLocalizedText("Updating_Agent"))));
    // A value the view did not set stays while the progress does not change.
    Window()->progressBar->setValue(7);
    // The view compares the progress with the value it last showed, not with the bar, so the 7 set
    // from outside survives this tick.
    TickAt(2020);
    EXPECT_EQ(Window()->progressBar->value(), 7);
    ui_->SetProgress(7, 1.0f);
    TickAt(2030);
    EXPECT_EQ(Window()->progressBar->value(), 100);
    SaveGrab(Window(), "progress-full");
}

TEST_F(ShellViews, TheErrorPageShowsTheMessageAndTheCodeAsABlueLink) {
    ShowError(16, "No room left on the volume.");
    TickAt(110);
    QApplication::processEvents();
    std::string expected = GetLocalizedText("Error");
    // The localised text must hold a "%s": without one, find gives npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find("%s"), 2, "No room left on the volume.");
    EXPECT_EQ(Window()->errorLabel->text().toStdString(), expected);
    QPushButton* link = Window()->errorURLButton;
    // The number in the code counts on through the letters after 9: A is 10, so 16 is written G.
    EXPECT_EQ(link->text(), "Error code: VXMPTS0000G");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::ButtonText), QColor(Qt::blue));
    EXPECT_GE(link->width(), link->fontMetrics().horizontalAdvance(link->text()));
    SaveGrab(Window(), "error-page");
    // Some of the link's pixels are blue.
    const QImage picture = link->grab().toImage();
    // The palette only says what colour was asked for, so the drawn pixels are searched as well.
    // The limits are loose because smoothed glyph edges mix with the background; pure blue passes,
    // while white fails on its red and green.
    bool blue = false;
    for (int y = 0; y < picture.height() && !blue; ++y)
        for (int x = 0; x < picture.width() && !blue; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            blue = pixel.blue() > 150 && pixel.red() < 100 && pixel.green() < 100;
        }
    EXPECT_TRUE(blue);
}

TEST_F(ShellViews, TheHelpButtonOpensTheErrorsHelpPage) {
    // The help link takes its language from the locator, not from the text locale that
    // SetTextLocale changes.
    launch_->GetLocator().SetLocale("deDE");
    ShowError(8, "Extraction failed");
    TickAt(110);
    Window()->errorHelpButton->click();
    Window()->errorURLButton->click();
    const std::string link = BuildErrorLink("deDE", "VXMPTS00008");
    // Both buttons must have gone through the openUrl seam before the two entries are indexed.
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], link);
    EXPECT_EQ(opened_[1], link);
    EXPECT_EQ(link.rfind("https://deDE.", 0), 0u) << link;
}

TEST_F(ShellViews, TheTitleAndTheFiveMenuItemsAreLocalised) {
    const char* keys[] = {"Menu_About", "Menu_Hide", "Menu_HideOthers", "Menu_ShowAll", "Menu_Quit"};
    for (const char* locale : {"enUS", "deDE"}) {
        SCOPED_TRACE(locale);
        SetTextLocale(locale);
        // The base class versions are called by name because ShellViews::TearDown would set the
        // locale back to enUS. Launch() is not used in this case, so ui_ stays null and only the
        // launch manager is released and made anew.
        ShellFixture::TearDown();
        ShellFixture::SetUp();
        delegate_ = std::make_unique<BootstrapperAppDelegate>();
        // Before AwakeFromNib the items still carry their keys as titles, so this search has to
        // come first.
        for (const char* key : keys) EXPECT_NE(Window()->FindMenuItem(key), nullptr) << key;
        delegate_->AwakeFromNib(launch_);
        EXPECT_EQ(Window()->windowTitle().toStdString(), GetLocalizedText("WindowTitle_TX2Setup"));
        for (const char* key : keys) {
            EXPECT_EQ(Window()->FindMenuItem(key), nullptr) << key << " is titled with its text now";
            EXPECT_NE(Window()->FindMenuItem(QString::fromStdString(GetLocalizedText(key))), nullptr) << key;
        }
        EXPECT_FALSE(
            Window()->FindMenuItem(QString::fromStdString(GetLocalizedText("Menu_HideOthers")))->isEnabled());
        EXPECT_FALSE(
            Window()->FindMenuItem(QString::fromStdString(GetLocalizedText("Menu_ShowAll")))->isEnabled());
        EXPECT_TRUE(
            Window()->FindMenuItem(QString::fromStdString(GetLocalizedText("Menu_Quit")))->isEnabled());
        Window()->show();
        QApplication::processEvents();
        SaveGrab(Window(), std::string("menu-") + locale);
        Window()->hide();
    }
    // The loop ended on deDE, so this reads the German text. It shows that the locale switch took
    // effect; otherwise the loop could pass on the same texts twice.
    EXPECT_NE(GetLocalizedText("Menu_Quit"), "Quit Vexmoor Setup") << "German texts differ from English";
}

TEST_F(ShellViews, TheQuitItemAsksForAQuit) {
    // The timer is stopped and no tick follows, so the quit is still waiting for its answer when
    // the flags are read.
    ShowProgress();
    Window()->FindMenuItem(QString::fromStdString(GetLocalizedText("Menu_Quit")))->trigger();
    EXPECT_TRUE(application_->IsTerminatePending());
    EXPECT_TRUE(ui_->IsCancelled());
}

}  // namespace
