// Standard folders on Linux. The folders of the original platform map onto
// the usual Linux ones, each put under the folder root so that tests and
// tools can move the whole set elsewhere (a folder the environment names
// inside the root already stays as it is):
//   users folder       the parent of $HOME ("/home" for a home right below "/")
//   shared user data   $XDG_DATA_HOME, else $HOME/.local/share: the user's own, since clients
//                      start the program they find there and a folder every user can write
//                      would let one user plant what another runs
//   library            the same folder
//   preferences        $XDG_CONFIG_HOME, else $HOME/.config
//   desktop, documents $HOME/Desktop, $HOME/Documents
//   temporary items    $TMPDIR, else /tmp
//   applications       the fixed text "/Applications/"
//   application bundle the ".app" folder around the executable, else its folder

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "System/File/File.h"

namespace Vexmoor::File {

namespace {

std::mutex g_rootLock;
std::string* g_root = nullptr;  // never freed: read from static destructors too

std::string& RootLocked() {
    if (!g_root) g_root = new std::string(FolderRootFromValue(std::getenv("VEXMOOR_FOLDER_ROOT")));
    return *g_root;
}

// True when `path` is `root` or lies below it, compared by whole components ("/r/tmp" is inside
// "/r", "/rx/tmp" is not); repeated separators count as one.
bool IsInsideRoot(const std::string& path, const std::string& root) {
    std::size_t p = 0, r = 0;
    while (r < root.size()) {
        if (root[r] == '/') {
            if (p >= path.size() || path[p] != '/') return false;
            while (r < root.size() && root[r] == '/') ++r;
            while (p < path.size() && path[p] == '/') ++p;
            continue;
        }
        if (p >= path.size() || path[p] != root[r]) return false;
        ++p;
        ++r;
    }
    return p == path.size() || path[p] == '/';
}

// A folder below the root. A folder the environment names inside the root already (a test's
// TMPDIR below the root it gave, a HOME made there) is where it is meant to be: prefixing the root
// again would put it at "<root><root>/...", a folder nobody else looks in.
std::string Under(const std::string& path) {
    if (path.empty()) return {};
    const std::string root = GetFolderRoot();
    if (root.empty() || IsInsideRoot(path, root)) return path;
    return root + path;
}

std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::atomic<long> g_folderUser{-1};

std::string HomeFolder() {
    const long user = g_folderUser.load();
    if (user >= 0) {
        const passwd* entry = ::getpwuid(uid_t(user));
        if (entry != nullptr && entry->pw_dir && entry->pw_dir[0] == '/') return Trimmed(entry->pw_dir);
        return {};
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return Trimmed(home);
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        if (entry->pw_dir && entry->pw_dir[0] == '/') return Trimmed(entry->pw_dir);
    }
    return {};
}

std::string FromEnvironmentOr(const char* variable, const char* belowHome) {
    const char* value = g_folderUser.load() >= 0 ? nullptr : std::getenv(variable);
    if (value && value[0] == '/') return Trimmed(value);
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + belowHome;
}

std::string UsersFolder() {
    const std::string home = HomeFolder();
    const std::size_t slash = home.rfind('/');
    if (home.empty() || slash == 0 || slash == std::string::npos) return "/home";
    return home.substr(0, slash);
}

std::string TempItemsFolder() {
    const char* temp = std::getenv("TMPDIR");
    return temp && temp[0] == '/' ? Trimmed(temp) : std::string("/tmp");
}

// The folder with its parents when `create` is set; empty when it is not a directory then.
std::string Located(const std::string& path, bool create) {
    if (path.empty()) return {};
    if (create && !IsDirectory(path.c_str())) CreateDirectory(path.c_str(), true, false);
    if (create && !IsDirectory(path.c_str())) return {};
    return path;
}

bool CopyOut(const std::string& path, char* buffer, std::int32_t size) {
    if (path.empty() || !buffer || size <= 0) return false;
    if (path.size() >= static_cast<std::size_t>(size)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

void SetFolderRoot(const char* root) {
    std::lock_guard<std::mutex> lock(g_rootLock);
    RootLocked() = Trimmed(root ? root : "");
    if (RootLocked() == "/") RootLocked().clear();
}

std::string GetFolderRoot() {
    std::lock_guard<std::mutex> lock(g_rootLock);
    return RootLocked();
}

void SetFolderUser(long user) {
    g_folderUser = user < 0 ? -1 : user;
}

long GetFolderUser() {
    return g_folderUser.load();
}

std::string FolderRootFromValue(const char* value) {
    std::string root = value ? value : "";
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root;
}

std::string ScopedToFolderRoot(const std::string& name) {
    const std::string root = GetFolderRoot();
    if (root.empty()) return name;
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : root) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digest[24];
    std::snprintf(digest, sizeof digest, "-%016llx", static_cast<unsigned long long>(hash));
    return name + digest;
}

std::string StandardFolderPath(StandardFolder folder) {
    std::string path;
    switch (folder) {
        case StandardFolder::Users:
            path = UsersFolder();
            break;
        case StandardFolder::SharedUserData:
        case StandardFolder::Library:
            path = FromEnvironmentOr("XDG_DATA_HOME", "/.local/share");
            break;
        case StandardFolder::Preferences:
            path = FromEnvironmentOr("XDG_CONFIG_HOME", "/.config");
            break;
        case StandardFolder::Desktop:
        case StandardFolder::Documents: {
            const std::string home = HomeFolder();
            if (!home.empty()) path = home + (folder == StandardFolder::Desktop ? "/Desktop" : "/Documents");
            break;
        }
        case StandardFolder::TemporaryItems:
            path = TempItemsFolder();
            break;
    }
    return Under(path);
}

bool GetTempFolder(char* buffer, std::int32_t size) {
    if (size < 1024) return false;
    return CopyOut(Located(StandardFolderPath(StandardFolder::TemporaryItems), true), buffer, size);
}

bool GetSharedDataFolder(char* buffer, std::int32_t size) {
    if (size < 1024) return false;
    return CopyOut(Located(StandardFolderPath(StandardFolder::SharedUserData), true), buffer, size);
}

bool GetLibraryFolder(char* buffer) {
    if (!buffer) return false;
    return CopyOut(Located(StandardFolderPath(StandardFolder::Library), true), buffer, 1024);
}

namespace {

// A folder looked up once per folder root: the environment is read once, but a new root (the
// tests' and the install scripts' redirection) gets the folder under that root.
struct RootCache {
    std::mutex lock;
    bool made = false;
    std::string root;
    std::string folder;
    template <typename Make>
    std::string Get(Make make) {
        const std::string current = GetFolderRoot();
        std::lock_guard<std::mutex> hold(lock);
        if (!made || root != current) {
            folder = make();
            root = current;
            made = true;
        }
        return folder;
    }
};

}  // namespace

std::string GetPreferencesFolder() {
    static RootCache cache;
    return cache.Get([] { return Located(StandardFolderPath(StandardFolder::Preferences), true); });
}

std::string GetSharedUsersFolder() {
    static RootCache cache;
    return cache.Get([] {
        const std::string users = StandardFolderPath(StandardFolder::Users);
        char text[1024];
        std::snprintf(text, sizeof text, "%s/Shared", users.c_str());
        CreateDirectoryTree(text, true);
        return std::string(text);
    });
}

bool GetStandardFolder(std::int32_t index, std::string* out) {
    static const StandardFolder kByIndex[] = {StandardFolder::Desktop, StandardFolder::Documents,
                                              StandardFolder::Preferences, StandardFolder::SharedUserData,
                                              StandardFolder::TemporaryItems};
    std::string path;
    if (index == 1) {
        path = "/Applications/";
    } else if (index >= 2 && index <= 6) {
        path = StandardFolderPath(kByIndex[index - 2]);
    }
    if (out) *out = path;
    return !path.empty();
}

std::string ResolvePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), resolved)) return {};
    return resolved;
}

std::string ResolvePathObject(const std::string& path) {
    return ResolvePath(path);
}

bool GetAppBundlePath(char* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return false;
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return false;
    exe[length] = '\0';
    std::string path(exe);
    path.erase(path.rfind('/'));  // the executable's folder
    // An executable inside "<name>.app/Contents/MacOS/" belongs to that bundle.
    const std::string inner = "/Contents/MacOS";
    if (path.size() > inner.size() && path.compare(path.size() - inner.size(), inner.size(), inner) == 0) {
        const std::string bundle = path.substr(0, path.size() - inner.size());
        if (bundle.size() > 4 && bundle.compare(bundle.size() - 4, 4, ".app") == 0) path = bundle;
    }
    if (path.empty()) path.push_back('/');
    std::int32_t i = 0;
    for (; i < size - 1 && path[static_cast<std::size_t>(i)]; ++i)
        buffer[i] = path[static_cast<std::size_t>(i)];
    buffer[i] = '\0';
    return buffer[0] != '\0';
}

bool GetAppFolder(char* buffer, std::int32_t size) {
    char bundle[1024];
    if (!buffer || size <= 0 || !GetAppBundlePath(bundle, sizeof bundle)) return false;
    SplitPath(bundle, buffer, size, nullptr, 0);
    return true;
}

}  // namespace Vexmoor::File
