// The colour profiles of the screens as colour-management tools publish them on the X root window
// ("_ICC_PROFILE" for the first screen, "_ICC_PROFILE_<n>" for the n-th), and the notice that one
// changed, heard through the application's own X connection (its native events).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace GameStub {

class ScreenProfileWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The application's watcher, made on first use and gone with the application; null without one.
    static ScreenProfileWatcher* Shared();
    ~ScreenProfileWatcher() override;
    ScreenProfileWatcher(const ScreenProfileWatcher&) = delete;
    ScreenProfileWatcher& operator=(const ScreenProfileWatcher&) = delete;

    // True on an X display, where the root window's profiles can be read and their changes heard.
    bool IsWatching() const { return connection_ != nullptr; }
    // The ICC profile of the screen at this place of the application's screen list; empty when
    // it has none, it is too large, or there is no X display.
    QByteArray IccProfile(int screen) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    // The profile of the screen at this place was set, changed or removed.
    void ProfileChanged(int screen);

private:
    explicit ScreenProfileWatcher(QObject* parent);

    // Reads and the atoms' names go through a connection of the watcher's own (atoms and the root
    // window are the server's, the same for every client); the changes come through Qt's, which
    // already listens to the root window's properties.
    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    std::vector<uint32_t> atoms_;  // the profile atom of screen 0, 1, ...
};

}  // namespace GameStub
