// The reporter's dialogs as the report flow calls them: the issue dialog with its result code, the
// alert after a sent exception with the way to the issue on the tracker, the dialog's title and
// message, the tracker's address of a report, and the file chooser with its filter.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Reporters/VexmoorError/Report/Str.h"

class CReport;
class DialogController;

// Without a display nothing can be shown or asked: every dialog then ends as closed or cancelled at
// once and the alerts are left out. Set by the program when no display answers.
void SetHeadless(bool headless);
bool IsHeadless();

// Shows the dialog that fits the report, modally; the result code (EDialogResult). 0 at once when
// the report file named is missing or a folder, or when headless.
unsigned BugReportDialog(CReport& report);
// Called once the dialog is on screen; tests answer it through the controller.
using BugReportDialogHook = std::function<void(DialogController& dialog)>;
void SetBugReportDialogHook(BugReportDialogHook hook);

// "Success", with the report's UUID when it has one; "Open Casebook" opens the issue on the tracker.
void BugReportSuccessDialog(CReport& report);

// The product (else APP_TITLE), with " - Bug", " - Exception", " - Task" or " - Suggestion" on an
// internal computer.
void GetDialogTitle(CStr& out, const CReport& report);
// The report's message, else DEFAULT_MESSAGE.
void GetDialogMessage(CStr& out, const CReport& report);
std::string GetDialogMessageText(const CReport& report);

// The tracker's base address; with a project id its start page, or with a UUID too the report's
// occurrence search. The values are percent-encoded.
void CasebookURL(CStr& out, const char* projectId, const char* reportUuid);
// True for an http or https address (the only ones handed to the browser).
bool IsWebAddress(const std::string& url);

// Which items the file chooser lists: plain folders always; files, bundles and packages when no
// set of extensions is given or their lower-case extension is in it; nothing that cannot be read.
class PanelFilterDelegate {
public:
    std::optional<std::set<std::string>> allowedFileTypes;
    bool ShouldShowFilename(const std::string& path) const;
};

// One file; the path in the buffer and true, false when cancelled or the path does not fit.
bool ChooseFileDialog(char (&path)[260]);
