// The Bootstrapper's diary and its link to the statistics tracker: one setup log per run, named
// for the run's start in local time, in the product's log folder (kept to the ten newest logs),
// and the run's status, stage and error in the tracker report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "System/File/File.h"

namespace Bootstrapper {

class Locator;

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

inline constexpr uint32_t kLogErrorWrite = 1;    // LogError: write the text as a log line
inline constexpr uint32_t kLogErrorReport = 16;  // LogError: report code and text to the tracker

class UtilManager final : public SetupLogWriter {
public:
    using Clock = std::function<LocalTime()>;

    // A null clock reads the local time.
    explicit UtilManager(Clock clock = nullptr);
    ~UtilManager() override;
    UtilManager(const UtilManager&) = delete;
    UtilManager& operator=(const UtilManager&) = delete;

    // Opens "Setup-YYYYMMDD-HHMMSSmmm.log" in the folder (made when missing), greets, and deletes
    // all but the ten newest logs. A failed open disables logging (a message on standard output).
    void Open(const std::string& folder);
    // One line "YYYY/MM/DD HH:MM:SS.mmm - text" when a file is open; a line is at most 1024 bytes
    // with its line end, longer texts are cut.
    void Write(const char* text) override;
    void WriteLevel(int level, const char* text);
    // Writes the text, closes the file and forgets it (nothing when none is open).
    void Close(const char* text);
    // Opens the stored path again for appending and writes the text; when a file is open already
    // only says so.
    void Resume(const char* text);
    // Forgets the locator and closes with "Closing logs.".
    void Shutdown();

    // Keeps the locator and initialises the tracker report with its tag, build and locale.
    void Attach(Locator* locator);
    void ReportStatus(const char* status);             // "sta", then sent
    void ReportStage(int32_t stage);                   // "stg", not sent
    void ReportError(int32_t code, const char* text);  // "err" and "errmsg" (when given), then sent
    // kLogErrorWrite and kLogErrorReport may be combined.
    void LogError(int32_t code, const char* text, uint32_t flags);

    // Deletes, oldest name first, the plain files of the folder ending exactly in ".log" beyond
    // the newest `keep`, each with a "Deleting old log file '%s'" line.
    void DeleteOldLogs(const std::string& folder, int keep);

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& GetPath() const { return path_; }

    // The local time now.
    static LocalTime LocalTimeNow();

private:
    void CloseFile();

    Clock clock_;
    Vexmoor::File::Handle* file_ = nullptr;
    std::string path_;
    Locator* locator_ = nullptr;
};

}  // namespace Bootstrapper
