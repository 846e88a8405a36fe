/*
 * Builds the launcher's windows from the compiled-in resources. LoadForm finds the form file
 * through ResolveResource and hands it to QVUiLoader, which supplies the launcher's own widget
 * classes, then fits the result into the caller's window. Captions pass through QVTranslator at
 * lookup, and Splash finds its picture by the same resource resolving.
 */
#include "Launcher/Forms/Forms.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/ProgressBars.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TransparentLabel.h"
#include "Launcher/Widgets/WebView.h"

// The built-in resource tree is compiled into this room's program; registering it here, where
// every user of the forms links, puts it in place before main runs.
static int RegisterBuiltInResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside Kestrin.
    Q_INIT_RESOURCE(LauncherResources);
    return 1;
}
static const int builtInResourcesRegistered = RegisterBuiltInResources();

namespace Kestrin {

QWidget* LoadForm(QWidget* target, const QString& formName, bool adoptChildren) {
    if (!target) return nullptr;
    (void)builtInResourcesRegistered;

    QVUiLoader loader;
    QFile file(ResolveResource(QLatin1Char(':') + formName + QStringLiteral(".ui")));
    if (!file.isOpen()) file.open(QIODevice::ReadOnly | QIODevice::Text);
    QWidget* root = file.isOpen() ? loader.load(&file, target) : nullptr;
    file.close();
    // Covers both a file that did not open and one the loader could not turn into widgets.
    if (!root) {
        WriteLauncherLog(
            "Form %s could not be loaded: %s\n", formName.toUtf8().constData(),
            (file.errorString() + QStringLiteral("; ") + loader.errorString()).toUtf8().constData());
        return nullptr;
    }

    root->setParent(target);
    target->resize(root->size());
    // Must follow the load, since the slots are matched against the object names of target's
    // present descendants.
    QMetaObject::connectSlotsByName(target);

    if (adoptChildren) {
        for (QObject* child : root->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child)) widget->setParent(target);
        }
        target->setSizePolicy(root->sizePolicy());
        target->setWindowModality(root->windowModality());
        // A style sheet reaches only the widget it is set on and its descendants, so widgets moved
        // off the root would lose their look without this copy.
        target->setStyleSheet(root->styleSheet());
        // The emptied root would only paint the form's background a second time over the dialog's.
        root->hide();
    }

    for (QWidget* widget : root->findChildren<QWidget*>()) widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget* widget : target->findChildren<QWidget*>()) widget->setFocusPolicy(Qt::NoFocus);
    // findChildren leaves out target itself, so key presses can go to the window rather than to
    // its buttons.
    target->setFocusPolicy(Qt::StrongFocus);
    return root;
}

}  // namespace Kestrin

QVUiLoader::QVUiLoader(QObject* parent) : QUiLoader(parent) {
    clearPluginPaths();
    // Lets loaded forms translate their texts again when a language change event reaches them.
    setLanguageChangeEnabled(true);
}

QWidget* QVUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
    if (className == QLatin1String("QVPushButton")) return new QVPushButton(parent);
    if (className == QLatin1String("QVWebView")) return new QVWebView(parent);
    if (className == QLatin1String("PulsingProgressBar")) return new PulsingProgressBar(parent);
    if (className == QLatin1String("QTransparentLabel")) return new QTransparentLabel(parent);
    return QUiLoader::createWidget(className, parent, name);
}

QVTranslator::QVTranslator(QObject* parent) : QTranslator(parent) {}

QString QVTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                int n) const {
    // The disambiguation is part of the lookup key, so the same source text can have a plain and
    // an "allcaps" entry.
    QString result = QTranslator::translate(context, sourceText, disambiguation, n);
    if (disambiguation && qstrcmp(disambiguation, "allcaps") == 0) result = Kestrin::ToAllCaps(result);
    return result;
}

Splash::Splash() : QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_ShowModal, false);
    const QPixmap picture =
        QPixmap::fromImage(QImage(Kestrin::ResolveResource(QStringLiteral(":splash.png"))));
    setPixmap(picture);
    setFixedSize(picture.size());

    const QScreen* screen = this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1. On an area 1920 wide starting at 0, a picture 400 wide
    // gets 959 - 199 = 760, leaving 760 free on both sides.
    move((area.left() + area.right()) / 2 - (width() - 1) / 2,
         (area.top() + area.bottom()) / 2 - (height() - 1) / 2);
}
