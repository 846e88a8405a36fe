// The game Core's failure path with the real issue reporter beside it: a fatal error at start-up
// starts "Vexmoor Error.app" with -nobug, which shows the Core's message on a virtual display (the
// window grabbed as a test artifact); with sending on and "autobug" set, a fatal error's report and
// its attachments reach the issue-service stand-in on its own port 3724 inside a private network.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "Core/Os/OsText.h"
#include "Core/Runtime/Config/Variables.h"
#include "Core/Runtime/Error/ErrorOptions.h"
#include "Core/Runtime/Error/ErrorProcess.h"
#include "Core/Runtime/Error/IssueReport.h"
#include "Core/Runtime/Log/CLog.h"
#include "Core/Runtime/Start/CoreStart.h"
#include "IssueReceiver.h"
#include "UploadedPackage.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::Publisher::IssueReceiver;

// The first pass puts this variable in the environment of its own re-run. Finding it set tells the
// second pass to do the real work instead of starting yet another run.
constexpr const char* kUnderXvfb = "CORE_ISSUE_REPORT_UNDER_XVFB";

// Reads to the end of the stream instead of asking for a size, so it also works on /proc files. A
// file that can't be opened gives an empty string, which the verdict checks rely on.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Returns the command's standard output without its trailing line ends, so a window or process id
// can be pasted straight into the next command. The exit status is dropped; failure shows only as
// empty output.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// As a bit mask this is every bit except the sign bit.
int32_t WithSse() {
    return 0x7FFFFFFF;
}

class CoreIssueReport : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so it needs this writable string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "core-issue-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        // The trailing slashes matter: file names are appended to these folders without a
        // separator.
        reports_ = root_ + "/reports/";
        reporter_ = root_ + "/reporter/";
        fs::create_directories(reports_);
        fs::create_directories(reporter_);
        fs::create_directories(root_ + "/home");
        fs::create_directories(root_ + "/run");
        fs::permissions(root_ + "/run", fs::perms::owner_all);
        // The real reporter, in the folder the Core looks in.
        fs::copy(VEXMOOR_ERROR_BUNDLE, reporter_ + "Vexmoor Error.app", fs::copy_options::recursive);
        const std::string resources = root_ + "/Game.app/Contents/Resources/en.lproj/";
        fs::create_directories(resources);
        std::ofstream(resources + "AppErrors.txt", std::ios::binary)
            << "\xEF\xBB\xBF"
               "e_errorNoSSE=This computer's processor lacks SSE.\r\ne_errorIdFatal=Something went wrong.\r\n"
               "e_errorIdRepairPrompt=Repair now?\r\n";
        ::setenv("HOME", (root_ + "/home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
    }
    // Runs only in the process that returns from the test body. The forked children leave through
    // _exit, so they never delete the tree while the parent still needs it.
    void TearDown() override { fs::remove_all(root_); }
    // In a child: the Core's error state with the report folder and the reporter folder of the test.
    void StartState() {
        ReportSetFolderOverride(reports_.c_str());
        OsSetResourceBundlePath(root_ + "/Game.app");
        ErrorTableInit();
        ErrorReporterFolder()->Set(reporter_.c_str());
    }
    // Changes the test's own copy of the reporter. The key goes into the regex and the value into
    // the replacement format, so special characters in either would take effect; an absent key
    // leaves the text as it was.
    void SetBundleKey(const std::string& key, const std::string& value) {
        const std::string plist = reporter_ + "Vexmoor Error.app/Contents/Info.plist";
        std::string text = Read(plist);
        text =
            std::regex_replace(text, std::regex("(<key>" + key + "</key>\\s*<string>)[^<]*"), "$01" + value);
        std::ofstream(plist) << text;
    }
    std::string root_, reports_, reporter_;
};

TEST_F(CoreIssueReport, AStartUpErrorShowsItsMessageInTheRealReporter) {
    if (!getenv(kUnderXvfb)) {
        if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
        // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
        char path[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
        // A Qt platform forced by the caller is removed, since the windows must appear on the
        // virtual X display for xdotool to find them. The filter limits the re-run to this test.
        const std::string run = "env -u QT_QPA_PLATFORM " + std::string(kUnderXvfb) + "=1 " +
                                XVFB_RUN_PROGRAM + " -a -s '-screen 0 1280x1024x24' '" + path +
                                "' --gtest_filter='CoreIssueReport.AStartUpError*'";
        EXPECT_EQ(std::system(run.c_str()), 0);
        return;
    }
    // The fatal path ends its process, so it runs in a child and the parent judges the exit
    // status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StartState();
        ErrorFatalCode(0x20010002);
        _exit(2);  // not reached: the fatal path ends the process with 1
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    // The reporter's message window, as the player sees it.
    const std::string window =
        Output("timeout 120 xdotool search --sync --onlyvisible --name '^Tharvex II$' | head -n 1");
    ASSERT_FALSE(window.empty()) << "the reporter's window came up";
    const std::string pid = Output("xdotool getwindowpid " + window);
    // Arguments in cmdline are separated by zero bytes. Read keeps them in the string, so the
    // search also covers the arguments after the first.
    EXPECT_NE(Read("/proc/" + pid + "/cmdline").find("This computer's processor lacks SSE."),
              std::string::npos);
    // QGuiApplication keeps references to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char name[] = "core-issue-report-test";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QImage picture;
    // The window draws once it is mapped; wait for a picture that is not blank.
    for (int attempt = 0; attempt < 600; ++attempt) {
        picture = application.primaryScreen()->grabWindow(WId(std::stoul(window))).toImage();
        bool varied = false;
        // Samples every third pixel against the top left corner; one difference is enough. A
        // failed grab has no height and counts as blank.
        for (int y = 0; y < picture.height() && !varied; y += 3)
            for (int x = 0; x < picture.width() && !varied; x += 3)
                varied = picture.pixel(x, y) != picture.pixel(0, 0);
        if (varied) break;
        // Dropping the blank picture lets the null check below fail if all 600 attempts, about a
        // minute of pauses, show nothing.
        picture = QImage();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(picture.isNull()) << "the window shows something";
    const std::string folder = std::string(VEXMOOR_BINARY_DIR) + "/test-artifacts";
    fs::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/core-startup-error-message.png"), "PNG"));
    // Quit: the reporter ends, sending nothing.
    EXPECT_EQ(std::system(("xdotool windowfocus --sync " + window + " key Return").c_str()), 0);
    // Signal 0 only asks whether the process exists. The reporter is not this process's child, so
    // waitpid can't be used.
    for (int attempt = 0; attempt < 600 && ::kill(std::stoi(pid), 0) == 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the reporter ended";
    EXPECT_TRUE(fs::is_empty(reports_)) << "the start-up path writes no report";
}

// The child's verdicts, one a line, for the parent to show.
void Note(const std::string& scratch, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the line is written before a
    // later _exit, which flushes no streams.
    std::ofstream(scratch + "/verdict.txt", std::ios::app) << text << "\n";
}

TEST_F(CoreIssueReport, AnAutomaticFatalReportReachesTheIssueServiceOnItsPort) {
    // The service's fixed port, in a network of this test's own.
    SetBundleKey("IssueServiceHost", "127.0.0.1");
    // Three processes take part: this child holds the receiver, its own child plays the game, and
    // the parent turns exit codes and notes into test results.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new network namespace starts with its loopback down, so it is brought up before
        // anything binds or connects. Code 77 makes the parent skip.
        if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) _exit(77);
        ::unsetenv("DISPLAY");
        // Created before the game is forked, so the port is taken by the time a report can be
        // sent; the game inherits the same namespace.
        IssueReceiver receiver(3724);
        if (receiver.Port() != 3724) _exit(78);
        const pid_t game = fork();
        if (game == 0) {
            CoreSetCpuFeaturesSource(&WithSse);
            CoreStaticInit();
            ReportSetFolderOverride(reports_.c_str());
            ErrorReporterFolder()->Set(reporter_.c_str());
            SettingLayer layer(1);
            ErrorOptionVariable("autobug")->SetValue(1, &layer, 0);
            IssueReportSetSending(true);
            ErrorFatal(0x20010013, "(1,048,576 bytes)");
            _exit(2);
        }
        int gameStatus = 0;
        waitpid(game, &gameStatus, 0);
        // A wrong ending is noted but doesn't stop the checks. The raw wait status is recorded:
        // _exit(2) would appear as 512.
        if (!WIFEXITED(gameStatus) || WEXITSTATUS(gameStatus) != 1)
            Note(root_, "game status " + std::to_string(gameStatus));
        if (!receiver.WaitForRequests(1, 120000)) {
            Note(root_, "no request");
            _exit(1);
        }
        const IssueReceiver::Request request = receiver.Requests()[0];
        if (request.requestLine != "POST /submit/3 HTTP/1.1") Note(root_, "request " + request.requestLine);
        const auto entries =
            Vexmoor::Publisher::UploadedZipEntries(request.body, fs::path(root_) / "received.zip");
        const auto document = entries.find("ReportedIssue.xml");
        if (document == entries.end()) {
            Note(root_, "no issue document");
            _exit(1);
        }
        if (document->second.find("<Summary>e_errorIdMemory") == std::string::npos)
            Note(root_, "summary: " + document->second.substr(0, 600));
        bool report = false, variables = false, systemLog = false;
        // The first two names are matched by their endings, so any prefix is accepted; the log's
        // name must match exactly.
        for (const auto& [name, data] : entries) {
            if (std::regex_search(name, std::regex("Error\\.txt$"))) report = true;
            if (std::regex_search(name, std::regex(" Variables\\.txt$"))) variables = true;
            if (name == "SystemLog.txt") systemLog = true;
        }
        if (!report || !variables || !systemLog) {
            std::string names;
            for (const auto& [name, data] : entries) names += "[" + name + "]";
            Note(root_, "attachments: " + names);
        }
        // Zero means only that the checks ran to the end; mismatches noted on the way are in the
        // verdict file.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace";
    ASSERT_NE(WEXITSTATUS(status), 78) << "port 3724 could not be bound in the private network";
    EXPECT_EQ(WEXITSTATUS(status), 0) << Read(root_ + "/verdict.txt");
    // Catches notes left by a child that still exited with 0. With no notes the file doesn't exist
    // and reads as empty.
    EXPECT_EQ(Read(root_ + "/verdict.txt"), "");
}

}  // namespace
