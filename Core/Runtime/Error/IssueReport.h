// The issue report: an error record written as the tagged text the issue reporter reads, the files
// that belong to the error copied beside it, and the start of the reporter "Vexmoor Error.app". A
// shorter path starts the reporter with "-nobug" for fatal errors found at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"

struct ErrorRecord;
struct OsFrameEntry;
struct OsWalkResult;
class CLog;

// What OsCreateProcess starts: the application and its arguments, each as the program receives
// it, and the same as one command-line text for the log.
struct OsProcessStart {
    CPath application;
    std::vector<std::string> arguments;
    std::string commandLine;
    uint32_t startMode = 0;  // 1 normally, 2 in automated runs
    uint32_t options = 0;
};

// The words of a command-line text: blanks part words outside quotes; ' or " opens a quoted part
// that the same character closes (the other one, inside, becomes the closing one); quotes are not
// copied; a backslash copies the next character (inside quotes it stays too, unless that character
// is the closing quote); a backslash at the very end is dropped; empty words are skipped.
std::vector<std::string> OsSplitCommandLine(const std::string& text);
// Starts "<application>/Contents/MacOS/<CFBundleExecutable>" (or the application itself when it
// is a program) with the arguments, without waiting: 0, or 0x20010000.
uint32_t OsCreateProcess(const OsProcessStart& start);
// The main bundle's icon file (its "CFBundleIconFile", ".icns" when it names no extension).
bool OsGetApplicationIconPath(char* buffer, size_t size);

void IssueReportWrite(const CPath& reportPath, const CPath& reporterFolder, const ErrorRecord& record);
void IssueReportStartNoBug(const CPath& reporterFolder, bool repairable, const char* message);
// Flags: 1 no report, 2 automated, 4 repair, 8 reopen.
void IssueReportStartReporter(const char* message, OsProcessStart& start, uint32_t flags);
void IssueReportWriteStack(CLog& report, const OsFrameEntry* frames, const OsWalkResult& result);

// The report settings; nothing in the game sets them. Tests turn on sending.
void IssueReportSetSending(bool on);
void IssueReportSetRepairArchive(const char* path);
void IssueReportSetReopenCommand(const char* path);
// The texts of the "<Application>", "<Casebook.BuildNumber>", "<Casebook.Branch>" and
// "<Casebook.Module>" lines (64, 32, 64 and 80 bytes; longer text is cut); empty leaves the line out.
void IssueReportSetApplication(const char* text);
void IssueReportSetBuildNumber(const char* text);
void IssueReportSetBranch(const char* text);
void IssueReportSetModule(const char* text);
// The sender address given with "-from" in automated runs.
void IssueReportSetAutomatedSender(const char* address);
// The folder the reporter is looked for in when the error state names none: the one that holds
// the program's bundle (a program outside a bundle: its own folder).
void IssueReportDefaultReporterFolder(CPath& folder);
