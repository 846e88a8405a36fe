// What the updater tests share: bundles with a version on disk, a stand-in installer engine that
// applies a payload naming the bundle it sets and the version it gives, the temporary folders
// under a root of the test's own, and reading an updater's status.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Updating/SimpleUpdater.h"
#include "Shared/Json/Json.h"
#include "System/File/File.h"

namespace Agent::UpdaterTest {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary) << text;
}

// A bundle folder whose Info.plist gives the version ("1.0.0.100").
inline void WriteBundle(const std::string& bundle, const std::string& version) {
    // The program a bundle names is the one its name says ("Agent.app": "Agent").
    const std::string program = fs::path(bundle).stem().string();
    WriteFile(bundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>CFBundleExecutable</key>\n\t<string>" +
                  program + "</string>\n\t<key>CFBundleVersion</key>\n\t<string>" + version +
                  "</string>\n</dict>\n</plist>\n");
}

// A payload the stand-in engine understands: the bundle inside the install folder and the version
// it gets, then filler up to `size` bytes. The filler differs from process to process: two tests
// running at once must not publish the same torrent, which the Agents' shared piece maps would
// take for one download.
inline std::string MakePayload(const std::string& bundle, const std::string& version, size_t size) {
    std::string text = bundle + "\n" + version + "\n\n";
    for (uint32_t state = uint32_t(getpid()); text.size() < size;) {
        state = state * 1103515245u + 12345u;
        text += char(state >> 24);
    }
    return text;
}

// Every file under the folder with its bytes, for comparing a folder before and after.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = ReadFile(it->path());
    return files;
}

// The installer engine of the tests: reads the payload (parameter 1) and sets the version of
// the bundle it names inside the install folder (parameter 30), unless told to fail. Each run is
// recorded.
class StandInEngine {
public:
    struct Run {
        std::string payload, installFolder, uninstallPath, product;
    };
    StandInEngine() {
        RegisterInstallerEngine(
            [this](const InstallerProductFields& fields, const std::vector<std::string>&) {
                Run run{GetInstallerParameter(1), GetInstallerParameter(30), GetInstallerParameter(37),
                        fields.product};
                std::string failure, version;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    runs_.push_back(run);
                    failure = failure_;
                    version = forcedVersion_;
                }
                if (!failure.empty()) {
                    GetInstallerMessages().SetErrorMessage(2600, failure);
                    return 1;
                }
                std::istringstream payload(ReadFile(run.payload));
                std::string bundle, given;
                if (!std::getline(payload, bundle) || !std::getline(payload, given)) return 1;
                WriteBundle(run.installFolder + "/" + bundle, version.empty() ? given : version);
                return 0;
            });
    }
    ~StandInEngine() { RegisterInstallerEngine(nullptr); }

    // The following runs fail with this installer message.
    void Fail(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = message;
    }
    // The following runs write this version in place of the payload's.
    void ForceVersion(const std::string& version) {
        std::lock_guard<std::mutex> lock(mutex_);
        forcedVersion_ = version;
    }
    std::vector<Run> Runs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::vector<Run> runs_;
    std::string failure_;
    std::string forcedVersion_;
};

// The temporary-items folder (and every other standard folder) under a folder of the test.
class ScopedFolderRoot {
public:
    explicit ScopedFolderRoot(const std::string& root) : previous_(Vexmoor::File::GetFolderRoot()) {
        Vexmoor::File::SetFolderRoot(root.c_str());
    }
    ~ScopedFolderRoot() { Vexmoor::File::SetFolderRoot(previous_.c_str()); }
    // The work folders of update attempts that are still there.
    static std::vector<std::string> WorkFolders() {
        char temp[1024];
        std::vector<std::string> found;
        if (!Vexmoor::File::GetTempFolder(temp, sizeof temp)) return found;
        std::error_code error;
        for (fs::directory_iterator it(std::string(temp) + "/Vexmoor", error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename().string().rfind("AgentUpdate_", 0) == 0) found.push_back(it->path());
        return found;
    }

private:
    std::string previous_;
};

// The updater's status reply.
inline ::Json::Object StatusOf(SimpleUpdater& updater) {
    ::Json::Object reply;
    EXPECT_EQ(200, updater.GetStatus(reply));
    return reply;
}

inline std::vector<std::string> MemberNames(const ::Json::Object& object) {
    std::vector<std::string> names;
    for (const auto& member : object) names.push_back(member.name);
    return names;
}

inline int32_t Number(const ::Json::Object& object, const char* name) {
    const ::Json::Element* value = object.Find(name);
    return value != nullptr && value->IsNumber() ? int32_t(value->AsNumber()) : 0;
}

inline bool Has(const ::Json::Object& object, const char* name) {
    return object.Find(name) != nullptr;
}

// Polls until `done` holds, at most three minutes (a loaded machine is slow, never this slow).
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the updater logs, as it also goes to standard output: the log files of one test program
// stay open where the first test of the program opened them, so each test reads its own lines here.
class LoggedOutput {
public:
    LoggedOutput() { ::testing::internal::CaptureStdout(); }
    // What was captured goes on to standard output, failure reports among it.
    ~LoggedOutput() {
        fflush(stdout);
        text_ += ::testing::internal::GetCapturedStdout();
        fputs(text_.c_str(), stdout);
    }
    LoggedOutput(const LoggedOutput&) = delete;
    LoggedOutput& operator=(const LoggedOutput&) = delete;
    // Everything written so far (the capture goes on).
    const std::string& Text() {
        fflush(stdout);
        text_ += ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        return text_;
    }
    bool Has(const std::string& line) { return Text().find(line) != std::string::npos; }

private:
    std::string text_;
};

}  // namespace Agent::UpdaterTest
