// The launcher's start as the program makes it (the real back end and its status check) on a real
// X server, with a neighbour on the Agent's port that is not the Agent: nothing listening, a silent
// accept, an answer trickling one byte every 50 ms, garbage. The first window shows while the
// check still waits, and the player is told once no Agent has answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Entry/Entry.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/UI/UIController.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "System/File/File.h"
#include "WidgetTestSupport.h"

namespace {

namespace fs = std::filesystem;

enum class Neighbour { Nothing, SilentAccept, Trickle, Garbage };

// A listener of this user's own on a loopback port. Until Release it treats the first
// connection as its kind says; from then on it closes every connection at once, as a port
// nobody serves answers. Whether the client has closed its end is read from the connection
// itself at the moment asked, not from when this listener's thread came to notice it.
class NeighbourListener {
public:
    explicit NeighbourListener(Neighbour kind) : kind_(kind) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        // A bound port without a listen refuses every connection.
        if (kind_ == Neighbour::Nothing) return;
        EXPECT_EQ(listen(fd_, 8), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~NeighbourListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    uint16_t Port() const { return port_; }
    bool Accepted() const { return accepted_; }
    // The client of the first connection had closed its end by now: it gave up the wait.
    bool ClientGone() {
        std::lock_guard<std::mutex> hold(lock_);
        return GoneLocked();
    }
    // Lets the first connection go; what the client had done by then is kept.
    void Release() {
        std::lock_guard<std::mutex> hold(lock_);
        if (released_) return;
        goneAtRelease_ = GoneLocked();
        released_ = true;
    }
    bool Released() const { return released_; }
    // At Release, the client had already given the first connection up on its own.
    bool GoneAtRelease() const { return goneAtRelease_; }

private:
    bool Readable(int fd) const {
        pollfd one{fd, POLLIN, 0};
        return poll(&one, 1, 50) == 1;
    }
    bool GoneLocked() {
        if (held_ < 0) return leftBefore_;
        // The peer's close shows at once, however much of what it sent is still unread.
        pollfd one{held_, POLLRDHUP, 0};
        return poll(&one, 1, 0) == 1 && (one.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    void Serve() {
        while (!stop_) {
            if (!Readable(fd_)) continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            bool first = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!released_ && !accepted_) {
                    accepted_ = true;
                    held_ = client;
                    first = true;
                }
            }
            if (first) {
                Hold(client);
                std::lock_guard<std::mutex> hold(lock_);
                leftBefore_ = !released_ && GoneLocked();
                held_ = -1;
            }
            close(client);
        }
    }
    // Reads what comes and answers as the kind says until the client leaves or the test releases.
    void Hold(int client) {
        if (kind_ == Neighbour::Garbage) {
            static const char kGarbage[] = "\x16\x03\x01\xff garbage \x00\x01\x02\r\n\r\n{{{";
            send(client, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
            return;
        }
        bool headSent = false;
        while (!stop_ && !released_) {
            if (kind_ == Neighbour::Trickle) {
                const char* bytes = headSent ? " " : "HTTP/1.0 200 OK\r\n\r\n";
                if (send(client, bytes, std::strlen(bytes), MSG_NOSIGNAL) < 0) break;
                headSent = true;
            }
            if (Readable(client)) {
                char buffer[512];
                if (recv(client, buffer, sizeof buffer, 0) <= 0) break;
            }
        }
    }

    const Neighbour kind_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    int held_ = -1;            // the first connection while it is held
    bool leftBefore_ = false;  // its client closed before the release
    std::atomic<bool> stop_{false}, released_{false}, accepted_{false}, goneAtRelease_{false};
};

QString Flat(QString text) {
    text.remove(QRegularExpression(QStringLiteral("<br\\s*/?>|\\s")));
    return text;
}

// Runs the GUI thread's events until the condition holds; the bound only ends a failed run.
bool WaitUntil(const std::function<bool()>& condition, int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class LauncherStart : public testing::Test {
protected:
    void SetUp() override {
        char pattern[4096];
        std::snprintf(pattern, sizeof pattern, "%s/launcher-start-XXXXXX",
                      std::getenv("TMPDIR") ? std::getenv("TMPDIR") : fs::temp_directory_path().c_str());
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("QT_QUICK_BACKEND", "software", 0);
        WidgetTest::App();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::SetCrashReportingSeam([] {});
        Kestrin::SetRelaunchFlag(false);
        Kestrin::SetRunningLauncherGameForTesting(QString());
        Kestrin::FlowController::ResetGameRunningWaitForTesting();
        Kestrin::Transport::SetAuthorizationToken("");
        Vexmoor::Platform::Carbon::SetOutputDevicesForTesting(
            {std::make_shared<Vexmoor::Platform::Carbon::MemoryDevice>()});
        Kestrin::SetCommandLineArgumentsSeam({"launcher", "--game=DRV"});
        Kestrin::ResetApplicationModeForTesting();
    }
    void TearDown() override {
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
        Kestrin::Transport::SetAuthorizationToken("");
        Vexmoor::Platform::Carbon::ClearOutputDevicesForTesting();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Where the launcher looks for the Agent: a bundle with nothing to start, and its port file.
    void LayOutAgent(uint16_t port) {
        char shared[1024];
        ASSERT_TRUE(Vexmoor::File::GetSharedDataFolder(shared, sizeof shared));
        const fs::path agent = fs::path(shared) / "Orvalis/Agent";
        fs::create_directories(agent / "Agent.app/Contents");
        std::ofstream(agent / "Agent.dat") << port;
    }

    fs::path folder_;
};

TEST_F(LauncherStart, TheFirstWindowShowsWhateverTheAgentsPortDoesAndThePlayerIsTold) {
    if (WidgetTest::RerunOnXServer()) return;
    struct Case {
        const char* name;
        Neighbour kind;
        bool holds;  // the check waits on it for its whole time-out
    };
    const Case cases[] = {
        {"nothing", Neighbour::Nothing, false},
        {"silent-accept", Neighbour::SilentAccept, true},
        {"trickle", Neighbour::Trickle, true},
        {"garbage", Neighbour::Garbage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeighbourListener neighbour(c.kind);
        LayOutAgent(neighbour.Port());

        // Watched on every turn of the event loop, a prompt's own loop too.
        const auto start = std::chrono::steady_clock::now();
        QString first;
        std::chrono::steady_clock::duration shown{};
        bool goneAtWindow = false;
        bool told = false;
        QString text;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible()) continue;
                if (first.isEmpty()) {
                    shown = std::chrono::steady_clock::now() - start;
                    goneAtWindow = neighbour.ClientGone();
                    first = QString::fromLatin1(window->metaObject()->className());
                    WidgetTest::SaveShot(window,
                                         QStringLiteral("launcher-start-first-window-%1").arg(c.name));
                }
                auto* prompt = qobject_cast<Prompt*>(window);
                if (!prompt || told) continue;
                told = true;
                if (auto* label = prompt->findChild<QLabel*>(QStringLiteral("textBrowser")))
                    text = Flat(label->text());
                WidgetTest::SaveShot(prompt, QStringLiteral("launcher-start-told-%1").arg(c.name));
                prompt->accept();
            }
            // Not the Agent: once the window has come (and a listener that holds on holds the
            // check's connection), the check gives it up, as its time-out would.
            if (!first.isEmpty() && (!c.holds || neighbour.Accepted())) neighbour.Release();
        });
        watch.start(10);
        auto controller = std::make_unique<Kestrin::UIController>();
        ASSERT_TRUE(WaitUntil([&] { return !first.isEmpty(); }));
        std::printf(
            "[%s] first window (%s) after %lld ms\n", c.name, first.toUtf8().constData(),
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()));
        // The check of a listener that holds on lasts its whole time-out (30 s): the window did not
        // wait for it. In the order of events, without a clock: when the window came the check's
        // client had not given its connection up (it was held, or not yet made), and it was still
        // held when the test let it go, after the window.
        EXPECT_LT(shown, std::chrono::seconds(20));
        if (c.holds) {
            EXPECT_FALSE(goneAtWindow) << "the window waited for the check";
            ASSERT_TRUE(WaitUntil([&] { return neighbour.Accepted() || told; }, 240));
            EXPECT_TRUE(neighbour.Accepted()) << "the check never came to the listener";
            ASSERT_TRUE(WaitUntil([&] { return neighbour.Released(); }));
            EXPECT_FALSE(neighbour.GoneAtRelease()) << "the check's wait ended before the test let it go";
        }

        // No Agent answered: the player is told.
        EXPECT_TRUE(WaitUntil([&] { return told; }, 240));
        EXPECT_TRUE(text.contains(QStringLiteral("communicationerror"))) << text.toStdString();
        watch.stop();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
