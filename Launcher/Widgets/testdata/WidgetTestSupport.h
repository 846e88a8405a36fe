// Test support for the launcher's widgets: one application per test process (Qt's offscreen
// platform for logic, a virtual X server for what is drawn, dragged or clicked), a fixed font so
// that metrics hold, and screenshots under the build's test-artifacts/launcher/.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QResource>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace WidgetTest {

inline bool OnXServer() {
    return std::getenv("LAUNCHER_WIDGETS_ON_X") != nullptr;
}

// The process's one application, made by the first test that needs it and ended by EndApp.
inline QApplication*& AppInstance() {
    static QApplication* application = nullptr;
    return application;
}

inline QApplication* App() {
    QApplication*& application = AppInstance();
    if (application) return application;
    if (!OnXServer()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The web engine's sandbox cannot start as root (CI runs as root); software drawing only.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    // Web views share their GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "LauncherWidgets_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    return application;
}

// Ends the application after the last test, while the process is still whole (the test program's
// main, WidgetTestMain.cpp, calls it). The web engine stops its browser threads and its child
// processes when the application is destroyed; an application that is never destroyed leaves that
// to the static destructors at exit, which free what those threads still use. Windows a test left
// open go first, so that no page outlives the engine's profile.
inline void EndApp() {
    QApplication*& application = AppInstance();
    if (!application || QCoreApplication::instance() != application) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) windows << window;
    for (const QPointer<QWidget>& window : windows) delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete application;
    application = nullptr;
}

// Runs the current test again in a child process on a virtual X server of its own and reports
// its outcome; true in the parent, which then returns. False inside that child.
inline bool RerunOnXServer() {
    if (OnXServer()) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    // In the sanitizer build: the application ends after the last test, and Qt's X plug-ins are
    // unloaded with it; what they keep shows as lost in an unknown module, which would become the
    // run's exit status (as in the GL layer's display tests).
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string command = std::string("ASAN_OPTIONS='") + (sanitizer != nullptr ? sanitizer : "") +
                                ":detect_leaks=0' LAUNCHER_WIDGETS_ON_X=1 QT_QPA_PLATFORM=xcb " +
                                XVFB_RUN_PROGRAM + " -a -s '-screen 0 1280x1024x24' '" + self +
                                "' --gtest_filter='" + info->test_suite_name() + "." + info->name() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return true;
}

// Saves what the widget shows as test-artifacts/launcher/<name>.png.
inline void SaveShot(QWidget* widget, const QString& name) {
    const QString folder = QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Files packed into a binary resource file with rcc and registered: each (alias, bytes) becomes
// ":alias". Unregistered and removed again on destruction.
class Resources {
public:
    explicit Resources(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        std::string pattern = (std::filesystem::temp_directory_path() / "widgets-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        std::ofstream qrc(folder_ / "test.qrc");
        qrc << "<RCC><qresource prefix=\"/\">\n";
        int number = 0;
        for (const auto& [alias, bytes] : files) {
            const auto path = folder_ / ("file" + std::to_string(number++));
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            qrc << "<file alias=\"" << alias << "\">" << path.string() << "</file>\n";
        }
        qrc << "</qresource></RCC>\n";
        qrc.close();
        rcc_ = (folder_ / "test.rcc").string();
        const std::string command = std::string(RCC_PROGRAM) + " -binary -no-compress '" +
                                    (folder_ / "test.qrc").string() + "' -o '" + rcc_ + "'";
        registered_ =
            std::system(command.c_str()) == 0 && QResource::registerResource(QString::fromStdString(rcc_));
    }
    ~Resources() {
        if (registered_) QResource::unregisterResource(QString::fromStdString(rcc_));
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    bool ok() const { return registered_; }

private:
    std::filesystem::path folder_;
    std::string rcc_;
    bool registered_ = false;
};

// A mono 16-bit 8 kHz WAV of 80 samples whose every byte is `fill`, so that a played buffer tells
// which sound it was.
inline std::vector<uint8_t> Wav(uint8_t fill) {
    std::vector<uint8_t> out;
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
    };
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t data = 160;
    text("RIFF");
    put(36 + data, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    text("data");
    put(data, 4);
    for (uint32_t i = 0; i < data; ++i) out.push_back(fill);
    return out;
}

// A PNG of one colour.
inline std::vector<uint8_t> Png(QColor color, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Pixels of the image for which the test holds.
template <typename Test>
int CountPixels(const QImage& image, Test test) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) ++count;
    return count;
}

}  // namespace WidgetTest

// The rest of the test runs on a virtual X server.
#define ON_X_SERVER()                               \
    do {                                            \
        if (::WidgetTest::RerunOnXServer()) return; \
        ::WidgetTest::App();                        \
    } while (0)
