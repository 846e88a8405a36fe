// Test support for the launcher's widgets: one application per test process (Qt's offscreen
// platform for logic, a virtual X server for what is drawn, dragged or clicked), a fixed font so
// that metrics hold, and screenshots under the build's test-artifacts/launcher/.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace WidgetTest {

inline bool OnXServer() {
    return std::getenv("LAUNCHER_WIDGETS_ON_X") != nullptr;
}

inline QApplication* App() {
    static QApplication* application = [] {
        if (!OnXServer()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Web views share their GL contexts with the widgets.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "LauncherWidgets_tests";
        static char* argv[] = {name, nullptr};
        auto* app = new QApplication(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        return app;
    }();
    return application;
}

// Runs the current test again in a child process on a virtual X server of its own and reports
// its outcome; true in the parent, which then returns. False inside that child.
inline bool RerunOnXServer() {
    if (OnXServer()) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    const std::string command = std::string("LAUNCHER_WIDGETS_ON_X=1 ") + XVFB_RUN_PROGRAM +
                                " -a -s '-screen 0 1280x1024x24' '" + self + "' --gtest_filter='" +
                                info->test_suite_name() + "." + info->name() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return true;
}

// Saves what the widget shows as test-artifacts/launcher/<name>.png.
inline void SaveShot(QWidget* widget, const QString& name) {
    const QString folder = QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace WidgetTest

// The rest of the test runs on a virtual X server.
#define ON_X_SERVER()                               \
    do {                                            \
        if (::WidgetTest::RerunOnXServer()) return; \
        ::WidgetTest::App();                        \
    } while (0)
