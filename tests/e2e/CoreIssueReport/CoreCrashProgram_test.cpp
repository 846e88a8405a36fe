// Programs as they are built, with nothing installed by a test: a game built with the Core crashes
// three ways, by itself and started by the shipped stub, and writes its crash report (the whole stack by
// name, the modules with their build ids, the registers) into the user's data folder and ends with status 1;
// so it does for every fault, trap, bad system call and abort it raises and for SIGSEGV and SIGBUS sent to
// it, the sender named; the shipped stub, sent either while its alert is up, does the same. Two crashes
// with a data folder too long for the dated report folder leave two reports. A game that sends its
// reports starts the issue reporter from its crash path, whose window shows the error's text, and a
// player's Send delivers each crash's report to the issue service; the same report shown by Faultmark
// reaches the error server.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ErrorServer.h"
#include "IssueReceiver.h"
#include "UploadedPackage.h"
#include "tests/e2e/StubBlock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The block between a start line and an end line.
std::string Block(const std::string& text, const std::string& start, const std::string& end) {
    const size_t from = text.find(start);
    if (from == std::string::npos) return "";
    const size_t to = text.find(end, from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The symbol of every frame line ("  3 0x... \"module\"   symbol + 9"), in order.
std::vector<std::string> FrameNames(const std::string& listing) {
    static const std::regex kLine(R"(^ *\d+ 0x[0-9A-F]+ "[^"]*" +(.*?)(?: \+ \d+)?\r?$)");
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, kLine)) names.push_back(match[1]);
    }
    return names;
}

// True when `expected` appears in `names` as consecutive entries.
bool HasRun(const std::vector<std::string>& names, const std::vector<std::string>& expected) {
    for (size_t i = 0; i + expected.size() <= names.size(); ++i) {
        bool all = true;
        for (size_t k = 0; k < expected.size() && all; ++k) all = names[i + k] == expected[k];
        if (all) return true;
    }
    return false;
}

// The threads of the report's thread list: each title line ("Thread 1/3 (ID:... \"name\")") with
// the frame names listed under it.
std::vector<std::pair<std::string, std::vector<std::string>>> ThreadListings(const std::string& threads) {
    std::vector<std::pair<std::string, std::vector<std::string>>> listed;
    static const std::regex kTitle(R"(^Thread \d+/\d+ \(.*\)\r?$)");
    std::istringstream lines(threads);
    std::string listing;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, kTitle)) {
            if (!listed.empty()) listed.back().second = FrameNames(listing);
            listed.push_back({line, {}});
            listing.clear();
        } else {
            listing += line + "\n";
        }
    }
    if (!listed.empty()) listed.back().second = FrameNames(listing);
    return listed;
}

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += name + " | ";
    return out;
}

class CoreCrashProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "core-crash-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "home");
    }
    void TearDown() override {
        EndToEnd::RemoveStubBlockUnder(root_.string());
        fs::remove_all(root_);
    }

    // Starts the program with a data folder, home and preferences of the test's own.
    pid_t Start(std::vector<std::string> argv, const std::vector<std::string>& more = {}) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // No display: the stub's alert goes to standard error instead of waiting for a click.
            if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("HOME=", 0) == 0 ||
                entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
                entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
                continue;
            environment.push_back(entry);
        }
        environment.push_back("XDG_DATA_HOME=" + (dataHome_.empty() ? root_ / "data" : dataHome_).string());
        environment.push_back("HOME=" + (root_ / "home").string());
        environment.push_back("XDG_CONFIG_HOME=" + (root_ / "home" / ".config").string());
        // The stub's hand-over block is named after the folder root: under the test's own, no stub of
        // another test (or suite) hands its line to this test's game, nor this one's to theirs.
        environment.push_back("VEXMOOR_FOLDER_ROOT=" + root_.string());
        environment.insert(environment.end(), more.begin(), more.end());
        std::vector<char*> args, envp;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        return ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) == 0 ? pid : -1;
    }
    // A game folder with the shipped stub and the game as its newest build ("TX2.app", handed the
    // stub's command line); answers the stub's program.
    std::string MakeGameFolder() {
        const fs::path folder = root_ / "Game";
        const fs::path build = GameBuildFolder() / "TX2.app" / "Contents";
        fs::create_directories(build / "MacOS");
        fs::copy(STUB_BUNDLE, folder / "Tharvex II.app", fs::copy_options::recursive);
        std::ofstream(build / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleExecutable</key>\n\t<string>TX2</string>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>com.vexmoor.tharvex2.crashing-game</string>\n"
               "</dict>\n</plist>\n";
        fs::copy_file(CRASHING_GAME, build / "MacOS" / "TX2");
        // The game's resources as the installer data ships them: the messages of its error codes.
        fs::copy(fs::path(SHIPPED_GAME_BUNDLE) / "Contents" / "Resources", build / "Resources",
                 fs::copy_options::recursive);
        return (folder / "Tharvex II.app" / "Contents" / "MacOS" / "Tharvex II").string();
    }
    fs::path GameBuildFolder() const { return root_ / "Game" / "Versions" / "Base00042"; }
    static int Status(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The one crash report under the data folder ("<date> <time> <computer> Crash.txt").
    std::string Report() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 10 && name.compare(name.size() - 10, 10, " Crash.txt") == 0)
                found.push_back(entry.path());
        }
        if (found.size() != 1) return "reports: " + std::to_string(found.size());
        return Read(found[0]);
    }
    fs::path root_;
    fs::path dataHome_;  // below root_/data; root_/data itself when empty
};

// Each crash as the game meets it: started by itself, and started by the shipped stub from the
// game folder's newest build (the game as "TX2.app", handed the stub's command line).
TEST_F(CoreCrashProgram, EachCrashWritesTheWholeStackModulesAndRegistersAndEndsWithStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    const struct Launch {
        const char* what;
        std::string program;
        std::string module;      // the game's image in the module list
        std::string identifier;  // its bundle's identifier, else the image's name
    } launches[] = {{"the game itself", CRASHING_GAME, "CrashingGame", "CrashingGame"},
                    {"through the stub", MakeGameFolder(), "TX2", "com.vexmoor.tharvex2.crashing-game"}};
    struct Case {
        const char* how;
        const char* summary;
        std::vector<std::string> frames;  // consecutive, innermost first
        const char* innermost;            // the name of frame 0
    } const cases[] = {
        {"segv",
         "EXC_BAD_ACCESS (KERN_INVALID_ADDRESS at 0x00000000)",
         {"LevelFive", "LevelFour", "LevelThree", "LevelTwo", "LevelOne", "main"},
         "LevelFive"},
        {"abort", "SIGABRT (Aborted)", {"abort", "AbortHere", "main"}, nullptr},
        {"throw",
         "std::runtime_error (the save file is gone)",
         {"__cxa_throw", "ThrowHere", "main"},
         nullptr},
    };
    for (const Launch& launch : launches) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(launch.what) + ": " + c.how);
            fs::remove_all(root_ / "data");
            fs::create_directories(root_ / "data");
            const pid_t started = Start({launch.program, c.how});
            ASSERT_GT(started, 0);
            // The game's own status, or the stub's for a game that ended without answering.
            EXPECT_EQ(Status(started), 1);
            const std::string report = Report();
            if (getenv("SHOW_CRASH_REPORT")) std::fputs(report.c_str(), stderr);
            EXPECT_NE(report.find(std::string("<Casebook.Summary>      ") + c.summary + "\r\n"),
                      std::string::npos)
                << report.substr(0, 800);
            // The listing of the assertion block, the block the reports are grouped by, and the
            // manual stack trace all hold the whole stack.
            for (const auto& [start, end] :
                 {std::pair<std::string, std::string>{"<Casebook.Assertion:>", "<:Casebook.Assertion>"},
                  {"<Casebook.HashBlock:>", "<:Casebook.HashBlock>"},
                  {"  Manual Stack Trace", "  Modules"}}) {
                const std::vector<std::string> names = FrameNames(Block(report, start, end));
                EXPECT_TRUE(HasRun(names, c.frames)) << start << ": " << Join(names);
                if (c.innermost) {
                    ASSERT_FALSE(names.empty()) << start;
                    EXPECT_EQ(names[0], c.innermost) << start;
                }
            }
            // The game's own image with its build id, the system's libraries beside it.
            const std::string modules = Block(report, "<Casebook.DebugModules:>", "<:Casebook.DebugModules>");
            EXPECT_TRUE(std::regex_search(
                modules,
                std::regex("0x[0-9A-F]+ - 0x[0-9A-F]+ \"" + launch.identifier +
                           "\" +\\([^)]*\\) +<[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}> "
                           "\".*/" +
                           launch.module + "\"")))
                << modules.substr(0, 600);
            EXPECT_FALSE(std::regex_search(
                modules, std::regex("<00000000-0000-0000-0000-000000000000> \".*/" + launch.module + "\"")));
            EXPECT_NE(modules.find("\"libc.so.6\""), std::string::npos);
            // Every other thread with its stack, the exception server too: it is never stopped,
            // and is listed where it waits (or, for a fault, where it handles it).
            const auto threads = ThreadListings(Block(report, "  Threads", "  Registers"));
            EXPECT_GE(threads.size(), 2u);
            bool server = false;
            for (const auto& [title, names] : threads) {
                EXPECT_FALSE(names.empty()) << title;
                if (title.find("\"Exception Handler\")") == std::string::npos) continue;
                server = true;
                EXPECT_TRUE(std::any_of(
                    names.begin(), names.end(),
                    [](const std::string& name) { return name.find("::Serve(") != std::string::npos; }))
                    << title << ": " << Join(names);
            }
            EXPECT_TRUE(server) << Block(report, "  Threads", "  Registers");
            const std::string registers = Block(report, "  Registers", "  Code");
            EXPECT_TRUE(std::regex_search(registers, std::regex(R"(\r\n   rip:[0-9A-F]{16}\r\n)")))
                << registers;
            EXPECT_TRUE(std::regex_search(registers, std::regex(R"(\r\n   rsp:[0-9A-F]{16}\r\n)")))
                << registers;
        }
    }
}

// Every way a signal ends the game, the game started by itself and by the shipped stub: raised by
// the game's own instruction (or abort()), or sent with kill by this test. Each ends with status 1
// and a report whose summary says what happened, the sent ones naming this test as the sender.
TEST_F(CoreCrashProgram, EachSignalEndsTheGameWithStatusOneAndAReportThatSaysWhatHappened) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    const passwd* user = ::getpwuid(::getuid());
    const std::string userName = user ? user->pw_name : std::to_string(::getuid());
    std::string self = Read("/proc/self/comm");
    self = self.substr(0, self.find('\n'));
    const std::string sender =
        " from " + self + "\\[" + std::to_string(::getpid()) + "\\] \\(user " + userName + "\\)";
    const struct Launch {
        const char* what;
        std::string program;
    } launches[] = {{"the game itself", CRASHING_GAME}, {"through the stub", MakeGameFolder()}};
    struct Case {
        const char* how;      // the game's mode, or "wait" for a signal sent to it
        int sent;             // the signal sent, 0 for none
        std::string type;     // the error type
        std::string summary;  // a pattern
        // Named in the stack: where the game's own code raised it, or "main" for a fault signal sent
        // to the game, which the main thread takes where it waits; null: not looked at.
        const char* function;
    } const cases[] = {
        {"segv", 0, "EXC_BAD_ACCESS", R"(EXC_BAD_ACCESS \(KERN_INVALID_ADDRESS at 0x00000000\))",
         "LevelFive"},
        {"bus", 0, "EXC_BAD_ACCESS", R"(EXC_BAD_ACCESS \(KERN_PROTECTION_FAILURE at 0x[0-9A-F]{8,}\))",
         "BusHere"},
        {"ill", 0, "EXC_BAD_INSTRUCTION", R"(EXC_BAD_INSTRUCTION \(EXC_I386_INVOP\))", "IllegalHere"},
        {"fpe", 0, "EXC_ARITHMETIC", R"(EXC_ARITHMETIC \(EXC_I386_DIV\))", "DivideHere"},
        {"abort", 0, "SIGABRT", R"(SIGABRT \(Aborted\))", "AbortHere"},
        {"trap", 0, "SIGTRAP", R"(SIGTRAP \(Trace/breakpoint trap\))", "TrapHere"},
        {"sys", 0, "SIGSYS", R"(SIGSYS \(Bad system call\))", "SystemCallHere"},
        {"wait", SIGSEGV, "SIGSEGV", "SIGSEGV \\(Segmentation fault" + sender + "\\)", "main"},
        {"wait", SIGBUS, "SIGBUS", "SIGBUS \\(Bus error" + sender + "\\)", "main"},
        {"wait", SIGABRT, "SIGABRT", "SIGABRT \\(Aborted" + sender + "\\)", nullptr},
    };
    for (const Launch& launch : launches) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(launch.what) + ": " + c.how + " " + std::to_string(c.sent));
            fs::remove_all(root_ / "data");
            fs::create_directories(root_ / "data");
            const fs::path ready = root_ / "ready";
            fs::remove(ready);
            const pid_t started = Start({launch.program, c.how, ready.string()});
            ASSERT_GT(started, 0);
            if (c.sent != 0) {
                // The game writes its pid once it waits; through the stub it is the stub's child.
                for (int i = 0; i < 120000 && !fs::exists(ready); ++i) ::usleep(1000);
                ASSERT_TRUE(fs::exists(ready));
                const pid_t game = pid_t(std::stol(Read(ready)));
                ASSERT_EQ(::kill(game, c.sent), 0);
            }
            EXPECT_EQ(Status(started), 1);
            const std::string report = Report();
            EXPECT_NE(report.find("<ErrorType>             " + c.type + "\r\n"), std::string::npos)
                << report.substr(0, 800);
            EXPECT_TRUE(std::regex_search(report, std::regex("<Casebook.Summary> +" + c.summary + "\r\n")))
                << report.substr(0, 800);
            const std::vector<std::string> names =
                FrameNames(Block(report, "<Casebook.Assertion:>", "<:Casebook.Assertion>"));
            if (c.function) {
                EXPECT_TRUE(HasRun(names, {c.function})) << Join(names);
            }
        }
    }
}

// With a data folder too long for the report's dated folder, two crashes still leave two reports
// beside each other, the second not in place of the first.
TEST_F(CoreCrashProgram, TwoCrashesWithALongDataFolderLeaveTwoReports) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    // The reports' folder ("<data>/Vexmoor/") 150 characters short of the longest path.
    const size_t length = PATH_MAX - 150 - std::string("/Vexmoor/").size();
    std::string folder = (root_ / "data").string();
    while (folder.size() < length)
        folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
    if (folder.back() == '/') folder.back() = 'e';
    fs::create_directories(folder);
    dataHome_ = folder;
    for (int crash = 0; crash < 2; ++crash) {
        const pid_t started = Start({CRASHING_GAME, "segv"});
        ASSERT_GT(started, 0);
        EXPECT_EQ(Status(started), 1) << crash;
    }
    std::vector<std::string> reports;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex(R"(.* Crash( \d+)?\.txt)")))
            reports.push_back(Read(entry.path()));
    }
    ASSERT_EQ(reports.size(), 2u);
    for (const std::string& report : reports)
        EXPECT_NE(report.find("<ErrorType>             EXC_BAD_ACCESS\r\n"), std::string::npos)
            << report.substr(0, 400);
}

TEST_F(CoreCrashProgram, AKillWithSegvWhileTheGameWaitsIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    const fs::path ready = root_ / "ready";
    const pid_t game = Start({CRASHING_GAME, "wait", ready.string()});
    ASSERT_GT(game, 0);
    for (int i = 0; i < 60000 && !fs::exists(ready); ++i) ::usleep(1000);
    ASSERT_TRUE(fs::exists(ready));
    ASSERT_EQ(::kill(game, SIGSEGV), 0);
    EXPECT_EQ(Status(game), 1);
    const std::string report = Report();
    EXPECT_NE(report.find("<ErrorType>             SIGSEGV\r\n"), std::string::npos) << report.substr(0, 800);
    const std::string crashed = Block(report, "<Casebook.Assertion:>", "<:Casebook.Assertion>");
    EXPECT_TRUE(HasRun(FrameNames(crashed), {"main"})) << crashed;
}

// The stub as it is shipped, in a game folder without builds: its alert is up, it is sent
// SIGSEGV or SIGBUS from outside, and it writes its crash report naming the sender and ends with
// status 1.
TEST_F(CoreCrashProgram, TheShippedStubInstallsItsCrashHandler) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const fs::path bundle = root_ / "Game" / "Tharvex II.app";
    fs::create_directories(root_ / "Game" / "Versions");
    fs::copy(STUB_BUNDLE, bundle, fs::copy_options::recursive);
    const struct {
        const char* signal;
        const char* text;
    } cases[] = {{"SEGV", "Segmentation fault"}, {"BUS", "Bus error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        fs::remove_all(root_ / "data");
        fs::remove(root_ / "status");
        const fs::path script = root_ / "player.sh";
        std::ofstream(script) << "unset QT_QPA_PLATFORM\n"
                              << "export XDG_DATA_HOME='" << (root_ / "data").string() << "' HOME='"
                              << (root_ / "home").string() << "' XDG_CONFIG_HOME='"
                              << (root_ / "home" / ".config").string() << "'\n"
                              << "'" << (bundle / "Contents" / "MacOS" / "Tharvex II").string() << "' &\n"
                              << "stub=$!\n"
                              << "xdotool search --sync --onlyvisible --pid $stub >/dev/null\n"
                              << "kill -" << c.signal << " $stub\n"
                              << "wait $stub\n"
                              << "echo $? > '" << (root_ / "status").string() << "'\n";
        const std::string command = std::string("env -u QT_QPA_PLATFORM ") + XVFB_RUN_PROGRAM +
                                    " -a -s '-screen 0 1280x1024x24' timeout 300 sh '" + script.string() +
                                    "' > '" + (root_ / "player.log").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read(root_ / "player.log");
        EXPECT_EQ(Read(root_ / "status"), "1\n") << Read(root_ / "player.log");
        const std::string report = Report();
        EXPECT_NE(report.find(std::string("<ErrorType>             SIG") + c.signal + "\r\n"),
                  std::string::npos)
            << report.substr(0, 800);
        // Sent by the player's shell, named with its pid and user.
        EXPECT_TRUE(
            std::regex_search(report, std::regex(std::string("<Casebook.Summary> +SIG") + c.signal + " \\(" +
                                                 c.text + " from [^\\[]+\\[\\d+\\] \\(user [^)]+\\)\\)\r\n")))
            << report.substr(0, 800);
        EXPECT_NE(report.find("<Casebook.DebugModules:>"), std::string::npos);
    }
}

// The game's crash report as Faultmark's log, on a virtual display, sent by a player driving it
// with xdotool: first with the error server down, then with it answering garbage (each a clear
// sheet, the window kept, Send working again), then to the server, which holds the player's
// description and the report byte for byte as CR LF lines.
TEST_F(CoreCrashProgram, TheCrashReportReachesTheErrorServerThroughFaultmark) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const pid_t game = Start({CRASHING_GAME, "segv"});
    ASSERT_EQ(Status(game), 1);
    fs::path reportPath;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "data"))
        if (entry.path().filename().string().find(" Crash.txt") != std::string::npos)
            reportPath = entry.path();
    ASSERT_FALSE(reportPath.empty());
    const std::string report = Read(reportPath);

    // A port for the server, free now and taken only once the player has met the failures.
    std::uint16_t port = 0;
    {
        Vexmoor::Publisher::ErrorServer probe;
        port = probe.Port();
    }
    ASSERT_NE(port, 0);
    const fs::path bundle = root_ / "Faultmark.app";
    fs::copy(FAULTMARK_BUNDLE, bundle, fs::copy_options::recursive);
    std::string plist = Read(bundle / "Contents" / "Info.plist");
    plist = std::regex_replace(plist, std::regex("(<key>ErrorServerHost</key>\\s*<string>)[^<]*"),
                               "$01127.0.0.1");
    plist = std::regex_replace(plist, std::regex("(<key>ErrorServerPort</key>\\s*<string>)[^<]*"),
                               "$01" + std::to_string(port));
    std::ofstream(bundle / "Contents" / "Info.plist") << plist;

    const std::string marks = root_.string();
    // Each failure: wait for the error sheet, answer it, mark the step, and wait
    // for the test's go-ahead before sending again.
    const auto failure = [&](const std::string& step) {
        return "sheet=''\n"
               "for i in $(seq 1 600); do\n"
               "  sheet=$(xdotool search --onlyvisible --name 'could not be sent' | head -n 1 || true)\n"
               "  [ -n \"$sheet\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -n \"$sheet\" ]\n"
               "xdotool windowfocus --sync \"$sheet\" key Return\n"
               "kill -0 $pid\n"  // the window is kept
               "touch '" +
               marks + "/" + step +
               "'\n"
               "while [ ! -e '" +
               marks + "/" + step +
               ".go' ]; do sleep 0.1; done\n"
               "xdotool windowfocus --sync \"$window\" key ctrl+Return\n";
    };
    const fs::path script = root_ / "player.sh";
    std::ofstream(script)
        << "set -e\n"
        << "unset QT_QPA_PLATFORM\n"
        << "'" << (bundle / "Contents" / "MacOS" / "Faultmark").string() << "' '" << reportPath.string()
        << "' &\n"
        << "pid=$!\n"
        << "window=$(xdotool search --sync --onlyvisible --name 'Crash Reporter' | head -n 1)\n"
        << "xdotool windowfocus --sync \"$window\"\n"
        << "xdotool type --delay 20 'It crashed on the bridge'\n"
        << "xdotool key ctrl+Return\n"
        << failure("down") << failure("garbage") << "sheet=''\n"
        << "for i in $(seq 1 600); do\n"
        << "  sheet=$(xdotool search --onlyvisible --name 'Thank you' | head -n 1 || true)\n"
        << "  [ -n \"$sheet\" ] && break; sleep 0.1\n"
        << "done\n"
        << "[ -n \"$sheet\" ]\n"
        << "xdotool windowfocus --sync \"$sheet\" key Return\n"
        << "while kill -0 $pid 2>/dev/null; do sleep 0.1; done\n"
        << "echo ended > '" << marks << "/ended'\n";
    int status = -1;
    std::thread player([&] {
        const std::string command = std::string("env -u QT_QPA_PLATFORM HOME='") + (root_ / "home").string() +
                                    "' " + XVFB_RUN_PROGRAM +
                                    " -a -s '-screen 0 1280x1024x24' timeout 300 sh '" + script.string() +
                                    "' > '" + (root_ / "player.log").string() + "' 2>&1";
        status = std::system(command.c_str());
    });
    const auto waitFor = [&](const fs::path& path) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(path);
    };
    std::unique_ptr<Vexmoor::Publisher::ErrorServer> server;
    if (waitFor(root_ / "down")) {
        server = std::make_unique<Vexmoor::Publisher::ErrorServer>(port);
        server->AnswerWithGarbage(true);
        std::ofstream(root_ / "down.go") << "";
        if (waitFor(root_ / "garbage")) {
            server->AnswerWithGarbage(false);
            std::ofstream(root_ / "garbage.go") << "";
        }
    }
    player.join();
    EXPECT_EQ(status, 0) << Read(root_ / "player.log");
    ASSERT_NE(server, nullptr) << Read(root_ / "player.log");
    EXPECT_GE(server->Garbled(), 1u);
    ASSERT_TRUE(server->WaitForReports(1)) << Read(root_ / "player.log");
    const std::vector<std::string> reports = server->Reports();
    ASSERT_EQ(reports.size(), 1u) << "only the last send arrived, once";
    const std::string& sent = reports[0];
    EXPECT_EQ(sent.rfind("It crashed on the bridge\r\n\r\n", 0), 0u) << sent.substr(0, 200);
    // The report as the game wrote it (its lines already CR LF; the byte-order mark is no text).
    std::string expected = report.rfind("\xEF\xBB\xBF", 0) == 0 ? report.substr(3) : report;
    expected = std::regex_replace(expected, std::regex("\r?\n"), "\r\n");
    const size_t at = sent.find(expected);
    EXPECT_NE(at, std::string::npos) << "the whole report, byte for byte";
    EXPECT_EQ(at, std::string("It crashed on the bridge\r\n\r\n").size()) << sent.substr(0, 300);
    // The frames by name survive the trip.
    EXPECT_TRUE(HasRun(FrameNames(Block(sent, "<Casebook.Assertion:>", "<:Casebook.Assertion>")),
                       {"LevelFive", "LevelFour", "LevelThree", "LevelTwo", "LevelOne", "main"}));
    EXPECT_EQ(Read(root_ / "ended"), "ended\n");
}

// The issue reporter the crashing game starts, on a virtual display: its window shows the error's
// text from the messages the game ships (not the code's name), the summary the game wrote, and the
// keyboard starts in the note the window asks the player for. Its picture is left in the build's
// test-artifacts/.
TEST_F(CoreCrashProgram, TheReportersWindowShowsTheErrorsText) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string stub = MakeGameFolder();
    fs::copy(VEXMOOR_ERROR_BUNDLE, GameBuildFolder() / "Vexmoor Error.app", fs::copy_options::recursive);
    fs::copy(fs::path(VEXMOOR_ERROR_BUNDLE).parent_path() / "CasebookFields",
             GameBuildFolder() / "CasebookFields", fs::copy_options::recursive);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    const std::string artifacts = std::string(VEXMOOR_BINARY_DIR) + "/test-artifacts";
    fs::create_directories(artifacts);
    const std::string picture = artifacts + "/core-crash-reporter-window.png";
    fs::remove(picture);
    const std::string r = root_.string();
    std::ofstream(root_ / "player.sh")
        << "unset QT_QPA_PLATFORM\n"
        << "export XDG_DATA_HOME='" << r << "/data' HOME='" << r << "/home' XDG_CONFIG_HOME='" << r
        << "/home/.config' XDG_RUNTIME_DIR='" << r << "/run'\n"
        << "export LD_PRELOAD='" << WINDOW_PROBE << "' WINDOW_PROBE_PROGRAM='Vexmoor Error' "
        << "WINDOW_PROBE_TITLE='Tharvex II' WINDOW_PROBE_OUT='" << r << "/window.txt' WINDOW_PROBE_PICTURE='"
        << picture << "'\n"
        << "'" << stub << "' segv send > '" << r << "/stub.log' 2>&1 &\n"
        << "stub=$!\n"
        << "for i in $(seq 1 3000); do [ -e '" << r
        << "/window.txt' ] && break; sleep 0.1; done\n"
        // The stub's own alert about the game is of no interest here.
        << "kill -KILL $stub 2>/dev/null; wait $stub\n"
        << "reporter=$(sed -n 's/^pid: //p' '" << r << "/window.txt')\n"
        << "while [ -n \"$reporter\" ] && kill -0 \"$reporter\" 2>/dev/null; do sleep 0.1; done\n";
    const std::string command = std::string("env -u QT_QPA_PLATFORM ") + XVFB_RUN_PROGRAM +
                                " -a -s '-screen 0 1280x1024x24' timeout 600 sh '" + r + "/player.sh' > '" +
                                r + "/player.log' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << Read(root_ / "player.log");
    const std::string shown = Read(root_ / "window.txt");
    ASSERT_FALSE(shown.empty()) << "the reporter's window came up\n" << Read(root_ / "stub.log");
    EXPECT_NE(shown.find("label messageField: An unexpected error occurred, and Tharvex II has to close.\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("e_error"), std::string::npos) << "no code's name instead of its text: " << shown;
    EXPECT_NE(shown.find("field summaryField: EXC_BAD_ACCESS (KERN_INVALID_ADDRESS at 0x00000000)"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("focus: additionalInfoTextView\n"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(picture) && fs::file_size(picture) > 0) << picture;
}

// The whole road of a crash, with nothing installed by a test. The shipped stub starts the game
// from its folder; the game sends its reports, so each of its three crashes writes the report and
// the Core's crash path starts the issue reporter beside the game with it. On a virtual display a
// player adds a note and presses Send; the issue service (the test's own, on its fixed port in a
// network of the test's own) receives the package, whose report and attachment are the files on
// disk byte for byte. The first crash meets the service down, then answering garbage: each failure
// shows its alert, Retry brings the dialog back, and the report arrives whole in the end.
TEST_F(CoreCrashProgram, EachCrashReachesTheIssueServiceThroughTheReporterTheGameStarts) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string stub = MakeGameFolder();
    // Where the Core looks for the reporter: beside the game's bundle, with the project's field
    // lists; the service at the loopback address (by number: in a network of its own "localhost"
    // may answer ::1 first), the maker's network check at a private address, which answers itself.
    const fs::path reporter = GameBuildFolder() / "Vexmoor Error.app";
    fs::copy(VEXMOOR_ERROR_BUNDLE, reporter, fs::copy_options::recursive);
    fs::copy(fs::path(VEXMOOR_ERROR_BUNDLE).parent_path() / "CasebookFields",
             GameBuildFolder() / "CasebookFields", fs::copy_options::recursive);
    std::string plist = Read(reporter / "Contents" / "Info.plist");
    plist = std::regex_replace(plist, std::regex("(<key>IssueServiceHost</key>\\s*<string>)[^<]*"),
                               "$01127.0.0.1");
    plist = std::regex_replace(plist, std::regex("(<key>InternalCheckHost</key>\\s*<string>)[^<]*"),
                               "$0110.1.2.3");
    std::ofstream(reporter / "Contents" / "Info.plist") << plist;
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);

    const std::string crashes[] = {"segv", "abort", "throw"};
    const std::string r = root_.string();
    for (const std::string& how : crashes) {
        const bool failures = how == "segv";
        std::ostringstream script;
        script << "set -e\n"
               << "unset QT_QPA_PLATFORM\n"
               << "export XDG_DATA_HOME='" << r << "/data-" << how << "' HOME='" << r
               << "/home' XDG_CONFIG_HOME='" << r << "/home/.config' XDG_RUNTIME_DIR='" << r
               << "/run'\n"
               // A visible window whose name holds the text, once it is there.
               << "find() {\n"
               << "  for i in $(seq 1 3000); do\n"
               << "    w=$(xdotool search --onlyvisible --name \"$1\" 2>/dev/null | head -n 1 || true)\n"
               << "    [ -n \"$w\" ] && { echo \"$w\"; return 0; }; sleep 0.1\n"
               << "  done\n"
               << "  return 1\n"
               << "}\n"
               // The reporter's alert: its one visible window that is not the dialog.
               << "alert() {\n"
               << "  for i in $(seq 1 3000); do\n"
               << "    for w in $(xdotool search --onlyvisible --pid \"$reporter\" 2>/dev/null || true); do\n"
               << "      [ \"$(xdotool getwindowname \"$w\")\" != 'Tharvex II - Exception' ] && { echo "
                  "\"$w\"; return 0; }\n"
               << "    done\n"
               << "    sleep 0.1\n"
               << "  done\n"
               << "  return 1\n"
               << "}\n"
               << "'" << stub << "' " << how << " send > '" << r << "/stub-" << how << ".log' 2>&1 &\n"
               << "stub=$!\n"
               // The stub tells the player that the game ended without a word once the game has
               // gone, at a moment of its own beside the reporter's start, and its alert takes the
               // keyboard's focus as it shows: keys typed meanwhile for the reporter went to it (the
               // stub ended, the dialog was never sent). The alert is left up until the end.
               << "for i in $(seq 1 3000); do\n"
               << "  [ -n \"$(xdotool search --onlyvisible --pid $stub 2>/dev/null || true)\" ] && break\n"
               << "  sleep 0.1\n"
               << "done\n"
               << "dialog=$(find 'Tharvex II - Exception')\n"
               << "reporter=$(xdotool getwindowpid \"$dialog\")\n"
               // The keyboard starts in the note the dialog asks for; back in the summary, Return
               // presses Send.
               << "xdotool windowfocus --sync \"$dialog\"\n"
               << "xdotool type --delay 20 'It crashed on the bridge'\n"
               << "xdotool key shift+Tab Return\n";
        if (failures) {
            // Each failure: its alert, a mark for the test, the test's go-ahead, then Retry (the
            // default button) and Send in the dialog that comes back.
            for (const char* step : {"down", "garbage"}) {
                script << "failed=$(alert)\n"
                       << "touch '" << r << "/" << step << "'\n"
                       << "while [ ! -e '" << r << "/" << step << ".go' ]; do sleep 0.1; done\n"
                       << "xdotool windowfocus --sync \"$failed\" key Return\n"
                       << "dialog=$(find 'Tharvex II - Exception')\n"
                       << "xdotool windowfocus --sync \"$dialog\" key Return\n";
            }
        }
        // Sent: the reporter's success alert.
        script << "success=$(alert)\n"
               << "xdotool windowfocus --sync \"$success\" key Return\n"
               << "while kill -0 \"$reporter\" 2>/dev/null; do sleep 0.1; done\n"
               // The stub tells the player that the game ended without a word; its alert is closed.
               << "while kill -0 $stub 2>/dev/null; do\n"
               << "  for w in $(xdotool search --onlyvisible --pid $stub 2>/dev/null || true); do\n"
               << "    xdotool windowfocus --sync \"$w\" key Return 2>/dev/null || true\n"
               << "  done\n"
               << "  sleep 0.1\n"
               << "done\n"
               << "status=0; wait $stub || status=$?\n"
               << "echo $status > '" << r << "/stub-" << how << ".status'\n";
        std::ofstream(root_ / ("player-" + how + ".sh")) << script.str();
    }

    // The service's fixed port is had only in a network of the test's own: a child runs the
    // players and the service there, and leaves what arrived in files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up >/dev/null 2>&1") != 0) _exit(77);
        std::unique_ptr<Vexmoor::Publisher::IssueReceiver> service;
        const auto serve = [&] {
            service = std::make_unique<Vexmoor::Publisher::IssueReceiver>(3724);
            return service->Port() == 3724;
        };
        for (const std::string& how : crashes) {
            const bool failures = how == "segv";
            if (!failures && !service && !serve()) _exit(78);
            std::atomic<bool> ended{false};
            int status = -1;
            std::thread player([&] {
                const std::string command = std::string("env -u QT_QPA_PLATFORM ") + XVFB_RUN_PROGRAM +
                                            " -a -s '-screen 0 1280x1024x24' timeout 600 sh '" + r +
                                            "/player-" + how + ".sh' > '" + r + "/player-" + how +
                                            ".log' 2>&1";
                status = std::system(command.c_str());
                ended = true;
            });
            const auto waitFor = [&](const fs::path& mark) {
                while (!fs::exists(mark) && !ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return fs::exists(mark);
            };
            if (failures && waitFor(root_ / "down")) {
                if (!serve()) _exit(78);
                service->AnswerGarbage();
                std::ofstream(root_ / "down.go") << "";
                if (waitFor(root_ / "garbage")) {
                    service->Answer(200);
                    std::ofstream(root_ / "garbage.go") << "";
                }
            }
            player.join();
            std::ofstream(root_ / ("player-" + how + ".status")) << status;
            const auto requests =
                service ? service->Requests() : std::vector<Vexmoor::Publisher::IssueReceiver::Request>{};
            for (size_t i = 0; i < requests.size(); ++i)
                std::ofstream(root_ / ("arrived-" + how + "-" + std::to_string(i)), std::ios::binary)
                    << requests[i].body;
            if (service) service->ForgetRequests();
        }
        _exit(0);
    }
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(childStatus));
    if (WEXITSTATUS(childStatus) == 77) GTEST_SKIP() << "no private network namespace";
    ASSERT_EQ(WEXITSTATUS(childStatus), 0) << "port 3724 could not be bound in the private network";

    const struct Expected {
        const char* summary;
        std::vector<std::string> frames;
    } expected[] = {
        {"EXC_BAD_ACCESS (KERN_INVALID_ADDRESS at 0x00000000)",
         {"LevelFive", "LevelFour", "LevelThree", "LevelTwo", "LevelOne", "main"}},
        {"SIGABRT (Aborted)", {"abort", "AbortHere", "main"}},
        {"std::runtime_error (the save file is gone)", {"__cxa_throw", "ThrowHere", "main"}},
    };
    for (size_t c = 0; c < 3; ++c) {
        const std::string& how = crashes[c];
        SCOPED_TRACE(how);
        EXPECT_EQ(Read(root_ / ("player-" + how + ".status")), "0")
            << Read(root_ / ("player-" + how + ".log")) << Read(root_ / ("stub-" + how + ".log"));
        EXPECT_EQ(Read(root_ / ("stub-" + how + ".status")), "1\n");
        // The report and the file written beside it, as the game left them.
        fs::path reportPath, variablesPath;
        if (fs::exists(root_ / ("data-" + how)))
            for (const auto& entry : fs::recursive_directory_iterator(root_ / ("data-" + how))) {
                const std::string name = entry.path().filename().string();
                if (name.find(" Crash.txt") != std::string::npos) reportPath = entry.path();
                if (name.find(" Crash Variables.txt") != std::string::npos) variablesPath = entry.path();
            }
        ASSERT_FALSE(reportPath.empty()) << "the report stays where the game wrote it";
        const std::string report = Read(reportPath);
        // What arrived: for the first crash the package the garbage answer took, then the one taken.
        const size_t arrivals = how == "segv" ? 2 : 1;
        ASSERT_TRUE(fs::exists(root_ / ("arrived-" + how + "-" + std::to_string(arrivals - 1))))
            << Read(root_ / ("player-" + how + ".log"));
        EXPECT_FALSE(fs::exists(root_ / ("arrived-" + how + "-" + std::to_string(arrivals))));
        for (size_t a = 0; a < arrivals; ++a) {
            SCOPED_TRACE("arrival " + std::to_string(a));
            const auto entries = Vexmoor::Publisher::UploadedZipEntries(
                Read(root_ / ("arrived-" + how + "-" + std::to_string(a))), root_ / "arrived.zip");
            ASSERT_EQ(entries.count("ReportedIssue.xml"), 1u);
            const std::string& document = entries.at("ReportedIssue.xml");
            EXPECT_TRUE(Vexmoor::Publisher::WellFormedXml(document)) << document;
            EXPECT_NE(document.find(std::string("<Summary>") + expected[c].summary + "</Summary>"),
                      std::string::npos)
                << "the summary as the game wrote it: " << document.substr(0, 1200);
            EXPECT_NE(document.find("It crashed on the bridge"), std::string::npos)
                << "the player's note: " << document.substr(0, 1200);
            EXPECT_NE(document.find("<Priority>1 - Critical</Priority>"), std::string::npos);
            const auto sent = entries.find(reportPath.filename().string());
            ASSERT_NE(sent, entries.end()) << "the report is in the package";
            EXPECT_TRUE(sent->second == report) << "the report, byte for byte";
            EXPECT_TRUE(
                HasRun(FrameNames(Block(sent->second, "<Casebook.Assertion:>", "<:Casebook.Assertion>")),
                       expected[c].frames));
            ASSERT_FALSE(variablesPath.empty());
            const auto variables = entries.find(variablesPath.filename().string());
            ASSERT_NE(variables, entries.end()) << "the file written beside the report is in the package";
            EXPECT_TRUE(variables->second == Read(variablesPath)) << "byte for byte";
        }
    }
}

}  // namespace
