/*
 * Turns a list of locale codes into a two-column grid of check boxes and reads the choice back
 * from those same widgets. The constructor loads the form and finds its grid, fills the grid, and
 * then applies the locked and selected states, which are matched against boxes already in place.
 * No list of codes is kept beside the widgets: a box carries its code as a property, disabled
 * means locked and checked means chosen. A form without the grid leaves no boxes, so the result is
 * empty and Ok is refused.
 */
#include "Launcher/Dialogs/LanguageSelectionDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLocale>
#include <QVariant>
#include <algorithm>

#include "Launcher/Core/Locales.h"
#include "Launcher/Core/Text.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Dialogs/MessagePrompt.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {

constexpr int kRowHeight = 35;

bool Contains(const std::vector<std::string>& codes, const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Reads the code from the property set in createLanguageCheckBox, because the visible text is a
// display name and not the code.
std::string CodeOf(const QCheckBox* box) {
    return box->property("localestr").toString().toStdString();
}

}  // namespace

LanguageSelectionDialog::LanguageSelectionDialog(QWidget* parent,
                                                 const std::vector<std::string>& lockedLanguages,
                                                 const std::vector<std::string>& languages,
                                                 const std::vector<std::string>& selectedLanguages)
    : QFramelessDialog(parent) {
    Kestrin::LoadForm(this, QStringLiteral("LanguageSelectionDialog"), true);
    languageGrid = findChild<QGridLayout*>(QStringLiteral("languageGrid"));
    Kestrin::ApplyProductStyleSheets(this);
    addLanguageCheckBoxes(languages);
    applyLanguageStates(lockedLanguages, selectedLanguages);
    // Ok goes through tryAccept and not straight to accept, so that an empty choice can be held
    // back.
    connect(this, &LanguageSelectionDialog::on_okButton_clicked, this, &LanguageSelectionDialog::tryAccept);
    connect(this, &LanguageSelectionDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

// The box is returned without a parent; adding it to the grid hands it to the widget that the
// layout manages.
QCheckBox* LanguageSelectionDialog::createLanguageCheckBox(const std::string& code) {
    auto* box = new QCheckBox(Kestrin::GetLanguageDisplayName(QLocale(Kestrin::ToQtLocaleName(code)), code));
    box->setProperty("localestr", Kestrin::ToQString(code));
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

void LanguageSelectionDialog::addLanguageCheckBoxes(const std::vector<std::string>& languages) {
    if (!languageGrid) return;
    int row = 0;
    bool secondColumn = false;
    for (const std::string& code : languages) {
        QCheckBox* box = createLanguageCheckBox(code);
        // The row advances after its right cell is filled, so five codes land in (0,0), (0,1),
        // (1,0), (1,1) and (2,0).
        if (!secondColumn) {
            languageGrid->addWidget(box, row, 0);
            languageGrid->setRowMinimumHeight(row, kRowHeight);
        } else {
            languageGrid->addWidget(box, row, 1);
            ++row;
        }
        secondColumn = !secondColumn;
    }
}

std::vector<QCheckBox*> LanguageSelectionDialog::languageBoxes() const {
    std::vector<QCheckBox*> boxes;
    if (!languageGrid) return boxes;
    for (int i = 0; i < languageGrid->count(); ++i) {
        // Items come in the order they were added, and the cast drops spacers and other widgets.
        if (auto* box = qobject_cast<QCheckBox*>(languageGrid->itemAt(i)->widget())) boxes.push_back(box);
    }
    return boxes;
}

void LanguageSelectionDialog::applyLanguageStates(const std::vector<std::string>& locked,
                                                  const std::vector<std::string>& selected) {
    for (QCheckBox* box : languageBoxes()) {
        const std::string code = CodeOf(box);
        // The two lists act independently: a locked code that is not selected stays unchecked, and
        // a code without a box is ignored.
        if (Contains(locked, code)) box->setEnabled(false);
        if (Contains(selected, code)) box->setChecked(true);
    }
}

bool LanguageSelectionDialog::hasCheckedLanguage() const {
    const std::vector<QCheckBox*> boxes = languageBoxes();
    // Locked boxes count too, so a checked locked language is enough for Ok.
    return std::any_of(boxes.begin(), boxes.end(), [](const QCheckBox* box) { return box->isChecked(); });
}

void LanguageSelectionDialog::selectedLanguages(std::vector<std::string>& out) const {
    out.clear();
    const std::vector<QCheckBox*> boxes = languageBoxes();
    // The enabled state separates the two passes: locked boxes first, then those the user can
    // change.
    for (const QCheckBox* box : boxes)
        if (box->isChecked() && !box->isEnabled()) out.push_back(CodeOf(box));
    for (const QCheckBox* box : boxes)
        if (box->isChecked() && box->isEnabled()) out.push_back(CodeOf(box));
}

void LanguageSelectionDialog::tryAccept() {
    if (hasCheckedLanguage()) {
        accept();
        return;
    }
    Kestrin::ShowMessagePrompt(tr("Please choose at least one language."));
}
