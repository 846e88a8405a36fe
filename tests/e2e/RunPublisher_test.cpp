// scripts/run-publisher.sh as a new user starts it: every address it prints answers as the other
// run scripts and the HTTP interface's page expect, every piece listens on 127.0.0.1 only, the
// receivers keep what reaches them where it said, and Ctrl-C leaves none of its processes behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "PublisherRun.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::ReadFile;

// The command's standard output; `status` gets curl's exit status.
std::string Output(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return text;
}

std::string Get(const std::string& url) {
    return Output("curl -sS --max-time 60 -f " + EndToEnd::ShellQuoted(url));
}

// True when the process lives (a zombie has ended).
bool Alive(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The listening TCP sockets' local addresses of the processes (from ss).
std::vector<std::string> ListeningAddresses(const std::set<pid_t>& pids) {
    std::vector<std::string> addresses;
    const std::string table = Output("ss -Hltnp 2>/dev/null");
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        bool ours = false;
        for (pid_t pid : pids)
            ours = ours || line.find("pid=" + std::to_string(pid) + ",") != std::string::npos;
        if (!ours) continue;
        std::istringstream fields(line);
        std::string state, received, sent, local;
        fields >> state >> received >> sent >> local;
        addresses.push_back(local);
    }
    return addresses;
}

// The listening sockets of the processes that a program they start holds too (it inherited one).
// nginx gets its listener from the stand-in, which keeps it: that one is meant to be shared.
std::vector<std::string> InheritedListeners(const std::set<pid_t>& pids) {
    std::vector<std::string> inherited;
    std::istringstream lines(Output("ss -Hltnp 2>/dev/null"));
    const std::regex holder("\\(\"([^\"]+)\",pid=");
    for (std::string line; std::getline(lines, line);) {
        bool ours = false;
        for (pid_t pid : pids)
            ours = ours || line.find("pid=" + std::to_string(pid) + ",") != std::string::npos;
        if (!ours || line.find("pid=") == line.rfind("pid=")) continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), holder); it != std::sregex_iterator();
             ++it)
            if ((*it)[1] != "nginx" && (*it)[1] != "PublisherStandI") {
                inherited.push_back(line);
                break;
            }
    }
    return inherited;
}

// The port of an address "127.0.0.1:port".
unsigned PortOf(const std::string& address) {
    return unsigned(std::stoul(address.substr(address.rfind(':') + 1)));
}

TEST(RunPublisher, PrintsAddressesThatAnswerAndStopsEverythingOnCtrlC) {
    EndToEnd::UserHome home;
    const fs::path data = home.Root() / "publisher";
    // The ports from a base upward; the second one is taken already (a listener of this process,
    // as another program's would be), so the stand-in passes it by.
    const uint16_t taken = AgentTest::HeldPort();
    ASSERT_GT(taken, 1024);
    ASSERT_LT(taken, 65000);
    const uint16_t base = uint16_t(taken - 1);
    EndToEnd::PublisherRun run(data, home.Root() / "publisher.txt", {},
                               {"--port-base=" + std::to_string(base)});
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output();

    // The launcher's line names the product, so a launcher started with it asks for this one.
    EXPECT_EQ(run.Printed("--game"), "DRV") << run.Output();

    // The version service's driver rules for the product, and the link service's pages.
    const std::string service = run.Printed("--version-service");
    ASSERT_FALSE(service.empty()) << run.Output();
    EXPECT_NE(Get(service + "/update/DRV-video-enUS.txt").find("|GOOD|"), std::string::npos);
    EXPECT_NE(Get(run.Printed("--link-service") + "/support/index.html").find("<html>"), std::string::npos);
    // The patch service names the published build and the product's blobs.
    const std::string reply = Output(
        "curl -sS --max-time 60 -f -d '<version program=\"DRV\"><record program=\"DRV\" component=\"Mac\" "
        "version=\"0\"/><record program=\"DRV\" component=\"blob\" version=\"0\"/></version>' " +
        EndToEnd::ShellQuoted(run.Printed("--patch-url")));
    EXPECT_NE(reply.find("component=\"Mac\">;;1;0;0</record>"), std::string::npos) << reply;
    std::smatch blob;
    ASSERT_TRUE(std::regex_search(reply, blob, std::regex("component=\"blob\">([^;]+);([0-9A-F]{32});")))
        << reply;
    EXPECT_NE(Get(blob[1].str() + "/drv_install_" + blob[2].str() + ".blob").find("\"form\""),
              std::string::npos);

    // The installer data on disk and by torrent, and the configuration document the page installs.
    const fs::path tome = run.Printed("--tomePath");
    EXPECT_EQ(tome.parent_path(), data);
    EXPECT_GT(ReadFile(tome).size(), 20000u);
    EXPECT_EQ(Get(run.Printed("TOME_TORRENT")), ReadFile(data / "launcher.torrent"));
    EXPECT_NE(Get(run.Printed("BLOB_URL")).find("\"game_dir\": {\"default\""), std::string::npos);
    // The patch key in the form run-agent.sh --patch-key= writes into the Agent's settings.
    EXPECT_TRUE(std::regex_match(ReadFile(run.Printed("--patch-key")),
                                 std::regex("[0-9A-F]{512}/[0-9A-F]{8}/ARCHIVE\n")));

    // A crash report and an issue report land in the reports folder it named.
    std::smatch port;
    const std::string output = run.Output();
    ASSERT_TRUE(std::regex_search(output, port, std::regex("error receiver: +127\\.0\\.0\\.1:([0-9]+)")));
    Output("bash -c 'printf \"crash report text\" >/dev/tcp/127.0.0.1/" + port[1].str() + "'");
    std::smatch issues;
    ASSERT_TRUE(std::regex_search(output, issues, std::regex("issue receiver: +(http://[^ \n]+)")));
    EXPECT_EQ(Output("curl -sS --max-time 60 -o /dev/null -w '%{http_code}' -d 'issue text' " +
                     EndToEnd::ShellQuoted(issues[1].str())),
              "200");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!fs::exists(data / "reports/crash-1.txt") || !fs::exists(data / "reports/issue-1.txt")) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadFile(data / "reports/crash-1.txt"), "crash report text");
    EXPECT_NE(ReadFile(data / "reports/issue-1.txt").find("\r\n\r\nissue text"), std::string::npos);

    // Every piece listens on the loopback address only.
    std::set<pid_t> started = EndToEnd::PublisherRun::Descendants(run.Pid());
    started.insert(run.Pid());
    const std::vector<std::string> listening = ListeningAddresses(started);
    EXPECT_GE(listening.size(), 5u) << Output("ss -Hltnp");
    for (const std::string& address : listening) {
        EXPECT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
        // The issue receiver takes the issue service's own port, which the game's reporter posts
        // to, when nobody holds it; the base does not move it.
        if (PortOf(address) == 3724 && PortOf(issues[1].str()) == 3724) continue;
        // From the base upward, past the port someone else holds (a few others may be taken too).
        EXPECT_GE(PortOf(address), base) << address;
        EXPECT_LT(PortOf(address), base + 64u) << address;
        EXPECT_NE(PortOf(address), unsigned(taken)) << address;
    }

    // Where opentracker is installed, the installer data's torrent announces to it.
    if (access("/usr/bin/opentracker", X_OK) == 0) {
        std::smatch tracked;
        ASSERT_TRUE(std::regex_search(output, tracked,
                                      std::regex("tracker: +(http://127\\.0\\.0\\.1:([0-9]+)/announce)")))
            << output;
        EXPECT_NE(Output("ss -Hltnp 'sport = :" + tracked[2].str() + "'").find("\"opentracker\""),
                  std::string::npos)
            << Output("ss -Hltnp");
        EXPECT_NE(ReadFile(data / "launcher.torrent").find(tracked[1].str()), std::string::npos);
    }

    // No program it starts holds a listener of its own (the seeder would keep a port after it).
    EXPECT_EQ(InheritedListeners(started), std::vector<std::string>{});

    // Ctrl-C: the stand-in ends cleanly and takes nginx, the seeder and everything else with it.
    run.Interrupt();
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_NE(run.Output().find("publisher: stopping"), std::string::npos);
    for (pid_t pid : started)
        EXPECT_FALSE(Alive(pid)) << ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
}

// The process below the stand-in's that serves (the stand-in's own program, its child); -1 when
// there is none.
pid_t ServerOf(pid_t standIn) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/" + std::to_string(standIn) + "/exe", error);
    for (pid_t pid : EndToEnd::PublisherRun::Descendants(standIn)) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        std::istringstream rest(close == std::string::npos ? std::string() : stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == standIn && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
            return pid;
    }
    return -1;
}

// However the stand-in ends (a TERM as a session's end sends it, kill -9 of it or of the process
// that serves, Ctrl-C with its output piped into a reader that Ctrl-C ends first), nothing it
// started keeps running (nginx's worker included) and no temporary folder of its stays.
TEST(RunPublisher, LeavesNothingRunningAndNoFolderHoweverItEnds) {
    struct Case {
        const char* name;
        int signal;
        bool toTheServer;
        bool behindAPipe;
        int status;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false, false, 0},
        {"SIGKILL", SIGKILL, false, false, 128 + SIGKILL},
        {"SIGKILL of the serving process", SIGKILL, true, false, 128 + SIGKILL},
        {"Ctrl-C behind a pipe", SIGINT, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndToEnd::UserHome home;
        const fs::path temporary = home.Root() / "tmp";
        fs::create_directories(temporary);
        EndToEnd::PublisherRun run(home.Root() / "publisher", home.Root() / "publisher.txt",
                                   {"TMPDIR=" + temporary.string()}, {}, c.behindAPipe);
        ASSERT_TRUE(run.WaitUntilReady()) << run.Output();
        const std::set<pid_t> started = EndToEnd::PublisherRun::Descendants(run.Pid());
        EXPECT_GE(started.size(), 2u);  // nginx and the seeder at least
        EXPECT_FALSE(fs::is_empty(temporary));
        // The stand-in itself when it is one process.
        const pid_t server = ServerOf(run.Pid()) > 0 ? ServerOf(run.Pid()) : run.Pid();
        if (c.behindAPipe)
            run.CtrlC();
        else
            kill(c.toTheServer ? server : run.Pid(), c.signal);
        EXPECT_EQ(run.Wait(), c.status) << run.Output();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const auto anyAlive = [&] {
            for (pid_t pid : started)
                if (Alive(pid)) return true;
            return false;
        };
        while (anyAlive() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (pid_t pid : started)
            EXPECT_FALSE(Alive(pid)) << ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::string left;
        for (const auto& entry : fs::directory_iterator(temporary)) left += entry.path().string() + "\n";
        EXPECT_EQ(left, "");
    }
}

// The installed game's record asks its own patch service about the installer data's product
// ("clnt"): that service names build 1 without --next-build; with it build 2, whose patch torrent
// nginx serves. The address printed for the launcher never offers the game's builds.
TEST(RunPublisher, TheGamesPatchServiceNamesTheNextBuildOnlyWhenAsked) {
    const std::string query =
        "<version program=\"clnt\"><record program=\"clnt\" component=\"Mac\" version=\"1\"/></version>";
    for (const bool next : {false, true}) {
        SCOPED_TRACE(next ? "--next-build" : "the installer data's build");
        EndToEnd::UserHome home;
        EndToEnd::PublisherRun run(
            home.Root() / "publisher", home.Root() / "publisher.txt", {},
            next ? std::vector<std::string>{"--next-build"} : std::vector<std::string>{});
        ASSERT_TRUE(run.WaitUntilReady()) << run.Output();
        const std::string output = run.Output();
        std::smatch service;
        ASSERT_TRUE(std::regex_search(output, service, std::regex("game's patch service: +(http://[^ \n]+)")))
            << output;
        const std::string reply = Output("curl -sS --max-time 60 -f -d " + EndToEnd::ShellQuoted(query) +
                                         " " + EndToEnd::ShellQuoted(service[1].str()));
        std::smatch line;
        ASSERT_TRUE(std::regex_search(reply, line, std::regex("component=\"Mac\">;([^;]*);([0-9]+);0;0<")))
            << reply;
        EXPECT_EQ(line[2].str(), next ? "2" : "1");
        if (next) {
            const std::string torrent = Get(line[1].str());
            EXPECT_NE(torrent.find("DRV-1-2-patch.pkv"), std::string::npos) << torrent.substr(0, 200);
            EXPECT_TRUE(fs::exists(home.Root() / "publisher/DRV-1-2-patch.pkv"));
        } else {
            EXPECT_EQ(line[1].str(), "");
        }
        // The launcher's own record, at the printed --patch-url, learns of no build of the game.
        const std::string launcher = Output("curl -sS --max-time 60 -f -d " + EndToEnd::ShellQuoted(query) +
                                            " " + EndToEnd::ShellQuoted(run.Printed("--patch-url")));
        EXPECT_EQ(launcher.find("component=\"Mac\""), std::string::npos) << launcher;
        run.Interrupt();
        EXPECT_EQ(run.Wait(), 0) << run.Output();
    }
}

// A listening socket on the loopback port, as another program's would be; -1 when it is held.
int Listen(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Started again on the same data folder (the README's install, then --next-build), the stand-in
// takes the ports it had, which the installed records name; when one is held meanwhile it says so
// and that piece alone moves.
TEST(RunPublisher, TakesItsPortsAgainOnTheSameDataFolder) {
    EndToEnd::UserHome home;
    const fs::path data = home.Root() / "publisher";
    const std::vector<std::string> printed{"--patch-url", "BLOB_URL", "TOME_TORRENT"};
    std::map<std::string, std::string> first;
    std::string firstGame;
    const auto gameService = [](const std::string& output) {
        std::smatch found;
        return std::regex_search(output, found, std::regex("game's patch service: +(http://[^ \n]+)"))
                   ? found[1].str()
                   : std::string();
    };
    {
        EndToEnd::PublisherRun run(data, home.Root() / "first.txt");
        ASSERT_TRUE(run.WaitUntilReady()) << run.Output();
        for (const std::string& name : printed) first[name] = run.Printed(name);
        firstGame = gameService(run.Output());
        run.Interrupt();
        ASSERT_EQ(run.Wait(), 0) << run.Output();
    }
    {
        EndToEnd::PublisherRun run(data, home.Root() / "second.txt", {}, {"--next-build"});
        ASSERT_TRUE(run.WaitUntilReady()) << run.Output();
        for (const std::string& name : printed) EXPECT_EQ(run.Printed(name), first[name]) << name;
        EXPECT_EQ(gameService(run.Output()), firstGame);
        EXPECT_EQ(run.Output().find("at the last start is taken"), std::string::npos) << run.Output();
        run.Interrupt();
        ASSERT_EQ(run.Wait(), 0) << run.Output();
    }
    // Another program holds the game's patch service's port now.
    const uint16_t held = uint16_t(std::stoul(firstGame.substr(firstGame.rfind(':') + 1)));
    const int holder = Listen(held);
    ASSERT_GE(holder, 0);
    {
        EndToEnd::PublisherRun run(data, home.Root() / "third.txt");
        ASSERT_TRUE(run.WaitUntilReady()) << run.Output();
        EXPECT_NE(run.Output().find("publisher: port " + std::to_string(held) +
                                    " of the game's patch service at the last start is taken"),
                  std::string::npos)
            << run.Output();
        EXPECT_NE(gameService(run.Output()), firstGame);
        for (const std::string& name : printed) EXPECT_EQ(run.Printed(name), first[name]) << name;
        run.Interrupt();
        EXPECT_EQ(run.Wait(), 0) << run.Output();
    }
    close(holder);
}

// The Setup's log lines, for a failure's message.
class SetupLog final : public Bootstrapper::SetupLogWriter {
public:
    void Write(const char* text) override { lines += std::string(text) + "\n"; }
    std::string lines;
};

// The setup archive the stand-in prints for the Bootstrapper opens as the Setup opens it beside
// its bundle: checked against the key of the Agent's settings file, which the stand-in wrote into
// the user's data folder. Without that file the built-in key refuses it.
TEST(RunPublisher, ItsSetupArchiveIsSignedWithTheKeyItsSettingsName) {
    EndToEnd::UserHome home;
    const fs::path share = home.Root() / "share";
    const fs::path data = home.Root() / "publisher";
    EndToEnd::PublisherRun run(data, home.Root() / "publisher.txt", {"XDG_DATA_HOME=" + share.string()});
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output();
    const fs::path archive = run.Printed("SETUP_ARCHIVE");
    ASSERT_EQ(archive, data / "SetupOSX.pkv") << run.Output();
    // The Setup asks the launcher's patch service for a newer setup.
    EXPECT_EQ(run.Printed("--patchurl"), run.Printed("--patch-url")) << run.Output();
    const fs::path settings = share / "Orvalis/Agent/Agent.settings";
    EXPECT_NE(run.Output().find("the patch key is named in:    " + settings.string() + "\n"),
              std::string::npos)
        << run.Output();
    EXPECT_EQ(ReadFile(settings), "archive_signature_key=" + ReadFile(run.Printed("--patch-key")));

    const fs::path disc = home.Root() / "Setup";
    fs::create_directories(disc / "Tharvex II Setup.app/Contents/MacOS");
    fs::copy_file(archive, disc / "SetupOSX.pkv");
    struct Case {
        const char* name;
        bool settingsKept;
    };
    for (const Case& c : {Case{"the settings the stand-in wrote", true}, Case{"no settings file", false}}) {
        if (!c.settingsKept) fs::remove(settings);
        Bootstrapper::Locator locator((disc / "Tharvex II Setup.app").string());
        locator.SetOrvalisFolder((share / "Orvalis").string());
        locator.SetLocale("enUS");
        locator.Resolve();
        SetupLog log;
        Bootstrapper::SetupData setup(&locator, nullptr, &log);
        if (c.settingsKept) {
            int64_t build = -1;
            EXPECT_NO_THROW(build = setup.GetArchivedBuild("Agent", "Agent.")) << c.name << "\n" << log.lines;
            EXPECT_GT(build, 0) << c.name;
        } else
            EXPECT_THROW(setup.GetArchivedBuild("Agent", "Agent."), Bootstrapper::ExtractionFailedException)
                << c.name << "\n"
                << log.lines;
    }
    run.Interrupt();
    EXPECT_EQ(run.Wait(), 0) << run.Output();
}

TEST(RunPublisherScript, RefusesWhatItCannotUse) {
    EndToEnd::UserHome home;
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--build-dir="}, "--build-dir= names no folder"},
        {{"--product=XYZ"}, "--product= needs one of DRV, T2, M3 or clnt"},
        {{"--port=1"}, "unknown argument '--port=1'"},
        {{"--next-build", "--on-demand"}, "--next-build and --on-demand do not go together"},
        {{"--port-base=80"}, "--port-base= needs a port from 1024 to 65535"},
        {{"--port-base=08080"}, "--port-base= needs a port from 1024 to 65535"},
        {{"--port-base=65536"}, "--port-base= needs a port from 1024 to 65535"},
        {{"--no-build", "--build-dir=" + (home.Root() / "empty").string()}, "not built:"},
    };
    for (const Case& c : cases) {
        const EndToEnd::ScriptRun run = home.Run("run-publisher.sh", c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
