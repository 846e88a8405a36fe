// The report flow of the issue reporter: facts of the computer added, the tagged report file read,
// the dialog that fits the report, the package posted to the issue service (again after a failed
// send on the maker's own network, when the user asks), and the reopen or repair command started.
#pragma once

#include <functional>

class CReport;

// The flow over the process's report; 0 when it ended normally, -1 when the report could not be
// prepared (no attachment to send, or a tagged report file that cannot be read). The handler adds
// the automatic attachments (system log and kernel log excerpts, system profile).
int VexmoorError(CReport& report, const std::function<void(CReport&)>& addAutoAttachments = nullptr);

// A modal alert: `title` as its message, `text` below. With `retry` its buttons are "Retry" (the
// default; answers true: try again) and "OK" (answers false: close, nothing discarded); without it
// only "OK", which answers true.
bool ErrorDialogBox(const char* text, const char* title, bool retry);

// Starts a reopen or repair command (LaunchApplication unless set; tests record them).
void SetCommandLauncher(std::function<bool(const char* commandLine)> launcher);

// The version of the reporter, "1.4.4".
const char* ReporterVersionText();
