// The web view of the launcher's forms (news page, licence text): a page inside the application,
// not a browser. Clicked links go to the owner as linkClicked(); bare paths load from the
// resources; no drops, no context menu when the owner switched it off, no Tab focus moves, and the
// usual copy and select-all keys. A page goes nowhere but to http and https addresses.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QVWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit QVWebPage(QObject* parent = nullptr);

Q_SIGNALS:
    void linkClicked(const QUrl& url);
    // A navigation the page was not allowed to make: anything but http and https that the launcher
    // itself did not load (a local file, a data: or blob: document asked for by a page).
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

class QVWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit QVWebView(QWidget* parent = nullptr);

    // A URL without scheme is a resource path and loads under "qrc"; any other loads as it is.
    void load(const QUrl& url);

    QVWebPage* linkPage() const { return page_; }

Q_SIGNALS:
    void linkClicked(const QUrl& url);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Handles what the view itself handles for the input widget the engine delivers to; true when
    // the event went no further.
    bool HandleInput(QEvent* event);
    void WatchFocusProxy();

    QVWebPage* page_;
    QWidget* watchedProxy_ = nullptr;
};
