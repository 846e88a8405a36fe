// Test support: pictures of a whole X screen, kept apart from the tests as Xlib's macros (None,
// Bool, Status...) clash with the test framework's and Qt's names.
#pragma once

#include <QImage>

namespace TestWindowTesting {

class XScreen {
public:
    // The display DISPLAY names.
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Open() const { return display_ != nullptr; }
    // What the root window shows now; a null image when it cannot be read.
    QImage Grab() const;

private:
    void* display_;
};

}  // namespace TestWindowTesting
