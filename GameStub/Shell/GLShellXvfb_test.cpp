// Under a virtual display: keys and clicks sent by xdotool reach the game's window delegate as
// game key codes and GL-pixel positions; the application's activation reaches it; the pointer
// leaving and entering the view shows the cursor and applies the game's wish for it; a change of
// the display's resolution reaches the delegate. The test runs itself again under xvfb-run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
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

}  // namespace

TEST(GameWindowUnderXvfb, InputCursorAndDisplayChangesReachTheGame) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("GLSHELL_IN_DISPLAY", "1", 1);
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
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1x the window or a tool failed, 2x a click or key arrived wrong, "
           "3x the cursor did not follow the pointer, 40 xrandr failed, 5x the resize "
           "from outside was not held to the aspect limit";
}

int main(int argc, char** argv) {
    if (std::getenv("GLSHELL_IN_DISPLAY") != nullptr) return RunInDisplay();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
