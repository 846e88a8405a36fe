// What the progress screen's tests share: a product made current with its forms, interface sounds
// that tell which one played, a recording "xdg-open" first on the PATH, and a working folder of
// the run's own for the launcher's logs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/WebView.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "System/Log/Log.h"
#include "WidgetTestSupport.h"

namespace ProgressTest {

namespace fs = std::filesystem;
namespace Carbon = Vexmoor::Platform::Carbon;

constexpr uint8_t kBuildOptimized = 0x41, kPlayButton = 0x42, kExternalLink = 0x43, kMarker = 0x44;
constexpr int kBound = 60000;

// The product's web pages on a loopback port of their own: every path answers a page titled with
// the path (links of the body as given), and every request line is kept. (The publisher mirror's
// nginx serves every document as application/octet-stream, which a web view downloads rather
// than shows.)
class PageServer : public QObject {
public:
    PageServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray& request = pending_[socket];
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n")) return;
                    const QByteArray target = request.split(' ').value(1);
                    requests_.append(QString::fromLatin1(target));
                    const QByteArray path = target.split('?').value(0);
                    const QByteArray page = "<!DOCTYPE html><html><head><title>" + path +
                                            "</title></head><body style=\"margin:0\">" +
                                            body_.value(QString::fromLatin1(path)) + "</body></html>";
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    socket->disconnectFromHost();
                    pending_.remove(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    // The body of the page at the path.
    void SetBody(const QString& path, const QByteArray& body) { body_[path] = body; }
    // Requests for the path (query included) so far.
    int Fetches(const QString& target) const { return int(requests_.count(target)); }

private:
    QTcpServer server_;
    QHash<QString, QByteArray> body_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QStringList requests_;
};

struct Product {
    const char* code;
    const char* root;
};

class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WidgetTest::App();
        std::string pattern = (std::filesystem::temp_directory_path() / "progress-screen-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The launcher's logs lie below its working folder.
        fs::current_path(folder_);
        std::ofstream(folder_ / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (folder_ / "opened").string() << "'\n";
        fs::permissions(folder_ / "xdg-open", fs::perms(0755));
        const char* path = ::getenv("PATH");
        const std::string current = path ? path : "";
        if (current.rfind(folder_.string() + ":", 0) != 0)
            ::setenv("PATH", (folder_.string() + ":" + current).c_str(), 1);
        if (!sounds_)
            sounds_ = new WidgetTest::Resources({{"BuildOptimized.wav", WidgetTest::Wav(kBuildOptimized)},
                                                 {"PlayButton.wav", WidgetTest::Wav(kPlayButton)},
                                                 {"ExternalLink.wav", WidgetTest::Wav(kExternalLink)},
                                                 {"Marker.wav", WidgetTest::Wav(kMarker)}});
        ASSERT_TRUE(sounds_->ok());
    }

    static void TearDownTestSuite() {
        // Another suite's sounds may have the same names: the first registered would answer.
        delete sounds_;
        sounds_ = nullptr;
        Vexmoor::Log::CloseAllFiles(0);
        fs::current_path("/tmp");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void SetUp() override {
        device_ = std::make_shared<Carbon::MemoryDevice>();
        Carbon::SetOutputDevicesForTesting({device_});
        fs::remove(folder_ / "opened");
        UseProduct({"T2", "/tx2"});
    }
    void TearDown() override {
        // Prompts, presenters and views the screens let go of go now, not at the process's end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Sound::Shutdown();
        Carbon::ClearOutputDevicesForTesting();
        Kestrin::SetProductServices(Kestrin::ProductServices());
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }

    // The product's record is current, only its resource root answers bare names, and its links
    // lie on linkService.
    void UseProduct(const Product& product, const std::string& linkService = "http://127.0.0.1:9") {
        Kestrin::GameRegistry::Teardown();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode(product.code);
        Kestrin::GetCurrentGame()->uiLocale = "enUS";
        Kestrin::GetCurrentGame()->installedVersion = 41;
        Kestrin::GetCurrentGame()->buildNumber = 42;
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::AddResourceSearchPath(QString::fromLatin1(product.root));
        Kestrin::SetOsVersionSeam(10, 15);
        Kestrin::ProductServices services;
        services.linkService = linkService;
        Kestrin::SetProductServices(services);
    }

    // How often the sound played, once everything started before has reached the device.
    int Played(uint8_t which) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(Sound::PlayOnce(":Marker.wav", 100));
            ++markers_;
            EXPECT_TRUE(device_->WaitFor(
                [&](const std::vector<Carbon::MemoryEvent>& events) {
                    return Count(events, kMarker) == markers_;
                },
                kBound));
        }
        return Count(device_->Events(), which);
    }
    static int Count(const std::vector<Carbon::MemoryEvent>& events, uint8_t which) {
        int count = 0;
        for (const Carbon::MemoryEvent& e : events)
            if (e.kind == Carbon::MemoryEvent::Kind::Buffer && !e.bytes.empty() && e.bytes[0] == which)
                ++count;
        return count;
    }

    // What the recording xdg-open was given, one line each (it runs to its end before the call returns).
    static std::vector<std::string> Opened() {
        std::ifstream in(folder_ / "opened");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    template <typename T>
    static T* Child(QWidget& screen, const char* name) {
        return screen.findChild<T*>(QLatin1String(name));
    }
    static QString Status(QWidget& screen) { return Child<QLabel>(screen, "statusText")->text(); }
    // The view shows the address (the engine takes it on asynchronously).
    static bool Shows(QWidget* view, const QUrl& url) {
        auto* web = qobject_cast<QWebEngineView*>(view);
        return web && QTest::qWaitFor([&] { return web->url() == url; }, kBound);
    }

    static inline fs::path folder_;
    static inline WidgetTest::Resources* sounds_ = nullptr;
    std::shared_ptr<Carbon::MemoryDevice> device_;
    int markers_ = 0;
};

}  // namespace ProgressTest
