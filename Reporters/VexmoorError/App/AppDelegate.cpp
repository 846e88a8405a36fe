/*
 * Carries the reporter from its arguments to its result, in the order the methods need:
 * AwakeFromNib fills the report, its flags then decide in ApplicationWillFinishLaunching whether
 * the profile starts, and ApplicationDidFinishLaunching runs the flow. The report belongs to the
 * caller and must outlive the delegate, which keeps a reference to it. The attachments are owned
 * here and reach the flow through a callback. Destruction repeats the final clean-up, so the
 * temporary files go even if nobody asked for it.
 */
#include "Reporters/VexmoorError/App/AppDelegate.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QUiLoader>
#include <ctime>

#include "Reporters/VexmoorError/App/CommandLine.h"
#include "Reporters/VexmoorError/App/ReportFlow.h"
#include "Reporters/VexmoorError/Controls/Icns.h"
#include "Reporters/VexmoorError/Dialog/DialogController.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/Report.h"

QImage BadgedIcon(const QImage& warning, const QImage& icon) {
    QImage result = warning.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // For a 64 by 64 warning the icon is scaled into the 32 by 32 square that starts at 32,32.
    // With an odd height, h - h / 2 keeps the lower edge on the image's border.
    const int w = result.width();
    const int h = result.height();
    // The lower-right quarter (the mac's rectangle from half the width at height 0, with its origin
    // at the bottom).
    painter.drawImage(QRect(w / 2, h - h / 2, w / 2, h / 2), icon);
    painter.end();
    return result;
}

AppDelegate::AppDelegate(CReport& report)
    : report_(report), attachments_(std::make_unique<AutoAttachments>()) {}

AppDelegate::~AppDelegate() {
    ApplicationWillTerminate();
}

void AppDelegate::AwakeFromNib(int argc, const char* const* argv) {
    ParseCommandLine(argc, argv, report_);
    // The bundle's icon file is the application's icon until a badged one replaces it.
    const QImage warning = ReadIcnsImage(ResourcePath(QStringLiteral("Warning.icns")));
    // A QPixmap needs a GUI application; with a plain core application, or none, the cast gives
    // null and the icon stays unset.
    if (!warning.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(warning)));
    if (report_.IconPath().IsEmpty()) return;
    const QImage icon = LoadImageFile(QString::fromUtf8(report_.IconPath().c_str()));
    if (icon.isNull() || warning.isNull()) return;
    icon_ = BadgedIcon(warning, icon);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon_)));
}

void AppDelegate::ApplicationWillFinishLaunching() {
    if (!(report_.flags & kFlagNoIssue)) attachments_->StartSystemProfile();
}

int AppDelegate::ApplicationDidFinishLaunching() {
    QFile form(ResourcePath(QStringLiteral("ApplicationMenu.ui")));
    if (form.open(QIODevice::ReadOnly)) {
        QUiLoader loader;
        // Without plugin paths the form can use Qt's built-in widgets only.
        loader.clearPluginPaths();
        menu_.reset(qobject_cast<QMainWindow*>(loader.load(&form)));
        if (menu_ && menu_->menuBar() != nullptr) {
            for (QAction* action : menu_->menuBar()->actions())
                if (QMenu* menu = action->menu()) LocalizeMenu(menu);
            if (QAction* quit = menu_->findChild<QAction*>(QStringLiteral("quitAction")))
                QObject::connect(quit, &QAction::triggered, [this] {
                    if (ApplicationShouldTerminate()) QApplication::quit();
                });
        }
    }
    // The callback runs when the flow asks for attachments, so the time passed is that moment's
    // and not the launch's.
    return VexmoorError(report_, [this](CReport& report) { attachments_->Add(report, std::time(nullptr)); });
}

bool AppDelegate::ApplicationShouldTerminate() {
    // Whatever the flow would show next is not shown any more.
    SetHeadless(true);
    // Modal windows nest; each is ended from the innermost out.
    for (int guard = 0; guard < 16; ++guard) {
        // done hides the dialog, so the next round finds the one beneath it; the limit of 16 ends
        // the loop even if a dialog stays up.
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr) break;
        dialog->done(0);
    }
    return true;
}

void AppDelegate::ApplicationWillTerminate() {
    // Dropping the attachments ends the profile task and removes its files.
    attachments_ = std::make_unique<AutoAttachments>();
}
