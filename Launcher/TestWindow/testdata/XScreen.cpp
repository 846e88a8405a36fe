/*
 * Copies the root window of an X display into a QImage pixel by pixel, over one connection held
 * from construction to destruction.
 */
#include "Launcher/TestWindow/testdata/XScreen.h"

// After Qt: Xlib's macros break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TestWindowTesting {

XScreen::XScreen() : display_(XOpenDisplay(nullptr)) {}

XScreen::~XScreen() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

QImage XScreen::Grab() const {
    auto* display = static_cast<Display*>(display_);
    // Needs Open() to be true: the macro reads through the display pointer.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) return QImage();
    XImage* picture = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                AllPlanes, ZPixmap);
    if (!picture) return QImage();
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The pixel value is taken as 0xRRGGBB, and Format_RGB32 wants the top byte set:
        // 0x00336699 becomes 0xff336699.
        for (int x = 0; x < attributes.width; ++x) line[x] = QRgb(XGetPixel(picture, x, y)) | 0xff000000u;
    }
    // The QImage owns its own pixels, so the X copy can go.
    XDestroyImage(picture);
    return image;
}

}  // namespace TestWindowTesting
