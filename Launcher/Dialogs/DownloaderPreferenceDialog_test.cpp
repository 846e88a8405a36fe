// The downloader preferences dialog on each product's form: what accepting without a change
// reports, the boxes a form lacks, the rows that stay hidden, and what Cancel and Escape leave.
#include "Launcher/Dialogs/DownloaderPreferenceDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QtTest/QTest>
#include <array>

#include "Launcher/Dialogs/testdata/DialogTestSupport.h"
#include "Launcher/Widgets/PushButton.h"

namespace {

using Values = std::array<bool, 4>;

// The order matches the parameters of setPreferences and the names in kBoxes, so one index means
// the same switch in all three.
Values Read(const DownloaderPreferenceDialog& dialog) {
    return {dialog.p2pEnabled(), dialog.ignoreSpeedTest(), dialog.backFillWhilePlaying(),
            dialog.backFillAfterQuitting()};
}

void Set(DownloaderPreferenceDialog& dialog, Values v) {
    dialog.setPreferences(v[0], v[1], v[2], v[3]);
}

const char* const kBoxes[] = {"enablePeerCheckbox", "ignoreSpeedTestCheckbox", "backFillWhilePlayingCheckbox",
                              "backFillAfterQuittingCheckbox"};

// Runs each test once per product, with the product's code as the parameter. The product has to be
// current before a dialog is constructed, since the form is loaded there.
class DownloaderPreferences : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { DialogTest::UseProduct(GetParam()); }
    void TearDown() override { Kestrin::GameRegistry::Teardown(); }
    // Wrapping the parameter in a string makes this compare characters rather than pointers.
    static bool HasBackgroundBoxes() { return std::string(GetParam()) != "M3"; }
};

TEST_P(DownloaderPreferences, TheFormIsAdoptedAndTitlesTheWindow) {
    DownloaderPreferenceDialog dialog;
    auto* ok = dialog.findChild<QVPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->parentWidget(), &dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Downloader Preferences"));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog.styleSheet().isEmpty());
    // No child may take the focus, which leaves the keyboard to the dialog.
    for (const QWidget* child : dialog.findChildren<QWidget*>()) EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
}

TEST_P(DownloaderPreferences, OkWithoutTouchingABoxAcceptsUnchanged) {
    // The two patterns are opposites, so each switch is tried both as true and as false. For M3
    // the first one reads back as true, false, false, false, and its third value makes the dialog
    // report a change.
    for (const Values& given : {Values{true, false, true, false}, Values{false, true, false, true}}) {
        DownloaderPreferenceDialog dialog;
        Set(dialog, given);
        dialog.findChild<QVPushButton*>(QStringLiteral("okButton"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const bool hasBackground = HasBackgroundBoxes();
        EXPECT_EQ(Read(dialog),
                  (Values{given[0], given[1], hasBackground && given[2], hasBackground && given[3]}));
        // A form without the background boxes reads them false: a stored true counts as a change.
        EXPECT_EQ(dialog.isChanged(), !hasBackground && (given[2] || given[3]));
    }
}

TEST_P(DownloaderPreferences, EachToggledBoxIsAChange) {
    for (int i = 0; i < 4; ++i) {
        DownloaderPreferenceDialog dialog;
        Set(dialog, {false, false, false, false});
        auto* box = dialog.findChild<QCheckBox*>(QLatin1String(kBoxes[i]));
        if (!box) {
            // A missing box is a failure only for the last two names, and only on a product that
            // should have them; otherwise the loop moves on.
            EXPECT_FALSE(HasBackgroundBoxes() && i >= 2) << kBoxes[i];
            continue;
        }
        // Clicking from code also works on a hidden box, so the background switches can be toggled
        // here although the user never sees them.
        box->click();
        EXPECT_TRUE(dialog.isChanged()) << kBoxes[i];
        Values expected{false, false, false, false};
        expected[size_t(i)] = true;
        EXPECT_EQ(Read(dialog), expected) << kBoxes[i];
    }
}

TEST_P(DownloaderPreferences, TheBackgroundRowsStayHiddenWhileTheirValuesPassThrough) {
    if (!HasBackgroundBoxes()) GTEST_SKIP() << "this product's form has no background-download rows";
    DownloaderPreferenceDialog dialog;
    Set(dialog, {false, false, true, true});
    // Children of an unshown dialog are never visible, so the checks below mean something only
    // after this. The peer box serves as the counter-check that the others are hidden
    // individually.
    dialog.show();
    for (const char* name : {"backFillWhilePlayingCheckbox", "backFillAfterQuittingCheckbox"}) {
        auto* box = dialog.findChild<QCheckBox*>(QLatin1String(name));
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isVisible()) << name;
    }
    EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("enablePeerCheckbox"))->isVisible());
    EXPECT_TRUE(dialog.backFillWhilePlaying());
    EXPECT_TRUE(dialog.backFillAfterQuitting());
    EXPECT_FALSE(dialog.isChanged());
}

// Rejecting closes the dialog but does not restore the boxes. The peer switch goes from true to
// false and stays there, so isChanged is true even after Cancel; a caller has to look at the
// result as well.
TEST_P(DownloaderPreferences, CancelAndEscapeRejectAndTheBoxesKeepTheirState) {
    for (const bool escape : {false, true}) {
        DownloaderPreferenceDialog dialog;
        Set(dialog, {true, true, false, false});
        dialog.show();
        dialog.findChild<QCheckBox*>(QStringLiteral("enablePeerCheckbox"))->click();
        // QDialog itself turns Escape into a rejection, so the key is sent to the dialog and not
        // to a widget in it.
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.findChild<QVPushButton*>(QStringLiteral("cancelButton"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << escape;
        // This is the real proof of closing, because Rejected is also the result a dialog has
        // before anything happens.
        EXPECT_FALSE(dialog.isVisible()) << escape;
        EXPECT_FALSE(dialog.p2pEnabled()) << escape;
        EXPECT_TRUE(dialog.isChanged()) << escape;
        // Until the next values arrive.
        Set(dialog, {true, true, false, false});
        EXPECT_TRUE(dialog.p2pEnabled());
        EXPECT_FALSE(dialog.isChanged());
    }
}

INSTANTIATE_TEST_SUITE_P(Products, DownloaderPreferences, ::testing::Values("T2", "DRV", "M3"));

// Stands outside the fixture, so it selects the product and tears the registry down itself.
TEST(DownloaderPreferencesWithoutForm, AMissingFormLeavesAnEmptyDialogThatReadsFalse) {
    DialogTest::UseProduct("M3");
    // An empty file is not a form.
    DialogTest::FixtureForms forms({{"DownloaderPreferenceDialog.ui", QString()}});
    ASSERT_TRUE(forms.ok());
    DownloaderPreferenceDialog dialog;
    EXPECT_EQ(dialog.findChild<QCheckBox*>(), nullptr);
    dialog.setPreferences(true, false, false, false);
    EXPECT_FALSE(dialog.p2pEnabled());
    // The stored true has no box to show it, so the switch reads false and the two differ without
    // any click.
    EXPECT_TRUE(dialog.isChanged());
    Kestrin::GameRegistry::Teardown();
}

}  // namespace
