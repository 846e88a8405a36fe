// The UI controller on a real X server against the Agent's test build: started as the
// Bootstrapper starts the launcher, with a tome folder holding the product's settings and resource
// files, through its first states to the locale the Agent reports, and taken down again with every
// thread it started.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Agent/Testing/ProductAgent.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/LogCapture.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/UI/UIController.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "WidgetTestSupport.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Quoted;

// The process's threads: id and name.
std::map<std::string, std::string> Threads() {
    // The error-code form of the iterator becomes an end iterator when the folder cannot be
    // opened, so the result is then an empty map and not an exception.
    std::map<std::string, std::string> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        // The kernel ends the name with a newline, stripped below, and keeps at most 15 characters
        // of it. That is why the test later looks for "MessageQueueThr", which is exactly 15 long.
        std::string name = AgentTest::ReadFile(task.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        // Keyed by the thread id as text. On Linux the main thread's id equals the process id,
        // which lets the test look up its own thread's name by getpid().
        threads[task.path().filename().string()] = name;
    }
    return threads;
}

// Encodes a 64 by 48 picture of one colour in memory. PNG keeps the colour exactly, so a pixel can
// be compared after the round trip; JPEG does not promise that.
std::string Picture(const QColor& color, const char* format) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Packs (alias, bytes) files at the root of a binary resource file with rcc.
bool PackResources(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files,
                   const fs::path& out) {
    // The alias is the path a file gets inside the resource, while the real files are just file0,
    // file1 and so on. An alias with folders in it therefore needs no folders on disk.
    std::ofstream qrc(folder / "pack.qrc");
    qrc << "<RCC><qresource prefix=\"/\">\n";
    int number = 0;
    for (const auto& [alias, bytes] : files) {
        const fs::path path = folder / ("file" + std::to_string(number++));
        std::ofstream(path, std::ios::binary) << bytes;
        qrc << "<file alias=\"" << alias << "\">" << path.string() << "</file>\n";
    }
    qrc << "</qresource></RCC>\n";
    // Closed before rcc runs, since text still in the stream's buffer would be missing from the
    // file rcc reads.
    qrc.close();
    const std::string command = std::string(RCC_PROGRAM) + " -binary '" + (folder / "pack.qrc").string() +
                                "' -o '" + out.string() + "'";
    // Zero means that the shell ran and rcc itself reported success.
    return std::system(command.c_str()) == 0;
}

// Runs the caller's event loop in slices of up to 10 ms, because queued signals and timers of this
// thread are delivered only there. The condition is tested before the 120 second limit, so one
// that becomes true in the last slice still counts.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class UIControllerOverTheAgent : public AgentTest::ProductAgentTest {
protected:
    // These settings belong to the whole process and would otherwise reach the next test. An empty
    // list removes the "kestrin" search prefix.
    void TearDown() override {
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
        Kestrin::Transport::SetAuthorizationToken("");
        Vexmoor::Platform::Carbon::ClearOutputDevicesForTesting();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }
};

TEST_F(UIControllerOverTheAgent, StartsItsProductFromTheTomeFolderAndEndsEveryThread) {
    if (WidgetTest::RerunOnXServer()) return;
    WidgetTest::App();
    Kestrin::InstallProductSpecificFactory();
    Kestrin::SetCrashReportingSeam([] {});
    Kestrin::Transport::SetAuthorizationToken("");
    Vexmoor::Platform::Carbon::SetOutputDevicesForTesting(
        {std::make_shared<Vexmoor::Platform::Carbon::MemoryDevice>()});

    // The install media: the settings file and the resource file with the slideshow's pictures.
    const fs::path tome = Folder("Media");
    // The temporary stream closes at the end of the statement, so the settings are complete on
    // disk before the controller is made. Expansion=3 is checked again further down.
    std::ofstream(tome / "setup.db") << "Region=eu\nExpansion=3\n";
    // The pictures are packed under "drv/", while the test later asks for ":slideshow" without the
    // product, so the lookup has to supply that folder itself.
    ASSERT_TRUE(PackResources(tome,
                              {{"drv/slideshow/slide01.png", Picture(Qt::red, "PNG")},
                               {"drv/slideshow/slide02.jpg", Picture(Qt::blue, "JPG")}},
                              tome / "external_resources.rcc"));

    const std::string folder = Folder("DRV");
    Start(
        {{"client", R"({"product": "client", "patch_url": "http://eu.patch.example/client",)"
                    R"( "launch_path": "/Applications/Vexmoor Launcher.app", "install_dir": )" +
                        Quoted(Folder("Client")) + "}"},
         {"DRV",
          R"({"product": "drv", "install_dir": )" + Quoted(folder) +
              R"(, "current_version": 5, "selected_locale": "deDE", "patch_url": "http://eu.patch.example/",)"
              R"( "installed_locales": ["deDE"], "display_locales": ["deDE", "enUS"]})"}});
    auto* cell = new Kestrin::AgentConnectionCell;
    cell->fixedPort = port_;
    // Declared before the controller, so it is destroyed after it even when an ASSERT leaves the
    // test early; the controller uses this back end without owning it.
    auto backend = std::make_unique<Kestrin::Backend>(std::make_unique<Kestrin::AgentClient>(cell));

    // No tome.dat is created: the path only tells where the settings and resource files lie.
    Kestrin::SetCommandLineArgumentsSeam(
        {"Vexmoor Launcher", "--game=DRV",
         QString::fromStdString("--tomePath=" + (tome / "tome.dat").string())});
    // The mode is remembered from its first use, so it must be forgotten after the arguments
    // change. Without "--install" it becomes 1, which the log check for "Running as Launcher"
    // relies on.
    Kestrin::ResetApplicationModeForTesting();
    // The log's own worker starts with the first use of the log: the mark's.
    FlowTesting::LogMark mark;
    const std::map<std::string, std::string> threadsBefore = Threads();
    auto controller = std::make_unique<Kestrin::UIController>(backend.get());
    Kestrin::FlowController* flow = controller->GetFlowControllerForTesting();
    std::vector<std::string> entered;
    // The screen flow's part, which asks for the installation when the state is entered.
    QObject::connect(flow, &Kestrin::FlowController::enteredCheckInstalledState, flow, [&] {
        entered.push_back("CheckInstalled");
        flow->CheckInstalled();
    });
    QObject::connect(flow, &Kestrin::FlowController::enteredCheckAgentState, flow,
                     [&] { entered.push_back("CheckAgent"); });
    QObject::connect(flow, &Kestrin::FlowController::fatalErrorOccurred, flow,
                     [](const QString& text) { ADD_FAILURE() << text.toStdString(); });

    // Both halves are needed: the states show how far the flow came, the locale shows that the
    // Agent's "selected_locale" has arrived. On a timeout the launcher's log and the Agent's
    // output are printed.
    EXPECT_TRUE(WaitUntil([&] {
        return entered.size() >= 2 && Kestrin::GetCurrentGame()->uiLocale == "deDE";
    })) << mark.Since()
        << agent_->Output();
    // Compares the whole list, so a state entered twice or in another order fails too.
    EXPECT_EQ(entered, (std::vector<std::string>{"CheckInstalled", "CheckAgent"}));
    const std::string log = mark.Since();
    EXPECT_NE(log.find("Running as Launcher"), std::string::npos) << log;
    EXPECT_NE(log.find("[UIController] Detected new selected locale. Reloading localization for deDE"),
              std::string::npos)
        << log;
    // An untranslated text comes back as its source, "Options", so the German word shows that the
    // catalogue is really installed.
    EXPECT_EQ(QCoreApplication::translate("Kestrin::MainWindow", "Options"), QStringLiteral("Optionen"));
    EXPECT_EQ(Kestrin::GetCurrentGame()->expansion, 3);
    EXPECT_EQ(Kestrin::GetCurrentGame()->installDir, folder);

    // The pictures of the media's resource file, by the product's bare name.
    const QDir slideshow(Kestrin::ResolveResource(QStringLiteral(":slideshow")));
    // The same filters and sorting as the controller's own slideshow listing.
    EXPECT_EQ(
        slideshow.entryList({"*.jpg", "*.png"}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase),
        (QStringList{"slide01.png", "slide02.jpg"}));
    EXPECT_EQ(QImage(slideshow.filePath("slide01.png")).pixelColor(3, 3), QColor(Qt::red));

    QWidget* window = controller->GetMainWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    WidgetTest::SaveShot(window, QStringLiteral("ui-controller-over-the-agent"));

    // The threads the controller started: its flow's, the back end's and the sound players (which
    // nobody names, so they carry the name of the thread that made them).
    const std::string self = Threads()[std::to_string(::getpid())];
    // What runs now but did not before the controller was made.
    std::map<std::string, std::string> started;
    for (const auto& [id, name] : Threads())
        if (!threadsBefore.count(id)) started[id] = name;
    // The controller goes first because it still uses the back end. Objects it left to deleteLater
    // are then destroyed by hand, as no event loop runs here to do it, and only then is the back
    // end freed.
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    backend.reset();
    const std::map<std::string, std::string> threadsAfter = Threads();
    // Named threads are checked by name among all that remain, whether or not they are in the
    // started list; rfind with position 0 tests for a prefix.
    for (const auto& [id, name] : threadsAfter)
        if (name == "MessageQueueThr" || name.rfind("Kestrin", 0) == 0)
            ADD_FAILURE() << name << " still runs";
    // A new Linux thread inherits its creator's name, so unnamed ones can only be told apart by
    // id. Started threads with other names are left out of this check.
    for (const auto& [id, name] : started)
        if (name == self) {
            EXPECT_EQ(threadsAfter.count(id), 0u) << "an unnamed thread " << id << " still runs";
        }
}

}  // namespace
