#include "Reporters/VexmoorError/Report/LogExcerpt.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Reporters/VexmoorError/Report/Package.h"
#include "Reporters/VexmoorError/Report/Report.h"

namespace {

constexpr time_t kDay = 86400;

bool ContainsNoCase(const std::string& text, const char* word) {
    const size_t length = std::strlen(word);
    if (length == 0) return true;
    for (size_t i = 0; i + length <= text.size(); ++i)
        if (::strncasecmp(text.c_str() + i, word, length) == 0) return true;
    return false;
}

// The time stamp "%b %e %H:%M:%S" at the start of the line, in the year of `now`; a stamp more than a
// day ahead of `now` is of the year before (December's lines read in January). *rest follows it.
bool ReadStamp(const std::string& line, time_t now, time_t* stamp, const char** rest) {
    tm local{};
    ::localtime_r(&now, &local);
    tm parsed = local;
    const char* end = ::strptime(line.c_str(), "%b %e %H:%M:%S", &parsed);
    if (end == nullptr) return false;
    parsed.tm_isdst = -1;
    time_t t = ::mktime(&parsed);
    if (t > now + kDay) {
        parsed.tm_year -= 1;
        parsed.tm_isdst = -1;
        t = ::mktime(&parsed);
    }
    *stamp = t;
    *rest = end;
    return true;
}

// The process name and id of a stamped line ("host proc[pid]: message"); pid -1 when it has none.
void ReadProcess(const char* p, std::string* name, long* pid) {
    name->clear();
    *pid = -1;
    if (*p == ':') return;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;  // the host
    while (*p == ' ' || *p == '\t') ++p;
    const char* colon = std::strchr(p, ':');
    std::string text = colon != nullptr ? std::string(p, size_t(colon - p)) : std::string(p);
    if (text.size() > 255) text.resize(255);
    const size_t bracket = text.find_last_of('[');
    if (bracket != std::string::npos) {
        const char* digits = text.c_str() + bracket + 1;
        if (std::isdigit(static_cast<unsigned char>(*digits))) *pid = std::strtol(digits, nullptr, 10);
        text.resize(bracket);
    }
    *name = text;
}

}  // namespace

std::string GetSystemLogData(const std::string& path, double maxAge, const char* filter, int pid,
                             size_t maxCharacters, time_t now) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int error = errno;
        return "Error With " + path + ": Failed to open \"" + path + "\" (" + std::to_string(error) + " : " +
               std::strerror(error) + ")\n";
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return "Error With " + path + ": Failed to seek to end of file\n";
    }
    const long size = std::ftell(file);
    if (size < 0) {
        std::fclose(file);
        return "Error With " + path + ": Invalid file size\n";
    }
    const size_t wanted = std::min<size_t>(size_t(size), 4 * maxCharacters);
    if (std::fseek(file, size - long(wanted), SEEK_SET) != 0) {
        std::fclose(file);
        return "Error With " + path + ": Failed to seek\n";
    }
    std::string data(wanted, '\0');
    const size_t got = wanted == 0 ? 0 : std::fread(data.data(), 1, wanted, file);
    std::fclose(file);
    // The reading names its file, whichever log it is.
    if (got < wanted) return "Error With " + path + ": Read error\n";
    std::string text;
    text.reserve(data.size());
    for (char c : data)
        if (c != '\0') text += c;

    const bool hasFilter = filter != nullptr && *filter != '\0';
    const bool everything = !hasFilter && pid == 0;
    bool previousTaken = false;
    bool anyTaken = false;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        bool taken = false;
        time_t stamp = 0;
        const char* rest = nullptr;
        if (ReadStamp(line, now, &stamp, &rest)) {
            std::string name;
            long linePid = -1;
            ReadProcess(rest, &name, &linePid);
            const double age = double(now - stamp);
            if (age >= 0 && age <= maxAge) {
                const bool repeated = ContainsNoCase(line, "--- last message repeated");
                taken = (pid != 0 && linePid == pid) || (hasFilter && ContainsNoCase(name, filter)) ||
                        (linePid >= 0 && everything) || (linePid < 0 && !repeated) ||
                        (linePid < 0 && repeated && previousTaken);
            }
        } else {
            taken = previousTaken;
        }
        if (taken) {
            out += line;
            out += '\n';
            anyTaken = true;
        }
        previousTaken = taken;
    }
    if (!anyTaken) return path + ": No recent entries.\n";
    return out;
}

std::string ExcerptTail(const std::string& text, size_t limit) {
    if (limit == 0 || text.size() <= limit) return text;
    const size_t from = text.size() - limit;
    const size_t feed = text.find('\n', from);
    if (feed == std::string::npos || feed + 1 >= text.size()) return text.substr(from);
    return text.substr(feed + 1);
}

std::string WriteLogExcerpt(const std::string& text, const std::string& folder,
                            const std::string& suggestedName) {
    std::string path = folder + suggestedName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        const size_t dot = suggestedName.find_last_of('.');
        const std::string stem = dot == std::string::npos ? suggestedName : suggestedName.substr(0, dot);
        const std::string extension = dot == std::string::npos ? std::string() : suggestedName.substr(dot);
        std::string pattern = folder + stem + "_XXXXXXXX" + extension;
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        fd = ::mkstemps(buffer.data(), int(extension.size()));
        path = buffer.data();
    }
    if (fd < 0) return {};
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    const bool ok = written == text.size() && ::close(fd) == 0;
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

double ProcessAge(int pid, time_t now) {
    if (pid <= 0) return 0;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Field 22, the start in clock ticks after boot; the name in parentheses may hold blanks.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t blank = stat.find(' ', at);
        fields.push_back(stat.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    if (fields.size() < 20) return 0;
    const double ticks = std::strtod(fields[19].c_str(), nullptr);
    std::ifstream boot("/proc/stat");
    std::string word;
    double bootTime = 0;
    while (boot >> word)
        if (word == "btime" && (boot >> bootTime)) break;
    if (bootTime <= 0) return 0;
    const double started = bootTime + ticks / double(::sysconf(_SC_CLK_TCK));
    return double(now) - started;
}

double LogAgeLimit(int pid, time_t now) {
    const double age = ProcessAge(pid, now);
    return age > 0 && age <= kMaxLogAge ? age : kMaxLogAge;
}

std::string LogSource(bool kernel, double maxAge, const std::string& folder, bool* temporary) {
    *temporary = false;
    std::string pattern = folder + (kernel ? "journal-kernel_XXXXXXXX" : "journal-system_XXXXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd >= 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fd, 1);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            const std::string since = std::to_string(long(maxAge) + 1) + " seconds ago";
            if (kernel) {
                ::execlp("journalctl", "journalctl", "-k", "-o", "short", "--no-pager", "--since",
                         since.c_str(), static_cast<char*>(nullptr));
            } else {
                ::execlp("journalctl", "journalctl", "-o", "short", "--no-pager", "--since", since.c_str(),
                         static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(fd);
        int status = 0;
        const bool ran = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
        if (ran) {
            *temporary = true;
            return buffer.data();
        }
        ::unlink(buffer.data());
    }
    return kernel ? "/var/log/kern.log" : "/var/log/syslog";
}

AutoAttachments::~AutoAttachments() {
    EndProfileTask();
    for (const std::string* path : {&systemLog_, &kernelLog_, &systemProfile_})
        if (!path->empty()) ::unlink(path->c_str());
}

std::string AutoAttachments::Excerpt(bool kernel, const char* filter, int pid, double maxAge, time_t now,
                                     const std::string& suggestedName) {
    CStr folder(256);
    if (!GetTempDirectory(folder)) return {};
    bool temporary = false;
    const std::string source = LogSource(kernel, maxAge, folder.c_str(), &temporary);
    const std::string text = ExcerptTail(
        GetSystemLogData(source, maxAge, filter, pid, kLogExcerptCharacters, now), kLogExcerptCharacters);
    if (temporary) ::unlink(source.c_str());
    return WriteLogExcerpt(text, folder.c_str(), suggestedName);
}

void AutoAttachments::Add(CReport& report, time_t now) {
    const double limit = LogAgeLimit(report.pid, now);
    if (systemLog_.empty()) {
        systemLog_ = Excerpt(false, "vexmoor", report.pid, limit, now, "SystemLog.txt");
        if (!systemLog_.empty()) report.AddAttachment(systemLog_.c_str());
    }
    if (kernelLog_.empty()) {
        kernelLog_ = Excerpt(true, nullptr, 0, limit, now, "KernelLog.txt");
        if (!kernelLog_.empty()) report.AddAttachment(kernelLog_.c_str());
    }
    const std::string profile = GetSystemProfile();
    if (!profile.empty()) report.AddAttachment(profile.c_str());
}
