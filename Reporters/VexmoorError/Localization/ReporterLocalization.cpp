/*
 * Turns string ids and "@{KEY}" references into text from one table of a bundle, and writes the
 * expanded text back into widget and menu trees. SetLocale picks among the localisations of the
 * current bundle and hands its choice to the foundation's string lookup, which LocalizedText then
 * goes through. The bundle path therefore has to be set before SetLocale, and SetLocale has to run
 * before LocalizeView or LocalizeMenu: expansion overwrites the references, so a later change of
 * language finds none left to replace.
 */
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QWidget>
#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringsTable.h"
#include "Reporters/VexmoorError/Report/Localisation.h"

namespace {

constexpr const char* kTable = "VexmoorError";

// Indexed by STRING_ID, so the order must match the enum. A key added to the enum but not here
// shifts the later ones or leaves a null entry at the end, which StringKey would hand out.
constexpr const char* kKeys[STRING_ID_COUNT] = {
    "APP_TITLE",
    "DEFAULT_MESSAGE",
    "DEFAULT_PROMPT",
    "CLOSE_BUTTON_NAME",
    "CLOSE_BUTTON_TOOLTIP",
    "REOPEN_BUTTON_NAME",
    "REOPEN_BUTTON_TOOLTIP",
    "REPAIR_BUTTON_NAME",
    "REPAIR_BUTTON_TOOLTIP",
    "SEND_CHECKBOX_NAME",
    "SEND_CHECKBOX_TOOLTIP",
    "UUID_DESCRIPTION",
    "SEND_FAILED_DIALOG_TITLE",
    "SEND_FAILED_DIALOG_TEXT",
    "OK_BUTTON_NAME",
    "CANCEL_BUTTON_NAME",
    "SEND_BUTTON_NAME",
    "DONE_BUTTON_NAME",
    "QUIT_BUTTON_NAME",
    "RETRY_BUTTON_NAME",
    "REPORT_TOO_LARGE_TITLE",
    "REPORT_TOO_LARGE_TEXT",
    "REPORT_NOT_A_FILE_TITLE",
    "REPORT_NOT_A_FILE_TEXT",
};

// Guards g_bundle and g_language. It is not recursive, so it must not be held while calling
// GetReporterBundlePath or GetLanguage, which take it themselves.
std::mutex g_lock;
std::string g_bundle;
std::string g_language;

QString Expanded(const QString& text) {
    // Without an '@' there can be no reference, so the text skips the trip through UTF-8 and back.
    if (!text.contains(QLatin1Char('@'))) return text;
    return QString::fromStdString(ExpandLocalizedString(text.toStdString()));
}

}  // namespace

const char* StringKey(STRING_ID id) {
    return id >= 0 && id < STRING_ID_COUNT ? kKeys[id] : "";
}

void SetReporterBundlePath(const std::string& bundlePath) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_bundle = bundlePath;
}

std::string GetReporterBundlePath() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_bundle.empty()) return g_bundle;
    }
    return Vexmoor::Platform::Foundation::GetMainBundlePath();
}

void SetLocale(const char* code) {
    if (code == nullptr) return;
    const std::string chosen =
        ChooseLocalization(code, Vexmoor::Platform::Foundation::BundleLocalizations(GetReporterBundlePath()));
    if (chosen.empty()) return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_language = chosen;
    }
    // The lookups take no language from g_language, which only feeds GetLanguage; the foundation
    // has to be told separately.
    Vexmoor::Platform::Foundation::SetChosenLanguage(chosen);
}

std::string GetLanguage() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_language;
}

std::string LocalizedText(const std::string& key) {
    return Vexmoor::Platform::Foundation::LocalizedString(GetReporterBundlePath(), key, "", kTable);
}

bool GetLocalizedString(CStr& out, STRING_ID id) {
    const std::string text = LocalizedText(StringKey(id));
    out.Set(text.data(), unsigned(text.size()));
    return true;
}

std::string ExpandLocalizedString(const std::string& text) {
    // The second argument selects the overload that does the replacing, so this is no recursion;
    // the lambda makes the reporter's table the source of each key.
    return ExpandLocalizedString(text, [](const std::string& key) { return LocalizedText(key); });
}

void LocalizeView(QWidget* view) {
    if (view == nullptr) return;
    if (!view->toolTip().isEmpty()) view->setToolTip(Expanded(view->toolTip()));
    if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        button->setText(Expanded(button->text()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(view)) {
        // Only the tab labels are done here; the pages are reached by the walk over the children
        // below.
        for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, Expanded(tabs->tabText(i)));
    } else if (auto* bar = qobject_cast<QTabBar*>(view)) {
        // The segmented control's labels.
        for (int i = 0; i < bar->count(); ++i) bar->setTabText(i, Expanded(bar->tabText(i)));
    } else if (auto* table = qobject_cast<QTableWidget*>(view)) {
        for (int i = 0; i < table->columnCount(); ++i)
            if (QTableWidgetItem* header = table->horizontalHeaderItem(i))
                header->setText(Expanded(header->text()));
    } else if (auto* label = qobject_cast<QLabel*>(view)) {
        // An image view keeps its picture.
        if (label->pixmap(Qt::ReturnByValue).isNull()) label->setText(Expanded(label->text()));
    } else if (auto* field = qobject_cast<QLineEdit*>(view)) {
        field->setText(Expanded(field->text()));
        field->setPlaceholderText(Expanded(field->placeholderText()));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(view)) {
        plain->setPlainText(Expanded(plain->toPlainText()));
    } else if (auto* rich = qobject_cast<QTextEdit*>(view)) {
        rich->setPlainText(Expanded(rich->toPlainText()));
    }
    if (view->isWindow() && !view->windowTitle().isEmpty())
        view->setWindowTitle(Expanded(view->windowTitle()));
    // Direct children only, because each call goes one level down itself; a recursive search would
    // visit deep widgets once per ancestor.
    for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        // A tab widget's own bar was done with the tab widget.
        if (!(qobject_cast<QTabBar*>(child) && qobject_cast<QTabWidget*>(view))) LocalizeView(child);
}

void LocalizeMenu(QMenu* menu) {
    if (menu == nullptr) return;
    menu->setTitle(Expanded(menu->title()));
    for (QAction* action : menu->actions()) {
        action->setText(Expanded(action->text()));
        // A submenu's title is the text of its action, so it was already expanded by setText; the
        // call is needed for the items inside.
        if (QMenu* submenu = action->menu()) LocalizeMenu(submenu);
    }
}
