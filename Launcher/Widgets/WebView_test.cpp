// The link web view on an X server: where addresses load from, links handed to the owner, local
// files out of a remote page's reach, the context menu, the keys and drops.
#include "Launcher/Widgets/WebView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

namespace {

// Milliseconds. The waits end as soon as their condition holds, so only a failing run spends the
// full minute.
constexpr int kBound = 60000;

// The leading QByteArray makes each + a byte array join, since two character pointers cannot be
// added. Tests give their pages different titles, so view.title() tells which document is showing.
QByteArray Page(const char* title, const char* body) {
    return QByteArray("<html><head><title>") + title + "</title></head><body>" + body + "</body></html>";
}

// Serves one page to every request on a loopback port of its own.
class PageServer : public QObject {
public:
    explicit PageServer(QByteArray page) : page_(std::move(page)) {
        // Port 0 lets the system choose a free port, and Url() reads the chosen one back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(page_.size()) + "\r\n\r\n" + page_);
                    // Pending bytes are still written before the socket closes, so the page goes
                    // out whole. Each connection carries one answer.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // The path only shapes the address, because the server answers every request with the same
    // page.
    QUrl Url(const QString& path = QStringLiteral("/page.html")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

private:
    QTcpServer server_;
    QByteArray page_;
};

// Shared steps for driving a view whose engine answers asynchronously. Each helper runs the event
// loop until the answer is there, so a test reads as a plain sequence.
class WebViewOnScreen : public ::testing::Test {
protected:
    // Shows the view and loads the address; true once the page has loaded.
    bool Load(QVWebView& view, const QUrl& url) {
        // Watching starts before the load, so a quick finish is not missed. The spy is new on each
        // call, which keeps loads made earlier in the same view from counting.
        QSignalSpy finished(&view, &QWebEngineView::loadFinished);
        view.resize(400, 300);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) return false;
        view.load(url);
        if (!QTest::qWaitFor([&] { return finished.count() > 0; }, kBound)) return false;
        // The signal's argument says whether the load succeeded, so a page that finished with an
        // error gives false.
        return finished.last().at(0).toBool();
    }
    // Turns the callback's result into a return value by running the event loop until done is set.
    // Many scripts end in "; 1" so that the answer is a plain number and not the value of an
    // assignment.
    static QVariant Js(QVWebView& view, const QString& script) {
        QVariant result;
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kBound)) << script.toStdString();
        return result;
    }
    // The widget the engine takes its input on, once the page has drawn.
    static QWidget* Input(QVWebView& view) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.focusProxy() != nullptr; }, kBound));
        return view.focusProxy();
    }
};

TEST_F(WebViewOnScreen, AnAddressWithoutSchemeLoadsFromTheResourcesOthersAsTheyStand) {
    ON_X_SERVER();
    WidgetTest::Resources pages({{"web/page.html", [] {
                                      const QByteArray page = Page("Resource page", "<p>from qrc</p>");
                                      return std::vector<uint8_t>(page.begin(), page.end());
                                  }()}});
    ASSERT_TRUE(pages.ok());
    QVWebView view;
    ASSERT_TRUE(Load(view, QUrl(QStringLiteral("/web/page.html"))));
    // The path has no scheme, so load() puts "qrc" in front and leaves the rest: "/web/page.html"
    // becomes "qrc:/web/page.html".
    EXPECT_EQ(view.url(), QUrl(QStringLiteral("qrc:/web/page.html")));
    EXPECT_EQ(view.title(), QStringLiteral("Resource page"));

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("local.html"));
    {
        // The inner block closes the file at its end, so its contents are on disk before the view
        // opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Page("Local page", "<p>from a file</p>"));
    }
    // A load called from the application counts as a typed navigation, the one kind for which
    // acceptNavigationRequest() lets "file" through.
    ASSERT_TRUE(Load(view, QUrl::fromLocalFile(file)));
    EXPECT_EQ(view.url(), QUrl::fromLocalFile(file));
    EXPECT_EQ(view.title(), QStringLiteral("Local page"));

    PageServer server(Page("Remote page", "<p>from the network</p>"));
    ASSERT_TRUE(Load(view, server.Url()));
    EXPECT_EQ(view.url(), server.Url());
    EXPECT_EQ(view.title(), QStringLiteral("Remote page"));
}

TEST_F(WebViewOnScreen, ClickedLinksGoToTheOwnerAndARemotePageReachesNoLocalFile) {
    ON_X_SERVER();
    QTemporaryDir folder;
    const QString secret = folder.filePath(QStringLiteral("secret.html"));
    {
        QFile out(secret);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Page("Secret", "<p>local</p>"));
    }
    // Names under "invalid" are reserved and never resolve, so the link points at no real host.
    PageServer server(Page("News", "<a id=\"news\" href=\"http://news.invalid/story\">story</a>"));
    QVWebView view;
    QSignalSpy links(&view, &QVWebView::linkClicked);
    // Refusals are watched on the page itself, as the view forwards linkClicked() only.
    QSignalSpy refused(view.linkPage(), &QVWebPage::navigationRefused);
    ASSERT_TRUE(Load(view, server.Url()));

    // Clicked as a user clicks: on the link's place in the view.
    const QVariantList box =
        Js(view, QStringLiteral("var r = document.getElementById('news').getBoundingClientRect();"
                                "[r.left + r.width / 2, r.top + r.height / 2]"))
            .toList();
    // Guards the two index accesses below.
    ASSERT_EQ(box.size(), 2);
    // The click goes to the engine's input widget. The page is neither scrolled nor zoomed, so the
    // link's place in the page is also its place in the widget.
    QTest::mouseClick(Input(view), Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() == 1; }, kBound));
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://news.invalid/story")));
    // The click was reported and not followed, so the address has not changed.
    EXPECT_EQ(view.url(), server.Url());

    // A remote page's script does not get to a local file (the engine refuses it before asking).
    Js(view, QStringLiteral("window.location.href = '%1'; 1").arg(QUrl::fromLocalFile(secret).toString()));
    // Another round trip to the page before the checks, since the first answer can arrive before
    // the navigation it asked for has been dealt with.
    Js(view, QStringLiteral("1"));
    EXPECT_EQ(view.url(), server.Url());
    EXPECT_EQ(view.title(), QStringLiteral("News"));

    // Nor does any page's script, a local one's included: only the launcher's own loads open files.
    const QString local = folder.filePath(QStringLiteral("local.html"));
    {
        QFile out(local);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Page("Local", "<p>local</p>"));
    }
    ASSERT_TRUE(Load(view, QUrl::fromLocalFile(local)));
    Js(view, QStringLiteral("window.location.href = '%1'; 1").arg(QUrl::fromLocalFile(secret).toString()));
    // This attempt does reach acceptNavigationRequest(). It comes from a script and is not typed,
    // so "file" is refused even though the launcher itself opened the page from a file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.count() == 1; }, kBound));
    EXPECT_EQ(refused.at(0).at(0).toUrl(), QUrl::fromLocalFile(secret));
    EXPECT_EQ(view.url(), QUrl::fromLocalFile(local));
    EXPECT_EQ(view.title(), QStringLiteral("Local"));
}

TEST_F(WebViewOnScreen, APageGoesOnlyToTheWebWhoeverStartsIt) {
    ON_X_SERVER();
    // Each script would run a document of its own making in the view if it were let through.
    const char* const scripts[] = {
        "window.location.href = "
        "'data:text/html,<title>owned</title><script>document.title=\\'ran\\'</script>'; 1",
        "window.location.href = URL.createObjectURL(new Blob(['<title>owned</title>'], {type: "
        "'text/html'})); 1",
        "var f = document.createElement('iframe'); f.src = 'data:text/html,<title>owned</title>';"
        "document.body.appendChild(f); 1",
        "window.location.href = 'qrc:/web/page.html'; 1",
    };
    PageServer server(Page("News", "<p>news</p>"));
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        // A new view for each script, so neither a refusal nor a document from the previous case
        // can satisfy the checks.
        QVWebView view;
        QSignalSpy refused(view.linkPage(), &QVWebPage::navigationRefused);
        ASSERT_TRUE(Load(view, server.Url()));
        Js(view, QString::fromLatin1(script));
        // At least one refusal is enough, and it must be there before at(0) is read below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return refused.count() >= 1; }, kBound));
        Js(view, QStringLiteral("1"));
        // The iframe case would leave this address alone even if its document loaded. There the
        // refusal itself is the proof, as the page applies the same rule to frames.
        EXPECT_EQ(view.url(), server.Url());
        EXPECT_EQ(view.title(), QStringLiteral("News"));
        const QString scheme = refused.at(0).at(0).toUrl().scheme();
        EXPECT_TRUE(scheme == "data" || scheme == "blob" || scheme == "qrc") << scheme.toStdString();
    }
    // The launcher's own document still shows.
    QVWebView own;
    // Load() cannot serve here because it goes through an address, so its steps are repeated
    // around setHtml().
    QSignalSpy finished(&own, &QWebEngineView::loadFinished);
    own.resize(400, 300);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    // Qt hands such text to the engine as a data: document. It is a typed navigation, so the
    // scheme refused to the scripts above passes here.
    own.setHtml(QString::fromLatin1(Page("Agreement", "<p>text</p>")), QUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kBound));
    EXPECT_EQ(own.title(), QStringLiteral("Agreement"));
}

// Counts the context-menu events that reach it.
class Parent : public QWidget {
public:
    int menus = 0;

protected:
    // Only counts and opens nothing, so a popup seen in the test cannot come from this widget.
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
};

TEST_F(WebViewOnScreen, WithoutContextMenuARightClickOpensNothingAndStaysInTheView) {
    ON_X_SERVER();
    Parent parent;
    parent.resize(420, 320);
    auto* view = new QVWebView(&parent);
    // HandleInput() swallows context-menu events only under this policy. Under others it leaves
    // them to the engine.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    PageServer server(Page("Page", "<p style=\"font-size:40px\">Some text</p>"));
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    view->resize(400, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    view->load(server.Url());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kBound));
    QWidget* input = Input(*view);

    // Two ways to ask for a menu are tried: an event sent to the view itself, then a right click
    // on the engine's input widget.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 30), view->mapToGlobal(QPoint(50, 30)));
    QCoreApplication::sendEvent(view, &event);
    QTest::mouseClick(input, Qt::RightButton, {}, QPoint(50, 30));
    // A round trip to the page and a turn of the event loop give a late menu the chance to open
    // before its absence is checked.
    Js(*view, QStringLiteral("1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(parent.menus, 0);

    // With the default policy the page's own menu opens.
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The same click as before now opens a menu, which shows that the earlier silence was the
    // policy's doing and not a click that missed.
    QTest::mouseClick(input, Qt::RightButton, {}, QPoint(50, 30));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, kBound));
    QApplication::activePopupWidget()->close();
}

TEST_F(WebViewOnScreen, ControlCCopiesControlASelectsAllAndTabMovesNothing) {
    ON_X_SERVER();
    // Two fields, so that a Tab which did get through would have somewhere to go.
    PageServer server(Page("Keys", "<p id=\"p\">Copy me</p><input id=\"a\"><input id=\"b\">"));
    QVWebView view;
    ASSERT_TRUE(Load(view, server.Url()));
    QWidget* input = Input(view);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    input->setFocus();

    // Emptied first, so text left from before cannot pass for the copy.
    QApplication::clipboard()->clear();
    Js(view, QStringLiteral("window.getSelection().selectAllChildren(document.getElementById('p')); 1"));
    QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
    // The copy passes through the engine and reaches the clipboard some time after the key press,
    // hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->text() == QStringLiteral("Copy me"); },
                                kBound));

    // The selection made for the copy goes away first, otherwise it would satisfy the next check
    // without Ctrl+A.
    Js(view, QStringLiteral("window.getSelection().removeAllRanges(); 1"));
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Asked again on each poll, as the selection changes only after the engine has handled
            // the key. The text is searched and not compared, since selecting all may take in more
            // than the paragraph.
            return Js(view, QStringLiteral("window.getSelection().toString()"))
                .toString()
                .contains("Copy me");
        },
        kBound));

    Js(view, QStringLiteral("document.getElementById('a').focus(); 1"));
    QTest::keyClick(input, Qt::Key_Tab);
    // Typed right after Tab to show where the focus is. Had Tab moved it, the fields would read
    // "|x" and not "x|".
    QTest::keyClick(input, Qt::Key_X);
    // The letter lands where the focus was: Tab moved nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Js(view,
                      QStringLiteral(
                          "document.getElementById('a').value + '|' + document.getElementById('b').value"))
                       .toString() == QStringLiteral("x|");
        },
        kBound));
    EXPECT_EQ(Js(view, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("a"));
}

TEST_F(WebViewOnScreen, ADroppedFileDoesNothing) {
    ON_X_SERVER();
    QTemporaryDir folder;
    const QString dropped = folder.filePath(QStringLiteral("dropped.html"));
    {
        QFile out(dropped);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Page("Dropped", "<p>dropped</p>"));
    }
    PageServer server(Page("Page", "<p>page</p>"));
    QVWebView view;
    // The constructor switches drops off before any page is loaded. The input widget comes later
    // and is dealt with by WatchFocusProxy().
    EXPECT_FALSE(view.acceptDrops());
    ASSERT_TRUE(Load(view, server.Url()));
    QWidget* input = Input(view);
    // Created after the page has loaded, so only a load caused by the drop would count.
    QSignalSpy started(&view, &QWebEngineView::loadStarted);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    // Both the view and the engine's input widget are tried. The cast gives the list's two
    // elements one type, without which the loop's list would not compile.
    for (QWidget* target : {static_cast<QWidget*>(&view), input}) {
        // Enter, move and drop are sent in the order of a real drag.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(QPoint(60, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(60, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    // Gives a load started by the drop time to show itself before the count is expected to be
    // zero.
    Js(view, QStringLiteral("1"));
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(view.url(), server.Url());
    EXPECT_EQ(view.title(), QStringLiteral("Page"));
}

}  // namespace
