// Preloaded into the Agent by the install reliability test: at the n-th write into a file below a
// folder, or the n-th rename of a path below it, the calling thread creates a marker file and waits
// there for the test to kill the process. Nothing is paused unless the environment asks:
//   INSTALL_PAUSE_FOLDER=<folder, as /proc/self/fd shows it>
//   INSTALL_PAUSE_AT=write:<n> | rename:<n> | after:<name>
//     (after: the first rename below the folder that follows a rename to a path named <name>)
//   INSTALL_PAUSE_MARK=<file the pause creates, holding "write <n>" or "rename <n>">
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Settings {
    std::string folder;
    std::string mark;
    bool onWrite = false;
    long at = 0;
    std::string after;  // the last part of the path whose rename arms the pause
};

const Settings& Get() {
    static const Settings settings = [] {
        Settings s;
        const char* folder = std::getenv("INSTALL_PAUSE_FOLDER");
        const char* at = std::getenv("INSTALL_PAUSE_AT");
        const char* mark = std::getenv("INSTALL_PAUSE_MARK");
        if (!folder || !at || !mark) return s;
        s.folder = std::string(folder) + "/";
        s.mark = mark;
        s.onWrite = std::strncmp(at, "write:", 6) == 0;
        if (std::strncmp(at, "after:", 6) == 0) {
            s.after = at + 6;
            return s;
        }
        const char* number = std::strchr(at, ':');
        s.at = number ? std::atol(number + 1) : 0;
        return s;
    }();
    return settings;
}

std::atomic<long> writes{0};
std::atomic<long> renames{0};
std::atomic<bool> armed{false};

bool Named(const char* path, const std::string& name) {
    const size_t length = path ? std::strlen(path) : 0;
    return length > name.size() && path[length - name.size() - 1] == '/' &&
           std::strcmp(path + length - name.size(), name.c_str()) == 0;
}

bool Below(const char* path) {
    const Settings& s = Get();
    return path && !s.folder.empty() && std::strncmp(path, s.folder.c_str(), s.folder.size()) == 0;
}

bool DescriptorBelow(int fd) {
    if (Get().folder.empty() || fd < 0) return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return Below(target);
}

[[noreturn]] void Pause(const char* what, long n) {
    const std::string text = std::string(what) + " " + std::to_string(n) + "\n";
    const std::string temporary = Get().mark + ".part";
    const int fd =
        int(::syscall(SYS_openat, AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd >= 0) {
        ssize_t ignored = ::syscall(SYS_write, fd, text.data(), text.size());
        (void)ignored;
        ::syscall(SYS_close, fd);
        ::syscall(SYS_renameat, AT_FDCWD, temporary.c_str(), AT_FDCWD, Get().mark.c_str());
    }
    for (;;) ::pause();
}

void CountWrite(int fd) {
    const Settings& s = Get();
    if (!s.onWrite || s.at <= 0 || !DescriptorBelow(fd)) return;
    const long n = ++writes;
    if (n == s.at) Pause("write", n);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    CountWrite(fd);
    return ::syscall(SYS_write, fd, buffer, size);
}

// Both names, whichever the caller's headers chose (64-bit offsets redirect one to the other).
extern "C" ssize_t PausingPwrite(int fd, const void* buffer, size_t size, off_t offset) __asm__("pwrite");
extern "C" ssize_t PausingPwrite64(int fd, const void* buffer, size_t size, off_t offset) __asm__("pwrite64");

extern "C" ssize_t PausingPwrite(int fd, const void* buffer, size_t size, off_t offset) {
    CountWrite(fd);
    return ::syscall(SYS_pwrite64, fd, buffer, size, offset);
}

extern "C" ssize_t PausingPwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    CountWrite(fd);
    return ::syscall(SYS_pwrite64, fd, buffer, size, offset);
}

extern "C" int rename(const char* from, const char* to) {
    const Settings& s = Get();
    if (!s.after.empty()) {
        if (armed && (Below(from) || Below(to))) Pause("rename", ++renames);
        const int result = int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
        if (result == 0 && Named(to, s.after)) armed = true;
        return result;
    }
    if (!s.onWrite && s.at > 0 && (Below(from) || Below(to))) {
        const long n = ++renames;
        if (n == s.at) Pause("rename", n);
    }
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
