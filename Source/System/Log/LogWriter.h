// Log writers for crash and assertion reports, and the report header written through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexmoor::Debug {

class ILogWriter {
public:
    virtual ~ILogWriter() = default;
    // Writes one line; the writer adds the line end.
    virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes each line with one write call to a descriptor: at most 508 characters, then "\r\n".
class FileLogWriter : public ILogWriter {
public:
    explicit FileLogWriter(int descriptor = -1) : descriptor_(descriptor) {}
    ~FileLogWriter() override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int Descriptor() const { return descriptor_; }
    // Takes over the descriptor, closing the one held before.
    void SetDescriptor(int descriptor);

private:
    int descriptor_;
};

// What a report log needs of the crash being reported.
struct ReportContext {
    std::string reportFolder;    // folder of the report files
    std::string fileNamePrefix;  // the crash's time-stamp text
    std::string projectName;
    std::string versionText;
    int32_t buildNumber = 0;
    std::string applicationName;  // empty: the running program's name
    std::string reportLogPath;    // set by OpenReportLog
};

// Header flags; 0, or any value with kHeaderAll, stands for app, time, user and computer, plus the
// title when it is not empty.
inline constexpr uint32_t kHeaderAll = 1;
inline constexpr uint32_t kHeaderTitle = 2;
inline constexpr uint32_t kHeaderApp = 4;
inline constexpr uint32_t kHeaderTime = 8;
inline constexpr uint32_t kHeaderComputer = 16;
inline constexpr uint32_t kHeaderUser = 32;

// Writes the report header; a thread arriving while another writes one writes nothing.
void WriteReportHeader(uint32_t flags, ILogWriter* writer, const char* title, const ReportContext* context);

// Extra text appended to every report log: fills the buffer (20480 bytes) and returns the text.
using ExtraTextFunction = const char* (*)(char* buffer, size_t size);
void SetReportExtraTextFunction(ExtraTextFunction function);

// Opens "<folder>/<prefix> <suffix>.txt" (suffix " Log" when null), truncated, mode 0644; writes the
// header and the body with "\r\n" line ends and remembers the path in the context. Null on failure.
FileLogWriter* OpenReportLog(const char* suffix, const char* body, ReportContext* context);

// Writes a text to standard error; null is ignored.
void WriteStderr(const char* text);

}  // namespace Vexmoor::Debug
