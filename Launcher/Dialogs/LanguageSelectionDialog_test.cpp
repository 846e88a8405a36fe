// The install-language dialog on the DRV form: how the boxes fill the grid, which are locked and
// checked, the order of the result, and Ok with nothing chosen asking for a language.
#include "Launcher/Dialogs/LanguageSelectionDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>

#include "Launcher/Core/Locales.h"
#include "Launcher/Dialogs/testdata/DialogTestSupport.h"
#include "Launcher/Widgets/PushButton.h"

namespace {

using Codes = std::vector<std::string>;

// An odd number leaves the last row half full, and the order is not alphabetical, so grid order
// cannot be confused with sorted order.
const Codes kFive = {"enUS", "deDE", "frFR", "esES", "itIT"};

// Looks a box up by its code property, not its text. A miss is recorded as a failure that does not
// stop the test and gives null.
QCheckBox* Box(const LanguageSelectionDialog& dialog, const std::string& code) {
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->property("localestr").toString().toStdString() == code) return box;
    ADD_FAILURE() << "no box for " << code;
    return nullptr;
}

Codes Result(const LanguageSelectionDialog& dialog) {
    // The stale entry shows in every comparison that selectedLanguages clears its output before
    // filling it.
    Codes out = {"left over"};
    dialog.selectedLanguages(out);
    return out;
}

void PressOk(LanguageSelectionDialog& dialog) {
    // Clicks the form's real button, so the route from the button through the dialog's signal to
    // tryAccept is tested as well.
    dialog.findChild<QVPushButton*>(QStringLiteral("okButton"))->click();
}

class LanguageSelection : public ::testing::Test {
protected:
    // The product has to be current before a dialog is built, since the constructor loads the form
    // from that product's resources.
    void SetUp() override { DialogTest::UseProduct("DRV"); }
    void TearDown() override { Kestrin::GameRegistry::Teardown(); }
};

TEST_F(LanguageSelection, FiveLanguagesFillRowsZeroToTwoTwoABow) {
    LanguageSelectionDialog dialog(nullptr, {}, kFive, {});
    auto* grid = dialog.findChild<QGridLayout*>(QStringLiteral("languageGrid"));
    ASSERT_NE(grid, nullptr);
    // Box i belongs in row i / 2, column i % 2; the fifth, i = 4, stands alone at (2,0).
    const std::pair<int, int> expected[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
    for (size_t i = 0; i < kFive.size(); ++i) {
        QCheckBox* box = Box(dialog, kFive[i]);
        ASSERT_NE(box, nullptr);
        // Row and column start at -1, a cell no box can have. If a box were not in the grid,
        // indexOf would give -1, the values would stay as they are and the comparison would fail.
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rows, &columns);
        EXPECT_EQ(std::make_pair(row, column), expected[i]) << kFive[i];
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(box->isEnabled());
    }
    for (int row = 0; row < 3; ++row) EXPECT_EQ(grid->rowMinimumHeight(row), 35) << row;
    // The half-filled last row must not open a fourth one.
    EXPECT_EQ(grid->rowCount(), 3);
    // Each box is named in its own language.
    EXPECT_EQ(Box(dialog, "deDE")->text(),
              Kestrin::GetLanguageDisplayName(QLocale(QStringLiteral("de_DE")), "deDE"));
    // Rules out a display name that is the same for different languages, which the comparison
    // above could not show.
    EXPECT_NE(Box(dialog, "deDE")->text(), Box(dialog, "frFR")->text());
}

TEST_F(LanguageSelection, LockedBoxesAreDisabledAndOnlySelectedOnesChecked) {
    // The two lists overlap in enUS alone, which gives all four combinations: enUS locked and
    // checked, frFR locked only, itIT checked only, deDE and esES neither.
    LanguageSelectionDialog dialog(nullptr, {"frFR", "enUS"}, kFive, {"enUS", "itIT"});
    struct Expect {
        const char* code;
        bool enabled;
        bool checked;
    };
    const Expect expected[] = {{"enUS", false, true},
                               {"deDE", true, false},
                               {"frFR", false, false},
                               {"esES", true, false},
                               {"itIT", true, true}};
    for (const Expect& e : expected) {
        QCheckBox* box = Box(dialog, e.code);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isEnabled(), e.enabled) << e.code;
        EXPECT_EQ(box->isChecked(), e.checked) << e.code;
    }
    // A locked language that was not chosen cannot be chosen.
    Box(dialog, "frFR")->click();
    // Qt's click() does nothing on a disabled button, so the box keeps its state.
    EXPECT_FALSE(Box(dialog, "frFR")->isChecked());
}

TEST_F(LanguageSelection, TheResultListsLockedLanguagesFirstThenChosenOnesEachInGridOrder) {
    LanguageSelectionDialog dialog(nullptr, {"itIT", "deDE", "frFR"}, kFive,
                                   {"itIT", "esES", "deDE", "enUS"});
    // The checked boxes in grid order are enUS, deDE, esES, itIT. The locked pass takes deDE and
    // itIT, the second pass enUS and esES. frFR is locked but unchecked and drops out, and the
    // order of the constructor's lists plays no part.
    EXPECT_EQ(Result(dialog), (Codes{"deDE", "itIT", "enUS", "esES"}));
    Box(dialog, "esES")->click();
    EXPECT_EQ(Result(dialog), (Codes{"deDE", "itIT", "enUS"}));
}

TEST_F(LanguageSelection, ALockedSelectedLanguageAloneIsAccepted) {
    LanguageSelectionDialog dialog(nullptr, {"deDE"}, kFive, {"deDE"});
    // Shown first, so that being hidden afterwards proves that Ok closed it.
    dialog.show();
    PressOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // The boxes live as long as the dialog object, so the choice can still be read after it has
    // closed.
    EXPECT_EQ(Result(dialog), (Codes{"deDE"}));
}

TEST_F(LanguageSelection, OkWithNothingCheckedAsksForALanguageAndStaysOpen) {
    LanguageSelectionDialog dialog(nullptr, {"frFR"}, kFive, {"enUS"});
    dialog.show();
    // Unchecks the one chosen language. frFR is locked but unchecked, so it does not count as a
    // choice.
    Box(dialog, "enUS")->click();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QString asked;
    // Must be in place before Ok is pressed: the press blocks inside the prompt's own event loop
    // until something closes the prompt. The dialog is excluded because it is a visible top-level
    // window too.
    DialogTest::Answerer answer(&dialog, [&](QWidget* prompt) {
        if (auto* text = prompt->findChild<QLabel*>(QStringLiteral("textBrowser"))) asked = text->text();
        if (auto* ok = prompt->findChild<QPushButton*>(QStringLiteral("yesButton"))) ok->click();
    });
    PressOk(dialog);
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(asked, QStringLiteral("Please choose at least one language."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(accepted.count(), 0);
    // Choosing one then lets it through.
    Box(dialog, "esES")->click();
    PressOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Result(dialog), (Codes{"esES"}));
}

TEST_F(LanguageSelection, CancelRejectsWithoutChangingTheChoice) {
    LanguageSelectionDialog dialog(nullptr, {}, kFive, {"frFR"});
    dialog.show();
    dialog.findChild<QVPushButton*>(QStringLiteral("cancelButton"))->click();
    // Rejected is also the value result() starts with, so the visibility check is what shows that
    // the button closed the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Result(dialog), (Codes{"frFR"}));
}

TEST(LanguageSelectionWithoutForm, AProductWithoutTheFormGivesAnEmptyChoice) {
    // Only the DRV product ships this form.
    DialogTest::UseProduct("M3");
    LanguageSelectionDialog dialog(nullptr, {"deDE"}, kFive, {"deDE"});
    // Without a grid the dialog creates no boxes, so even the locked and selected deDE is absent
    // from the result.
    EXPECT_EQ(dialog.findChild<QCheckBox*>(), nullptr);
    EXPECT_EQ(Result(dialog), Codes{});
    // This test stands outside the fixture, so it clears the registry itself.
    Kestrin::GameRegistry::Teardown();
}

}  // namespace
