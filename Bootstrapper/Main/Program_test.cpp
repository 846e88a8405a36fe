// The built Bootstrapper run as a new user runs it: its bundle beside a setup archive written from
// the built Agent, Switcher and a recording launcher, on a virtual display, with the publisher's
// patch service stand-in and no Agent running. The user's folders are a scratch home.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PatchArchiveMaker.h"
#include "PatchService.h"
#include "tests/e2e/UserHome.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::Publisher::PatchService;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Polls until the condition holds; false after two minutes (a hung run, not a slow one).
template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Outcome {
    int status = -1;
    std::string output;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
        // The patch service knows this setup's build as the newest, and the launcher's.
        service_.Answer(
            {{"BT2R", "Mac", "http://127.0.0.1:1/setup.mfil;b;c;1"}, {"clnt", "Mac", ";;2050;0;0"}});
        disc_ = home_.Root() / "Disc";
        orvalis_ = home_.Data() / "Orvalis";
        artifacts_ = fs::path(VEXMOOR_BINARY_DIR) / "test-artifacts" / "bootstrapper";
        fs::create_directories(artifacts_);
        // The Agent takes the port its data names; a port of this test's keeps runs apart.
        fs::create_directories(orvalis_ / "Agent");
        agentPort_ = AgentTest::ReservedPort();
        std::ofstream(orvalis_ / "Agent" / "Agent.dat") << agentPort_;
        // The publisher's key is this test's throwaway one: the setup archives are signed with it
        // and the user's Agent settings name it, as they would name the publisher's own.
        const auto& key = Vexmoor::PatchFixture::ThrowawayKey();
        keyFile_ = home_.Root() / "signing.key";
        std::ofstream(keyFile_) << Hex(key.modulus) << "\n"
                                << Hex(key.exponent) << "\n"
                                << Hex(key.privateExponent) << "\n";
        std::ofstream(orvalis_ / "Agent" / "Agent.settings")
            << "archive_signature_key=" << key.KeyText() << "\n";
    }

    static std::string Hex(const std::vector<uint8_t>& bytes) {
        std::string text;
        char digits[3];
        for (uint8_t byte : bytes) {
            std::snprintf(digits, sizeof digits, "%02X", byte);
            text += digits;
        }
        return text;
    }

    // The bundle as the publisher ships it: the program, its setup archive and "Launcher.db".
    // The launcher's patch service is `launcherService` (this test's own when empty).
    void Ship(const std::string& bundle, const std::string& launcherService = {}) {
        fs::create_directories(disc_);
        fs::copy(bundle, disc_ / "Tharvex II Setup.app", fs::copy_options::recursive);
        std::ofstream(disc_ / "Launcher.db") << "enUS";
        const std::string command =
            EndToEnd::ShellQuoted(MAKE_SETUP_ARCHIVE) + " --agent=" + EndToEnd::ShellQuoted(AGENT_BUNDLE) +
            " --switcher=" + EndToEnd::ShellQuoted(SWITCHER_BUNDLE) +
            " --launcher=" + EndToEnd::ShellQuoted(RECORDING_LAUNCHER_BUNDLE) + " --switcher-recorder=" +
            EndToEnd::ShellQuoted(std::string(RECORDING_LAUNCHER_BUNDLE) +
                                  "/Contents/MacOS/Vexmoor Launcher") +
            " --patch-url=" +
            EndToEnd::ShellQuoted(launcherService.empty() ? service_.Url() : launcherService) +
            " --signing-key=" + EndToEnd::ShellQuoted(keyFile_.string()) +
            " --out=" + EndToEnd::ShellQuoted((disc_ / "SetupOSX.pkv").string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Runs the program under a virtual display as the scratch user. `player` is shell text run
    // once the program's window is on screen ($window names it); the run's status is the
    // program's exit status. The patch service holds its answers until then, so that the run
    // lasts until the window shows. What the programs print goes to files: the Agent and the
    // launcher outlive the run.
    // `atEnd` is shell text run once this run's log says the worker ended, while the program
    // still shows what the run ended on.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& player, const std::string& name,
                const std::string& atEnd = {}) {
        const fs::path script = home_.Root() / (name + ".sh"), seen = home_.Root() / (name + ".window");
        const fs::path output = home_.Root() / (name + ".out"),
                       programOutput = home_.Root() / (name + ".program");
        std::string program =
            EndToEnd::ShellQuoted((disc_ / "Tharvex II Setup.app/Contents/MacOS/Tharvex II Setup").string());
        for (const std::string& argument : arguments) program += " " + EndToEnd::ShellQuoted(argument);
        std::string environment = "env -u XDG_DATA_HOME -u QT_QPA_PLATFORM";
        for (const std::string& entry : home_.Environment())
            environment += " " + EndToEnd::ShellQuoted(entry);
        // In the sanitizer build: Qt's X plug-ins are unloaded at exit, and what they keep shows as
        // lost in an unknown module, which would turn every run's exit status into the leak check's.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        environment +=
            " " + EndToEnd::ShellQuoted(std::string("ASAN_OPTIONS=") +
                                        (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0");
        // A user's usual file-creation mask: the program keeps the one it was started with.
        std::ofstream(script)
            << "umask 022\ncd " << EndToEnd::ShellQuoted(home_.Root().string()) << "\n"
            << environment << " " << program << " > " << EndToEnd::ShellQuoted(programOutput.string())
            << " 2>&1 </dev/null &\n"
            << "pid=$!\n"
            // The program's own window, not the small helper windows of its toolkit.
            << "window=\n"
            << "for w in $(timeout 120 xdotool search --sync --onlyvisible --name "
               "'^Tharvex II Setup$'); do\n"
            << "  eval $(xdotool getwindowgeometry --shell $w)\n"
            << "  [ \"$WIDTH\" -gt 100 ] && window=$w\n"
            << "done\n"
            << "[ -n \"$window\" ] || { echo no window; kill $pid; }\n"
            << player << "\n"
            << "touch " << EndToEnd::ShellQuoted(seen.string())
            << "\n"
            // A run that failed waits on its error page for the user: once this
            // run's log says the worker ended, a quit ends it.
            << "logs=" << EndToEnd::ShellQuoted((orvalis_ / "Setup/t2_enus/Log").string()) << "\n"
            << "while kill -0 $pid 2>/dev/null; do\n"
            << "  if find \"$logs\" -name '*.log' -newer " << EndToEnd::ShellQuoted(script.string())
            << " 2>/dev/null | xargs -r grep -l 'Bootstrap::run exited.' | grep -q .; then\n"
            << atEnd << "\n"
            << "    kill -0 $pid 2>/dev/null && { sleep 1; kill -0 $pid 2>/dev/null && echo quit after the "
               "run ended && kill $pid; }\n"
            << "    break\n"
            << "  fi\n"
            << "  sleep 0.05\n"
            << "done\n"
            << "wait $pid\n"
            << "echo \"exit $?\"\n";
        service_.Hold();
        std::atomic<bool> ended{false};
        std::thread release([&] {
            while (!ended && !fs::exists(seen)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            service_.Release();
        });
        const std::string command = std::string(XVFB_RUN_PROGRAM) +
                                    " -a -s '-screen 0 1280x1024x24' timeout 600 sh " +
                                    EndToEnd::ShellQuoted(script.string()) + " > " +
                                    EndToEnd::ShellQuoted(output.string()) + " 2>&1 </dev/null";
        std::system(command.c_str());
        ended = true;
        release.join();
        Outcome outcome;
        outcome.output = Read(output) + "\n--- the program's output:\n" + Read(programOutput);
        std::smatch match;
        const std::string text = Read(output);
        if (std::regex_search(text, match, std::regex("exit (\\d+)\\n")))
            outcome.status = std::stoi(match[1]);
        return outcome;
    }

    // Shell text that saves the window's picture under the artifacts.
    std::string Grab(const std::string& name) const {
        return EndToEnd::ShellQuoted(WINDOW_TOOL) + " grab \"$window\" " +
               EndToEnd::ShellQuoted((artifacts_ / (name + ".png")).string()) + " || echo grab failed";
    }

    // The setup log of the run (the newest of the product's log folder).
    std::string SetupLog() const {
        const fs::path folder = orvalis_ / "Setup" / "t2_enus" / "Log";
        std::error_code error;
        fs::path newest;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".log" && entry.path() > newest) newest = entry.path();
        return newest.empty() ? std::string() : Read(newest);
    }

    fs::path SwitcherRecord() const { return orvalis_ / "Agent/Agent.app/Contents/MacOS/Agent.args"; }
    fs::path LauncherRecord() const {
        return orvalis_ / "Client/Vexmoor Launcher.app/Contents/MacOS/Vexmoor Launcher.args";
    }

    EndToEnd::UserHome home_;
    PatchService service_;
    fs::path disc_, orvalis_, artifacts_, keyFile_;
    uint16_t agentPort_ = 0;
};

TEST_F(ProgramTest, AFirstRunInstallsTheAgentAndStartsTheLauncher) {
    Ship(BOOTSTRAPPER_BUNDLE);
    const Outcome run = Run({"--patchurl=" + service_.Url()}, Grab("program-first-run"), "first-run");
    ASSERT_EQ(run.status, 0) << run.output << "\n" << SetupLog();

    const std::string log = SetupLog();
    for (const char* stage :
         {"CHECK_PERMISSIONS", "CHECK_RUNNING_INSTANCE", "CHECK_ELEVATION", "UPDATE_BOOTSTRAPPER",
          "EXTRACT_AGENT", "START_AGENT", "UPDATE_AGENT", "CHECK_CLIENT", "EXTRACT_CLIENT", "INSTALL_CLIENT",
          "UPDATE_CLIENT", "LAUNCH_CLIENT"})
        EXPECT_NE(log.find(std::string("Bootstrapper Stage: ") + stage + "\n"), std::string::npos)
            << stage << "\n"
            << log;
    EXPECT_NE(log.find("Launch successful."), std::string::npos) << log;

    // The Agent runs from its build folder, started through the Switcher.
    EXPECT_EQ(Lines(Read(SwitcherRecord())), (std::vector<std::string>{"--locale=enUS", "--switcherretail"}));
    EXPECT_FALSE(EndToEnd::ProgramsRunningFrom(orvalis_ / "Agent/Agent.1").empty()) << "the Agent runs";
    EXPECT_EQ(Read(orvalis_ / "Agent/Agent.dat"), std::to_string(agentPort_)) << "on this test's port";

    // The launcher, started by the Agent, was given the install command line.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(LauncherRecord()); }));
    const std::vector<std::string> launched = Lines(Read(LauncherRecord()));
    ASSERT_EQ(launched.size(), 4u) << Read(LauncherRecord());
    EXPECT_EQ(launched[0], "--install");
    EXPECT_EQ(launched[1].rfind("--tomepath=", 0), 0u) << launched[1];
    EXPECT_EQ(launched[2], "--game=t2_enus");
    EXPECT_EQ(launched[3], "--webinstall");

    // Nothing the run made is writable by other users.
    for (const auto& entry : fs::recursive_directory_iterator(orvalis_)) {
        if (entry.is_symlink()) continue;
        EXPECT_EQ(entry.status().permissions() & fs::perms::others_write, fs::perms::none) << entry.path();
    }

    // What the user saw: the progress page.
    const QImage picture((artifacts_ / "program-first-run.png").string().c_str());
    ASSERT_FALSE(picture.isNull()) << run.output;
    EXPECT_GT(picture.width(), 200);
}

// The next start of the same setup, once the launcher was closed, finds the Agent and the launcher
// current: nothing is extracted or registered again, and the launcher is started once more.
TEST_F(ProgramTest, ASecondRunWithBothCurrentExtractsNothing) {
    Ship(BOOTSTRAPPER_BUNDLE);
    const Outcome first = Run({"--patchurl=" + service_.Url()}, "", "first-run");
    ASSERT_EQ(first.status, 0) << first.output << "\n" << SetupLog();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(LauncherRecord()); }));
    const std::string firstLog = SetupLog();
    fs::remove(LauncherRecord());
    // The player closes the launcher before starting the setup again.
    EndToEnd::StopProgramsRunningFrom(orvalis_ / "Client");

    const Outcome second = Run({"--patchurl=" + service_.Url()}, Grab("program-second-run"), "second-run");
    ASSERT_EQ(second.status, 0) << second.output << "\n" << SetupLog();
    const std::string log = SetupLog();
    ASSERT_NE(log, firstLog) << "the second run has a log of its own";
    EXPECT_NE(log.find("Bootstrapper Stage: CHECK_CLIENT\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bootstrapper Stage: EXTRACT_CLIENT"), std::string::npos) << log;
    EXPECT_EQ(log.find("Bootstrapper Stage: INSTALL_CLIENT"), std::string::npos) << log;
    EXPECT_EQ(log.find("Agent needs to update."), std::string::npos) << log;
    EXPECT_NE(log.find("Launch successful."), std::string::npos) << log;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(LauncherRecord()); }));
    EXPECT_EQ(Lines(Read(LauncherRecord())).front(), "--install");
    // One Agent serves both runs.
    EXPECT_EQ(EndToEnd::ProgramsRunningFrom(orvalis_ / "Agent/Agent.1").size(), 1u);
}

// The Agent killed while it updates the launcher (its client starts it again, and the killed run
// may itself go on to the end): the next run completes the install from what is on disk, and one
// Agent runs at the end.
TEST_F(ProgramTest, AnAgentKilledDuringTheLaunchersUpdateIsRecoveredByTheNextRun) {
    // The launcher's patch service holds its answers: the update cannot end before the kill.
    PatchService launcherService;
    launcherService.Answer({{"clnt", "Mac", ";;2050;0;0"}});
    launcherService.Hold();
    Ship(BOOTSTRAPPER_BUNDLE, launcherService.Url());
    std::atomic<bool> ended{false}, killed{false};
    std::thread killer([&] {
        while (!ended && SetupLog().find("Bootstrapper Stage: UPDATE_CLIENT\n") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended) return;
        for (pid_t agent : EndToEnd::ProgramsRunningFrom(orvalis_ / "Agent/Agent.1")) {
            ::kill(agent, SIGKILL);
            killed = true;
        }
        launcherService.Release();
    });
    const Outcome killedRun = Run({"--patchurl=" + service_.Url()}, "", "killed-run");
    ended = true;
    killer.join();
    launcherService.Release();
    ASSERT_TRUE(killed) << killedRun.output << "\n" << SetupLog();
    const std::string killedLog = SetupLog();
    EndToEnd::StopProgramsRunningFrom(orvalis_ / "Client");

    const Outcome next =
        Run({"--patchurl=" + service_.Url()}, Grab("program-after-killed-agent"), "next-run");
    ASSERT_EQ(next.status, 0) << next.output;
    const std::string log = SetupLog();
    ASSERT_NE(log, killedLog);
    EXPECT_NE(log.find("Launch successful."), std::string::npos) << log << "\n--- the killed run:\n"
                                                                 << killedLog;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(LauncherRecord()); }));
    EXPECT_EQ(Lines(Read(LauncherRecord())).front(), "--install");
    EXPECT_EQ(EndToEnd::ProgramsRunningFrom(orvalis_ / "Agent/Agent.1").size(), 1u);
}

TEST_F(ProgramTest, TheSecondBuildStartsTheAgentWithTheLocaleAlone) {
    Ship(SECOND_BOOTSTRAPPER_BUNDLE);
    const Outcome run = Run({"--patchurl=" + service_.Url()}, Grab("program-second-build"), "second-build");
    ASSERT_EQ(run.status, 0) << run.output << "\n" << SetupLog();
    EXPECT_EQ(Lines(Read(SwitcherRecord())), std::vector<std::string>{"--locale=enUS"});
    EXPECT_NE(SetupLog().find("Launch successful."), std::string::npos);
}

TEST_F(ProgramTest, AnErrorOptionShowsTheErrorUntilTheWindowIsClosed) {
    Ship(BOOTSTRAPPER_BUNDLE);
    // The page is read back through the accessibility-free way a user has: its picture; the
    // texts are checked in the setup log, and the window closed as its close button would.
    const Outcome run =
        Run({"--error=8"},
            Grab("program-error-8") + "\n" + "kill -0 $pid && echo still running\n" +
                // The toolkit drops a close that comes right as the window maps; a
                // user whose click did nothing clicks again.
                "for attempt in $(seq 60); do\n"
                "  " +
                EndToEnd::ShellQuoted(WINDOW_TOOL) +
                " close \"$window\"\n"
                "  for tick in $(seq 20); do kill -0 $pid 2>/dev/null || break 2; sleep 0.05; done\n"
                "done",
            "error-8");
    EXPECT_NE(run.output.find("still running"), std::string::npos) << "it waits for the user: " << run.output;
    // A run that failed says so in its status, however its page was closed.
    ASSERT_EQ(run.status, 1) << run.output;
    const std::string log = SetupLog();
    EXPECT_NE(log.find("Error code is set. Displaying error message."), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to extract required files from an archive. Please try again."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Bootstrapper Stage: EXTRACT_AGENT"), std::string::npos) << "no stage ran";
    const QImage picture((artifacts_ / "program-error-8.png").string().c_str());
    EXPECT_FALSE(picture.isNull()) << run.output;
}

// A setup archive damaged on its way to the player (its size kept, 16 bytes XORed every 4 KiB over
// 2 MB from a third of the way in): the run ends on the extraction error's page, nothing of the
// archive is left in the user's folders and no Agent is started.
TEST_F(ProgramTest, ADamagedSetupArchiveShowsTheExtractionErrorAndStartsNothing) {
    Ship(BOOTSTRAPPER_BUNDLE);
    const fs::path archive = disc_ / "SetupOSX.pkv";
    std::string bytes = Read(archive);
    const size_t size = bytes.size();
    for (size_t at = size / 3, end = std::min(size, at + (2u << 20)); at + 16 <= end; at += 4096)
        for (size_t i = 0; i < 16; ++i) bytes[at + i] = char(bytes[at + i] ^ 0x5A);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(fs::file_size(archive), size);

    // The error page is looked at once the run has ended on it; then the user quits.
    const Outcome run = Run({"--patchurl=" + service_.Url()}, "", "damaged-archive",
                            Grab("program-damaged-archive") + "\nkill -0 $pid && echo still running");
    const std::string log = SetupLog();
    EXPECT_NE(run.output.find("still running"), std::string::npos) << "the error page waits: " << run.output;
    EXPECT_EQ(run.status, 1) << "the quit of a failed run: " << run.output;
    EXPECT_NE(log.find("Failed to extract required files from an archive. Please try again."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("is not signed with the publisher's key."), std::string::npos) << log;
    EXPECT_EQ(log.find("Launch successful."), std::string::npos) << log;
    EXPECT_EQ(log.find("Bootstrapper Stage: START_AGENT"), std::string::npos) << log;
    EXPECT_TRUE(EndToEnd::ProgramsRunningFrom(orvalis_ / "Agent").empty()) << "an Agent was started";
    // Only what was there before the run: the Agent's port file and settings.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(orvalis_ / "Agent"))
        left.push_back(fs::relative(entry.path(), orvalis_ / "Agent").string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Agent.dat", "Agent.settings"}));
    EXPECT_FALSE(fs::exists(orvalis_ / "Client" / "Vexmoor Launcher.app"));
    const QImage picture((artifacts_ / "program-damaged-archive.png").string().c_str());
    EXPECT_FALSE(picture.isNull()) << run.output;
}

}  // namespace
