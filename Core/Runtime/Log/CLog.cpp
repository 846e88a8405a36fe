/*
 * Writes log lines to files that several logs can share and, if asked, to a copy in memory, and
 * builds the names of report files. A log opens its file when it first needs it: Write cuts the
 * text into lines, OpenFile joins a file another log has open for the same path or makes a new
 * one, and Output passes on each piece. The shared file is counted by reference and freed by the
 * last log to close it. Logs link themselves into a global list, which is walked when a variable
 * changes or all logs are to close.
 */
#include "Core/Runtime/Log/CLog.h"

#include <sched.h>
#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Value/ValueText.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsFile.h"
#include "Core/Os/OsSystem.h"

namespace {

// In the crash path a stopped thread may hold any of these locks: each is then tried for a
// bounded time and the writer goes on without it.
std::atomic<bool> g_crashWriting{false};
constexpr uint32_t kCrashLockMilliseconds = 200;

// Remembers in held_ whether the mutex was really taken, so the destructor never unlocks one it
// failed to get. A lock taken before crash mode began is still released properly.
class ScopedLock {
public:
    explicit ScopedLock(pthread_mutex_t* mutex) : mutex_(mutex) {
        if (g_crashWriting.load(std::memory_order_relaxed))
            held_ = Vexmoor::Lock::TryLockFor(kCrashLockMilliseconds, mutex_) != nullptr;
        else
            held_ = Vexmoor::Lock::Lock(mutex_) == 0;
    }
    ~ScopedLock() {
        if (held_) Vexmoor::Lock::Unlock(mutex_);
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    pthread_mutex_t* mutex_;
    bool held_ = false;
};

// The state mutex guards the list of logs and the shared files. Blocking acquisitions always go
// log, then state, then shared file; the passes over all logs reach each log's mutex by trying it
// under the state mutex and backing off, so no thread ever waits for a log while holding the state.
pthread_mutex_t g_stateMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// One pass over all logs at a time, so that the marks of a pass are its own.
pthread_mutex_t g_passMutex = PTHREAD_MUTEX_INITIALIZER;
// Every live log, newest first, linked through the logs themselves.
struct LogList {
    CLog* first = nullptr;
} g_logList;
uint32_t g_pass = 0;
bool g_initialized = false;

char g_folderOverride[kPathMaxLength + 1];
bool g_folderOverrideSet = false;
int (*g_instanceSource)() = nullptr;

constexpr char kCrLf[] = "\r\n";
// Bits of a log's lineState_. The pending bits are set at registration and cleared when the header
// or footer is written, so a log writes each at most once, even if its file is reopened.
constexpr uint32_t kAtLineStart = 1, kHeaderPending = 2, kFooterPending = 4, kInHeader = 8,
                   kInHeaderUnmirrored = 16;
constexpr uint32_t kTagWidth = 24;

// Another log's open file with the same configured path (letter case ignored), its reference count
// raised for the caller; null when there is none. Called under the state mutex.
CLogSharedFile* LogFindSharedFile(const CLog* log) {
    for (CLog* other = g_logList.first; other != nullptr; other = other->next_) {
        if (other == log || other->SharedFile() == nullptr) continue;
        // Compares the paths as configured, before user, time or instance go into the name. A
        // joining log therefore writes to the file as its first opener named it, whatever its own
        // naming flags say.
        if (strcasecmp(other->ConfiguredPath().c_str(), log->ConfiguredPath().c_str()) != 0) continue;
        ++other->SharedFile()->references;
        return other->SharedFile();
    }
    return nullptr;
}

// Calls work(log) for every log the filter takes, holding the log's mutex and the state mutex.
template <typename Filter, typename Work>
void ForEachLog(Filter filter, Work work) {
    pthread_mutex_lock(&g_passMutex);
    const uint32_t pass = ++g_pass;
    for (;;) {
        pthread_mutex_lock(&g_stateMutex);
        // Each round starts again at the head, because the list may have changed while the state
        // mutex was free. The marks in visit_ keep a log from being worked on twice.
        CLog* log = g_logList.first;
        while (log != nullptr && (log->visit_ == pass || !filter(log))) log = log->next_;
        if (log == nullptr) {
            pthread_mutex_unlock(&g_stateMutex);
            break;
        }
        if (Vexmoor::Lock::TryLock(log->Mutex()) == nullptr) {
            // A writer holds it and may be waiting for the state: let it finish first.
            pthread_mutex_unlock(&g_stateMutex);
            sched_yield();
            continue;
        }
        log->visit_ = pass;
        // The state mutex stays held during the work, so the log's destructor cannot unlink it
        // before its mutex is released. CloseFile takes the state mutex again from in here, which
        // works only because that mutex is recursive.
        work(log);
        Vexmoor::Lock::Unlock(log->Mutex());
        pthread_mutex_unlock(&g_stateMutex);
    }
    pthread_mutex_unlock(&g_passMutex);
}

// Pads by the length of the whole text, so the tag has to come first in it. "Executable" has 10
// characters and gets 14 spaces; a tag of 24 or more gets none.
void AppendPaddedTag(CString& text, const char* tag) {
    text.Append(tag);
    for (uint32_t n = text.CountCharacters(); n < kTagWidth; ++n) text.Append(" ");
}

TextRange ExtensionOf(const CPath& path) {
    return {path.c_str() + path.ExtStart(), path.c_str() + path.Length()};
}

}  // namespace

CLog::CLog(const char* path, uint32_t flags, PrefixCallback prefix, CVariableT<int32_t>* variable)
    : CLog("", path, flags, prefix, variable, 0) {}

CLog::CLog(const char* name, const char* path, uint32_t flags, PrefixCallback prefix,
           CVariableT<int32_t>* variable, uint16_t nameWidth)
    : flags_(flags), prefix_(prefix), nameWidth_(nameWidth), path_(path ? path : ""), variable_(variable) {
    Vexmoor::Lock::InitMutex(&mutex_);
    name_.Set(name ? name : "");
    Register();
}

void CLog::Register() {
    startTime_ = uint32_t(GetTickMilliseconds());
    lineState_ = kAtLineStart | ((flags_ & LogFlags::kHeader) ? kHeaderPending : 0) |
                 ((flags_ & LogFlags::kFooter) ? kFooterPending : 0);
    {
        ScopedLock state(&g_stateMutex);
        next_ = g_logList.first;
        previous_ = nullptr;
        if (g_logList.first) g_logList.first->previous_ = this;
        g_logList.first = this;
    }
    // disabled_ counts the reasons for silence, and Write works only while it is not above 0.
    // kStartDisabled and a variable at 0 can add one each, so lifting one of them is then not
    // enough.
    if (flags_ & LogFlags::kStartDisabled) ++disabled_;
    if (variable_ != nullptr && variable_->Value() == 0) {
        flags_ |= LogFlags::kVariableDisabled;
        if (!(flags_ & LogFlags::kVariableKeepsMirror)) ++disabled_;
    }
    flags_ |= LogFlags::kRegistered;
}

// The file is closed first, while the mutex still exists, so that a pending footer can be written.
// The inner scope releases the mutex before it is destroyed, since destroying a locked mutex is
// undefined.
CLog::~CLog() {
    CloseFile();
    {
        ScopedLock lock(&mutex_);
        ScopedLock state(&g_stateMutex);
        if (previous_)
            previous_->next_ = next_;
        else if (g_logList.first == this)
            g_logList.first = next_;
        if (next_) next_->previous_ = previous_;
        next_ = previous_ = nullptr;
    }
    Vexmoor::Lock::DestroyMutex(&mutex_);
}

// Appends name, callback text, date and time, elapsed time and indentation, in that order. The
// text must come in empty, because the name is padded by the length of the whole text.
void CLog::BuildPrefix(CString& text) {
    if (flags_ & LogFlags::kPrefixName) {
        text.Append(name_.Range());
        for (uint32_t n = text.CountCharacters(); n < nameWidth_; ++n) text.Append(" ");
        text.Append(" ");
    }
    if (prefix_ != nullptr) {
        CStringN<128> own(1);
        prefix_(own);
        text.Append(own.Range());
        text.Append(" ");
    }
    if (flags_ & (LogFlags::kPrefixDate | LogFlags::kPrefixTime)) {
        const uint32_t timeFlags =
            ((flags_ & LogFlags::kPrefixDate) ? 0x01u : 0u) | ((flags_ & LogFlags::kPrefixTime) ? 0x06u : 0u);
        AppendCurrentTime(text, timeFlags, ':');
        text.Append(" ");
    }
    if (flags_ & LogFlags::kPrefixElapsed) {
        char elapsed[16];
        // The unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFF00
        // and a current tick of 0x100 give 512.
        std::snprintf(elapsed, sizeof elapsed, "%7u ", uint32_t(GetTickMilliseconds()) - startTime_);
        text.Append(elapsed);
    }
    for (int32_t i = 0; i < indentation_; ++i) text.Append(" ");
}

// Cuts the text at \n, \r or \r\n and ends each line with \r\n. "one\ntwo" without endLine writes
// "one" as a full line and leaves "two" open, so the next call goes on there without a prefix. A
// null text counts as empty, and with endLine it still ends the line.
void CLog::Write(TextRange text, bool endLine) {
    ScopedLock lock(&mutex_);
    if (disabled_ > 0) {
        CloseFile();
        ClearCopy();
        return;
    }
    CStringN<128> prefix(1);
    BuildPrefix(prefix);
    // Opened before line_ takes any text, because a pending header goes out through that same
    // buffer.
    CLogSharedFile* file = OpenFile();
    const char* p = text.begin ? text.begin : "";
    const char* const end = text.begin ? text.end : p;
    while (p < end || endLine) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r') ++q;
        const bool broke = q < end;
        const char* next = !broke ? end : (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
        if (lineState_ & kAtLineStart) line_.Append(prefix.Range());
        line_.Append(TextRange{p, q});
        if (broke || endLine) {
            line_.Append(kCrLf);
            lineState_ |= kAtLineStart;
            // Only a piece without a break of its own uses up endLine, so "a\n" with endLine gives
            // two lines, the second without text.
            if (!broke) endLine = false;
        } else {
            lineState_ &= ~kAtLineStart;
        }
        Output(file, line_.Range());
        line_.Clear();
        p = next;
    }
    if (file != nullptr && (flags_ & LogFlags::kFlushEachWrite)) {
        ScopedLock fileLock(&file->mutex);
        if (file->file.IsOpen()) file->file.Flush();
    }
}

void CLog::Printf(const char* format, ...) {
    CStringN<128> text(1);
    va_list arguments;
    va_start(arguments, format);
    text.VPrintf(format, arguments);
    va_end(arguments);
    Write(text.Range(), true);
}

void CLog::WriteFill(char character, uint32_t count, bool endLine) {
    char fill[512];
    // Longer fills are cut short: 600 gives 512 characters.
    if (count > sizeof fill) count = sizeof fill;
    std::memset(fill, character, count);
    Write(TextRange{fill, fill + count}, endLine);
}

void CLog::WriteLine(CLogSharedFile* file, TextRange prefix, TextRange text) {
    ScopedLock lock(&mutex_);
    line_.Append(prefix);
    line_.Append(text);
    line_.Append(kCrLf);
    Output(file, line_.Range());
    line_.Clear();
}

void CLog::Output(CLogSharedFile* file, TextRange piece) {
    const uint32_t length = uint32_t(piece.end - piece.begin);
    if (flags_ & LogFlags::kKeepCopy) {
        // For shorter copies the room is the smallest power of two above the new length: 100 gives
        // 128, and 128 gives 256. From 0xFFFFF on it grows in steps of 1 MiB, so 0x100000 gives
        // 0x200000.
        const uint32_t sum = copy_.Length() + length;
        uint32_t room;
        if (sum >= 0xFFFFF) {
            room = (sum / 0x100000 + 1) * 0x100000;
        } else {
            room = 1;
            while (room <= sum) room <<= 1;
        }
        copy_.Reserve(room);
        copy_.Append(piece);
    }
    if (file != nullptr) {
        ScopedLock fileLock(&file->mutex);
        file->file.Write(piece.begin, length);
    }
}

CLogSharedFile* CLog::OpenFile() {
    ScopedLock lock(&mutex_);
    if (shared_ != nullptr) return shared_;
    if (disabled_ > 0) {
        CloseFile();
        ClearCopy();
        return nullptr;
    }
    if (!(flags_ & (LogFlags::kFile | LogFlags::kFileToo)) || !path_.HasBaseName()) return nullptr;

    // Held to the end, so no other log can search for the same path between this search and the
    // moment shared_ makes the new file findable. ReportFilePath can lock it again through
    // ReportFolder.
    ScopedLock state(&g_stateMutex);
    // A log that joins takes the file as it is: its own append, byte order mark, header and
    // attachment flags play no part.
    if ((shared_ = LogFindSharedFile(this)) != nullptr) return shared_;
    void* memory = MemAlloc(sizeof(CLogSharedFile), kMemZeroFill | 0x80);
    if (memory == nullptr) return nullptr;
    auto* file = new (memory) CLogSharedFile{};
    ReportFilePath(path_, flags_, file->path);
    Vexmoor::Lock::InitMutex(&file->mutex);
    file->references = 1;
    OsCreateDirectory(file->path, true);
    file->file.OpenPath(file->path,
                        (flags_ & LogFlags::kAppend) ? CStdioFile::kModeAppend : CStdioFile::kModeTruncate);
    // Set before the header is written, since WriteHeader takes its target from here.
    shared_ = file;
    if (file->file.IsOpen() && file->file.GetSize() == 0 && !(flags_ & LogFlags::kNoByteOrderMark)) {
        ScopedLock fileLock(&file->mutex);
        file->file.Write("\xEF\xBB\xBF", 3);
    }
    if (flags_ & LogFlags::kAttach) attachment_ = IssueReportAddAttachment(file->path.c_str());
    if (lineState_ & kHeaderPending) WriteHeader(0, true);
    return shared_;
}

void CLog::CloseFile() {
    ScopedLock lock(&mutex_);
    if (shared_ == nullptr) return;
    // Only the last log on the file writes a footer, and not when disabled, so a log that Disable
    // has just silenced closes without one. This has to come before shared_ is cleared, because
    // WriteFooter writes through it.
    if (disabled_ <= 0 && shared_->references == 1 && (lineState_ & kFooterPending)) WriteFooter(0);
    if (attachment_ != 0) {
        IssueReportRemoveAttachment(attachment_);
        attachment_ = 0;
    }
    ScopedLock state(&g_stateMutex);
    CLogSharedFile* file = shared_;
    shared_ = nullptr;
    if (--file->references > 0) return;
    if (file->file.IsOpen()) file->file.Close();
    Vexmoor::Lock::DestroyMutex(&file->mutex);
    // The object was built by placement new in memory from MemAlloc, so its destructor is called
    // by hand before MemFree.
    file->~CLogSharedFile();
    MemFree(file);
}

void CLog::ClearCopy() {
    ScopedLock lock(&mutex_);
    copy_ = CString();
}

void CLog::Disable() {
    if (++disabled_ == 1) {
        CloseFile();
        ClearCopy();
    }
}

// Moves disabled_ by the difference between the two sets, so oldFlags must be the flags now in
// force. Passing the same value twice changes nothing.
void CLog::ApplyFlags(uint32_t oldFlags, uint32_t newFlags) {
    ScopedLock lock(&mutex_);
    if ((oldFlags ^ newFlags) & LogFlags::kStartDisabled) {
        if (newFlags & LogFlags::kStartDisabled)
            Disable();
        else
            --disabled_;
    }
    if (newFlags & LogFlags::kVariableDisabled) {
        if (!(oldFlags & (LogFlags::kVariableDisabled | LogFlags::kVariableKeepsMirror))) Disable();
    } else if ((oldFlags & LogFlags::kVariableDisabled) && !(oldFlags & LogFlags::kVariableKeepsMirror)) {
        --disabled_;
    }
    // Set only now, so that a CloseFile made by Disable above still works with the old flags.
    flags_ = newFlags;
    constexpr uint32_t kFileBits = LogFlags::kFile | LogFlags::kFileToo;
    if ((oldFlags & kFileBits) && !(newFlags & kFileBits)) CloseFile();
    if ((oldFlags & LogFlags::kKeepCopy) && !(newFlags & LogFlags::kKeepCopy)) ClearCopy();
}

void CLog::WriteHeader(uint32_t, bool closingSeparator) {
    ScopedLock lock(&mutex_);
    lineState_ &= ~kHeaderPending;
    lineState_ |= kInHeader | kInHeaderUnmirrored;
    CLogSharedFile* file = shared_;
    char rule[100];
    std::memset(rule, '=', sizeof rule);
    const TextRange ruleLine{rule, rule + sizeof rule};
    WriteLine(file, {}, ruleLine);
    const auto tagged = [&](const char* tag, const CString& value) {
        CStringN<256> text(1);
        AppendPaddedTag(text, tag);
        text.Append(value.Range());
        WriteLine(file, {}, text.Range());
    };
    CPath executable;
    OsGetExecutablePath(executable);
    tagged("Executable", executable.Text());
    CStringN<256> value(1);
    OsGetCommandLine(value, false);
    tagged("<Parameters>", value);
    value.Clear();
    AppendCurrentTime(value, 7, ':');
    tagged("LocalTime", value);
    value.Clear();
    OsGetUserName(value);
    tagged("<ComputerUser>", value);
    value.Clear();
    OsGetComputerName(value);
    tagged("<ComputerName>", value);
    if (closingSeparator) WriteLine(file, {}, ruleLine);
    lineState_ &= ~(kInHeader | kInHeaderUnmirrored);
}

void CLog::WriteFooter(uint32_t) {
    ScopedLock lock(&mutex_);
    lineState_ &= ~kFooterPending;
    lineState_ |= kInHeader | kInHeaderUnmirrored;
    char rule[100];
    std::memset(rule, '=', sizeof rule);
    WriteLine(shared_, {}, TextRange{rule, rule + sizeof rule});
    WriteLine(shared_, {}, TextRange{rule, rule + sizeof rule});
    lineState_ &= ~(kInHeader | kInHeaderUnmirrored);
}

// A change from 1 to 2 leaves the flags as they were and has no effect; a change to 0 sets
// kVariableDisabled, and ApplyFlags does the silencing. ForEachLog holds the log's mutex from
// reading the flags to storing them.
void LogVariableChanged(CVariableT<int32_t>* variable, const int32_t*) {
    ForEachLog([variable](CLog* log) { return log->Variable() == variable; },
               [variable](CLog* log) {
                   const uint32_t old = log->Flags();
                   const uint32_t now = variable->Value() != 0 ? old & ~LogFlags::kVariableDisabled
                                                               : old | LogFlags::kVariableDisabled;
                   log->ApplyFlags(old, now);
               });
}

void LogCloseAll() {
    ForEachLog([](CLog*) { return true; },
               [](CLog* log) {
                   log->CloseFile();
                   log->ClearCopy();
               });
}

void LogSystemInit() {
    // The report folder override stays: only tests set it, before the Core starts.
    ScopedLock state(&g_stateMutex);
    g_initialized = true;
}

void LogSystemShutdown() {
    ScopedLock state(&g_stateMutex);
    g_initialized = false;
}

// Joins the chosen parts with spaces and puts the result in place of the last part of the name.
// "Logs/net" with kNameInstance and instance 2 becomes "Logs/P2 net.txt" under the report folder.
// A rooted path keeps its own folder.
void ReportFilePath(const CPath& name, uint32_t flags, CPath& path) {
    CStringN<kPathMaxLength + 1> decoration(1);
    const auto add = [&decoration](TextRange element) {
        if (element.begin == element.end) return;
        if (decoration.Length() > 0) decoration.Append(" ");
        decoration.Append(element);
    };
    const uint32_t timeForm = (flags >> 15) & 3;
    if (timeForm != 0) AppendCurrentTime(decoration, timeForm, '.');
    CStringN<256> text(1);
    if (flags & LogFlags::kNameUser) {
        OsGetUserName(text);
        add(text.Range());
    }
    if (flags & LogFlags::kNameComputer) {
        text.Clear();
        OsGetComputerName(text);
        add(text.Range());
    }
    // The file tag (0x80000) is empty in this program.
    if (flags & LogFlags::kNameInstance) {
        const int instance = g_instanceSource ? g_instanceSource() : 0;
        if (instance > 1) {
            char number[16];
            std::snprintf(number, sizeof number, "P%d", instance);
            add(TextRange::Of(number));
        }
    }
    add(name.GetBaseName());
    CPath out;
    if (name.RootLength() > 0) {
        out.Set(name.Text().Range());
    } else {
        ReportFolder(out);
        out.Append(name.Text().Range());
    }
    const TextRange extension = ExtensionOf(name);
    decoration.Append(extension.begin != extension.end ? extension : TextRange::Of(".txt"));
    out.SetFileName(decoration.Range());
    path.Set(out.Text().Range());
}

void ReportFolder(CPath& path) {
    {
        ScopedLock state(&g_stateMutex);
        if (g_folderOverrideSet) {
            path.Set(g_folderOverride);
            return;
        }
    }
    OsGetUserDataFolder(path, kUserDataCreate | kUserDataProduct);
}

// Null takes the override away, while an empty string is still an override. A missing final slash
// is added, so "/tmp/r" becomes "/tmp/r/".
void ReportSetFolderOverride(const char* folder) {
    ScopedLock state(&g_stateMutex);
    g_folderOverrideSet = folder != nullptr;
    // The limit leaves room for the added slash and the terminator in a buffer of kPathMaxLength +
    // 1.
    size_t length = folder ? strnlen(folder, kPathMaxLength - 1) : 0;
    if (length) std::memcpy(g_folderOverride, folder, length);
    if (length > 0 && g_folderOverride[length - 1] != '/') g_folderOverride[length++] = '/';
    g_folderOverride[length] = '\0';
}

void LogEnterCrashMode() {
    g_crashWriting.store(true);
}

// With a null source the instance counts as 0, and the file name gets no instance mark.
void ReportSetInstanceSource(int (*source)()) {
    g_instanceSource = source;
}
