// The launcher installed by a running Agent over an older version of itself, the Agent killed (-9)
// during the install's writes and during its commit: the restarted Agent puts the folder right
// from the run's record file before it serves, so that the folder holds the old or the new version
// byte for byte and nothing else, and a new POST /install completes. The kill points are the n-th
// write or rename into the folder, where a preloaded library holds the Agent and leaves a marker.
// A disk too small for the new version ends the install with the disk-full error, the old intact.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "LauncherTome.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using Agent::Testing::TempFolder;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Number;
using AgentTest::Quoted;
using Vexmoor::Publisher::LauncherTome;
using Vexmoor::Publisher::ScriptedTracker;

using Tree = std::map<std::string, std::string>;

const char* const kServing = "Registered Event: \"database flush event\"\n";

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string Posix(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// The product's files below the folder with their bytes; the HTML log and the Agent's marker are
// rewritten by every run and are no part of a version.
Tree TreeOf(const fs::path& folder) {
    Tree tree;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_directory()) continue;
        if (name == ".agent.db" || it->path().extension() == ".html") continue;
        tree[name] = AgentTest::ReadFile(it->path().string());
    }
    return tree;
}

Tree TreeOf(const LauncherTome& tome) {
    Tree tree;
    for (const auto& file : tome.files) tree[Posix(file.name)] = file.data;
    return tree;
}

std::string FirstDifference(const Tree& a, const Tree& b) {
    for (const auto& [name, data] : a) {
        const auto it = b.find(name);
        if (it == b.end()) return name + " only in the folder";
        if (it->second != data) return name + " differs";
    }
    for (const auto& [name, data] : b)
        if (!a.count(name)) return name + " missing";
    return "none";
}

class LauncherInstallReliabilityTest : public testing::Test {
protected:
    LauncherInstallReliabilityTest() : layout_("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE) {}

    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        nginx_.WriteDocument("launcher.blob",
                             R"({"config": {"update_method": "simple update", "product": "clnt",
            "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [10000000],
            "form": {"eula": {"url": "http://eula/"}, "game_dir": {"default": "Applications"},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})");
        const uint16_t listen = 0;  // the download session binds a port of its own
        const std::string settings = "<config><setting name=\"ListenPortMin\" value=\"" +
                                     std::to_string(listen) + "\"/><setting name=\"ListenPortMax\" value=\"" +
                                     std::to_string(listen) + "\"/></config>";
        database_ = R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )" +
                    Quoted(settings) +
                    R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        ForgetGames();
        fs::create_directories(layout_.Root() / "tmp");
        fs::create_directories(layout_.Root() / "Games" / "Launcher");
        games_ = fs::canonical(layout_.Root() / "Games" / "Launcher");
        folder_ = games_ / "Install";
        oldTome_ = Vexmoor::Publisher::MakeLauncherTome(seed_, 12, 200000);
        newTome_ = Vexmoor::Publisher::MakeLauncherTome(seed_ + 7, 16, 300000);
        ASSERT_TRUE(TreeOf(oldTome_) != TreeOf(newTome_));
        Publish(oldTome_, "old");
        Publish(newTome_, "new");
        ASSERT_EQ(seeders_.size(), 2u);
    }

    // Publishes the tome as a one-file torrent and seeds it.
    void Publish(const LauncherTome& tome, const std::string& name) {
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, scratch_.Path());
        ASSERT_FALSE(bytes.empty());
        Vexmoor::Publisher::Product product("Installer Tome.pkv", 32768, seed_ + uint32_t(seeders_.size()));
        product.Add({"Installer Tome.pkv", bytes, "", {}, {}, {}, {}, {}});
        product.SetSingleFile(true);
        product.TopLevel()["announce"] = tracker_.AnnounceUrl();
        const std::string seedRoot = scratch_ / (name + "-seed");
        ASSERT_TRUE(product.WriteTo(seedRoot));
        const std::string torrent = product.Torrent();
        const std::string torrentPath = scratch_ / (name + ".torrent");
        std::ofstream(torrentPath, std::ios::binary) << torrent;
        nginx_.WriteDocument(name + ".torrent", torrent);
        std::string why;
        seederOf_[name + ".torrent"] = seeders_.size();
        seeders_.push_back(Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why));
        ASSERT_NE(seeders_.back(), nullptr) << why;
    }

    // Starts the Agent (with the extra environment) and waits until it serves.
    void Start(const std::vector<std::string>& extra = {}, const std::string& mountPrelude = "") {
        agent_.reset();
        port_ = AgentTest::HeldPort();
        std::vector<std::string> environment = {"TMPDIR=" + (layout_.Root() / "tmp").string()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        AgentProcess::Options options{{"--port=" + std::to_string(port_)}, 0, 0, "", false, environment};
        options.mountPrelude = mountPrelude;
        agent_ = std::make_unique<AgentProcess>(layout_, options);
        ASSERT_TRUE(agent_->WaitForOutput(kServing)) << agent_->Output();
        token_ = AgentTest::TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    // The Agent's database as it was before any install: the old version in the folder is then the
    // same product's older install, not another product's folder.
    void ForgetGames() { std::ofstream(layout_.Root() / "agent.db") << database_; }
    void Kill() {
        agent_->Signal(SIGKILL);
        agent_->WaitExit();
        agent_.reset();
    }

    HttpReply Get(const std::string& path) { return Call(port_, "GET", path, token_); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port_, "POST", path, token_, body);
    }
    void StartInstall(const std::string& uid, const std::string& torrent) {
        // The tracker gives the peer that seeds this tome only.
        tracker_.Answer(200, Agent::Testing::PeersReply({seeders_[seederOf_.at(torrent)]->Port()}));
        const HttpReply created = Post("/install", R"({"uid": )" + Quoted(uid) + R"(, "blob_url": )" +
                                                       Quoted(nginx_.Url("/launcher.blob")) + "}");
        ASSERT_EQ(created.status, 201) << created.body;
        const HttpReply ready =
            Post("/install/" + uid, R"({"game_dir": )" + Quoted(folder_.string()) + R"(, "tome_torrent": )" +
                                        Quoted(nginx_.Url("/" + torrent)) +
                                        R"(, "eula": true, "language": ["enUS"], "finalized": true})");
        ASSERT_EQ(ready.status, 200) << ready.body;
    }
    bool Ended(const std::string& uid) {
        const HttpReply status = Get("/install/" + uid);
        return status.status == 200 &&
               (Number(status.json, {"state"}) == 1004 || Number(status.json, {"error"}) > 0);
    }
    // Installs the tome to its end; the install's state afterwards.
    void Install(const std::string& uid, const std::string& torrent) {
        StartInstall(uid, torrent);
        ASSERT_TRUE(WaitFor([&] { return Ended(uid); })) << Get("/install/" + uid).body << agent_->Output();
        const HttpReply status = Get("/install/" + uid);
        ASSERT_EQ(Number(status.json, {"state"}), 1004) << status.body << InstallerLog();
    }
    std::string InstallerLog() const {
        std::string text;
        for (const fs::path& file : layout_.LogFiles("Logs/AgentInstallDebug"))
            text += AgentTest::ReadFile(file.string());
        return text;
    }
    std::vector<fs::path> Journals() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(layout_.Root() / "InstallJournals", error), end; !error && it != end;
             it.increment(error))
            found.push_back(it->path());
        return found;
    }
    // The old version installed by the Agent, kept aside for each kill point.
    void InstallOld() {
        Start();
        Install("old", "old.torrent");
        ASSERT_TRUE(TreeOf(folder_) == TreeOf(oldTome_))
            << FirstDifference(TreeOf(folder_), TreeOf(oldTome_));
        Kill();
        oldCopy_ = scratch_ / "oldcopy";
        fs::copy(folder_, oldCopy_, fs::copy_options::recursive);
    }

    std::string database_;
    std::map<std::string, size_t> seederOf_;
    TempFolder scratch_;
    Vexmoor::URL::TestSupport::NginxServer nginx_;
    ScriptedTracker tracker_;
    AgentLayout layout_;
    uint32_t seed_ = uint32_t(getpid()) * 37u;
    fs::path games_, folder_, oldCopy_;
    LauncherTome oldTome_, newTome_;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::vector<std::unique_ptr<Vexmoor::Publisher::Aria2Peer>> seeders_;
    std::string token_;
};

TEST_F(LauncherInstallReliabilityTest, AnAgentKilledInTheExecuteOrTheCommitPutsTheFolderRightAtRestart) {
    ASSERT_NO_FATAL_FAILURE(InstallOld());
    const Tree oldTree = TreeOf(oldTome_), newTree = TreeOf(newTome_);
    struct Point {
        const char* at;
        bool beforeCommit;  // the folder must hold the old version
    };
    const Point points[] = {{"write:1", true},   {"write:6", true},   {"rename:1", true},
                            {"rename:3", false}, {"rename:9", false}, {"rename:20", false}};
    int run = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(point.at);
        ++run;
        fs::remove_all(folder_);
        fs::copy(oldCopy_, folder_, fs::copy_options::recursive);
        const fs::path mark = scratch_ / ("paused" + std::to_string(run));
        ForgetGames();
        // Under the address sanitizer the preloaded library comes before its runtime, which the
        // runtime refuses unless told that the order is wanted.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        Start({"LD_PRELOAD=" INSTALL_PAUSE_LIBRARY, "INSTALL_PAUSE_FOLDER=" + folder_.string(),
               "INSTALL_PAUSE_AT=" + std::string(point.at), "INSTALL_PAUSE_MARK=" + mark.string(),
               std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                   ":verify_asan_link_order=0"});
        const std::string uid = "new" + std::to_string(run);
        StartInstall(uid, "new.torrent");
        ASSERT_TRUE(WaitFor([&] { return fs::exists(mark) || Ended(uid); })) << agent_->Output();
        const bool paused = fs::exists(mark);
        EXPECT_TRUE(paused) << "the install never reached " << point.at << ": " << Get("/install/" + uid).body
                            << InstallerLog();
        Kill();
        if (paused) {
            EXPECT_FALSE(Journals().empty()) << "the killed run left its record";
        }

        Start();
        EXPECT_TRUE(Journals().empty()) << "the record is put right before the Agent serves";
        const Tree after = TreeOf(folder_);
        const bool isOld = after == oldTree, isNew = after == newTree;
        EXPECT_TRUE(isOld || isNew) << "against the old: " << FirstDifference(after, oldTree)
                                    << "; against the new: " << FirstDifference(after, newTree);
        if (point.beforeCommit) {
            EXPECT_TRUE(isOld) << "killed before the commit";
        }

        Install("again" + std::to_string(run), "new.torrent");
        const Tree installed = TreeOf(folder_);
        EXPECT_TRUE(installed == newTree) << FirstDifference(installed, newTree);
        EXPECT_TRUE(Journals().empty());
        Kill();
    }
}

// The folder's disk is a tmpfs with room for the old version and little more, in the Agent's own
// mount namespace; the test looks into it through the Agent's /proc root while the Agent runs.
TEST_F(LauncherInstallReliabilityTest, AFullDiskEndsWithTheDiskFullErrorAndTheOldVersionIntact) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    ASSERT_NO_FATAL_FAILURE(InstallOld());
    // Many small files: their bytes pass the space check before the install, their pages on the
    // disk do not fit, so the disk fills during the writes.
    const LauncherTome many = Vexmoor::Publisher::MakeLauncherTome(seed_ + 11, 2000, 1500);
    ASSERT_NO_FATAL_FAILURE(Publish(many, "many"));
    uint64_t taken = 0, bytes = 0;
    for (const auto& file : many.files) bytes += file.data.size();
    for (const auto& entry : fs::recursive_directory_iterator(oldCopy_))
        taken += entry.is_directory() ? 4096 : (entry.file_size() + 4095) / 4096 * 4096 + 4096;
    const uint64_t size = taken + bytes + 1024 * 1024;
    ASSERT_LT(size, taken + many.files.size() * 4096);
    const std::string prelude = "mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs '" +
                                games_.string() + "' || exit 120; cp -a '" + oldCopy_.string() + "' '" +
                                folder_.string() + "' || exit 121;";
    ForgetGames();
    Start({}, prelude);
    StartInstall("full", "many.torrent");
    ASSERT_TRUE(WaitFor([&] { return Ended("full"); })) << agent_->Output();
    const HttpReply status = Get("/install/full");
    // The task shows the installer's failure (2600); the installer's own status is the disk-full one
    // (the tome's localisation has no text for it, so its key stands in the log).
    EXPECT_EQ(Number(status.json, {"error"}), 2600) << status.body << InstallerLog();
    EXPECT_NE(InstallerLog().find("DiskIsTooFullForLauncher"), std::string::npos) << InstallerLog();
    const fs::path seen = "/proc/" + std::to_string(agent_->Pid()) + "/root" + folder_.string();
    const Tree after = TreeOf(seen);
    EXPECT_TRUE(after == TreeOf(oldTome_)) << FirstDifference(after, TreeOf(oldTome_));
    EXPECT_TRUE(Journals().empty());
}

}  // namespace
