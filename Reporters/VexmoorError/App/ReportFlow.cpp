/*
 * Takes one report from its flags to an exit code: it fills the CReport with facts of the computer
 * and the fields of the tagged file, then alternates dialog and post until a pass ends the loop.
 * The CReport is the state these steps share, and its flags are rewritten on the way, so the
 * dialog works from the adjusted ones. The file has to be read before the assignments are made,
 * because they depend on its project. A command chosen together with a send starts after the loop,
 * through the launcher if one is set.
 */
#include "Reporters/VexmoorError/App/ReportFlow.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/AppKit/Alert.h"
#include "Reporters/VexmoorError/Dialog/BundleSettings.h"
#include "Reporters/VexmoorError/Dialog/DialogController.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/ReporterPlatform.h"
#include "Reporters/VexmoorError/Report/SystemFacts.h"
#include "Reporters/VexmoorError/Report/TaggedReport.h"
#include "Reporters/VexmoorError/Report/Upload.h"

namespace {

namespace AppKit = Vexmoor::Platform::AppKit;

constexpr unsigned kVersion[3] = {1, 4, 4};

// Empty by default, and empty again after SetCommandLauncher(nullptr); Launch then starts the real
// program.
std::function<bool(const char*)> g_launcher;

// The command runs as given, split into words and started without a shell; an empty one starts
// nothing.
void Launch(const CStr& command) {
    if (command.IsEmpty()) return;
    if (g_launcher) {
        g_launcher(command.c_str());
        return;
    }
    LaunchApplication(command.c_str());
}

void AddPair(CReport& report, const char* key, const std::string& value) {
    report.AddKeyValuePair(key, std::strlen(key), value.data(), value.size());
}

// A missing field and an empty one both give "". The result is a copy, so it stays usable when the
// report's fields change.
std::string FieldValue(const CReport& report, EField field) {
    const CKeyValuePair* pair = report.FieldPair(field);
    return pair != nullptr ? pair->value.c_str() : "";
}

// A report file that is too large, or not a file of its own, is said (in the system log, and to
// the user unless the run is automatic), and the file left where it is.
void SayNotRead(const CReport& report, const char* log, bool tooLarge) {
    // Logged before the automatic check, so that a run without dialogs still leaves a trace.
    ReporterSystemLog(tooLarge ? "Vexmoor Error: the report %s is larger than 64 MiB and was not sent\n"
                               : "Vexmoor Error: the report %s is not a regular file and was not read\n",
                      log);
    if (report.flags & kFlagAutomatic) return;
    CStr text(512), title(128);
    GetLocalizedString(text, tooLarge ? REPORT_TOO_LARGE_TEXT : REPORT_NOT_A_FILE_TEXT);
    GetLocalizedString(title, tooLarge ? REPORT_TOO_LARGE_TITLE : REPORT_NOT_A_FILE_TITLE);
    const std::string shown = std::string(text.c_str()) + "\n\n" + log;
    ErrorDialogBox(shown.c_str(), title.c_str(), false);
}

}  // namespace

void SetCommandLauncher(std::function<bool(const char*)> launcher) {
    g_launcher = std::move(launcher);
}

const char* ReporterVersionText() {
    // Static, so the returned pointer stays valid after the call; each call writes the same text
    // again.
    static char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u", kVersion[0], kVersion[1], kVersion[2]);
    return text;
}

bool ErrorDialogBox(const char* text, const char* title, bool retry) {
    // Without a display nobody can press "Retry", so the answer is false and the send loop ends
    // instead of repeating.
    if (IsHeadless()) return false;
    CStr ok(32), again(32);
    GetLocalizedString(ok, OK_BUTTON_NAME);
    // With a retry the default button is "Retry", which tries again; "OK" closes, the report kept
    // on disk where the game wrote it.
    std::vector<std::string> buttons;
    if (retry) {
        GetLocalizedString(again, RETRY_BUTTON_NAME);
        buttons.emplace_back(again.c_str());
    }
    buttons.emplace_back(ok.c_str());
    // The result is an index into `buttons`: with a retry 0 is "Retry" and 1 is "OK", without one
    // 0 is "OK". Null texts are replaced because a std::string cannot be built from null.
    const int pressed =
        AppKit::RunModalAlert({"", title != nullptr ? title : "", text != nullptr ? text : ""}, buttons,
                              AppKit::AlertStyle::kWarning);
    return pressed == 0;
}

int VexmoorError(CReport& report, const std::function<void(CReport&)>& addAutoAttachments) {
    // Asked once, so that the whole run keeps to one answer.
    const bool internal = IsComputerOnInternalNetwork();
    if (!internal) report.flags |= kFlagSimple;
    // Automatic rules out the dialog and no issue rules out the post, so nothing is left to do.
    if ((report.flags & kFlagAutomatic) && (report.flags & kFlagNoIssue)) return 0;
    if (report.flags & kFlagNoIssue) {
        report.flags &= ~kFlagNoCancel;
        report.flags |= kFlagSimple;
    }

    bool rememberName = false;
    // A name already in the report wins. Otherwise the stored name is used, and the system's user
    // name when none is stored or it is empty.
    if (internal && report.FieldPair(kFieldEnteredBy) == nullptr) {
        char name[256] = {};
        unsigned size = sizeof name;
        if (!RegistryRetrieveString("EnteredBy", name, size) || name[0] == '\0') {
            name[0] = '\0';
            GetOsUserName(name, sizeof name);
        }
        report.SetFieldValue(kFieldEnteredBy, name);
        // Just a name that was looked up here may be stored later, and not from a simple or
        // no-issue dialog. Outside, kFlagSimple is already set above.
        rememberName = !(report.flags & (kFlagNoIssue | kFlagSimple));
    }

    if (!(report.flags & kFlagNoIssue)) {
        if (report.AttachmentCount() == 0 && !report.RefusedReportFile().empty()) {
            // A folder or a device named as the report is said, as a report that is a link is.
            SayNotRead(report, report.RefusedReportFile().c_str(), false);
            return -1;
        }
        if (report.AttachmentCount() == 0) {
            char path[260] = {};
            if (!internal || !ChooseFileDialog(path)) return -1;
            report.AddAttachment(path, true);
            // Adding can leave the list empty even after a choice, so the count is checked again
            // before LogPath is used.
            if (report.AttachmentCount() == 0) return -1;
        }
        AddPair(report, "VexmoorError.Version", ReporterVersionText());
        // A platform already in the report is kept.
        if (report.FindKeyValuePair("OS.Platform") == nullptr) AddPair(report, "OS.Platform", "Mac");
        CStr os(64);
        OSVersionString(os, false);
        AddPair(report, "OS.Family", os.c_str());
        OSVersionString(os, true);
        AddPair(report, "OS.Build", os.c_str());
        AddPair(report, "OS.Bits", OSIs64Bit() ? "64" : "32");
        char memory[32];
        std::snprintf(memory, sizeof memory, "%llu", static_cast<unsigned long long>(GetPhysicalMemory()));
        AddPair(report, "Mem.Physical", memory);
        AddPair(report, "Mem.Grouping", MemoryGroupingText(GetPhysicalMemory()));
        AddPair(report, "User.UUID", UserUUID());
        char uuid[64] = {};
        GenerateUUIDString(uuid, sizeof uuid);
        AddPair(report, "Report.UUID", uuid);

        // An empty report file is no report either. One that is too large, or not a regular file
        // of its own, is said, and the file left where it is.
        const char* log = report.LogPath();
        const TaggedFileStatus read = ReadTaggedReportFile(report, log);
        if (read == TaggedFileStatus::kTooLarge || read == TaggedFileStatus::kNotAFile) {
            SayNotRead(report, log, read == TaggedFileStatus::kTooLarge);
            return -1;
        }
        if (read != TaggedFileStatus::kRead) return -1;

        if (internal) {
            // Index 0 is a valid find; a negative one means the team is not assigned. ".Mac
            // Team,Someone" becomes "Someone" followed by the default accounts.
            const int team = report.UserAssignmentIndex(".Mac Team");
            if (team >= 0) report.RemoveUserAssignment(unsigned(team));
            const std::vector<std::string> assignees = DefaultAssignees();
            for (const std::string& account : assignees) report.AddAssignment(account.c_str());
            const std::string project = FieldValue(report, kFieldProjectId);
            // Project "36" takes the second default account, "10" the third, and others, or no
            // project, the first. The default list therefore needs at least three entries.
            const size_t primary = project == "36" ? 1 : project == "10" ? 2 : 0;
            report.SetFieldValue(kFieldPrimaryAssignment, assignees[primary].c_str());
        }
        // Runs after the file is read, so the handler sees the finished fields; the default null
        // handler is skipped.
        if (addAutoAttachments) addAutoAttachments(report);
    }

    bool reopen = false;
    bool repair = false;
    while (true) {
        // Cleared on each pass, so the last dialog decides: "send and reopen" that fails, then a
        // retry with plain "send", starts nothing.
        reopen = false;
        repair = false;
        if (!(report.flags & kFlagAutomatic)) {
            const unsigned result = BugReportDialog(report);
            if (result == kResultClosed) return 0;
            if (rememberName && !FieldValue(report, kFieldEnteredBy).empty())
                RegistryStoreString("EnteredBy", FieldValue(report, kFieldEnteredBy).c_str());
            switch (result) {
                case kResultSend:
                    break;
                case kResultSendAndReopen:
                    reopen = true;
                    break;
                case kResultSendAndRepair:
                    repair = true;
                    break;
                case kResultReopen:
                    Launch(report.ReopenCmd());
                    return 0;
                case kResultRepair:
                    Launch(report.RepairCmd());
                    return 0;
                default:
                    return 0;
            }
        }
        // With no issue a send result posts nothing, but the command chosen with it still starts
        // below.
        if (report.flags & kFlagNoIssue) break;

        const bool sent = PostCasebookReportPackage(report);
        if (sent) {
            if (const CKeyValuePair* uuid = report.FindKeyValuePair("Report.UUID"))
                ReporterSystemLog("Vexmoor Error Report ID: %s\n", uuid->value.c_str());
        }
        // An automatic run makes one attempt and returns 0 whether or not it arrived.
        if (report.flags & kFlagAutomatic) return 0;
        // Outside, a failed send gets no alert and no second attempt; leaving by break still
        // starts the chosen command.
        if (!internal) break;
        if (sent) {
            if (report.IssueType() == kIssueException) BugReportSuccessDialog(report);
            break;
        }
        // After a failure the user must be able to leave the dialog when it comes back.
        report.flags &= ~kFlagNoCancel;
        CStr text(256), title(128);
        GetLocalizedString(text, SEND_FAILED_DIALOG_TEXT);
        GetLocalizedString(title, SEND_FAILED_DIALOG_TITLE);
        if (!ErrorDialogBox(text.c_str(), title.c_str(), true)) break;
    }
    if (reopen) Launch(report.ReopenCmd());
    if (repair) Launch(report.RepairCmd());
    return 0;
}
