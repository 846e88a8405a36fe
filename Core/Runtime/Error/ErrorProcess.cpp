/*
 * Turns a failure into an ErrorRecord and decides where it is written: a plain text file, a
 * second-error file or the issue report. ErrorReport and ErrorFatalMessage fill the record and
 * pass it to ErrorProcess together with the nesting level from ErrorProcessingEnter; fatal kinds
 * then end the process there, so the error lock is held until exit. ErrorFatalCode takes the lock
 * but starts the reporter without a record. An initializer at the end connects the memory and text
 * layers to these functions during static initialization.
 */
#include "Core/Runtime/Error/ErrorProcess.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsFile.h"
#include "Core/Os/OsInspect.h"
#include "Core/Os/OsSystem.h"
#include "Core/Os/OsText.h"
#include "Core/Runtime/Error/ErrorOptions.h"
#include "Core/Runtime/Error/IssueReport.h"
#include "Core/Runtime/Log/CLog.h"
#include "Core/Runtime/Memory/MemReport.h"

namespace {

// The error lock: recursive, so that an error while an error is processed on the same thread
// reaches the second level instead of waiting for itself.
pthread_mutex_t g_errorLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
int g_nesting = 0;  // guarded by the error lock

int NoWindowMode() {
    return 0;
}
void NoFullScreen() {}
// Both pointers start at a do-nothing function and ErrorSetWindowModeHooks puts that back for
// null, so ErrorProcess calls them without a test.
int (*g_windowMode)() = &NoWindowMode;
void (*g_leaveFullScreen)() = &NoFullScreen;

constexpr int kMaxTextFrames = 100;

bool Present(const char* text) {
    return text != nullptr && *text != '\0';
}

void WriteText(FILE* file, const char* text) {
    std::fputs(text, file);
    std::fputc('\n', file);
}

}  // namespace

// Stores the pointers without copying, so the texts must outlive the record. The list is
// positional and follows the field order of ErrorRecord: six nulls run from message2 to
// capturedStack, then no manual stack, not repairable, interactive. A new field in the struct
// needs its place here too.
void ErrorRecordInit(ErrorRecord* record, uint32_t kind, const char* title, const char* heading,
                     const char* message) {
    *record = {kind,
               title,
               heading,
               message,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               kErrorNoManualStack,
               0,
               1};
}

// Lists the non-fatal kinds, so an unlisted value such as 0, 2 or 9 counts as fatal.
bool ErrorKindIsFatal(uint32_t kind) {
    return !(kind == 3 || kind == 4 || kind == 5 || kind == 7 || kind == 8);
}

bool ErrorCodeIsRepairable(ResultCode code) {
    return code == e_errorNoArchiveRepairable || code == e_errorIdDamagedRepairable ||
           code == e_fileCorruptRepairable;
}

int ErrorProcessingEnter() {
    pthread_mutex_lock(&g_errorLock);
    // The count changes under the lock, which lets the owning thread in again; a level above 1
    // therefore means this same thread failed while it was processing an error.
    const int level = ++g_nesting;
    if (level == 1) {
        // Switched before the caller builds texts and paths, so that the report does not depend on
        // the heap that may have failed.
        MemUseEmergencyInterface();
        return 0;
    }
    if (level == 2) return 1;
    OsExitProcess(e_errorIdFatal);
}

void ErrorProcessingLeave() {
    --g_nesting;
    pthread_mutex_unlock(&g_errorLock);
}

void ErrorSetWindowModeHooks(int (*windowMode)(), void (*leaveFullScreen)()) {
    g_windowMode = windowMode ? windowMode : &NoWindowMode;
    g_leaveFullScreen = leaveFullScreen ? leaveFullScreen : &NoFullScreen;
}

// Room left for what is added to an error's path: its extension and the longest name of an
// attachment written beside it.
constexpr int32_t kAttachmentRoom = 96;

void ErrorMakePath(const char* name, bool perErrorFolder, CPath& path) {
    ReportFilePath(CPath(name), 0x18000 | 0x40000 | 0x80000 | 0x100000, path);
    const int32_t base = int32_t(path.GetBaseName().Length());
    // A folder per error repeats the base name and adds a separator. With a path of 100 characters
    // and a base name of 40 the need is 100 + 41 + 96 = 237, compared with kPathMaxLength.
    const int32_t needed = path.Length() + (perErrorFolder ? base + 1 : 0) + kAttachmentRoom;
    if (needed > kPathMaxLength) {
        // A cut name would hide the report: a shorter one in the same folder instead, dated when
        // that leaves room, and numbered when its files are there already, so that a second error
        // never replaces the first one's report.
        CPath dated;
        ReportFilePath(CPath(name), 0x18000, dated);
        const bool fits = dated.Length() + kAttachmentRoom <= kPathMaxLength;
        const CStringN<128> stem(fits ? dated.GetBaseName() : TextRange::Of(name), 1);
        // The first round tries the stem itself, the next "Error 2", then "Error 3", for a stem of
        // "Error".
        for (uint32_t number = 1; number < 100000; ++number) {
            CStringN<160> file(stem.Range(), 1);
            if (number > 1) {
                file.Append(" ");
                file.AppendUInt32(number);
            }
            bool taken = false;
            // A name counts as taken if either file is there: the path leaves here with ".error",
            // but ErrorProcess changes the ending to ".txt" for the text files it writes.
            for (const char* extension : {".error", ".txt"}) {
                CStringN<160> candidate(file.Range(), 1);
                candidate.Append(extension);
                path.SetFileName(candidate.Range());
                struct stat existing;
                taken = taken || lstat(path.c_str(), &existing) == 0;
            }
            file.Append(".error");
            path.SetFileName(file.Range());
            if (!taken) break;
        }
        return;
    }
    if (perErrorFolder) {
        // Copied first, because the next steps rewrite path: "R/N" becomes "R/N/" and then
        // "R/N/N.error".
        const CStringN<kPathMaxLength + 1> base(path.GetBaseName());
        path.RemoveFileName();
        path.Append(base.Range());
        path.FileNameToDirectory();
        CStringN<kPathMaxLength + 8> file(base.Range());
        file.Append(".error");
        path.SetFileName(file.Range());
    } else {
        path.SetExtension(TextRange::Of("error"));
    }
}

void ErrorWriteTextFile(const ErrorRecord& record, const CPath& path, const char* headline) {
    OsCreateDirectory(path, true);
    FILE* file = OsOpenFile(path, "w");
    if (file == nullptr) return;
    char rule[81];
    std::memset(rule, '=', 80);
    rule[80] = '\0';
    WriteText(file, rule);
    WriteText(file, headline);
    WriteText(file, "");
    CPath executable;
    OsGetExecutablePath(executable);
    WriteText(file, executable.c_str());
    WriteText(file, rule);
    WriteText(file, "");
    for (const char* text : {record.message, record.message2, record.details})
        if (Present(text)) WriteText(file, text);
    if (Present(record.comments)) {
        WriteText(file, "");
        WriteText(file, record.comments);
    }
    WriteText(file, "");
    std::memset(rule, '-', 80);
    WriteText(file, rule);

    // Being static, the array takes no room on the failing thread's stack, but two threads must
    // not be in here at once.
    static OsSymbolFrame frames[kMaxTextFrames];  // under the error lock or in the crash path
    uint32_t count = 0;
    if (record.capturedStack != nullptr &&
        record.capturedStack->result.head + record.capturedStack->result.tail > 0) {
        const OsThreadCapture& captured = *record.capturedStack;
        count = captured.result.head + captured.result.tail;
        // Keeps the first 50 entries: a capture of 40 head and 20 tail frames loses the last 10 of
        // its tail.
        if (count > 50) count = 50;
        for (uint32_t i = 0; i < count; ++i) frames[i].frame = captured.frames[i];
    } else {
        OsWalkSummary summary{};
        static OsFrameEntry walked[kMaxTextFrames];
        OsWalkStart start{};
        if (record.threadState) start = OsWalkStartOf(*record.threadState);
        const OsWalkResult got =
            OsWalkStack(&summary, walked, kMaxTextFrames, record.threadState ? &start : nullptr, 0);
        count = got.head + got.tail;
        for (uint32_t i = 0; i < count; ++i) frames[i].frame = walked[i];
    }
    if (count > 0) {
        char dashes[41];
        std::memset(dashes, '-', 40);
        dashes[40] = '\0';
        WriteText(file, "");
        WriteText(file, dashes);
        WriteText(file, "  Manual Stack Trace");
        WriteText(file, dashes);
        WriteText(file, "");
        CStringN<512> line(1);
        for (uint32_t i = 0; i < count; ++i) {
            OsSymbolizeFrame(&frames[i].info, frames[i].frame, 0);
            StackFrameToText(frames[i], line);
            WriteText(file, line.Text());
        }
    }
    std::fclose(file);
}

ResultCode ErrorProcess(const ErrorRecord& original, int nesting) {
    ErrorRecord record = original;
    const bool fatal = ErrorKindIsFatal(record.kind);
    if (g_windowMode() == 2) g_leaveFullScreen();
    ++record.skipCount;
    CStringN<kPathMaxLength + 16> name(record.title ? record.title : "Error", 1);
    // This test comes before the nesting test, so a second-level error without the error state
    // also ends in the plain " Core" file.
    if (fatal && !ErrorStateInitialized()) {
        name.Append(" Core");
        CPath path;
        ErrorMakePath(name.Text(), false, path);
        path.SetExtension(TextRange::Of("txt"));
        ErrorWriteTextFile(record, path, "An error occurred during Core initialization/termination");
    } else if (fatal && nesting == 1) {
        name.Append(" 2ndError");
        // The local path serves when there is no shared one; a shared path may still hold the
        // first error's name, hence the Clear.
        CPath* current = ErrorCurrentPath();
        CPath local;
        CPath& path = current ? *current : local;
        path.Clear();
        ErrorMakePath(name.Text(), true, path);
        path.SetExtension(TextRange::Of("txt"));
        ErrorWriteTextFile(record, path, "A 2nd error occurred while processing another error");
    } else {
        // A fatal error without the state took the first branch, so this drops just the non-fatal
        // ones and reports success.
        if (!fatal && !ErrorStateInitialized()) return e_success;
        CPath* current = ErrorCurrentPath();
        CPath local;
        CPath& path = current ? *current : local;
        path.Clear();
        ErrorMakePath(name.Text(), true, path);
        OsCreateDirectory(path, true);
        const CPath* reporter = ErrorReporterFolder();
        IssueReportWrite(path, reporter ? *reporter : CPath(), record);
    }
    // Exits with the lock held: threads waiting in ErrorProcessingEnter never get to write a
    // report of their own.
    if (fatal) OsExitProcess(e_errorIdFatal);
    return e_success;
}

void ErrorReport(ResultCode code, const char* extra, bool fatal, bool interactive,
                 const OsThreadCapture* capturedStack) {
    // Non-fatal errors do not take the lock. The fatal path has no matching leave because
    // ErrorProcess does not return from it.
    const int nesting = fatal ? ErrorProcessingEnter() : 0;
    CStringN<64> message;
    ErrorGetName(code, message);
    if (!fatal) message.Append(" (non-fatal)");
    CStringN<1024> codeText;
    int32_t attribute = 0;
    ErrorGetText(code, codeText, &attribute);
    CStringN<4096> details;
    // With a code text and an extra, details becomes the quoted text, a line break and the extra;
    // without a code text it is the extra alone.
    if (codeText.Length() > 0) {
        details.Append("\"");
        details.Append(codeText.Range());
        details.Append("\"");
    }
    if (Present(extra)) {
        if (details.Length() > 0) details.Append("\n");
        details.Append(extra);
    }
    ErrorRecord record;
    ErrorRecordInit(&record, fatal ? kErrorKindFatal : kErrorKindNonFatal, "Error",
                    fatal ? "A fatal error occurred:" : "An error occurred:", message.Text());
    // These point into the local buffers above, valid because ErrorProcess finishes before they go
    // out of scope; null marks an absent text.
    record.details = details.Length() > 0 ? details.Text() : nullptr;
    record.codeText = codeText.Length() > 0 ? codeText.Text() : nullptr;
    record.capturedStack = capturedStack;
    record.skipCount = capturedStack ? kErrorNoManualStack : 2;
    record.repairable = ErrorCodeIsRepairable(code) ? 1 : 0;
    record.interactive = interactive ? 1 : 0;
    ErrorProcess(record, nesting);
}

void ErrorFatal(ResultCode code, const char* extra) {
    ErrorReport(code, extra, true, true, nullptr);
    OsExitProcess(e_errorIdFatal);  // not reached: a fatal record ends the process
}

void ErrorFatalMessage(const char* message, const char* details) {
    const int nesting = ErrorProcessingEnter();
    ErrorRecord record;
    ErrorRecordInit(&record, kErrorKindFatal, "Error", "A fatal error occurred:", message);
    record.details = details;
    record.skipCount = 1;
    ErrorProcess(record, nesting);
    OsExitProcess(e_errorIdFatal);
}

void ErrorFatalCode(ResultCode code) {
    // The level is ignored because no error file is written here; a third level still exits inside
    // the call.
    ErrorProcessingEnter();
    const bool repairable = ErrorCodeIsRepairable(code);
    CStringN<128> message(1);
    int32_t attribute = 0;
    ErrorGetText(code, message, &attribute);
    const CPath* reporter = ErrorReporterFolder();
    IssueReportStartNoBug(reporter ? *reporter : CPath(), repairable, message.Text());
    OsExitProcess(e_errorIdFatal);
}

namespace {

// The out-of-memory report's own files. This system has nothing to put in them: each is left empty
// beside the report, so that the reporter is handed only files that are there.
int WriteEmptyAttachment(const IssueWriterContext*, const CPath& target, uint32_t) {
    // The x mode refuses a file that exists, so nothing is overwritten and 0 reports that no
    // attachment was made.
    FILE* file = OsOpenFile(target, "wx");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}
int WriteAddressSpace(const IssueWriterContext* context, const CPath& target, uint32_t value) {
    return WriteEmptyAttachment(context, target, value);
}
int WriteOutOfMemory(const IssueWriterContext* context, const CPath& target, uint32_t value) {
    return WriteEmptyAttachment(context, target, value);
}

// The layers below error processing reach it through what it hands them as the program starts,
// before any start-up step: an allocation or an error text may come first, from a static object.
[[noreturn]] void OutOfMemoryFatal(uint32_t errorCode, const char* message) {
    // Registered before ErrorFatal, which writes the report and does not return.
    IssueReportAddAttachmentWriter(&WriteAddressSpace, 0, " AddressSpace.txt");
    IssueReportAddAttachmentWriter(&WriteOutOfMemory, 0, " OutOfMemory.txt");
    ErrorFatal(errorCode, message);
}

const bool g_handedDown = [] {
    MemFatalPaths paths;
    paths.outOfMemory = &OutOfMemoryFatal;
    paths.corruption = &ErrorFatalMessage;
    paths.badFree = &MemReportBadFree;
    paths.badTag = &MemReportBadTag;
    MemSetFatalPaths(paths);
    ErrorSetTextLookups(&OsGetErrorText, &OsGetStatusText);
    return true;
}();

}  // namespace
