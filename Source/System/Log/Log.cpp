// Log channels, file slots and the idle thread.
#include "System/Log/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "System/Log/LogPaths.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::Log {
namespace {

// The number of file names remembered together, and so the most files open at once; a 17th name
// takes over a slot in FindLogSlot.
constexpr int kSlotCount = 16;
constexpr size_t kPathSize = 1024;
constexpr size_t kHeaderSize = 4096;
constexpr size_t kCallbackTextSize = 1024;
constexpr size_t kIdleStackSize = 64 * 1024;
// In milliseconds. The idle thread looks no more often than this, so a file can stay open that
// much longer than its limit.
constexpr uint32_t kIdleCheckInterval = 5000;

// Settings of one channel. A null mode or header, a zero time and a missing folder fall back to
// channel 0, while `disabled` and `noPrefix` also apply when channel 0 has them set.
struct Channel {
    // Kept as a bare pointer and not copied, so a string passed to SetChannelOption must stay
    // alive while the channel uses it.
    const char* mode = nullptr;
    HeaderFunction startHeader = nullptr;
    HeaderFunction newFileHeader = nullptr;
    bool disabled = false;
    bool noPrefix = false;
    int32_t maxOpenTime = 0;
    int32_t maxIdleTime = 0;
    bool hasFolder = false;
    std::string folder;
};

// One remembered log file. Closing clears just the stream; the name and `startHeaderWritten` stay,
// so opening it again does not repeat the start header.
struct FileSlot {
    bool used = false;
    std::string name;
    std::string path;
    FILE* stream = nullptr;
    int channel = 0;
    uint32_t openTick = 0;
    uint32_t lastUseTick = 0;
    bool startHeaderWritten = false;
    bool rawBytes = false;
};

// Holds what the logging threads share. `lock` guards the slots and the channel table; `state` and
// `callback` are atomic because they are also accessed without it.
struct State {
    std::atomic<int32_t> state{0};  // 0 not started, 1 running, -1 shut down
    Time::Timestamp startTime = 0;
    FileSlot slots[kSlotCount];
    std::vector<Channel> channels;
    // Recursive, because VPrintf calls the callback with the lock held and the callback may log on
    // the same thread.
    std::recursive_mutex lock;
    std::once_flag startOnce;
    Thread::ThreadRecord* idleThread = nullptr;
    bool idleStarted = false;
    std::atomic<bool> idleFinished{false};
    std::atomic<LogCallback> callback{nullptr};
};

// Never freed: after shutdown it stays, marked -1, so late callers find logging ended. Only
// RestartForTesting replaces it.
State*& StatePointer() {
    static State* state = new State;
    return state;
}

State& GetState() {
    return *StatePointer();
}

// Null means no folder of its own, so channel 0's is used; an empty string still counts as a
// folder that was set. The text is copied and the caller may free it.
void CopyFolder(Channel& channel, const char* folder) {
    channel.hasFolder = folder != nullptr;
    channel.folder = folder ? folder : "";
    std::replace(channel.folder.begin(), channel.folder.end(), '\\', '/');
}

// Makes sure that entry `channel` exists. Runs under the log lock; growing may move the entries,
// so references into the table must not be kept across it.
void GrowChannels(State& s, int channel) {
    if (channel < 0) return;
    const size_t oldCount = s.channels.size();
    if (size_t(channel) < oldCount) return;
    // On an empty table, channel 0 gives 6 entries and channel 7 gives 8: 0 to 4 are filled in
    // below, the rest keep the defaults of Channel.
    const size_t newCount = channel < 5 ? 6 : size_t(channel) + 1;
    std::vector<Channel>& table = s.channels;
    if (oldCount == 0) {
        Channel zero;
        zero.mode = "a";
        zero.startHeader = MakeStartHeader;
        zero.newFileHeader = MakeNewFileHeader;
        zero.maxOpenTime = 30000;
        zero.maxIdleTime = 15000;
        const std::string folder = Detail::ApplicationFolder();
        CopyFolder(zero, folder.empty() ? nullptr : folder.c_str());
        table.push_back(zero);
    }
    if (table.size() == 1) {
        table.push_back(table[0]);
        // With a limit of 1 ms, a file of this channel is closed at practically any idle check
        // after it was opened.
        table[1].maxOpenTime = 1;
    }
    if (table.size() == 2) {
        table.push_back(table[0]);
        table[2].maxOpenTime = 1;
    }
    if (table.size() == 3) {
        table.push_back(table[0]);
        table[3].disabled = true;
    }
    if (table.size() == 4) table.push_back(table[0]);
    // The added entries have null and zero settings, which the lookups below read as "use channel
    // 0".
    table.resize(std::max(newCount, table.size()));
}

// A negative or unknown number gets channel 0, so the table must not be empty; Enter sees to that.
const Channel& ChannelOf(State& s, int channel) {
    if (channel < 0 || size_t(channel) >= s.channels.size()) return s.channels[0];
    return s.channels[size_t(channel)];
}

const char* ModeOf(State& s, int channel) {
    const char* mode = ChannelOf(s, channel).mode;
    return mode ? mode : s.channels[0].mode;
}

const Channel* FolderChannel(State& s, int channel) {
    const Channel& own = ChannelOf(s, channel);
    if (own.hasFolder) return &own;
    return s.channels[0].hasFolder ? &s.channels[0] : nullptr;
}

int32_t MaxOpenOf(State& s, int channel) {
    const int32_t value = ChannelOf(s, channel).maxOpenTime;
    return value ? value : s.channels[0].maxOpenTime;
}

int32_t MaxIdleOf(State& s, int channel) {
    const int32_t value = ChannelOf(s, channel).maxIdleTime;
    return value ? value : s.channels[0].maxIdleTime;
}

void CloseSlot(FileSlot& slot) {
    if (slot.stream) fclose(slot.stream);
    slot.stream = nullptr;
}

// Closes files that are over a limit, or every open one with `force`. For example, a file opened
// at tick 0 and last used at 10000 is closed at 25001 for being idle longer than 15000, although
// its 30000 open time is not used up.
void CloseIdleFiles(State& s, bool force) {
    const uint32_t now = Time::GetMilliseconds();
    for (FileSlot& slot : s.slots) {
        if (!slot.stream) continue;
        // Unsigned subtraction keeps this right when the tick wraps: 0x10 - 0xFFFFFFF0 is 32.
        const uint32_t openFor = now - slot.openTick;
        const uint32_t idleFor = now - slot.lastUseTick;
        // `force` is tested first, so the channel table is not read then. A limit of -1 becomes
        // the largest unsigned value, which no difference can exceed, and so switches that limit
        // off.
        if (force || openFor > uint32_t(MaxOpenOf(s, slot.channel)) ||
            idleFor > uint32_t(MaxIdleOf(s, slot.channel)))
            CloseSlot(slot);
    }
}

intptr_t IdleLoop(void*) {
    State& s = GetState();
    uint32_t mark = Time::GetMilliseconds();
    while (s.state.load() > 0) {
        // Short sleeps instead of one long one let the loop notice a shutdown quickly; Shutdown
        // waits for this thread.
        Thread::Sleep(100);
        if (Time::GetMilliseconds() - mark > kIdleCheckInterval) {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            // Logging may have been shut down while this thread waited for the lock; Shutdown then
            // closes the files itself.
            if (s.state.load() > 0) CloseIdleFiles(s, false);
            mark = Time::GetMilliseconds();
        }
    }
    s.idleFinished = true;
    return 0;
}

void Start(State& s) {
    s.startTime = Time::Now();
    // Set before the thread is created, because IdleLoop ends as soon as it sees a state that is
    // not positive.
    s.state = 1;
    s.idleStarted = true;
    Thread::Create(IdleLoop, nullptr, &s.idleThread, "", 0, kIdleStackSize);
}

// Takes the log lock, starting logging on first use; false (lock not held) once shut down.
bool Enter(int channel) {
    State& s = GetState();
    if (s.state.load() < 0) return false;
    std::call_once(s.startOnce, [&] {
        if (s.state.load() == 0) Start(s);
    });
    s.lock.lock();
    // Tested again because a shutdown may have come in during the wait for the lock; going on
    // would fill the cleared table and open files anew.
    if (s.state.load() < 0) {
        s.lock.unlock();
        return false;
    }
    // A negative number still builds the basic table, so channel 0 exists for callers that hold
    // the lock.
    GrowChannels(s, std::max(channel, 0));
    return true;
}

void Leave() {
    GetState().lock.unlock();
}

// Pairs Enter with Leave for a scope. Users must test `ok` first: when it is false, the lock is
// not held and the channel table may be empty.
struct Entered {
    bool ok;
    explicit Entered(int channel) : ok(Enter(channel)) {}
    ~Entered() {
        if (ok) Leave();
    }
};

// Disabling channel 0 silences the other channels too, whatever their own setting.
bool IsDisabled(State& s, int channel) {
    return ChannelOf(s, channel).disabled || s.channels[0].disabled;
}

bool IsNoPrefix(State& s, int channel) {
    return ChannelOf(s, channel).noPrefix || s.channels[0].noPrefix;
}

// fopen with explicit creation permissions (0644), not whatever the process mask allows.
FILE* OpenStream(const char* path, const char* mode) {
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = 0;
            break;
        case 'w':
            flags = O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_CREAT | O_APPEND;
            break;
        default:
            return nullptr;
    }
    // "ab" becomes create, append and write-only; "r+" becomes read-write without creating the
    // file.
    flags |= strchr(mode, '+') ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    const int fd = open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, mode);
    // Once fdopen succeeds, the stream owns the descriptor and fclose closes both; after a failure
    // it has to be closed here.
    if (!stream) close(fd);
    return stream;
}

// The header function must return memory from malloc, or null for no header, because the text is
// released with free.
void WriteHeader(FILE* stream, HeaderFunction function) {
    if (!function) return;
    char* text = function();
    if (!text) return;
    fputs(text, stream);
    free(text);
}

// Finds the slot for a name: the one that already has it, else an unused one, else the one idle
// longest. The channel plays no part, so two channels that use the same name share a slot.
int FindLogSlot(State& s, const char* name, uint32_t now) {
    for (int i = 0; i < kSlotCount; ++i)
        if (s.slots[i].used && s.slots[i].name == name) return i;
    for (int i = 0; i < kSlotCount; ++i)
        if (!s.slots[i].used) return i;
    int best = -1;
    uint32_t bestAge = 0;
    // The first pass looks at closed files and the second at open ones, so an open file is given
    // up only when all 16 are open. With last uses at 400 and 900 and now at 1000, the ages are
    // 600 and 100 and the first slot goes.
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        const bool wantOpen = pass == 1;
        for (int i = 0; i < kSlotCount; ++i) {
            if ((s.slots[i].stream != nullptr) != wantOpen) continue;
            const uint32_t age = now - s.slots[i].lastUseTick;
            if (best < 0 || age > bestAge) {
                best = i;
                bestAge = age;
            }
        }
    }
    CloseSlot(s.slots[best]);
    return best;
}

// Builds the path as folder, directory part of the name, then file part with its % codes expanded.
// With the folder "/app" and a start on 5 March 2024, "Logs\a%Y.log" gives
// "/app/Logs/a240305.log". Returns false only when there is no buffer.
bool BuildName(State& s, int channel, const char* name, char* buffer, size_t size, bool createFolder) {
    if (!buffer || size == 0) return false;
    buffer[0] = 0;
    std::string copy(name ? name : "", 0, std::min(strlen(name ? name : ""), kPathSize));
    std::replace(copy.begin(), copy.end(), '\\', '/');
    const size_t slash = copy.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : copy.substr(0, slash);
    const std::string file = slash == std::string::npos ? copy : copy.substr(slash + 1);

    std::string folder;
    const bool absolute = slash != std::string::npos && Detail::IsAbsolutePath(copy.c_str());
    const Channel& own = ChannelOf(s, channel);
    const Channel& zero = s.channels[0];
    if (!absolute && (own.hasFolder || zero.hasFolder)) {
        // A relative folder of the channel is placed below an absolute folder of channel 0: "/app"
        // and "net" give "/app/net". Otherwise the channel's own folder stands alone.
        if (own.hasFolder && &own != &zero) {
            if (zero.hasFolder && Detail::IsAbsolutePath(zero.folder.c_str()) &&
                !Detail::IsAbsolutePath(own.folder.c_str())) {
                folder = zero.folder;
                if (!folder.empty() && folder.back() != '/') folder += '/';
                folder += own.folder;
                if (folder.size() > 511) folder.resize(511);
            } else {
                folder = own.folder;
            }
        } else {
            folder = zero.folder;
        }
    }
    std::string result = folder;
    // In "/x.log" the directory part is empty although there is a slash; the test for position 0
    // keeps that leading slash.
    if (!directory.empty() || slash == 0) {
        if (!result.empty() && result.back() != '/') result += '/';
        result += directory;
        result += '/';
    } else if (!result.empty() && result.back() != '/') {
        result += '/';
    }
    if (createFolder && !result.empty()) Detail::CreateFolderTree(result);

    Time::Calendar start{};
    // The start time and not the present one, so a file that was closed and is opened again later
    // in the run gets the same path.
    Time::ToCalendar(s.startTime, &start);
    // The spare 20 characters hold the longest expansion: %T adds 13. In a 1024 buffer the last
    // one can begin at length 1003 and end at 1016, with room for the terminator.
    const size_t limit = size > 20 ? size - 20 : 0;
    for (size_t i = 0; i < file.size() && result.size() < limit; ++i) {
        if (file[i] != '%') {
            result += file[i];
            continue;
        }
        // A single % at the end of the name is dropped.
        if (++i >= file.size()) break;
        // Starts out as an empty string, so an unknown code such as %q adds nothing to the name.
        char expansion[32] = {};
        if (file[i] == 'T')
            snprintf(expansion, sizeof expansion, "%02d%02d%02d-%02d%02d%02d", start.year % 100, start.month,
                     start.day, start.hour, start.minute, start.second);
        else if (file[i] == 'Y')
            snprintf(expansion, sizeof expansion, "%02d%02d%02d", start.year % 100, start.month, start.day);
        else if (file[i] == '%')
            expansion[0] = '%';
        result += expansion;
    }
    std::replace(result.begin(), result.end(), '\\', '/');
    snprintf(buffer, size, "%s", result.c_str());
    return true;
}

// Returns the open stream for a name, opening it if needed, or null. After a failed open the slot
// keeps the name with no stream, so the next line tries again.
FILE* OpenLogFile(State& s, int channel, const char* name, bool rawBytes) {
    const uint32_t now = Time::GetMilliseconds();
    FileSlot& slot = s.slots[FindLogSlot(s, name, now)];
    if (slot.stream) {
        // Raw data is written in "ab" and text in the channel's mode, so a change between the two
        // closes the file and opens it again.
        if (slot.rawBytes == rawBytes) return slot.stream;
        CloseSlot(slot);
    }
    slot.rawBytes = rawBytes;
    char path[kPathSize];
    BuildName(s, channel, name, path, sizeof path, true);
    slot.used = true;
    slot.name = name;
    slot.path = path;
    slot.openTick = slot.lastUseTick = now;
    slot.channel = channel;

    const char* mode = rawBytes ? "ab" : ModeOf(s, channel);
    bool existed = false;
    if (mode[0] == 'a') {
        // Has to be asked before the open, which creates a missing file. In modes that do not
        // append, `existed` stays false and a reopening writes the new-file header.
        struct stat info;
        existed = stat(path, &info) == 0;
    }
    slot.stream = OpenStream(path, mode);
    if (!slot.stream) return nullptr;
    if (!slot.startHeaderWritten) {
        WriteHeader(slot.stream, ChannelOf(s, channel).startHeader ? ChannelOf(s, channel).startHeader
                                                                   : s.channels[0].startHeader);
        slot.startHeaderWritten = true;
    } else if (!existed) {
        WriteHeader(slot.stream, ChannelOf(s, channel).newFileHeader ? ChannelOf(s, channel).newFileHeader
                                                                     : s.channels[0].newFileHeader);
    }
    return slot.stream;
}

// "HH:MM:SS.ffff " (ten-thousandths of a second) of the time stamp.
constexpr size_t kPrefixSize = 14;

// Fills exactly `count` places from the right with leading zeros and no terminator: 7 in two
// places gives "07". Higher digits that do not fit are dropped.
void PutDigits(char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

void FormatLinePrefix(char (&prefix)[kPrefixSize], Time::Timestamp now) {
    Time::Calendar c{};
    Time::ToCalendar(now, &c);
    PutDigits(prefix, c.hour, 2);
    prefix[2] = ':';
    PutDigits(prefix + 3, c.minute, 2);
    prefix[5] = ':';
    PutDigits(prefix + 6, c.second, 2);
    prefix[8] = '.';
    // 123456789 ns / 100000 is 1234, the four digits after the point.
    PutDigits(prefix + 9, c.nanosecond / 100000, 4);
    prefix[13] = ' ';
}

void WriteLinePrefix(FILE* stream, Time::Timestamp now) {
    char prefix[kPrefixSize];
    FormatLinePrefix(prefix, now);
    fwrite(prefix, 1, sizeof prefix, stream);
}

void MarkUsed(State& s, FILE* stream) {
    const uint32_t now = Time::GetMilliseconds();
    for (FileSlot& slot : s.slots)
        if (slot.stream == stream) slot.lastUseTick = now;
}

void WriteEntry(State& s, int channel, const char* fileName, const void* data, size_t length, bool rawBytes) {
    if (!fileName) return;
    FILE* stream = OpenLogFile(s, channel, fileName, rawBytes);
    if (!stream) return;
    if (!IsNoPrefix(s, channel)) WriteLinePrefix(stream, Time::Now());
    fwrite(data, 1, length, stream);
    // A line that was logged must survive the process being killed the next moment: nothing
    // stays in the stream's buffer once the call returns.
    fflush(stream);
    MarkUsed(s, stream);
}

// A formatted line with room for its prefix in front: the stamp is taken under the log lock (so
// that stamps follow the order of the lines in the file) and the line goes out in one write.
void WriteLine(State& s, int channel, const char* fileName, char* line, size_t textLength) {
    if (!fileName) return;
    FILE* stream = OpenLogFile(s, channel, fileName, false);
    if (!stream) return;
    // The text already stands behind 14 free characters. A prefix is copied into them and the
    // start moves back, so 3 characters of text go out as 17.
    const char* start = line + kPrefixSize;
    size_t length = textLength;
    if (!IsNoPrefix(s, channel)) {
        char prefix[kPrefixSize];
        FormatLinePrefix(prefix, Time::Now());
        std::memcpy(line, prefix, sizeof prefix);
        start = line;
        length += kPrefixSize;
    }
    fwrite(start, 1, length, stream);
    fflush(stream);  // as in WriteEntry: nothing stays buffered
    MarkUsed(s, stream);
}

// Returns malloc memory, as WriteHeader frees it, or null when there is none. The start header
// shows when logging began, the new-file header the present date.
char* MakeHeader(bool start) {
    char* text = static_cast<char*>(malloc(kHeaderSize));
    if (!text) return nullptr;
    char computer[256];
    System::GetComputerName(computer, sizeof computer);
    Time::Calendar c{};
    static const char kRule[] = "#-----------------------------------------------------------";
    if (start) {
        Time::ToCalendar(GetState().startTime, &c);
        snprintf(text, kHeaderSize,
                 "\n%s\n# System started at %04d-%02d-%02d %02d:%02d:%02d.%04d\n# system: %s\n%s\n", kRule,
                 c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond / 100000, computer, kRule);
    } else {
        Time::ToCalendar(Time::Now(), &c);
        snprintf(text, kHeaderSize, "\n%s\n# %04d-%02d-%02d\n# system: %s\n%s\n", kRule, c.year, c.month,
                 c.day, computer, kRule);
    }
    return text;
}

}  // namespace

char* MakeStartHeader() {
    return MakeHeader(true);
}
char* MakeNewFileHeader() {
    return MakeHeader(false);
}

void VPrintf(int channel, const char* fileName, const char* format, va_list arguments) {
    // A cheap early exit once logging has ended; Entered below makes the binding test under the
    // lock.
    if (!format || GetState().state.load() < 0) return;
    // Formatted before the log lock is taken, so that threads logging at once wait only for each
    // other's file writes. The first kCallbackTextSize - 1 characters are always in `small`.
    char small[kPrefixSize + kCallbackTextSize];
    va_list copy;
    // A va_list cannot be read twice, so the first pass uses a copy and leaves the original for
    // the longer buffer.
    va_copy(copy, arguments);
    const int length = vsnprintf(small + kPrefixSize, kCallbackTextSize, format, copy);
    va_end(copy);
    if (length < 0) return;
    std::string large;
    char* line = small;
    // The length excludes the terminator: 1023 characters still fit, 1024 need the large buffer of
    // 14 + 1024 + 1. The callback channel skips this and gets its text cut to 1023 characters.
    if (size_t(length) >= kCallbackTextSize && channel != kChannelCallback) {
        large.resize(kPrefixSize + size_t(length) + 1);
        vsnprintf(large.data() + kPrefixSize, size_t(length) + 1, format, arguments);
        line = large.data();
    }

    Entered entered(channel);
    if (!entered.ok) return;
    State& s = GetState();
    if (IsDisabled(s, channel)) return;
    if (channel == kChannelCallback) {
        // Runs with the log lock held, so a slow callback makes other logging threads wait.
        // Without a callback the line is dropped.
        if (LogCallback callback = s.callback.load()) callback(fileName, small + kPrefixSize);
        return;
    }
    WriteLine(s, channel, fileName, line, size_t(length));
}

void Printf(int channel, const char* fileName, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VPrintf(channel, fileName, format, arguments);
    va_end(arguments);
}

void Write(int channel, const char* fileName, const void* data, size_t length) {
    Entered entered(channel);
    // Null data is refused only together with a length. The callback channel takes formatted lines
    // and no raw data.
    if (!entered.ok || channel == kChannelCallback || (!data && length)) return;
    State& s = GetState();
    if (IsDisabled(s, channel)) return;
    WriteEntry(s, channel, fileName, data, length, true);
}

void PrintRepair(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VPrintf(kChannelArchive, "Logs/repair-on-demand.log", format, arguments);
    va_end(arguments);
}

void SetChannelOption(int channel, int option, intptr_t value) {
    Entered entered(channel);
    // Enter has grown the table to cover `channel`, so the index is in range; a negative number
    // gets no entry and must stop here.
    if (!entered.ok || channel < 0) return;
    Channel& c = GetState().channels[size_t(channel)];
    switch (option) {
        case kOptionOpenMode:
            c.mode = reinterpret_cast<const char*>(value);
            break;
        case kOptionStartHeader:
            c.startHeader = reinterpret_cast<HeaderFunction>(value);
            break;
        case kOptionNewFileHeader:
            c.newFileHeader = reinterpret_cast<HeaderFunction>(value);
            break;
        case kOptionDisabled:
            c.disabled = value != 0;
            break;
        case kOptionNoPrefix:
            c.noPrefix = value != 0;
            break;
        case kOptionMaxOpenTime:
            c.maxOpenTime = int32_t(value);
            break;
        case kOptionMaxIdleTime:
            c.maxIdleTime = int32_t(value);
            break;
        case kOptionFolder:
            CopyFolder(c, reinterpret_cast<const char*>(value));
            break;
        default:
            break;
    }
}

// Lets callers pass strings and function addresses stored as pointers without a cast; the option
// number decides how the value is read back.
void SetChannelOption(int channel, int option, const void* value) {
    SetChannelOption(channel, option, reinterpret_cast<intptr_t>(value));
}

int ReserveChannel() {
    Entered entered(0);
    if (!entered.ok) return 5;
    State& s = GetState();
    // Enter(0) has already built six entries, so the first number handed out is 6. If channel 9
    // was used before, the table has ten entries and the answer is 10.
    const int channel = std::max(int(s.channels.size()), 5);
    GrowChannels(s, channel);
    return channel;
}

void SetCallback(LogCallback callback) {
    // Stored without the lock and without starting logging, so it can be set before the first line
    // is logged.
    GetState().callback = callback;
}

void SetForwarder(LogCallback callback) {
    SetCallback(callback);
}

void CloseAllFiles(int channel) {
    Entered entered(channel);
    // The number serves just to enter; open files of every channel are closed. They open again
    // with the next line written to them.
    if (entered.ok) CloseIdleFiles(GetState(), true);
}

void CloseIdleFilesNow() {
    Entered entered(0);
    if (entered.ok) CloseIdleFiles(GetState(), false);
}

void Flush() {
    // Lines are flushed as they are written, so what remains to do here is closing files that are
    // over their limits.
    CloseIdleFilesNow();
}

void Shutdown() {
    State& s = GetState();
    int32_t expected = 1;
    // Moves 1 to -1 in one step, so a single caller does the work below. If logging was never
    // started, the state stays 0 and nothing happens.
    if (!s.state.compare_exchange_strong(expected, -1)) return;
    if (s.idleStarted && s.idleThread) {
        // Done before the log lock is taken: the idle thread may need that lock to finish its last
        // round, and waiting for it with the lock held could block both.
        Thread::Join(s.idleThread);
        Thread::ReleaseThread(s.idleThread);
        s.idleThread = nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    CloseIdleFiles(s, true);
    for (FileSlot& slot : s.slots) slot = FileSlot{};
    s.channels.clear();
}

// Deletes the state and puts a fresh one in its place, so no other thread may be inside a logging
// call meanwhile. The once flag is new as well, and the next call starts logging again.
void RestartForTesting() {
    Shutdown();
    State*& state = StatePointer();
    delete state;
    state = new State;
}

void WriteException(int kind, uint32_t nativeCode, uint64_t address, const ExceptionRegisters* registers) {
    static const char* const kKinds[] = {
        "no exception",   "unknown exception",        "illegal instruction", "memory access violation",
        "divide by zero", "floating-point exception", "interrupt/break"};
    // Kinds 0 to 6 index the table, so 3 gives "memory access violation"; a number outside it is
    // reported as an unknown exception.
    const char* name = kind >= 0 && kind < 7 ? kKinds[kind] : kKinds[1];
    ExceptionRegisters r{};
    // Without registers the block is still written, with zeros in it.
    if (registers) r = *registers;
    Printf(
        kChannelExceptions, "Exceptions.log",
        "\n\tVexmoor Core Exception: %s\n\tNative Exception Code: 0x%x\n\tException Address: 0x%08llx\n"
        "\tEAX    = 0x%08x\n\tEBX    = 0x%08x\n\tECX    = 0x%08x\n\tEDX    = 0x%08x\n\tEDI    = 0x%08x\n"
        "\tESI    = 0x%08x\n\tESP    = 0x%08x\n\tEBP    = 0x%08x\n\tEIP    = 0x%08x\n\tEFLAGS = 0x%08x\n\t",
        name, nativeCode, static_cast<unsigned long long>(address), r.eax, r.ebx, r.ecx, r.edx, r.edi, r.esi,
        r.esp, r.ebp, r.eip, r.eflags);
}

// Like the getters after it, reports the value in effect, channel 0's where the channel has none.
// Asking starts logging if it has not begun; after shutdown the answer is null, false or 0.
const char* GetChannelOpenMode(int channel) {
    Entered entered(channel);
    return entered.ok ? ModeOf(GetState(), channel) : nullptr;
}

HeaderFunction GetChannelStartHeader(int channel) {
    Entered entered(channel);
    if (!entered.ok) return nullptr;
    State& s = GetState();
    HeaderFunction f = ChannelOf(s, channel).startHeader;
    return f ? f : s.channels[0].startHeader;
}

HeaderFunction GetChannelNewFileHeader(int channel) {
    Entered entered(channel);
    if (!entered.ok) return nullptr;
    State& s = GetState();
    HeaderFunction f = ChannelOf(s, channel).newFileHeader;
    return f ? f : s.channels[0].newFileHeader;
}

bool IsChannelDisabled(int channel) {
    Entered entered(channel);
    return entered.ok && IsDisabled(GetState(), channel);
}

bool IsChannelNoPrefix(int channel) {
    Entered entered(channel);
    return entered.ok && IsNoPrefix(GetState(), channel);
}

int32_t GetChannelMaxOpenTime(int channel) {
    Entered entered(channel);
    return entered.ok ? MaxOpenOf(GetState(), channel) : 0;
}

int32_t GetChannelMaxIdleTime(int channel) {
    Entered entered(channel);
    return entered.ok ? MaxIdleOf(GetState(), channel) : 0;
}

const char* GetChannelFolder(int channel) {
    Entered entered(channel);
    if (!entered.ok) return nullptr;
    const Channel* c = FolderChannel(GetState(), channel);
    // Points into the channel table, so the text is valid just until the folder is set again, the
    // table grows or logging shuts down. Callers that need it longer must copy it.
    return c ? c->folder.c_str() : nullptr;
}

bool BuildLogFileName(int channel, const char* name, char* buffer, size_t size, bool createFolder) {
    Entered entered(channel);
    return entered.ok && BuildName(GetState(), channel, name, buffer, size, createFolder);
}

int OpenFileCount() {
    Entered entered(0);
    if (!entered.ok) return 0;
    int count = 0;
    // Slots that remember a name but have their file closed are not counted.
    for (const FileSlot& slot : GetState().slots) count += slot.stream != nullptr;
    return count;
}

}  // namespace Vexmoor::Log
