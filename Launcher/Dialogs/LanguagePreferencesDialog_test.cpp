/*
 * Checks what the language dialog selects at opening and what it reports on OK or Cancel, for
 * products with different region offers. UseProduct() sets the product and the game's region
 * before a dialog is built, since the lists are filled in its constructor. Ok() presses the real
 * button and collects the emitted triples of text, speech and region. The registry and the search
 * path are shared by the process, so TearDown() clears them.
 */
#include "Launcher/Dialogs/LanguagePreferencesDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <tuple>
#include <vector>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/PushButton.h"
#include "WidgetTestSupport.h"

namespace {

using Choice = std::tuple<std::string, std::string, std::string>;

// The product's record with its patch region; the TX2 form, the one that ships this dialog.
void UseProduct(const char* code, const char* region) {
    // Drops the record of the previous round, so that the loops below can switch products within
    // one test.
    Kestrin::GameRegistry::Teardown();
    Kestrin::InstallProductSpecificFactory();
    Kestrin::GameRegistry::Instance().SetCurrentProductCode(code);
    Kestrin::GetCurrentGame()->region = region;
    Kestrin::GetCurrentGame()->uiLocale = "enUS";
    // Cleared first, so repeated calls do not add the same path again.
    QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    Kestrin::AddResourceSearchPath("/tx2");
}

class LanguagePreferences : public ::testing::Test {
protected:
    void SetUp() override { WidgetTest::App(); }
    void TearDown() override {
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }
    // Gives null when the form has no such box.
    static QComboBox* Box(QWidget& dialog, const char* name) { return dialog.findChild<QComboBox*>(name); }
    // Presses OK after the choices and gives what the dialog reported.
    static std::vector<Choice> Ok(LanguagePreferencesDialog& dialog) {
        // The lambda refers to this local vector and stays connected after the return, so call
        // Ok() once per dialog and do not press its button again.
        std::vector<Choice> told;
        QObject::connect(&dialog, &LanguagePreferencesDialog::languagesChanged,
                         [&](const std::string& t, const std::string& s, const std::string& r) {
                             told.emplace_back(t, s, r);
                         });
        // The connection is direct, so the choices are in the vector when click() returns.
        dialog.findChild<QPushButton*>("okButton")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return told;
    }
};

// The tests rely on these positions: enUS is 0, deDE 1 and frFR 2.
const std::vector<std::string> kLanguages = {"enUS", "deDE", "frFR", "enGB"};

TEST_F(LanguagePreferences, ReportsOnlyWhatChanged) {
    struct Case {
        const char* label;
        const char* product;
        const char* region;  // the game's patch region, giving its current region group
        // Language to pick in the text box; null leaves the opening choice deDE.
        const char* text;
        // The same for the speech box, which opens on frFR.
        const char* speech;
        const char* pickedRegion;  // region box entry by name; null: left
        // Expected signals as text, speech and region code; an empty list means that no signal may
        // be sent.
        std::vector<Choice> told;
    };
    // The region code depends on the text language chosen in the same dialog: Europe gives "deDE"
    // with the unchanged German and "enGB" once enUS is picked. Picking Europe when the game's
    // region is already deDE reports nothing, as the region group is the same.
    const Case cases[] = {
        {"nothing changed", "M3", "enUS", "deDE", "frFR", nullptr, {}},
        {"speech alone", "M3", "enUS", nullptr, "enGB", nullptr, {{"", "enGB", ""}}},
        {"text alone", "M3", "enUS", "frFR", nullptr, nullptr, {{"frFR", "", ""}}},
        {"Europe with a European text language",
         "M3",
         "enUS",
         nullptr,
         nullptr,
         "Europe",
         {{"", "", "deDE"}}},
        {"Europe with an American text language",
         "M3",
         "enUS",
         "enUS",
         nullptr,
         "Europe",
         {{"enUS", "", "enGB"}}},
        {"the current region again", "M3", "deDE", nullptr, nullptr, "Europe", {}},
        {"public test", "M3 Beta", "enUS", nullptr, nullptr, "Unknown Region", {{"", "", "public-test"}}},
    };
    for (const Case& c : cases) {
        UseProduct(c.product, c.region);
        LanguagePreferencesDialog dialog(nullptr, kLanguages, "deDE", "frFR");
        auto* text = Box(dialog, "languageComboBox");
        auto* speech = Box(dialog, "assetLanguageComboBox");
        auto* region = Box(dialog, "regionComboBox");
        ASSERT_TRUE(text && speech && region);
        // Both opening languages must be preselected before a choice is made, or the comparison on
        // OK would start from the wrong entries.
        EXPECT_EQ(text->currentIndex(), 1) << c.label;
        EXPECT_EQ(speech->currentIndex(), 2) << c.label;
        const auto indexOf = [](const char* code) {
            return int(std::find(kLanguages.begin(), kLanguages.end(), code) - kLanguages.begin());
        };
        if (c.text) text->setCurrentIndex(indexOf(c.text));
        if (c.speech) speech->setCurrentIndex(indexOf(c.speech));
        if (c.pickedRegion) {
            const int index = region->findText(c.pickedRegion);
            // findText() gives -1 for a name that is not offered, which would clear the selection
            // instead of choosing a region.
            ASSERT_GE(index, 0) << c.label;
            region->setCurrentIndex(index);
        }
        EXPECT_EQ(Ok(dialog), c.told) << c.label;
    }
}

TEST_F(LanguagePreferences, RegionBoxFollowsTheOfferAtOpening) {
    // M3 offers three regions for German, TX2 none and its beta only the public test.
    struct Case {
        const char* product;
        bool regionShown;
        int entries;
    };
    // A single entry hides the region box just as none does, but it stays in the list, so the
    // count is 1 for T2 Beta.
    const Case cases[] = {{"M3", true, 3}, {"T2", false, 0}, {"T2 Beta", false, 1}};
    for (const Case& c : cases) {
        UseProduct(c.product, "enUS");
        LanguagePreferencesDialog dialog(nullptr, kLanguages, "deDE", "deDE");
        // isHidden() works although the dialog is never shown, because it reports only an explicit
        // hide.
        EXPECT_EQ(!dialog.findChild<QWidget*>("regionBox")->isHidden(), c.regionShown) << c.product;
        EXPECT_EQ(Box(dialog, "regionComboBox")->count(), c.entries) << c.product;
    }
    // Choosing another text language keeps the list of the opening.
    UseProduct("M3", "enUS");
    LanguagePreferencesDialog dialog(nullptr, {"deDE", "zhCN"}, "deDE", "deDE");
    // Switches from deDE to zhCN; the three regions offered for German must remain.
    Box(dialog, "languageComboBox")->setCurrentIndex(1);
    EXPECT_EQ(Box(dialog, "regionComboBox")->count(), 3);
    EXPECT_EQ(Box(dialog, "regionComboBox")->itemText(0), QStringLiteral("Americas"));
}

TEST_F(LanguagePreferences, CancelRejectsAndReportsNothing) {
    UseProduct("M3", "enUS");
    LanguagePreferencesDialog dialog(nullptr, kLanguages, "deDE", "frFR");
    QSignalSpy told(&dialog, &LanguagePreferencesDialog::languagesChanged);
    // A real change from deDE to enUS, which OK would have reported.
    Box(dialog, "languageComboBox")->setCurrentIndex(0);
    dialog.findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(told.count(), 0);
}

TEST_F(LanguagePreferences, OnScreen) {
    ON_X_SERVER();
    UseProduct("M3", "enUS");
    LanguagePreferencesDialog dialog(nullptr, kLanguages, "deDE", "frFR");
    dialog.show();
    // The click below needs a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    WidgetTest::SaveShot(&dialog, QStringLiteral("LanguagePreferencesDialog-tx2"));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
    // Sent through the pointer, so it also covers the path from the form's button through the
    // dialog's own signal to reject().
    QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
    EXPECT_EQ(rejected.count(), 1);
}

}  // namespace
