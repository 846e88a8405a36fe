// The game's text language, its speech and movie language and, where the product offers several,
// its region; reports only what changed, as locale codes.
#pragma once

#include <QList>
#include <string>
#include <vector>

#include "Launcher/Widgets/FramelessDialog.h"

class QComboBox;

class LanguagePreferencesDialog : public QFramelessDialog {
    Q_OBJECT
public:
    // Region number meaning that none was chosen.
    static constexpr int kNoRegion = 7;

    LanguagePreferencesDialog(QWidget* parent, const std::vector<std::string>& languages,
                              const std::string& textLocale, const std::string& speechLocale);

protected:
    virtual void findWidgets();
    virtual void fillLists(const std::vector<std::string>& languages, const std::string& text,
                           const std::string& speech);
    // Reports the changed choices.
    virtual void applySelection();

Q_SIGNALS:
    // A signal, so that the form's cancel button reaches reject() through it.
    void on_cancelButton_clicked();
    // Text language, speech language, region code; an empty one is unchanged.
    void languagesChanged(std::string text, std::string speech, std::string region);

public Q_SLOTS:
    void on_okButton_clicked();

private:
    void fillRegionComboBox(const QList<int>& offered);

    QComboBox* languageComboBox = nullptr;
    QComboBox* assetLanguageComboBox = nullptr;
    QComboBox* regionComboBox = nullptr;
    QWidget* regionBox = nullptr;
    std::vector<std::string> languageCodes;
    QList<int> regions;
    int currentRegion = kNoRegion;
    std::string textLocale;
    std::string speechLocale;
};
