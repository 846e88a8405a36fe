// The application kit's modal alert: a message box with a title, a message, an informative text and
// the kit's default button, shown on the user's display. Without a display the texts go to standard
// error instead, so that a program started from a terminal or a service still says why it stopped.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace Vexmoor::Platform::AppKit {

struct AlertText {
    std::string title;        // the window's title
    std::string message;      // the bold message text
    std::string informative;  // the explaining text below it
};

// An alert on screen, as a test hook sees it.
class ShownAlert {
public:
    virtual ~ShownAlert() = default;
    // Saves a picture of the alert as a PNG file; false when it could not.
    virtual bool SaveGrab(const std::string& pngPath) = 0;
    // Closes the alert as its default button would.
    virtual void Dismiss() = 0;
    // Closes the alert as its button of that index (from 0, in the order given) would.
    virtual void Press(size_t button) = 0;
    // The buttons' titles in the order given.
    virtual std::vector<std::string> ButtonTitles() { return {}; }
};

// Called once the alert is on screen, with the texts the box shows (read back from it). Tests
// install one to capture and close the alert; none is installed otherwise.
using AlertShownHook = void (*)(const AlertText& shown, ShownAlert& alert);
void SetAlertShownHook(AlertShownHook hook);

// True when a display takes windows (an X server answers at $DISPLAY).
bool HasDisplay();

// Shows the alert and returns once it is closed: true when it was shown on a display, false when
// the texts went to standard error ("<title>: <message>: <informative>").
bool RunModalAlert(const AlertText& text);

enum class AlertStyle { kWarning, kInformational, kCritical };

// An alert with its own buttons, the first the default. The index of the button pressed; -1 when
// no display took it (the texts went to standard error), so that no choice is made for the user.
int RunModalAlert(const AlertText& text, const std::vector<std::string>& buttons, AlertStyle style);

// A sheet: an alert modal to one window only, shown at once; `ended` gets the index of the button
// pressed once it closes. The window keeps running its events meanwhile.
void BeginSheet(QWidget* window, const AlertText& text, const std::vector<std::string>& buttons,
                AlertStyle style, std::function<void(int button)> ended);

}  // namespace Vexmoor::Platform::AppKit
