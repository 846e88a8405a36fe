#include "Agent/Settings/LocalSettings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "Agent/Log/AgentLog.h"
#include "Agent/Settings/Settings.h"

namespace Agent {

namespace {

// Kept below any sane settings file, so that a wrong file named here is not read whole.
constexpr off_t kMostBytes = 64 * 1024;

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Empty when the user or root owns it and no one else may write it; else why not.
std::string Untrusted(const struct stat& info, const char* what) {
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return std::string(what) + " belongs to user " + std::to_string(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " may be written by others";
    return {};
}

bool Refuse(const std::string& path, const std::string& reason, std::string* why) {
    LogOut(kAgentErrorsLog, "The settings file %s is not read: %s.\n", path.c_str(), reason.c_str());
    if (why != nullptr) *why = reason;
    return false;
}

}  // namespace

bool ReadLocalSettingsFile(const std::string& path, Settings& store, std::string* why) {
    if (why != nullptr) why->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        return Refuse(path, errno == ELOOP ? "it is a link" : std::strerror(errno), why);
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0) return Refuse(path, std::strerror(errno), why);
    if (!S_ISREG(info.st_mode)) return Refuse(path, "it is no regular file", why);
    std::string reason = Untrusted(info, "the file");
    if (!reason.empty()) return Refuse(path, reason, why);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) return Refuse(path, std::strerror(errno), why);
    // Whoever may write the folder may put another file in this one's place.
    reason = Untrusted(folderInfo, "its folder");
    if (!reason.empty()) return Refuse(path, reason, why);
    if (info.st_size > kMostBytes) return Refuse(path, "it is larger than 64 KiB", why);

    std::string text(size_t(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    text.resize(done);

    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = Trimmed(line.substr(0, equals));
        if (name == Settings::kArchiveSignatureKey)
            store.SetLocalValue(std::string(name), std::string(Trimmed(line.substr(equals + 1))));
        else
            LogOut(kAgentErrorsLog, "The settings file %s names \"%.*s\", which it cannot set.\n",
                   path.c_str(), int(name.size()), name.data());
    }
    return true;
}

}  // namespace Agent
