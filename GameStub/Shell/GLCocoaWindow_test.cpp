/*
 * Drives real top-level windows through zooming, animated frame changes, style replacement, level
 * changes and frame constraining, and checks the resulting state. Small record and delegate stubs
 * supply the answers the window asks for, and the resize stubs write what reaches them into one
 * shared log. The order of entries in that log is what proves when a live resize begins and ends.
 * Because the log and the view's device functions outlive a single test, the test using them
 * clears the log before each measured step and resets the functions at its end.
 */
#include "GameStub/Shell/GLCocoaWindow.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// ConstrainFrameRect takes its display-origin branch only when Mode() returns 1, so the default 0
// keeps a window on the general path until a test changes it.
class ModeRecord : public GLWindowRecord {
public:
    int32_t Mode() override { return mode; }
    int32_t mode = 0;
};

// What the GL layer and the game hear of a resize, in order.
std::vector<std::string>& Heard() {
    // Built on first use and kept for the whole run, so entries stay until someone clears them.
    static std::vector<std::string> heard;
    return heard;
}

class ResizeDelegate : public GLWindowDelegate {
public:
    bool RespondsTo(GLWindowMessage m) const override { return m == GLWindowMessage::kResizedWindow; }
    void ResizedWindow(GLWindowRecord*, ShellPoint size) override {
        Heard().push_back("resized " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)));
    }
};

// Hands out the address of its own member, so a record has to outlive the views built on it; the
// test declares it before the window for that reason.
class ResizeRecord : public GLWindowRecord {
public:
    GLWindowDelegate* Delegate() override { return &delegate; }
    ResizeDelegate delegate;
};

// An answer that differs from the proposal makes the centring in StandardFrame visible: with the
// full size returned, both offsets would be 0.
class HalfSize : public GLCocoaWindowDelegate {
public:
    QSize WindowWillResize(GLCocoaWindow*, QSize proposed) override { return proposed / 2; }
};

class GLCocoaWindowTest : public testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<GLApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }
    // Qt's application object keeps referring to argc and argv after construction, so these are
    // static rather than locals of SetUp.
    static inline int argc_ = 1;
    static inline char name_[] = "GameStubShellApp_tests";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<GLApplication> app_;
};

TEST_F(GLCocoaWindowTest, AZoomAnimatesEvenWhenAskedWithout) {
    GLCocoaWindow window;
    HalfSize half;
    window.SetDelegate(&half);
    window.setGeometry(10, 10, 100, 80);
    window.show();
    // Zoom passes animate as false, but the performingZoom_ flag it sets makes SetFrame turn that
    // into true and clear the flag again.
    window.Zoom();
    ASSERT_TRUE(window.IsAnimating());
    EXPECT_EQ(window.Animation()->duration(), GLCocoaWindow::kResizeMilliseconds);
    const QRect area = window.screen()->availableGeometry();
    const QRect expected = window.StandardFrame(area);
    EXPECT_EQ(expected.size(), area.size() / 2);
    // For an area of 1920x1080 at the origin, the half size is 960x540 and the frame starts at
    // (480, 270).
    EXPECT_EQ(expected.topLeft(), area.topLeft() + QPoint(int((area.width() - expected.width()) * 0.5),
                                                          int((area.height() - expected.height()) * 0.5)));
    // SetFrame connected its own finished handler when it created the animation, and Qt calls
    // slots in connection order, so the live resize has ended by the time this loop quits.
    QEventLoop loop;
    QObject::connect(window.Animation(), &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(window.geometry(), expected);

    // An ordinary frame change without animation is immediate.
    window.SetFrame(QRect(20, 20, 120, 90), false);
    EXPECT_FALSE(window.IsAnimating());
    EXPECT_EQ(window.geometry(), QRect(20, 20, 120, 90));
}

TEST_F(GLCocoaWindowTest, AnAnimatedFrameChangeIsOneLiveResizeThatEndsAfterTheGameHeardTheSize) {
    GLViewDeviceFunctions device;
    device.beginLiveResize = [] { Heard().push_back("begin"); };
    device.endLiveResize = [] { Heard().push_back("end"); };
    SetGLViewDeviceFunctions(device);
    Heard().clear();
    ResizeRecord record;
    GLCocoaWindow window;
    window.SetContentView(new GLLayerView(&record));
    window.setGeometry(10, 10, 200, 100);
    window.show();
    // Lets the events from showing the window arrive now, so that the first size does not land in
    // the log after the clear.
    QCoreApplication::processEvents();
    Heard().clear();

    window.SetFrame(QRect(10, 10, 400, 300), true);
    ASSERT_TRUE(window.IsAnimating());
    // Taken over half way: still the same resize, ending at the new frame.
    window.SetFrame(QRect(10, 10, 320, 240), true);
    QEventLoop loop;
    QObject::connect(window.Animation(), &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Comparing the full list also rules out a second "begin", any size between the steps and the
    // abandoned 400x300.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"begin", "resized 320x240", "end"}));

    // A frame change without animation is no live resize; one stopping an animation ends it.
    Heard().clear();
    window.SetFrame(QRect(10, 10, 300, 200), false);
    window.SetFrame(QRect(10, 10, 500, 400), true);
    // Stopping an animation before its end does not emit finished, so SetFrame ends the live
    // resize itself, and does so before it applies 260x180.
    window.SetFrame(QRect(10, 10, 260, 180), false);
    EXPECT_FALSE(window.IsAnimating());
    QCoreApplication::processEvents();
    // Guards the indexing below. What comes between "begin" and the last entry is left open, apart
    // from the single "end".
    ASSERT_GE(Heard().size(), 3u);
    EXPECT_EQ(Heard()[0], "resized 300x200");
    EXPECT_EQ(Heard()[1], "begin");
    EXPECT_EQ(Heard().back(), "resized 260x180");
    EXPECT_EQ(std::count(Heard().begin(), Heard().end(), "end"), 1);

    // A new style while a resize runs ends it with the old window; the view hears sizes after.
    auto* styled = new GLCocoaWindow(Qt::Window);
    styled->SetContentView(new GLLayerView(&record));
    styled->setGeometry(10, 10, 200, 100);
    styled->show();
    styled->SetFrame(QRect(10, 10, 400, 300), true);
    // Drops the "begin" of the animation just started, leaving only what the style change causes.
    Heard().clear();
    GLCocoaWindow::SetStyleMask(&styled, Qt::Window | Qt::FramelessWindowHint);
    // The "end" has to be sent while the old window still holds the view; once the content is
    // moved, EndLiveResize on the old window finds no view to tell.
    EXPECT_EQ(std::count(Heard().begin(), Heard().end(), "end"), 1);
    Heard().clear();
    styled->SetFrame(QRect(10, 10, 240, 160), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Heard().back(), "resized 240x160");
    delete styled;
    // The device functions are global, so they are emptied here to keep later tests from writing
    // to the log.
    SetGLViewDeviceFunctions({});
}

TEST_F(GLCocoaWindowTest, TheSameStyleKeepsTheWindow) {
    auto* window = new GLCocoaWindow(Qt::Window);
    GLCocoaWindow* const before = window;
    // Passes the flags the window reports, not Qt::Window, because Qt adds title bar and button
    // hints to a plain window and the comparison is exact apart from the stay-on-top flag.
    GLCocoaWindow::SetStyleMask(&window, window->windowFlags());
    EXPECT_EQ(window, before);
    delete window;
}

TEST_F(GLCocoaWindowTest, ANewStyleMovesEverythingToANewWindow) {
    ModeRecord record;
    HalfSize half;
    auto* window = new GLCocoaWindow(Qt::Window);
    window->SetGLWindow(&record);
    window->SetDelegate(&half);
    auto* const view = new GLLayerView(&record);
    window->SetContentView(view);
    window->SetFirstResponder(view);
    window->setWindowTitle("Tharvex II");
    window->setMinimumSize(200, 150);
    window->setMaximumSize(1000, 800);
    // 640x480 lies between the minimum and maximum set above, so the limits do not alter the
    // geometry that is compared later.
    window->setGeometry(30, 40, 640, 480);
    window->show();
    // SetStyleMask overwrites the raw pointer; this one still reaches the old window and turns
    // null when it is destroyed.
    QPointer<GLCocoaWindow> old(window);

    GLCocoaWindow::SetStyleMask(&window, Qt::Window | Qt::FramelessWindowHint);
    ASSERT_NE(window, old.data());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->GLWindow(), &record);
    EXPECT_EQ(window->ContentView(), view);
    EXPECT_EQ(view->parentWidget(), window);
    EXPECT_EQ(window->FirstResponder(), view);
    EXPECT_EQ(window->Delegate(), &half);
    EXPECT_EQ(old->Delegate(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Tharvex II");
    EXPECT_EQ(window->minimumSize(), QSize(200, 150));
    EXPECT_EQ(window->maximumSize(), QSize(1000, 800));
    EXPECT_EQ(window->geometry(), QRect(30, 40, 640, 480));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(old->isVisible());
    // The old window goes once the loop runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    delete window;
}

TEST_F(GLCocoaWindowTest, ALevelChangesTheShownWindowInPlaceAndIsNoPartOfTheStyle) {
    ModeRecord record;
    auto* window = new GLCocoaWindow(Qt::Window);
    auto* const view = new GLLayerView(&record);
    window->SetContentView(view);
    window->show();
    // SetLevel changes flags in place only when a native window exists, which showing the widget
    // ensures; without one it goes through setWindowFlags.
    ASSERT_NE(window->windowHandle(), nullptr);
    const WId id = window->winId();
    // The widget and its QWindow each hold their own flags, and SetLevel updates them separately,
    // so both are checked.
    const auto onTop = [](const GLCocoaWindow* w) {
        return bool(w->windowFlags() & Qt::WindowStaysOnTopHint) &&
               bool(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    };
    EXPECT_EQ(view->WindowLevel(), kNormalWindowLevel);
    window->SetLevel(3);
    EXPECT_EQ(view->WindowLevel(), 3);
    EXPECT_TRUE(onTop(window));
    EXPECT_TRUE(window->isVisible()) << "the window is not hidden to change its level";
    EXPECT_EQ(window->winId(), id) << "nor made anew, which would lose the game's drawable";

    // The style without the level's flag is the style the window has.
    GLCocoaWindow* const before = window;
    GLCocoaWindow::SetStyleMask(&window, window->windowFlags() & ~Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window, before);
    // A new style keeps the level.
    GLCocoaWindow::SetStyleMask(&window, Qt::Window | Qt::FramelessWindowHint);
    ASSERT_NE(window, before);
    // The level is applied to the replacement before it is shown, so its native window is created
    // with the flag already set.
    EXPECT_EQ(window->Level(), 3);
    EXPECT_TRUE(onTop(window));
    window->SetLevel(kNormalWindowLevel);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window;
}

TEST_F(GLCocoaWindowTest, AFrameConstrainedInEitherFullScreenStateKeepsItsSize) {
    GLCocoaWindow window;
    ModeRecord record;
    window.SetGLWindow(&record);
    QScreen* const screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // Starts 40 above the usable top and is 200 too tall. With an area of 1080 high at top 0, that
    // is top -40 and height 1280; the windowed result is top 0 and height 1080, while full screen
    // gives top 0 and height 1280.
    const QRect tall(50, area.top() - 40, 300, area.height() + 200);
    const struct {
        bool fullScreen, windowedFullScreen;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        record.fullScreen = c.fullScreen;
        record.windowedFullScreen = c.windowedFullScreen;
        EXPECT_EQ(window.ConstrainFrameRect(tall, screen).size(), tall.size())
            << c.fullScreen << c.windowedFullScreen;
    }
    // Windowed, the frame fits the screen.
    record.fullScreen = record.windowedFullScreen = false;
    const QRect fitted = window.ConstrainFrameRect(tall, screen);
    EXPECT_LE(fitted.height(), area.height());
    EXPECT_GE(fitted.top(), area.top());
    // Mode 1, windowed: the frame goes to the display's origin as it is.
    record.mode = 1;
    // This branch returns early: only the top left moves, to the full geometry of the display the
    // record's displayId selects, and neither the height nor the usable area is considered.
    const QRect placed = window.ConstrainFrameRect(tall, screen);
    EXPECT_EQ(placed.topLeft(), screen->geometry().topLeft());
    EXPECT_EQ(placed.size(), tall.size());
}

}  // namespace
