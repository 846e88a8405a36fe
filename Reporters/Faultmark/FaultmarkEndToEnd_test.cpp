// Faultmark as a player meets it: a program with the core's crash handling crashes, Faultmark comes
// up under Xvfb with the crash log as its only argument, the player types a description and sends,
// the error server holds it, and the window closes once the "sent" sheet is answered.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ErrorServer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FaultmarkEndToEnd, ACrashReachesTheErrorServerWithThePlayersDescription) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer takes the crash signal itself, so the core's handler never starts the
    // reporter in this build.
    GTEST_SKIP() << "the sanitizer handles the crash in place of the core's crash handling";
#endif
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    Vexmoor::Publisher::ErrorServer server;
    ASSERT_NE(server.Port(), 0);
    std::string pattern = (std::filesystem::temp_directory_path() / "faultmark-e2eXXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    fs::copy(FAULTMARK_BUNDLE, folder + "/Faultmark.app", fs::copy_options::recursive);
    // The deployment's error server is a setting of the bundle: here the stand-in's port.
    const std::string plist = folder + "/Faultmark.app/Contents/Info.plist";
    std::string text = ReadAll(plist);
    text =
        std::regex_replace(text, std::regex("(<key>ErrorServerHost</key>\\s*<string>)[^<]*"), "$01127.0.0.1");
    text = std::regex_replace(text, std::regex("(<key>ErrorServerPort</key>\\s*<string>)[^<]*"),
                              "$01" + std::to_string(server.Port()));
    std::ofstream(plist) << text;

    // The player's side: wait for the window, note the reporter's command line, type, send with
    // Ctrl+Return, answer the sheet with Return, and wait for the reporter to end.
    const std::string script = folder + "/player.sh";
    std::ofstream(script)
        << "set -e\n"
        << "unset QT_QPA_PLATFORM\n"  // the reporter goes on the virtual display
        << "'" << FAULTMARK_CRASHER << "' '" << folder << "' || true\n"
        << "window=$(xdotool search --sync --onlyvisible --name 'Crash Reporter' | head -n 1)\n"
        << "pid=$(xdotool getwindowpid \"$window\")\n"
        << "tr '\\0' '\\n' < /proc/$pid/cmdline > '" << folder << "/cmdline'\n"
        << "xdotool windowfocus --sync \"$window\"\n"
        << "xdotool type --delay 20 'It crashed on the bridge'\n"
        << "xdotool key ctrl+Return\n"
        << "sheet=''\n"
        << "for i in $(seq 1 600); do\n"
        << "  sheet=$(xdotool search --onlyvisible --name 'Thank you' | head -n 1 || true)\n"
        << "  [ -n \"$sheet\" ] && break; sleep 0.1\n"
        << "done\n"
        << "[ -n \"$sheet\" ]\n"
        << "xdotool windowfocus --sync \"$sheet\" key Return\n"
        << "while kill -0 $pid 2>/dev/null; do sleep 0.1; done\n"
        << "echo ended > '" << folder << "/ended'\n";
    const std::string command = std::string(XVFB_RUN_PROGRAM) +
                                " -a -s '-screen 0 1280x1024x24' timeout 300 sh '" + script + "' > '" +
                                folder + "/player.log' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << ReadAll(folder + "/player.log");

    ASSERT_TRUE(server.WaitForReports(1)) << ReadAll(folder + "/player.log");
    const std::string report = server.Reports()[0];
    EXPECT_EQ(report.rfind("It crashed on the bridge\r\n", 0), 0u) << report.substr(0, 200);
    std::istringstream arguments(ReadAll(folder + "/cmdline"));
    std::string program, log, extra;
    std::getline(arguments, program);
    std::getline(arguments, log);
    EXPECT_NE(program.find("Faultmark.app/Contents/MacOS/Faultmark"), std::string::npos) << program;
    EXPECT_FALSE(std::getline(arguments, extra)) << "the crash log is the only argument";
    ASSERT_FALSE(log.empty());
    // The log as written, sent with CR LF lines.
    std::string expected = ReadAll(log);
    expected = std::regex_replace(expected, std::regex("\r?\n"), "\r\n");
    EXPECT_NE(report.find(expected.substr(0, 200)), std::string::npos) << report.substr(0, 400);
    EXPECT_NE(report.find("Hardware:\r\n"), std::string::npos) << "the system profile follows";
    // The crashed thread from its innermost frame, every caller by name and in order.
    const size_t traces = report.find("    Stack Trace (Manual)");
    ASSERT_NE(traces, std::string::npos);
    std::vector<std::string> names;
    std::istringstream lines(report.substr(traces, report.find("    Loaded Modules") - traces));
    static const std::regex kFrame(R"(^0x[0-9a-f]+ +(\S+)\+\d+\r?$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, kFrame)) names.push_back(match[1]);
    }
    const std::vector<std::string> expectedFrames = {"LevelFive", "LevelFour", "LevelThree",
                                                     "LevelTwo",  "LevelOne",  "main"};
    std::string listed;
    for (const std::string& name : names) listed += name + " ";
    ASSERT_GE(names.size(), expectedFrames.size()) << listed;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6), expectedFrames) << listed;
    // The modules: the program itself and the system's libraries, with their build ids.
    EXPECT_TRUE(std::regex_search(
        report,
        std::regex(R"(DBG-MODULE<0x[0-9a-f]+ [0-9a-f]{8} ".*/FaultmarkCrasher" "" 0 \{[0-9a-f]{8}-)")))
        << report.substr(report.find("    Loaded Modules"), 600);
    EXPECT_NE(report.find("/libc.so.6\" \"\""), std::string::npos);
    EXPECT_EQ(ReadAll(folder + "/ended"), "ended\n") << "the window closed and Faultmark ended";
    fs::remove_all(folder);
}

}  // namespace
