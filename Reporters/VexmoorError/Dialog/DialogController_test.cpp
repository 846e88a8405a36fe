// The issue dialog loaded from the built bundle's interface files, under Qt's offscreen platform and
// answered through its hook: the kind and its form, the buttons a report's commands give, the
// result codes by the send box, the summary shown and validated, the assignee actions, what a
// sending close writes, and the success alert's way to the tracker. Each of the five forms is also
// shown on a virtual X server and grabbed as a test artifact.
#include "Reporters/VexmoorError/Dialog/DialogController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/OpenPanel.h"
#include "Reporters/VexmoorError/Controls/Attachments.h"
#include "Reporters/VexmoorError/Controls/OpenURL.h"
#include "Reporters/VexmoorError/Controls/TextViews.h"
#include "Reporters/VexmoorError/Dialog/AssigneeTable.h"
#include "Reporters/VexmoorError/Dialog/BundleSettings.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/CasebookFields.h"
#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/SystemFacts.h"

namespace {

namespace fs = std::filesystem;
namespace AppKit = Vexmoor::Platform::AppKit;

// Set only in the copy that RerunUnderXvfb starts. It keeps that copy from starting another one,
// and App() from choosing the offscreen platform.
constexpr const char* kUnderXvfb = "VEXMOOR_ERROR_DIALOG_UNDER_XVFB";

// QApplication keeps references to argc and argv for its whole life, so both are static. The first
// call creates the one application of the process, and it is never deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "vexmoor-error-dialog-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt reads the variable while the application is constructed, so setting it any later has
        // no effect.
        if (!getenv(kUnderXvfb)) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Lets Qt handle events until the condition holds, and gives up with false after 60 seconds so
// that a stuck dialog fails the test. A condition that already holds returns at once.
template <typename Condition>
bool RunUntil(Condition condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::string Artifact(const std::string& name) {
    const std::string folder = std::string(VEXMOOR_BINARY_DIR) + "/test-artifacts";
    fs::create_directories(folder);
    return folder + "/" + name;
}

// Alerts and sheets shown, each answered with the button asked for (the default otherwise).
std::vector<AppKit::AlertText> g_alerts;
int g_press = -1;
void RecordAlert(const AppKit::AlertText& text, AppKit::ShownAlert& alert) {
    g_alerts.push_back(text);
    // Button indexes start at 0, so a negative number stands for dismissing the alert.
    if (g_press >= 0)
        alert.Press(size_t(g_press));
    else
        alert.Dismiss();
}

void Pair(CReport& report, const std::string& key, const std::string& value) {
    report.AddKeyValuePair(key.data(), key.size(), value.data(), value.size());
}

// Gives each test its own temporary folder and answers for alerts, addresses and the system log.
// These hooks belong to the process, not to the fixture, so whatever SetUp or a test installs has
// to be undone in TearDown.
class IssueDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // mkdtemp writes the final name into the string it is given, which is why the pattern is a
        // local, writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-dialogXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ + "/fields");
        SetReporterBundlePath(VEXMOOR_ERROR_BUNDLE);
        SetCasebookFieldsDirectory((root_ + "/fields").c_str());
        SetInternalCheckHost("192.0.2.1");  // answers itself: an external computer
        // A real file, because the dialog is not shown for a report whose report file does not
        // exist.
        log_ = File("Error.txt", "<Casebook.Summary> x\n");
        g_alerts.clear();
        g_press = -1;
        AppKit::SetAlertShownHook(RecordAlert);
        SetSystemLogSink([this](const std::string& line) { systemLog_.push_back(line); });
    }
    void TearDown() override {
        // The hooks may hold references to locals of the test body, which are gone by now.
        SetBugReportDialogHook(nullptr);
        AppKit::SetAlertShownHook(nullptr);
        AppKit::SetOpenPanelShownHook(nullptr);
        SetUrlOpener(nullptr);
        // The sink holds this fixture's address and must not outlive it.
        SetSystemLogSink(nullptr);
        SetInternalCheckHost("");
        SetCasebookFieldsDirectory("");
        fs::remove_all(root_);
    }
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = root_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Runs the dialog of the report; `answer` acts on it once it is on screen.
    unsigned Run(CReport& report, std::function<void(DialogController&)> answer) {
        // The hook stays installed after the dialog has ended, until the next Run or TearDown
        // replaces it. An answer may refer to the caller's locals because it runs inside
        // BugReportDialog.
        SetBugReportDialogHook(std::move(answer));
        return BugReportDialog(report);
    }
    std::string root_, log_;
    std::vector<std::string> systemLog_;
};

TEST_F(IssueDialogTest, TheKindFollowsTheFlagsThenTheIssueType) {
    struct Case {
        uint32_t flags;
        const char* type;  // null: none given (an exception)
        const char* file;
        const char* icon;
    };
    // The first row sets both flags and a type, to show that kFlagNoIssue beats kFlagSimple and
    // that flags beat the type. The last row shows that kFlagNoCancel has no say in the form, and
    // that an unknown type gets the bug form.
    const Case cases[] = {
        {kFlagNoIssue | kFlagSimple, "Task", "MessageDialog", "Warning.icns"},
        {kFlagSimple, "Suggestion", "ExternalDialog", "Warning.icns"},
        {0, "Suggestion", "SuggestionDialog", "Bug.icns"},
        {0, "Task", "TaskDialog", "Bug.icns"},
        {0, "Bug", "BugDialog", "Bug.icns"},
        {0, nullptr, "BugDialog", "Bug.icns"},
        {kFlagNoCancel, "Other", "BugDialog", "Bug.icns"},
    };
    for (const Case& c : cases) {
        CReport report;
        report.flags = c.flags;
        if (c.type) Pair(report, "Casebook.IssueType", c.type);
        const DialogKind kind = DialogKindFor(report);
        EXPECT_STREQ(kind.interfaceFile, c.file) << c.type;
        EXPECT_STREQ(kind.icon, c.icon) << c.type;
        // No report is set: loading the form is the constructor's work alone, and a failed load
        // shows as a null window.
        DialogController controller(QString::fromLatin1(kind.interfaceFile));
        EXPECT_NE(controller.Window(), nullptr) << "the bundle holds " << c.file;
    }
}

// The keyboard starts in the field the player is asked to fill in first: the summary when the
// report has none, else the empty view whose prompt asks what happened, so that a note typed at
// once never lands in a summary the game wrote.
TEST_F(IssueDialogTest, TheFocusStartsInTheFieldThePlayerIsAskedToFillInFirst) {
    struct Case {
        const char* what;
        uint32_t flags;
        const char* type;
        const char* summary;
        const char* focused;
    } const cases[] = {
        {"a crash on an outside computer", kFlagSimple, "Exception", "EXC_BAD_ACCESS",
         "additionalInfoTextView"},
        {"no summary", kFlagSimple, "Exception", "", "summaryField"},
        {"a bug with a summary", 0, "Bug", "The bridge flickers", "stepsTextView"},
        {"a bug without one", 0, "Bug", "", "summaryField"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReport report;
        report.flags = c.flags;
        report.AddAttachment(log_.c_str(), true);
        Pair(report, "Casebook.IssueType", c.type);
        // An empty summary is left out altogether, so these cases have no summary pair at all.
        if (c.summary[0] != '\0') Pair(report, "Casebook.Summary", c.summary);
        // This text stays if no widget has the focus, and the failure then says so.
        std::string focused = "none";
        Run(report, [&focused](DialogController& d) {
            if (QWidget* widget = d.Window()->focusWidget()) focused = widget->objectName().toStdString();
            d.CloseDialogWithResult(0);
        });
        EXPECT_EQ(focused, c.focused);
    }
}

TEST_F(IssueDialogTest, AMissingOrFolderReportFileShowsNothing) {
    // The path only tells the two rounds apart: in the first a folder stands where the report file
    // was, in the second nothing does.
    for (const std::string& path : {root_ + "/fields", root_ + "/gone.txt"}) {
        CReport report;
        // The file still exists when it is added; only then is it taken away, so the check under
        // test is the one made as the dialog opens.
        report.AddAttachment(log_.c_str(), true);
        // The file goes away after it was added (the folder case: the report file's path is a folder).
        fs::remove(log_);
        if (path == root_ + "/fields") {
            fs::create_directories(log_);
        }
        bool shown = false;
        EXPECT_EQ(Run(report,
                      [&](DialogController& d) {
                          // Should the dialog appear after all, this closes it, so the test fails
                          // instead of waiting. kResultReopen is not 0, so the result would give
                          // it away too.
                          shown = true;
                          d.CloseDialogWithResult(kResultReopen);
                      }),
                  0u);
        EXPECT_FALSE(shown);
        // Removes the folder of the first round, or does nothing in the second, so that the log
        // can be written afresh.
        fs::remove_all(log_);
        log_ = File("Error.txt", "x");
    }
}

TEST_F(IssueDialogTest, TheSendBoxDecidesTheResultAlsoWhenHidden) {
    struct Case {
        uint32_t flags;
        bool checked;
        int action;  // 0 close, 1 reopen, 2 repair
        unsigned result;
    };
    // Each action comes with the box ticked and not ticked. The last two rows repeat this with
    // kFlagNoCancel, where the box is hidden and still has to decide.
    const Case cases[] = {
        {0, true, 0, kResultSend},
        {0, false, 0, kResultClosed},
        {0, true, 1, kResultSendAndReopen},
        {0, false, 1, kResultReopen},
        {0, true, 2, kResultSendAndRepair},
        {0, false, 2, kResultRepair},
        {kFlagNoCancel, true, 0, kResultSend},
        {kFlagNoCancel, false, 1, kResultReopen},
    };
    for (const Case& c : cases) {
        CReport report;
        report.flags = c.flags;
        // Both commands are given, so the form offers both optional buttons whichever action the
        // row takes.
        report.SetReopenCmd("/bin/true");
        report.SetRepairCmd("/bin/true");
        report.AddAttachment(log_.c_str(), true);
        // The sending rows need a summary; without one the validation would hold the dialog open.
        report.SetFieldValue(kFieldSummary, "Summary");
        const unsigned result = Run(report, [&](DialogController& d) {
            auto* box = d.Outlet<QCheckBox>("sendCheckBox");
            ASSERT_NE(box, nullptr);
            if (c.flags & kFlagNoCancel) {
                EXPECT_TRUE(box->isHidden());
                EXPECT_FALSE(d.Window()->windowFlags() & Qt::WindowCloseButtonHint);
                // The window's own close does nothing without a cancel.
                d.Window()->close();
                EXPECT_TRUE(d.Window()->isVisible());
            }
            // A hidden box can still be set from code, which is how the kFlagNoCancel rows get
            // their answer.
            box->setChecked(c.checked);
            if (c.action == 0) d.CloseClicked();
            if (c.action == 1) d.ReopenClicked();
            if (c.action == 2) d.RepairClicked();
        });
        EXPECT_EQ(result, c.result) << c.flags << " " << c.checked << " " << c.action;
    }
}

TEST_F(IssueDialogTest, TheCommandsGiveTheOptionalButtons) {
    struct Case {
        const char* reopen;
        const char* repair;
        const char* first;   // null: hidden
        const char* second;  // null: hidden
        unsigned firstResult;
    };
    // The last result is 0 because with neither command the dialog is closed through CloseClicked
    // with the box not ticked.
    const Case cases[] = {
        {"/bin/true", "", "Reopen", nullptr, kResultReopen},
        {"", "/bin/true", "Repair", nullptr, kResultRepair},
        {"/bin/true", "/bin/true", "Reopen", "Repair", kResultReopen},
        {"", "", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Runs each pair of commands on the short message form and on the full bug form, as both
        // have to place the buttons alike.
        for (uint32_t flags : {uint32_t(kFlagNoIssue | kFlagSimple), uint32_t(0)}) {
            CReport report;
            report.flags = flags;
            report.SetReopenCmd(c.reopen);
            report.SetRepairCmd(c.repair);
            report.AddAttachment(log_.c_str(), true);
            const unsigned result = Run(report, [&](DialogController& d) {
                auto* first = d.Outlet<QPushButton>("optionalButton1");
                auto* second = d.Outlet<QPushButton>("optionalButton2");
                ASSERT_TRUE(first && second);
                // isVisible is true only for a widget in a window that is itself on screen, so
                // this also relies on the answer running after the dialog is shown.
                EXPECT_EQ(first->isVisible(), c.first != nullptr);
                EXPECT_EQ(second->isVisible(), c.second != nullptr);
                if (c.first) {
                    EXPECT_EQ(first->text().toStdString(), c.first);
                }
                if (c.second) {
                    EXPECT_EQ(second->text().toStdString(), c.second);
                }
                // Not ticked, so the plain results 4 and 5 are expected and not the sending ones,
                // 2 and 3. No summary is needed either, since nothing is sent.
                if (auto* box = d.Outlet<QCheckBox>("sendCheckBox")) box->setChecked(false);
                if (c.first)
                    first->click();
                else
                    d.CloseClicked();
            });
            EXPECT_EQ(result, c.firstResult) << c.reopen << "|" << c.repair << " flags " << flags;
        }
    }
}

// Sends twice from one dialog: first without a summary, which must leave it open, then with one.
TEST_F(IssueDialogTest, AnEmptySummaryKeepsTheDialogWithTheValidationSheet) {
    CReport report;
    Pair(report, "Casebook.IssueType", "Task");
    report.AddAttachment(log_.c_str(), true);
    int passes = 0;
    const unsigned result = Run(report, [&](DialogController& d) {
        // Empties both the map and the field, since SetValue pushes to the widgets.
        d.SetValue("summaryText", "");
        d.CloseClicked();
        // The sheet may need a turn of the event loop before it is reported, so the test waits for
        // it.
        ASSERT_TRUE(RunUntil([] { return !g_alerts.empty(); }));
        EXPECT_EQ(g_alerts[0].informative, "Please give the issue a summary before sending it.");
        EXPECT_TRUE(d.Window()->isVisible()) << "the dialog stays";
        ++passes;
        // Goes through the widget on purpose: its change signal has to carry the text into the map
        // before the second close reads it.
        d.Outlet<QLineEdit>("summaryField")->setText("Now with a summary");
        d.CloseClicked();
    });
    EXPECT_EQ(passes, 1);
    // The test never touches the send box, so this result also requires that the form starts with
    // it ticked.
    EXPECT_EQ(result, kResultSend);
    EXPECT_STREQ(report.FieldPair(kFieldSummary)->value.c_str(), "Now with a summary");
}

TEST_F(IssueDialogTest, ABugsSummaryGetsThePlatformPrefix) {
    struct Case {
        const char* type;
        const char* summary;
        const char* shown;
    };
    // The last bug row has the word but no bracket, so it still gets the prefix. Tasks and
    // exceptions keep their summary unchanged.
    const Case cases[] = {
        {"Bug", "crash", "[Mac] crash"}, {"Bug", "(MAC) x", "(MAC) x"},
        {"Bug", "[mac]y", "[mac]y"},     {"Bug", "mac crash", "[Mac] mac crash"},
        {"Task", "crash", "crash"},      {"Exception", "crash", "crash"},
    };
    for (const Case& c : cases) {
        CReport report;
        Pair(report, "Casebook.IssueType", c.type);
        report.SetFieldValue(kFieldSummary, c.summary);
        report.AddAttachment(log_.c_str(), true);
        Run(report, [&](DialogController& d) {
            EXPECT_EQ(d.Value("summaryText").toString().toStdString(), c.shown) << c.type << " " << c.summary;
            EXPECT_EQ(d.Outlet<QLineEdit>("summaryField")->text().toStdString(), c.shown);
            d.CloseDialogWithResult(kResultClosed);
        });
        // The prefix lives only in the map and the field until a sending close; after this one the
        // report must hold the original text.
        EXPECT_STREQ(report.FieldPair(kFieldSummary)->value.c_str(), c.summary)
            << "closing unsent writes nothing";
    }
}

TEST_F(IssueDialogTest, TeamAccountsComeTogetherAndDeletingKeepsAPrimary) {
    const std::vector<std::string> team = TeamAccounts();
    CReport report;
    Pair(report, "Casebook.IssueType", "Bug");
    report.AddAttachment(log_.c_str(), true);
    Run(report, [&](DialogController& d) {
        // The single blank is what the account list offers when it has no default.
        d.SetValue("userSelection", " ");
        d.AssignmentSelected();
        EXPECT_EQ(report.UserAssignmentCount(), 0u) << "a blank choice changes nothing";

        // The third team account in capitals: the name has to be recognised as a team member
        // whatever its case.
        d.SetValue("userSelection", QString::fromStdString(team[2]).toUpper());
        d.AssignmentSelected();
        // Exactly four: AssignmentSelected adds the team and then the chosen name, and that name
        // in capitals must not count as a fifth account.
        ASSERT_EQ(report.UserAssignmentCount(), 4u) << "one team account brings all four";
        for (const std::string& account : team)
            EXPECT_TRUE(report.IsUserAssigned(account.c_str())) << account;
        // The first of the team, not the account chosen, because the team is added before the
        // chosen name and its first member fills the empty primary.
        EXPECT_EQ(PrimaryAssignment(report), team[0]);

        AssigneeTableDataSource& table = *d.AssignmentDataSource();
        ASSERT_EQ(table.rowCount(), 4);
        EXPECT_EQ(table.data(table.index(0, AssigneeTableDataSource::kPrimary), Qt::CheckStateRole),
                  Qt::Checked);
        // Deleting the primary makes item 0 primary.
        EXPECT_TRUE(table.setData(table.index(0, AssigneeTableDataSource::kDelete), 1, Qt::EditRole));
        EXPECT_EQ(report.UserAssignmentCount(), 3u);
        // With the first account gone, the second moves up to row 0 and takes over as primary.
        EXPECT_EQ(PrimaryAssignment(report), team[1]);
        // The data source logs the value it was given, and the fixture's sink catches the line.
        EXPECT_EQ(systemLog_.back(), "Object Value: 1");
        // A value of 0 deletes nothing; "primary" moves the primary.
        EXPECT_FALSE(table.setData(table.index(0, AssigneeTableDataSource::kDelete), 0, Qt::EditRole));
        // Three rows are left, for accounts 1, 2 and 3 of the team, so row 2 is team[3].
        EXPECT_TRUE(table.setData(table.index(2, AssigneeTableDataSource::kPrimary), Qt::Checked,
                                  Qt::CheckStateRole));
        EXPECT_EQ(PrimaryAssignment(report), team[3]);
        d.CloseDialogWithResult(kResultClosed);
    });

    // Uses the data source without a dialog, since the rule about the last row is its own and not
    // only that of the disabled button.
    CReport single;
    single.AddAssignment("Only One");
    AssigneeTableDataSource table;
    table.SetReport(&single);
    EXPECT_FALSE(table.setData(table.index(0, AssigneeTableDataSource::kDelete), 1, Qt::EditRole));
    EXPECT_EQ(single.UserAssignmentCount(), 1u) << "a table of one row keeps its row";
}

TEST_F(IssueDialogTest, ASendingCloseWritesTheFieldsAndReplacesTheAttachments) {
    // Written before the dialog opens, which is when the field lists are read. It is the only list
    // given, so the module list has entries and the priority list below has none.
    std::ofstream(root_ + "/fields/module.xml")
        << "<?xml version=\"1.0\"?>\n<FieldOfDefaultFieldInfo>\n  <FieldValue id=\"1\" name=\"Audio\" />\n"
           "  <FieldValue id=\"2\" name=\"Graphics\" />\n</FieldOfDefaultFieldInfo>\n";
    const std::string second = File("Second.txt", "2");
    const std::string added = File("Added.txt", "3");
    CReport report;
    Pair(report, "Casebook.IssueType", "Bug");
    // In lower case on purpose: the list has "Graphics", and the match has to ignore case.
    report.SetFieldValue(kFieldModule, "graphics");
    report.SetFieldValue(kFieldEnteredBy, "someone");
    report.AddAttachment(log_.c_str(), true);
    report.AddAttachment(second.c_str());
    const unsigned result = Run(report, [&](DialogController& d) {
        EXPECT_EQ(d.Arranged("moduleController"), (QStringList{"Audio", "Graphics"}));
        EXPECT_EQ(d.Value("modulesSelection").toString(), "graphics") << "the default as given";
        EXPECT_EQ(d.Arranged("priorityController"), QStringList{" "}) << "an empty list offers the blank";
        // No values were supplied for the first custom field, and a field without values is
        // hidden.
        EXPECT_EQ(d.Value("customField1Hidden").toBool(), true);
        EXPECT_EQ(d.Outlet<QLineEdit>("accountTextField")->text(), "someone");
        d.Outlet<QLineEdit>("accountTextField")->setText("tester");
        d.Outlet<QLineEdit>("summaryField")->setText("Frame drops");
        d.Outlet<QPlainTextEdit>("stepsTextView")->setPlainText("Open the map");
        d.Outlet<QPlainTextEdit>("additionalInfoTextView")->setPlainText("Twice");
        // Changes the selection through the widget, so the map gets "Audio" by way of the signal.
        d.Outlet<QComboBox>("modulePopUp")->setCurrentText("Audio");
        // The list as the user left it: the report file removed, another file added.
        AttachmentsArrayController& files = *d.FilesController();
        ASSERT_EQ(files.rowCount(), 2);
        // Row 0 is the report file, as the list keeps the order in which the report held its
        // attachments.
        files.RemoveRows({0});
        files.AddAttachment(QString::fromStdString(added));
        d.CloseClicked();
    });
    EXPECT_EQ(result, kResultSend);
    EXPECT_STREQ(report.FieldPair(kFieldEnteredBy)->value.c_str(), "tester");
    EXPECT_STREQ(report.FieldPair(kFieldSummary)->value.c_str(), "Frame drops");
    EXPECT_STREQ(report.FieldPair(kFieldSteps)->value.c_str(), "Open the map");
    EXPECT_STREQ(report.FieldPair(kFieldComments)->value.c_str(), "Twice");
    EXPECT_STREQ(report.FieldPair(kFieldModule)->value.c_str(), "Audio");
    // The blank entry is a value like the others and is written as it stands.
    EXPECT_STREQ(report.FieldPair(kFieldPriority)->value.c_str(), " ");
    // Two files as before, but not the same two: the log is out, the second file has moved up and
    // the added one follows it.
    ASSERT_EQ(report.AttachmentCount(), 2u);
    EXPECT_EQ(report.Attachment(0), second);
    EXPECT_EQ(report.Attachment(1), added);
}

// The three files must appear in the order they were added. The close is a real one through
// CloseClicked, to show that this form leaves the report's attachments as they were.
TEST_F(IssueDialogTest, TheExternalFormListsEveryAttachmentThatWillBeSent) {
    const std::string given = File("Given.txt", "from the command line");
    const std::string automatic = File("SystemLog.txt", "added by the reporter");
    CReport report;
    Pair(report, "Casebook.IssueType", "Bug");
    report.flags = kFlagSimple;
    report.AddAttachment(log_.c_str(), true);
    report.AddAttachment(given.c_str());
    report.AddAttachment(automatic.c_str());
    QStringList shown;
    Run(report, [&](DialogController& d) {
        ASSERT_NE(d.Outlet<AttachmentsTableView>("attachedFilesTableView"), nullptr)
            << "the form has the list";
        // isVisibleTo asks whether the list would show with its window, so it checks that neither
        // the list nor a widget around it is hidden.
        EXPECT_TRUE(d.Outlet<AttachmentsTableView>("attachedFilesTableView")->isVisibleTo(d.Window()));
        shown = d.FilesController()->Paths();
        d.Window()->grab().save(QString::fromStdString(Artifact("external-dialog-attachments.png")), "PNG");
        d.CloseClicked();
    });
    EXPECT_EQ(shown, (QStringList{QString::fromStdString(log_), QString::fromStdString(given),
                                  QString::fromStdString(automatic)}));
    ASSERT_EQ(report.AttachmentCount(), 3u) << "nothing to change in the external form";
}

TEST_F(IssueDialogTest, TitleAndMessage) {
    CReport report;
    CStr text(64);
    GetDialogTitle(text, report);
    EXPECT_STREQ(text.c_str(), "Vexmoor Error");
    GetDialogMessage(text, report);
    // Searching backwards from position 0 can match only at the start, so this tests how the
    // message begins and leaves its remaining text open.
    EXPECT_EQ(std::string(text.c_str()).rfind("Something went wrong.", 0), 0u);
    report.SetProduct("Tharvex II");
    report.SetMessage("The game needs SSE.");
    // Set before the titles are asked for, as the cases below expect the product and the issue
    // type in them.
    SetInternalCheckHost("10.1.2.3");  // a private address answers itself: the maker's network
    struct Case {
        const char* type;
        const char* title;
    };
    for (const Case& c : {Case{"Bug", "Tharvex II - Bug"}, Case{"Exception", "Tharvex II - Exception"},
                          Case{"Task", "Tharvex II - Task"}, Case{"Suggestion", "Tharvex II - Suggestion"}}) {
        CReport typed;
        typed.SetProduct("Tharvex II");
        Pair(typed, "Casebook.IssueType", c.type);
        GetDialogTitle(text, typed);
        EXPECT_STREQ(text.c_str(), c.title);
    }
    GetDialogMessage(text, report);
    EXPECT_STREQ(text.c_str(), "The game needs SSE.");
}

TEST_F(IssueDialogTest, TheSuccessAlertOpensTheIssueOnTheTracker) {
    const std::string base = TrackerBaseURL();
    struct Case {
        const char* project;  // null: no pair
        const char* uuid;     // null: no pair
        const char* informative;
        std::string opened;
    };
    // An empty UUID counts like none, which leads to the project's start page; a UUID without a
    // project leads to the bare address. With both, the search page is opened and the values are
    // escaped: & becomes %26, = becomes %3D and a space %20, so "3&x=1" cannot add a parameter of
    // its own.
    const Case cases[] = {
        {"3", nullptr, "Issue sent to Casebook", base + "ProjectStartPage.aspx?projectid=3"},
        {"3", "", "Issue sent to Casebook", base + "ProjectStartPage.aspx?projectid=3"},
        {nullptr, "AB-1", "Issue sent to Casebook with Report.UUID:\n\nAB-1\n", base},
        {"3&x=1", "U U", "Issue sent to Casebook with Report.UUID:\n\nU U\n",
         base + "ExceptionSearch/OccurrenceSearch?projectid=3%26x%3D1&reportuuid=U%20U"},
    };
    std::vector<std::string> opened;
    // Collects the addresses in place of a browser; true reports that the address was opened.
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const Case& c : cases) {
        CReport report;
        if (c.project) report.SetFieldValue(kFieldProjectId, c.project);
        if (c.uuid) Pair(report, "Report.UUID", c.uuid);
        g_alerts.clear();
        opened.clear();
        g_press = 1;  // "Open Casebook"
        BugReportSuccessDialog(report);
        ASSERT_EQ(g_alerts.size(), 1u);
        EXPECT_EQ(g_alerts[0].message, "Success");
        EXPECT_EQ(g_alerts[0].informative, c.informative);
        ASSERT_EQ(opened.size(), 1u) << c.informative;
        EXPECT_EQ(opened[0], c.opened);
        g_press = 0;  // OK: nothing opened
        BugReportSuccessDialog(report);
        // Still the one address from the first alert, so OK has opened nothing.
        EXPECT_EQ(opened.size(), 1u);
    }
    // Only addresses for the web count, and the scheme is recognised whatever its case.
    EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(IsWebAddress("javascript:alert(1)"));
    EXPECT_TRUE(IsWebAddress("HTTPS://x/"));
}

TEST_F(IssueDialogTest, TheFileChooserListsFoldersAndAllowedFiles) {
    fs::create_directories(root_ + "/folder");
    fs::create_directories(root_ + "/Game.app/Contents");
    // Two kinds of folder that stand for one item: one known by its ending, the other also holding
    // a Contents/Info.plist.
    fs::create_directories(root_ + "/Data.pkg/Contents");
    std::ofstream(root_ + "/Data.pkg/Contents/Info.plist") << "<plist/>";
    File("a.TXT", "a");
    File("b.log", "b");
    File("noext", "c");
    struct Case {
        const char* item;
        bool withoutSet;
        bool withTxtAndApp;
    };
    // The second column is the answer with no set of types, the third with "txt" and "app"
    // allowed. A plain folder shows in both, so one can still go into it, while Data.pkg is judged
    // by its type like a file. "a.TXT" passes as "txt", a name without an ending passes only when
    // there is no set, and what does not exist never shows.
    const Case cases[] = {
        {"folder", true, true}, {"Game.app", true, true}, {"Data.pkg", true, false}, {"a.TXT", true, true},
        {"b.log", true, false}, {"noext", true, false},   {"missing", false, false},
    };
    PanelFilterDelegate everything;
    PanelFilterDelegate some;
    some.allowedFileTypes = std::set<std::string>{"txt", "app"};
    for (const Case& c : cases) {
        EXPECT_EQ(everything.ShouldShowFilename(root_ + "/" + c.item), c.withoutSet) << c.item;
        EXPECT_EQ(some.ShouldShowFilename(root_ + "/" + c.item), c.withTxtAndApp) << c.item;
    }

    // The chooser itself: a file chosen, then a cancel.
    const std::string chosen = root_ + "/b.log";
    AppKit::SetOpenPanelShownHook([&](QFileDialog& panel) {
        panel.selectFile(QString::fromStdString(chosen));
        static_cast<QDialog&>(panel).accept();  // the panel's own accept checks the choice
    });
    char path[260] = {};
    ASSERT_TRUE(ChooseFileDialog(path));
    EXPECT_EQ(std::string(path), chosen);
    // The second panel is cancelled, which must come back as false even though the buffer still
    // holds the earlier path.
    AppKit::SetOpenPanelShownHook([](QFileDialog& panel) { panel.reject(); });
    EXPECT_FALSE(ChooseFileDialog(path));
}

// The report starts with its log, so the two chosen files are expected after it, in the order of
// the panel.
TEST_F(IssueDialogTest, AddAttachmentTakesTheFilesOfThePanel) {
    const std::string a = File("a.txt", "a"), b = File("b.txt", "b");
    CReport report;
    Pair(report, "Casebook.IssueType", "Bug");
    report.AddAttachment(log_.c_str(), true);
    AppKit::SetOpenPanelShownHook([&](QFileDialog& panel) {
        EXPECT_EQ(panel.windowTitle().toStdString(), "Add Attachment");
        EXPECT_EQ(panel.fileMode(), QFileDialog::ExistingFiles);
        // The directory is set first, because the names selected next are relative to it.
        panel.setDirectory(QString::fromStdString(root_));
        // Quoted names separated by a space are how the file dialog takes several files at once.
        panel.selectFile("\"a.txt\" \"b.txt\"");
        static_cast<QDialog&>(panel).accept();  // the panel's own accept checks the choice
    });
    Run(report, [&](DialogController& d) {
        d.AddAttachmentClicked();
        EXPECT_EQ(d.FilesController()->Paths(),
                  (QStringList{QString::fromStdString(log_), QString::fromStdString(a),
                               QString::fromStdString(b)}));
        // Closes unsent, as the test is about the dialog's list and not about what the report
        // receives.
        d.CloseDialogWithResult(kResultClosed);
    });
}

// Runs the current test again in a copy of this program on a virtual X server; true in the
// starting process, which then only reports the copy's outcome.
bool RerunUnderXvfb() {
    if (getenv(kUnderXvfb)) return false;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0) {
        // Counts as a failure and not as a skipped test, so a machine without the program does not
        // pass unnoticed.
        ADD_FAILURE() << "xvfb-run is not installed";
        return true;
    }
    char path[4096] = {};
    // readlink writes no terminating zero. One byte is held back, and the zeroed array supplies
    // the end of the string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    EXPECT_GT(n, 0);
    // The platform variable is taken out, since an inherited "offscreen" would keep the copy off
    // the virtual server. With -a the tool looks for a free server number, so several runs can go
    // on side by side. The filter limits the copy to the one test that is running now.
    const std::string run = "env -u QT_QPA_PLATFORM " + std::string(kUnderXvfb) + "=1 '" + XVFB_RUN_PROGRAM +
                            "' -a -s '-screen 0 1280x1024x24' '" + path + "' --gtest_filter='" +
                            test->test_suite_name() + "." + test->name() + "'";
    // The copy returns 0 only if its test passed, so this single check carries its outcome over.
    EXPECT_EQ(std::system(run.c_str()), 0);
    return true;
}

// A folder of the test's own for an on-screen reporter's fields, with the reporter's bundle set and
// the internal check pointed at an address that answers nothing.
std::string OnScreenReporterFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-dialog-xXXXXXX").string();
    const std::string root = ::mkdtemp(pattern.data());
    SetReporterBundlePath(VEXMOOR_ERROR_BUNDLE);
    SetCasebookFieldsDirectory(root.c_str());
    SetInternalCheckHost("192.0.2.1");
    return root;
}

// Each of the five forms as a user sees it, on a virtual X server; the pictures are test artifacts.
TEST(DialogKindsOnScreen, EachFormIsGrabbed) {
    // Returns before App() is called, so the starting process needs no application object of its
    // own here.
    if (RerunUnderXvfb()) return;
    App();
    const std::string root = OnScreenReporterFolder();
    const std::string log = root + "/Error.txt";
    std::ofstream(log) << "x";
    struct Case {
        uint32_t flags;
        const char* type;
    };
    // One row for each form: the flags give the message and the external form, the types the other
    // three.
    for (const Case& c : {Case{kFlagNoIssue | kFlagSimple, "Bug"}, Case{kFlagSimple, "Bug"},
                          Case{0, "Suggestion"}, Case{0, "Task"}, Case{0, "Bug"}}) {
        CReport report;
        report.flags = c.flags;
        Pair(report, "Casebook.IssueType", c.type);
        report.SetFieldValue(kFieldSummary, "The bridge flickers");
        report.SetReopenCmd("/bin/true");
        report.AddAttachment(log.c_str(), true);
        const std::string kind = DialogKindFor(report).interfaceFile;
        SetBugReportDialogHook([&](DialogController& d) {
            // A window can count as visible before the server has put it on screen; it is drawn
            // only once it is exposed, so the test waits for both.
            ASSERT_TRUE(
                RunUntil([&] { return d.Window()->isVisible() && d.Window()->windowHandle()->isExposed(); }));
            const QImage picture = d.Window()->grab().toImage();
            EXPECT_TRUE(
                picture.save(QString::fromStdString(Artifact("vexmoor-error-" + kind + ".png")), "PNG"));
            // Something is drawn: not one colour all over.
            bool varied = false;
            // Looks at every fourth pixel in both directions and stops at the first one that
            // differs from the corner.
            for (int y = 0; y < picture.height() && !varied; y += 4)
                for (int x = 0; x < picture.width() && !varied; x += 4)
                    varied = picture.pixel(x, y) != picture.pixel(0, 0);
            EXPECT_TRUE(varied) << kind;
            d.CloseDialogWithResult(kResultClosed);
        });
        EXPECT_EQ(BugReportDialog(report), 0u) << kind;
    }
    // The hook refers to locals of the loop and of this test, and there is no fixture here to take
    // it away.
    SetBugReportDialogHook(nullptr);
    fs::remove_all(root);
}

// A reporter that found no display as it started runs its kit on the windowless platform; should a
// display answer by the time its dialog would show (a server resetting as its last client left
// turns clients away for a moment), nothing is shown on it: an alert there would wait for ever for a
// click. The dialog counts as closed and its message goes to standard error.
TEST(DialogKindsOnScreen, AReporterStartedWithoutADisplayShowsNothingOnOneThatAnswersLater) {
    if (RerunUnderXvfb()) return;
    App();
    const std::string root = OnScreenReporterFolder();
    const std::string log = root + "/Error.txt";
    std::ofstream(log) << "<Casebook.Summary> x\n";
    CReport report;
    report.SetProduct("Tharvex II");
    report.SetMessage("The bridge fell");
    report.AddAttachment(log.c_str(), true);
    // The display does answer, so what follows is down to the headless setting alone.
    ASSERT_TRUE(AppKit::HasDisplay());
    g_alerts.clear();
    g_press = -1;
    // If an alert were shown by mistake, this would record and dismiss it, so the test would fail
    // and not wait for a click.
    AppKit::SetAlertShownHook(RecordAlert);
    bool dialog = false;
    SetBugReportDialogHook([&](DialogController& d) {
        dialog = true;
        d.CloseDialogWithResult(kResultClosed);
    });
    // Switched on only after the application exists and the display was checked, and switched off
    // again before the expectations, so that a failure leaves nothing behind for a later test.
    SetHeadless(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(BugReportDialog(report), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    SetHeadless(false);
    SetBugReportDialogHook(nullptr);
    AppKit::SetAlertShownHook(nullptr);
    EXPECT_FALSE(dialog);
    // The text after << is evaluated only when the check fails, which is when there is a first
    // alert to name.
    EXPECT_TRUE(g_alerts.empty()) << g_alerts.front().informative;
    // The line is the product, a colon and the report's message, and nothing else may appear on
    // standard error in the meantime.
    EXPECT_EQ(said, "Tharvex II: The bridge fell\n");
    SetInternalCheckHost("");
    SetCasebookFieldsDirectory("");
    fs::remove_all(root);
}

}  // namespace
