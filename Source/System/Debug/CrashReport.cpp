// Crash reporting: the reporter configuration, the one crash record, the dispatcher, the report
// file and the reporter start.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/File/File.h"
#include "System/String/String.h"
#include "System/Time/Time.h"

// Handed to posix_spawn so that the reporter starts with this process's environment.
extern char** environ;

namespace System_StackCrawl {
namespace {

constexpr int kMaxHandlers = 15;

// A null predicate counts as a yes when the crash is dispatched, and an entry with a null handler
// is skipped.
struct HandlerEntry {
    CrashHandler handler;
    CrashPredicate predicate;
};

ReporterConfig gConfig;
// StartCrashReporting builds the configuration here and InstallReporterConfig then copies it to
// gConfig, so gConfig is not seen half filled while the paths are looked up.
ReporterConfig gStaging;
// Static storage, so claiming a record needs no memory from an allocator whose lock a stopped
// thread may hold.
CrashRecord gRecord;
CrashText gText;
// Null while the record is free, otherwise the address of gRecord.
std::atomic<CrashRecord*> gClaim{nullptr};
// Goes from 0 to 1 at the first dispatch and is not set back, so the process dispatches one crash
// at most.
std::atomic<int> gInProgress{0};
// Stays empty until WriteCrashReport has opened its log. LaunchReporter takes an empty path as "no
// report to show".
char gLastReportPath[1024];
HandlerEntry gHandlers[kMaxHandlers];
std::atomic<int> gHandlerCount{0};
std::atomic_flag gHandlerSpin = ATOMIC_FLAG_INIT;
std::atomic<int32_t> gHandlersInProgress{0};
std::atomic<bool> gHandlingReport{false};

// Not recursive: a second guard on the same thread would spin forever. Keep the guarded code short
// and do not call EnterHandler or LeaveHandler from it.
class SpinGuard {
public:
    SpinGuard() {
        while (gHandlerSpin.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { gHandlerSpin.clear(std::memory_order_release); }
};

bool Always(CrashRecord*) {
    return true;
}
void DoNothing(CrashRecord*) {}

const char* ProjectHeaderText(char* buffer, size_t size) {
    WriteProjectHeader(buffer, size);
    return buffer;
}

const char* KindName(uint32_t code) {
    if (code == kFatalException) return "Fatal Exception";
    if (code == kAssertionFailure) return "Assertion Failure";
    return "Unknown Error";
}

void Appendf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Adds to the end of a terminated string and cuts what does not fit. With size 8 and "abc" inside,
// 4 more characters fit before the terminator. A full buffer, or one without a terminator, is left
// as it is.
void Appendf(char* buffer, size_t size, const char* format, ...) {
    const size_t used = strnlen(buffer, size);
    if (used + 1 >= size) return;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer + used, size - used, format, arguments);
    va_end(arguments);
}

// The reporter runs with this process's rights: only a file that no one else could have replaced.
bool IsTrustedExecutable(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) return false;
    // The owner must be root or the user this process acts as.
    if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
    // Mode 0755 passes; 0775 fails because the group may write.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Null keeps the present configuration but still sets the extra text function. Passing the pointer
// from GetReporterConfig is allowed and copies nothing.
void InstallReporterConfig(const ReporterConfig* config) {
    if (config && config != &gConfig) memmove(&gConfig, config, sizeof gConfig);
    Vexmoor::Debug::SetReportExtraTextFunction(ProjectHeaderText);
}

// Handlers run in the order they are added. WriteCrashReport must come before LaunchReporter,
// which needs the path of the finished report.
void RegisterDefaultReportHandlers() {
    AddCrashHandler(WriteCrashReport);
    AddCrashHandler(DoNothing);
    AddCrashHandler(LaunchReporter);
}

const ReporterConfig* GetReporterConfig() {
    return &gConfig;
}

// With a = 3 and b = 7 the result is 19000011 + 30000 + 700 = 19030711. Only the last two digits
// of a and the last digit of b count, so a = 103 gives the same id as a = 3.
int32_t MakeProgramId(int32_t a, int32_t b) {
    return 19000011 + 10000 * (a % 100) + 100 * (b % 10);
}

// Clears the whole structure first, so buildKind is empty until the caller sets it, and
// reporterPath stays empty when no reporter is found. LaunchReporter then does nothing, while the
// report itself is still written.
void InitReporterConfig(ReporterConfig* config, const char* programName, int32_t programId,
                        int32_t buildNumber) {
    if (!config) return;
    memset(config, 0, sizeof *config);
    Vexmoor::String::Copy(config->programName, programName, sizeof config->programName);
    config->programId = programId;
    config->buildNumber = buildNumber;
    const std::string folder = ApplicationFolderOf(ApplicationBundlePath());
    const std::string reporter = Vexmoor::Platform::Foundation::GetBundleExecutablePath(
        folder + "/Dravoth Realms.app/Contents/Resources/Faultmark.app");
    if (!reporter.empty() && Vexmoor::File::Exists(reporter.c_str()) != 0)
        Vexmoor::String::Copy(config->reporterPath, reporter.c_str(), sizeof config->reporterPath);
    Vexmoor::String::Copy(config->applicationFolder, folder.c_str(), sizeof config->applicationFolder);
}

// The first name whose executable exists wins, so the order of the names is their priority. The
// old path is cleared beforehand: when nothing matches, or names is null, the configuration ends
// up with no reporter.
void FindReporterApp(ReporterConfig* config, const char* const* names, int count, const char* folder) {
    if (!config) return;
    config->reporterPath[0] = 0;
    for (int i = 0; i < count && names; ++i) {
        char path[1024];
        Vexmoor::File::MakePath(path, sizeof path, folder ? folder : "", names[i]);
        const std::string executable = Vexmoor::Platform::Foundation::GetBundleExecutablePath(path);
        if (!executable.empty() && Vexmoor::File::Exists(executable.c_str()) != 0) {
            Vexmoor::String::Copy(config->reporterPath, executable.c_str(), sizeof config->reporterPath);
            return;
        }
    }
}

void StartCrashReporting(const char* programName, const char* buildKind, int32_t programId,
                         int32_t buildNumber) {
    InitReporterConfig(&gStaging, programName, programId, buildNumber);
    // Must follow InitReporterConfig, which would wipe it.
    Vexmoor::String::Copy(gStaging.buildKind, buildKind ? buildKind : "", sizeof gStaging.buildKind);
    InstallCrashHandler(&gStaging);
}

// Replaces the last digit of the id with 1: 19030715 becomes 19030711.
void StartReleaseCrashReporting(const char* programName, int32_t programId, int32_t buildNumber) {
    StartCrashReporting(programName, "Release", programId / 10 * 10 + 1, buildNumber);
}

void UpdateReporterPath(const ReporterConfig* config) {
    if (config) memmove(gConfig.reporterPath, config->reporterPath, sizeof gConfig.reporterPath);
}

bool AddCrashHandler(CrashHandler handler) {
    return AddCrashHandler(handler, Always);
}

// The atomic increment reserves a slot, so two callers cannot get the same one. Index 14 is the
// last that fits; at 15 the increment is taken back and the call fails. Handlers are not checked
// for duplicates, and one added twice runs twice.
bool AddCrashHandler(CrashHandler handler, CrashPredicate predicate) {
    const int index = gHandlerCount.fetch_add(1);
    if (index >= kMaxHandlers) {
        gHandlerCount.fetch_sub(1);
        return false;
    }
    gHandlers[index] = {handler, predicate};
    return true;
}

// One caller at a time can hold the record, and others get null. It is cleared only after the
// claim succeeds, so a losing caller cannot wipe a report in progress. A fatal exception gets exit
// status 1 here because CatchException sets none.
CrashRecord* ClaimCrashRecord(uint32_t code) {
    CrashRecord* expected = nullptr;
    if (!gClaim.compare_exchange_strong(expected, &gRecord)) return nullptr;
    memset(&gRecord, 0, sizeof gRecord);
    memset(&gText, 0, sizeof gText);
    gRecord.code = code;
    gRecord.crashText = &gText;
    if (code == kFatalException) {
        gRecord.line = -1;
        gRecord.exitStatus = 1;
    }
    return &gRecord;
}

// Frees the claim only if this record holds it; null or another pointer changes nothing.
void ReleaseCrashRecord(CrashRecord* record) {
    CrashRecord* expected = record;
    gClaim.compare_exchange_strong(expected, nullptr);
}

// Normally ends the process with exitStatus inside DispatchCrash. Coming back at all means that
// another report holds the record or was dispatched before, hence false on both paths. The record
// keeps the text pointers without copying, so the strings must stay valid during the dispatch.
bool ReportError(uint32_t code, const char* text, int32_t line, const char* description, int32_t exitStatus) {
    CrashRecord* record = ClaimCrashRecord(code);
    if (!record) return false;
    record->text = text;
    record->line = line;
    record->code = code;
    record->description = description;
    record->exitStatus = exitStatus;
    DispatchCrash(record);
    ReleaseCrashRecord(record);
    return false;
}

// The spin lock makes the count and the flag change together. Two entries give 1 and 2; the first
// LeaveHandler then gives 1 and keeps the flag, the second gives 0 and clears it.
int32_t EnterHandler() {
    SpinGuard guard;
    const int32_t count = gHandlersInProgress.fetch_add(1) + 1;
    if (!gHandlingReport.load()) gHandlingReport.store(true);
    return count;
}

int32_t LeaveHandler() {
    SpinGuard guard;
    const int32_t count = gHandlersInProgress.fetch_sub(1) - 1;
    if (count == 0) gHandlingReport.store(false);
    return count;
}

bool IsHandlingReport() {
    return gHandlingReport.load();
}

// Fills in the paths, time, title and message, runs the handlers and ends the process. It returns
// only for a null record or when a dispatch has already begun.
bool DispatchCrash(CrashRecord* record) {
    int expected = 0;
    if (!record || !gInProgress.compare_exchange_strong(expected, 1)) return false;
    EnterHandler();  // the process ends inside: nothing leaves
    if (!record->crashText) record->crashText = &gText;
    CrashText* text = record->crashText;

    const std::string bundle = ApplicationBundlePath();
    Vexmoor::String::Copy(text->applicationPath, bundle.c_str(), sizeof text->applicationPath);
    Vexmoor::String::Copy(text->applicationName, Vexmoor::File::GetFileName(text->applicationPath),
                          sizeof text->applicationName);
    const std::string folder = ApplicationFolderOf(bundle);
    Vexmoor::String::Copy(text->applicationFolder, folder.c_str(), sizeof text->applicationFolder);
    Vexmoor::Time::FormatLocalDateTime(text->timeStamp, sizeof text->timeStamp);

    char errors[1024];
    Vexmoor::File::MakePath(errors, sizeof errors, text->applicationFolder, "Errors");
    // If the "Errors" folder cannot be made, the report goes beside the application instead.
    if (MakePrivateFolder(errors))
        Vexmoor::String::Copy(text->reportFolder, errors, sizeof text->reportFolder);
    else
        Vexmoor::String::Copy(text->reportFolder, text->applicationFolder, sizeof text->reportFolder);

    // A title set earlier is kept. The number is the low 16 bits of the code: 0x00010002 gives
    // "ERROR #2 (0x00010002)" followed by the kind.
    if (!text->title[0])
        snprintf(text->title, sizeof text->title, "ERROR #%u (0x%08x) %s", record->code & 0xFFFF,
                 record->code, KindName(record->code));
    // Comes after the steps above because the message prints the title and the application path.
    FormatCriticalError(record);

    // The count can pass the limit for a moment while AddCrashHandler refuses an entry, so it is
    // capped before it is used as an index.
    const int count = gHandlerCount.load() < kMaxHandlers ? gHandlerCount.load() : kMaxHandlers;
    for (int i = 0; i < count; ++i) {
        const HandlerEntry entry = gHandlers[i];
        if (entry.handler && (!entry.predicate || entry.predicate(record))) entry.handler(record);
    }
    // Leaves without exit handlers or static destructors, which could wait on stopped threads.
    _exit(record->exitStatus);
}

void FormatCriticalError(CrashRecord* record) {
    if (!record || !record->crashText) return;
    CrashText* text = record->crashText;
    char* out = text->criticalError;
    const size_t size = sizeof text->criticalError;
    // Appendf looks for the end of the text, so the buffer must begin as an empty string.
    out[0] = 0;
    Appendf(out, size, "This application has encountered a critical error:\n\n%s\n", text->title);
    Appendf(out, size, "Program:\t%s\n", text->applicationPath);
    // The kind decides what the record's strings mean. For an assertion, text is the source file
    // and description the expression; otherwise they are the exception's name and its details.
    // Callers of ReportError must pass them to match.
    if (record->code == kAssertionFailure) {
        Appendf(out, size, "File:\t%s\nLine:\t%d\n", record->text ? record->text : "", record->line);
        Appendf(out, size, "Expression:\t%s\n", record->description ? record->description : "");
    } else {
        Appendf(out, size, "Exception:\t%s\n", record->text ? record->text : "");
        Appendf(out, size, "\n%s\n\n", record->description ? record->description : "");
    }
    // A reported error has no thread state: it names the reporting thread.
    const uint32_t port =
        record->threadState ? record->threadState->threadPort : Vexmoor::Platform::Mach::CurrentThread();
    Appendf(out, size, "Crashed Thread:\t0x%08x\n", port);
}

// Creates the file, has OpenReportLog write the heading and then adds the sections. If either open
// fails, gLastReportPath stays empty and no reporter is started.
void WriteCrashReport(CrashRecord* record) {
    if (!record || !record->crashText) return;
    CrashText* text = record->crashText;
    const char* word = record->threadState && record->threadState->crashWord ? "Crash" : "Error";
    Vexmoor::Debug::ReportContext context;
    context.reportFolder = text->reportFolder;
    context.fileNamePrefix = text->timeStamp;
    context.projectName = gConfig.programName;
    context.versionText = gConfig.buildKind;
    context.buildNumber = gConfig.buildNumber;
    context.applicationName = text->applicationName;

    // Made private before the report log opens it, so it is never readable by others.
    char path[sizeof text->reportFolder + sizeof text->timeStamp + 16];
    // Must be the same name that OpenReportLog builds from the folder, prefix and word; otherwise
    // the permissions set here would land on a different file. The 16 spare bytes cover the slash,
    // the space, a five-letter word and ".txt".
    snprintf(path, sizeof path, "%s/%s %s.txt", text->reportFolder, text->timeStamp, word);
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // The mode given to open counts only when the file is created, so this also narrows one that
    // was there before.
    fchmod(fd, 0600);
    close(fd);

    Vexmoor::Debug::FileLogWriter* writer =
        Vexmoor::Debug::OpenReportLog(word, text->criticalError, &context);
    if (!writer) return;
    Vexmoor::String::Copy(gLastReportPath, context.reportLogPath.c_str(), sizeof gLastReportPath);
    WriteReportSections(0x40001, writer, nullptr, record->threadState);
    writer->SetDescriptor(-1);
}

const char* GetLastReportPath() {
    return gLastReportPath;
}

// Starts the reporter with the report's path as its one argument and does not wait for it, since
// this process is about to end.
void LaunchReporter(CrashRecord* record) {
    if (!record || !record->crashText || !gConfig.reporterPath[0] || !gLastReportPath[0]) return;
    if (!IsTrustedExecutable(gConfig.reporterPath)) return;
    // posix_spawn, not fork: a stopped thread may hold the allocator's locks, which fork takes.
    char* const argv[] = {gConfig.reporterPath, gLastReportPath, nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A child inherits the signal mask of the thread that starts it. The empty mask keeps signals
    // blocked here from staying blocked in the reporter, and it takes effect only with the flag
    // set below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child;
    posix_spawn(&child, gConfig.reporterPath, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
}

// Appends to the buffer, which must already hold a terminated string. A header that does not fit
// is cut short, and the result is true even then.
bool WriteProjectHeader(char* buffer, size_t size) {
    if (!buffer || size == 0) return true;
    Appendf(buffer, size, "Project: %d\n", gConfig.programId);
    Appendf(buffer, size, "Build: %d\n", gConfig.buildNumber);
    Appendf(buffer, size, "Project Name: %s\n", gConfig.programName);
    Appendf(buffer, size, "%s\n", "");
    return true;
}

}  // namespace System_StackCrawl
