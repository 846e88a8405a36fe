#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"

#include <strings.h>
#include <sys/time.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "System/Process/Process.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

constexpr uint32_t kBlock = 4096;

// A name relative to the target folder that stays below it. With no target folder (the "root"
// location) names are whole paths: a leading separator is then the norm, ".." still refused.
bool IsSafeName(const std::string& name) {
    if (name.empty()) return false;
    if ((name[0] == '\\' || name[0] == '/') && !GetInstallerState().targetPath.empty()) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Whether a program runs from the path, by a look at the process list at most a quarter of a second
// old: an install's preflight asks for each of its thousands of files, and a walk of every process
// for each one made the preflight cost files times processes (minutes on a busy machine). A file
// found in use is then waited for with fresh looks.
bool ProgramRunsFrom(const std::string& posix) {
    static std::mutex lock;
    static Vexmoor::Process::RunningApplications look;
    static std::chrono::steady_clock::time_point taken;
    std::lock_guard<std::mutex> hold(lock);
    const auto now = std::chrono::steady_clock::now();
    if (taken == std::chrono::steady_clock::time_point{} || now - taken > std::chrono::milliseconds(250)) {
        look = Vexmoor::Process::RunningApplications::Look();
        taken = now;
    }
    return look.Contains(posix.c_str());
}

uint32_t BigEndianCode(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// The text before the last separator, or empty.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string RepackDestinationPath(const std::string& name) {
    if (!IsSafeName(name)) return {};
    const InstallerState& state = GetInstallerState();
    return GetConflictManager().GetCurrentPath(state.currentPass, state.targetPath + name);
}

FileTarget::~FileTarget() {
    file_.Close();
}

InstallerStatus FileTarget::ConflictCheck(const std::string& name) {
    const InstallerState& state = GetInstallerState();
    return GetConflictManager().AddFile(state.currentPass, state.targetPath + name, Uninstall(), conflict_,
                                        false);
}

InstallerStatus FileTarget::Open(const std::string& name, const std::string&, uint32_t size,
                                 const std::string& options, uint32_t, FileHandle* handle) {
    *handle = nullptr;
    const std::string path = RepackDestinationPath(name);
    if (path.empty())
        return InstallerStatus::Error(
            FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (InstallerFile::Open)",
                            ToPosixPath(name)),
            {kCodeFileFailure, {}});
    InstallerStatus result = file_.Open(path);
    if (result.Severity() > kSeverityNote) return result;
    for (const auto& [option, value] : OptionPairs(options)) {
        if (option == "type_and_creator" && value.size() == 8)
            result.MergeIfWorse(
                file_.SetTypeAndCreator(BigEndianCode(value.data()), BigEndianCode(value.data() + 4)));
    }
    // The file is written whole by the write that follows.
    if (result.Severity() <= kSeverityNote) file_.Reserve(size);
    *handle = file_.Handle();
    bytesWritten_ = 0;
    return result;
}

InstallerStatus FileTarget::Write(FileHandle, const void* data, uint32_t count, int64_t) {
    bytesWritten_ += count;
    return file_.Overwrite(count, data);
}

InstallerStatus FileTarget::Close(FileHandle) {
    GetInstallerState().bytesWritten += (uint64_t(bytesWritten_) + kBlock - 1) / kBlock * kBlock;
    return file_.Close();
}

InstallerStatus FileTarget::Discard(FileHandle) {
    InstallerStatus result = file_.Resize(0);
    result.MergeIfWorse(file_.Close());
    return result;
}

InstallerStatus FileTarget::Preflight(const std::string& name) {
    const std::string path = GetInstallerState().targetPath + name;
    if (GetConflictManager().GetKindBeforePass(0, path) == ConflictManager::kNothing) return {};
    const std::string posix = ToPosixPath(path);
    if (!ProgramRunsFrom(posix)) return {};
    InstallerMessages& messages = GetInstallerMessages();
    while (true) {
        // The text blinks once a second while the program runs.
        messages.SetProgressMessageText(FormatLocalized("{WaitingForFileClose}"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        messages.SetProgressMessageText("");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (BaseProductSpecific::IsHaltRequested())
            return InstallerStatus(kSeverityHalted, FormatLocalized("{FilesMustBeClosed}"));
        if (!Vexmoor::Process::IsApplicationRunning(posix.c_str(), false)) break;
    }
    messages.SetProgressMessageText(FormatLocalized("{PreparingToInstall}"));
    return {};
}

InstallerStatus FileTarget::Postflight(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (::strcasecmp(file.c_str(), "Info.plist") != 0 || !IsSafeName(name)) return {};
    std::string folder = FolderOf(name);
    InstallerUtil::RemoveTrailingSeparators(folder);
    const std::string bundle = FolderOf(folder);
    // Only folders below the target folder are touched.
    if (bundle.empty()) return {};
    const std::string posix = ToPosixPath(GetInstallerState().targetPath + bundle);
    ::utimes(posix.c_str(), nullptr);
    return {};
}

InstallerStatus FileTarget::ReleaseTarget() {
    if (BaseProductSpecific::IsHaltRequested() && file_.IsOpen()) file_.Abandon();
    delete this;
    return {};
}
