// An X client for the Bootstrapper's end-to-end runs on a virtual display without a window
// manager: "grab WINDOW FILE.png" saves the window's picture; "close WINDOW" sends it the
// WM_DELETE_WINDOW message a window manager's close button sends.
#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

int Close(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 3;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    xcb_disconnect(connection);
    return 0;
}

// More than one colour: something is drawn.
bool Drawn(const QImage& picture) {
    if (picture.isNull()) return false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            if (picture.pixel(x, y) != first) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[2], nullptr, 0));
    if (std::strcmp(argv[1], "close") == 0) return Close(window);
    if (std::strcmp(argv[1], "grab") != 0 || argc < 4) return 2;
    QApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 3;
    // A window just mapped may not be drawn yet: wait until its picture holds more than one colour.
    QImage picture;
    for (int attempt = 0; attempt < 200; ++attempt) {
        picture = screen->grabWindow(WId(window)).toImage();
        if (Drawn(picture)) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return picture.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 4;
}
