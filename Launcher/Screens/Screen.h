// A page the main window shows (install, options, progress): it carries its screen type, may
// refuse or agree to the user's wish to leave, and re-applies its texts and skin after a language
// change, once the new translators answer.
// The room Screens/ holds: the install screen with its skin background; the slideshow of captioned
// pictures with its fades; the install options (the licence read to its end, the install folder,
// the languages, the install ticket); the progress screen with its phases, staged progress and
// recalibration pause, impediment, failure and leaving prompts, product pages in two alternating
// views with the launcher's own page hosts, slideshow and new-player page.
#pragma once

#include <QWidget>

class QAbstractButton;

class Screen : public QWidget {
    Q_OBJECT
public:
    // The event a screen posts itself after a language change: it re-translates on it.
    static constexpr int kRetranslateEvent = 1000;

    explicit Screen(int screenType);

    // The user wants to leave; the base agrees at once.
    virtual void requestExit();
    virtual void setScreenType(int type);
    // Re-applies the translated texts and the skin's pictures; the base has none.
    virtual void retranslate();

    int getScreenType() const { return screenType; }
    // The button Return and Enter click.
    void setDefaultButton(QAbstractButton* button) { defaultButton = button; }
    QAbstractButton* getDefaultButton() const { return defaultButton; }

Q_SIGNALS:
    void exitApproved();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Return and Enter press the default button while it is enabled and shown.
    void keyPressEvent(QKeyEvent* event) override;

    int screenType;
    QAbstractButton* defaultButton = nullptr;
};
