#include "Launcher/Widgets/WebView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWebEngineSettings>

QVWebPage::QVWebPage(QObject* parent) : QWebEnginePage(parent) {
    // Pages of ours or from the network: none of them reads local files by script.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

namespace {

bool IsWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// What the launcher's own loads may open beyond the web: its resource pages, the documents it
// sets itself and local files.
bool IsLauncherLoadScheme(const QString& scheme) {
    return scheme == QLatin1String("qrc") || scheme == QLatin1String("data") ||
           scheme == QLatin1String("file");
}

}  // namespace

bool QVWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (type == NavigationTypeLinkClicked) {
        // Following links is the owning screen's business.
        Q_EMIT linkClicked(url);
        return false;
    }
    // A page, whatever its origin and in whatever frame, goes only to the web: by script, redirect,
    // form or history it never reaches a local file, a document it makes itself (data:, blob:) or
    // any other scheme. Only the launcher's own loads (typed navigations) open its resources,
    // documents and files.
    const QString scheme = url.scheme().toLower();
    const bool allowed = IsWebScheme(scheme) || (type == NavigationTypeTyped && IsLauncherLoadScheme(scheme));
    if (!allowed) {
        Q_EMIT navigationRefused(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QVWebView::QVWebView(QWidget* parent) : QWebEngineView(parent), page_(new QVWebPage(this)) {
    setPage(page_);
    connect(page_, &QVWebPage::linkClicked, this, &QVWebView::linkClicked);
    setAcceptDrops(false);
}

void QVWebView::load(const QUrl& url) {
    if (url.scheme().isEmpty()) {
        QUrl resource(url);
        resource.setScheme(QStringLiteral("qrc"));
        QWebEngineView::load(resource);
        return;
    }
    QWebEngineView::load(url);
}

void QVWebView::WatchFocusProxy() {
    // The engine delivers input to a child widget of its own, made when the page first renders.
    QWidget* proxy = focusProxy();
    if (!proxy || proxy == watchedProxy_) return;
    watchedProxy_ = proxy;
    proxy->installEventFilter(this);
    proxy->setAcceptDrops(false);
}

bool QVWebView::HandleInput(QEvent* event) {
    switch (event->type()) {
        case QEvent::ContextMenu:
            if (contextMenuPolicy() != Qt::NoContextMenu) return false;
            // No menu, and the event does not travel on to the parent.
            event->accept();
            return true;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool control = key->modifiers().testFlag(Qt::ControlModifier);
            if (key->key() == Qt::Key_C && control) {
                page_->triggerAction(QWebEnginePage::Copy);
            } else if (key->key() == Qt::Key_A && control) {
                page_->triggerAction(QWebEnginePage::SelectAll);
            } else if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // Dropped: neither a focus move nor the page's own.
            } else {
                return false;
            }
            key->accept();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return false;
    }
}

bool QVWebView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) WatchFocusProxy();
    // Handled events report so: an unhandled context-menu event would travel on to the parent.
    if ((event->type() == QEvent::ContextMenu || event->type() == QEvent::KeyPress) && HandleInput(event))
        return true;
    return QWebEngineView::event(event);
}

void QVWebView::keyPressEvent(QKeyEvent* event) {
    if (!HandleInput(event)) QWebEngineView::keyPressEvent(event);
}

bool QVWebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedProxy_ && HandleInput(event)) return true;
    return QWebEngineView::eventFilter(watched, event);
}
