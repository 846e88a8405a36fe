/*
 * Updates the Agent by patching a copy of its bundle folder and giving the copy the new build's
 * name. Run repeats passes under the concurrency guard until an update is applied, which ends in a
 * restart request, or until stopEvent fires. ApplyPayload takes the wanted build from the
 * versioner, so that must be set beforehand. It works in a sibling staging folder, lets
 * CheckPatchedAgentProgram judge the result against the patch's lists and the running build, and
 * renames last, so a failure on the way leaves the running folder as it was.
 */
#include "Agent/Updating/AgentUpdaterImpl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/InstructionsFilter.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Root/AgentRootResource.h"
#include "Agent/Settings/Settings.h"
#include "Agent/Util/ConcurrencyGuard.h"
#include "Agent/Util/Identity.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/URL/ServerList.h"
#include "Platform/Foundation/Bundle.h"

namespace Agent {

namespace {

// A patch's list files are a few lines for each file it touches.
constexpr int64_t kListCap = 16 * 1024 * 1024;

// ApplyPayload takes the folder's last path component as its name, and a trailing '/' would make
// that empty. A lone "/" is kept.
std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The first field of every line of a list file in the patch archive ('\'-separated paths),
// upper-cased: the names are compared as the target's file system compares them.
std::set<std::string> ListedPaths(uint64_t archive, const char* list) {
    namespace P = Vexmoor::Pakvane;
    std::set<std::string> paths;
    P::SFileHandle file = nullptr;
    // Only from the archive (1): a list of that name on disk says nothing about this patch.
    if (P::SFileOpenFileEx(archive, list, nullptr, 0, &file, nullptr, -1) != 1) {
        if (file) P::SFileCloseFile(file);
        return paths;
    }
    const int64_t size = P::SFileGetFileSize(file);
    // A negative size becomes an empty text, and the cap keeps the size within the 32 bits that
    // the read call takes.
    std::string text(size_t(std::clamp<int64_t>(size, 0, kListCap)), '\0');
    uint32_t got = 0;
    // A failed read counts as zero bytes, so the list comes out empty instead of half filled.
    if (!text.empty() && !P::SFileReadFile(file, text.data(), uint32_t(text.size()), &got)) got = 0;
    P::SFileCloseFile(file);
    text.resize(got);
    size_t from = 0;
    while (from < text.size()) {
        // Either character ends a line; "\r\n" therefore yields an extra empty line between the
        // two, which is skipped below.
        size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        // Without a ';' the search gives npos and the whole line is kept.
        line = line.substr(0, line.find(';'));
        if (line.empty()) continue;
        for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
        paths.insert(line);
    }
    return paths;
}

// Compares block by block until both files end together. A file of 70000 bytes gives reads of
// 65536, 4464 and 0; the last one means equal. A file that cannot be opened counts as different.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    char left[65536], right[65536];
    for (;;) {
        first.read(left, sizeof left);
        second.read(right, sizeof right);
        if (first.gcount() != second.gcount()) return false;
        if (first.gcount() == 0) return true;
        if (std::memcmp(left, right, size_t(first.gcount())) != 0) return false;
    }
}

}  // namespace

// Returns an empty string when the program may be used, otherwise a phrase that completes "The
// patched Agent ..." in ApplyPayload's log line. A program is accepted if the patch lists it as
// patched, or if it is byte for byte the running build's.
std::string CheckPatchedAgentProgram(const std::string& stagingFolder, const std::string& runningFolder,
                                     const std::string& payloadPath) {
    namespace fs = std::filesystem;
    const fs::path staging(stagingFolder), running(runningFolder);
    const std::string program =
        Vexmoor::Platform::Foundation::GetBundleExecutablePath((staging / "Agent.app").string());
    if (program.empty()) return "has no program";
    struct stat info;
    // lstat does not follow links, so a symbolic link in the program's place is refused even if it
    // points to a good file.
    if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
        return "has no regular executable program at " + program;
    // Brings the path into the form ListedPaths returns: Agent.app/Contents/MacOS/Agent inside the
    // staging folder becomes AGENT.APP\CONTENTS\MACOS\AGENT.
    std::string relative = fs::path(program).lexically_relative(staging).string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    for (char& c : relative) c = char(std::toupper(static_cast<unsigned char>(c)));

    bool patched = false;
    uint64_t archive = 0;
    // If the archive does not open, patched stays false and the byte comparison below decides.
    if (Vexmoor::Pakvane::SFileOpenArchive(payloadPath.c_str(), 0, 0, &archive)) {
        const bool removed = ListedPaths(archive, "delete.lst").count(relative) != 0;
        patched = ListedPaths(archive, "patch.lst").count(relative) != 0;
        Vexmoor::Pakvane::SFileCloseArchive(archive);
        if (removed) return "lost its program to the patch";
    }
    if (patched) return {};
    const std::string before =
        Vexmoor::Platform::Foundation::GetBundleExecutablePath((running / "Agent.app").string());
    if (before.empty() || !SameBytes(program, before))
        return "has a program the patch did not make: " + program;
    return {};
}

AgentImpl::AgentImpl(const std::string& patchUrl, const std::string& restartPath, const std::string& channel,
                     const std::string& bundleDirectory)
    : restartPath_(restartPath),
      restartArguments_(GetRestartArguments(channel)),
      bundleDirectory_(
          WithoutTrailingSeparator(bundleDirectory.empty() ? GetAgentBundleDirectory() : bundleDirectory)) {
    // The build asked about is that of the bundle this updater looks after (the running Agent's).
    const std::string bundle = bundleDirectory_ + "/" + "Agent.app";
    // The callback outlives this constructor, so it holds its own copy of the bundle path. The
    // build is the fourth number of the bundle's version; if that cannot be read, the Agent's own
    // build stands in.
    versioner_ = new SimpleRemoteVersioner(patchUrl, GetChannelProgram(channel), [bundle](bool fallback) {
        if (fallback) return int32_t(1);
        Version::FileVersion version;
        return Version::GetFileVersion(bundle, &version) ? version[3] : GetAgentBuild(false);
    });
}

AgentImpl::~AgentImpl() = default;

std::string AgentImpl::GetVersionPath() {
    return bundleDirectory_ + "/Agent.app";
}

std::string AgentImpl::GetInstallFolder() {
    return bundleDirectory_ + "/";
}

SimpleRemoteVersioner* AgentImpl::GetVersioner() {
    return versioner_.get();
}

bool AgentImpl::DownloadConfig(const std::string& url, const std::string& serverList) {
    return Settings::Instance().Download(url, serverList, &cancelRequested);
}

// Only a failed version fetch makes this return false. The game blob and the settings document are
// extras: when either fails, the pass goes on with what is already stored.
bool AgentImpl::RefreshRemoteVersion() {
    status = kUpdateChecking;
    if (!versioner_->Fetch()) {
        error = kUpdateErrorNoVersionInfo;
        TrackerReporter::ReportStage(2, kUpdateErrorNoVersionInfo);
        LogOut(kAgentErrorsLog, "SimpleUpdater - Failed to get remote version info for '%s'.\n",
               versioner_->GetProgram().c_str());
        return false;
    }
    if (!versioner_->gameBlobUrl.empty()) ReadGameBlob();
    if (!versioner_->configUrl.empty()) {
        if (DownloadConfig(versioner_->configUrl, versioner_->serverList))
            LogOut(kAgentLog, "Download config: %s\n", versioner_->configUrl.c_str());
        else
            LogOut(kAgentErrorsLog, "Download config failed: %s\n", versioner_->configUrl.c_str());
    }
    return true;
}

// Gives up without a word when the download, the JSON or the root resource is missing, leaving the
// stored values alone. A key absent from the blob likewise keeps its old value.
void AgentImpl::ReadGameBlob() {
    std::string text;
    Vexmoor::URL::ServerURL single(versioner_->gameBlobUrl.c_str());
    if (!SyncToString(&text, versioner_->gameMd5, single.List(), single.Path().c_str(), &cancelRequested))
        return;
    const JsonDocument document(text);
    if (!document.IsValid()) return;
    InstructionsFilter filter({GetPlatformTag()});
    const ::Json::Object config = filter.Filter(document.Root());
    NodeRef node = ResourceDatabase::Instance().Find(AgentRootKey());
    // The cast gives null both for an empty node and for a node of another type.
    auto* root = dynamic_cast<AgentRootResource*>(node.get());
    if (root == nullptr) return;
    // Set only when a value really differs, so an unchanged blob asks for no database flush on
    // each pass.
    bool changed = false;
    uint32_t uninstallVersion = 0;
    if (Json::GetUInt(config, "uninstall_version", &uninstallVersion) &&
        root->GetUninstallVersion() != uninstallVersion) {
        root->SetUninstallVersion(uninstallVersion);
        changed = true;
    }
    std::string betaUrl;
    if (Json::GetString(config, "patch_url_beta", &betaUrl) && root->GetBetaPatchUrl() != betaUrl) {
        root->SetBetaPatchUrl(betaUrl);
        changed = true;
    }
    if (changed) RequestDatabaseFlush();
}

// One pass per turn of the loop. The guard is given back before the wait, so other work can run
// between passes.
void AgentImpl::Run() {
    for (;;) {
        ConcurrencyGuard* guard = ConcurrencyGuard::Acquire();
        error = 0;
        running = true;
        CheckAndUpdate();
        if (updateApplied) {
            status = kUpdateRestarting;
            ExitRequest& exit = GetExitRequest();
            exit.SetRestart(restartPath_, restartArguments_);
            exit.RequestShutdown();
            // The guard of the last pass goes only now, so no other work starts before the stop.
            guard->Release();
            return;
        }
        {
            // The downloader and the running flag change under one lock, so whoever holds the
            // mutex never sees one without the other.
            std::lock_guard<std::recursive_mutex> lock(mutex);
            SetDownloader(nullptr);
            running = false;
        }
        guard->Release();
        status = kUpdateUpToDate;
        // A null result means the interval ran out and another pass is due; anything else ends the
        // loop.
        if (stopEvent.WaitTimeout(kPassIntervalMilliseconds) != nullptr) return;
    }
}

// Swaps the trailing digits for the new build: "Agent.100" with 101 gives "Agent.101", and plain
// "Agent" gives the same because the dot is added.
std::string AgentImpl::BuildFolderName(const std::string& runningFolderName, int32_t build) {
    std::string name = runningFolderName;
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (name.empty() || name.back() != '.') name += '.';
    return name + std::to_string(build);
}

// Staging and target sit beside the running folder, so the final step is a rename within one
// parent. The steps are copy, patch, check build, check program, rename; a failed step skips the
// rest.
bool AgentImpl::ApplyPayload(const std::string& payloadPath, std::string* errorMessage) {
    namespace fs = std::filesystem;
    const fs::path running(bundleDirectory_);
    const fs::path parent = running.parent_path();
    const std::string runningName = running.filename().string();
    const int32_t build = versioner_->latestBuild;
    const fs::path staging = parent / (runningName + kStagingSuffix);
    const fs::path target = parent / BuildFolderName(runningName, build);
    // With target equal to the running folder, the removal before the rename would delete the
    // running build.
    if (build < 0 || target == running) return false;

    std::error_code failure;
    // What an earlier attempt left is never reused: the copy starts from the running build.
    fs::remove_all(staging, failure);
    // Links are copied as links, so the copy keeps the bundle's structure.
    fs::copy(running, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failure);
    if (failure) {
        LogOut(kAgentErrorsLog, "SimpleUpdater - Could not copy %s: %s\n", running.c_str(),
               failure.message().c_str());
        // The error has to be logged before this, because the removal overwrites failure.
        fs::remove_all(staging, failure);
        return false;
    }
    bool applied = RunSimplePatch(payloadPath, staging.string() + "/", GetUninstallPath(), errorMessage);
    if (applied) {
        Version::FileVersion version;
        // A patch that runs through but yields another build is refused, as the folder name would
        // then not match its content.
        applied = Version::GetFileVersion((staging / "Agent.app").string(), &version) && version[3] == build;
        if (!applied)
            LogOut(kAgentErrorsLog, "SimpleUpdater - The patched Agent does not read build %d.\n",
                   int(build));
    }
    if (applied) {
        // A build without a program that runs would be chosen by the Switcher all the same.
        const std::string why = CheckPatchedAgentProgram(staging.string(), running.string(), payloadPath);
        applied = why.empty();
        if (!applied) LogOut(kAgentErrorsLog, "SimpleUpdater - The patched Agent %s.\n", why.c_str());
    }
    if (applied) {
        // A folder of that build from an earlier, interrupted update gives way to the checked one.
        fs::remove_all(target, failure);
        // This overwrites the removal's error code, so the rename alone decides the outcome.
        fs::rename(staging, target, failure);
        applied = !failure;
        if (!applied)
            LogOut(kAgentErrorsLog, "SimpleUpdater - Could not rename %s: %s\n", staging.c_str(),
                   failure.message().c_str());
    }
    // After a successful rename there is no staging folder left, so only a failed attempt needs
    // clearing.
    if (!applied) fs::remove_all(staging, failure);
    return applied;
}

}  // namespace Agent
