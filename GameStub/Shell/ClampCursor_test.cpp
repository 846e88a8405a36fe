/*
 * Checks the clamp code against a fake host and a real child process that records the bytes it
 * receives. The fixture gives each test its own record file, named to the child through the
 * environment, so the variables must be set before a process starts. Take reads that file step by
 * step, which turns the message order into something a test can compare. The mouse association is
 * global and is therefore reset before each test.
 */
#include "GameStub/Shell/ClampCursor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The window is 22 higher than the view, which leaves a title bar from y 680 to 702. Warps are
// only recorded, so no real cursor moves.
struct FakeHost : ClampViewHost {
    ShellRect view{100, 200, 640, 480};  // screen coordinates, origin bottom left
    ShellRect window{100, 200, 640, 502};
    ShellPoint mouse{0, 0};
    bool leftDown = false;
    double displayHeight = 1000;
    std::vector<ShellPoint> warps;

    ShellRect ViewFrameInScreen() const override { return view; }
    ShellRect WindowFrameInScreen() const override { return window; }
    ShellPoint MouseLocationInScreen() const override { return mouse; }
    bool LeftButtonDown() const override { return leftDown; }
    double MainDisplayHeight() const override { return displayHeight; }
    void WarpCursor(ShellPoint display) override { warps.push_back(display); }
    ShellPoint ScreenToWindow(ShellPoint screen) const override {
        return {screen.x - window.x, screen.y - window.y};
    }
};

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}
// Copies the raw bytes of each float, the same form in which SetRect sends them.
std::string Floats(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

class ClampTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps a reference to argc and argv for the life of the application object, so they
        // are static. The object is made once and shared by the tests.
        static int argc = 1;
        static char name[] = "GameStubShell_tests";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    }
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "clampXXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        record_ = dir_ + "/record";
        setenv("CLAMP_RECORD", record_.c_str(), 1);
        unsetenv("CLAMP_IGNORE_TERM");
        AssociateMouseAndCursor(true);
    }
    void TearDown() override {
        unsetenv("CLAMP_RECORD");
        unsetenv("CLAMP_IGNORE_TERM");
        std::filesystem::remove_all(dir_);
    }
    std::string Recorded() {
        std::ifstream in(record_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until the clamp process has recorded `size` bytes after its ready mark; they are
    // answered and forgotten.
    std::string Take(size_t size) {
        // The deadline turns a process that never writes into a short result and a failed
        // comparison instead of a hang. taken_ moves on only by what was really read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string all;
        while ((all = Recorded()).size() < 1 + taken_ + size && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string got = all.size() > 1 + taken_ ? all.substr(1 + taken_, size) : std::string();
        taken_ += got.size();
        return got;
    }
    void WaitReady() {
        // Asking for no bytes still waits for one, the ready mark, because of the 1 in Take's size
        // test.
        Take(0);
        ASSERT_FALSE(Recorded().empty());
    }

    std::string dir_;
    std::string record_;
    size_t taken_ = 0;
    FakeHost host_;
};

TEST_F(ClampTest, TheClampProcessModeFallsBackToInProcess) {
    ClampedCursorView view(&host_, CLAMP_RECORDER);
    view.SetClampProcessModeAllowed(false);
    view.SetCursorClampMode(ClampedCursorView::kClampProcess);
    EXPECT_EQ(view.CursorClampMode(), ClampedCursorView::kInProcess);

    // A program that is not executable does not start.
    const std::string plain = dir_ + "/not-executable";
    // A file created this way has no execute permission, so Start refuses it before any process is
    // made.
    std::ofstream(plain) << "#!/bin/sh\n";
    ClampedCursorView other(&host_, plain);
    other.SetCursorClampMode(ClampedCursorView::kClampProcess);
    EXPECT_EQ(other.CursorClampMode(), ClampedCursorView::kInProcess);
    EXPECT_FALSE(other.Connection()->IsRunning());
    EXPECT_TRUE(IsMouseAssociated());
}

TEST_F(ClampTest, InProcessTheCursorIsWarpedBackToTheView) {
    ClampedCursorView view(&host_, "");
    view.SetCursorClampMode(ClampedCursorView::kInProcess);
    // The expected values use the real first screen's height, not the host's displayHeight, which
    // only SetRect reads.
    const double h = QGuiApplication::screens().first()->geometry().height();
    host_.mouse = {900, 300};  // right of the view
    const ShellPoint at = view.ClampedWindowLocation({0, 0});
    ASSERT_EQ(host_.warps.size(), 1u);
    EXPECT_EQ(host_.warps[0].x, 100 + 640 - 1);
    EXPECT_EQ(host_.warps[0].y, h - 300);
    // Back in window coordinates: 739 - 100 = 639, and 300 - 200 = 100.
    EXPECT_EQ(at.x, 639);
    EXPECT_EQ(at.y, 100);
    host_.mouse = {50, 700};  // left of and above the view
    view.ClampedWindowLocation({0, 0});
    EXPECT_EQ(host_.warps[1].x, 100);
    EXPECT_EQ(host_.warps[1].y, h - (200 + 480));
    // Without clamping the event's location comes back as given and the count of warps stays at
    // two.
    view.SetCursorClampMode(ClampedCursorView::kNoClamping);
    const ShellPoint untouched = view.ClampedWindowLocation({3, 4});
    EXPECT_EQ(untouched.x, 3);
    EXPECT_EQ(host_.warps.size(), 2u);
}

TEST_F(ClampTest, DraggingAndResizingSuspendClamping) {
    ClampedCursorView view(&host_, CLAMP_RECORDER);
    view.SetCursorClampMode(ClampedCursorView::kClampProcess);
    ASSERT_EQ(view.CursorClampMode(), ClampedCursorView::kClampProcess);
    WaitReady();
    // Clamping on, the rectangle, a refresh.
    EXPECT_EQ(Take(2), Bytes({3, 1}));
    // One opcode and four floats of four bytes make 17 bytes; the top is 321 and the bottom 799.
    EXPECT_EQ(Take(17), Bytes({4}) + Floats({100, 1000 - 680 + 1, 739, 1000 - 200 - 1}));
    EXPECT_EQ(Take(1), Bytes({2}));
    EXPECT_FALSE(IsMouseAssociated());

    host_.leftDown = true;
    host_.mouse = {300, 690};  // on the title bar
    view.WindowWillMove();
    EXPECT_EQ(Take(1), Bytes({0}));
    EXPECT_TRUE(IsMouseAssociated());  // free while the window moves
    // View and window move together by 50, so only left and right change: 150 and 150 + 640 - 1 =
    // 789.
    host_.view.x = host_.window.x = 150;
    // Released before the move is reported, so WindowDidMove sees the drag as ended and clamping
    // resumes.
    host_.leftDown = false;
    view.WindowDidMove();
    EXPECT_EQ(Take(17), Bytes({4}) + Floats({150, 321, 789, 799}));
    EXPECT_EQ(Take(1), Bytes({1}));
    EXPECT_FALSE(IsMouseAssociated());

    view.ViewWillStartLiveResize();
    EXPECT_EQ(Take(2), Bytes({3, 0}));
    // The wider view shows up only in the right edge: 150 + 800 - 1 = 949.
    host_.view.width = 800;
    view.ViewDidEndLiveResize();
    EXPECT_EQ(Take(2), Bytes({3, 1}));
    EXPECT_EQ(Take(17), Bytes({4}) + Floats({150, 321, 949, 799}));
    EXPECT_EQ(Take(1), Bytes({2}));

    view.SetCursorClampMode(ClampedCursorView::kInProcess);  // leaving mode 2 stops the process
    EXPECT_FALSE(view.Connection()->IsRunning());
    EXPECT_TRUE(IsMouseAssociated());
}

TEST_F(ClampTest, AClampProcessThatDiedStopsTheConnection) {
    // With the view's window holding the pointer while dissociated.
    QWindow window;
    window.show();
    SetMouseAssociationWindow(&window);
    ClampCursorConnection connection(CLAMP_RECORDER);
    // Sends 2 + 17 = 19 bytes with no refresh, which is what the later Take waits for.
    ASSERT_TRUE(connection.StartAndClamp(host_));
    WaitReady();
    EXPECT_FALSE(IsMouseAssociated());
    // Ended from outside: found by the next send.
    Take(19);
    ASSERT_TRUE(connection.IsRunning());
    ASSERT_EQ(kill(connection.ProcessId(), SIGKILL), 0);
    while (connection.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above has already reaped the process, but the pipe is still open. Refresh sees
    // that, calls Stop, and so frees the mouse.
    EXPECT_FALSE(connection.Refresh());
    EXPECT_TRUE(IsMouseAssociated());
    EXPECT_FALSE(connection.SetEnabled(true));
    // Removes the global function and window before the local window is destroyed, so later tests
    // do not inherit them.
    SetMouseAssociationWindow(nullptr);
}

TEST_F(ClampTest, StopKillsAProcessThatIgnoresTermination) {
    setenv("CLAMP_IGNORE_TERM", "1", 1);
    ClampCursorConnection connection(CLAMP_RECORDER);
    ASSERT_TRUE(connection.Start());
    WaitReady();
    // Called after the ready mark, so the signal does not meet a program that is still starting
    // up.
    connection.Stop();
    EXPECT_FALSE(connection.IsRunning());
    EXPECT_TRUE(WIFSIGNALED(connection.LastExitStatus()));
    // Death by SIGKILL shows that the grace period ran out; a process that obeyed SIGTERM would
    // leave another status.
    EXPECT_EQ(WTERMSIG(connection.LastExitStatus()), SIGKILL);

    unsetenv("CLAMP_IGNORE_TERM");
    ClampCursorConnection polite(CLAMP_RECORDER);
    ASSERT_TRUE(polite.Start());
    EXPECT_FALSE(polite.Start());  // runs already
    polite.Stop();
    EXPECT_FALSE(polite.IsRunning());
}

}  // namespace
