// The report flow under Qt's offscreen platform, its dialogs answered through their hooks, against
// the issue-service stand-in: what is read, sent and started for each way through it, on an
// internal computer (the check host resolving to 127.0.0.1) and an external one.
#include "Reporters/VexmoorError/App/ReportFlow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IssueReceiver.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/OpenPanel.h"
#include "Reporters/VexmoorError/App/CommandLine.h"
#include "Reporters/VexmoorError/Dialog/BundleSettings.h"
#include "Reporters/VexmoorError/Dialog/DialogController.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/CasebookFields.h"
#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/SystemFacts.h"
#include "Reporters/VexmoorError/Report/TaggedReport.h"

namespace {

namespace fs = std::filesystem;
namespace AppKit = Vexmoor::Platform::AppKit;
using Vexmoor::Publisher::IssueReceiver;

// QApplication keeps references to argc and argv, so both are static and live as long as it does.
// The platform variable is set before the constructor, which reads it. The one instance serves all
// tests and is not deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "vexmoor-error-flow-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The failure alerts shown, each answered with the button asked for.
std::vector<AppKit::AlertText> g_alerts;
// Index of the button AnswerAlert presses; 0 is the first one, which is "Retry" on an alert that
// offers it.
int g_press = 0;
void AnswerAlert(const AppKit::AlertText& text, AppKit::ShownAlert& alert) {
    g_alerts.push_back(text);
    alert.Press(size_t(g_press));
}

std::string Value(const CReport& report, EField field) {
    const CKeyValuePair* pair = report.FieldPair(field);
    return pair ? pair->value.c_str() : "";
}

// Gives each test its own folder, preferences, field directory and receiver. The hooks and
// settings it installs belong to the process, not to the fixture, so whatever SetUp or a test sets
// has to be undone in TearDown.
class ReportFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // mkdtemp writes the final name over the X characters, which is why the pattern is a
        // string of its own and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-flowXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ + "/fields");
        fs::create_directories(root_ + "/prefs");
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        SetReporterBundlePath(VEXMOOR_ERROR_BUNDLE);
        SetCasebookFieldsDirectory((root_ + "/fields").c_str());
        SetPreferencesStore(root_ + "/prefs", "com.vexmoor.vexmoorerror");
        // Tests start outside the maker's network; those that need the inside call Internal()
        // themselves.
        External();
        SetSystemLogSink([this](const std::string& line) { systemLog_.push_back(line); });
        // Records the command line as Launch passes it, so no program is started unless a test
        // removes this launcher.
        SetCommandLauncher([this](const char* command) {
            launched_.push_back(command);
            return true;
        });
        g_alerts.clear();
        g_press = 0;
        AppKit::SetAlertShownHook(AnswerAlert);
        receiver_ = std::make_unique<IssueReceiver>();
        // A fatal failure here skips the test body, since without a port no request could arrive;
        // TearDown still runs.
        ASSERT_NE(receiver_->Port(), 0);
        log_ = File("Error.txt", "<Casebook.Summary> The bridge flickers\n<Casebook.ProjectId> 3\n");
    }
    // Several hooks capture `this`, so they are removed before the fixture is destroyed. The
    // receiver ends before its folder is deleted.
    void TearDown() override {
        SetBugReportDialogHook(nullptr);
        AppKit::SetAlertShownHook(nullptr);
        AppKit::SetOpenPanelShownHook(nullptr);
        SetSystemLogSink(nullptr);
        SetCommandLauncher(nullptr);
        SetInternalCheckHost("");
        SetCasebookFieldsDirectory("");
        SetPreferencesStore("", "");
        receiver_.reset();
        fs::remove_all(root_);
    }
    static void Internal() { SetInternalCheckHost("10.1.2.3"); }  // a private address answers itself
    // The address comes from a block reserved for documentation, so it is not a private one and
    // the computer counts as external.
    static void External() { SetInternalCheckHost("192.0.2.1"); }
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = root_ + "/" + name;
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the path is returned. An existing file of that name is replaced, which lets tests
        // rewrite Error.txt.
        std::ofstream(path) << text;
        return path;
    }
    // A report as the command line leaves it: the report file, the commands, the receiver's address.
    void Prepare(CReport& report, uint32_t flags = 0) {
        // The flags are replaced, not added to, so a test passes all it needs in one call.
        report.flags = flags;
        report.AddAttachment(log_.c_str(), true);
        report.SetReopenCmd("/games/reopen -x");
        report.SetRepairCmd("/games/repair");
        report.SetHttpUrl(receiver_->Url("/submit/3").c_str());
    }
    // Each dialog shown is answered by the next result of the list (sending ones with the box).
    void AnswerDialogs(std::vector<int> results) {
        // Shared, because std::function copies its callable: every copy of the hook has to take
        // results from the same list, and the list has to outlive this call.
        auto queue = std::make_shared<std::vector<int>>(std::move(results));
        dialogs_ = 0;
        SetBugReportDialogHook([this, queue](DialogController& d) {
            // A dialog beyond the list is still closed, with 0, so that an unexpected one shows up
            // in dialogs_ and does not hang the test.
            const int result = queue->empty() ? 0 : queue->front();
            if (!queue->empty()) queue->erase(queue->begin());
            ++dialogs_;
            d.CloseDialogWithResult(result);
        });
    }
    std::string root_, log_;
    std::unique_ptr<IssueReceiver> receiver_;
    // What the log sink and the command launcher received, in order.
    std::vector<std::string> systemLog_, launched_;
    int dialogs_ = 0;
};

TEST_F(ReportFlowTest, AutomaticWithoutAnIssueEndsAtOnce) {
    CReport report;
    Prepare(report, kFlagAutomatic | kFlagNoIssue);
    // An answer is queued although no dialog is expected: if one did appear, it would send and
    // start a command, and the checks below would fail.
    AnswerDialogs({kResultSendAndReopen});
    EXPECT_EQ(VexmoorError(report), 0);
    EXPECT_EQ(dialogs_, 0);
    EXPECT_EQ(report.FieldPair(kFieldSummary), nullptr) << "the report file is not read";
    EXPECT_EQ(report.FindKeyValuePair("Report.UUID"), nullptr);
    EXPECT_TRUE(receiver_->Requests().empty());
    EXPECT_TRUE(launched_.empty());
}

// Runs the same report through the ways a dialog can end and compares the number of posts with the
// commands started. A plain reopen or repair posts nothing, while a combined result posts first
// and starts the command after the loop.
TEST_F(ReportFlowTest, DialogResultsDecideWhatIsSentAndStarted) {
    struct Case {
        const char* name;
        bool internal;
        int status;  // the receiver's answer
        int result;
        // Requests the receiver should have seen, failed ones included.
        size_t posts;
        std::vector<std::string> launched;
    };
    // In the row "failed outside" the receiver answers 500: there is one post, no alert and no
    // second dialog, and the command starts all the same. Inside, that status would bring up the
    // retry alert.
    const Case cases[] = {
        {"reopen only", false, 200, kResultReopen, 0, {"/games/reopen -x"}},
        {"repair only", false, 200, kResultRepair, 0, {"/games/repair"}},
        {"closed", false, 200, kResultClosed, 0, {}},
        {"send and reopen", false, 200, kResultSendAndReopen, 1, {"/games/reopen -x"}},
        {"send and reopen, failed outside", false, 500, kResultSendAndReopen, 1, {"/games/reopen -x"}},
        {"send and repair inside", true, 200, kResultSendAndRepair, 1, {"/games/repair"}},
        {"send", false, 200, kResultSend, 1, {}},
    };
    // A bug: a sent exception would end with the success alert inside.
    log_ = File("Error.txt", "<Casebook.IssueType> Bug\n<Casebook.Summary> s\n");
    for (const Case& c : cases) {
        // The rows share one fixture, so the network, alerts, requests, answer and commands are
        // set anew for each; otherwise the counts would add up from row to row.
        c.internal ? Internal() : External();
        g_alerts.clear();
        receiver_->ForgetRequests();
        receiver_->Answer(c.status);
        launched_.clear();
        CReport report;
        Prepare(report);
        AnswerDialogs({c.result});
        EXPECT_EQ(VexmoorError(report), 0) << c.name;
        EXPECT_EQ(dialogs_, 1) << c.name;
        EXPECT_EQ(receiver_->Requests().size(), c.posts) << c.name;
        EXPECT_EQ(launched_, c.launched) << c.name;
        EXPECT_TRUE(g_alerts.empty()) << c.name;
    }
}

// Follows the retry loop through two failed passes: dialog, post, alert with "Retry", then dialog,
// post, alert with "OK".
TEST_F(ReportFlowTest, AFailedSendInsideOffersTheDialogAgain) {
    Internal();
    receiver_->Answer(500);
    // "Retry" shows the dialog again with the report kept; the second failure is answered with "OK":
    // the end, and the command chosen in the last dialog.
    static int s_alerts;
    // The hook below captures nothing, so its state is static; it is cleared here in case the test
    // runs more than once in a process.
    static std::vector<std::vector<std::string>> s_buttons;
    s_alerts = 0;
    s_buttons.clear();
    // Replaces AnswerAlert, which presses by position; here the button is looked up by its title
    // and the order of the titles is recorded for the check below.
    AppKit::SetAlertShownHook([](const AppKit::AlertText& text, AppKit::ShownAlert& alert) {
        g_alerts.push_back(text);
        const std::vector<std::string> titles = alert.ButtonTitles();
        s_buttons.push_back(titles);
        // The picture is taken of the first alert, before a button is pressed and while it is
        // still shown.
        if (s_alerts == 0) {
            const std::string folder = std::string(VEXMOOR_BINARY_DIR) + "/test-artifacts/VexmoorError";
            fs::create_directories(folder);
            EXPECT_TRUE(alert.SaveGrab(folder + "/send-failed-alert.png"));
        }
        // The counter is raised before the comparison: the first alert sees 1 and gets "Retry",
        // the second sees 2 and gets "OK".
        const std::string wanted = ++s_alerts == 1 ? "Retry" : "OK";
        for (size_t i = 0; i < titles.size(); ++i)
            if (titles[i] == wanted) return alert.Press(i);
        // If the wanted title is missing, the alert is still ended, so the test fails on its
        // counts instead of waiting in a modal loop.
        alert.Dismiss();
    });
    CReport report;
    Prepare(report, kFlagNoCancel);
    // The two passes answer differently, so the recorded command shows that the last dialog
    // counts: plain send first, then send and reopen.
    AnswerDialogs({kResultSend, kResultSendAndReopen});
    EXPECT_EQ(VexmoorError(report), 0);
    EXPECT_EQ(dialogs_, 2) << "Retry brought the dialog back";
    EXPECT_EQ(receiver_->Requests().size(), 2u);
    ASSERT_EQ(g_alerts.size(), 2u) << "OK closed without a third pass";
    EXPECT_EQ(g_alerts[0].message, "The report could not be sent");
    EXPECT_EQ(s_buttons[0], (std::vector<std::string>{"Retry", "OK"})) << "the default button tries again";
    EXPECT_EQ(report.flags & kFlagNoCancel, 0u) << "after a failed send the dialog may be closed";
    EXPECT_EQ(launched_, std::vector<std::string>{"/games/reopen -x"});
    EXPECT_TRUE(systemLog_.empty()) << "no report ID for a report that did not arrive";
    EXPECT_TRUE(fs::exists(report.LogPath())) << "the report stays where the game wrote it";
}

TEST_F(ReportFlowTest, AReportOverTheSizeLimitIsNamedToTheUserAndKept) {
    // One byte over the limit, sparse: no real bytes.
    ASSERT_EQ(::truncate(log_.c_str(), off_t(kMaxTaggedReportSize) + 1), 0);
    // Both runs end with -1 and one log line; what differs is the alert, which an automatic run
    // leaves out.
    for (const uint32_t flags : {0u, uint32_t(kFlagAutomatic)}) {
        SCOPED_TRACE(flags);
        g_alerts.clear();
        systemLog_.clear();
        CReport report;
        Prepare(report, flags);
        AnswerDialogs({kResultSend});
        EXPECT_EQ(VexmoorError(report), -1);
        EXPECT_EQ(dialogs_, 0);
        EXPECT_TRUE(receiver_->Requests().empty());
        ASSERT_EQ(systemLog_.size(), 1u);
        // The path has to be in the log line, as it is the one hint an automatic run gives about
        // the file.
        EXPECT_NE(systemLog_[0].find(log_), std::string::npos) << systemLog_[0];
        if (flags & kFlagAutomatic) {
            EXPECT_TRUE(g_alerts.empty()) << "an automatic report shows nothing";
        } else {
            ASSERT_EQ(g_alerts.size(), 1u);
            EXPECT_EQ(g_alerts[0].message, "The report is too large to send");
            EXPECT_NE(g_alerts[0].informative.find(log_), std::string::npos) << "where it is kept";
        }
        // The flow may neither shorten nor remove a file it refuses.
        EXPECT_EQ(fs::file_size(log_), uintmax_t(kMaxTaggedReportSize) + 1) << "the file is kept";
    }
}

TEST_F(ReportFlowTest, AReportFileThatIsALinkIsNeitherReadNorSent) {
    // The report's name made a link to another file of the user's.
    const std::string secret = File("secret.txt", "<Casebook.Summary> private\n");
    // The old file has to go first, because a link cannot be created over an existing name.
    fs::remove(log_);
    fs::create_symlink(secret, log_);
    for (const uint32_t flags : {0u, uint32_t(kFlagAutomatic)}) {
        SCOPED_TRACE(flags);
        g_alerts.clear();
        systemLog_.clear();
        CReport report;
        Prepare(report, flags);
        AnswerDialogs({kResultSend});
        EXPECT_EQ(VexmoorError(report), -1);
        EXPECT_EQ(dialogs_, 0);
        // Had the link been followed, the summary would now be "private".
        EXPECT_EQ(report.FieldPair(kFieldSummary), nullptr) << "the linked file is not read";
        EXPECT_TRUE(receiver_->Requests().empty());
        ASSERT_EQ(systemLog_.size(), 1u);
        EXPECT_NE(systemLog_[0].find("not a regular file"), std::string::npos) << systemLog_[0];
        if (flags & kFlagAutomatic) {
            EXPECT_TRUE(g_alerts.empty()) << "an automatic report shows nothing";
        } else {
            ASSERT_EQ(g_alerts.size(), 1u);
            EXPECT_EQ(g_alerts[0].message, "The report cannot be read");
            EXPECT_NE(g_alerts[0].informative.find(log_), std::string::npos) << "which file";
        }
    }
}

// A folder named as the report is no report: the flow says why, as for a link, and sends nothing.
TEST_F(ReportFlowTest, AFolderGivenAsTheReportIsRefusedWithTheReason) {
    const std::string folder = root_ + "/report-folder";
    fs::create_directories(folder);
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside" : "outside");
        // Inside is checked too because an empty attachment list there would otherwise lead to the
        // file dialog; the refused path has to be looked at before that.
        inside ? Internal() : External();
        g_alerts.clear();
        systemLog_.clear();
        CReport report;
        // Goes through the command line and not through Prepare, because the refusal is recorded
        // while the argument is taken in: no attachment is added, and the flow finds the path in
        // RefusedReportFile.
        ParseCommandLineParam(folder.c_str(), kNextReportFile, report);
        EXPECT_EQ(report.AttachmentCount(), 0u);
        AnswerDialogs({kResultSend});
        EXPECT_EQ(VexmoorError(report), -1);
        EXPECT_EQ(dialogs_, 0);
        EXPECT_TRUE(receiver_->Requests().empty());
        ASSERT_EQ(systemLog_.size(), 1u);
        // The folder's path directly before the words shows that the log names this folder and not
        // some other file.
        EXPECT_NE(systemLog_[0].find(folder + " is not a regular file"), std::string::npos) << systemLog_[0];
        ASSERT_EQ(g_alerts.size(), 1u);
        EXPECT_EQ(g_alerts[0].message, "The report cannot be read");
        EXPECT_NE(g_alerts[0].informative.find(folder), std::string::npos) << "which folder";
    }
}

TEST_F(ReportFlowTest, AnAutomaticReportIsSentWithTheComputersFacts) {
    CReport report;
    Prepare(report, kFlagAutomatic);
    // No answers are queued; a dialog would still be closed and counted, and dialogs_ has to stay
    // 0.
    AnswerDialogs({});
    EXPECT_EQ(VexmoorError(report), 0);
    EXPECT_EQ(dialogs_, 0);
    ASSERT_TRUE(receiver_->WaitForRequests(1));
    EXPECT_TRUE(launched_.empty()) << "automatic: no reopen or repair";
    // The keys the flow adds itself; none of them comes from the report file, which holds just a
    // summary and a project.
    const char* const keys[] = {"VexmoorError.Version", "OS.Platform",  "OS.Family", "OS.Build",   "OS.Bits",
                                "Mem.Physical",         "Mem.Grouping", "User.UUID", "Report.UUID"};
    for (const char* key : keys) EXPECT_NE(report.FindKeyValuePair(key), nullptr) << key;
    EXPECT_STREQ(report.FindKeyValuePair("VexmoorError.Version")->value.c_str(), "1.4.4");
    EXPECT_STREQ(report.FindKeyValuePair("OS.Platform")->value.c_str(), "Mac");
    EXPECT_EQ(Value(report, kFieldSummary), "The bridge flickers");
    ASSERT_EQ(systemLog_.size(), 1u);
    // Compared whole, newline included, so the logged ID is the very one stored in the report.
    EXPECT_EQ(systemLog_[0], std::string("Vexmoor Error Report ID: ") +
                                 report.FindKeyValuePair("Report.UUID")->value.c_str() + "\n");
    // The user's identifier stays from run to run.
    CReport second;
    // The second report runs on the same preferences store. Its User.UUID has to match the first
    // one's, while Report.UUID is generated anew for each report.
    Prepare(second, kFlagAutomatic);
    VexmoorError(second);
    EXPECT_STREQ(second.FindKeyValuePair("User.UUID")->value.c_str(),
                 report.FindKeyValuePair("User.UUID")->value.c_str());
    EXPECT_STRNE(second.FindKeyValuePair("Report.UUID")->value.c_str(),
                 report.FindKeyValuePair("Report.UUID")->value.c_str());
}

// Checks the changes made to the assignments inside: the team entry leaves, the default accounts
// are appended, and the project picks the primary one among them.
TEST_F(ReportFlowTest, TheMakersNetworkAssignsTheDefaultAccounts) {
    Internal();
    const std::vector<std::string> assignees = DefaultAssignees();
    struct Case {
        const char* project;
        std::string primary;
    };
    // Project 36 expects the second account, 10 the third and 3, which has no rule of its own, the
    // first.
    for (const Case& c : {Case{"36", assignees[1]}, Case{"10", assignees[2]}, Case{"3", assignees[0]}}) {
        // "Someone" stands after the team entry, so the test also shows that removing the entry
        // leaves its neighbour in place.
        log_ =
            File("Error.txt", std::string("<Casebook.Assignments> .Mac Team,Someone\n<Casebook.ProjectId> ") +
                                  c.project + "\n<Casebook.Summary> s\n");
        CReport report;
        Prepare(report, kFlagAutomatic);
        EXPECT_EQ(VexmoorError(report), 0);
        // The account kept from the file comes first, then the defaults in their own order, joined
        // by commas without spaces.
        std::string expected = "Someone";
        for (const std::string& a : assignees) expected += "," + a;
        EXPECT_EQ(Value(report, kFieldAssignments), expected) << c.project;
        EXPECT_EQ(Value(report, kFieldPrimaryAssignment), c.primary) << c.project;
    }
}

TEST_F(ReportFlowTest, WithoutAnAttachmentInsideTheUserChoosesAFile) {
    const std::string chosen = File("Chosen.txt", "<Casebook.Summary> chosen\n");
    // Outside comes first and must not open the panel. The inside pass then sends one report,
    // which the last check of this test counts.
    for (bool internal : {false, true}) {
        internal ? Internal() : External();
        bool asked = false;
        // The hook refers to `asked`, which lives for one pass; it is replaced in the next pass
        // and again after the loop, before another panel can open.
        AppKit::SetOpenPanelShownHook([&](QFileDialog& panel) {
            asked = true;
            panel.selectFile(QString::fromStdString(chosen));
            // QFileDialog makes accept protected, while QDialog has it public, so the call goes
            // through the base class.
            static_cast<QDialog&>(panel).accept();
        });
        CReport report;
        // Prepare is not used here because it would attach a file, and the panel opens just when
        // there is none.
        report.flags = kFlagAutomatic;
        report.SetHttpUrl(receiver_->Url("/submit/3").c_str());
        const int result = VexmoorError(report);
        EXPECT_EQ(asked, internal);
        if (!internal) {
            EXPECT_EQ(result, -1);
            // The flow returned before it added any facts, so even the report's ID is missing.
            EXPECT_EQ(report.FindKeyValuePair("Report.UUID"), nullptr);
            continue;
        }
        EXPECT_EQ(result, 0);
        ASSERT_NE(report.LogPath(), nullptr);
        EXPECT_EQ(std::string(report.LogPath()), chosen);
        EXPECT_EQ(Value(report, kFieldSummary), "chosen");
    }
    // Cancelled: nothing more.
    AppKit::SetOpenPanelShownHook([](QFileDialog& panel) { panel.reject(); });
    // The loop ended on the inside setting, so the panel does open here and is rejected; no
    // address is set because nothing is to be posted.
    CReport cancelled;
    cancelled.flags = kFlagAutomatic;
    EXPECT_EQ(VexmoorError(cancelled), -1);
    // The single request is the one from the inside pass above; the cancelled report added none.
    EXPECT_TRUE(receiver_->Requests().size() == 1u);
}

// Covers two ways a file can be refused after it was attached: an empty one, and one of 67108865
// bytes, which is 64 MiB plus one. Both end with -1 and without a post.
TEST_F(ReportFlowTest, AReportFileThatCannotBeReadEndsTheFlow) {
    const std::string empty = File("Empty.txt", "");
    const std::string large = root_ + "/Large.txt";
    {
        std::ofstream(large) << "<Casebook.Summary> x\n";
        fs::resize_file(large, (64ull << 20) + 1);  // sparse: more than a report file may hold
    }
    for (const std::string& path : {empty, large}) {
        CReport report;
        report.flags = kFlagAutomatic;
        report.AddAttachment(path.c_str(), true);
        report.SetHttpUrl(receiver_->Url("/submit/3").c_str());
        EXPECT_EQ(VexmoorError(report), -1) << path;
    }
    EXPECT_TRUE(receiver_->Requests().empty());
}

TEST_F(ReportFlowTest, TheReportersNameIsRememberedOnlyInsideWithoutFrom) {
    struct Case {
        const char* name;
        bool internal;
        const char* from;  // null: no -from
        uint32_t flags;
        bool remembered;
    };
    // Each of the first three rows breaks one condition for storing the name: it was given, the
    // computer is outside, or the dialog is the simple one. The last row meets them all.
    const Case cases[] = {
        {"inside with -from", true, "given", 0, false},
        {"outside", false, nullptr, 0, false},
        {"inside, -simple", true, nullptr, kFlagSimple, false},
        {"inside", true, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        // A name stored by an earlier row would make a later one look remembered.
        RegistryRemove("EnteredBy");
        c.internal ? Internal() : External();
        CReport report;
        Prepare(report, c.flags);
        // Set before the flow, as the command line would do it, so the flow finds the field filled
        // and looks up no name.
        if (c.from) report.SetFieldValue(kFieldEnteredBy, c.from);
        SetBugReportDialogHook([](DialogController& d) {
            // The name is typed into the dialog, so what gets stored is the user's entry and not
            // the default the flow put there. The check for null lets the hook pass over a dialog
            // that has no such field.
            if (auto* account = d.Outlet<QLineEdit>("accountTextField")) account->setText("tester");
            d.CloseDialogWithResult(kResultSend);
        });
        EXPECT_EQ(VexmoorError(report), 0) << c.name;
        char stored[256] = {};
        unsigned size = sizeof stored;
        // The return value tells whether a name is stored at all, which is compared with the
        // expectation of the row.
        EXPECT_EQ(RegistryRetrieveString("EnteredBy", stored, size), c.remembered) << c.name;
        if (c.remembered) {
            EXPECT_STREQ(stored, "tester");
        }
    }
    // The remembered name comes back as the default of the next report inside.
    Internal();
    CReport next;
    // An automatic run shows no dialog, so "tester" can only have come from the preferences.
    Prepare(next, kFlagAutomatic);
    VexmoorError(next);
    EXPECT_EQ(Value(next, kFieldEnteredBy), "tester");
}

TEST_F(ReportFlowTest, AnExceptionSentInsideEndsWithTheSuccessAlert) {
    Internal();
    // The issue type is what makes the difference: the same way through the flow with the type Bug
    // ends without an alert in the table test above.
    log_ = File("Error.txt", "<Casebook.IssueType> Exception\n<Casebook.Summary> s\n");
    CReport report;
    Prepare(report);
    AnswerDialogs({kResultSend});
    EXPECT_EQ(VexmoorError(report), 0);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0].message, "Success");
}

}  // namespace

namespace {

// The real start of a command: its words as the program receives them, no shell between.
TEST_F(ReportFlowTest, TheReopenCommandStartsAsGivenWithoutAShell) {
    // With the recording launcher gone, Launch goes on to LaunchApplication and a real program is
    // started.
    SetCommandLauncher(nullptr);
    const std::string script = root_ + "/record.sh";
    // The script writes its arguments one to a line into a temporary file and renames it when
    // done, so "args" appears complete and the wait below cannot read half of it.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << root_
                          << "/args.tmp'\nmv '" << root_ << "/args.tmp' '" << root_ << "/args'\n";
    // Includes the execute permission, without which the script could not be started directly.
    fs::permissions(script, fs::perms::owner_all);
    CReport report;
    Prepare(report);
    // Quotes group words and are removed when the command is split: "two words" arrives as one
    // argument, and the text with the dollar sign arrives as it is written.
    report.SetReopenCmd(("'" + script + "' -x \"two words\" '$(touch " + root_ + "/injected)'").c_str());
    AnswerDialogs({kResultReopen});
    EXPECT_EQ(VexmoorError(report), 0);
    QElapsedTimer clock;
    // The script runs as a process of its own, so its file is looked for every 10 ms, for at most
    // 60 s. If it does not appear, the word list stays empty and the comparison fails.
    clock.start();
    while (!fs::exists(root_ + "/args") && clock.elapsed() < 60000) ::usleep(10000);
    std::ifstream in(root_ + "/args");
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) words.push_back(line);
    EXPECT_EQ(words, (std::vector<std::string>{"-x", "two words", "$(touch " + root_ + "/injected)"}));
    // This file would exist if the last argument had been run as a command instead of being passed
    // on as text.
    EXPECT_FALSE(fs::exists(root_ + "/injected"));
    EXPECT_TRUE(receiver_->Requests().empty());
}

}  // namespace
