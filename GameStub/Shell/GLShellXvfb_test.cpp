// Under a virtual display: keys and clicks sent by xdotool reach the game's window delegate as
// game key codes and GL-pixel positions; the application's activation reaches it; the pointer
// leaving and entering the view shows the cursor and applies the game's wish for it; a change of
// the display's resolution reaches the delegate; a colour profile set on the root window reaches
// the view, and a window's level reaches the window manager. The test runs itself again under
// xvfb-run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QColorSpace>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GameStub/Shell/GLCocoaWindow.h"
#include "GameStub/Shell/GLLayerView.h"
#include "GameStub/Shell/KeyMapping.h"
#include "GameStub/Shell/Keyboard.h"
#include "GameStub/Shell/ShellHelpers.h"

namespace {

class InputDelegate : public GLWindowDelegate {
public:
    bool RespondsTo(GLWindowMessage m) const override {
        return m == GLWindowMessage::kKeyDown || m == GLWindowMessage::kMouseDown ||
               m == GLWindowMessage::kScreenConfigurationCanged ||
               m == GLWindowMessage::kApplicationActivated || m == GLWindowMessage::kResizedWindow;
    }
    void ResizedWindow(GLWindowRecord*, ShellPoint size) override { resized.push_back(size); }
    std::vector<ShellPoint> resized;
    void ApplicationActivated() override { ++activations; }
    int activations = 0;
    void screenConfigurationCanged() override { ++screenChanges; }
    int screenChanges = 0;
    void KeyDown(uint32_t key, bool) override { keys.push_back(key); }
    void MouseDown(ShellPoint p, int32_t button, int32_t) override { clicks.push_back({p, button}); }
    struct Click {
        ShellPoint at;
        int32_t button;
    };
    std::vector<uint32_t> keys;
    std::vector<Click> clicks;
};

class InputRecord : public GLWindowRecord {
public:
    GLWindowDelegate* Delegate() override { return &delegate; }
    InputDelegate delegate;
};

bool Xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

// Runs the loop until the condition holds; the ctest timeout ends a hung run.
template <typename F>
void RunUntil(F condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

int RunInDisplay() {
    int argc = 1;
    char name[] = "GameStubShellXvfb_tests";
    char* argv[] = {name, nullptr};
    GLApplication app(argc, argv);
    auto sources = Vexmoor::Platform::Carbon::KeyboardSources::FromNames("pc104", "us", "");
    if (!sources) return 10;
    OsInputSourceRecord source;
    source.sources = sources.get();
    OsKeyMappingRecord mapping{};
    OsBuildKeyMapping(&mapping, &source);
    OsSetKeyMapping(&mapping);

    InputRecord record;
    record.width = 320;
    record.height = 240;
    record.hasContext = true;
    record.drawableWidth = 640;
    record.drawableHeight = 480;
    GLCocoaWindow window;
    auto* view = new GLLayerView(&record);
    view->setAttribute(Qt::WA_PaintOnScreen, false);
    window.SetContentView(view);
    window.setGeometry(100, 100, 320, 240);
    window.show();
    window.activateWindow();
    view->setFocus();
    RunUntil(
        [&] { return view->isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); });
    RunUntil([&] {
        return QApplication::focusWidget() == view || (window.activateWindow(), view->setFocus(), false);
    });

    // The window took the focus: the application became active, and the game heard of it.
    RunUntil([&] { return record.delegate.activations > 0; });
    const QString id = QString::number(window.winId());
    if (!Xdotool({"mousemove", "--window", id, "30", "40"}) || !Xdotool({"click", "1"})) return 11;
    RunUntil([&] { return !record.delegate.clicks.empty(); });
    if (!Xdotool({"key", "--window", id, "h"})) return 12;
    RunUntil([&] { return !record.delegate.keys.empty(); });

    // The pointer is inside: a hidden cursor is hidden at once, shown when the pointer leaves the
    // view, hidden again when it comes back.
    view->SetCursorVisible(false);
    if (SystemCursorVisible()) return 30;
    if (!Xdotool({"mousemove", "1200", "1000"})) return 31;
    RunUntil([&] { return SystemCursorVisible(); });
    if (!Xdotool({"mousemove", "--window", id, "50", "60"})) return 32;
    RunUntil([&] { return !SystemCursorVisible(); });
    view->SetCursorVisible(true);
    if (!SystemCursorVisible()) return 33;

    // The display's resolution changes (its size in millimetres, so its dots per inch).
    if (QProcess::execute("xrandr", {"--dpi", "144"}) != 0) return 40;
    RunUntil([&] { return record.delegate.screenChanges > 0; });

    // A resize from outside wider than the game allows becomes the widest it allows, and the game
    // hears only that size (in GL pixels, twice the window's).
    record.maxAspect = 1.0;
    record.delegate.resized.clear();
    if (!Xdotool({"windowsize", id, "400", "200"})) return 50;
    RunUntil([&] { return !record.delegate.resized.empty(); });
    if (record.delegate.resized[0].x != 400 || record.delegate.resized[0].y != 400) return 51;
    RunUntil([&] { return view->width() == 200 && view->height() == 200; });
    for (const ShellPoint& size : record.delegate.resized)
        if (size.x != 400 || size.y != 400) return 51;

    std::filesystem::create_directories(ARTIFACT_DIR);
    window.grab().save(QString(ARTIFACT_DIR) + "/GameWindowInput.png");
    const auto& click = record.delegate.clicks[0];
    if (click.button != 0) return 20;
    if (click.at.x != 60 || click.at.y != 80) return 21;  // twice the window's size
    if (record.delegate.keys[0] != 72) return 22;         // H
    OsSetKeyMapping(nullptr);
    return 0;
}

// A client of its own beside the application's, for what a window manager and colour tools see.
class XClient {
public:
    XClient() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XClient() { xcb_disconnect(connection_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool Ok() const { return root_ != 0; }
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
    std::vector<uint32_t> Atoms(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
        std::vector<uint32_t> atoms;
        if (reply != nullptr && reply->format == 32) {
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return atoms;
    }
    void SetRootProfile(const QByteArray& profile) {
        const xcb_atom_t atom = Atom("_ICC_PROFILE");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom, XCB_ATOM_CARDINAL, 8,
                            uint32_t(profile.size()), profile.constData());
        xcb_flush(connection_);
    }
    // Hears what is sent to the window manager (requests to the root window go to those who hear
    // its structure or redirect its substructure), without taking the manager's part of
    // redirecting maps.
    void ListenAsWindowManager() {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the server has taken the mask before the application, on a connection of
        // its own, sends anything the test waits for (a flush alone lets a busy server read the
        // application's request first, and the request then reaches nobody).
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    // The next request, if one has arrived, to add (1) or remove (0) the window's state `which`;
    // requests about other states are passed over.
    bool StateRequest(xcb_window_t window, xcb_atom_t state, xcb_atom_t which, uint32_t* action) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            const bool match = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                               message->window == window && message->type == state &&
                               message->data.data32[1] == which;
            if (match) *action = message->data.data32[0];
            std::free(event);
            if (match) return true;
        }
        return false;
    }
    xcb_window_t Root() const { return root_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// xprop sets, removes and reads back the root window's profile of the first screen for short
// values; a whole profile is longer than the 64 values xprop sets at once, so the test's own client
// writes it, as a colour tool does.
bool XpropProfile(const QStringList& arguments) {
    return QProcess::execute("xprop", QStringList{"-root"} + arguments) == 0;
}
int RunProfileAndLevelInDisplay() {
    int argc = 1;
    char name[] = "GameStubShellXvfb_tests";
    char* argv[] = {name, nullptr};
    GLApplication app(argc, argv);
    XClient x;
    if (!x.Ok()) return 10;
    InputRecord record;
    record.width = 320;
    record.height = 240;
    GLCocoaWindow window;
    auto* view = new GLLayerView(&record);
    window.SetContentView(view);
    window.setGeometry(100, 100, 320, 240);
    // A level above normal set before the window is shown is part of the state it is mapped with.
    window.SetLevel(3);
    window.show();
    RunUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    const xcb_atom_t state = x.Atom("_NET_WM_STATE");
    const xcb_atom_t above = x.Atom("_NET_WM_STATE_ABOVE");
    const xcb_window_t id = xcb_window_t(window.winId());
    const std::vector<uint32_t> mapped = x.Atoms(id, state);
    if (std::find(mapped.begin(), mapped.end(), above) == mapped.end()) return 20;
    if (view->WindowLevel() != 3) return 21;
    // Once mapped, a change of level is a request to the window manager: removed, then added.
    x.ListenAsWindowManager();
    const struct {
        int32_t level;
        uint32_t action;  // _NET_WM_STATE_REMOVE 0, _NET_WM_STATE_ADD 1
    } levels[] = {{kNormalWindowLevel, 0}, {8, 1}};
    for (const auto& step : levels) {
        window.SetLevel(step.level);
        uint32_t action = 9;
        RunUntil([&] { return x.StateRequest(id, state, above, &action); });
        if (action != step.action) return 22;
        if (window.winId() != id || !window.isVisible()) return 23;  // the same window, still shown
    }

    // The root window's profile: none at first; each one set reaches the view; an unusable one
    // or none leaves the view without a colour space.
    if (view->ColorSpace().isValid()) return 30;
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    for (const QByteArray& profile : {adobe, srgb}) {
        x.SetRootProfile(profile);
        const QColorSpace wanted = QColorSpace::fromIccProfile(profile);
        RunUntil([&] { return view->ColorSpace().isValid() && view->ColorSpace() == wanted; });
    }
    // A view made while the screen has a profile has it from the start.
    {
        GLLayerView later(&record);
        if (later.ColorSpace() != QColorSpace::fromIccProfile(srgb)) return 33;
    }
    if (!XpropProfile({"-f", "_ICC_PROFILE", "8c", "-set", "_ICC_PROFILE", "1,2,3"})) return 31;
    RunUntil([&] { return !view->ColorSpace().isValid(); });
    x.SetRootProfile(adobe);
    RunUntil([&] { return view->ColorSpace().isValid(); });
    if (!XpropProfile({"-remove", "_ICC_PROFILE"})) return 32;
    RunUntil([&] { return !view->ColorSpace().isValid(); });
    return 0;
}

// Runs this program again under a virtual display in the given mode; its exit status.
int RunUnderXvfb(const char* mode) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        setenv("GLSHELL_IN_DISPLAY", mode, 1);
        unsetenv("QT_QPA_PLATFORM");
        // In the sanitizer build: Qt's X plug-ins are unloaded at exit, and what they keep shows as
        // lost in an unknown module, which would become the run's exit status.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl(XVFB_RUN_PROGRAM, XVFB_RUN_PROGRAM, "-a", "-s", "-screen 0 1280x1024x24", self, nullptr);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(GameWindowUnderXvfb, InputCursorAndDisplayChangesReachTheGame) {
    EXPECT_EQ(RunUnderXvfb("input"), 0)
        << "1x the window or a tool failed, 2x a click or key arrived wrong, "
           "3x the cursor did not follow the pointer, 40 xrandr failed, 5x the resize "
           "from outside was not held to the aspect limit";
}

TEST(GameWindowUnderXvfb, ScreenProfilesReachTheViewAndLevelsTheWindowManager) {
    EXPECT_EQ(RunUnderXvfb("profile"), 0)
        << "10 no X connection, 2x the level did not reach the window's state or the window manager, "
           "3x xprop failed on the root window's profile (a profile that did not reach the view hangs the "
           "test)";
}

int main(int argc, char** argv) {
    if (const char* mode = std::getenv("GLSHELL_IN_DISPLAY"))
        return std::strcmp(mode, "profile") == 0 ? RunProfileAndLevelInDisplay() : RunInDisplay();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
