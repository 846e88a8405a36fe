// "Install Language(s)": one check box per language the game offers; the languages that cannot
// be changed are shown disabled, the chosen ones checked. The options screen runs it modally and
// takes selectedLanguages over as the install languages when it is accepted.
#pragma once

#include <string>
#include <vector>

#include "Launcher/Widgets/FramelessDialog.h"

class QCheckBox;
class QGridLayout;

class LanguageSelectionDialog : public QFramelessDialog {
    Q_OBJECT
public:
    LanguageSelectionDialog(QWidget* parent, const std::vector<std::string>& lockedLanguages,
                            const std::vector<std::string>& languages,
                            const std::vector<std::string>& selectedLanguages);

    // The checked codes: first the locked ones, then the user's own, each in grid order.
    void selectedLanguages(std::vector<std::string>& out) const;

public Q_SLOTS:
    // Accepts when at least one language is checked; otherwise asks for one and stays open.
    void tryAccept();

Q_SIGNALS:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    static QCheckBox* createLanguageCheckBox(const std::string& code);
    void addLanguageCheckBoxes(const std::vector<std::string>& languages);
    void applyLanguageStates(const std::vector<std::string>& locked,
                             const std::vector<std::string>& selected);
    bool hasCheckedLanguage() const;
    // The language check boxes in grid order.
    std::vector<QCheckBox*> languageBoxes() const;

    QGridLayout* languageGrid = nullptr;
};
