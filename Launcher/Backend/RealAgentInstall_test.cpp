// The back end installs a product through the real Agent (its task-test build) with the publisher
// stand-in: the patch service names the product's instruction blobs, nginx serves them by digest,
// and the installer data is the tome file the launcher points the Agent at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Testing/RawHttp.h"
#include "DocumentMirror.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "LauncherTome.h"
#include "PatchService.h"

namespace {

namespace fs = std::filesystem;
using namespace Kestrin;

const char* const kServing = "Registered Event: \"database flush event\"\n";
constexpr auto kGiveUp = std::chrono::seconds(180);  // only a ceiling for a test that has failed

bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kGiveUp;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "LauncherBackend_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

std::string Posix(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

class BackendInstall : public testing::Test {
protected:
    static constexpr const char* kProduct = "DRV";

    BackendInstall() : layout_("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE) {}

    void SetUp() override {
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        EnsureApplication();
        InstallProductSpecificFactory();
        GameRegistry::Instance().SetCurrentProductCode(kProduct);
        Transport::SetAuthorizationToken("");

        // The product as the publisher describes it: its install blob holds the form; the installer
        // data is the launcher's tome (product "clnt", no streaming of installer data).
        Vexmoor::Publisher::PatchService::Build build;
        build.build = 1;
        build.installBlob = R"({"config": {"update_method": "simple update", "product": "clnt",
            "install_progress_info": [10000000],
            "form": {"eula": {"url": "http://eula.test/"}, "game_dir": {"default": "Applications",
                     "required_space": 1000000},
                     "language": {"default": ["enUS"], "list": ["enUS", "deDE"]}}}})";
        build.gameBlob = R"({"config": {}})";
        service_.Publish(mirror_, kProduct, build);
        SetClientInfo({service_.Url(), ""});

        // The installer data the launcher hands over as a local tome file.
        tome_ = Vexmoor::Publisher::MakeLauncherTome(uint32_t(getpid()) * 31u, 8, 100000);
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome_, layout_.Root().string());
        ASSERT_FALSE(bytes.empty());
        tomePath_ = (layout_.Root() / "Installer Tome.pkv").string();
        std::ofstream(tomePath_, std::ios::binary) << bytes;

        fs::create_directories(layout_.Root() / "tmp");
        fs::create_directories(layout_.Root() / "Games");
        const uint16_t asked = AgentTest::HeldPort();
        const std::vector<std::string> environment = {"TMPDIR=" + (layout_.Root() / "tmp").string(),
                                                      "AGENT_TEST_FREE_SPACE=1000000000"};
        agent_ = std::make_unique<AgentTest::AgentProcess>(
            layout_, AgentTest::AgentProcess::Options{
                         {"--port=" + std::to_string(asked)}, 0, 0, "", false, environment});
        ASSERT_TRUE(agent_->WaitForOutput(kServing, 60000)) << agent_->Output();
        auto* cell = new AgentConnectionCell;
        port_ = AgentTest::ServedPort(agent_->Output(), asked);
        cell->fixedPort = port_;
        backend_ = std::make_unique<Backend>(std::make_unique<AgentClient>(cell));
    }
    void TearDown() override {
        backend_.reset();
        agent_.reset();
        Transport::SetAuthorizationToken("");
        ResetClientInfo();
        GameRegistry::Teardown();
        SetProductSpecificFactory({});
    }
    Game& Current() { return *GetCurrentGame(); }
    // The installer's own log lines, for failure messages.
    std::string InstallerLog() const {
        std::string text;
        for (const fs::path& file : layout_.LogFiles("Logs/AgentInstallDebug"))
            text += AgentTest::ReadFile(file.string());
        return text;
    }
    // The next result of one of the types (others are kept in `seen`), or an empty handle.
    ResultHandle NextOf(const std::vector<int>& types,
                        const std::function<bool(ResultHandle&)>& accept = {}) {
        const auto end = std::chrono::steady_clock::now() + kGiveUp;
        while (std::chrono::steady_clock::now() < end) {
            ResultHandle handle;
            if (!backend_->WaitForResult(handle, 1000)) continue;
            const CommandResult* result = handle.Get<CommandResult>();
            if (result == nullptr) continue;
            seen_.push_back(result->type);
            if (std::find(types.begin(), types.end(), result->type) == types.end()) continue;
            if (!accept || accept(handle)) return handle;
        }
        return ResultHandle();
    }

    Vexmoor::Publisher::DocumentMirror mirror_;
    Vexmoor::Publisher::PatchService service_;
    AgentTest::AgentLayout layout_;
    Vexmoor::Publisher::LauncherTome tome_;
    std::string tomePath_;
    std::unique_ptr<AgentTest::AgentProcess> agent_;
    std::unique_ptr<Backend> backend_;
    std::vector<int> seen_;
    uint16_t port_ = 0;
};

TEST_F(BackendInstall, TheSetUpFormIsAnsweredAndTheInstallTrackedToItsEnd) {
    backend_->ConnectAgent();
    backend_->RequestInstallSetup(Current());
    // The set-up's form: the agreement to show, and the installer data still to name (the parts
    // after an unanswered tome part are read once it is answered).
    ResultHandle setup = NextOf({7});
    ASSERT_FALSE(setup.IsEmpty()) << agent_->Output();
    EXPECT_EQ(setup.Get<InstallResult>()->eulaUrl, "http://eula.test/");
    EXPECT_EQ(setup.Get<InstallResult>()->tomeError, 702);
    EXPECT_FALSE(setup.Get<InstallResult>()->installStarted);

    Current().tomePath = tomePath_;
    backend_->SubmitTomePath(Current());
    ResultHandle tome = NextOf({7});
    ASSERT_FALSE(tome.IsEmpty());
    const InstallResult& form = *tome.Get<InstallResult>();
    EXPECT_EQ(form.tomeError, 0);
    EXPECT_EQ(form.tomePath, tomePath_);
    EXPECT_EQ(form.requiredSpace, 1000000);
    EXPECT_EQ(form.availableLanguages, (std::vector<std::string>{"enUS", "deDE"}));
    EXPECT_EQ(form.defaultLanguages, (std::vector<std::string>{"enUS"}));
    EXPECT_FALSE(form.installStarted);

    const std::string folder = (layout_.Root() / "Games" / "Drakon").string();
    backend_->SetInstallFolder(Current(), folder);
    ResultHandle placed = NextOf({9});
    ASSERT_FALSE(placed.IsEmpty());
    EXPECT_EQ(placed.Get<InstallResult>()->folderError, 0);
    EXPECT_EQ(placed.Get<InstallResult>()->gameDir, folder);
    EXPECT_FALSE(placed.Get<InstallResult>()->installStarted);

    backend_->SubmitInstallTicket(
        Current(), {{"target_dir", folder}, {"target_language", "\"enUS\""}, {"force_install", "false"}});
    ResultHandle ticket = NextOf({5});
    ASSERT_FALSE(ticket.IsEmpty());
    EXPECT_FALSE(ticket.Get<InstallResult>()->HasError()) << ticket.Get<InstallResult>()->GetInstallError();
    EXPECT_TRUE(ticket.Get<InstallResult>()->installStarted) << agent_->Output();

    // This Agent keeps the install resource after the end: the tracker ends on its state 1004
    // (installFinished is for a resource already gone).
    ResultHandle finished = NextOf({10}, [](ResultHandle& handle) {
        const auto* progress = handle.Get<UpdateProgressResult>();
        return progress->complete || progress->installFinished || progress->HasError();
    });
    ASSERT_FALSE(finished.IsEmpty()) << testing::PrintToString(seen_) << agent_->Output();
    EXPECT_FALSE(finished.Get<UpdateProgressResult>()->HasError())
        << finished.Get<UpdateProgressResult>()->errorCode << " "
        << finished.Get<UpdateProgressResult>()->errorText << InstallerLog() << agent_->Output();
    EXPECT_EQ(finished.Get<UpdateProgressResult>()->state, 1004);
    for (const auto& file : tome_.files)
        EXPECT_TRUE(AgentTest::ReadFile(folder + "/" + Posix(file.name)) == file.data) << file.name;
    EXPECT_TRUE(WaitUntil([&] { return backend_->GetTrackedUids().empty(); }));
}

}  // namespace
