// The application kit's modal alert: a message box with a title, a message, an informative text and
// the kit's default button, shown on the user's display. Without a display the texts go to standard
// error instead, so that a program started from a terminal or a service still says why it stopped.
#pragma once

#include <string>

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

}  // namespace Vexmoor::Platform::AppKit
