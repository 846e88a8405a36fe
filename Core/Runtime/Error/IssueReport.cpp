/*
 * Turns an error record into a tagged text report, gathers attachments beside it and starts a
 * separate reporter program with the paths. IssueReportWrite does this in order: it finds a stack,
 * writes and closes the report, adds attachments to the process start, and then, if sending is on,
 * hands over to IssueReportStartReporter, which adds the options and launches.
 * IssueReportStartNoBug takes the short way, launching the reporter with a message and no report.
 * Both hold one lock while they build the start. The setters at the end fill the globals that
 * later reports read.
 */
#include "Core/Runtime/Error/IssueReport.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Value/ValueText.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsInspect.h"
#include "Core/Os/OsSystem.h"
#include "Core/Os/OsThread.h"
#include "Core/Runtime/Error/ErrorOptions.h"
#include "Core/Runtime/Error/ErrorProcess.h"
#include "Core/Runtime/Log/CLog.h"
#include "Core/Runtime/Log/CrashText.h"
#include "Core/Runtime/Memory/MemReport.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "System/File/File.h"

// Passed on to posix_spawn, so the started program gets this process's environment.
extern char** environ;

namespace {

constexpr ResultCode e_errorIdRepairPrompt = 0x2001002A;
// Column at which a tag's value starts, counted in characters.
constexpr uint32_t kTagWidth = 24;
// Capacity of the frame array in IssueReportWrite. A captured stack is copied over at this full
// size, so its array must hold at least as many entries.
constexpr uint32_t kStackFrames = 50;

// Guards the static buffers in IssueReportWrite and the launching of the reporter. It is
// recursive, so a thread that already holds it can take it again without blocking itself.
pthread_mutex_t g_reportLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// While false, reports are still written with their attachments, but no reporter is started for
// them.
bool g_sending = false;
// Both paths are checked when the reporter starts, not when they are set; if nothing exists there,
// the option is left out.
CPath g_repairArchive, g_reopenCommand;
CStringN<64> g_application;
CStringN<32> g_buildNumber;
CStringN<64> g_branch;
CStringN<80> g_module;
// Value of the -from option, which is added only for automated runs.
std::string g_sender = "issue-tests@localhost";

struct KindRow {
    const char* issueType;
    const char* priority;
    const char* errorType;  // null: the message
};

// Chooses the three classifying fields of the report. Kind 7 depends on the stack: an "Exception"
// with one, a "Bug" without. Unlisted kinds count as critical and have a null error type, for
// which the caller puts in the record's message.
KindRow KindOf(uint32_t kind, bool withStack) {
    switch (kind) {
        case 0:
            return {"Exception", "1 - Critical", "ASSERT"};
        case 2:
            return {"Exception", "1 - Critical", "CRT-ERROR"};
        case 3:
            return {"Exception", "3 - Medium", "DESYNC"};
        case 4:
            return {"Exception", "3 - Medium", "REPLAY-DESYNC"};
        case 5:
            return {"Bug", "4 - Low", "PERF-REPORT"};
        case 7:
            return {withStack ? "Exception" : "Bug", "3 - Medium", "NON-FATAL"};
        case 8:
            return {"Suggestion", "3 - Medium", "SUGGESTION"};
        default:
            return {"Exception", "1 - Critical", nullptr};
    }
}

// Treats null and empty text alike, so optional record fields need just one test.
bool Present(const char* text) {
    return text != nullptr && *text != '\0';
}

// Keeps a value on its tag's line. CR LF has to go first: replaced singly, the two characters
// would leave two spaces instead of one.
void Flatten(CString& text) {
    text.ReplaceAll(TextRange::Of("\r\n"), TextRange::Of(" "), 1, 0);
    text.ReplaceAll(TextRange::Of("\r"), TextRange::Of(" "), 1, 0);
    text.ReplaceAll(TextRange::Of("\n"), TextRange::Of(" "), 1, 0);
}

// Writes one tag, padded to the value column, and its value. "<ErrorType>" has 11 characters and
// gets 13 spaces; a tag of 24 or more would touch its value. The caller lends the line buffer,
// whose old content is lost.
void Tagged(CLog& log, CString& line, const char* tag, const char* value, bool flatten) {
    line.Clear();
    line.Append(tag);
    for (uint32_t n = line.CountCharacters(); n < kTagWidth; ++n) line.Append(" ");
    line.Append(value ? value : "");
    if (flatten) Flatten(line);
    log.Write(line.Range(), true);
}

void Rule(CLog& log, uint32_t count = 100) {
    log.WriteFill('=', count, true);
}

// The message and message 2 on one line.
void MessageLine(CLog& log, CString& line, const ErrorRecord& record) {
    line.Clear();
    if (Present(record.message)) line.Append(record.message);
    if (Present(record.message2)) {
        if (line.Length() > 0) line.Append(" ");
        line.Append(record.message2);
    }
    log.Write(line.Range(), true);
}

// Text and its command-line form in double quotes, every double quote escaped.
std::string Escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') out += '\\';
        out += *p;
    }
    return out;
}

// Puts every field back to its default, including the start mode, which BeginCommandLine leaves
// alone.
void ResetStart(OsProcessStart& start) {
    start = OsProcessStart{};
}

// Keeps the two forms of the command in step: the argument list that OsCreateProcess passes on,
// and the single line of text.
void AddOption(OsProcessStart& start, const char* option) {
    start.arguments.emplace_back(option);
    start.commandLine += ' ';
    start.commandLine += option;
}

// An option whose value the program receives as it is; the text form quotes and escapes it.
void AddValue(OsProcessStart& start, const char* option, const std::string& value) {
    // A null option adds the value alone, as for the path of the report itself.
    if (option) AddOption(start, option);
    start.arguments.push_back(value);
    start.commandLine += " \"" + Escaped(value.c_str()) + "\"";
}

// Has to come before any option is added, since it empties the argument list and starts the text
// anew with the quoted application.
void BeginCommandLine(OsProcessStart& start, const CPath& application) {
    start.application.Set(application.Text().Range());
    start.arguments.clear();
    start.commandLine = "\"" + Escaped(application.c_str()) + "\"";
}

// Uses the given folder, or the default one if it is empty, and puts the reporter's bundle name
// behind it.
CPath ReporterApplication(const CPath& reporterFolder, bool normalise) {
    CPath folder;
    if (reporterFolder.Length() > 0)
        folder.Set(reporterFolder.Text().Range());
    else
        IssueReportDefaultReporterFolder(folder);
    // Without the closing slash the last folder would be taken for a file name and replaced by the
    // next step.
    if (folder.Length() > 0 && folder.c_str()[folder.Length() - 1] != '/') folder.Append(TextRange::Of("/"));
    folder.SetFileName(TextRange::Of("Vexmoor Error.app"));
    if (normalise) folder.Normalize();
    return folder;
}

// An empty path counts as missing. stat follows links, so a link whose target is gone counts as
// missing too.
bool Exists(const CPath& path) {
    struct stat status;
    return path.Length() > 0 && stat(path.c_str(), &status) == 0;
}

}  // namespace

std::vector<std::string> OsSplitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) break;  // a backslash at the very end is dropped
            const char next = text[++i];
            // Inside quotes a backslash is dropped only before the quote that is open; before any
            // other character it stays in the word. Outside quotes it is dropped and the next
            // character is taken as it is, so an escaped space doesn't end the word.
            if (quote != 0 && next != quote) word += '\\';
            word += next;
            inWord = true;
        } else if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '"' || c == '\'')
                quote = c;  // the other quote closes from now on
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (inWord && !word.empty()) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no white space behind it to end it. It is also kept when its quote was
    // never closed.
    if (!word.empty()) words.push_back(word);
    return words;
}

// Starts the program from the argument list; the text form of the command isn't used here. Success
// means only that the process was created, as nothing waits for it or looks at how it ends.
uint32_t OsCreateProcess(const OsProcessStart& start) {
    std::string program = Vexmoor::Platform::Foundation::GetBundleExecutablePath(start.application.c_str());
    // A path that yields no bundle executable is run as the program itself.
    if (program.empty()) program = start.application.c_str();
    std::vector<char*> argv;
    argv.push_back(program.data());
    // argv needs pointers to characters that may be changed, while the start is const, hence the
    // copy. It must not grow or shrink once the pointers are taken.
    std::vector<std::string> arguments = start.arguments;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The program starts as the system's launch service starts one: with no signal blocked and every
    // signal's default action, not with what the calling thread has. The crash path calls this on
    // the exception server thread, which blocks every signal but the faults, and a reporter that
    // inherited that mask could not be asked to end (SIGTERM, SIGINT, SIGHUP) nor learn of its
    // children's end; an ignored SIGPIPE or SIGINT would be kept as ignored too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set have no effect unless these flags ask for them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number directly instead of through errno. It takes the program
    // as a path and doesn't search PATH.
    const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? e_success : e_errorIdFatal;
}

// Finds the icon named in the main bundle's property list and copies its path. Unless the size is
// zero, the buffer holds an empty string after a failure.
bool OsGetApplicationIconPath(char* buffer, size_t size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    const std::string bundle = Vexmoor::Platform::Foundation::GetMainBundlePath();
    const auto info = Vexmoor::Platform::Foundation::ReadPropertyListFile(bundle + "/Contents/Info.plist");
    if (!info) return false;
    const std::string* icon = info->FindString("CFBundleIconFile");
    if (icon == nullptr || icon->empty()) return false;
    std::string name = *icon;
    // The property list may name the icon without an extension: "AppIcon" becomes "AppIcon.icns".
    if (name.find('.') == std::string::npos) name += ".icns";
    const std::string path = Vexmoor::Platform::Foundation::GetMainBundleResourcesPath() + "/" + name;
    struct stat status;
    // A path as long as the buffer leaves no room for the terminator. Above 1023 characters it is
    // refused however large the buffer is.
    if (stat(path.c_str(), &status) != 0 || path.size() >= size || path.size() > 1023) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// Gives the folder that holds the application bundle, ending in a slash: "/Applications/Game.app"
// becomes "/Applications/". If the bundle's path can't be found, the folder stays empty.
void IssueReportDefaultReporterFolder(CPath& folder) {
    char bundle[1024];
    folder.Clear();
    if (!Vexmoor::File::GetAppBundlePath(bundle, sizeof bundle)) return;
    std::string path = bundle;
    // The length test comes first, because the compare position would wrap around for a path under
    // four characters.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0) path.erase(path.rfind('/') + 1);
    if (path.empty() || path.back() != '/') path += '/';
    folder.Set(path.c_str());
}

// The frames lie in one array, the head first and the tail right behind it. With a head of 30, a
// tail of 20 and 100 dropped, the note about skipped frames stands before entry 30.
void IssueReportWriteStack(CLog& report, const OsFrameEntry* frames, const OsWalkResult& result) {
    const uint32_t count = result.head + result.tail;
    char line[512];
    for (uint32_t i = 0; i < count; ++i) {
        if (i == result.head && result.dropped > 0)
            report.Printf("...<skipped %u frames>...", result.dropped);
        OsAddressInfo info;
        OsDescribeFrame(frames[i], &info);
        OsFormatStackLine(line, sizeof line, frames[i].instructionPointer, frames[i].depth, info);
        report.Write(line, true);
    }
}

// Adds the options to a started command line and launches it. In flags, 1 stands for -nobug, 2 for
// -auto, 4 for an offer to repair and 8 for reopening; 1 wins over 2. The caller must have called
// BeginCommandLine and hold the lock.
void IssueReportStartReporter(const char* message, OsProcessStart& start, uint32_t flags) {
    start.startMode = 1;
    if (flags & 1) AddOption(start, "-nobug");
    if ((flags & 4) && Exists(g_repairArchive)) {
        // The reporter receives the path in double quotes.
        AddValue(start, "-repair", "\"" + std::string(g_repairArchive.c_str()) + "\"");
    } else {
        // Clearing the bit also keeps the repair question out of the message below when there is
        // no archive to repair from.
        flags &= ~4u;
    }
    if ((flags & 8) && Exists(g_reopenCommand))
        AddValue(start, "-reopen", "\"" + std::string(g_reopenCommand.c_str()) + "\"");
    char icon[1024];
    if (OsGetApplicationIconPath(icon, sizeof icon)) AddValue(start, "-iconpath", icon);
    if (const uint32_t locale = ErrorGetLocaleCode()) {
        // Unpacks the code from the top byte down, so 0x65734D58 becomes "esMX". A locale code of
        // zero adds no option.
        char letters[5] = {char(locale >> 24), char(locale >> 16), char(locale >> 8), char(locale), 0};
        AddValue(start, "-locale", letters);
    }
    AddValue(start, "-product", "Tharvex II");
    // True only if 2 is set without 1, so a start with -nobug is never automatic and never names a
    // sender.
    if ((flags & 3) == 2) {
        AddOption(start, "-auto");
        if (IsAutomatedTestRun()) {
            start.startMode = 2;
            AddValue(start, "-from", g_sender);
        }
    }
    CStringN<1024> text(1);
    if (Present(message)) {
        text.Set(message);
    } else {
        int32_t attribute = 0;
        // With no message, the text of the general fatal error stands in, so the reporter isn't
        // given an empty one when that text can be found.
        ErrorGetText(e_errorIdFatal, text, &attribute);
    }
    if (flags & 4) {
        CStringN<1024> prompt(1);
        int32_t attribute = 0;
        ErrorGetText(e_errorIdRepairPrompt, prompt, &attribute);
        text.Append("\n\n");
        text.Append(prompt.Range());
    }
    AddValue(start, "-message", text.Text());
    OsCreateProcess(start);
}

// Shows the reporter without writing a report, and does nothing in an automated run. A repairable
// error passes 8 + 4 + 1 = 13, any other 9.
void IssueReportStartNoBug(const CPath& reporterFolder, bool repairable, const char* message) {
    if (IsAutomatedTestRun()) return;
    pthread_mutex_lock(&g_reportLock);
    OsProcessStart start;
    BeginCommandLine(start, ReporterApplication(reporterFolder, false));
    IssueReportStartReporter(message, start, repairable ? 8 + 4 + 1 : 8 + 1);
    ResetStart(start);
    pthread_mutex_unlock(&g_reportLock);
}

// Writes the report for one record and, if sending is on, starts the reporter on it. Holds the
// lock from start to end, so reports from several threads come out one after another and the
// attachment writers run with it held.
void IssueReportWrite(const CPath& reportPath, const CPath& reporterFolder, const ErrorRecord& record) {
    pthread_mutex_lock(&g_reportLock);
    MemTakeSnapshot(TextRange::Of("Error"));
    // Being static, it lives on between reports and is used only under the lock. ResetStart at the
    // end clears it, so no start mode or argument carries over to the next report.
    static OsProcessStart start;
    BeginCommandLine(start, ReporterApplication(reporterFolder, true));

    // The stack: captured earlier, or walked here without this routine and its callers.
    static OsFrameEntry frames[kStackFrames];
    OsWalkResult walk{0, 0, 0};
    OsWalkSummary summary{};
    // Sources in order of preference: a stack captured earlier, the given thread state, then the
    // calling thread itself. A captured stack without frames counts as none.
    if (record.capturedStack != nullptr &&
        record.capturedStack->result.head + record.capturedStack->result.tail > 0) {
        walk = record.capturedStack->result;
        summary = record.capturedStack->summary;
        std::memcpy(frames, record.capturedStack->frames, sizeof frames);
    } else if (record.threadState != nullptr || record.skipCount < kErrorNoManualStack) {
        if (record.threadState != nullptr) {
            const OsWalkStart from = OsWalkStartOf(*record.threadState);
            walk = OsWalkStack(&summary, frames, kStackFrames, &from, kWalkKeepEnds);
        } else {
            // The innermost frames left out are this routine and its callers' own.
            const uint32_t skip = record.skipCount < kErrorNoManualStack ? uint32_t(record.skipCount) + 1 : 1;
            walk = OsWalkStackSkipping(&summary, frames, kStackFrames, nullptr, kWalkKeepEnds, skip);
        }
    }
    // Must be known before the log is written, since it decides the issue type for kind 7, the
    // platform line, both stack blocks and the crash dump.
    const bool withStack = walk.head + walk.tail > 0;

    CPath report(reportPath.c_str());
    // Only the report takes the txt extension; attachment names are built from the path as it was
    // passed in.
    report.SetExtension(TextRange::Of("txt"));
    {
        CLog log(report.c_str(), 0x0A);
        log.OpenFile();
        log.WriteHeader(0, true);
        CStringN<1024> line(1);
        const KindRow kind = KindOf(record.kind, withStack);
        Tagged(log, line, "<Casebook.ProjectId>", "3", false);
        Tagged(log, line, "<Casebook.IssueType>", kind.issueType, false);
        if (g_buildNumber.Length() > 0)
            Tagged(log, line, "<Casebook.BuildNumber>", g_buildNumber.Text(), true);
        if (g_branch.Length() > 0) Tagged(log, line, "<Casebook.Branch>", g_branch.Text(), true);
        if (withStack) Tagged(log, line, "<Casebook.Platform>", "Mac", false);
        // A performance report always names its own module, whatever IssueReportSetModule was
        // given.
        if (record.kind == 5)
            Tagged(log, line, "<Casebook.Module>", "Perf", false);
        else if (g_module.Length() > 0)
            Tagged(log, line, "<Casebook.Module>", g_module.Text(), true);
        Tagged(log, line, "<Casebook.Priority>", kind.priority, false);
        Tagged(log, line, "<Casebook.Assignments>", ".Mac Team", false);
        CStringN<4096> summaryText(1);
        if (Present(record.message)) summaryText.Append(record.message);
        if (Present(record.message2)) {
            summaryText.Append(" ");
            summaryText.Append(record.message2);
        }
        if (Present(record.details)) {
            summaryText.Append(" (");
            summaryText.Append(record.details);
            summaryText.Append(")");
        }
        Tagged(log, line, "<Casebook.Summary>", summaryText.Text(), true);
        Tagged(log, line, "<ErrorType>",
               kind.errorType ? kind.errorType : (record.message ? record.message : ""), true);
        if (g_application.Length() > 0) Tagged(log, line, "<Application>", g_application.Text(), false);

        const bool nonFatal = !ErrorKindIsFatal(record.kind);
        const auto threadLine = [&] {
            line.Clear();
            line.Printf("Thread ID:%u", summary.thread);
            char name[64];
            if (OsGetThreadName(summary.thread, name, sizeof name)) {
                line.Append(" \"");
                line.Append(name);
                line.Append("\"");
            }
            log.Write(line.Range(), true);
        };
        // The block is left out only if the error is not fatal and there is neither a stack nor a
        // second message. In that case the summary line already holds all the text.
        if (!(nonFatal && !withStack && !Present(record.message2))) {
            Rule(log);
            log.Write("<Casebook.Assertion:>");
            log.Write("");
            MessageLine(log, line, record);
            if (Present(record.details)) log.Write(record.details);
            log.Write("");
            if (withStack) {
                threadLine();
                log.Write("");
                IssueReportWriteStack(log, frames, walk);
            }
            log.Write("");
            log.Write("<:Casebook.Assertion>");
        }
        const char* bugInfo = ErrorOptionBugInfo();
        if (Present(bugInfo) || Present(record.comments)) {
            Rule(log);
            log.Write("<Casebook.Comments:>");
            log.Write("");
            // The last character may be read because the text isn't empty here. A line end is
            // added only if the text doesn't bring its own.
            if (Present(bugInfo)) log.Write(bugInfo, bugInfo[std::strlen(bugInfo) - 1] != '\n');
            if (Present(record.comments)) log.Write(record.comments);
            log.Write("");
            log.Write("<:Casebook.Comments>");
        }
        // Repeats the message and stack but leaves out the details and the thread line. A first
        // message alone isn't enough for this block.
        if (withStack || Present(record.message2)) {
            Rule(log);
            log.Write("<Casebook.HashBlock:>");
            log.Write("");
            MessageLine(log, line, record);
            Rule(log, 80);
            if (withStack) IssueReportWriteStack(log, frames, walk);
            log.Write("");
            log.Write("<:Casebook.HashBlock>");
        }
        Rule(log);
        log.Write("");
        static CrashThreadReport crash;
        // The object is static, so values from the previous report have to be wiped before this
        // one is filled in.
        crash = CrashThreadReport{};
        crash.summary = summary;
        crash.walkedStack = {frames, walk};
        // Kind 3 passes true here even without a stack; the dump then gets a null thread report.
        log.WriteCrashDump(withStack ? &crash : nullptr, withStack || record.kind == 3, record.threadState);
        // Closed before the reporter starts, so the program finds the finished file.
        log.CloseFile();
    }

    // Has no option in front and is the first argument, ahead of those for the attachments.
    AddValue(start, nullptr, report.c_str());
    for (int i = 0; i < IssueReportAttachmentCount(); ++i) {
        const char* attachment = IssueReportAttachmentAt(i, nullptr);
        CPath source(attachment);
        CPath target(reportPath.c_str());
        // The copy goes into the report's folder under the source's own name, which
        // OsMakeUniquePath may change. If no free name is found or the copy fails, the file is
        // left out and the report goes on.
        target.SetFileName(source.GetFileName());
        if (!OsMakeUniquePath(target)) continue;
        if (OsCopyFile(source, target, false) == e_success) AddValue(start, "-attachment", target.c_str());
    }
    const IssueWriterContext context{record.kind, MemWasOutOfMemory() ? 1u : 0u};
    for (int i = 0; i < IssueReportAttachmentWriterCount(); ++i) {
        uint32_t value = 0;
        const char* name = nullptr;
        const IssueAttachmentWriter writer = IssueReportAttachmentWriterAt(i, &value, &name);
        CPath target(reportPath.c_str());
        CStringN<kPathMaxLength + 1> file(target.GetBaseName(), 1);
        file.Append(name);
        target.SetFileName(file.Range());
        // A writer creates its file at the target path, named after the report with its own name
        // appended. A result of zero means there is nothing to attach.
        if (writer(&context, target, value) != 0) AddValue(start, "-attachment", target.c_str());
    }
    if (HasDumpFile()) {
        // The dump is expected beside the report under the same name, with only the extension
        // changed.
        CPath dump(report.c_str());
        dump.SetExtension(TextRange::Of("dmp"));
        AddValue(start, "-attachment", dump.c_str());
    }

    if (g_sending && !ErrorOptionNoBug()) {
        // A record that isn't interactive, or an automated run, sends on its own. With a
        // repairable fatal error the sum is 2 + 4 + 8 = 14, which asks for -auto, -repair and
        // -reopen.
        uint32_t flags = record.interactive == 0 ? 2 : IsAutomatedTestRun() ? 2 : 0;
        if (record.repairable == 1) flags += 4;
        if (ErrorKindIsFatal(record.kind)) flags += 8;
        IssueReportStartReporter(record.codeText, start, flags);
    }
    ResetStart(start);
    MemReleaseSnapshot();
    pthread_mutex_unlock(&g_reportLock);
}

// Affects only the start of the reporter at the end of IssueReportWrite; IssueReportStartNoBug
// doesn't look at it.
void IssueReportSetSending(bool on) {
    g_sending = on;
}

// Null clears the path, and with it the repair option and question. The file need not exist yet
// when this is called.
void IssueReportSetRepairArchive(const char* path) {
    g_repairArchive.Set(path ? path : "");
}

void IssueReportSetReopenCommand(const char* path) {
    g_reopenCommand.Set(path ? path : "");
}

// Null or empty text drops the line from the report, as for the build number, branch and module
// below. Unlike those three, this value is written without flattening line breaks.
void IssueReportSetApplication(const char* text) {
    g_application.Set(text ? text : "");
}

void IssueReportSetBuildNumber(const char* text) {
    g_buildNumber.Set(text ? text : "");
}

void IssueReportSetBranch(const char* text) {
    g_branch.Set(text ? text : "");
}

void IssueReportSetModule(const char* text) {
    g_module.Set(text ? text : "");
}

// Null leaves an empty sender; automated runs then still pass -from, with an empty value.
void IssueReportSetAutomatedSender(const char* address) {
    g_sender = address ? address : "";
}
