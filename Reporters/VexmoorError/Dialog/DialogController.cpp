/*
 * Shows a report in a form, keeps the form's values in a map of keys and copies the answers back
 * into the report. The constructor loads the form and BindWidgets ties widgets to keys;
 * AwakeFromNib, which needs SetReport first, then fills map and widgets through SetValue and Push.
 * What the user edits travels the other way, from widget signals into dict_, and pushing_ keeps
 * the two directions from feeding each other. The Clicked methods for closing, reopening and
 * repairing all end in CloseDialogWithResult, which writes the map to the report only for a
 * sending result. Assignee changes bypass the map and alter the report straight away.
 */
#include "Reporters/VexmoorError/Dialog/DialogController.h"

#include <strings.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <QUiLoader>

#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/OpenPanel.h"
#include "Reporters/VexmoorError/Controls/Attachments.h"
#include "Reporters/VexmoorError/Controls/Icns.h"
#include "Reporters/VexmoorError/Controls/TextViews.h"
#include "Reporters/VexmoorError/Dialog/AssigneeTable.h"
#include "Reporters/VexmoorError/Dialog/BundleSettings.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/CasebookFields.h"
#include "Reporters/VexmoorError/Report/Report.h"

namespace {

namespace AppKit = Vexmoor::Platform::AppKit;

// The forms name our own controls by their classes.
class ReporterUiLoader : public QUiLoader {
public:
    // QUiLoader calls this for the widgets it builds from a form. A class name outside these four
    // falls through to the base version, which knows Qt's own widgets.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* widget = nullptr;
        if (className == QLatin1String("AttachmentsTableView"))
            widget = new AttachmentsTableView(parent);
        else if (className == QLatin1String("ExtendedTextView"))
            widget = new ExtendedTextView(parent);
        else if (className == QLatin1String("FocusRingScrollView"))
            widget = new FocusRingScrollView(parent);
        else if (className == QLatin1String("RSVerticallyCenteredTextFieldCell"))
            widget = new RSVerticallyCenteredTextFieldCell(parent);
        if (widget == nullptr) return QUiLoader::createWidget(className, parent, name);
        // The base version names its widgets itself; here it has to be done by hand, because
        // Outlet finds widgets by object name and would return null for a nameless one.
        widget->setObjectName(name);
        return widget;
    }
};

std::string Text(STRING_ID id) {
    CStr text(64);
    GetLocalizedString(text, id);
    return text.c_str();
}

// A missing pair and an empty value both read as "", so callers test empty() for either. The
// result is a copy and stays valid when the report's field is set again afterwards.
std::string FieldValue(const CReport& report, EField field) {
    const CKeyValuePair* pair = report.FieldPair(field);
    return pair != nullptr ? pair->value.c_str() : "";
}

// The comparison stops after the prefix's length, and a shorter text already differs at its
// terminating zero, so no length check is needed. "[MAC] x" starts with "[mac"; "mac x" does not.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    return ::strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Shared by all dialogs of the process and never freed. Each full dialog hands it to
// GetCasebookProjectFields again before reading it.
SCasebookProjectFields& ProjectFields() {
    // Built on first use; large, so on the heap.
    static SCasebookProjectFields* fields = new SCasebookProjectFields;
    return *fields;
}

// Indexed by the same n as the arrays custom and customFields in AwakeFromNib, so the three must
// keep the same order.
const char* const kCustomControllers[4] = {"customField1Controller", "customField2Controller",
                                           "customField3Controller", "customField4Controller"};

}  // namespace

// The first match wins. A report with both kFlagNoIssue and kFlagSimple gets the message form, and
// the issue type counts only when neither flag is set. Any type other than suggestion or task, or
// none, ends at the bug form. The full member is true exactly when neither flag is set, the same
// rule IsFullDialog applies.
DialogKind DialogKindFor(const CReport& report) {
    if (report.flags & kFlagNoIssue) return {"MessageDialog", "Warning.icns", false};
    if (report.flags & kFlagSimple) return {"ExternalDialog", "Warning.icns", false};
    if (report.IssueType() == kIssueSuggestion) return {"SuggestionDialog", "Bug.icns", true};
    if (report.IssueType() == kIssueTask) return {"TaskDialog", "Bug.icns", true};
    return {"BugDialog", "Bug.icns", true};
}

QString ResourcePath(const QString& name) {
    return QString::fromStdString(GetReporterBundlePath()) + QStringLiteral("/Contents/Resources/") + name;
}

// On each early return window_ and both helper objects stay null, so a caller has to check
// Window() before using the controller. The helpers take this object as their parent, so Qt
// deletes them with it, after the window that shows them is gone.
DialogController::DialogController(const QString& interfaceFile) {
    QFile form(ResourcePath(interfaceFile + QStringLiteral(".ui")));
    if (!form.open(QIODevice::ReadOnly)) return;
    ReporterUiLoader loader;
    // Designer plug-ins (web views among them) are no part of these forms.
    loader.clearPluginPaths();
    QWidget* root = loader.load(&form);
    auto* dialog = qobject_cast<QDialog*>(root);
    // The rest relies on a modal QDialog, so a form with another root widget counts as a failed
    // load. A load that gave null comes here too, where the delete does nothing.
    if (dialog == nullptr) {
        delete root;
        return;
    }
    window_.reset(dialog);
    window_->installEventFilter(this);
    filesController_ = new AttachmentsArrayController(this);
    filesController_->AwakeFromNib(Outlet<AttachmentsTableView>("attachedFilesTableView"));
    assignmentDataSource_ = new AssigneeTableDataSource(this);
    BindWidgets();
}

DialogController::~DialogController() {
    // The window is destroyed as a member after this body. Without the removal, events sent while
    // it goes down would still reach eventFilter, which reads window_.
    if (window_) window_->removeEventFilter(this);
}

bool DialogController::IsFullDialog() const {
    return report_ != nullptr && !(report_->flags & (kFlagNoIssue | kFlagSimple));
}

// The form says through dynamic properties what each widget is bound to: "key" for its value,
// "enabledKey" and "hiddenKey" for its state, "controller" for a combo box's list. This runs once,
// from the constructor, before a report is involved; a second run would connect every signal
// twice.
void DialogController::BindWidgets() {
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        const QString key = widget->property("key").toString();
        if (!key.isEmpty()) {
            // Several widgets may share a key. An edit in one of them reaches the map alone; the
            // others follow at the next Push of that key.
            valueBindings_[key].push_back(widget);
            if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                connect(line, &QLineEdit::textChanged, this, [this, key](const QString& text) {
                    // Filling a widget from code sends the same signal as typing. Without this
                    // check the clear() in RefreshCombos, for instance, would report an empty text
                    // and wipe the value chosen before.
                    if (!pushing_) dict_[key] = text;
                });
            } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
                connect(text, &QPlainTextEdit::textChanged, this, [this, key, text] {
                    if (!pushing_) dict_[key] = text->toPlainText();
                });
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                connect(combo, &QComboBox::currentTextChanged, this, [this, key](const QString& text) {
                    if (!pushing_) dict_[key] = text;
                });
            } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
                    if (!pushing_) dict_[key] = on;
                });
            }
        }
        // These two are one-way: Push reads the key as a bool and sets the widget. Until its key
        // is pushed for the first time, a widget keeps the state the form gave it.
        const QString enabledKey = widget->property("enabledKey").toString();
        if (!enabledKey.isEmpty()) enabledBindings_[enabledKey].push_back(widget);
        const QString hiddenKey = widget->property("hiddenKey").toString();
        if (!hiddenKey.isEmpty()) hiddenBindings_[hiddenKey].push_back(widget);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const QString controller = widget->property("controller").toString();
            if (!controller.isEmpty()) comboControllers_[controller].push_back(combo);
        }
    }
    // Keys the form gives texts of its own start with them.
    for (const auto& [key, widgets] : valueBindings_) {
        // Only the map is set, since the label already shows its text. If several labels with text
        // share a key, the last one bound decides the value.
        for (const QPointer<QWidget>& widget : widgets) {
            if (auto* label = qobject_cast<QLabel*>(widget.data());
                label != nullptr && !label->text().isEmpty())
                dict_[key] = label->text();
        }
    }
    // The activated signal comes only from a choice by the user, so filling the list in
    // AwakeFromNib assigns nobody. It also comes when the current entry is chosen again, which
    // changes no text; the map is therefore set here, before AssignmentSelected reads it.
    if (auto* chooser = Outlet<QComboBox>("assignmentButton"))
        connect(chooser, QOverload<int>::of(&QComboBox::activated), this, [this, chooser](int) {
            dict_[QStringLiteral("userSelection")] = chooser->currentText();
            AssignmentSelected();
        });
    // Forms differ in the widgets they hold, so each action is connected only if its widget
    // exists.
    if (auto* button = Outlet<QAbstractButton>("closeButton"))
        connect(button, &QAbstractButton::clicked, this, [this] { CloseClicked(); });
    if (auto* button = Outlet<QAbstractButton>("addAttachmentButton"))
        connect(button, &QAbstractButton::clicked, this, [this] { AddAttachmentClicked(); });
    if (auto* button = Outlet<QAbstractButton>("removeAttachmentButton"))
        connect(button, &QAbstractButton::clicked, this, [this] { RemoveAttachmentClicked(); });
    if (auto* table = Outlet<QTableView>("assignmentTableView")) {
        table->setModel(assignmentDataSource_);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setSectionResizeMode(AssigneeTableDataSource::kAssignee,
                                                        QHeaderView::Stretch);
        // The delete cell acts as its button.
        connect(table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
            // The data source takes a value of 1 in the delete column as the request to delete
            // that row. A click in another column only reloads, which also brings the remove
            // button's state up to date.
            if (index.column() == AssigneeTableDataSource::kDelete)
                assignmentDataSource_->setData(index, 1, Qt::EditRole);
            ReloadAssignees();
        });
    }
    if (auto* button = Outlet<QAbstractButton>("removeAssignmentButton"))
        connect(button, &QAbstractButton::clicked, this, [this] {
            auto* table = Outlet<QTableView>("assignmentTableView");
            // The current index counts here, not the selection, because AwakeFromNib switches
            // selection off for this table.
            if (table == nullptr || !table->currentIndex().isValid()) return;
            // Sends the same request as a click on the row's delete cell, so both ways obey the
            // data source's own rules.
            assignmentDataSource_->setData(
                assignmentDataSource_->index(table->currentIndex().row(), AssigneeTableDataSource::kDelete),
                1, Qt::EditRole);
            ReloadAssignees();
        });
}

// An unknown key and a key holding an invalid variant both read as an empty string.
// AddFieldsToController stores an invalid one when a list has no items.
QVariant DialogController::Value(const QString& key) const {
    const auto found = dict_.find(key);
    return found == dict_.end() || !found->isValid() ? QVariant(QString()) : *found;
}

// Changes made from code go through here: writing to dict_ alone would leave the widgets showing
// the old value.
void DialogController::SetValue(const QString& key, const QVariant& value) {
    dict_[key] = value;
    Push(key);
}

// Brings all widgets bound to the key in line with the map. For a key without widgets the []
// lookups add empty lists, and the loops do nothing.
void DialogController::Push(const QString& key) {
    pushing_ = true;
    const QVariant value = Value(key);
    for (const QPointer<QWidget>& widget : valueBindings_[key]) {
        // The pointers turn null by themselves when a widget is destroyed.
        if (widget.isNull()) continue;
        // The casts pick the setter by widget type. For a combo box, findText gives -1 when the
        // text is not in the list, which leaves nothing selected, so its items have to be filled
        // before its value is pushed.
        if (auto* line = qobject_cast<QLineEdit*>(widget.data()))
            line->setText(value.toString());
        else if (auto* text = qobject_cast<QPlainTextEdit*>(widget.data()))
            text->setPlainText(value.toString());
        else if (auto* combo = qobject_cast<QComboBox*>(widget.data()))
            combo->setCurrentIndex(combo->findText(value.toString()));
        else if (auto* box = qobject_cast<QCheckBox*>(widget.data()))
            box->setChecked(value.toBool());
        else if (auto* label = qobject_cast<QLabel*>(widget.data()))
            label->setText(value.toString());
    }
    // An unset key reads as an empty string, which toBool turns into false: the widget is then
    // disabled here, and shown by the loop below.
    for (const QPointer<QWidget>& widget : enabledBindings_[key])
        if (!widget.isNull()) widget->setEnabled(value.toBool());
    for (const QPointer<QWidget>& widget : hiddenBindings_[key])
        if (!widget.isNull()) widget->setHidden(value.toBool());
    pushing_ = false;
}

QStringList DialogController::Arranged(const QString& controller) const {
    const auto found = controllers_.find(controller);
    return found == controllers_.end() ? QStringList() : found->second;
}

void DialogController::SetArranged(const QString& controller, const QStringList& items) {
    controllers_[controller] = items;
    RefreshCombos(controller);
}

// Works in two passes. Refilling a box moves it to its first item, so the second pass selects the
// value the map still holds.
void DialogController::RefreshCombos(const QString& controller) {
    pushing_ = true;
    for (const QPointer<QComboBox>& combo : comboControllers_[controller]) {
        if (combo.isNull()) continue;
        combo->clear();
        combo->addItems(controllers_[controller]);
    }
    // Lowered before the second pass because Push raises and lowers the same flag itself; it is a
    // plain bool and does not nest.
    pushing_ = false;
    for (const QPointer<QComboBox>& combo : comboControllers_[controller]) {
        if (combo.isNull()) continue;
        const QString key = combo->property("key").toString();
        if (!key.isEmpty()) Push(key);
    }
}

// Has to run before the window is shown, since Qt hides a visible window when its flags change.
// The send box is hidden but keeps its check mark, and the closing actions still read it.
// CustomizeWindowHint drops the default title bar hints, so the title is asked for again and only
// the close button goes.
void DialogController::ApplyNoCancel() {
    noCancel_ = true;
    if (auto* box = Outlet<QCheckBox>("sendCheckBox")) box->hide();
    window_->setWindowFlags((window_->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                            ~Qt::WindowCloseButtonHint);
}

// The filter sees the window's events before the window does; returning true stops them there.
// Without kFlagNoCancel nothing is held back.
bool DialogController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && noCancel_) {
        // Without a cancel the window closes only with a choice.
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        // QDialog answers Escape with reject(), which would end the dialog without passing through
        // CloseDialogWithResult.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

// Call it once per controller, after SetReport and before the window is shown: a second call would
// connect the optional buttons and add the attachments again. Without a window or a report it does
// nothing.
void DialogController::AwakeFromNib() {
    if (!window_ || report_ == nullptr) return;
    dialogResult_ = 0;
    LocalizeView(window_.get());
    for (ExtendedTextView* view : window_->findChildren<ExtendedTextView*>())
        view->SetPlaceholderString(
            QString::fromStdString(ExpandLocalizedString(view->PlaceholderString().toStdString())));
    const DialogKind kind = DialogKindFor(*report_);
    if (const char* log = report_->LogPath()) {
        window_->setWindowFilePath(QString::fromUtf8(log));
        const QImage icon = ReadIcnsImage(ResourcePath(QString::fromLatin1(kind.icon)));
        if (!icon.isNull()) window_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
    if (report_->flags & kFlagNoCancel) ApplyNoCancel();

    // The optional buttons: reopen first when there is a reopen command, then repair.
    auto* first = Outlet<QAbstractButton>("optionalButton1");
    auto* second = Outlet<QAbstractButton>("optionalButton2");
    const auto makeReopen = [this](QAbstractButton* button) {
        button->setText(QString::fromStdString(Text(REOPEN_BUTTON_NAME)));
        button->setToolTip(QString::fromStdString(Text(REOPEN_BUTTON_TOOLTIP)));
        connect(button, &QAbstractButton::clicked, this, [this] { ReopenClicked(); });
        button->show();
    };
    const auto makeRepair = [this](QAbstractButton* button) {
        button->setText(QString::fromStdString(Text(REPAIR_BUTTON_NAME)));
        button->setToolTip(QString::fromStdString(Text(REPAIR_BUTTON_TOOLTIP)));
        connect(button, &QAbstractButton::clicked, this, [this] { RepairClicked(); });
        button->show();
    };
    const bool reopen = !report_->ReopenCmd().IsEmpty();
    const bool repair = !report_->RepairCmd().IsEmpty();
    // The first button takes whichever command exists, reopen before repair; the second is used
    // only when both exist. With a repair command alone, the first button repairs and the second
    // is hidden.
    if (first != nullptr) {
        if (reopen)
            makeReopen(first);
        else if (repair)
            makeRepair(first);
        else
            first->hide();
    }
    if (second != nullptr) {
        if (reopen && repair)
            makeRepair(second);
        else
            second->hide();
    }

    // A report without a primary takes its first assigned account. This comes before
    // AddTeamAssignments, which looks at the primary and replaces one that is not among the
    // assigned accounts.
    if (FieldValue(*report_, kFieldPrimaryAssignment).empty()) {
        char item[512] = {};
        report_->UserAssignment(0, item, sizeof item);
        report_->SetFieldValue(kFieldPrimaryAssignment, item);
    }
    // Null means: look at the accounts already in the report, not at a name just chosen.
    AddTeamAssignments(nullptr);

    if (IsFullDialog()) {
        SCasebookProjectFields& fields = ProjectFields();
        GetCasebookProjectFields(fields);
        // Each of these calls fills one list and selects the report's value in it. The last
        // argument is the key that CloseDialogWithResult later reads back, so the names must agree
        // in both places.
        AddFieldsToController("moduleController", fields.modules, FieldValue(*report_, kFieldModule).c_str(),
                              "modulesSelection");
        // No report value is passed: this list only offers accounts to add, and the assigned ones
        // are in the table.
        AddFieldsToController("assignmentController", fields.accounts, nullptr, "userSelection");
        AddFieldsToController("priorityController", fields.priorities,
                              FieldValue(*report_, kFieldPriority).c_str(), "prioritySelection");
        AddFieldsToController("reproducibilityController", fields.reproducibilities,
                              FieldValue(*report_, kFieldReproducibility).c_str(),
                              "reproducibilitiesSelection");
        AddFieldsToController("milestonesController", fields.milestones,
                              FieldValue(*report_, kFieldMilestone).c_str(), "milestonesSelection");
        AddFieldsToController("platformsController", fields.platforms,
                              FieldValue(*report_, kFieldPlatform).c_str(), "platformsSelection");
        AddFieldsToController("qateamsController", fields.qaTeams, FieldValue(*report_, kFieldQaTeam).c_str(),
                              "qateamsSelection");
        const SCasebookField* custom[4] = {&fields.field1, &fields.field2, &fields.field3, &fields.field4};
        const EField customFields[4] = {kFieldField1, kFieldField2, kFieldField3, kFieldField4};
        // The keys count from 1 while the arrays count from 0: n = 0 gives "customField1Title" and
        // so on. A custom field without values is both disabled and hidden.
        for (int n = 0; n < 4; ++n) {
            const QString prefix = QStringLiteral("customField%1").arg(n + 1);
            SetValue(prefix + "Title", QString::fromUtf8(fields.customNames[n].name));
            SetValue(prefix + "Enabled", custom[n]->count > 0);
            SetValue(prefix + "Hidden", custom[n]->count == 0);
            AddFieldsToController(kCustomControllers[n], *custom[n],
                                  FieldValue(*report_, customFields[n]).c_str(), prefix + "Selection");
        }
        for (size_t i = 0; i < report_->AttachmentCount(); ++i)
            filesController_->AddAttachment(QString::fromUtf8(report_->Attachment(i)));
        if (auto* table = Outlet<QTableView>("assignmentTableView"))
            table->setSelectionMode(QAbstractItemView::NoSelection);
        // The data source needs its report before ReloadAssignees asks it for the number of rows.
        assignmentDataSource_->SetReport(report_);
        ReloadAssignees();
    } else if (report_->flags & kFlagSimple) {
        // The external form lists what will leave the machine; it offers no way to change it.
        for (size_t i = 0; i < report_->AttachmentCount(); ++i)
            filesController_->AddAttachment(QString::fromUtf8(report_->Attachment(i)));
    }

    if (const CKeyValuePair* uuid = report_->FindKeyValuePair("Report.UUID"))
        SetValue("reportUUID", QString::fromUtf8(uuid->value.c_str()));
    std::string summary = FieldValue(*report_, kFieldSummary);
    // Only a bug gets the prefix, and only if none is there in either bracket form: "crash"
    // becomes "[Mac] crash", while "(MAC) x" stays. The report keeps its own text until a sending
    // close.
    if (report_->IssueType() == kIssueBug && !StartsWithIgnoringCase(summary, "[mac") &&
        !StartsWithIgnoringCase(summary, "(mac"))
        summary = "[Mac] " + summary;
    SetValue("summaryText", QString::fromStdString(summary));
    SetValue("additionalInfoText", QString::fromStdString(FieldValue(*report_, kFieldComments)));
    SetValue("stepsText", QString::fromStdString(FieldValue(*report_, kFieldSteps)));
    SetValue("message", QString::fromStdString(GetDialogMessageText(*report_)));
    // This field is filled and read directly by its outlet name, not through the map.
    if (auto* account = Outlet<QLineEdit>("accountTextField"))
        account->setText(QString::fromStdString(FieldValue(*report_, kFieldEnteredBy)));
    for (const char* name : {"additionalInfoTextView", "stepsTextView"})
        if (auto* view = Outlet<QPlainTextEdit>(name)) view->document()->setDocumentMargin(4.0);
    if (auto* icon = Outlet<QLabel>("iconView")) {
        const QIcon application = QApplication::windowIcon();
        if (!application.isNull()) icon->setPixmap(application.pixmap(icon->size().boundedTo(QSize(64, 64))));
    }
    // The keyboard starts where the dialog asks the player something: the summary while it is
    // empty (no report goes without one), else the empty view whose prompt asks what happened.
    QWidget* start = nullptr;
    // Asks the report, not the field: for a bug the field already shows "[Mac] " even when the
    // report has no summary.
    if (FieldValue(*report_, kFieldSummary).empty()) start = Outlet<QLineEdit>("summaryField");
    // Only the first matching view is taken, and only if the summary did not claim the start. A
    // view that already holds text is passed over.
    for (ExtendedTextView* view : window_->findChildren<ExtendedTextView*>())
        if (start == nullptr && !view->PlaceholderString().isEmpty() && view->document()->isEmpty())
            start = view;
    // Given once the window is up: a focus held as it shows comes in as a tab's, and a field
    // reached by tab selects its text, which the first key typed would replace ("[Mac] ").
    if (start != nullptr) QTimer::singleShot(0, start, [start] { start->setFocus(Qt::OtherFocusReason); });
}

// Called after each change of the assignees. The remove button works only from two rows up,
// because the last assignee has to stay.
void DialogController::ReloadAssignees() {
    assignmentDataSource_->ReloadData();
    if (auto* button = Outlet<QAbstractButton>("removeAssignmentButton"))
        button->setEnabled(assignmentDataSource_->rowCount() > 1);
}

// Fills the list first and then sets the key. With the items Audio and Graphics, a default of
// "graphics" matches ignoring case and is stored as given; a default that is not in the list gives
// the first item, Audio. An empty list with a default leaves the key holding nothing.
void DialogController::AddFieldsToController(const QString& controller, const SCasebookField& field,
                                             const char* defaultValue, const QString& key) {
    QStringList items;
    QString chosen;
    // Without a default from the report, the field's own default is used. If it has none, a blank
    // entry " " goes first in the list and becomes the value, so nothing is chosen on the user's
    // behalf.
    if (defaultValue == nullptr || *defaultValue == '\0') {
        unsigned index = 0;
        if (FindDefaultField(field, nullptr, index) && index < field.count)
            chosen = QString::fromUtf8(field.values[index].name);
        else
            items << QStringLiteral(" ");
    } else {
        chosen = QString::fromUtf8(defaultValue);
    }
    bool match = false;
    for (unsigned i = 0; i < field.count; ++i) {
        const QString name = QString::fromUtf8(field.values[i].name);
        items << name;
        if (!chosen.isEmpty() && !match && name.compare(chosen, Qt::CaseInsensitive) == 0) match = true;
    }
    // The items have to be in the combo box before SetValue, since Push can select only a text
    // that is listed.
    SetArranged(controller, items);
    if (match)
        SetValue(key, chosen);
    else
        SetValue(key, items.isEmpty() ? QVariant() : QVariant(items.front()));
}

// If one team account is involved, all of them are assigned. With a name, that name is compared
// ignoring case; with null, the report's present assignees are asked. If none belongs to the team,
// the report stays as it is.
void DialogController::AddTeamAssignments(const char* name) {
    if (report_ == nullptr) return;
    const std::vector<std::string> team = TeamAccounts();
    bool acts = false;
    for (const std::string& account : team) {
        if (account.empty()) continue;
        if (name != nullptr ? ::strcasecmp(name, account.c_str()) == 0
                            : report_->IsUserAssigned(account.c_str()))
            acts = true;
    }
    if (!acts) return;
    for (const std::string& account : team) {
        report_->AddUserAssignment(account.c_str());
        // The primary must be one of the assigned accounts. With no valid primary, the first team
        // account added becomes it, and the following ones leave it alone.
        if (!report_->IsUserAssigned(FieldValue(*report_, kFieldPrimaryAssignment).c_str()))
            report_->SetFieldValue(kFieldPrimaryAssignment, account.c_str());
    }
}

// Adds one account and makes it primary only if the present primary is not assigned. Unlike
// AddTeamAssignments it reloads the table itself, so AssignmentSelected gets by with one reload
// after both calls.
void DialogController::AddAssignmentToBug(const char* name) {
    if (report_ == nullptr || name == nullptr) return;
    report_->AddUserAssignment(name);
    if (!report_->IsUserAssigned(FieldValue(*report_, kFieldPrimaryAssignment).c_str()))
        report_->SetFieldValue(kFieldPrimaryAssignment, name);
    ReloadAssignees();
}

void DialogController::AssignmentSelected() {
    const QVariant value = Value("userSelection");
    const QString name = value.toString();
    // The single blank is the entry AddFieldsToController offers when there is no default;
    // choosing it assigns nobody.
    if (!value.isValid() || name.isEmpty() || name == QLatin1String(" ")) return;
    const QByteArray text = name.toUtf8();
    // The team goes first. Choosing its third account in a report without assignees therefore
    // makes the team's first account primary, not the chosen one.
    AddTeamAssignments(text.constData());
    AddAssignmentToBug(text.constData());
}

// A ticked send box turns a plain close into a sending one, 1 instead of 0; for reopening it is 2
// instead of 4, for repairing 3 instead of 5. A form without the box counts as not ticked.
void DialogController::CloseClicked() {
    auto* box = Outlet<QCheckBox>("sendCheckBox");
    CloseDialogWithResult(box != nullptr && box->isChecked() ? kResultSend : kResultClosed);
}

void DialogController::ReopenClicked() {
    auto* box = Outlet<QCheckBox>("sendCheckBox");
    CloseDialogWithResult(box != nullptr && box->isChecked() ? kResultSendAndReopen : kResultReopen);
}

void DialogController::RepairClicked() {
    auto* box = Outlet<QCheckBox>("sendCheckBox");
    CloseDialogWithResult(box != nullptr && box->isChecked() ? kResultSendAndRepair : kResultRepair);
}

// Chosen files go only into the dialog's list. The report receives them when a full dialog closes
// with a sending result.
void DialogController::AddAttachmentClicked() {
    AppKit::OpenPanelOptions options;
    options.title = LocalizedText("ADD_ATTACHMENT");
    options.multiple = true;
    for (const std::string& path : AppKit::RunOpenPanel(options))
        filesController_->AddAttachment(QString::fromStdString(path));
}

void DialogController::RemoveAttachmentClicked() {
    filesController_->RemoveSelected();
}

// Checks the report, not the map, so CloseDialogWithResult has to write the summary before it
// calls this. The sheet belongs to the dialog's window, which stays open for another try.
bool DialogController::ValidateReport() {
    if (report_ != nullptr && !FieldValue(*report_, kFieldSummary).empty()) return true;
    AppKit::BeginSheet(window_.get(), {"", "", LocalizedText("SUMMARY_VALIDATION_FAILED")},
                       {Text(OK_BUTTON_NAME)}, AppKit::AlertStyle::kWarning, nullptr);
    return false;
}

// A sending result writes the fields, validates and may leave the dialog open; the others, 0, 4
// and 5, close it and leave the fields untouched.
void DialogController::CloseDialogWithResult(int result) {
    if (!window_ || report_ == nullptr) return;
    // Ends an edit in progress: its text reaches the map first.
    window_->setFocus();
    if (result == kResultSend || result == kResultSendAndReopen || result == kResultSendAndRepair ||
        result > 5) {
        if (auto* account = Outlet<QLineEdit>("accountTextField"))
            report_->SetFieldValue(kFieldEnteredBy, account->text().toUtf8().constData());
        // A key that holds nothing writes an empty string, so a field the user emptied is emptied
        // in the report too.
        const auto put = [this](EField field, const char* key) {
            report_->SetFieldValue(field, Value(QString::fromLatin1(key)).toString().toUtf8().constData());
        };
        put(kFieldSummary, "summaryText");
        put(kFieldSteps, "stepsText");
        put(kFieldComments, "additionalInfoText");
        // The other forms never set these keys. Writing them there would blank the report's
        // fields, and its attachments would be replaced for no reason.
        if (IsFullDialog()) {
            put(kFieldModule, "modulesSelection");
            put(kFieldPriority, "prioritySelection");
            put(kFieldReproducibility, "reproducibilitiesSelection");
            put(kFieldPlatform, "platformsSelection");
            put(kFieldMilestone, "milestonesSelection");
            put(kFieldQaTeam, "qateamsSelection");
            put(kFieldField1, "customField1Selection");
            put(kFieldField2, "customField2Selection");
            put(kFieldField3, "customField3Selection");
            put(kFieldField4, "customField4Selection");
            // The dialog's list replaces the report's, so files removed there are gone and the
            // order is that of the list.
            report_->ClearAttachments();
            for (const QString& path : filesController_->Paths())
                report_->AddAttachment(path.toUtf8().constData());
        }
        // The fields are already written at this point, although the dialog stays open; the next
        // sending close writes them again.
        if (!ValidateReport()) return;
    }
    // Stored before done(), so that DialogResult() is right as soon as the modal session returns.
    dialogResult_ = result;
    // The window's end ends the modal session with the result.
    window_->done(result);
}
