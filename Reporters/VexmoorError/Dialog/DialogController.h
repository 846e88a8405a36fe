// The issue dialog's controller: one of the bundle's five interface files loaded as a modal window,
// its widgets found by their outlet names, and every key the form binds kept in one map (`dict`)
// that the widgets read and write. The dialog writes the report only when it closes with a sending
// result (and at once for the assignee actions). Everything runs on the main thread.
// The room VexmoorError/Dialog/ loads the bundle's five forms at run time, keeps their keys in one
// map, holds the assignee table, the success alert's tracker address, the file chooser, the
// bundle's settings and the system log.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

class CReport;
struct SCasebookField;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class AttachmentsArrayController;
class AttachmentsTableView;
class AssigneeTableDataSource;
class ExtendedTextView;

// Report flags (the report's `flags` word).
inline constexpr uint32_t kFlagAutomatic = 1u << 0;
inline constexpr uint32_t kFlagNoIssue = 1u << 1;
inline constexpr uint32_t kFlagSimple = 1u << 2;
inline constexpr uint32_t kFlagNoCancel = 1u << 3;

// Result codes of the dialog.
enum EDialogResult : int {
    kResultClosed = 0,
    kResultSend = 1,
    kResultSendAndReopen = 2,
    kResultSendAndRepair = 3,
    kResultReopen = 4,
    kResultRepair = 5,
};

struct DialogKind {
    const char*
        interfaceFile;  // "MessageDialog", "ExternalDialog", "SuggestionDialog", "TaskDialog", "BugDialog"
    const char* icon;   // "Warning.icns" or "Bug.icns"
    bool full;          // field lists, assignees and attachments
};
DialogKind DialogKindFor(const CReport& report);

// "<bundle>/Contents/Resources/<name>" of the reporter bundle.
QString ResourcePath(const QString& name);

class DialogController : public QObject {
public:
    // Loads the interface file (".ui" in the bundle's resources); Window() is null when it failed.
    explicit DialogController(const QString& interfaceFile);
    ~DialogController() override;

    void SetReport(CReport* report) { report_ = report; }
    // Sets the window up from the report.
    void AwakeFromNib();

    QDialog* Window() const { return window_.get(); }
    int DialogResult() const { return dialogResult_; }
    bool IsFullDialog() const;

    // Actions.
    void CloseClicked();
    void ReopenClicked();
    void RepairClicked();
    void AddAttachmentClicked();
    void RemoveAttachmentClicked();
    void AssignmentSelected();
    void AddTeamAssignments(const char* name);
    void AddAssignmentToBug(const char* name);
    void CloseDialogWithResult(int result);
    bool ValidateReport();

    // An array controller's list filled from a field list, with its key set to the default or the
    // first item.
    void AddFieldsToController(const QString& controller, const SCasebookField& field,
                               const char* defaultValue, const QString& key);

    // The map of keys: a key holding nothing reads as an empty string.
    QVariant Value(const QString& key) const;
    void SetValue(const QString& key, const QVariant& value);
    // An array controller's arranged items.
    QStringList Arranged(const QString& controller) const;

    // Outlets by name (null when the form has none of that name).
    template <typename T>
    T* Outlet(const char* name) const {
        return window_ ? window_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    AttachmentsArrayController* FilesController() const { return filesController_; }
    AssigneeTableDataSource* AssignmentDataSource() const { return assignmentDataSource_; }

private:
    void BindWidgets();
    void Push(const QString& key);
    void RefreshCombos(const QString& controller);
    void SetArranged(const QString& controller, const QStringList& items);
    void ReloadAssignees();
    void ApplyNoCancel();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<QDialog> window_;
    QVariantMap dict_;
    CReport* report_ = nullptr;
    int dialogResult_ = 0;
    std::map<QString, QStringList> controllers_;
    std::map<QString, std::vector<QPointer<QWidget>>> valueBindings_, enabledBindings_, hiddenBindings_;
    std::map<QString, std::vector<QPointer<QComboBox>>> comboControllers_;
    AttachmentsArrayController* filesController_ = nullptr;
    AssigneeTableDataSource* assignmentDataSource_ = nullptr;
    bool noCancel_ = false;
    bool pushing_ = false;
};
