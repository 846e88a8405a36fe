// The delegate's start-up and end under Qt's offscreen platform: the -iconpath image badged onto the
// bundle's warning icon (pixels compared), the system profile started before the flow unless no
// issue is reported, and at the end a modal dialog ended and the temporary files gone.
#include "Reporters/VexmoorError/App/AppDelegate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "Reporters/VexmoorError/App/ReportFlow.h"
#include "Reporters/VexmoorError/Controls/Icns.h"
#include "Reporters/VexmoorError/Dialog/DialogController.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/CasebookFields.h"
#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/SystemFacts.h"

namespace {

namespace fs = std::filesystem;

// One QApplication serves the whole test process, since Qt allows no second one beside it. It
// keeps references to argc and argv, which is why those are static, and the platform variable has
// to be set before the constructor reads it. The object is never deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "vexmoor-error-delegate-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop in slices of up to 10 ms until the condition holds, so signals and child
// processes handled by Qt make progress meanwhile. The condition is tried first, and false comes
// back after 60 seconds instead of a hang.
template <typename Condition>
bool WaitFor(Condition condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Puts a program name in front, because parsing starts at argument 1. The pointers refer to the
// local strings, so the vector must not change once they are taken.
void Awake(AppDelegate& delegate, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "Vexmoor Error");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    delegate.AwakeFromNib(int(argv.size()), argv.data());
}

TEST(BadgedIcon, TheIconFillsTheLowerRightQuarter) {
    QImage warning(64, 64, QImage::Format_ARGB32);
    warning.fill(Qt::red);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    const QImage badged = BadgedIcon(warning, icon);
    struct Case {
        int x, y;
        QColor color;
    };
    // The quarter covers 32 to 63 in both directions, so 32,32 is its first pixel, while 31,40 and
    // 40,31 lie just outside it. The 16 pixel icon has to be scaled to twice its size to reach
    // 63,63.
    for (const Case& c :
         {Case{40, 40, Qt::blue}, Case{63, 63, Qt::blue}, Case{32, 32, Qt::blue}, Case{31, 40, Qt::red},
          Case{40, 31, Qt::red}, Case{10, 10, Qt::red}, Case{50, 5, Qt::red}, Case{5, 50, Qt::red}})
        EXPECT_EQ(badged.pixelColor(c.x, c.y), c.color) << c.x << "," << c.y;
    // A transparent icon leaves the warning showing through.
    icon.fill(Qt::transparent);
    EXPECT_EQ(BadgedIcon(warning, icon).pixelColor(48, 48), QColor(Qt::red));
}

// Gives the tests a private directory for preferences, fields, profiler and report file. The
// setters work on process-wide state, so TearDown has to put back what a test or SetUp changed, or
// the next test would inherit it.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-delegateXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        SetReporterBundlePath(VEXMOOR_ERROR_BUNDLE);
        SetCasebookFieldsDirectory(root_.c_str());
        SetPreferencesStore(root_ + "/prefs", "com.vexmoor.vexmoorerror");
        // The address is from a block reserved for documentation, so it belongs to no real host.
        SetInternalCheckHost("192.0.2.1");
        // A profiler that says it started, then answers once it is told to.
        profiler_ = root_ + "/profiler.sh";
        // The script leaves a marker file before it prints, which lets a test see from outside
        // that the process really ran.
        std::ofstream(profiler_) << "#!/bin/sh\necho started > '" << root_
                                 << "/profile-started'\necho Hardware:\n";
        // Without the execute permission the script could not be started as a program.
        fs::permissions(profiler_, fs::perms::owner_all);
        SetSystemProfilerPath(profiler_);
        log_ = root_ + "/Error.txt";
        std::ofstream(log_) << "<Casebook.Summary> x\n";
    }
    void TearDown() override {
        // The hook may hold references to a test's local variables, which are gone by now.
        SetBugReportDialogHook(nullptr);
        // ApplicationShouldTerminate turns headless on for the whole process; left on, it would
        // keep later tests from showing a dialog.
        SetHeadless(false);
        SetSystemProfilerPath("");
        SetInternalCheckHost("");
        SetCasebookFieldsDirectory("");
        SetPreferencesStore("", "");
        fs::remove_all(root_);
    }
    std::string root_, profiler_, log_;
};

TEST_F(AppDelegateTest, TheIconPathImageIsBadgedOntoTheWarningIcon) {
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(0, 200, 0));
    const std::string iconPath = root_ + "/Game.png";
    ASSERT_TRUE(icon.save(QString::fromStdString(iconPath), "PNG"));
    const QImage warning = ReadIcnsImage(ResourcePath("Warning.icns"));
    ASSERT_FALSE(warning.isNull());

    CReport report;
    AppDelegate delegate(report);
    Awake(delegate, {"-iconpath", iconPath, "-nobug"});
    const QImage badged = delegate.ApplicationIcon();
    ASSERT_EQ(badged.size(), warning.size());
    const int w = badged.width(), h = badged.height();
    // Three quarters across and down is the middle of the badge, and the last pixel its far
    // corner; both must carry the icon's colour.
    EXPECT_EQ(badged.pixelColor(w * 3 / 4, h * 3 / 4), QColor(0, 200, 0));
    EXPECT_EQ(badged.pixelColor(w - 1, h - 1), QColor(0, 200, 0));
    // Outside that quarter the warning icon as it was.
    for (const QPoint p : {QPoint(w / 2, h / 4), QPoint(w / 4, h * 3 / 4), QPoint(w / 2 - 1, h * 3 / 4)})
        EXPECT_EQ(badged.pixelColor(p),
                  warning.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixelColor(p))
            << p.x() << "," << p.y();

    // A missing image leaves the icon alone.
    CReport other;
    AppDelegate plain(other);
    // ApplicationIcon holds a badged image only. It stays null here although the warning icon
    // itself can be read.
    Awake(plain, {"-iconpath", root_ + "/missing.png"});
    EXPECT_TRUE(plain.ApplicationIcon().isNull());
}

// The first delegate has -nobug and must not start the profile at either step of the launch. The
// second lacks it and must have started the profile before the flow is run at all.
TEST_F(AppDelegateTest, TheProfileStartsBeforeTheFlowUnlessNoIssue) {
    {
        CReport report;
        AppDelegate delegate(report);
        Awake(delegate, {log_, "-auto", "-nobug"});
        delegate.ApplicationWillFinishLaunching();
        EXPECT_FALSE(delegate.Attachments().ProfileStarted());
        EXPECT_EQ(delegate.ApplicationDidFinishLaunching(), 0);
        EXPECT_FALSE(delegate.Attachments().ProfileStarted());
    }
    // Any marker is removed first, so that one found later can only come from the second delegate.
    // Removing a file that does not exist is no error here.
    fs::remove(root_ + "/profile-started");
    CReport report;
    AppDelegate delegate(report);
    Awake(delegate, {log_, "-auto"});
    delegate.ApplicationWillFinishLaunching();
    EXPECT_TRUE(delegate.Attachments().ProfileStarted());
    // ProfileStarted is true as soon as the task is begun, but the script needs time to write its
    // marker, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ + "/profile-started"); }))
        << "running while the flow prepares";
}

TEST_F(AppDelegateTest, AtTheEndTheTemporaryFilesAreGone) {
    CReport report;
    AppDelegate delegate(report);
    // The loopback URL keeps whatever the flow submits on this machine.
    Awake(delegate, {log_, "-auto", "-httpurl", "http://127.0.0.1:9/submit"});
    delegate.ApplicationWillFinishLaunching();
    EXPECT_EQ(delegate.ApplicationDidFinishLaunching(), 0);
    // The paths are copied into strings now, because ApplicationWillTerminate replaces the object
    // they are asked from.
    const std::string files[] = {delegate.Attachments().SystemLogFile(),
                                 delegate.Attachments().KernelLogFile(),
                                 delegate.Attachments().GetSystemProfile()};
    for (const std::string& file : files) {
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // The report carries them besides its own file.
    EXPECT_EQ(report.AttachmentCount(), 4u);
    delegate.ApplicationWillTerminate();
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(AppDelegateTest, EndingTheApplicationEndsARunningDialog) {
    CReport report;
    AppDelegate delegate(report);
    // Without -auto the flow puts up its dialog, which is what this test needs.
    Awake(delegate, {log_});
    bool shown = false;
    // The hook runs while the dialog is up and calls the delegate from inside the flow, as the
    // menu's quit action would.
    SetBugReportDialogHook([&](DialogController& d) {
        shown = true;
        EXPECT_TRUE(d.Window()->isVisible());
        EXPECT_TRUE(delegate.ApplicationShouldTerminate());
    });
    // The dialog ends as closed: nothing sent, and nothing shown after it.
    EXPECT_EQ(delegate.ApplicationDidFinishLaunching(), 0);
    // Without this check the test would also pass if the dialog had never come up.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(IsHeadless());
}

}  // namespace
