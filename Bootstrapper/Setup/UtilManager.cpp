#include "Bootstrapper/Setup/UtilManager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Bootstrapper/Setup/Locator.h"
#include "Packages/URL/Report.h"

namespace Bootstrapper {

namespace {

namespace File = Vexmoor::File;

constexpr size_t kLineBuffer = 1024;

}  // namespace

LocalTime UtilManager::LocalTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    LocalTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.millisecond = int(now.tv_nsec / 1000000);
    return time;
}

UtilManager::UtilManager(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&UtilManager::LocalTimeNow)) {}

UtilManager::~UtilManager() {
    CloseFile();
}

void UtilManager::CloseFile() {
    if (file_ != nullptr) File::Close(file_);
    file_ = nullptr;
}

void UtilManager::Open(const std::string& folder) {
    const LocalTime t = clock_();
    char name[64];
    std::snprintf(name, sizeof name, "Setup-%04d%02d%02d-%02d%02d%02d%03d.log", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    if (!File::IsDirectory(folder.c_str())) File::CreateDirectory(folder.c_str(), true, false);
    CloseFile();
    File::JoinPath(&path_, folder.c_str(), name);
    File::Handle* handle = nullptr;
    if (File::Open(path_.c_str(), File::ModeWriteNew, &handle)) {
        file_ = handle;
        std::string tag, locale;
        int32_t build = GetOwnBuild();
        std::string bundle;
        if (locator_ != nullptr) {
            tag = locator_->GetProductTag();
            locale = locator_->GetLocale();
            build = locator_->GetAppBuild();
            bundle = locator_->GetAppBundlePath();
        }
        Printf("Vexmoor Setup v%d at '%s' for %s %s reporting for duty!", build, bundle.c_str(), tag.c_str(),
               locale.c_str());
    } else {
        std::printf("Could not open log file at '%s'. Disabling logging.\n", path_.c_str());
        std::fflush(stdout);
    }
    DeleteOldLogs(folder, 10);
}

void UtilManager::Write(const char* text) {
    if (file_ == nullptr) return;
    const LocalTime t = clock_();
    char line[kLineBuffer + 1];
    int length = std::snprintf(line, kLineBuffer, "%04d/%02d/%02d %02d:%02d:%02d.%03d - %s", t.year, t.month,
                               t.day, t.hour, t.minute, t.second, t.millisecond, text != nullptr ? text : "");
    // A cut line still ends its line, so that the next one starts on its own.
    length = std::clamp(length, 0, int(kLineBuffer) - 1);
    line[length++] = '\n';
    File::WriteBytes(file_, line, uint32_t(length));
}

void UtilManager::WriteLevel(int, const char* text) {
    Write(text);
}

void UtilManager::Close(const char* text) {
    if (file_ == nullptr) return;
    Write(text);
    CloseFile();
}

void UtilManager::Resume(const char* text) {
    if (file_ != nullptr) {
        Printf("Resume logging requested for '%s', but already resumed.", text != nullptr ? text : "");
        return;
    }
    if (path_.empty()) return;
    File::Handle* handle = nullptr;
    if (!File::Open(path_.c_str(), File::OpenWrite | File::OpenAppend, &handle)) return;
    file_ = handle;
    Write(text);
}

void UtilManager::Shutdown() {
    locator_ = nullptr;
    Close("Closing logs.");
}

void UtilManager::Attach(Locator* locator) {
    locator_ = locator;
    if (locator == nullptr) return;
    char version[16];
    std::snprintf(version, sizeof version, "%d", locator->GetAppBuild());
    ReportV2::Initialize(locator->GetProductTag().c_str(), version, locator->GetLocale().c_str());
}

void UtilManager::ReportStatus(const char* status) {
    ReportV2::SetString("sta", status != nullptr ? status : "");
    ReportV2::Send();
}

void UtilManager::ReportStage(int32_t stage) {
    ReportV2::SetInt("stg", stage);
}

void UtilManager::ReportError(int32_t code, const char* text) {
    ReportV2::SetInt("err", code);
    if (text != nullptr) ReportV2::SetString("errmsg", text);
    ReportV2::Send();
}

void UtilManager::LogError(int32_t code, const char* text, uint32_t flags) {
    if ((flags & kLogErrorWrite) != 0) Write(text);
    if ((flags & kLogErrorReport) != 0) ReportError(code, text);
}

void UtilManager::DeleteOldLogs(const std::string& folder, int keep) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const size_t dot = name.find_last_of('.');
            if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "log") != 0) continue;
            struct stat st;
            const std::string path = folder + "/" + name;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            names.push_back(name);
        }
        ::closedir(dir);
    }
    if (keep < 0 || names.size() <= size_t(keep)) return;
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size() - size_t(keep); ++i) {
        Printf("Deleting old log file '%s'", names[i].c_str());
        std::string path;
        File::JoinPath(&path, folder.c_str(), names[i].c_str());
        File::Delete(path.c_str());
    }
}

}  // namespace Bootstrapper
