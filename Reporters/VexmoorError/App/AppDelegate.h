// The reporter's application delegate: the command line read into the report and the application
// icon badged at start, the system profile started early, the report flow run once launching has
// finished, and at the end a running modal dialog ended and the temporary files removed.
#pragma once

#include <QImage>
#include <memory>

#include "Reporters/VexmoorError/Report/LogExcerpt.h"

class CReport;
class QMainWindow;

// The warning image with the icon drawn into its lower-right quarter (source over, full opacity).
QImage BadgedIcon(const QImage& warning, const QImage& icon);

class AppDelegate {
public:
    explicit AppDelegate(CReport& report);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The arguments into the report; the -iconpath image badged onto "Warning.icns" becomes the
    // application's icon (left as it is when either image is missing).
    void AwakeFromNib(int argc, const char* const* argv);
    // Unless no issue is reported, the system profile starts.
    void ApplicationWillFinishLaunching();
    // The menu loaded and localised, then the flow; its result. The caller terminates afterwards.
    int ApplicationDidFinishLaunching();
    // Ends a running modal dialog or alert; the answer is to terminate at once.
    bool ApplicationShouldTerminate();
    // The profile task released and the temporary files removed.
    void ApplicationWillTerminate();

    // The automatic attachments' files (tests).
    AutoAttachments& Attachments() { return *attachments_; }
    const QImage& ApplicationIcon() const { return icon_; }
    QMainWindow* ApplicationMenu() const { return menu_.get(); }

private:
    CReport& report_;
    std::unique_ptr<AutoAttachments> attachments_;
    std::unique_ptr<QMainWindow> menu_;
    QImage icon_;
};
