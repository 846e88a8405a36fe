/*
 * Drives a real GLLayerView with Qt events and direct calls, and checks what the game's window
 * delegate hears. The fixture builds the application, a US keyboard mapping, a record and a shown
 * view; a case then sends input, and the record's delegate turns the messages it gets into text
 * lines, which the case compares in order. State set on the record between steps (context, limits,
 * full screen) changes how the view treats the next input. The application and the view must
 * outlive the events sent, and the key mapping and click emulation are process-wide, so teardown
 * puts them back.
 */
#include "GameStub/Shell/GLLayerView.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "GameStub/Shell/KeyMapping.h"
#include "GameStub/Shell/Keyboard.h"
#include "Platform/Carbon/KeyLayout.h"

namespace {

// Records every message as a line.
class RecordingWindowDelegate : public GLWindowDelegate {
public:
    // Claims every message but two: modifier changes stay out, so a flag change adds no line, and
    // resize questions are answered only when a case sets answersResize. Otherwise the view falls
    // back to the record's aspect limits.
    bool RespondsTo(GLWindowMessage message) const override {
        if (message == GLWindowMessage::kResizeWindow) return answersResize;
        return message != GLWindowMessage::kModifiersChanged;
    }
    // The delta is dropped; ActivationDelegate below records it instead.
    void MouseMove(ShellPoint p, ShellPoint) override { Add("move " + P(p)); }
    void MouseDown(ShellPoint p, int32_t b, int32_t c) override {
        Add("down " + P(p) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    void MouseUp(ShellPoint p, int32_t b, int32_t) override { Add("up " + P(p) + " " + std::to_string(b)); }
    // Amounts are multiples of 120, so the cast to int loses nothing.
    void MouseWheel(ShellPoint, double h, double v) override {
        Add("wheel " + std::to_string(int(h)) + " " + std::to_string(int(v)));
    }
    // The repeat flag is not recorded here, nor for key releases and characters, so these lines
    // cannot tell a repeated key from a first press.
    void KeyDown(uint32_t k, bool) override { Add("keydown " + std::to_string(k)); }
    void KeyUp(uint32_t k, bool) override { Add("keyup " + std::to_string(k)); }
    void Character(uint16_t u, bool) override { Add("char " + std::to_string(u)); }
    void IMECompositionHasStarted() override { Add("ime start"); }
    void IMECompositionHasChanged(const std::u16string& t, int32_t) override {
        Add("ime change " + QString::fromStdU16String(t).toStdString());
    }
    void IMECompositionHasEnded(const std::u16string& t) override {
        Add("ime end " + QString::fromStdU16String(t).toStdString());
    }
    void ResizedWindow(GLWindowRecord*, ShellPoint s) override { Add("resized " + P(s)); }
    // A fixed size that ignores the proposal, so a case can tell the delegate's answer from one
    // worked out from the aspect limits.
    ShellPoint ResizeWindow(GLWindowRecord*, ShellPoint, ShellPoint) override { return {500, 500}; }
    void CloseWindow(GLWindowRecord*) override { Add("close"); }
    void screenConfigurationCanged() override { Add("screens"); }

    // Casting cuts fractions toward zero: 10.9 is written as 10. Exact conversions therefore need
    // their own check on the doubles.
    static std::string P(ShellPoint p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }
    void Add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> lines;
    bool answersResize = false;
};

// Owns its delegate by value, so the delegate lives as long as the record and Delegate() is never
// null. It also counts UpdateView calls and keeps the native window handed over last.
class Record : public GLWindowRecord {
public:
    GLWindowDelegate* Delegate() override { return &delegate; }
    void UpdateView(NSView* view) override {
        ++updates;
        nativeWindow = view->nativeWindow;
    }
    RecordingWindowDelegate delegate;
    int updates = 0;
    unsigned long nativeWindow = 0;
};

// Gives each case a fresh application, key mapping, record and shown 320 by 240 view. A case
// starts with no recorded lines, so its expected text holds only what it caused itself.
class GLLayerViewTest : public testing::Test {
protected:
    // The order matters: Qt needs the application object before a widget is made, and the mapping
    // is installed before the view can receive a key.
    void SetUp() override {
        app_ = std::make_unique<GLApplication>(argc_, argv_);
        sources_ = Vexmoor::Platform::Carbon::KeyboardSources::FromNames("pc104", "us", "");
        // A failure here ends SetUp and skips the case, but TearDown still runs; resetting the
        // empty view_ then does nothing.
        ASSERT_TRUE(sources_);
        // A borrowed pointer: sources_ keeps ownership and has to stay alive while source_ refers
        // to it.
        source_.sources = sources_.get();
        OsBuildKeyMapping(&mapping_, &source_);
        // Hands over the address of a fixture member, which is why TearDown sets the mapping back
        // to null before the fixture goes.
        OsSetKeyMapping(&mapping_);
        record_.width = 320;
        record_.height = 240;
        view_ = std::make_unique<GLLayerView>(&record_);
        view_->resize(320, 240);
        view_->show();  // resizes reach shown widgets only
        // What showing brings (the application's activation, with its mouse position) is not
        // what the cases look at.
        QCoreApplication::processEvents();
        // Only the lines are cleared. The record's update count and native window keep what
        // showing the view has already put there.
        record_.delegate.lines.clear();
    }
    // The view goes before the application, since a widget may not outlive it. Emulation is
    // switched off for cases that turned it on, and would otherwise carry over to the next one.
    void TearDown() override {
        view_.reset();
        OsSetKeyMapping(nullptr);
        OsSetCommandClickEmulation(false);
        app_.reset();
    }
    // Sends the event straight to the view, without the event loop, so its lines are there on
    // return. The position serves as both local and global, and the button as both the cause and
    // the held set, on a release too.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPointF at,
               Qt::KeyboardModifiers m = Qt::NoModifier) {
        QMouseEvent event(type, at, at, button, button, m);
        QApplication::sendEvent(view_.get(), &event);
    }
    std::vector<std::string>& Lines() { return record_.delegate.lines; }

    // Static because QApplication keeps a reference to argc and the argv pointer for its whole
    // life. The name is a writable array since argv takes non-const char pointers.
    static inline int argc_ = 1;
    static inline char name_[] = "GameStubShellApp_tests";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<GLApplication> app_;
    std::unique_ptr<Vexmoor::Platform::Carbon::KeyboardSources> sources_;
    OsInputSourceRecord source_;
    OsKeyMappingRecord mapping_{};
    Record record_;
    std::unique_ptr<GLLayerView> view_;
};

using Texts = std::vector<std::string>;

// A delta above 0.09999 counts as at least one notch, then rounds to the nearest: 0.3 gives 1 and
// so 120, 2.4 gives 2 and so 240. A half goes away from zero (1.5 gives 240), and the sign is kept
// (-1.6 gives -240). The function is static, so no view or application is needed.
TEST(GLLayerViewWheel, AmountsAreWholeNotchesOf120) {
    const struct {
        double delta;
        double amount;
    } cases[] = {{0.05, 0},  {0.09999, 0}, {0.1, 120},   {0.3, 120},  {1.0, 120},
                 {1.5, 240}, {2.4, 240},   {-1.6, -240}, {-0.3, -120}};
    for (const auto& c : cases) EXPECT_EQ(GLLayerView::WheelAmount(c.delta), c.amount) << c.delta;
}

TEST_F(GLLayerViewTest, TheWheelDropsTinyDeltasAndShiftTurnsHorizontalIntoVertical) {
    // Both amounts come to 0, so no message is sent at all; the expected lines start with the
    // second call.
    view_->ScrollWheel({1, 1}, 0.05, 0.05, 0);
    view_->ScrollWheel({1, 1}, 0.3, 0, kEventFlagShift);
    view_->ScrollWheel({1, 1}, 0.3, 0, 0);
    view_->ScrollWheel({1, 1}, 0.3, 2.4, kEventFlagShift);  // not purely horizontal: as it is
    EXPECT_EQ(Lines(), (Texts{"wheel 0 120", "wheel 120 0", "wheel 120 240"}));
    // From a Qt wheel event: two notches up.
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Qt counts 120 units to a notch, so the angle delta of 240 is 2 notches, and 2 times 120 is
    // again 240.
    QApplication::sendEvent(view_.get(), &event);
    EXPECT_EQ(Lines().back(), "wheel 0 240");
}

// Button 0 is left and 1 is right. The left press with Meta becomes 1, and its release must also
// be 1 or the game would see the wrong button go up. The real right press and release in between
// leave no line. The next left press has no modifier and is 0 again.
TEST_F(GLLayerViewTest, CommandClickEmulationReportsTheRightButtonAndDropsRealRightClicks) {
    OsSetCommandClickEmulation(true);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10}, Qt::MetaModifier);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, {10, 10});
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, {10, 10});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {10, 10}, Qt::MetaModifier);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10});
    EXPECT_EQ(Lines(), (Texts{"down 10,10 1 1", "up 10,10 1", "down 10,10 0 1"}));

    Lines().clear();
    // With emulation off the same Meta press stays button 0, and the real right button gets
    // through as 1.
    OsSetCommandClickEmulation(false);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10}, Qt::MetaModifier);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, {10, 10});
    EXPECT_EQ(Lines(), (Texts{"down 10,10 0 1", "down 10,10 1 1"}));
}

// The scale is drawable over view: 640/320 and 480/240 are both 2, so 10,20 becomes 20,40. The
// release comes after noScaling is set and keeps 10,20, which shows that the flag is read for each
// event.
TEST_F(GLLayerViewTest, PositionsScaleToTheDrawable) {
    record_.hasContext = true;
    record_.drawableWidth = 640;
    record_.drawableHeight = 480;
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 20});
    record_.noScaling = true;
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {10, 20});
    EXPECT_EQ(Lines(), (Texts{"down 20,40 0 1", "up 10,20 0"}));
    record_.noScaling = false;
    // Converting there and back must return the same point. The doubles are compared directly, as
    // the recorded lines would hide a lost fraction.
    const ShellPoint back = view_->ConvertPointFromGLPixel(view_->ConvertPointToGLPixel({7, 9}));
    EXPECT_DOUBLE_EQ(back.x, 7);
    EXPECT_DOUBLE_EQ(back.y, 9);
}

// The committed text is split: the composition ends with "か", and the trailing "." follows as key
// down, character 46 and key up, as if typed. The end comes first, so the game has left the
// composition before the key arrives.
TEST_F(GLLayerViewTest, CommittingACompositionThatEndsInAsciiSendsThatCharacterAsAKey) {
    view_->EnableTextInput(true);
    QInputMethodEvent preedit(QString::fromUtf8("か"), {});
    QApplication::sendEvent(view_.get(), &preedit);
    ASSERT_TRUE(view_->HasMarkedText());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("か."));
    QApplication::sendEvent(view_.get(), &commit);
    EXPECT_FALSE(view_->HasMarkedText());
    // "." is the US key of VK 190.
    EXPECT_EQ(Lines(),
              (Texts{"ime start", "ime change か", "ime end か", "keydown 190", "char 46", "keyup 190"}));

    // The second "ime start" shows that the commit fully closed the first composition. "かな" has no
    // ASCII character at its end, so the whole text goes into the end message and no key is sent.
    Lines().clear();
    QApplication::sendEvent(view_.get(), &preedit);
    QInputMethodEvent wide;
    wide.setCommitString(QString::fromUtf8("かな"));
    QApplication::sendEvent(view_.get(), &wide);
    EXPECT_EQ(Lines(), (Texts{"ime start", "ime change か", "ime end かな"}));
}

TEST_F(GLLayerViewTest, WithTextInputReturnReachesTheGameOnceForOneEvent) {
    view_->EnableTextInput(true);
    // X key codes are the evdev codes plus 8, and the Qt event carries the X code as its native
    // scan code.
    const quint32 returnKey = Vexmoor::Platform::Carbon::EvdevKeyForVirtualKey(36) + 8;
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, returnKey, 0, 0, "\r");
    event.setTimestamp(1234);
    const ShellKeyEvent key = GLApplication::KeyEventFor(event);
    view_->KeyDown(key, &event);
    view_->KeyDown(key, &event);  // reported again for the same event
    EXPECT_EQ(Lines(), (Texts{"keydown 13", "char 13"}));
    QKeyEvent next(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, returnKey, 0, 0, "\r");
    next.setTimestamp(1300);
    // The shell event is still the one made from the first press, so only the Qt event, with its
    // timestamp of 1300, marks this as a new press. It adds a key and a character line, making 4.
    view_->KeyDown(key, &next);
    EXPECT_EQ(Lines().size(), 4u);

    // Without text input a letter goes as key and its text from the layout.
    Lines().clear();
    view_->EnableTextInput(false);
    OsRebuildCharacterCache();
    const quint32 aKey = Vexmoor::Platform::Carbon::EvdevKeyForVirtualKey(0) + 8;
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, aKey, 0, 0, "a");
    QApplication::sendEvent(view_.get(), &a);
    // 65 is the game's key code, the same as for a capital A, while 97 is the lower-case "a" as
    // text. No release is sent, so no keyup line follows.
    EXPECT_EQ(Lines(), (Texts{"keydown 65", "char 97"}));
}

// The delegate does not answer resize questions at first, so the limits decide. 800/300 is about
// 2.67, over the maximum of 2, so the width becomes 300 times 2 = 600. 300/400 is 0.75, under 1.5,
// so the height becomes 300/1.5 = 200. 400/300 is about 1.33 and stays. A limit of 0 means none.
TEST_F(GLLayerViewTest, TheAspectLimitsShapeAProposedSize) {
    const struct {
        double minAspect, maxAspect, width, height, outWidth, outHeight;
    } cases[] = {
        {0, 0, 800, 300, 800, 300},      // no limits
        {0, 2, 800, 300, 600, 300},      // too wide: width follows the maximum
        {1.5, 0, 300, 400, 300, 200},    // too tall: height follows the minimum
        {1.0, 2.0, 400, 300, 400, 300},  // inside
    };
    for (const auto& c : cases) {
        record_.minAspect = c.minAspect;
        record_.maxAspect = c.maxAspect;
        const ShellPoint s = view_->ConstrainContentSize({320, 240}, {c.width, c.height});
        EXPECT_EQ(s.x, c.outWidth) << c.minAspect << " " << c.maxAspect;
        EXPECT_EQ(s.y, c.outHeight) << c.minAspect << " " << c.maxAspect;
    }
    // The limits of the last case, 1.0 and 2.0, are still set and would turn 800 by 300 into 600
    // by 300. Getting 500 by 500 shows that the delegate's answer comes before them.
    record_.delegate.answersResize = true;
    const ShellPoint asked = view_->ConstrainContentSize({320, 240}, {800, 300});
    EXPECT_EQ(asked.x, 500);
    EXPECT_EQ(asked.y, 500);
}

// The view is its own window here, so one resize gives one message with the new size. In full
// screen the same kind of resize adds no line.
TEST_F(GLLayerViewTest, ResizingTellsTheContextAndTheGameUnlessFullScreen) {
    view_->resize(400, 300);
    EXPECT_EQ(Lines(), (Texts{"resized 400,300"}));
    EXPECT_GT(record_.updates, 0);
    EXPECT_NE(record_.nativeWindow, 0u);
    record_.fullScreen = true;
    view_->resize(500, 300);
    EXPECT_EQ(Lines().size(), 1u);
}

// A request through the window handle only tells the game, which decides; the view stays visible.
// QWidget's own close() hides the view without another message.
TEST_F(GLLayerViewTest, TheCloseButtonAsksTheGameAndKeepsTheWindow) {
    ASSERT_NE(view_->windowHandle(), nullptr);
    view_->windowHandle()->close();  // as the window manager asks
    EXPECT_EQ(Lines(), (Texts{"close"}));
    EXPECT_TRUE(view_->isVisible());
    // The program's own close is not asked about.
    view_->close();
    EXPECT_FALSE(view_->isVisible());
    EXPECT_EQ(Lines().size(), 1u);
}

// The wish to hide the cursor takes effect only while the mouse counts as inside the view, so the
// case walks the mouse in and out by crossings and then by a drag, checking the system cursor
// after each step.
TEST_F(GLLayerViewTest, TheCursorRectangleHoldsTheViewsCursorAndVisibilityFollowsTheTrackingArea) {
    view_->move(0, 0);
    view_->activateWindow();
    // Crossings count only while the application is active, and activation arrives through the
    // event loop, so the loop is turned in waits of up to 50 ms until it has come.
    while (QGuiApplication::applicationState() != Qt::ApplicationActive)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    view_->SetCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(view_->cursor().shape(), Qt::CrossCursor);
    const QPoint inside = view_->mapToGlobal(QPoint(100, 100));
    const QPoint outside = view_->mapToGlobal(QPoint(-50, 100));

    // Hidden by wish while the mouse is elsewhere: the cursor stays until the mouse comes in.
    QCursor::setPos(outside);
    view_->SetCursorVisible(false);
    EXPECT_TRUE(SystemCursorVisible());
    // Moves the pointer and sends the crossing as well, so the mouse location and the event agree
    // at once, without waiting for the platform to report it.
    auto enter = [&] {
        QCursor::setPos(inside);
        QEnterEvent event(QPointF(100, 100), QPointF(100, 100), QPointF(inside));
        QApplication::sendEvent(view_.get(), &event);
    };
    auto leave = [&] {
        QCursor::setPos(outside);
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(view_.get(), &event);
    };
    enter();
    EXPECT_FALSE(SystemCursorVisible());
    leave();
    EXPECT_TRUE(SystemCursorVisible());
    enter();
    view_->SetCursorVisible(true);  // inside: at once
    EXPECT_TRUE(SystemCursorVisible());
    view_->SetCursorVisible(false);
    EXPECT_FALSE(SystemCursorVisible());

    // A drag out of the view and back is tracked though Qt reports no crossing while it lasts.
    auto drag = [&](QPointF at) {
        // A move with the left button held. The pointer itself stays where enter() put it, so the
        // view has to judge by the event's position: -50 and 400 lie outside the 320 wide view,
        // 120 inside.
        QMouseEvent event(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_.get(), &event);
    };
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {100, 100});
    drag({-50, 100});
    EXPECT_TRUE(SystemCursorVisible());
    drag({120, 100});
    EXPECT_FALSE(SystemCursorVisible());
    drag({400, 100});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {400, 100});
    EXPECT_TRUE(SystemCursorVisible());
    leave();  // Qt's leave after the release: already out
    EXPECT_TRUE(SystemCursorVisible());

    // The area follows the bounds with its options.
    view_->resize(400, 300);
    // Fetched after the resize, because the area is replaced when the bounds change and its
    // rectangle has to show the new size.
    const GLLayerView::TrackingArea* area = view_->CurrentTrackingArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->rect.width, 400);
    EXPECT_EQ(area->rect.height, 300);
    EXPECT_EQ(area->options, 0x541u);
    EXPECT_EQ(view_->cursor().shape(), Qt::CrossCursor);
    // The system cursor's visibility is not a member of the view, so it is set back here for
    // whatever runs next.
    SetSystemCursorVisible(true);
}

// Hears only activation, deactivation and mouse moves, and writes down the move's delta, which
// tells a mere report of the position (0,0) from a real movement.
class ActivationDelegate : public GLWindowDelegate {
public:
    bool RespondsTo(GLWindowMessage m) const override {
        return m == GLWindowMessage::kApplicationActivated || m == GLWindowMessage::kApplicationDeactivated ||
               m == GLWindowMessage::kMouseMove;
    }
    void ApplicationActivated() override { heard.push_back("activated"); }
    void ApplicationDeactivated() override { heard.push_back("deactivated"); }
    void MouseMove(ShellPoint, ShellPoint delta) override {
        heard.push_back("move " + std::to_string(int(delta.x)) + "," + std::to_string(int(delta.y)));
    }
    std::vector<std::string> heard;
};

class ActivationRecord : public GLWindowRecord {
public:
    GLWindowDelegate* Delegate() override { return &delegate; }
    ActivationDelegate delegate;
};

// Uses a view of its own, which goes at the end of the case, before TearDown ends the application.
// Inactive followed by Hidden counts as one deactivation, and Active sent twice as one activation.
// The move comes before "activated", so the game knows the mouse position by then.
TEST_F(GLLayerViewTest, TheApplicationsActivationReachesTheGameOncePerChange) {
    ActivationRecord record;
    GLLayerView view(&record);
    // Emitting the signal tells the view but leaves Qt's own state alone. It is needed only when
    // the application is not yet active, so that the case starts from an active view; the clear
    // below drops what this caused.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Qt's notices of the application's state, as its platform sends them.
    if (!active) emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    record.delegate.heard.clear();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Coming back, the game learns where the mouse is, without a movement.
    EXPECT_EQ(record.delegate.heard, (Texts{"deactivated", "move 0,0", "activated"}));
}

// The notices only mark a change as pending, and the message goes out on the next turn of the
// loop: three at once give no line at first, then a single one. The later notice gives a second
// line, so the mark must be cleared once the message is sent.
TEST_F(GLLayerViewTest, AChangeOfTheDisplaySettingsReachesTheGameOncePerTurnOfTheLoop) {
    QScreen* const screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // One change of the display shows as several of Qt's notices at once.
    emit screen->geometryChanged(screen->geometry());
    emit screen->logicalDotsPerInchChanged(144);
    emit screen->availableGeometryChanged(screen->availableGeometry());
    EXPECT_TRUE(Lines().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(), (Texts{"screens"}));
    emit screen->physicalDotsPerInchChanged(144);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(), (Texts{"screens", "screens"}));
}

}  // namespace
