/*
 * Lets the user choose the game's text language, speech language and region, and reports the
 * changes through one signal without saving anything itself. The constructor loads the form, finds
 * the widgets and fills the lists, keeping the opening choices for comparison. OK runs
 * applySelection(), which turns the selected positions back into codes and blanks the unchanged
 * ones, and then accepts the dialog. The code vectors run parallel to the combo boxes, so the
 * order of entries must stay the same in both.
 */
#include "Launcher/Dialogs/LanguagePreferencesDialog.h"

#include <QComboBox>
#include <QIcon>
#include <QLocale>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/WindowStyle.h"

LanguagePreferencesDialog::LanguagePreferencesDialog(QWidget* parent,
                                                     const std::vector<std::string>& languages,
                                                     const std::string& text, const std::string& speech)
    : QFramelessDialog(parent) {
    // Loaded before findWidgets(), which can find only widgets that exist, and fillLists() in turn
    // needs the pointers found there.
    Kestrin::LoadForm(this, QStringLiteral("LanguagePreferencesDialog"), true);
    // Virtual calls from the constructor reach this class's own versions, as meant.
    LanguagePreferencesDialog::findWidgets();
    Kestrin::ApplyProductStyleSheets(this);
    LanguagePreferencesDialog::fillLists(languages, text, speech);
    connect(this, &LanguagePreferencesDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

void LanguagePreferencesDialog::findWidgets() {
    languageComboBox = findChild<QComboBox*>(QStringLiteral("languageComboBox"));
    assetLanguageComboBox = findChild<QComboBox*>(QStringLiteral("assetLanguageComboBox"));
    regionComboBox = findChild<QComboBox*>(QStringLiteral("regionComboBox"));
    regionBox = findChild<QWidget*>(QStringLiteral("regionBox"));
}

namespace {

// Adds one entry per code in the given order, which CodeAt() depends on to map an index back. The
// box is not cleared, so it must be empty beforehand.
void FillLanguages(QComboBox* box, const std::vector<std::string>& languages, const std::string& selected) {
    if (!box) return;
    for (const std::string& code : languages) {
        box->addItem(QIcon(), Kestrin::GetLanguageDisplayName(QLocale(Kestrin::ToQtLocaleName(code)), code));
        if (code == selected) box->setCurrentIndex(box->count() - 1);
    }
}

// Empty when there is no box, no selection or no matching code; applySelection() treats an empty
// code as unchanged.
std::string CodeAt(const QComboBox* box, const std::vector<std::string>& codes) {
    if (!box || box->count() == 0 || box->currentIndex() < 0 || size_t(box->currentIndex()) >= codes.size())
        return std::string();
    return codes[size_t(box->currentIndex())];
}

}  // namespace

void LanguagePreferencesDialog::fillLists(const std::vector<std::string>& languages, const std::string& text,
                                          const std::string& speech) {
    FillLanguages(languageComboBox, languages, text);
    FillLanguages(assetLanguageComboBox, languages, speech);
    languageCodes = languages;
    textLocale = text;
    speechLocale = speech;
    const Kestrin::BaseProductSpecific* specific = Kestrin::GetCurrentProductSpecific();
    // Offered for the text language at opening; choosing another one later does not refill the
    // list. Without a product the list is empty and the region box is hidden.
    const QList<int> offered =
        specific ? specific->GetRegionsForLocale(Kestrin::LocaleIndexOf(text)) : QList<int>();
    // Set before the region list is filled, which selects the entry equal to it.
    currentRegion = Kestrin::GetCurrentRegionGroup();
    fillRegionComboBox(offered);
}

void LanguagePreferencesDialog::fillRegionComboBox(const QList<int>& offered) {
    for (const int region : offered) {
        if (regionComboBox) {
            regionComboBox->addItem(QIcon(), Kestrin::GetRegionName(region));
            if (region == currentRegion) regionComboBox->setCurrentIndex(regionComboBox->count() - 1);
        }
        // Appended even without a combo box, in the same order as its entries, so that an index
        // picks the right region number.
        regions.append(region);
    }
    // A single region is no choice. Its entry stays in the hidden box and is still read by
    // applySelection().
    if (regionBox && offered.size() < 2) regionBox->hide();
}

void LanguagePreferencesDialog::applySelection() {
    std::string text = CodeAt(languageComboBox, languageCodes);
    std::string speech = CodeAt(assetLanguageComboBox, languageCodes);

    // Stays so when no region can be read, which leaves regionCode empty and thus unreported.
    int region = kNoRegion;
    std::string regionCode;
    if (regionComboBox && regionComboBox->count() > 0 && regionComboBox->currentIndex() >= 0 &&
        regionComboBox->currentIndex() < regions.size()) {
        region = regions[regionComboBox->currentIndex()];
        // Worked out with the newly chosen text language.
        regionCode =
            Kestrin::GetLocaleCode(Kestrin::RegionLocaleIndex(region, Kestrin::LocaleIndexOf(text)), false);
    }

    // Blanked only after the region code has been worked out, as that needs the chosen text
    // language even if it is unchanged: Europe with an unchanged deDE still gives "deDE".
    if (text == textLocale) text.clear();
    if (speech == speechLocale) speech.clear();
    if (region == currentRegion) regionCode.clear();
    // Emitted at most once, with the three results together, and not at all when nothing changed.
    if (!text.empty() || !speech.empty() || !regionCode.empty())
        Q_EMIT languagesChanged(text, speech, regionCode);
}

void LanguagePreferencesDialog::on_okButton_clicked() {
    // Reports before accept(), so listeners learn of the new languages while the dialog is still
    // open.
    applySelection();
    accept();
}
