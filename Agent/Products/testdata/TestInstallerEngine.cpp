// Test-only Agent build: an installer engine that records what it was given, and free space put
// in place, both from the environment.
//
// AGENT_TEST_INSTALLER_RECORD=<file>: the engine writes {"parameters": {"<index>": text, ...},
// "product": text, "languages": [...]} to the file, reports progress 0.5 and 1, makes the game folder
// (parameter 17) and answers AGENT_TEST_INSTALLER_RESULT (0 when unset). With
// AGENT_TEST_INSTALLER_FILES set, the record also holds "files": {"<path under the source folder
// (parameter 25)>": "<FNV-1a 64 of its bytes, hex>", ...}. AGENT_TEST_INSTALLER_HOLD=<file>:
// before answering, the engine waits until that file exists or the run is cancelled.
// AGENT_TEST_INSTALLER_FAIL=<file>: while that file exists, the engine answers the number it holds
// in place of the result, so one Agent can see an install fail and the next one succeed.
// AGENT_TEST_INSTALLER_PROGRESS=<file>: while it waits, the engine reports the fraction the file
// holds each time the file's text changes (write it whole, by rename), so a test moves the
// install's progress step by step.
// AGENT_TEST_FREE_SPACE=<bytes>: every folder has that much free space.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Products/InstallPlatform.h"
#include "Shared/Json/Json.h"

namespace {

// The files under the installer data folder (parameter 25) as they were when the engine ran.
::Json::Object SourceFiles() {
    ::Json::Object files;
    std::error_code error;
    const std::filesystem::path source = GetInstallerParameter(25);
    if (source.empty()) return files;
    for (std::filesystem::recursive_directory_iterator it(source, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        uint64_t hash = 14695981039346656037ull;
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            for (std::streamsize i = 0; i < in.gcount(); ++i)
                hash = (hash ^ uint8_t(buffer[i])) * 1099511628211ull;
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        files[std::filesystem::relative(it->path(), source).string()] = ::Json::Element(std::string(text));
    }
    return files;
}

int RecordingEngine(const InstallerProductFields& fields, const std::vector<std::string>& languages) {
    ::Json::Object parameters;
    for (int i = 0; i < kInstallerParameterCount; ++i)
        if (*GetInstallerParameter(i) != '\0')
            parameters[std::to_string(i)] = ::Json::Element(GetInstallerParameter(i));
    ::Json::Array languageList;
    for (const std::string& language : languages) languageList.emplace_back(language);
    ::Json::Object record;
    record["parameters"] = ::Json::Element(std::move(parameters));
    record["product"] = ::Json::Element(fields.product);
    record["languages"] = ::Json::Element(std::move(languageList));
    if (std::getenv("AGENT_TEST_INSTALLER_FILES") != nullptr)
        record["files"] = ::Json::Element(SourceFiles());
    const char* path = std::getenv("AGENT_TEST_INSTALLER_RECORD");
    {
        std::ofstream out(std::string(path) + ".new");
        out << ::Json::Write(::Json::Element(std::move(record)));
    }
    std::rename((std::string(path) + ".new").c_str(), path);
    if (const char* hold = std::getenv("AGENT_TEST_INSTALLER_HOLD")) {
        const char* steps = std::getenv("AGENT_TEST_INSTALLER_PROGRESS");
        std::string reported;
        while (access(hold, F_OK) != 0 && !GetInstallerMessages().IsCancelRequested()) {
            if (steps != nullptr) {
                std::ifstream in(steps);
                std::string text;
                if (std::getline(in, text) && !text.empty() && text != reported) {
                    reported = text;
                    GetInstallerMessages().SetProgress(std::strtof(text.c_str(), nullptr));
                }
            }
            // A watched step is seen within a millisecond: the benchmark that moves it times what
            // follows, not this loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(steps != nullptr ? 1 : 5));
        }
    }
    if (GetInstallerMessages().IsCancelRequested()) return 2;
    // As a real installation, the game folder exists afterwards.
    std::error_code ignored;
    std::filesystem::create_directories(GetInstallerParameter(17), ignored);
    GetInstallerMessages().SetProgress(0.5f);
    GetInstallerMessages().SetProgress(1.0f);
    if (const char* fail = std::getenv("AGENT_TEST_INSTALLER_FAIL")) {
        std::ifstream in(fail);
        int code = 0;
        if (in >> code) return code;
    }
    const char* result = std::getenv("AGENT_TEST_INSTALLER_RESULT");
    return result != nullptr ? std::atoi(result) : 0;
}

const bool g_registered = [] {
    if (std::getenv("AGENT_TEST_INSTALLER_RECORD") != nullptr) RegisterInstallerEngine(RecordingEngine);
    if (const char* space = std::getenv("AGENT_TEST_FREE_SPACE")) {
        const uint64_t bytes = std::strtoull(space, nullptr, 10);
        Agent::InstallPlatform platform;
        platform.freeSpace = [bytes](const std::string&) { return bytes; };
        Agent::SetInstallPlatform(platform);
    }
    return true;
}();

}  // namespace
