// Excerpts of the system and kernel logs around the time of a failure, as automatic attachments of
// a report. The logs are the journal's recent text (journalctl), or the classic log files where no
// journal answers.
#pragma once

#include <ctime>
#include <string>

class CReport;

inline constexpr size_t kLogExcerptCharacters = 0x40000;
inline constexpr double kMaxLogAge = 1800;

// The lines of the log at `path` at most `maxAge` seconds old (by `now`) that belong to the failure:
// those of the process id, of processes whose name holds the filter (any case), lines without a
// process id, and, with neither filter nor process id, every line; continuations and "--- last
// message repeated" follow the line before. Reads at most the last 4 × maxCharacters bytes. An
// error or an empty result is a text that says so.
std::string GetSystemLogData(const std::string& path, double maxAge, const char* filter, int pid,
                             size_t maxCharacters, time_t now);

// The text cut to its last `limit` characters, starting after a line feed where one lies there.
std::string ExcerptTail(const std::string& text, size_t limit);

// Writes the text to "<folder><suggested name>", or, when that exists, to a new unique sibling
// "<stem>_XXXXXXXX.<extension>". The path written, empty when no file could be made or written.
std::string WriteLogExcerpt(const std::string& text, const std::string& folder,
                            const std::string& suggestedName);

// Seconds since the process started (its /proc entry and the boot time); 0 when unknown.
double ProcessAge(int pid, time_t now);
// The age when above 0 and at most 1800 s, else 1800.
double LogAgeLimit(int pid, time_t now);

// A file holding the recent system (or, with `kernel`, kernel) log: the journal's text for the last
// `maxAge` seconds in a private file of the folder, else "/var/log/syslog" ("/var/log/kern.log").
// *temporary is set when the file is the caller's to delete.
std::string LogSource(bool kernel, double maxAge, const std::string& folder, bool* temporary);

// The program that describes the machine: "system_profiler" in the reporter bundle's resources
// ("<bundle>/Contents/Resources/", beside "Contents/MacOS/" that holds the reporter) unless a path
// was set (tests; empty goes back to the bundle's).
void SetSystemProfilerPath(const std::string& path);
std::string GetSystemProfilerPath();

// The report's automatic attachments, each made once per run; the files go with this object.
class AutoAttachments {
public:
    AutoAttachments() = default;
    ~AutoAttachments();
    AutoAttachments(const AutoAttachments&) = delete;
    AutoAttachments& operator=(const AutoAttachments&) = delete;

    // Adds "SystemLog.txt" (filter "vexmoor", the report's process id), "KernelLog.txt" and the
    // system profile.
    void Add(CReport& report, time_t now);
    const std::string& SystemLogFile() const { return systemLog_; }
    const std::string& KernelLogFile() const { return kernelLog_; }

    // Starts the profiler ("-detailLevel mini") unless it runs, so that it works while the report is
    // prepared.
    void StartSystemProfile();
    // The profile's file ("SystemProfile_XXXXXXXX.txt" in the temporary folder), made once from all
    // of the profiler's output; empty when the profiler or the file failed.
    std::string GetSystemProfile();
    // True while the profiler started by StartSystemProfile runs unread.
    bool ProfileStarted() const { return profilePid_ >= 0; }

private:
    std::string Excerpt(bool kernel, const char* filter, int pid, double maxAge, time_t now,
                        const std::string& suggestedName);
    void EndProfileTask();
    std::string systemLog_, kernelLog_, systemProfile_;
    int profilePid_ = -1;
    int profileOutput_ = -1;  // the read end of the profiler's standard output
};
