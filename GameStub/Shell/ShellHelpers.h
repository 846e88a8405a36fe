// Small services of the game's shell: log lines stamped with the time and the calling thread and
// handed to the sinks of a log channel; conversions between screen coordinates (origin at the
// bottom left of the first screen) and display coordinates (origin at the top left); backing-store
// conversions; readers of Boolean user defaults; showing and hiding the system cursor.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

class QScreen;
class QWindow;

inline constexpr int32_t kLogLineCapacity = 2048;
inline constexpr int32_t kLogChannelRecordSize = 257;
inline constexpr int32_t kLogChannelNameOffset = 129;

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Flush() {}
    // Takes the finished line.
    virtual void Write(const char* line, int32_t length) = 0;
};

struct LogChannelTable {
    // Records of 257 bytes: bit 0 of the first byte enables the channel, its name starts at 129.
    uint8_t* records = nullptr;
    int32_t count = 0;
    std::vector<LogSink*> sinks;
};

struct LogLine {
    char text[kLogLineCapacity];
    int32_t length;
    int32_t channel;
    const LogChannelTable* table;
};

void LogLineOpen(LogLine* line, const LogChannelTable* table, int32_t channel);
bool LogLineAppendThread(LogLine* line);
void LogLinePrintf(LogLine* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLineEmit(const LogLine* line);

// The log channels of the shell: -1 in this program, so no shell line is ever written.
extern int32_t g_shellLogChannels[4];

// The calling thread's name for log lines: the one given here, else the system's; empty for none.
void ShellSetThreadName(const char* name);
std::string ShellThreadName();

// The defaults of the bundle's identifier. Null or empty keys answer false.
bool ReadUserDefaultBool(const char* key, bool* value);
bool ReadUserDefaultFlag(const char* key, bool* exists);
// Where the defaults are read (empty: the user's preferences folder and the main bundle's domain).
void ShellSetUserDefaultsStore(const std::string& folder, const std::string& domain);

struct ShellPoint {
    double x;
    double y;
};
struct ShellRect {
    double x;
    double y;
    double width;
    double height;
};
ShellPoint ScreenToDisplayPoint(ShellPoint point);
ShellPoint DisplayToScreenPoint(ShellPoint point);
ShellPoint ScreenToDisplayPoint(ShellPoint point, bool backing);
ShellPoint DisplayToScreenPoint(ShellPoint point, bool backing);
ShellRect ScreenToDisplayRect(ShellRect rect);
ShellRect DisplayToScreenRect(ShellRect rect);
// The screen whose number is the id (its place in the application's list), or null.
QScreen* ScreenForDisplay(uint32_t displayId);

// The window's or screen's backing conversions where it has them; the rectangle as it is otherwise.
ShellRect ConvertRectToBackingSLW(const QWindow* window, ShellRect rect);
ShellRect ConvertRectFromBackingSLW(const QWindow* window, ShellRect rect);
ShellRect ConvertRectToBackingSLW(const QScreen* screen, ShellRect rect);
ShellRect ConvertRectFromBackingSLW(const QScreen* screen, ShellRect rect);

// Hides or shows the cursor over the application's windows, once per change.
void SetSystemCursorVisible(bool visible);
bool SystemCursorVisible();
