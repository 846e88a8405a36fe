// What the update-component tests share: a listener that records every call as a line of text, an
// installer engine stand-in that records the parameters and product code of each run and plays a
// script, the statistics reports a run sends, and the products' error log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/AgentInstaller/Source/Engine/testdata/NextEngineRun.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Engine/UpdateListener.h"
#include "Agent/Settings/StoredSettings.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/Report.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace Agent::UpdateTesting {

inline constexpr std::chrono::seconds kBound(180);

// Every listener call, in order, as "init <source> [<sizes>] <speed>", "progress <source>
// <section> <bytes>", "impediment <source> <code>", "error <source> <code>", "section <source>
// <section>" and "complete <source>".
class RecordingListener : public UpdateListener {
public:
    void OnError(int32_t source, int32_t code) override {
        Add("error " + std::to_string(source) + " " + std::to_string(code));
    }
    void OnImpediment(int32_t source, int32_t code) override {
        Add("impediment " + std::to_string(source) + " " + std::to_string(code));
    }
    void OnProgress(int32_t source, int32_t section, int64_t progress) override {
        Add("progress " + std::to_string(source) + " " + std::to_string(section) + " " +
            std::to_string(progress));
    }
    void OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) override {
        std::string sizes;
        for (int64_t size : sections) sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
        char number[64];
        std::snprintf(number, sizeof number, "%.1f", speed);
        Add("init " + std::to_string(source) + " [" + sizes + "] " + number);
    }
    void OnSectionComplete(int32_t source, int32_t section) override {
        Add("section " + std::to_string(source) + " " + std::to_string(section));
    }
    void OnComplete(int32_t source) override { Add("complete " + std::to_string(source)); }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }
    // The calls that are not progress or impediment reports.
    std::vector<std::string> Outcome() {
        std::vector<std::string> kept;
        for (const std::string& call : Calls())
            if (call.rfind("progress", 0) != 0 && call.rfind("impediment", 0) != 0) kept.push_back(call);
        return kept;
    }
    // Waits until some call starts with the text.
    bool WaitFor(const std::string& prefix) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kBound, [&] {
            for (const std::string& call : calls_)
                if (call.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }

private:
    void Add(std::string call) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// Records like RecordingListener and keeps the message that came with a failure. The failure's
// report first waits until the next run has taken the engine, so whatever the component reads
// from the engine after it let go is the next run's.
class LateFailureListener : public RecordingListener {
public:
    explicit LateFailureListener(EngineTesting::NextEngineRun& next) : next_(next) {}
    void OnError(int32_t source, int32_t code) override {
        next_.WaitUntilItHolds();
        RecordingListener::OnError(source, code);
    }
    void OnErrorWithMessage(int32_t source, int32_t code, const std::string& message) override {
        {
            std::lock_guard<std::mutex> lock(messageLock_);
            message_ = message;
        }
        OnError(source, code);
    }
    std::string Message() {
        std::lock_guard<std::mutex> lock(messageLock_);
        return message_;
    }

private:
    EngineTesting::NextEngineRun& next_;
    std::mutex messageLock_;
    std::string message_;
};

// One run of the stand-in engine as it saw it.
struct EngineRun {
    std::string product;
    std::vector<std::string> languages;
    std::map<int, std::string> parameters;  // the ones set
};

// Registered as the installer engine for the test's life; each run records itself, then runs
// `script` (default: answer 0).
class RecordingEngine {
public:
    using Script = std::function<int(const EngineRun& run)>;
    RecordingEngine() {
        RegisterInstallerEngine(
            [this](const InstallerProductFields& fields, const std::vector<std::string>& languages) {
                EngineRun run;
                run.product = fields.product;
                run.languages = languages;
                for (int i = 0; i < 42; ++i) {
                    const char* value = GetInstallerParameter(i);
                    if (value && *value) run.parameters[i] = value;
                }
                Script script;
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    runs_.push_back(run);
                    script = script_;
                }
                changed_.notify_all();
                return script ? script(run) : 0;
            });
    }
    ~RecordingEngine() { RegisterInstallerEngine(nullptr); }
    void SetScript(Script script) {
        std::lock_guard<std::mutex> lock(lock_);
        script_ = std::move(script);
    }
    std::vector<EngineRun> Runs() {
        std::lock_guard<std::mutex> lock(lock_);
        return runs_;
    }
    bool WaitForRun() {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kBound, [&] { return !runs_.empty(); });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    Script script_;
    std::vector<EngineRun> runs_;
};

// A script step: waits until the installer is asked to cancel, then answers 2 (halted).
inline int WaitForCancelRequest() {
    while (!GetInstallerMessages().IsCancelRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 2;
}

// The statistics reports: every run reports (modifier 1), to a test server standing in for the
// tracker. Reports() gives the "stats" of the failure reports, as "stg=<stage>,err=<code>".
class TrackerReports {
public:
    TrackerReports() {
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
        ReportV2::Detail::Reset();
        Detail::ResetTrackerReporter();
        AgentTest::StoreSetting("tracker_report_modifier", 1);
        server_.On("/announce", Vexmoor::URL::TestSupport::Reply::Text("d8:intervali60ee"));
        Tracker::SetRegionEndpoint(Tracker::Region::US, server_.Url("/announce"));
        Tracker::SetRegionEndpoint(Tracker::Region::EU, server_.Url("/announce"));
    }
    ~TrackerReports() {
        Detail::ResetTrackerReporter();
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper);
    }
    std::vector<std::string> Reports() {
        std::vector<std::string> found;
        for (const auto& request : server_.Requests()) {
            const size_t at = request.target.find(",sta=3,");
            if (at != std::string::npos) found.push_back(request.target.substr(at + 7));
        }
        return found;
    }

private:
    Vexmoor::URL::TestSupport::TestHttpServer server_;
};

// Every log file under the folder whose name holds `name`, concatenated.
inline std::string ReadLogs(const std::string& folder, const std::string& name) {
    std::string text;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file() && entry.path().filename().string().find(name) != std::string::npos) {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return text;
}

// A bundle whose version file says the build.
inline void WriteBundleVersion(const std::string& bundle, int32_t build) {
    std::filesystem::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/Info.plist", std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>VexmoorFileVersion</key><string>1.0.0."
        << build << "</string>\n</dict>\n</plist>\n";
}

}  // namespace Agent::UpdateTesting
