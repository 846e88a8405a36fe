#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/OpenPanel.h"
#include "Reporters/VexmoorError/Controls/OpenURL.h"
#include "Reporters/VexmoorError/Dialog/BundleSettings.h"
#include "Reporters/VexmoorError/Dialog/DialogController.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/ReporterPlatform.h"
#include "Reporters/VexmoorError/Report/SystemFacts.h"

namespace {

namespace AppKit = Vexmoor::Platform::AppKit;

std::mutex g_lock;
BugReportDialogHook g_hook;
std::atomic<bool> g_headless{false};

std::string PercentEncoded(const char* text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : std::string(text != nullptr ? text : "")) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A folder the system treats as one item: an application or another bundle.
bool IsPackage(const std::string& path) {
    struct stat st;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0 && Lower(name.substr(dot)) == ".app") return true;
    return ::stat((path + "/Contents/Info.plist").c_str(), &st) == 0;
}

}  // namespace

void SetHeadless(bool headless) {
    g_headless = headless;
}

bool IsHeadless() {
    return g_headless;
}

void SetBugReportDialogHook(BugReportDialogHook hook) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hook = std::move(hook);
}

unsigned BugReportDialog(CReport& report) {
    if (const char* log = report.LogPath(); log != nullptr && !FileExists(log)) return 0;
    BugReportDialogHook hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_hook;
    }
    // Nothing can be asked without a display: the dialog counts as closed, its message goes to
    // standard error so that a terminal still shows why. A reporter that found no display as it
    // started stays without one, even when a display answers by now (a server resetting as its
    // last client left turns away whoever connects meanwhile): the kit runs on its windowless
    // platform, where an alert would wait for ever for a click no one can give.
    if (IsHeadless()) {
        CStr title(64);
        GetDialogTitle(title, report);
        const std::string line = std::string(title.c_str()) + ": " + GetDialogMessageText(report) + "\n";
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
        return 0;
    }

    DialogController controller(QString::fromLatin1(DialogKindFor(report).interfaceFile));
    if (controller.Window() == nullptr) return 0;
    controller.SetReport(&report);
    controller.AwakeFromNib();
    CStr title(64);
    GetDialogTitle(title, report);
    controller.Window()->setWindowTitle(QString::fromUtf8(title.c_str()));
    controller.Window()->setModal(true);
    if (hook) QTimer::singleShot(0, controller.Window(), [&controller, hook] { hook(controller); });
    controller.Window()->show();
    controller.Window()->raise();
    controller.Window()->activateWindow();
    controller.Window()->exec();
    return unsigned(controller.DialogResult());
}

void GetDialogTitle(CStr& out, const CReport& report) {
    if (!report.Product().IsEmpty()) {
        out.Set(report.Product().c_str());
    } else {
        GetLocalizedString(out, APP_TITLE);
    }
    if (!IsComputerOnInternalNetwork()) return;
    static const char* const kinds[] = {" - Bug", " - Exception", " - Task", " - Suggestion"};
    const int type = report.IssueType();
    if (type >= 0 && type < 4) out.Append(kinds[type]);
}

void GetDialogMessage(CStr& out, const CReport& report) {
    if (!report.Message().IsEmpty()) {
        out.Set(report.Message().c_str());
    } else {
        GetLocalizedString(out, DEFAULT_MESSAGE);
    }
}

std::string GetDialogMessageText(const CReport& report) {
    CStr text(256);
    GetDialogMessage(text, report);
    return text.c_str();
}

void CasebookURL(CStr& out, const char* projectId, const char* reportUuid) {
    out.Set(TrackerBaseURL().c_str());
    if (projectId == nullptr || *projectId == '\0') return;
    if (reportUuid != nullptr && *reportUuid != '\0') {
        out.Append("ExceptionSearch/OccurrenceSearch?projectid=");
        out.Append(PercentEncoded(projectId).c_str());
        out.Append("&reportuuid=");
        out.Append(PercentEncoded(reportUuid).c_str());
    } else {
        out.Append("ProjectStartPage.aspx?projectid=");
        out.Append(PercentEncoded(projectId).c_str());
    }
}

bool IsWebAddress(const std::string& url) {
    const std::string lower = Lower(url);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void BugReportSuccessDialog(CReport& report) {
    std::string uuid;
    if (const CKeyValuePair* pair = report.FindKeyValuePair("Report.UUID");
        pair != nullptr && !pair->value.IsEmpty())
        uuid = pair->value.c_str();
    const CKeyValuePair* project = report.FieldPair(kFieldProjectId);
    CStr address(256);
    CasebookURL(address, project != nullptr ? project->value.c_str() : "", uuid.c_str());
    const std::string informative = uuid.empty()
                                        ? "Issue sent to Casebook"
                                        : "Issue sent to Casebook with Report.UUID:\n\n" + uuid + "\n";
    CStr ok(32);
    GetLocalizedString(ok, OK_BUTTON_NAME);
    if (IsHeadless()) return;
    const int pressed = AppKit::RunModalAlert({"", "Success", informative}, {ok.c_str(), "Open Casebook"},
                                              AppKit::AlertStyle::kInformational);
    if (pressed == 1 && IsWebAddress(address.c_str())) OpenUrlWithWorkspace(address.c_str());
}

bool PanelFilterDelegate::ShouldShowFilename(const std::string& path) const {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode) && !IsPackage(path)) return true;
    if (!allowedFileTypes) return true;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    return allowedFileTypes->count(Lower(name.substr(dot + 1))) > 0;
}

bool ChooseFileDialog(char (&path)[260]) {
    if (IsHeadless()) return false;
    PanelFilterDelegate filter;
    AppKit::OpenPanelOptions options;
    options.shouldShow = [filter](const std::string& item) { return filter.ShouldShowFilename(item); };
    const std::vector<std::string> chosen = AppKit::RunOpenPanel(options);
    if (chosen.empty() || chosen.front().size() >= sizeof path) return false;
    std::memcpy(path, chosen.front().c_str(), chosen.front().size() + 1);
    return true;
}
