// Failed assertions ("Errors/Assert.log", then abort), debug output, and where the application's
// reports go.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/File/File.h"
#include "System/String/String.h"
#include "System/Time/Time.h"

namespace System_StackCrawl {
namespace {

// Empty until SetApplicationBundlePath fills it. Emptiness is the test for "no override", so an
// empty path passed there switches the override off again.
char gBundleOverride[1024];

}  // namespace

void SetApplicationBundlePath(const char* path) {
    Vexmoor::String::Copy(gBundleOverride, path, sizeof gBundleOverride);
}

bool HasApplicationBundleOverride() {
    return gBundleOverride[0] != 0;
}

// Creates each missing level of the path in turn. For "/a/b" the loop cuts the copy at index 2 and
// makes "/a", then at the end and makes "/a/b". It starts at index 1 so that a leading slash is
// not taken for a folder of its own. An empty path fails at the stat below.
bool MakePrivateFolder(const char* path) {
    char partial[1024];
    Vexmoor::String::Copy(partial, path, sizeof partial);
    const size_t length = strlen(partial);
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != 0) continue;
        const char saved = partial[i];
        partial[i] = 0;
        if (mkdir(partial, 0700) != 0 && errno != EEXIST) return false;
        partial[i] = saved;
    }
    // EEXIST is also what mkdir gives when a plain file has the name, so only this check proves
    // that the path is a folder.
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ApplicationBundlePath() {
    if (gBundleOverride[0]) return gBundleOverride;
    return Vexmoor::Platform::Foundation::GetMainBundlePath();
}

// Gives the folder that holds the bundle: "/Apps/X.app/" gives "/Apps", "/X.app" gives "/", and a
// bare "X.app" gives ".".
std::string ApplicationFolderOf(const std::string& bundlePath) {
    std::string folder = bundlePath;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace System_StackCrawl

namespace Vexmoor::Debug {
namespace {

std::atomic<AssertHandler> gAssertHandler{WriteAssertLog};
// Counts failures now being handled, over all threads. Only the one that finds it at zero calls
// the handler, so an assertion that fails inside the handler cannot recurse.
std::atomic<int32_t> gAssertDepth{0};

// Goes on after short writes and interrupted calls. On another error the rest of the text is
// dropped, since the callers are already reporting a failure and have nowhere to pass a new one.
void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

}  // namespace

void AssertFailed(const char* expression, const char* file, int line) {
    AssertFailedWithMessage(expression, "", file, line);
}

// Control returns to the failed assertion if the handler returns, if the handler is null or if
// another failure is being handled. With the default WriteAssertLog it does not return, because
// that ends in abort.
void AssertFailedWithMessage(const char* expression, const char* message, const char* file, int line) {
    if (gAssertDepth.fetch_add(1) == 0) {
        if (AssertHandler handler = gAssertHandler.load()) handler(expression, message, file, line);
    }
    gAssertDepth.fetch_sub(1);
}

void ReportAssertion(const char* expression, const char* message, const char* file, int line) {
    AssertFailedWithMessage(expression, message, file, line);
}

AssertHandler SetAssertHandler(AssertHandler handler) {
    gAssertHandler.store(handler);
    return handler;
}

// Standard error comes first, so the message is out even when the folder or the log file cannot be
// opened.
void WriteAssertLog(const char* expression, const char* message, const char* file, int line) {
    Vexmoor::Time::Calendar now{};
    Vexmoor::Time::ToCalendar(Vexmoor::Time::Now(), &now);
    char source[256];
    Vexmoor::File::MakeRelativeToRoot(file ? file : "", source, sizeof source);
    char text[2048];
    snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d  %s(%d) : Assertion failed: %s  \"%s\"\n",
             now.year, now.month, now.day, now.hour, now.minute, now.second, source, line,
             expression ? expression : "", message ? message : "");
    WriteAll(2, text, strlen(text));

    char folder[512];
    if (System_StackCrawl::HasApplicationBundleOverride()) {
        // The slash is added here because "Errors" is joined to the folder below without a
        // separator.
        snprintf(folder, sizeof folder, "%s/",
                 System_StackCrawl::ApplicationFolderOf(System_StackCrawl::ApplicationBundlePath()).c_str());
    } else if (!Vexmoor::File::GetAppFolder(folder, sizeof folder)) {
        folder[0] = 0;
    }
    char path[1024];
    snprintf(path, sizeof path, "%sErrors", folder);
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    if (folder[0] && System_StackCrawl::MakePrivateFolder(path)) {
        Vexmoor::String::Append(path, "/Assert.log", sizeof path);
        // O_APPEND puts each entry after the earlier ones, and O_NOFOLLOW makes the open fail if
        // the log's name is a symbolic link.
        const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            WriteAll(fd, text, strlen(text));
            close(fd);
        }
    }
    Debugger();
    abort();
}

// Raises SIGTRAP only while a tracer is attached. Without one the signal's default action would
// end the process here, before the caller's abort.
void Debugger() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char status[4096];
    const ssize_t n = read(fd, status, sizeof status - 1);
    close(fd);
    if (n <= 0) return;
    status[n] = 0;
    const char* tracer = strstr(status, "TracerPid:");
    // "TracerPid:" is 10 characters long, and atoi skips the blank space before the number. The
    // number is 0 when nothing traces the process.
    if (tracer && atoi(tracer + 10) != 0) raise(SIGTRAP);
}

void Fatal(const char* text) {
    if (text) WriteAll(2, text, strlen(text));
    Debugger();
    abort();
}

void PrintStderr(const char* format, ...) {
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::String::VPrintf(text, sizeof text, format, arguments);
    va_end(arguments);
    WriteAll(2, text, strlen(text));
}

void PrintTo(void (*function)(const char* text), const char* format, ...) {
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::String::VPrintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (function) function(text);
}

}  // namespace Vexmoor::Debug
