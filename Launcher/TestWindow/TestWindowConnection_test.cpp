// The connection panel: the default figures the offline back end holds once the panel exists, the
// fields read as numbers (0 when they hold none), and the validators that keep the integer fields
// to digits and the completed fraction to one point.
#include "Launcher/TestWindow/TestWindowConnection.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "Launcher/TestWindow/testdata/TestWindowSupport.h"
#include "WidgetTestSupport.h"

namespace {

using namespace Kestrin;
using namespace TestWindowTesting;

// The pointer comes out of the handle, so callers keep the handle in a named local for as long as
// they read the figures. An empty handle gives null, which the tests assert against before
// reading.
ConnectionInfoResult* Figures(ResultHandle& handle) {
    return handle.IsEmpty() ? nullptr : handle.Get<ConnectionInfoResult>();
}

// Draining comes first, so that a result left over from an earlier step is not taken for the
// answer to this request.
ResultHandle AskFigures() {
    Drain();
    MockEngine::Instance()->GetConnectionInfo(Game("DRV"));
    return Only();
}

// The tests share one back end, MockEngine::Instance(), so it is reset before each of them. A
// panel must be made after that reset, because its constructor hands over the default figures the
// tests compare with.
class ConnectionPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        WidgetTest::App();
        ResetEngine();
    }
    // Looks the field up by its Qt object name, so the names in the tests must match those the
    // panel gives its children. A miss fails the test but still returns null, which the caller
    // would then dereference.
    QLineEdit* Field(test_window_connection& panel, const char* name) {
        auto* field = panel.findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(field, nullptr) << name;
        return field;
    }
};

TEST_F(ConnectionPanel, TheDefaultFiguresReachTheOfflineBackEndWhenThePanelIsMade) {
    test_window_connection panel;
    ResultHandle handle = AskFigures();
    const ConnectionInfoResult* r = Figures(handle);
    ASSERT_NE(r, nullptr);
    // Larger than 32 bits can hold (4294967296 and up), so a figure narrowed on its way through
    // the back end would show here.
    EXPECT_EQ(r->total, 14500000000);
    EXPECT_DOUBLE_EQ(r->completed, 0.15);
    EXPECT_EQ(r->downloaded, 12345678901);
    EXPECT_EQ(r->downloadRate, 2000);
    EXPECT_EQ(r->localAddress, "192.168.0.1");
    EXPECT_FALSE(r->publicAddress.empty());
    EXPECT_EQ(r->p2pDownloaded, 5000000000);
    EXPECT_EQ(r->p2pDownloadRate, 5000);
    EXPECT_EQ(r->directDownloaded, 2000000000);
    EXPECT_EQ(r->directDownloadRate, 2000);
    EXPECT_EQ(r->uploaded, 1000000000);
    EXPECT_EQ(r->uploadRate, 1000);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Connection Info"));
    EXPECT_EQ(panel.title(), QStringLiteral("Connection Info"));
    // Made without a parent, the panel is its own window, hidden until asked for.
    EXPECT_TRUE(panel.isWindow());
    EXPECT_TRUE(panel.isHidden());
}

TEST_F(ConnectionPanel, EditingChangesNothingUntilInformIsPressed) {
    test_window_connection panel;
    Field(panel, "download_rate")->setText(QStringLiteral("777"));
    Field(panel, "public_address")->setText(QStringLiteral("198.51.100.4"));
    ResultHandle before = AskFigures();
    ASSERT_NE(Figures(before), nullptr);
    EXPECT_EQ(Figures(before)->downloadRate, 2000);
    // Pressing the real button also covers its connection to the slot, which the tests calling
    // on_pushButton_clicked() directly do not.
    panel.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    ResultHandle after = AskFigures();
    ASSERT_NE(Figures(after), nullptr);
    EXPECT_EQ(Figures(after)->downloadRate, 777);
    EXPECT_EQ(Figures(after)->publicAddress, "198.51.100.4");
}

TEST_F(ConnectionPanel, AFieldWithoutANumberIsReportedAsZero) {
    struct Case {
        const char* field;
        const char* text;
        // Widened to double so that the integer figures and the fraction fit one table and one
        // comparison.
        std::function<double(const ConnectionInfoResult&)> read;
    };
    // A number must take up the whole text: "12ab" gives 0, not 12. The long run of nines is
    // beyond 64 bits and also gives 0 rather than a clamped or wrapped value.
    const Case cases[] = {
        {"total", "", [](const ConnectionInfoResult& r) { return double(r.total); }},
        {"total", "12ab", [](const ConnectionInfoResult& r) { return double(r.total); }},
        {"uploaded", "-", [](const ConnectionInfoResult& r) { return double(r.uploaded); }},
        {"upload_rate", "99999999999999999999999",
         [](const ConnectionInfoResult& r) { return double(r.uploadRate); }},
        {"completed", "", [](const ConnectionInfoResult& r) { return r.completed; }},
        {"completed", ".", [](const ConnectionInfoResult& r) { return r.completed; }},
        {"completed", "x", [](const ConnectionInfoResult& r) { return r.completed; }},
    };
    for (const Case& c : cases) {
        // A new panel for each case hands the defaults over again, so no case sees the text of the
        // one before and the download rate is back at 2000.
        test_window_connection panel;
        // Text set by code passes no validator, as a pasted or half-typed field may not.
        Field(panel, c.field)->setText(QString::fromLatin1(c.text));
        panel.on_pushButton_clicked();
        ResultHandle handle = AskFigures();
        ASSERT_NE(Figures(handle), nullptr);
        EXPECT_EQ(c.read(*Figures(handle)), 0.0) << c.field << " \"" << c.text << "\"";
        // The other figures are read as before.
        EXPECT_EQ(Figures(handle)->downloadRate, 2000) << c.field;
    }
}

TEST_F(ConnectionPanel, TypingKeepsIntegerFieldsToDigitsAndTheFractionToOnePoint) {
    struct Case {
        const char* field;
        const char* typed;
        const char* kept;
    };
    // A refused key is dropped alone and the later ones still count: in "1.2.3" the second point
    // is refused and the 3 then lands after "1.2", giving "1.23". A minus sign is refused too, so
    // "-1" leaves 1.
    const Case cases[] = {
        {"total", "12a-3.4+5", "12345"},
        {"downloaded", " 7e3", "73"},
        {"p2p_download_rate", "-1", "1"},
        {"completed", "0.25", "0.25"},
        {"completed", "1.2.3", "1.23"},
        {"completed", "-.5x", ".5"},
        {"local_address", "10.0.0.1", "10.0.0.1"},  // addresses take any text
    };
    for (const Case& c : cases) {
        test_window_connection panel;
        QLineEdit* field = Field(panel, c.field);
        // The field starts with its default figure, which would otherwise stay in front of the
        // typed text.
        field->clear();
        // Key events pass through the validator one at a time, as setText() would not.
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.kept)) << c.field << " typed " << c.typed;
    }
    // What was typed must also arrive as a number: 0.5 differs from the default 0.15, so a field
    // that was not read would show.
    test_window_connection panel;
    QLineEdit* completed = Field(panel, "completed");
    completed->clear();
    QTest::keyClicks(completed, QStringLiteral("0.5"));
    panel.on_pushButton_clicked();
    ResultHandle handle = AskFigures();
    ASSERT_NE(Figures(handle), nullptr);
    EXPECT_DOUBLE_EQ(Figures(handle)->completed, 0.5);
}

}  // namespace
