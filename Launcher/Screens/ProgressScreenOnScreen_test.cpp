// The progress screen on an X server with its product pages from a loopback server: one picture
// per screen type, pages loaded once per view with their history emptied and no scroll bars,
// links clicked in a page, and an install as a user watches it, slides and all, to its end.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTranslator>
#include <QWebEngineHistory>
#include <algorithm>

#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/Screens/Slideshow.h"
#include "Launcher/Screens/testdata/ProgressScreenTestSupport.h"
#include "Launcher/Widgets/ProgressBars.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TransparentLabel.h"
#include "Launcher/Widgets/WebView.h"

namespace {

using ProgressTest::kBound;
using ProgressTest::ScreenTest;

class ProgressScreenOnScreen : public ScreenTest {
protected:
    // The pages finish, however slowly a loaded machine draws them: only the deadline's own test
    // meets the deadline.
    void SetUp() override {
        ScreenTest::SetUp();
        ProgressScreen::SetPageFinishLimit(10 * 60 * 1000);
    }
    static QVariant Js(QWebEngineView* view, const QString& script) {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kBound)) << script.toStdString();
        return result;
    }
    // Shown and loaded: the page's title is its path.
    static bool Loaded(QWebEngineView* view, const QString& path) {
        return QTest::qWaitFor([&] { return view->title() == path; }, kBound);
    }
    // The window as the X server shows it, the engine's drawing included.
    static QImage Shown(QWidget& window) {
        QImage image = window.grab().toImage();
        // The engine draws pages on a surface of its own, which the window's picture leaves out.
        QPainter painter(&image);
        for (QVWebView* view : window.findChildren<QVWebView*>()) {
            if (!view->isVisible() || !view->focusProxy()) continue;
            painter.drawImage(view->mapTo(&window, QPoint(0, 0)), view->focusProxy()->grab().toImage());
        }
        return image;
    }
    static int Reddish(const QImage& image) {
        return WidgetTest::CountPixels(
            image, [](QColor c) { return c.red() > 140 && c.green() < 80 && c.blue() < 80; });
    }
    static QString Target(const QString& url) {
        const QUrl parsed(url);
        return parsed.path() + (parsed.hasQuery() ? QLatin1Char('?') + parsed.query() : QString());
    }
};

TEST_F(ProgressScreenOnScreen, EveryScreenTypeIsDrawn) {
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    pages.SetBody(QStringLiteral("/T2/enUS/launcher/news"),
                  "<h1 style=\"color:#b03020\">News of the realm</h1>");
    UseProduct({"T2", "/tx2"}, pages.Base());
    for (int type = 1; type <= 17; ++type) {
        SCOPED_TRACE(type);
        // Each as if the screen were made for it, as the UI controller makes the first of a phase.
        ProgressScreen screen(type);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        QString page;
        if (type == 1 || type == 14) page = QStringLiteral("/T2/enUS/launcher/news");
        if (type == 2 || type == 9) page = QStringLiteral("/T2/enUS/launcher/rebaseline");
        if (!page.isEmpty()) {
            ASSERT_TRUE(Loaded(screen.secondWebView(), page));
        }
        if (type == 8) {
            ASSERT_TRUE(
                Loaded(Child<QVWebView>(screen, "webView"), QStringLiteral("/T2/enUS/launcher/patchnotes")));
        }
        // The pages are drawn by the engine into the window: read back what the X server shows.
        if (type == 1 || type == 14) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return Reddish(Shown(screen)) > 200; }, kBound));
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(Shown(screen).save(
            QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher/ProgressScreen-type%1.png")
                .arg(type, 2, 10, QLatin1Char('0'))));
    }
}

TEST_F(ProgressScreenOnScreen, APageThatCannotBeReachedShowsTheLaunchersOwnPageAndLoadsOnceItAnswers) {
    ON_X_SERVER();
    // A port no one listens on: the page hosts name no real host either.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    UseProduct({"DRV", "/drv"}, nowhere);
    ProgressScreen screen(5);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    screen.setScreenType(14);
    QVWebView* view = screen.secondWebView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->title() == Kestrin::GetProductName(); }, kBound))
        << view->title().toStdString();
    EXPECT_TRUE(Js(view, QStringLiteral("document.getElementById('launcherPage') !== null")).toBool());
    const QString text = Js(view, QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("news"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ERR_"))) << text.toStdString();
    // The picture of the product is drawn.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Js(view, QStringLiteral("document.images[0].naturalWidth")).toInt() > 0; }, kBound));
    ASSERT_TRUE(Shown(screen).save(
        QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher/ProgressScreen-unavailable.png")));

    // Once the server answers, the page is asked again the next time it is shown and loads.
    ProgressTest::PageServer pages;
    Kestrin::ProductServices services;
    services.linkService = pages.Base();
    Kestrin::SetProductServices(services);
    screen.setScreenType(14);
    screen.setScreenType(14);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->title().startsWith(QLatin1Char('/')); }, kBound))
        << view->title().toStdString();
}

// A link service that answers but never finishes its page: after a few seconds the launcher's
// own page shows, as when the page cannot be reached, never a blank panel.
TEST_F(ProgressScreenOnScreen, APageThatNeverFinishesGivesWayToTheLaunchersOwnPage) {
    ON_X_SERVER();
    ProgressScreen::SetPageFinishLimit(5000);
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    QObject::connect(&endless, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = endless.nextPendingConnection()) {
            held << socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
                    "<html><head><title>unfinished</title></head><body>");
            });
        }
    });
    UseProduct({"DRV", "/drv"}, "http://127.0.0.1:" + std::to_string(endless.serverPort()));
    ProgressScreen screen(5);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    screen.setScreenType(14);
    QVWebView* view = screen.secondWebView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->title() == Kestrin::GetProductName(); }, kBound))
        << view->title().toStdString();
    EXPECT_TRUE(Js(view, QStringLiteral("document.getElementById('launcherPage') !== null")).toBool());
    ASSERT_TRUE(Shown(screen).save(
        QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher/ProgressScreen-unfinished.png")));
}

TEST_F(ProgressScreenOnScreen, APageLoadsOncePerViewWithoutHistoryOrScrollBars) {
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    QByteArray tall;
    for (int i = 0; i < 200; ++i) tall += "<p>A long story, line " + QByteArray::number(i) + "</p>";
    pages.SetBody(QStringLiteral("/T2/enUS/launcher/news"), "<div style=\"width:3000px\">" + tall + "</div>");
    UseProduct({"T2", "/tx2"}, pages.Base());
    const QStringList hosts = Kestrin::GetLauncherPageHosts();
    Kestrin::SetLauncherPageHosts({QString::fromStdString(pages.Base())});
    const QString news = Target(ProgressScreen::buildPageUrl(2));

    ProgressScreen screen(5);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    auto* first = Child<QVWebView>(screen, "webView");
    QVWebView* second = screen.secondWebView();
    screen.setScreenType(14);
    ASSERT_TRUE(Loaded(second, QStringLiteral("/T2/enUS/launcher/news")));
    screen.setScreenType(14);
    ASSERT_TRUE(Loaded(first, QStringLiteral("/T2/enUS/launcher/news")));
    EXPECT_EQ(pages.Fetches(news), 2);
    // Both views hold it now: neither asks again.
    screen.setScreenType(14);
    screen.setScreenType(14);

    // A wide and tall page shows no scroll bar: the whole window is content.
    EXPECT_EQ(Js(second, QStringLiteral("window.innerWidth - document.documentElement.clientWidth")).toInt(),
              0);
    EXPECT_EQ(
        Js(second, QStringLiteral("window.innerHeight - document.documentElement.clientHeight")).toInt(), 0);

    // A page of our own hosts follows inside; the way back is gone.
    const QUrl story(QString::fromStdString(pages.Base() + "/story"));
    screen.onWebLinkClicked(story);
    ASSERT_TRUE(Loaded(second, QStringLiteral("/story")));
    EXPECT_EQ(pages.Fetches(QStringLiteral("/story")), 1);
    EXPECT_EQ(pages.Fetches(news), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->history()->canGoBack(); }, kBound));
    EXPECT_LE(second->history()->count(), 1);
    Kestrin::SetLauncherPageHosts(hosts);
}

TEST_F(ProgressScreenOnScreen, LinksClickedInAPageShowInsideOrGoToTheBrowser) {
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    UseProduct({"T2", "/tx2"}, pages.Base());
    const QString inside = QString::fromStdString(pages.Base() + "/article");
    pages.SetBody(QStringLiteral("/T2/enUS/launcher/news"),
                  "<a id=\"in\" href=\"" + inside.toLatin1() +
                      "\" style=\"display:block;font-size:40px\">inside</a>"
                      "<a id=\"out\" href=\"https://shop.example.invalid/item?id=7\" "
                      "style=\"display:block;font-size:40px\">outside</a>");
    const QStringList hosts = Kestrin::GetLauncherPageHosts();
    Kestrin::SetLauncherPageHosts({QString::fromStdString(pages.Base())});

    ProgressScreen screen(1);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QVWebView* second = screen.secondWebView();
    ASSERT_TRUE(Loaded(second, QStringLiteral("/T2/enUS/launcher/news")));
    auto click = [&](const char* id) {
        const QVariantList box =
            Js(second, QStringLiteral("var r = document.getElementById('%1').getBoundingClientRect();"
                                      "[r.left + r.width / 2, r.top + r.height / 2]")
                           .arg(QLatin1String(id)))
                .toList();
        ASSERT_EQ(box.size(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return second->focusProxy() != nullptr; }, kBound));
        QTest::mouseClick(second->focusProxy(), Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    };
    click("out");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened().empty(); }, kBound));
    EXPECT_EQ(Opened(), std::vector<std::string>{"https://shop.example.invalid/item?id=7"});
    EXPECT_TRUE(device_->WaitFor(
        [](const auto& events) { return Count(events, ProgressTest::kExternalLink) == 1; }, kBound));
    EXPECT_EQ(second->title(), QStringLiteral("/T2/enUS/launcher/news"));

    click("in");
    // The next page goes to the other view, which comes to the top.
    auto* first = Child<QVWebView>(screen, "webView");
    ASSERT_TRUE(Loaded(first, QStringLiteral("/article")));
    EXPECT_EQ(Opened().size(), 1u);
    const QWidgetList siblings = [&] {
        QWidgetList list;
        for (QObject* child : first->parentWidget()->children())
            if (auto* widget = qobject_cast<QWidget*>(child)) list.append(widget);
        return list;
    }();
    EXPECT_GT(siblings.indexOf(first), siblings.indexOf(second));
    Kestrin::SetLauncherPageHosts(hosts);
}

// The install as the Agent reports it: downloads of 40, 25 and 120 MB ending at 0.3, 0.6 and 1.
std::vector<Kestrin::UpdateProgressData> Install() {
    const int64_t totals[] = {40000000, 25000000, 120000000};
    const double ends[] = {0.3, 0.6, 1.0};
    std::vector<Kestrin::UpdateProgressData> records;
    for (const double progress : {0.0, 0.12, 0.29, 0.45, 0.61, 0.8, 0.97, 1.0}) {
        Kestrin::UpdateProgressData data;
        data.SetProgress(progress);
        data.SetDownloadRate(progress < 1.0 ? 2500000 : 0);
        double start = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double share = std::clamp((progress - start) / (ends[i] - start), 0.0, 1.0);
            data.SetStage(i, totals[i], int64_t(totals[i] * share), 10, progress >= ends[i] ? 10 : 0, start);
            start = ends[i];
        }
        records.push_back(data);
    }
    return records;
}

TEST_F(ProgressScreenOnScreen, AnInstallRunsToItsEndWithTheSlideshow) {
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    UseProduct({"T2", "/tx2"}, pages.Base());
    WidgetTest::Resources slides({{"slides/one.png", WidgetTest::Png(QColor(200, 40, 40), QSize(760, 290))},
                                  {"slides/two.png", WidgetTest::Png(QColor(40, 40, 200), QSize(760, 290))}});
    ASSERT_TRUE(slides.ok());

    // As the UI controller makes it when the install begins.
    ProgressScreen screen(1);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_EQ(Status(screen), QStringLiteral("Installing..."));
    screen.setupSlideshow({QStringLiteral(":/slides/one.png"), QStringLiteral(":/slides/two.png")});
    screen.startSlideshow();
    auto* area = Child<QWidget>(screen, "slideshowWidget");
    auto* front = Child<QTransparentLabel>(screen, "slideshowFront");
    // The slide lies over the news page: its red is what the user sees there.
    auto red = [&] {
        const QImage image = screen.grab(area->geometry()).toImage();
        return WidgetTest::CountPixels(image, [](QColor c) { return c.red() > 150 && c.blue() < 90; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return red() > 760 * 290 / 2; }, kBound));
    WidgetTest::SaveShot(&screen, QStringLiteral("ProgressScreen-install-slide"));

    // The user steps to the next slide with the pointer.
    auto* next = Child<QVPushButton>(screen, "nextSlideButton");
    QTest::mouseClick(next, Qt::LeftButton, {}, next->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return red() < 760 * 290 / 10; }, kBound));
    EXPECT_FALSE(front->isHidden());

    QLabel* firstInfo = Child<QLabel>(screen, "stage1InfoLabel");
    QLabel* firstTitle = Child<QLabel>(screen, "stage1Label");
    int shot = 0;
    for (const Kestrin::UpdateProgressData& record : Install()) {
        screen.onUpdateProgress(record);
        EXPECT_FALSE(screen.isRecalibrating());
        QTest::qWait(0);
        WidgetTest::SaveShot(&screen, QStringLiteral("ProgressScreen-install-%1").arg(shot++));
    }
    EXPECT_EQ(firstTitle->text(), QStringLiteral("1 SETUP"));
    EXPECT_TRUE(firstInfo->text().isEmpty());
    EXPECT_EQ(Child<QLabel>(screen, "completionPercentageText")->text(), QStringLiteral("100%"));
    EXPECT_EQ(Child<PulsingProgressBar>(screen, "progressBar")->color(), QStringLiteral("done"));

    screen.setScreenType(3);
    EXPECT_EQ(Status(screen), QStringLiteral("Install complete"));
    auto* play = Child<QVPushButton>(screen, "playButton");
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(device_->WaitFor(
        [](const auto& events) { return Count(events, ProgressTest::kBuildOptimized) == 1; }, kBound));
    WidgetTest::SaveShot(&screen, QStringLiteral("ProgressScreen-install-complete"));
    QSignalSpy playRequested(&screen, &ProgressScreen::userRequestedPlay);
    QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
    EXPECT_EQ(playRequested.count(), 1);
}

// Once the install is complete the screen stays as the install left it, slideshow and all: the
// caption over the slide, the status line and the percentage must lie clear of every button the
// screen shows, in each product's form.
TEST_F(ProgressScreenOnScreen, TheReadyScreenAfterAnInstallWithSlidesKeepsItsLinesClearOfTheButtons) {
    ON_X_SERVER();
    WidgetTest::Resources slides({{"slides/one.png", WidgetTest::Png(QColor(200, 40, 40), QSize(760, 290))},
                                  {"slides/two.png", WidgetTest::Png(QColor(40, 40, 200), QSize(760, 290))}});
    ASSERT_TRUE(slides.ok());
    // Captions as the slideshow translator gives them (the built-in ones of the product that has them).
    QTranslator captions;
    ASSERT_TRUE(captions.load(QStringLiteral(":/m3/slideshow/slideshow_en_US.qm")));
    QCoreApplication::installTranslator(&captions);
    const ProgressTest::Product products[] = {{"T2", "/tx2"}, {"DRV", "/drv"}, {"M3", "/m3"}};
    for (const ProgressTest::Product& product : products) {
        SCOPED_TRACE(product.code);
        UseProduct(product);
        ProgressScreen screen(1);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        screen.setupSlideshow({QStringLiteral(":/slides/one.png"), QStringLiteral(":/slides/two.png")});
        screen.startSlideshow();
        for (const Kestrin::UpdateProgressData& record : Install()) screen.onUpdateProgress(record);
        screen.setScreenType(3);
        auto* caption = Child<QTransparentLabel>(screen, "slideshowLabel");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return caption->isVisible() && !caption->text().isEmpty(); }, kBound));
        ASSERT_EQ(Status(screen), QStringLiteral("Install complete"));

        const auto Text = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .toStdString();
        };
        const auto onScreen = [&](QWidget* widget) {
            return QRect(widget->mapTo(&screen, QPoint(0, 0)), widget->size());
        };
        std::vector<QWidget*> lines{caption, Child<QLabel>(screen, "statusText"),
                                    Child<QLabel>(screen, "completionPercentageText")};
        int buttons = 0;
        for (QPushButton* button : screen.findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            ++buttons;
            for (QWidget* line : lines) {
                ASSERT_NE(line, nullptr);
                EXPECT_FALSE(line->isVisible() && onScreen(line).intersects(onScreen(button)))
                    << line->objectName().toStdString() << " at " << Text(onScreen(line)) << " meets "
                    << button->objectName().toStdString() << " at " << Text(onScreen(button));
            }
        }
        // The play button and both slide buttons at least.
        EXPECT_GE(buttons, 3);
        WidgetTest::SaveShot(&screen,
                             QStringLiteral("ProgressScreen-ready-after-slides-%1").arg(product.code));
    }
    QCoreApplication::removeTranslator(&captions);
}

}  // namespace
