// The Agent's self-update end to end, in real processes: a root holding the Switcher as
// "Agent.app" and the Agent of build 100 as "Agent.100/Agent.app"; the publisher's patch service
// names build 101, whose torrent nginx serves by its MD5 and whose payload aria2c seeds. The Agent
// installs the build beside itself, stops, and the Switcher brings up build 101.
//
// The Agent here is the Agent program with a stand-in patch engine behind "simple_patch"
// (testdata/TestPatchEngine.cpp), which sets the version the payload names; for the real patch it
// is the shipped Agent, told the publisher's key by the settings file in its folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Updating/testdata/UpdaterFixture.h"
#include "PatchArchiveMaker.h"
#include "tests/fixtures/publisher/Aria2Peer.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"
#include "tests/fixtures/publisher/Product.h"
#include "tests/fixtures/publisher/ScriptedTracker.h"

namespace {

namespace fs = std::filesystem;
using Agent::UpdaterTest::MakePayload;
using Agent::UpdaterTest::Snapshot;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;
using Vexmoor::Publisher::ScriptedTracker;

void InstallSwitcher(const fs::path& root) {
    const fs::path bundle = root / "Agent.app";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist "
           "version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Agent</string></dict></plist>\n";
    fs::copy_file(SWITCHER_PROGRAM_PATH, bundle / "Contents/MacOS/Agent");
}

std::string PeersReply(uint16_t port) {
    std::string peers("\x7f\x00\x00\x01", 4);
    peers += char(port >> 8);
    peers += char(port & 0xFF);
    return "d8:intervali1800e5:peers6:" + peers + "e";
}

// A member of a reply as the Agent writes it ("name" : value), or empty.
std::string Member(const std::string& reply, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(reply, match, std::regex("\"" + name + "\" : \"?([^\",\\n]*)"))) return {};
    return match[1];
}

// Every process running the executable.
// What a work folder holds, with the owner its record names and whether that process still
// runs: a leftover folder says why it was kept.
std::string DescribeWorkFolder(const fs::path& folder) {
    std::string text = folder.string() + ":";
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        text += " " + it->path().lexically_relative(folder).string();
        if (it->path().filename() == ".owner") {
            const std::string owner = AgentTest::ReadFile(it->path());
            const long pid = std::atol(owner.c_str());
            text += "=" + std::to_string(pid) +
                    (pid > 0 && ::kill(pid_t(pid), 0) == 0 ? " (running)" : " (gone)");
        }
    }
    return text;
}

std::vector<pid_t> Running(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == executable) found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// A root with the Switcher and build 100, and the publisher describing build 101.
class SelfUpdateFixture : public ::testing::Test {
protected:
    explicit SelfUpdateFixture(const char* executable) : layout_{"Agent.100", "1.0.0.100", executable} {}
    // Build 101's payload (build 100's folder may be made to match it).
    virtual std::string Payload() { return MakePayload("Agent.app", "1.0.0.101", 300000); }
    // Further "setting" elements of the settings document the Agent keeps.
    virtual std::string ExtraSettings() const { return {}; }

    void SetUp() override {
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        InstallSwitcher(layout_.Root());
        // Build 101's payload as a single-file torrent, seeded by aria2c.
        const std::string payload = Payload();
        ASSERT_FALSE(payload.empty());
        Vexmoor::Publisher::Product product("agent-101.pkv", 32768, 1);
        product.AddLoose("agent-101.pkv", payload.size()).data = payload;
        product.SetSingleFile(true);
        product.TopLevel()["announce"] = tracker_.AnnounceUrl();
        const fs::path seedRoot = layout_.Root() / "seed";
        ASSERT_TRUE(product.WriteTo(seedRoot));
        const std::string torrent = product.Torrent();
        const fs::path torrentPath = layout_.Root() / "agent-101.pkv.torrent";
        std::ofstream(torrentPath, std::ios::binary) << torrent;
        std::string why;
        seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why);
        ASSERT_NE(seeder_, nullptr) << why;
        tracker_.Answer(200, PeersReply(seeder_->Port()));
        fullUrl_ = mirror_.Url("/" + mirror_.PutByDigest("patch/agent-101.pkv", torrent, ".torrent"));
        PatchService::Replies replies;
        replies.patchLine = ";" + fullUrl_ + ";101;0;0";
        service_.Describe("Viza", replies);

        // The Agent's record names the stand-in's patch service and a free listen port for its session.
        const uint16_t listen = 0;  // the download session binds a port of its own
        const std::string settings = "<config><setting name=\"ListenPortMin\" value=\"" +
                                     std::to_string(listen) + "\"/><setting name=\"ListenPortMax\" value=\"" +
                                     std::to_string(listen) + "\"/>" + ExtraSettings() + "</config>";
        std::ofstream(layout_.Root() / "agent.db")
            << R"({"/agent": {"resource": {"agentroot": {"patch_url": )" << AgentTest::Quoted(service_.Url())
            << R"(, "config_xml": )" << AgentTest::Quoted(settings)
            << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        fs::create_directories(layout_.Root() / "tmp");
        port_ = AgentTest::HeldPort();
    }
    void TearDown() override {
        for (const fs::path& executable : {NewExecutable(), layout_.Executable()})
            for (const pid_t pid : Running(executable)) ::kill(pid, SIGKILL);
    }
    fs::path NewExecutable() const { return layout_.Root() / "Agent.101/Agent.app/Contents/MacOS/Agent"; }
    std::vector<std::string> Environment(const std::string& extra = {}) const {
        std::vector<std::string> environment;
        environment.push_back("TMPDIR=" + (layout_.Root() / "tmp").string());
        if (!extra.empty()) environment.push_back(extra);
        return environment;
    }
    std::string Get() {
        return AgentTest::Exchange(
            port_, "GET /agent HTTP/1.0\r\npid: " + std::to_string(getpid()) + "\r\n\r\n", 5000);
    }
    // Polls GET /agent until it answers with the version; the states build 100 showed meanwhile.
    bool WaitForVersion(const std::string& version, std::vector<int32_t>* states = nullptr) {
        return Agent::UpdaterTest::WaitUntil([&] {
            const std::string reply = Get();
            const std::string state = Member(reply, "state");
            if (states != nullptr && !state.empty() && Member(reply, "version") == "1.0.0.100") {
                const int32_t value = std::atoi(state.c_str());
                if (states->empty() || states->back() != value) states->push_back(value);
            }
            return Member(reply, "version") == version;
        });
    }
    // Every build folder is whole: build 100 as it was, build 101 (when there) patched all through.
    void ExpectWholeBuilds(const std::map<std::string, std::string>& build100) {
        EXPECT_EQ(build100, Snapshot((layout_.BuildFolder() / "Agent.app").string()));
        if (fs::exists(layout_.Root() / "Agent.101")) {
            const std::string plist =
                AgentTest::ReadFile(layout_.Root() / "Agent.101/Agent.app/Contents/Info.plist");
            EXPECT_NE(std::string::npos, plist.find("1.0.0.101</string>\n</dict>\n</plist>\n")) << plist;
            EXPECT_TRUE(fs::exists(NewExecutable()));
        }
    }

    // Starts the Switcher as the system would, with the Agent's arguments and environment (or the
    // one given), and waits until it has started a build and left.
    void StartSwitcher(std::vector<std::string> environment = {}) {
        if (environment.empty()) environment = Environment();
        const std::string portArgument = "--port=" + std::to_string(port_);
        const std::string program = (layout_.Root() / "Agent.app/Contents/MacOS/Agent").string();
        const pid_t child = fork();
        if (child == 0) {
            for (std::string& entry : environment) putenv(entry.data());
            execl(program.c_str(), program.c_str(), "--switcherretail", portArgument.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        EXPECT_EQ(child, waitpid(child, &status, 0));
    }
    // The environment that holds the Agent at a point of its update (see testdata/InstallPause.cpp)
    // until the test kills it; the pause creates `mark`.
    std::vector<std::string> PausedAt(const std::string& folder, const std::string& point,
                                      const fs::path& mark) const {
        // Under the address sanitizer the preloaded library comes before its runtime, which the
        // runtime refuses unless told that the order is wanted.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> environment = Environment();
        environment.insert(environment.end(),
                           {"LD_PRELOAD=" INSTALL_PAUSE_LIBRARY, "INSTALL_PAUSE_FOLDER=" + folder,
                            "INSTALL_PAUSE_AT=" + point, "INSTALL_PAUSE_MARK=" + mark.string(),
                            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                                ":verify_asan_link_order=0"});
        return environment;
    }

    DocumentMirror mirror_;
    ScriptedTracker tracker_;
    AgentLayout layout_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    PatchService service_;
    std::string fullUrl_;
    uint16_t port_ = 0;
};

// Through the stand-in patch engine.
class AgentSelfUpdate : public SelfUpdateFixture {
protected:
    AgentSelfUpdate() : SelfUpdateFixture(AGENT_UPDATE_TEST_EXECUTABLE) {}
};

TEST_F(AgentSelfUpdate, TheAgentUpdatesItselfAndTheSwitcherStartsTheNewBuild) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
    options.environment = Environment();
    AgentProcess agent(layout_, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
        << agent.Output();

    // What GET /agent shows while the update runs only moves forward, until build 101 answers.
    std::vector<int32_t> states;
    const bool updated = WaitForVersion("1.0.0.101", &states);
    const std::vector<pid_t> newAgents = Running(NewExecutable());
    EXPECT_TRUE(updated) << agent.Output();
    // The new build holds the output pipe it was given through the Switcher: it goes first.
    for (const pid_t pid : newAgents) ::kill(pid, SIGTERM);
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return Running(NewExecutable()).empty(); }));
    EXPECT_EQ(0, agent.WaitExit()) << agent.Output();
    static const std::vector<int32_t> kOrder{1000, 1007, 1001, 1003, 1006};
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end(), [](int32_t a, int32_t b) {
        return std::find(kOrder.begin(), kOrder.end(), a) < std::find(kOrder.begin(), kOrder.end(), b);
    })) << ::testing::PrintToString(states);
    for (int32_t state : states)
        EXPECT_NE(kOrder.end(), std::find(kOrder.begin(), kOrder.end(), state)) << state;

    EXPECT_EQ(1u, newAgents.size());
    const std::string switcherLog = AgentTest::ReadFile(layout_.Root() / "Logs/Switcher.log");
    EXPECT_NE(std::string::npos, switcherLog.find("'--switcherretail'")) << switcherLog;
    EXPECT_NE(std::string::npos, switcherLog.find("'--port=" + std::to_string(port_) + "'")) << switcherLog;
    EXPECT_EQ(before, Snapshot((layout_.BuildFolder() / "Agent.app").string()));
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.100.new"));
}

// The Agent killed while it downloads and while it applies the patch: the Switcher then brings up
// a whole build (100, or 101 once it was in place), never the copy under patch, and the next pass
// completes the update.
TEST_F(AgentSelfUpdate, AKilledUpdateLeavesWholeBuildsAndTheNextPassCompletes) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    const fs::path hold = layout_.Root() / "release-apply";
    struct Case {
        const char* what;
        int32_t killAt;  // the state GET /agent shows
    } cases[] = {{"during the download", 1001}, {"during the apply", 1003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No peers while the download is to be interrupted, so that it is still under way.
        tracker_.Answer(200,
                        c.killAt == 1001 ? ScriptedTracker::EmptyPeersBody() : PeersReply(seeder_->Port()));
        AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
        options.environment = Environment("AGENT_TEST_PATCH_HOLD=" + hold.string());
        AgentProcess agent(layout_, options);
        ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
            << agent.Output();
        ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] {
            return Member(Get(), "state") == std::to_string(c.killAt);
        })) << agent.Output();
        if (c.killAt == 1001) {
            // The state reads 1001 from just before the attempt's work folder is made and marked;
            // a folder without its owner's mark may be another Agent's just made, and only a pass a
            // minute later takes it. The kill waits for the mark.
            ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] {
                std::error_code error;
                for (fs::directory_iterator it(layout_.Root() / "tmp/Vexmoor", error), end;
                     !error && it != end; it.increment(error))
                    if (it->path().filename().string().rfind("AgentUpdate_", 0) == 0 &&
                        fs::exists(it->path() / ".owner"))
                        return true;
                return false;
            })) << agent.Output();
        }
        if (c.killAt == 1003) {
            // The engine has written half of the copy's version when it holds.
            ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] {
                const std::string plist =
                    AgentTest::ReadFile(layout_.Root() / "Agent.100.new/Agent.app/Contents/Info.plist");
                return !plist.empty() && plist.find("</plist>") == std::string::npos;
            }));
        }
        agent.Signal(SIGKILL);
        EXPECT_NE(0, agent.WaitExit());
        ExpectWholeBuilds(before);
        EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.101"));
    }

    // The Switcher starts build 100 again; its pass updates it to build 101, now without a hold.
    std::ofstream(hold) << "go";
    StartSwitcher({"TMPDIR=" + (layout_.Root() / "tmp").string()});
    EXPECT_TRUE(WaitForVersion("1.0.0.101"));
    ExpectWholeBuilds(before);
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.100.new"));
    EXPECT_EQ(1u, Running(NewExecutable()).size());
    // The killed attempts' work folders went with the pass that followed.
    std::error_code error;
    for (fs::directory_iterator it(layout_.Root() / "tmp/Vexmoor", error), end; !error && it != end;
         it.increment(error))
        EXPECT_NE(0u, it->path().filename().string().rfind("AgentUpdate_", 0))
            << DescribeWorkFolder(it->path());
}

// The Agent killed while it writes the torrent file of its patch into its work folder: a Switcher
// start brings up build 100 again, whose pass removes the dead attempt's folder and completes.
TEST_F(AgentSelfUpdate, KilledWhileTheTorrentFileIsWrittenTheNextPassCompletes) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    const fs::path work = layout_.Root() / "tmp/Vexmoor";
    fs::create_directories(work);
    const fs::path mark = layout_.Root() / "paused";
    {
        AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
        options.environment = PausedAt(work.string(), "write:2", mark);
        AgentProcess agent(layout_, options);
        ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
            << agent.Output();
        ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return fs::exists(mark); })) << agent.Output();
        EXPECT_EQ("1001", Member(Get(), "state"));
        // Held at the first write into the torrent file (the attempt's owner mark came first).
        bool torrent = false;
        for (const auto& entry : fs::recursive_directory_iterator(work))
            torrent = torrent || entry.path().extension() == ".torrent";
        EXPECT_TRUE(torrent);
        agent.Signal(SIGKILL);
        EXPECT_NE(0, agent.WaitExit());
    }
    ExpectWholeBuilds(before);
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.101"));

    StartSwitcher({"TMPDIR=" + (layout_.Root() / "tmp").string()});
    EXPECT_TRUE(WaitForVersion("1.0.0.101"));
    ExpectWholeBuilds(before);
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.100.new"));
    std::error_code error;
    for (fs::directory_iterator it(work, error), end; !error && it != end; it.increment(error))
        EXPECT_NE(0u, it->path().filename().string().rfind("AgentUpdate_", 0))
            << DescribeWorkFolder(it->path());
}

// The Agent killed just before its restart through the Switcher: build 101 is in place, the
// Agent is saving its database on the way out and has not started the Switcher yet. A Switcher
// start then brings up build 101, whose own pass finds it up to date.
TEST_F(AgentSelfUpdate, KilledJustBeforeTheRestartTheSwitcherBringsUpTheNewBuild) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    const fs::path mark = layout_.Root() / "paused";
    AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
    options.environment = PausedAt(layout_.Root().string(), "after:Agent.101", mark);
    AgentProcess agent(layout_, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
        << agent.Output();
    ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return fs::exists(mark); })) << agent.Output();
    agent.Signal(SIGKILL);
    EXPECT_NE(0, agent.WaitExit());
    EXPECT_TRUE(Running(NewExecutable()).empty()) << "the restart came before the kill";
    ASSERT_TRUE(fs::exists(layout_.Root() / "Agent.101"));
    ExpectWholeBuilds(before);
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.100.new"));

    StartSwitcher();
    EXPECT_TRUE(WaitForVersion("1.0.0.101"));
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return Member(Get(), "state") == "1004"; })) << Get();
    EXPECT_EQ("", Member(Get(), "error")) << Get();
    ExpectWholeBuilds(before);
    EXPECT_EQ(1u, Running(NewExecutable()).size());
}

// Through the real patch engine: the payload is the publisher's patch archive from build 100's
// folder to build 101's, signed with the stand-in's throwaway key, which this Agent program takes as
// its archive key.
class AgentRealSelfUpdate : public SelfUpdateFixture {
protected:
    AgentRealSelfUpdate() : SelfUpdateFixture(AGENT_BUNDLE_PATH "/Contents/MacOS/Agent") {}
    void SetUp() override {
        SelfUpdateFixture::SetUp();
        // The key made for this run, as the publisher's key in the Agent's own settings file.
        const fs::path settings = layout_.Root() / "Agent.settings";
        std::ofstream(settings) << "archive_signature_key=" << Vexmoor::PatchFixture::ThrowawayKey().KeyText()
                                << "\n";
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    }
    // The document the Agent keeps names another key, which it must not follow.
    std::string ExtraSettings() const override {
        return std::string("<setting name=\"archive_signature_key\" value=\"") + BuiltInPatchArchiveKey() +
               "\"/>";
    }
    std::string Payload() override {
        namespace pf = Vexmoor::PatchFixture;
        pf::TreeSpec tree;
        tree.seed = uint32_t(getpid());
        tree.folder = "Agent.app/Contents/Resources/";
        versions_ = pf::MakeVersions(tree);
        const auto plist = [](const std::string& version) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "<key>CFBundleExecutable</key><string>Agent</string>\n"
                   "<key>VexmoorFileVersion</key><string>" +
                   version + "</string>\n</dict>\n</plist>\n";
        };
        versions_.before["Agent.app/Contents/Info.plist"] = plist("1.0.0.100");
        versions_.after["Agent.app/Contents/Info.plist"] = plist("1.0.0.101");
        if (newFileBytes_ > 0) {
            // Bytes that do not compress: the patch carries the file at its size.
            std::string& bytes = versions_.after["Agent.app/Contents/Resources/added.bin"];
            for (uint32_t state = tree.seed; bytes.size() < newFileBytes_;) {
                state = state * 1103515245u + 12345u;
                bytes += char(state >> 24);
            }
        }
        if (!pf::WriteTree(layout_.BuildFolder().string(), versions_.before)) return {};
        pf::PatchArchiveSpec spec;
        spec.options = {"PatchVersion Agent 1.0.0.101", "TargetVersion 1.0.0.101"};
        spec.extraFiles = {
            {"Localization.xml", "<localization>\nError Error\nWarning Warning\n</localization>"},
            {"ProductData.xml",
             "<product_data>\nDisplayProductName Agent\nProductName Agent\n</product_data>"}};
        pf::PatchArchive archive = pf::MakePatchArchive(versions_, spec);
        if (dropProgram_)
            for (auto& [name, bytes] : archive.files)
                if (name == "delete.lst") bytes += "Agent.app\\Contents\\MacOS\\Agent\r\n";
        const std::string path = (layout_.Root() / "agent-101-archive.pkv").string();
        if (!pf::WriteArchive(path, archive.files)) return {};
        const std::string payload = AgentTest::ReadFile(path);
        payloadBytes_ = payload.size();
        return payload;
    }
    // Build 101 is build 100's folder with the patch applied.
    void ExpectPatched() {
        ASSERT_TRUE(fs::exists(layout_.Root() / "Agent.101"));
        Vexmoor::PatchFixture::Tree patched =
            Vexmoor::PatchFixture::ReadTree((layout_.Root() / "Agent.101").string());
        for (const auto& [path, bytes] : versions_.after) {
            const auto found = patched.find(path);
            EXPECT_TRUE(found != patched.end() && found->second == bytes) << path;
        }
        for (const auto& [path, bytes] : versions_.before) {
            if (versions_.after.count(path) == 0) {
                EXPECT_EQ(0u, patched.count(path)) << path;
            }
        }
    }

    Vexmoor::PatchFixture::Versions versions_;
    // The patch also deletes the Agent's program.
    bool dropProgram_ = false;
    // A new file of this size in build 101 (none when 0).
    size_t newFileBytes_ = 0;
    size_t payloadBytes_ = 0;
};

TEST_F(AgentRealSelfUpdate, ARealPatchTakesTheAgentToTheNextBuildThroughTheSwitcher) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
    options.environment = Environment();
    AgentProcess agent(layout_, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
        << agent.Output();
    const bool updated = WaitForVersion("1.0.0.101");
    const std::vector<pid_t> newAgents = Running(NewExecutable());
    EXPECT_TRUE(updated) << agent.Output();
    for (const pid_t pid : newAgents) ::kill(pid, SIGTERM);
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return Running(NewExecutable()).empty(); }));
    EXPECT_EQ(0, agent.WaitExit()) << agent.Output();
    EXPECT_EQ(1u, newAgents.size());
    // Build 100 is as it was.
    ExpectPatched();
    EXPECT_EQ(before, Snapshot((layout_.BuildFolder() / "Agent.app").string()));
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.100.new"));
}

// Killed (-9) while the real engine applies the patch to the copy, then, started again by the
// Switcher, killed just before the restart: each time every build folder is whole and build 100
// as it was; the second Agent's pass finished the update, and a Switcher start brings up build 101
// as the patch makes it.
TEST_F(AgentRealSelfUpdate, KilledDuringTheApplyAndBeforeTheRestartEveryBuildStaysWhole) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    const fs::path staging = layout_.Root() / "Agent.100.new";
    const fs::path mark = layout_.Root() / "paused-apply";
    {
        AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
        // The engine's first rename in the copy: some of its files are patched, others not yet.
        options.environment = PausedAt(staging.string(), "rename:1", mark);
        AgentProcess agent(layout_, options);
        ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
            << agent.Output();
        ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return fs::exists(mark); })) << agent.Output();
        agent.Signal(SIGKILL);
        EXPECT_NE(0, agent.WaitExit());
    }
    EXPECT_EQ(before, Snapshot((layout_.BuildFolder() / "Agent.app").string()));
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.101"));

    // The Switcher passes over the copy under patch and starts build 100, whose pass is held just
    // before its restart.
    const fs::path restartMark = layout_.Root() / "paused-restart";
    StartSwitcher(PausedAt(layout_.Root().string(), "after:Agent.101", restartMark));
    ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return fs::exists(restartMark); }));
    EXPECT_TRUE(Running(staging / "Agent.app/Contents/MacOS/Agent").empty());
    const std::vector<pid_t> held = Running(layout_.Executable());
    EXPECT_EQ(1u, held.size());
    for (const pid_t pid : held) ::kill(pid, SIGKILL);
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return Running(layout_.Executable()).empty(); }));
    EXPECT_TRUE(Running(NewExecutable()).empty()) << "the restart came before the kill";
    EXPECT_EQ(before, Snapshot((layout_.BuildFolder() / "Agent.app").string()));
    ExpectPatched();
    EXPECT_FALSE(fs::exists(staging));

    StartSwitcher();
    EXPECT_TRUE(WaitForVersion("1.0.0.101"));
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return Member(Get(), "state") == "1004"; })) << Get();
    EXPECT_EQ("", Member(Get(), "error")) << Get();
    EXPECT_EQ(1u, Running(NewExecutable()).size());
    ExpectPatched();
}

// A patch that deletes the Agent's program: its build reads 1.0.0.101 all the same, but it is
// never put where the Switcher would choose it; the running build goes on as it was.
class AgentRealSelfUpdateDroppingTheProgram : public AgentRealSelfUpdate {
protected:
    AgentRealSelfUpdateDroppingTheProgram() { dropProgram_ = true; }
};

TEST_F(AgentRealSelfUpdateDroppingTheProgram, TheBuildWithoutItsProgramIsNeverPutInPlace) {
    const auto before = Snapshot((layout_.BuildFolder() / "Agent.app").string());
    AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
    options.environment = Environment();
    AgentProcess agent(layout_, options);
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
        << agent.Output();
    ASSERT_TRUE(agent.WaitForOutput("SimpleUpdater - The patched Agent has no program.\n")) << agent.Output();
    // The copy under patch goes right after the check.
    EXPECT_TRUE(Agent::UpdaterTest::WaitUntil([&] { return !fs::exists(layout_.Root() / "Agent.100.new"); }));
    EXPECT_FALSE(fs::exists(layout_.Root() / "Agent.101"));
    EXPECT_EQ(before, Snapshot((layout_.BuildFolder() / "Agent.app").string()));
    EXPECT_EQ("1.0.0.100", Member(Get(), "version")) << Get();
    agent.Signal(SIGTERM);
    EXPECT_EQ(0, agent.WaitExit()) << agent.Output();
    EXPECT_TRUE(Running(NewExecutable()).empty());
}

// Bytes a folder's files and folders take on a tmpfs (whole pages each).
uint64_t Footprint(const fs::path& folder) {
    uint64_t bytes = 4096;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        bytes += 4096;
        if (entry.is_regular_file()) bytes += (entry.file_size() + 4095) / 4096 * 4096;
    }
    return bytes;
}

// Build 101 brings a new file larger than the room the disk has left once the copy of build 100
// and the payload are on it.
class AgentRealSelfUpdateFullDisk : public AgentRealSelfUpdate {
protected:
    AgentRealSelfUpdateFullDisk() { newFileBytes_ = 12 << 20; }
};

// The Agent's root is a small disk (a tmpfs in the Agent's own mount namespace) with room for the
// copy of build 100 and the payload, not for what the patch adds: the apply fails with the
// disk-space error (or the installer's), the running build is whole, and neither the copy nor a
// build 101 is left.
TEST_F(AgentRealSelfUpdateFullDisk, AFullDiskDuringTheApplyEndsWithItsErrorAndBuild100Whole) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/nsenter", X_OK) != 0)
        GTEST_SKIP() << "needs root, unshare and nsenter";
    const fs::path root = layout_.Root();
    // The root as it is on the test's disk, seen from the Agent's namespace.
    const fs::path original = root.string() + "-disk";
    fs::create_directories(original);
    const uint64_t size = 2 * Footprint(layout_.BuildFolder()) + Footprint(root / "Agent.app") +
                          (uint64_t(payloadBytes_) + 4095) / 4096 * 4096 + (3 << 20);
    const std::string quotedRoot = AgentTest::Quoted(root.string());
    const std::string quotedOriginal = AgentTest::Quoted(original.string());
    AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0};
    options.environment = Environment();
    options.mountPrelude = "mount --bind " + quotedRoot + " " + quotedOriginal +
                           // Only its user may write the disk's root, or the Agent would not read
                           // the settings file there.
                           " && mount -t tmpfs -o size=" + std::to_string(size) + ",mode=0700 tmpfs " +
                           quotedRoot + " && cp -a " + quotedOriginal + "/Agent.app " + quotedOriginal +
                           "/Agent.100 " + quotedOriginal + "/agent.db " + quotedOriginal +
                           "/Agent.settings " + quotedRoot + "/ && mkdir " + quotedRoot + "/tmp || exit 119;";
    {
        AgentProcess agent(layout_, options);
        ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
            << agent.Output();
        ASSERT_TRUE(Agent::UpdaterTest::WaitUntil([&] {
            const std::string reply = Get();
            return !Member(reply, "error").empty() && Member(reply, "state") == "1004";
        })) << Get()
            << agent.Output();
        const std::string error = Member(Get(), "error");
        EXPECT_TRUE(error == "2101" || error == "2600") << error;
        // The copy was made and the payload fetched: the disk filled while the patch was applied.
        EXPECT_NE(std::string::npos, agent.Output().find("patch failed. Error code " + error))
            << agent.Output();
        EXPECT_EQ(std::string::npos, agent.Output().find("SimpleUpdater - Could not copy")) << agent.Output();
        // The installer's own message, a write it could not make, is logged with the failure.
        EXPECT_NE(std::string::npos, agent.Output().find("SimpleUpdater -   ERROR: <ErrorWriting"))
            << agent.Output();
        const std::string check = "nsenter -t " + std::to_string(agent.Pid()) +
                                  " -m sh -c 'diff -r -x Logs " + quotedOriginal + "/Agent.100 " +
                                  quotedRoot + "/Agent.100 && test ! -e " + quotedRoot +
                                  "/Agent.100.new && test ! -e " + quotedRoot + "/Agent.101'";
        EXPECT_EQ(0, std::system(check.c_str())) << check;
        agent.Signal(SIGTERM);
        EXPECT_EQ(0, agent.WaitExit()) << agent.Output();
    }
    // The small disk went with the namespace; the test's own folder never held the update.
    EXPECT_FALSE(fs::exists(root / "Agent.101"));
    EXPECT_FALSE(fs::exists(root / "Agent.100.new"));
    std::error_code ignored;
    fs::remove(original, ignored);
}

}  // namespace
