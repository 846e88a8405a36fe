/*
 * Works out folder paths around the main bundle and finds the game application inside numbered
 * build folders. FindGameBuild either formats the path of one requested build or, for -1, lists
 * the folder and lets PickNewestBuild choose among the names. Paths too long for kPathSize are
 * dropped whole, never cut. When FindGameBuild returns 0, it has not written to the caller's
 * buffer.
 */
#include "GameStub/Launch/GameFolders.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "GameStub/Launch/StubHooks.h"
#include "Platform/Foundation/Bundle.h"
#include "System/String/String.h"

namespace GameStub {

namespace {

std::string MainBundlePath() {
    const StubHooks& hooks = GetStubHooks();
    return hooks.mainBundlePath ? hooks.mainBundlePath() : Vexmoor::Platform::Foundation::GetMainBundlePath();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// A levels of -1 stays inside the bundle, 0 means the folder holding it, and each further level
// goes one parent up. With "/Games/X.app", 0 and "Data" the result is "/Games/Data/". The return
// value is 1 even when the path was too long and became empty.
int GetGameFolderPath(char out[kPathSize], int levels, const char* name) {
    std::string path = MainBundlePath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (int i = 0; levels != -1 && i < levels + 1; ++i) {
        const size_t slash = path.rfind('/');
        // The root has no parent: a bundle at "/" (or one level below) keeps its folders there
        // instead of turning into a path relative to whatever folder the stub was started in.
        path.resize(slash == std::string::npos ? 0 : std::max<size_t>(slash, path[0] == '/' ? 1 : 0));
    }
    const std::string component = name ? name : "";
    if (!component.empty()) path += (path.empty() || path.back() == '/' ? "" : "/") + component;
    if (!path.empty() && path.back() != '/') path += '/';
    if (path.size() >= kPathSize) path.clear();
    Vexmoor::String::Copy(out, path.c_str(), kPathSize);
    return 1;
}

bool PathExists(const char* path) {
    struct stat st {};
    return path != nullptr && *path != '\0' && stat(path, &st) == 0;
}

std::string PickNewestBuild(const std::string& versionsPath, const std::vector<std::string>& entries) {
    long long best = 0;
    std::string chosen;
    for (const std::string& name : entries) {
        // Five characters must follow "Base", as in the padded names FindGameBuild formats; this
        // also drops "." and "..".
        if (name.size() < 9 || strncasecmp(name.c_str(), "Base", 4) != 0) continue;
        long long value = 0;
        for (size_t i = 4; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
            value = value * 10 + (name[i] - '0');
            // Capping at each step keeps a long run of digits from overflowing the sum.
            if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;  // no build number is larger
        }
        // Equal numbers pass, so the later entry wins a tie. Since best changes only after the
        // folder check, a higher build without the application does not hide a lower one.
        if (value < best) continue;
        const std::string path = versionsPath + name + "/" + kGameApplication;
        if (path.size() >= 1024 || !IsFolder(path)) continue;
        chosen = path;
        best = value;
    }
    return chosen.size() < kPathSize ? chosen : std::string();
}

int FindGameBuild(int build, const char* versionsPath, char out[kPathSize]) {
    if (versionsPath == nullptr || *versionsPath == '\0') return 0;
    if (build != -1) {
        char path[1024];
        // Build 123 becomes "Base00123/". No slash is put before "Base", so versionsPath must end
        // with one.
        const int length =
            std::snprintf(path, sizeof path, "%sBase%05d/%s", versionsPath, build, kGameApplication);
        if (length < 0 || size_t(length) >= kPathSize || !IsFolder(path)) return 0;
        Vexmoor::String::Copy(out, path, kPathSize);
        return 1;
    }
    DIR* folder = opendir(versionsPath);
    if (folder == nullptr) return 0;
    std::vector<std::string> entries;
    while (const dirent* entry = readdir(folder)) entries.emplace_back(entry->d_name);
    closedir(folder);
    const std::string chosen = PickNewestBuild(versionsPath, entries);
    if (chosen.empty()) return 0;
    Vexmoor::String::Copy(out, chosen.c_str(), kPathSize);
    return 1;
}

}  // namespace GameStub
