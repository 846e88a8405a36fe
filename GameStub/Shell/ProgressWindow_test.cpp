/*
 * Checks the progress window's layout, the styled texts and the modal alert on real Qt widgets.
 * The fixture creates the application, then a window with its controls stacked at known gaps; the
 * layout tests record the geometry, change something, call SizeToFit and compare. They mostly
 * compare differences, because text heights depend on the font. The styled texts are tested
 * without the fixture.
 */
#include "GameStub/Shell/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "GameStub/Shell/GLApplication.h"

namespace {

// The result of saving is not checked, so a picture that can't be written does not fail the test.
void SaveScreenshot(QWidget* widget, const char* name) {
    std::filesystem::create_directories(ARTIFACT_DIR);
    widget->grab().save(QString(ARTIFACT_DIR) + "/" + name + ".png");
}

class ProgressWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before the first widget is created.
        app_ = std::make_unique<GLApplication>(argc_, argv_);
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 170);
        c_.window = window_.get();
        c_.label = new QLabel("Updating Tharvex II", window_.get());
        c_.label->setGeometry(20, 20, 360, 20);
        c_.progressText = new QLabel("one line", window_.get());
        c_.progressText->setWordWrap(true);
        // FittedLine asks the label itself, so the label must already exist with its text and word
        // wrap. Starting at the fitted height means that later growth comes from the changed text
        // alone.
        c_.progressText->setGeometry(20, 50, 360, FittedLine());
        c_.progress = new QProgressBar(window_.get());
        c_.progress->setGeometry(20, 50 + FittedLine() + 10, 360, 20);
        c_.button = new QPushButton("Cancel", window_.get());
        // One past bottom() is the first row below the bar; 12 more is the gap that SizeToFit has
        // to keep.
        const int buttonY = c_.progress->geometry().bottom() + 1 + 12;
        c_.button->setGeometry(260, buttonY, 120, 28);
        // Leaves a margin of 20 below the button, which is 28 high.
        window_->resize(400, buttonY + 28 + 20);
        c_.Connect();
    }
    void TearDown() override {
        // The widgets go before the application they depend on; the controls are deleted as
        // children of the window.
        window_.reset();
        app_.reset();
    }
    int FittedLine() const { return c_.progressText != nullptr ? c_.progressText->heightForWidth(360) : 0; }

    // Qt refers to argc and argv for the application's whole life, so they are static rather than
    // local to SetUp.
    static inline int argc_ = 1;
    static inline char name_[] = "GameStubShellApp_tests";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<GLApplication> app_;
    std::unique_ptr<QWidget> window_;
    OsProgressController c_;
};

TEST_F(ProgressWindowTest, AGrowingTextMovesTheBarAndButtonAndGrowsTheWindow) {
    const int oneLine = c_.progressText->height();
    const QRect bar = c_.progress->geometry();
    const QRect button = c_.button->geometry();
    const int height = window_->height();
    c_.progressText->setText("first line\nsecond line\nthird line");
    c_.SizeToFit();
    const int growth = c_.progressText->height() - oneLine;
    // Without real growth the comparisons below would hold even if nothing had moved.
    ASSERT_GT(growth, 0);
    EXPECT_EQ(c_.progress->y(), bar.y() + growth);
    EXPECT_EQ(c_.button->y(), button.y() + growth);
    EXPECT_EQ(window_->height(), height + growth);
    EXPECT_EQ(c_.progressText->width(), 360);
    SaveScreenshot(window_.get(), "ProgressWindow");
}

TEST_F(ProgressWindowTest, WithTheButtonHiddenTheBottomFollowsTheBar) {
    // Measured while the button still shows: it is the space below the button, which must then
    // appear below the bar.
    const int margin = window_->height() - (c_.button->geometry().bottom() + 1);
    c_.button->hide();
    c_.SizeToFit();
    EXPECT_EQ(window_->height(), c_.progress->geometry().bottom() + 1 + margin);
}

TEST_F(ProgressWindowTest, AShortButtonTitleGivesTheMinimumWidthOnTheOldMargin) {
    // The button spans 260 to 380 in a window of 400, so the margin is 20. At the minimum width of
    // 96 it should start at 284 and still end at 380.
    const int rightMargin = window_->width() - (c_.button->geometry().right() + 1);
    c_.button->setText("X");
    c_.SizeToFit();
    EXPECT_EQ(c_.button->width(), OsProgressController::kMinimumButtonWidth);
    EXPECT_EQ(window_->width() - (c_.button->geometry().right() + 1), rightMargin);
}

TEST_F(ProgressWindowTest, TheButtonSetsTheCancelFlag) {
    EXPECT_FALSE(c_.userCancelled);
    // Reaches the flag through the connection that SetUp made with Connect.
    c_.button->click();
    EXPECT_TRUE(c_.userCancelled);
}

TEST(StyledTextTest, AttributesCoverWhatWasAsked) {
    EXPECT_TRUE(StyledText::WithString("plain", "color", QVariant()).attributes.empty());
    EXPECT_TRUE(StyledText::WithString("plain").attributes.empty());
    const StyledText red = StyledText::WithColor("red", Qt::red);
    ASSERT_EQ(red.attributes.size(), 1u);
    EXPECT_EQ(red.attributes[0].length, 3);
    const StyledText both = StyledText::WithLeftSide(StyledText::WithString("Size"), red, 200);
    EXPECT_EQ(both.text, "Size\t red");
    EXPECT_EQ(both.attributes[0].start, 6);  // the right side's colour moved past the tab
    EXPECT_TRUE(both.ToHtml().contains("color:#ff0000"));
    EXPECT_EQ(StyledText::WithString("a<b").ToHtml(), "a&lt;b");
    const StyledText formatted = StyledText::WithFormat("%s has %d new files", "Tharvex II", 3);
    EXPECT_EQ(formatted.text, "Tharvex II has 3 new files");
    EXPECT_TRUE(formatted.attributes.empty());
    QImage dot(2, 2, QImage::Format_ARGB32);
    dot.fill(Qt::blue);
    const StyledText picture = StyledText::WithImage(dot);
    // Asserted rather than expected, because the next line indexes into the text.
    ASSERT_EQ(picture.text.size(), 1);
    EXPECT_EQ(picture.text[0], QChar(0xFFFC));
    ASSERT_EQ(picture.attributes.size(), 1u);
    EXPECT_EQ(picture.attributes[0].name, "attachment");
    EXPECT_EQ(picture.attributes[0].value.value<QImage>().pixelColor(1, 1), QColor(Qt::blue));
    // The only character carries an attachment and no colour, so the HTML starts with the picture
    // and has no span around it.
    EXPECT_TRUE(picture.ToHtml().startsWith("<img src=\"data:image/png;base64,"))
        << picture.ToHtml().toStdString();
}

TEST_F(ProgressWindowTest, TheStyledAlertRunsModallyUntilItsButton) {
    // Uses none of the fixture's controls, but its widgets need the fixture's application.
    AttributedAlertController alert;
    alert.SetWindowTitle("Tharvex II");
    alert.SetAttributedMessageText(StyledText::WithColor("The update failed.", Qt::darkRed));
    const QRect old = alert.Button()->geometry();
    alert.SetButtonText("Quit and try again later");
    EXPECT_EQ(alert.Button()->geometry().right(), old.right());
    // Filled in by the timer's lambda and checked after ShowAlert has returned. The timer is
    // queued first because ShowAlert blocks.
    bool ranModally = false;
    // Clicked from inside the modal loop, once the alert is up.
    QTimer::singleShot(0, [&] {
        ranModally = alert.Window()->isVisible() && QApplication::activeModalWidget() == alert.Window();
        SaveScreenshot(alert.Window(), "AttributedAlert");
        // Ends the modal loop; without this click ShowAlert would keep waiting.
        alert.Button()->click();
    });
    alert.ShowAlert();
    EXPECT_TRUE(ranModally);
    // The dialog is only closed at this point, not deleted, so it can still be queried until the
    // alert goes out of scope.
    EXPECT_FALSE(alert.Window()->isVisible());
}

}  // namespace
