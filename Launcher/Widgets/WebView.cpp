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

bool QVWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (type == NavigationTypeLinkClicked) {
        // Following links is the owning screen's business.
        Q_EMIT linkClicked(url);
        return false;
    }
    // Only the launcher itself opens local files (its own loads are typed navigations); a page,
    // whatever its origin, does not get there by script, redirect or form.
    if (url.isLocalFile() && type != NavigationTypeTyped) {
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
