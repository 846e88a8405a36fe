/*
 * Builds log lines in a fixed buffer, reads user defaults, and converts coordinates and cursor
 * state through Qt. A log line is opened first, which resets it and stamps it if its channel is
 * enabled, then extended with printf-style text, and finally emitted to the sinks of its table.
 * The defaults readers build a new store for each query from a folder and domain guarded by a
 * mutex. Thread names are kept per thread, while the cursor flag is one for the process.
 */
#include "GameStub/Shell/ShellHelpers.h"

#include <pthread.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "System/File/File.h"

namespace Foundation = Vexmoor::Platform::Foundation;

int32_t g_shellLogChannels[4] = {-1, -1, -1, -1};

namespace {

// The flag is separate from the text so that an empty name given on purpose differs from no name
// given.
thread_local std::string t_threadName;
thread_local bool t_threadNamed = false;

std::mutex g_storeLock;
std::string g_storeFolder, g_storeDomain;

bool g_cursorHidden = false;

// Channel n starts at byte n * 257, so channel 1 has its enable bit in byte 257 and its name from
// byte 386. Negative numbers, numbers from count upwards and a null table count as disabled.
bool ChannelEnabled(const LogLine* line) {
    const LogChannelTable* table = line->table;
    return table && table->records && line->channel >= 0 && line->channel < table->count &&
           (table->records[size_t(line->channel) * kLogChannelRecordSize] & 1);
}

// Cuts the text to what fits and keeps the line terminated, so length never passes 2047. At length
// 2040 there is room for 7 more characters.
void Append(LogLine* line, const char* text, size_t length) {
    const size_t room = size_t(kLogLineCapacity - 1 - line->length);
    const size_t n = length < room ? length : room;
    std::memcpy(line->text + line->length, text, n);
    line->length += int32_t(n);
    line->text[line->length] = 0;
}

// The lock covers only the copying of the two strings; the fallbacks are worked out after it is
// released. Folder and domain fall back separately, so one may be set without the other.
Foundation::UserDefaults Store() {
    std::string folder, domain;
    {
        std::lock_guard<std::mutex> lock(g_storeLock);
        folder = g_storeFolder;
        domain = g_storeDomain;
    }
    if (folder.empty()) folder = Vexmoor::File::GetPreferencesFolder();
    if (domain.empty()) domain = Foundation::UserDefaults::DomainForBundle(Foundation::GetMainBundlePath());
    return Foundation::UserDefaults(domain, folder);
}

// With no screen the height is 0, and the point conversions then merely negate y. A height of 1080
// at a ratio of 2 gives 2160 with backing set.
double FirstScreenHeight(bool backing) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return 0;
    const QRect frame = screens.first()->geometry();
    return backing ? frame.height() * screens.first()->devicePixelRatio() : frame.height();
}

ShellRect Scaled(ShellRect rect, double factor) {
    return {rect.x * factor, rect.y * factor, rect.width * factor, rect.height * factor};
}

}  // namespace

// Has to come before any other call on the line, which holds no valid length or text until then.
// The table is kept by pointer and must outlive the line.
void LogLineOpen(LogLine* line, const LogChannelTable* table, int32_t channel) {
    line->text[0] = 0;
    line->length = 0;
    line->table = table;
    line->channel = channel;
    if (!ChannelEnabled(line)) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    Append(line, stamp, n);
    if (LogLineAppendThread(line)) {
        const char* name = reinterpret_cast<const char*>(
            table->records + size_t(channel) * kLogChannelRecordSize + kLogChannelNameOffset);
        // The name field is 257 - 129 = 128 bytes, and a name that fills it has no terminator,
        // hence the bound.
        Append(line, name, strnlen(name, kLogChannelRecordSize - kLogChannelNameOffset));
        Append(line, " ", 1);
    }
}

// Right-aligns the name so that blanks, brackets and name always take 23 characters: a name of 4
// gets 17 blanks, one of 19 gets 2. Names of 20 or more, or a full line, are refused before
// anything is written.
bool LogLineAppendThread(LogLine* line) {
    std::string name = ShellThreadName();
    if (name.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%08x", unsigned(uintptr_t(pthread_self())));
        name = number;
    }
    if (name.size() >= 20 || line->length >= kLogLineCapacity - 1) return false;
    const std::string blanks(21 - name.size(), ' ');
    Append(line, blanks.data(), blanks.size());
    Append(line, "(", 1);
    Append(line, name.data(), name.size());
    Append(line, ")", 1);
    return true;
}

// Does not look at the channel; a disabled line collects text too, and LogLineEmit drops it.
void LogLinePrintf(LogLine* line, const char* format, ...) {
    const int32_t room = kLogLineCapacity - line->length;
    if (room <= 1) return;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(line->text + line->length, size_t(room), format, arguments);
    va_end(arguments);
    if (written < 0) {
        line->text[line->length] = 0;
        return;
    }
    // vsnprintf returns the length the whole text would have had, so when it was cut only room - 1
    // characters were stored.
    line->length += written < room ? written : room - 1;
}

void LogLineEmit(const LogLine* line) {
    if (!ChannelEnabled(line)) return;
    for (LogSink* sink : line->table->sinks)
        if (sink) sink->Write(line->text, line->length);
}

// Null goes back to the system's name, while an empty string makes log lines show the thread's
// number instead.
void ShellSetThreadName(const char* name) {
    t_threadName = name ? name : "";
    t_threadNamed = name != nullptr;
}

std::string ShellThreadName() {
    if (t_threadNamed) return t_threadName;
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return std::string();
    return name;
}

void ShellSetUserDefaultsStore(const std::string& folder, const std::string& domain) {
    std::lock_guard<std::mutex> lock(g_storeLock);
    g_storeFolder = folder;
    g_storeDomain = domain;
}

bool ReadUserDefaultBool(const char* key, bool* value) {
    if (!key || !*key) return false;
    // Read from the file at each query: nothing to synchronise first.
    const Foundation::UserDefaults store = Store();
    if (!store.Get(key)) return false;
    *value = store.GetBoolean(key, false);
    return true;
}

bool ReadUserDefaultFlag(const char* key, bool* exists) {
    if (!key || !*key) {
        if (exists) *exists = false;
        return false;
    }
    const Foundation::UserDefaults store = Store();
    if (exists) *exists = store.Get(key).has_value();
    return store.GetBoolean(key, false);
}

// The flip is its own inverse: at height 1080, y 100 becomes 980 and 980 becomes 100. With backing
// set, y must be in device pixels as well.
ShellPoint ScreenToDisplayPoint(ShellPoint point, bool backing) {
    return {point.x, FirstScreenHeight(backing) - point.y};
}
ShellPoint DisplayToScreenPoint(ShellPoint point, bool backing) {
    return {point.x, FirstScreenHeight(backing) - point.y};
}
ShellPoint ScreenToDisplayPoint(ShellPoint point) {
    return ScreenToDisplayPoint(point, false);
}
ShellPoint DisplayToScreenPoint(ShellPoint point) {
    return DisplayToScreenPoint(point, false);
}
// The rectangle's origin moves to its opposite edge, so its height is subtracted too: at height
// 1080, y 20 with height 40 becomes 1020.
ShellRect ScreenToDisplayRect(ShellRect rect) {
    return {rect.x, FirstScreenHeight(false) - rect.y - rect.height, rect.width, rect.height};
}
ShellRect DisplayToScreenRect(ShellRect rect) {
    return {rect.x, FirstScreenHeight(false) - rect.y - rect.height, rect.width, rect.height};
}

QScreen* ScreenForDisplay(uint32_t displayId) {
    const auto screens = QGuiApplication::screens();
    // Compared unsigned before the cast, so huge ids cannot turn into negative indexes.
    return displayId < uint32_t(screens.size()) ? screens[int(displayId)] : nullptr;
}

ShellRect ConvertRectToBackingSLW(const QWindow* window, ShellRect rect) {
    return window ? Scaled(rect, window->devicePixelRatio()) : rect;
}
ShellRect ConvertRectFromBackingSLW(const QWindow* window, ShellRect rect) {
    // The ratio is checked first because it becomes a divisor.
    return window && window->devicePixelRatio() > 0 ? Scaled(rect, 1 / window->devicePixelRatio()) : rect;
}
ShellRect ConvertRectToBackingSLW(const QScreen* screen, ShellRect rect) {
    return screen ? Scaled(rect, screen->devicePixelRatio()) : rect;
}
ShellRect ConvertRectFromBackingSLW(const QScreen* screen, ShellRect rect) {
    return screen && screen->devicePixelRatio() > 0 ? Scaled(rect, 1 / screen->devicePixelRatio()) : rect;
}

// Qt keeps override cursors on a stack. The flag allows one entry from here at a time, so repeated
// hides need a single show, and a show without a hide does not pop a cursor set elsewhere.
void SetSystemCursorVisible(bool visible) {
    if (visible && g_cursorHidden) {
        QGuiApplication::restoreOverrideCursor();
        g_cursorHidden = false;
    } else if (!visible && !g_cursorHidden) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        g_cursorHidden = true;
    }
}

bool SystemCursorVisible() {
    return !g_cursorHidden;
}
