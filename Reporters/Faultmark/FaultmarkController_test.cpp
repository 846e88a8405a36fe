// Faultmark's flow under Qt's offscreen platform against the error-server stand-in: what is sent,
// in which pieces, and what the user sees when it fails or there is no log.
#include "Reporters/Faultmark/FaultmarkController.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ErrorServer.h"
#include "Platform/AppKit/Alert.h"
#include "Reporters/Faultmark/TextFile.h"

namespace {

namespace fs = std::filesystem;
namespace AppKit = Vexmoor::Platform::AppKit;

// The application is made on the first call and never deleted. QApplication keeps references to
// argc and argv, so both are static and outlive it; the platform variable has to be set before the
// constructor, which reads it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "faultmark-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop until the condition holds (false after a minute: a hung flow, not a slow one).
template <typename Condition>
bool RunUntil(Condition condition) {
    // The condition is tested before the clock and before any event is processed, so one that
    // already holds returns true at once, without running the event loop.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000) return false;
        // Handles pending events for at most 10 ms and returns early when there are none, so the
        // condition is polled continually and the time limit is noticed even when nothing happens.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The alerts and sheets shown, each answered with its default button.
std::vector<AppKit::AlertText> g_shown;
int g_press = -1;  // a button to press instead of the default
// Pictures of what the user saw, kept beside the build as test artifacts.
std::string Artifact(const std::string& name) {
    const std::string folder = std::string(VEXMOOR_BINARY_DIR) + "/test-artifacts";
    // Succeeds quietly when the folder is already there, so each caller can ask for a path without
    // preparing anything.
    fs::create_directories(folder);
    return folder + "/" + name;
}

// Installed as the alert hook in SetUp. The text is recorded before the alert is answered, so a
// test can read it once the flow goes on; with nobody at the screen, the flow would otherwise stay
// at the alert.
void RecordAndAnswer(const AppKit::AlertText& text, AppKit::ShownAlert& alert) {
    g_shown.push_back(text);
    // The process id keeps test processes that share the build folder from overwriting each
    // other's pictures; the number is the alert's position in g_shown, counted from 1.
    alert.SaveGrab(Artifact("faultmark-alert-" + std::to_string(::getpid()) + "-" +
                            std::to_string(g_shown.size()) + ".png"));
    // g_press is an index into the alert's buttons: 0 or above presses that button, a negative
    // value takes the default answer.
    if (g_press >= 0)
        alert.Press(size_t(g_press));
    else
        alert.Dismiss();
}

// The bytes this process has read so far, through any read call (/proc/self/io's rchar).
uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // Each line of the file is a name ending in a colon and a number, which is why the key is
    // compared with its colon. The loop ends at the first pair that does not parse.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A port nobody listens on: bound, read back and closed again.
uint16_t DeadPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind lets the kernel choose a free one. As listen is
    // not called on the socket, and it is closed before use, a connection to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // The kernel reports the port in network byte order, while Environment::serverPort is in host
    // order.
    return ntohs(address.sin_port);
}

// Gives each test its own folder with a bundle, a profiler script and a short log, and its own
// error server. The callbacks in environment_ write into the fixture's members, so a controller
// must not outlive the fixture. Tests adjust files and environment_ first and then call Start,
// which hands the controller the environment by value.
class FaultmarkControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets can only be created once a QApplication exists, so this comes before any
        // controller.
        App();
        // mkdtemp replaces the six X in place, so the pattern is a modifiable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "faultmarkXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        bundle_ = root_ + "/Faultmark.app";
        fs::create_directories(bundle_ + "/Contents/Resources/en.lproj");
        // The bundle's own string table is used, so the texts the tests expect are those of the
        // real table; only the game's title is replaced by a fixed one.
        fs::copy_file(std::string(FAULTMARK_BUNDLE) + "/Contents/Resources/en.lproj/Faultmark.strings",
                      bundle_ + "/Contents/Resources/en.lproj/Faultmark.strings");
        Write(bundle_ + "/Contents/Resources/en.lproj/FaultmarkGlobal.strings",
              "\"GAME_TITLE\" = \"Test Game\";\n");
        Write(root_ + "/profiler", "#!/bin/sh\necho \"$*\" > '" + root_ + "/profiler-args'\nprintf p\n");
        ::chmod((root_ + "/profiler").c_str(), 0755);
        Write(root_ + "/crash.log", "l1\nl2");
        environment_.bundlePath = bundle_;
        environment_.serverHost = "127.0.0.1";
        environment_.serverPort = server_.Port();
        environment_.profilerPath = root_ + "/profiler";
        environment_.pieceWritten = [this](size_t n) { pieces_.push_back(n); };
        // Only counts, so the event loop stays usable after the controller has asked to end and a
        // test can wait for the count to rise.
        environment_.quit = [this] { ++quits_; };
        environment_.startProgram = [this](const std::string& program) {
            started_.push_back(program);
            return true;
        };
        ::setenv("LANGUAGE", "en", 1);
        // These are globals and outlast a fixture, so what an earlier test recorded or set must be
        // cleared here.
        g_shown.clear();
        g_press = -1;
        AppKit::SetAlertShownHook(&RecordAndAnswer);
    }
    void TearDown() override {
        // The hook is global as well; it is taken out so that it does not stay installed beyond
        // the test.
        AppKit::SetAlertShownHook(nullptr);
        fs::remove_all(root_);
    }
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    std::unique_ptr<Faultmark::FaultmarkController> Start(const std::vector<std::string>& arguments) {
        auto controller = std::make_unique<Faultmark::FaultmarkController>(
            Faultmark::ParseCommandLine(arguments), environment_);
        // Called directly and not through the event loop, so a test can look at the window as soon
        // as Start returns.
        controller->ApplicationDidFinishLaunching();
        return controller;
    }

    Vexmoor::Publisher::ErrorServer server_;
    std::string root_, bundle_;
    Faultmark::Environment environment_;
    std::vector<size_t> pieces_;
    std::vector<std::string> started_;
    int quits_ = 0;
};

TEST_F(FaultmarkControllerTest, TheLogAndProfileAreShownAndSentWholeThenTheWindowCloses) {
    ASSERT_NE(server_.Port(), 0);
    auto controller = Start({"-project", "7", "-build", "1.2", root_ + "/crash.log"});
    ASSERT_TRUE(controller->Window()->isVisible());
    EXPECT_EQ(controller->Window()->windowTitle().toStdString(), "Crash Reporter");
    EXPECT_EQ(controller->SendButton()->text().toStdString(), "Send") << "braced texts are localised";
    EXPECT_EQ(controller->LogView()->toPlainText().toStdString(), "l1\nl2");
    EXPECT_EQ(controller->ProfileView()->toPlainText().toStdString(), "p");
    std::ifstream args(root_ + "/profiler-args");
    std::string line;
    std::getline(args, line);
    // The script joins its arguments with spaces, so this checks the three data types asked for
    // and their order.
    EXPECT_EQ(line, "SPHardwareDataType SPSoftwareDataType SPDisplaysDataType");

    controller->DescriptionView()->setPlainText("d");
    EXPECT_TRUE(controller->Window()->grab().save(QString::fromStdString(Artifact("faultmark-window.png"))));
    controller->SendButton()->click();
    // No events run between the click and this call, so the timer cannot have sent a piece yet and
    // the first send is certainly still under way.
    controller->SendAction();  // pressed again while sending: nothing
    ASSERT_TRUE(RunUntil([&] { return quits_ > 0; }));
    // The quit only shows that the sending side has finished; the server's receipt is waited for
    // separately before its reports are read.
    ASSERT_TRUE(server_.WaitForReports(1));
    // The options come first, then the description, the log and the profile, with an empty line
    // between these three. Line breaks become CR LF and a missing last one is added: "l1\nl2" goes
    // out as "l1\r\nl2\r\n".
    EXPECT_EQ(server_.Reports()[0], "Project: 7\r\nBuild: 1.2\r\nd\r\n\r\nl1\r\nl2\r\n\r\np\r\n");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "Thank you: the report was sent.");
    EXPECT_TRUE(controller->SendComplete());
    EXPECT_EQ(server_.Reports().size(), 1u) << "one send for two presses";
}

TEST_F(FaultmarkControllerTest, ALongTextGoesOutInPiecesOfAKilobytePerTick) {
    // 3000 bytes in all: "d\r\n", "\r\n", the log line of 2988 and "\r\n", "\r\n", "p\r\n".
    Write(root_ + "/crash.log", std::string(2988, 'x'));
    auto controller = Start({root_ + "/crash.log"});
    controller->DescriptionView()->setPlainText("d");
    // Confirms the total before the pieces are judged: 3000 - 2 * 1024 leaves 952 for the last
    // one. Without -project and -build there are no header lines to count.
    ASSERT_EQ(controller->DataToSend().size(), 3000u);
    controller->SendAction();
    ASSERT_TRUE(RunUntil([&] { return !controller->IsSending(); }));
    EXPECT_EQ(pieces_, (std::vector<size_t>{1024, 1024, 952}));
    ASSERT_TRUE(server_.WaitForReports(1));
    EXPECT_EQ(server_.Reports()[0].size(), 3000u);
}

TEST_F(FaultmarkControllerTest, ARefusedConnectionShowsTheErrorSheetAndSendWorksAgain) {
    // Set before Start, because the controller receives its copy of the environment when it is
    // constructed.
    environment_.serverPort = DeadPort();
    auto controller = Start({root_ + "/crash.log"});
    controller->SendAction();
    ASSERT_TRUE(RunUntil([&] { return !g_shown.empty(); }));
    EXPECT_EQ(g_shown[0].title, "The report could not be sent.");
    // 111 is ECONNREFUSED on Linux.
    EXPECT_NE(g_shown[0].informative.find("com.vexmoor.PosixError error 111"), std::string::npos)
        << g_shown[0].informative;
    EXPECT_FALSE(controller->IsSending());
    EXPECT_TRUE(controller->Window()->isVisible()) << "the user may send again";
    EXPECT_EQ(quits_, 0);

    // An unknown server name fails the same way, with a bad-descriptor error.
    Faultmark::Environment unknown = environment_;
    // The top-level name "invalid" is reserved and does not resolve, so the failure comes from the
    // name lookup and not from a connection.
    unknown.serverHost = "no-such-host.invalid";
    Faultmark::FaultmarkController other(Faultmark::ParseCommandLine({root_ + "/crash.log"}), unknown);
    other.ApplicationDidFinishLaunching();
    other.SendAction();
    // g_shown still holds the first controller's alert, so the second one's is at index 1.
    ASSERT_TRUE(RunUntil([&] { return g_shown.size() >= 2; }));
    EXPECT_NE(g_shown[1].informative.find("error 9)"), std::string::npos) << g_shown[1].informative;
}

TEST_F(FaultmarkControllerTest, TheMainMenuAndTheWindowAreLocalisedAndOtherViewsAreLogged) {
    // Capturing starts before Start, since the views are named while the application launches.
    testing::internal::CaptureStderr();
    auto controller = Start({root_ + "/crash.log"});
    const std::string log = testing::internal::GetCapturedStderr();
    QMenuBar* menu = controller->MainMenu();
    ASSERT_NE(menu, nullptr);
    // Each menu as its title and its items' texts, so one comparison covers texts, order and the
    // absence of extra entries.
    std::vector<std::pair<std::string, std::vector<std::string>>> menus;
    for (QAction* top : menu->actions()) {
        ASSERT_NE(top->menu(), nullptr);
        std::vector<std::string> items;
        for (QAction* item : top->menu()->actions()) items.push_back(item->text().toStdString());
        menus.emplace_back(top->menu()->title().toStdString(), items);
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Crash Reporter", {"Quit"}}, {"Edit", {"Cut", "Copy", "Paste", "Select All"}}};
    EXPECT_EQ(menus, expected);
    // No key is left in braces anywhere in the window.
    for (QWidget* widget : controller->Window()->findChildren<QWidget*>()) {
        // Stays empty for widgets that are neither label nor button, and an empty text passes the
        // check below.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        EXPECT_FALSE(text.startsWith('{')) << text.toStdString();
    }
    // Tab titles belong to the tab widget and are not labels or buttons of their own, so the loop
    // above does not see them.
    for (QTabWidget* tabs : controller->Window()->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i) EXPECT_FALSE(tabs->tabText(i).startsWith('{'));
    // The views the pass cannot localise are named in the system log.
    EXPECT_NE(log.find("QPlainTextEdit"), std::string::npos) << log;
    EXPECT_EQ(log.find("QPushButton"), std::string::npos) << "buttons are localised";
    controller->Window()->grab().save(QString::fromStdString(Artifact("faultmark-window-menu.png")), "PNG");
    QMenu* edit = menu->actions()[1]->menu();
    edit->popup(QPoint(0, 0));
    // popup returns without waiting for the menu to close, so the picture is taken only after the
    // menu is visible.
    RunUntil([&] { return edit->isVisible(); });
    edit->grab().save(QString::fromStdString(Artifact("faultmark-edit-menu.png")), "PNG");
    edit->hide();
}

TEST_F(FaultmarkControllerTest, WithoutALogOnlyTheNoticeOrTheDialogIsShown) {
    Write(root_ + "/note.txt", "Please update your drivers.");
    Write(root_ + "/fixer", "#!/bin/sh\n");
    // The byte 0xff cannot occur in UTF-8. The space after \xfe also ends the escape, which would
    // otherwise take the following "ba" as further hex digits.
    Write(root_ + "/binary.log", std::string("\xff\xfe bad", 6));
    // A named string, because the table below keeps only its c_str() pointer, which must stay
    // valid through the loop.
    const std::string missing = root_ + "/missing.log does not exist.";
    // One command line and its outcome: press is the value for g_press, alerts and started are the
    // expected counts. The two texts are compared only when an alert is expected.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int press;
        size_t alerts;
        const char* message;
        const char* informative;
        size_t started;
    };
    const Case cases[] = {
        {"a missing log: the notice, which says so",
         {root_ + "/missing.log"},
         -1,
         1,
         "This program reports crashes of Test Game. It starts by itself when needed; start Test Game to "
         "play.",
         missing.c_str(),
         0},
        {"a log that is no UTF-8 is none",
         {root_ + "/binary.log"},
         -1,
         1,
         "This program reports crashes of Test Game. It starts by itself when needed; start Test Game to "
         "play.",
         "",
         0},
        {"-dialog alone",
         {"-dialog", root_ + "/note.txt"},
         -1,
         1,
         "Test Game",
         "Please update your drivers.",
         0},
        {"-dialog with a missing -dialogexe: nothing",
         {"-dialog", root_ + "/note.txt", "-dialogexe", root_ + "/missing"},
         -1,
         0,
         "",
         "",
         0},
        {"-dialogexe started on OK",
         {"-dialog", root_ + "/note.txt", "-dialogexe", root_ + "/fixer", "-dialogonly"},
         0,
         1,
         "Test Game",
         "Please update your drivers.",
         1},
        {"-dialogexe not started on Cancel",
         {"-dialog", root_ + "/note.txt", "-dialogexe", root_ + "/fixer"},
         1,
         1,
         "Test Game",
         "Please update your drivers.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_shown.clear();
        started_.clear();
        // In the -dialogexe cases button 0 is OK and button 1 is Cancel.
        g_press = c.press;
        // quits_ keeps counting over all cases, so each one waits for a rise above its own
        // starting value; waiting for a count above 0 would pass at once from the second case on.
        const int quitsBefore = quits_;
        auto controller = Start(c.arguments);
        ASSERT_TRUE(RunUntil([&] { return quits_ > quitsBefore; })) << "the program ends";
        ASSERT_EQ(g_shown.size(), c.alerts);
        if (c.alerts > 0) {
            EXPECT_EQ(g_shown[0].title, "Crash Reporter");
            EXPECT_EQ(g_shown[0].message, c.message);
            EXPECT_EQ(g_shown[0].informative, c.informative);
        }
        EXPECT_EQ(started_.size(), c.started);
        // The window object exists in these cases too; it is just not shown.
        EXPECT_FALSE(controller->Window()->isVisible());
    }
}

TEST_F(FaultmarkControllerTest, AFifoGivenAsTheLogIsNotWaitedForAndTheNoticeSaysWhy) {
    const std::string fifo = root_ + "/crash.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that comes only when the program waits on the FIFO, then gives it nothing: a program
    // that would wait for ever gets an empty log instead of hanging the test.
    std::thread writer([&fifo] {
        // Opening a FIFO for writing blocks until someone opens it for reading. Closing it without
        // a write then gives that reader an immediate end of file.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    auto controller = Start({fifo});
    // Releases the writer if the program never held the FIFO open.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The non-blocking open above succeeds without a writer and lets a waiting one through. The
    // read end is closed only after the join, because closing it earlier could leave the writer
    // blocked in its open.
    writer.join();
    if (release >= 0) ::close(release);
    ASSERT_TRUE(RunUntil([&] { return quits_ > 0; })) << "the program ends";
    EXPECT_FALSE(controller->Window()->isVisible());
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(
        g_shown[0].message,
        "This program reports crashes of Test Game. It starts by itself when needed; start Test Game to "
        "play.");
    EXPECT_EQ(g_shown[0].informative, fifo + " is not a regular file and was not read.");
}

TEST_F(FaultmarkControllerTest, OfAHugeLogOnlyItsEndIsReadShownAndSentMarkedAsCut) {
    // 2 GB, sparse: only the last lines take room on the disk.
    const std::string log = root_ + "/huge.log";
    // Widened before the shift, since 2 << 30 is 2147483648, one more than a 32-bit int can hold.
    const uint64_t size = uint64_t(2) << 30;
    const std::string end = "line cut in two\nthe last words\nof the game\n";
    {
        std::ofstream out(log, std::ios::binary);
        out << "the first line\n";
    }
    // Extends the file with a hole that reads as zero bytes and stops short of the full size by
    // the length of the end, so the append below brings it to exactly 2 GB.
    ASSERT_EQ(::truncate(log.c_str(), off_t(size - end.size())), 0);
    std::ofstream(log, std::ios::binary | std::ios::app) << end;
    ASSERT_EQ(fs::file_size(log), size);

    // Taken directly before Start, so the difference covers the launch and not the writing of the
    // test's files.
    const uint64_t before = BytesReadSoFar();
    auto controller = Start({log});
    const uint64_t read = BytesReadSoFar() - before;
    ASSERT_TRUE(controller->Window()->isVisible());
    // The profiler's output and the bundle's tables are read too: a little above the limit.
    EXPECT_LT(read, Faultmark::kMaxTextFileBytes + (256u << 10)) << "bytes read";
    const std::string shown = controller->LogView()->toPlainText().toStdString();
    // The part read begins inside the hole, and everything up to the first line break is dropped,
    // "line cut in two" included. The two lines kept have 15 + 12 = 27 bytes, so the notice must
    // name 2147483648 - 27 = 2147483621.
    const std::string cut = std::to_string(size - std::string("the last words\nof the game\n").size());
    EXPECT_EQ(shown, "[The log is longer than is shown and sent: its first " + cut +
                         " bytes were left out.]\nthe last words\nof the game\n");
    controller->DescriptionView()->setPlainText("d");
    // This log already ends in a line break and still gets the CR LF added after it, so two empty
    // lines stand before the profile, where a log without a final break has one.
    EXPECT_EQ(controller->DataToSend(), "d\r\n\r\n[The log is longer than is shown and sent: its first " +
                                            cut +
                                            " bytes were left out.]\r\nthe last words\r\nof the game\r\n\r\n"
                                            "\r\np\r\n");
}

}  // namespace
