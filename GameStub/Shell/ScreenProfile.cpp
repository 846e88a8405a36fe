/*
 * Opens a private X connection when Qt runs on xcb, interns one atom per screen number and keeps
 * them in a vector whose index is the screen number. Reads look up that index and fetch the
 * property from the root window over the private connection. Change notices arrive through the
 * native event filter, are matched against the same vector and become a queued signal. If any step
 * of the set-up fails, the connection stays null, the filter is not installed and reads return
 * empty.
 */
#include "GameStub/Shell/ScreenProfile.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <cstdlib>
#include <string>

namespace GameStub {

namespace {

// Profiles of more screens than this are not heard of.
constexpr int kScreens = 16;
// A display profile takes kilobytes; the largest with look-up tables a few megabytes.
constexpr uint32_t kMaxProfileBytes = 16u << 20;

// A QPointer turns null when the application deletes the watcher as its child, so a later
// application gets a new one instead of a dangling pointer.
QPointer<ScreenProfileWatcher> gShared;

}  // namespace

ScreenProfileWatcher* ScreenProfileWatcher::Shared() {
    if (gShared.isNull() && QCoreApplication::instance() != nullptr)
        gShared = new ScreenProfileWatcher(QCoreApplication::instance());
    return gShared.data();
}

ScreenProfileWatcher::ScreenProfileWatcher(QObject* parent) : QObject(parent) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    int screenNumber = 0;
    xcb_connection_t* const connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object still has to be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    root_ = screens.data->root;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (int i = 0; i < kScreens; ++i) {
        const std::string name = i == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(i);
        // All requests go out before the first reply is awaited, which saves a round trip per
        // name. The 0 creates missing atoms, so a profile published later still matches.
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()));
    }
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        xcb_intern_atom_reply_t* const reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        // A failed reply still adds an entry, since the index must stay the screen number.
        atoms_.push_back(reply != nullptr ? reply->atom : uint32_t(XCB_ATOM_NONE));
        std::free(reply);
    }
    connection_ = connection;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ScreenProfileWatcher::~ScreenProfileWatcher() {
    if (connection_ == nullptr) return;
    // Children are deleted after the application has cleared its instance pointer, so it may be
    // null here.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_disconnect(connection_);
}

QByteArray ScreenProfileWatcher::IccProfile(int screen) const {
    if (connection_ == nullptr || screen < 0 || screen >= int(atoms_.size()) || atoms_[size_t(screen)] == 0)
        return {};
    // The length is counted in 32-bit units: 16 MiB / 4 = 4194304.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection_, 0, root_, atoms_[size_t(screen)], XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileBytes / 4);
    xcb_get_property_reply_t* const reply = xcb_get_property_reply(connection_, cookie, nullptr);
    QByteArray profile;
    // A profile is a run of bytes; one that does not fit is not taken in part.
    if (reply != nullptr && reply->format == 8 && reply->bytes_after == 0)
        profile = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
    std::free(reply);
    return profile;
}

bool ScreenProfileWatcher::nativeEventFilter(const QByteArray& eventType, void* message, long* /*result*/) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* const event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* const notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != root_) return false;
    for (size_t i = 0; i < atoms_.size(); ++i) {
        if (atoms_[i] == 0 || notify->atom != atoms_[i]) continue;
        // Told once Qt has finished with the event, not from inside its event processing.
        const int screen = int(i);
        QMetaObject::invokeMethod(
            this, [this, screen] { emit ProfileChanged(screen); }, Qt::QueuedConnection);
        break;
    }
    // Qt has its own use for the root window's properties.
    return false;
}

}  // namespace GameStub
