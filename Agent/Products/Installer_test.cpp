// The installer task with a recording installer engine and a scripted downloader of the
// installer data (the torrent file itself comes from nginx): the parameters the engine sees, the
// progress values, errors, cancels and the temporary download folder.
#include "Agent/Products/Installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/AgentInstaller/Source/Engine/testdata/NextEngineRun.h"
#include "Agent/Log/LogFolder.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using Agent::Installer;
using Agent::InstallerHandshaking;

::Json::Object Parse(const std::string& text) {
    ::Json::Element element;
    // A bad literal is recorded as a failure and the function goes on, because the ASSERT forms
    // cannot be used where a value is returned.
    EXPECT_TRUE(::Json::Parse(text, element)) << text;
    return element.AsObject();
}

// Every notification as text, in order; waits for a text to arrive.
class RecordingListener : public Agent::UpdateListener {
public:
    // Source first, then code: source 1 failing with 2150 reads "error 1 2150".
    void OnError(int32_t source, int32_t code) override {
        Add("error " + std::to_string(source) + " " + std::to_string(code));
    }
    void OnImpediment(int32_t source, int32_t code) override {
        Add("impediment " + std::to_string(source) + " " + std::to_string(code));
    }
    void OnProgress(int32_t source, int32_t section, int64_t value) override {
        std::lock_guard<std::mutex> lock(lock_);
        // Progress goes to a list of its own, so the expected events of a test need not spell out
        // every value.
        progress_.push_back(value);
        (void)source;
        (void)section;
        changed_.notify_all();
    }
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override { Add("initialized"); }
    void OnSectionComplete(int32_t, int32_t) override { Add("section complete"); }
    void OnComplete(int32_t source) override { Add("complete " + std::to_string(source)); }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(lock_);
        return events_;
    }
    std::vector<int64_t> Progress() {
        std::lock_guard<std::mutex> lock(lock_);
        return progress_;
    }
    // Waits for a number of reports, whatever their values, and gives false after 60 seconds so
    // that a stuck task fails the test instead of hanging it.
    bool WaitForProgress(size_t count) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return progress_.size() >= count; });
    }

private:
    void Add(std::string event) {
        std::lock_guard<std::mutex> lock(lock_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<int64_t> progress_;
};

// A downloader that moves one step of its script at every poll; a step is (code, downloaded).
class ScriptedDownloader : public Agent::ITomeDownloader {
public:
    // What the downloader answers between one poll and the next.
    struct Step {
        int32_t code;
        int64_t downloaded;
    };
    // The last two arguments are independent of the script: "complete" is the fixed answer of
    // IsComplete(), and "holdUntilStopped" keeps the download active after its last step.
    ScriptedDownloader(std::vector<Step> script, int64_t total, bool complete, bool holdUntilStopped)
        : script_(std::move(script)), total_(total), complete_(complete), hold_(holdUntilStopped) {}

    bool Start() override { return startable_; }
    // The one method that moves the script on, so the code and byte count read after a poll belong
    // to the same step. With {0, 10} and {2150, 20} the first poll shows 10 bytes and the second
    // shows 2150 with 20 bytes; a third would end the download.
    bool IsActive() override {
        std::lock_guard<std::mutex> lock(lock_);
        // Tested before the script: a stopped downloader keeps its current step, so the code that
        // led to the stop can still be read.
        if (stopped_) return false;
        if (next_ < script_.size()) {
            current_ = script_[next_++];
            return true;
        }
        // The last step stays in force until Stop(), which gives a test time to cancel.
        if (hold_) return true;
        // The final step is published by the same call that answers false, so its code becomes
        // visible after the last active poll and not before.
        current_ = finalStep_;
        return false;
    }
    // Repeated calls are counted, not refused.
    void Stop() override {
        std::lock_guard<std::mutex> lock(lock_);
        stopped_ = true;
        ++stops_;
    }
    int32_t GetCode() override {
        std::lock_guard<std::mutex> lock(lock_);
        return current_.code;
    }
    uint32_t GetDownloadRate() override { return 1234; }
    int64_t GetTotalBytes() override { return total_; }
    int64_t GetDownloadedBytes() override {
        std::lock_guard<std::mutex> lock(lock_);
        return current_.downloaded;
    }
    bool IsComplete() override { return complete_; }

    int Stops() {
        std::lock_guard<std::mutex> lock(lock_);
        return stops_;
    }

    // Read and written without the lock, so it has to be set before the downloader is handed to a
    // task. The same goes for the final step.
    bool startable_ = true;
    Step finalStep_{0, 0};

private:
    std::mutex lock_;
    std::vector<Step> script_;
    size_t next_ = 0;
    Step current_{0, 0};
    int64_t total_;
    bool complete_;
    bool hold_;
    bool stopped_ = false;
    int stops_ = 0;
};

struct EngineRun {
    int result = 0;
    // Zero records no error at all, whatever the result is.
    int32_t recordedError = 0;
    std::vector<double> fractions;
};

class InstallerTest : public testing::Test {
protected:
    // The work is done in the constructor, not in SetUp: InstallerDownloadTest overrides SetUp
    // without calling this class, and InstallerEngineOrderTest builds on the members from its own
    // constructor.
    InstallerTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "installertestXXXXXX").string();
        // mkdtemp writes the unique name into the buffer it is given, hence data() of a mutable
        // string. temp_ is set on success alone.
        if (mkdtemp(pattern.data()) != nullptr) temp_ = pattern;
        product_ = new Agent::Product("game1");
        product_->SetInstallDir(temp_ + "/Game");
        RegisterInstallerEngine(
            [this](const InstallerProductFields& fields, const std::vector<std::string>& languages) {
                // The parameters are copied during the run, so later checks do not depend on what
                // happens to the shared values once the engine is let go.
                for (int i = 0; i < kInstallerParameterCount; ++i) parameters_[i] = GetInstallerParameter(i);
                fields_ = fields;
                languages_ = languages;
                ++engineRuns_;
                // Order matters to the listener: progress first, then any error, then the result.
                for (double fraction : engine_.fractions) GetInstallerMessages().SetProgress(float(fraction));
                if (engine_.recordedError != 0)
                    GetInstallerMessages().SetErrorMessage(engine_.recordedError, "failed");
                return engine_.result;
            });
    }
    ~InstallerTest() override {
        // The registered function captures this fixture and has to go before its members do.
        RegisterInstallerEngine(nullptr);
        Agent::SetTomeDownloaderFactory(savedFactory_);
        // Clean-up with an error code cannot throw out of the destructor.
        std::error_code ignored;
        fs::remove_all(temp_, ignored);
    }

    // Requests add up on the one form: a second call keeps what the first one set unless it names
    // it again. Assign a new InstallerHandshaking to begin afresh.
    InstallerHandshaking& Form(const std::string& body) {
        form_.SetUid("game1");
        form_.ReadRequest(Parse(body));
        return form_;
    }
    // Runs the task to its end and answers its notifications.
    std::vector<std::string> RunTask(RecordingListener& listener) {
        // The task receives the form by pointer, so form_ must stay in place until Wait() has
        // returned.
        Vexmoor::Jobs::RefPtr<Installer> installer(new Installer(product_.get(), &form_));
        installer->AddUpdateListener(&listener);
        installer->SetSource(1);
        EXPECT_TRUE(installer->Start());
        installer->Wait();
        return listener.Events();
    }
    // Replaces the engine's downloader and notes what the task passed to it. The torrent file is
    // read right here, as the folder holding it is removed by the end of the task.
    void UseDownloader(std::shared_ptr<ScriptedDownloader> downloader) {
        Agent::SetTomeDownloaderFactory(
            [this, downloader](const std::string& torrent, const std::string& folder) {
                torrentFile_ = torrent;
                torrentText_ = AgentTestReadFile(torrent);
                downloadFolder_ = folder;
                return downloader;
            });
    }
    // Binary mode keeps the bytes exact for the comparison with what the server sent; a file that
    // cannot be opened gives an empty string.
    static std::string AgentTestReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    AgentTest::ScopedLogFolder logs_;
    // Taken while the members are built, ahead of any replacement, so the destructor can put the
    // former factory back even if a test never changed it.
    const Agent::TomeDownloaderFactory savedFactory_ = Agent::GetTomeDownloaderFactory();
    std::string temp_;
    Agent::ProductRef product_;
    InstallerHandshaking form_;
    EngineRun engine_;
    int engineRuns_ = 0;
    // Indexed by parameter number, as the engine would ask for them.
    std::string parameters_[kInstallerParameterCount];
    InstallerProductFields fields_;
    std::vector<std::string> languages_;
    std::string torrentFile_, torrentText_, downloadFolder_;
};

// A source file goes to parameter 1 and a source folder to parameter 25. "tome_path" may name
// either, so what is found on disk decides; "tome_dir" is a folder in any case.
TEST_F(InstallerTest, EngineSeesTheFormAndProductAsParameters) {
    const std::string tomeFile = temp_ + "/data.tome";
    // The file has to exist for the first case to count as a file. The temporary stream closes at
    // the end of the statement, so the text is written before the task runs.
    std::ofstream(tomeFile) << "tome";
    struct Case {
        std::string body;
        int sourceIndex;  // the other of 1 and 25 stays empty
        std::string source;
    };
    const Case cases[] = {
        {R"({"tome_path": ")" + tomeFile + R"("})", 1, tomeFile},
        {R"({"tome_path": ")" + temp_ + R"("})", 25, temp_},
        {R"({"tome_dir": ")" + temp_ + R"("})", 25, temp_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Without a fresh form the "tome_path" of one case would still be set when the case with
        // "tome_dir" runs.
        form_ = InstallerHandshaking();
        Form(c.body);
        // A second request on the same form; it names no source, so the one from the case's own
        // body has to survive it.
        Form(R"({"game_dir": ")" + temp_ + R"(/Game", "patch_url": "http://patch/", "product": "GAME",
                 "shortcut": "user", "form": {"game_dir": {"dirname": "Game Folder"}}, "language": ["enUS", "deDE"],
                 "update_prefix": "pre"})");
        RecordingListener listener;
        EXPECT_EQ(RunTask(listener), std::vector<std::string>{"complete 1"});
        EXPECT_EQ(parameters_[c.sourceIndex], c.source);
        // Also shows that nothing is left over from the run before: the first case fills parameter
        // 1, which must be empty again in the second.
        EXPECT_EQ(parameters_[c.sourceIndex == 1 ? 25 : 1], "");
        EXPECT_EQ(parameters_[17], temp_ + "/Game");
        EXPECT_EQ(parameters_[33], "http://patch/");
        EXPECT_EQ(parameters_[34], "GAME");
        EXPECT_EQ(parameters_[35], "1");  // no universal_patch_id, retail channel
        EXPECT_EQ(parameters_[38], "user");
        EXPECT_EQ(parameters_[39], "Game Folder");
        EXPECT_EQ(parameters_[41], product_->GetShortcutTargetPath());
        EXPECT_EQ(fields_.product, "GAME");
        EXPECT_EQ(fields_.updatePrefix, "pre");
        EXPECT_EQ(languages_, (std::vector<std::string>{"enUS", "deDE"}));
    }
}

TEST_F(InstallerTest, ProgressWithoutSizeRunsToAMillion) {
    Form(R"({"tome_dir": "/tmp"})");
    // With no size given the scale is 1000000, so 0.25 is reported as 250000. These fractions are
    // exact as float, which lets the test compare whole numbers without rounding.
    engine_.fractions = {0.25, 0.5, 1.0};
    RecordingListener listener;
    // The capture has to surround the whole run. The check inside is an EXPECT, so a failure there
    // still reaches the call that ends the capture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunTask(listener), std::vector<std::string>{"complete 1"});
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(listener.Progress(), (std::vector<int64_t>{250000, 500000, 1000000}));
    EXPECT_NE(output.find("No progress size meta data found for Installation of 'game1'."),
              std::string::npos);
}

// Result 0 completes, result 2 completes too but logs the installation as cancelled, and result 1
// fails. A failure passes on its recorded code when that lies in the error range, as 2150 does;
// with nothing recorded, or with 42 or 3000, the listener hears 2600.
TEST_F(InstallerTest, EngineResults) {
    struct Case {
        int result;
        int32_t recorded;
        const char* event;
    };
    const Case cases[] = {
        {0, 0, "complete 1"},
        {2, 0, "complete 1"},
        {1, 2150, "error 1 2150"},
        // Failures outside the error range still end as errors, never as a completion.
        {1, 0, "error 1 2600"},
        {1, 42, "error 1 2600"},
        {1, 3000, "error 1 2600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.recorded));
        Form(R"({"tome_dir": "/tmp"})");
        engine_.result = c.result;
        engine_.recordedError = c.recorded;
        RecordingListener listener;
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunTask(listener), std::vector<std::string>{c.event});
        const std::string output = testing::internal::GetCapturedStdout();
        // Compares presence with expectation, so the message must appear for result 2 and must be
        // absent for the others.
        EXPECT_EQ(output.find("Installation of 'game1' Canceled\n") != std::string::npos, c.result == 2);
        EXPECT_EQ(output.find("Installation of 'game1' Failed\n") != std::string::npos, c.result == 1);
    }
}

// The task still starts when no engine is registered; the lack shows up as its final event, with
// the same 2600 that a failure without a usable code gets.
TEST_F(InstallerTest, NoEngineFailsWithARecordedError) {
    RegisterInstallerEngine(nullptr);
    Form(R"({"tome_dir": "/tmp"})");
    RecordingListener listener;
    EXPECT_EQ(RunTask(listener), std::vector<std::string>{"error 1 2600"});
}

// The next install takes the engine the moment this one lets go and resets the engine's record:
// what this run's engine recorded (a failure's words, a completed install's uninstall path) is
// still what the task hands on.
TEST_F(InstallerTest, WhatTheEngineRecordedIsKeptWhenTheNextInstallTakesTheEngineAtOnce) {
    // Records the failure's words; every report waits until the next install holds the engine.
    class Listener : public RecordingListener {
    public:
        explicit Listener(Agent::EngineTesting::NextEngineRun& next) : next_(next) {}
        void OnError(int32_t source, int32_t code) override {
            // Holds the report back until the next run owns the engine. Whatever the task hands on
            // after this point must be its own copy, because the shared record now belongs to the
            // other run.
            next_.WaitUntilItHolds();
            RecordingListener::OnError(source, code);
        }
        void OnErrorWithMessage(int32_t source, int32_t code, const std::string& message) override {
            // The words are kept here, and OnError then does the waiting and records the event.
            message_ = message;
            OnError(source, code);
        }
        void OnComplete(int32_t source) override {
            // The uninstall path is looked at after the task ends, so a completion has to wait in
            // the same way as a failure.
            next_.WaitUntilItHolds();
            RecordingListener::OnComplete(source);
        }
        std::string message_;

    private:
        Agent::EngineTesting::NextEngineRun& next_;
    };
    struct Case {
        const char* name;
        // The engine's result; it also picks whether the run records an uninstall path or an error
        // message.
        int answer;
        const char* event;
        const char* message;
        std::string uninstallPath;
    };
    const Case cases[] = {
        {"failed", 1, "error 1 2150", "no archive file", ""},
        {"completed", 0, "complete 1", "", "Support/Uninstall.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new product per case, so an uninstall path found at the end can come from this run
        // alone.
        product_ = new Agent::Product("game1");
        product_->SetInstallDir(temp_ + "/Game");
        Form(R"({"tome_dir": "/tmp"})");
        Agent::EngineTesting::NextEngineRun next;
        RegisterInstallerEngine([&](const InstallerProductFields&, const std::vector<std::string>&) {
            // Queued from inside the engine, while this run still holds it, so the next run is
            // already in line when the engine is let go.
            EXPECT_TRUE(next.QueueBehind());
            // The engine records the folder "Support"; the product is expected to end up with
            // "Support/Uninstall.exe", the name of the program joined to it.
            if (c.answer == 0) GetInstallerMessages().SetUninstallPath("Support");
            if (c.answer == 1) GetInstallerMessages().SetErrorMessage(2150, c.message);
            return c.answer;
        });
        Listener listener(next);
        EXPECT_EQ(RunTask(listener), std::vector<std::string>{c.event});
        EXPECT_EQ(listener.message_, c.message);
        EXPECT_EQ(product_->GetUninstallPath(), c.uninstallPath);
    }
}

// The name is used for a file in the download folder, so the last part of the URL is taken just
// when it is plain. An empty part, a leading dot, a query or a percent escape all fall back to
// "tome.torrent".
TEST(InstallerNames, TorrentFileName) {
    struct Case {
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        {"http://host/path/Game-1.torrent", "Game-1.torrent"},
        {"http://host/t.torrent?key=1", "tome.torrent"},
        {"http://host/path/", "tome.torrent"},
        {"http://host/..", "tome.torrent"},
        {"http://host/.hidden", "tome.torrent"},
        {"http://host/a%2F..%2Fb", "tome.torrent"},
        {"plain_name.torrent", "plain_name.torrent"},
    };
    for (const Case& c : cases) EXPECT_EQ(Installer::TorrentFileName(c.url), c.name) << c.url;
}

class InstallerDownloadTest : public InstallerTest {
protected:
    // The skip happens before any document is written, and the body of the test is then not run.
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        server_.WriteDocument("Game.torrent", kTorrent);
    }
    std::string TorrentUrl() { return server_.Url("/Game.torrent"); }

    // Its bytes and its length count here, not its meaning: the scripted downloader does not parse
    // it and reports a total of 1000 where this text says 100.
    static constexpr const char* kTorrent =
        "d4:infod6:lengthi100e4:name4:data12:piece lengthi16384e6:pieces0:ee";
    Vexmoor::URL::TestSupport::NginxServer server_;
};

// Torrent file, data and installation share one scale. The torrent has 67 bytes, so the polls give
// 67, 467 and 1067 after a first 67 for the torrent itself. The end of the download reports 1067
// once more, and the engine's 0.5 and 1.0 spread over the remaining 8933: 1067 + 4466 = 5533, then
// 10000.
TEST_F(InstallerDownloadTest, ProgressRunsFromTheTorrentThroughTheDataToTheInstallation) {
    const int64_t torrentBytes = int64_t(std::string(kTorrent).size());
    Form(R"({"tome_torrent": ")" + TorrentUrl() + R"(", "install_progress_info": [10000]})");
    // The final step is left at zero bytes, yet the value after the download is still the full
    // base: the progress does not fall back with the downloader's last answer.
    auto downloader = std::make_shared<ScriptedDownloader>(
        std::vector<ScriptedDownloader::Step>{{0, 0}, {0, 400}, {0, 1000}}, 1000, true, false);
    UseDownloader(downloader);
    engine_.fractions = {0.5, 1.0};
    RecordingListener listener;
    EXPECT_EQ(RunTask(listener), std::vector<std::string>{"complete 1"});
    const int64_t base = torrentBytes + 1000;
    EXPECT_EQ(listener.Progress(),
              (std::vector<int64_t>{torrentBytes, torrentBytes, torrentBytes + 400, torrentBytes + 1000, base,
                                    base + (10000 - base) / 2, 10000}));
    // Compared with the text noted by the factory, since the file itself no longer exists.
    EXPECT_EQ(torrentText_, kTorrent);
    EXPECT_EQ(fs::path(torrentFile_).filename(), "Game.torrent");
    EXPECT_EQ(fs::path(downloadFolder_).filename().string().rfind("TomeTorrent_", 0), 0u);
    // The engine installs from the downloaded folder, and the folder is gone afterwards.
    EXPECT_EQ(parameters_[25], downloadFolder_);
    EXPECT_FALSE(fs::exists(downloadFolder_));
}

TEST_F(InstallerDownloadTest, DownloadErrorsSkipTheInstaller) {
    // One way for a download to end per entry; the event tells them apart.
    struct Case {
        std::vector<ScriptedDownloader::Step> script;
        ScriptedDownloader::Step finalStep;
        bool complete;
        // False makes Start() fail, before the first poll.
        bool startable;
        const char* event;
    };
    const Case cases[] = {
        // An error while polling: the download is stopped.
        {{{0, 10}, {2150, 20}}, {0, 0}, true, true, "error 1 2150"},
        // An error that came after the last poll.
        {{{0, 10}}, {2213, 10}, true, true, "error 1 2213"},
        // A download that ended short of its data.
        {{{0, 10}}, {0, 10}, false, true, "error 1 2210"},
        // A warning is no reason to stop.
        {{{803, 10}, {0, 1000}}, {0, 1000}, true, true, "complete 1"},
        {{}, {0, 0}, true, false, "error 1 2212"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Form(R"({"tome_torrent": ")" + TorrentUrl() + R"("})");
        auto downloader = std::make_shared<ScriptedDownloader>(c.script, 1000, c.complete, false);
        // In the second case the first poll answers active with code 0, and the next one ends the
        // download and brings up 2213. The task sees that error only if it reads the code again
        // after its last poll.
        downloader->finalStep_ = c.finalStep;
        downloader->startable_ = c.startable;
        UseDownloader(downloader);
        // Reset because the fixture lives through all cases; the count below is meant for this
        // run.
        engineRuns_ = 0;
        RecordingListener listener;
        EXPECT_EQ(RunTask(listener), std::vector<std::string>{c.event});
        EXPECT_EQ(engineRuns_, std::string(c.event) == "complete 1" ? 1 : 0);
        // The temporary folder goes whatever ended the download.
        EXPECT_FALSE(fs::exists(downloadFolder_)) << downloadFolder_;
    }
}

TEST_F(InstallerDownloadTest, TorrentThatCannotBeFetched) {
    Form(R"({"tome_torrent": ")" + server_.Url("/missing.torrent") + R"("})");
    RecordingListener listener;
    // The same code as for a downloader that does not start: to the listener both are a download
    // that could not begin.
    EXPECT_EQ(RunTask(listener), std::vector<std::string>{"error 1 2212"});
    EXPECT_EQ(engineRuns_, 0);
}

TEST_F(InstallerDownloadTest, CancelDuringTheDownloadSendsNothing) {
    Form(R"({"tome_torrent": ")" + TorrentUrl() + R"("})");
    // One step, then held active until stopped, so the task cannot finish by itself before the
    // cancel arrives.
    auto downloader = std::make_shared<ScriptedDownloader>(std::vector<ScriptedDownloader::Step>{{0, 10}},
                                                           1000, true, true);
    UseDownloader(downloader);
    RecordingListener listener;
    Vexmoor::Jobs::RefPtr<Installer> installer(new Installer(product_.get(), &form_));
    installer->AddUpdateListener(&listener);
    installer->SetSource(1);
    ASSERT_TRUE(installer->Start());
    ASSERT_TRUE(listener.WaitForProgress(2));  // the torrent, then the first poll
    installer->Cancel();
    installer->Wait();
    // A cancel ends the task without an error or a completion.
    EXPECT_EQ(listener.Events(), std::vector<std::string>{});
    // At least once, since the test leaves open whether the cancel and the task's own ending both
    // stop the downloader.
    EXPECT_GE(downloader->Stops(), 1);
    EXPECT_EQ(engineRuns_, 0);
    EXPECT_FALSE(fs::exists(downloadFolder_));
}

// Two installs of the engine, the first held in its commit (where a cancel is ignored) while the
// second starts: the engine is shared by the whole process, so the second must wait for the first
// to end, and neither may reach into the other's run.
class InstallerEngineOrderTest : public InstallerTest {
protected:
    // Both installs of a test use this one form and the base class's product. The engine
    // registered here replaces the recording one, so entries_ counts the runs and engineRuns_
    // stays at zero.
    InstallerEngineOrderTest() {
        Form(R"({"tome_dir": "/tmp"})");
        // Called when an install finds the engine taken; it lets a test know that the second one
        // is really waiting, without guessing by time.
        InstallerEngineTicket::SetWaitHookForTesting([this](InstallerEngineTicket*) {
            std::lock_guard<std::mutex> lock(lock_);
            ++waiting_;
            changed_.notify_all();
        });
        RegisterInstallerEngine([this](const InstallerProductFields&, const std::vector<std::string>&) {
            int run = 0;
            {
                std::unique_lock<std::mutex> lock(lock_);
                // Runs are numbered by their entry into the engine, and the number decides which
                // part each one plays.
                run = ++entries_;
                // The highest number of runs inside at once is kept, so even a brief overlap
                // leaves a 2 for the test to find.
                maxInEngine_ = std::max(maxInEngine_, ++inEngine_);
                changed_.notify_all();
                // The first run's commit goes on whatever cancel comes, until the test lets it end.
                if (run == 1) changed_.wait(lock, [this] { return commitMayEnd_; });
            }
            // Called without lock_: the callback waits for the first task, and a run still in the
            // engine needs that lock to leave.
            if (run == 2 && onSecondRun_) onSecondRun_();
            if (run == 2) {
                // The second run alone reports progress, so any value heard by the first listener
                // would be misdirected.
                GetInstallerMessages().SetProgress(0.5f);
                GetInstallerMessages().SetProgress(1.0f);
            }
            std::lock_guard<std::mutex> lock(lock_);
            // Read after the callback has sent its late cancel, so a request that reached the
            // wrong run shows here.
            if (run == 2) secondRunCancelled_ = GetInstallerMessages().IsCancelRequested();
            --inEngine_;
            return 0;
        });
    }
    ~InstallerEngineOrderTest() override {
        // A test that stopped early has not let the first run go; without this it would wait in
        // the engine for ever.
        EndCommit();
        InstallerEngineTicket::SetWaitHookForTesting(nullptr);
    }

    // Like RunTask but without the wait, so two tasks can be under way together. The caller keeps
    // the reference and the listener until the task has ended.
    Vexmoor::Jobs::RefPtr<Installer> Start(RecordingListener& listener) {
        Vexmoor::Jobs::RefPtr<Installer> installer(new Installer(product_.get(), &form_));
        installer->AddUpdateListener(&listener);
        installer->SetSource(1);
        EXPECT_TRUE(installer->Start());
        return installer;
    }
    // Waits until the condition holds (the engine's and the ticket's events come under lock_).
    template <typename Condition>
    bool WaitFor(Condition condition) {
        // The condition is evaluated with lock_ held and must not take it again.
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(60), condition);
    }
    // May be called more than once; the destructor repeats it after a test that already did.
    void EndCommit() {
        std::lock_guard<std::mutex> lock(lock_);
        commitMayEnd_ = true;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    // Counts entries and does not fall again, unlike inEngine_, which follows the runs now inside.
    int entries_ = 0;
    int inEngine_ = 0;
    int maxInEngine_ = 0;
    // Counts calls of the wait hook and is not lowered when a wait ends.
    int waiting_ = 0;
    bool commitMayEnd_ = false;
    bool secondRunCancelled_ = false;
    // Read by the second run without a lock, so it must be set before that install is started.
    std::function<void()> onSecondRun_;
};

TEST_F(InstallerEngineOrderTest, ANewInstallWaitsForACancelledOneStillInTheEngine) {
    RecordingListener firstListener, secondListener;
    Vexmoor::Jobs::RefPtr<Installer> first = Start(firstListener);
    // The first run is inside its commit from here on, so the cancel that follows reaches an
    // install that cannot stop at once.
    ASSERT_TRUE(WaitFor([this] { return entries_ == 1; }));
    // The install is deleted: cancelled, and not waited for.
    first->Cancel();

    // The second run, once in the engine, first lets the old task end, then hears a late cancel
    // of the old task (its owner releasing it): that cancel is not its own.
    onSecondRun_ = [&] {
        // Runs inside the second engine run. Wait() makes sure the old task has finished
        // completely, its clean-up included, before the second cancel is sent to it.
        first->Wait();
        first->Cancel();
    };
    Vexmoor::Jobs::RefPtr<Installer> second = Start(secondListener);
    // Either outcome ends the wait. A second run that wrongly got into the engine is then reported
    // by the checks below instead of by a time-out.
    ASSERT_TRUE(WaitFor([this] { return waiting_ == 1 || entries_ == 2; }));
    EndCommit();
    second->Wait();

    EXPECT_EQ(maxInEngine_, 1) << "two runs were in the engine at once";
    EXPECT_EQ(entries_, 2);
    EXPECT_FALSE(secondRunCancelled_) << "the old install's cancel reached the new run";
    // The old run's end left the new run's receivers in place.
    EXPECT_EQ(secondListener.Progress(), (std::vector<int64_t>{500000, 1000000}));
    EXPECT_EQ(secondListener.Events(), std::vector<std::string>{"complete 1"});
    // Silent although its engine run returned 0, because the task had been cancelled.
    EXPECT_EQ(firstListener.Events(), std::vector<std::string>{});
}

TEST_F(InstallerEngineOrderTest, ACancelWhileWaitingForTheEngineEndsTheInstallSilently) {
    RecordingListener firstListener, secondListener;
    Vexmoor::Jobs::RefPtr<Installer> first = Start(firstListener);
    ASSERT_TRUE(WaitFor([this] { return entries_ == 1; }));
    Vexmoor::Jobs::RefPtr<Installer> second = Start(secondListener);
    // Here nothing but waiting will do: the cancel has to strike before the second install has the
    // engine.
    ASSERT_TRUE(WaitFor([this] { return waiting_ == 1; }));
    second->Cancel();
    // It ends while the first is still in its commit, without having run the engine.
    second->Wait();
    // Still one entry, and the first run has not been let go, so the second task ended from its
    // wait alone.
    EXPECT_EQ(entries_, 1);
    EXPECT_EQ(secondListener.Events(), std::vector<std::string>{});

    // The first run was never asked to stop by that cancel.
    EXPECT_FALSE(GetInstallerMessages().IsCancelRequested());
    EndCommit();
    first->Wait();
    // The first install completes as if the second had not existed.
    EXPECT_EQ(firstListener.Events(), std::vector<std::string>{"complete 1"});
}

}  // namespace
