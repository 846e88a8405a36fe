/*
 * Shows a modal Qt file dialog and returns the paths of the files picked in it. A filter given in
 * the options sits as a proxy between the dialog and its file system model and decides row by row.
 * A process-wide hook, guarded by a mutex, is copied at the start of a run and called from the
 * dialog's own event loop.
 */
#include "Platform/AppKit/OpenPanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <mutex>

namespace Vexmoor::Platform::AppKit {

namespace {

std::mutex g_lock;
OpenPanelShownHook g_hook;

class PanelFilter : public QSortFilterProxyModel {
public:
    explicit PanelFilter(std::function<bool(const std::string&)> shouldShow)
        : shouldShow_(std::move(shouldShow)) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr || !shouldShow_) return true;
        const QModelIndex index = files->index(row, 0, parent);
        const QString path = files->filePath(index);
        // The folders above the listed one stay, or the panel could not reach it.
        if (path.isEmpty() || path == QLatin1String("/")) return true;
        return shouldShow_(path.toStdString());
    }

private:
    std::function<bool(const std::string&)> shouldShow_;
};

}  // namespace

void SetOpenPanelShownHook(OpenPanelShownHook hook) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hook = std::move(hook);
}

std::vector<std::string> RunOpenPanel(const OpenPanelOptions& options) {
    QFileDialog panel(QApplication::activeWindow(), QString::fromStdString(options.title));
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog becomes the proxy's parent and deletes it. The proxy works only with Qt's own
    // dialog, hence the option set above.
    if (options.shouldShow) panel.setProxyModel(new PanelFilter(options.shouldShow));
    OpenPanelShownHook hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_hook;
    }
    // A zero timer queued now fires once exec runs its loop. The hook runs outside the lock, so it
    // may set another hook.
    if (hook) QTimer::singleShot(0, &panel, [&panel, hook] { hook(panel); });
    std::vector<std::string> chosen;
    if (panel.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : panel.selectedFiles()) {
        const QFileInfo info(file);
        if (info.exists() && !info.isDir()) chosen.push_back(info.absoluteFilePath().toStdString());
    }
    return chosen;
}

}  // namespace Vexmoor::Platform::AppKit
