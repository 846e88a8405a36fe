/*
 * Checks the log lines, the user defaults readers, the coordinate and backing conversions, and the
 * cursor switch. Log tests use a two-channel table with a sink that records what it is given, and
 * the defaults test writes a real store in a temporary folder. The screen tests share one
 * QGuiApplication, created by the suite on first need.
 */
#include "GameStub/Shell/ShellHelpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/UserDefaults.h"

namespace {

// Copies each line, because the caller's buffer is reused for the next one.
struct RecordingSink : LogSink {
    std::vector<std::string> lines;
    void Write(const char* line, int32_t length) override { lines.emplace_back(line, size_t(length)); }
};

// Two channels, the second enabled and named "Keyboard".
struct Channels {
    // The table points into this vector and at the sink beside it, so a Channels object has to
    // stay where it was built.
    std::vector<uint8_t> records = std::vector<uint8_t>(2 * kLogChannelRecordSize, 0);
    RecordingSink sink;
    LogChannelTable table;
    Channels() {
        // Record 1 starts at byte 257; record 0 stays zero and therefore disabled.
        records[kLogChannelRecordSize] = 1;
        std::strcpy(reinterpret_cast<char*>(&records[kLogChannelRecordSize + kLogChannelNameOffset]),
                    "Keyboard");
        table.records = records.data();
        table.count = 2;
        table.sinks = {&sink};
    }
};

TEST(ShellLogLine, DisabledChannelsStayEmptyAndReachNoSink) {
    Channels c;
    // -1, 2 and 1000 lie outside the two records, while 0 is a valid channel with its enable bit
    // clear.
    for (int32_t channel : {-1, 0, 2, 1000}) {
        LogLine line;
        LogLineOpen(&line, &c.table, channel);
        EXPECT_EQ(line.length, 0) << channel;
        EXPECT_STREQ(line.text, "");
        // The text does go into the line here; it is the emit that must hold it back.
        LogLinePrintf(&line, "text %d", 1);
        LogLineEmit(&line);
    }
    LogLine line;
    LogLineOpen(&line, nullptr, 1);
    EXPECT_EQ(line.length, 0);
    LogLineEmit(&line);
    EXPECT_TRUE(c.sink.lines.empty());
    for (int32_t channel : g_shellLogChannels) EXPECT_EQ(channel, -1);
}

TEST(ShellLogLine, LinesCarryTimeThreadAndChannel) {
    Channels c;
    // Thread names are thread-local, so a thread of its own keeps them out of the other tests.
    std::thread([&] {
        ShellSetThreadName("nineteen-characters");  // 19
        LogLine line;
        LogLineOpen(&line, &c.table, 1);
        LogLinePrintf(&line, "layout %s", "fr");
        const std::string text(line.text, size_t(line.length));
        // 19 for the time, 2 blanks, 21 for the bracketed name, 9 for "Keyboard " and 9 for
        // "layout fr".
        ASSERT_EQ(text.size(), 19u + 2 + 21 + 9 + 9);
        EXPECT_EQ(text[4], '-');
        EXPECT_EQ(text.substr(19), "  (nineteen-characters)Keyboard layout fr");
        LogLineEmit(&line);

        ShellSetThreadName("twenty-characters-xx");  // 20: refused, the line stays as it is
        const int32_t before = line.length;
        EXPECT_FALSE(LogLineAppendThread(&line));
        EXPECT_EQ(line.length, before);
        LogLineOpen(&line, &c.table, 1);
        EXPECT_EQ(line.length, 19);  // the time only: no channel name without the thread
    }).join();
    // The second line was opened but never emitted, so the sink holds just the first. Reading it
    // here needs no lock, as the thread has been joined.
    ASSERT_EQ(c.sink.lines.size(), 1u);
    EXPECT_NE(c.sink.lines[0].find("(nineteen-characters)Keyboard layout fr"), std::string::npos);
}

TEST(ShellLogLine, LongTextEndsTheLineAt2047) {
    Channels c;
    LogLine line;
    LogLineOpen(&line, &c.table, 1);
    const std::string big(5000, 'x');
    LogLinePrintf(&line, "%s", big.c_str());
    // The text is cut to the space left after the stamp, thread and channel name, which leaves the
    // last byte of the 2048 for the terminator.
    EXPECT_EQ(line.length, kLogLineCapacity - 1);
    EXPECT_EQ(std::strlen(line.text), size_t(kLogLineCapacity - 1));
    LogLinePrintf(&line, "more");
    EXPECT_EQ(line.length, kLogLineCapacity - 1);
    // A full line refuses the thread whatever the length of its name.
    EXPECT_FALSE(LogLineAppendThread(&line));
}

TEST(ShellUserDefaults, KeysThatAreMissingLeaveTheValue) {
    std::string pattern = (std::filesystem::temp_directory_path() / "shelldefaultsXXXXXX").string();
    // mkdtemp replaces the X's inside the pattern itself, so the string must be writable.
    const std::string folder = mkdtemp(pattern.data());
    ShellSetUserDefaultsStore(folder, "com.vexmoor.tharvex2.test");
    Vexmoor::Platform::Foundation::UserDefaults store("com.vexmoor.tharvex2.test", folder);
    ASSERT_TRUE(
        store.Set("DisableExceptionHandler", Vexmoor::Platform::Foundation::PlistValue::Boolean(true)));
    // Starts as true so that a reader writing false for a missing key would be noticed.
    bool value = true;
    EXPECT_FALSE(ReadUserDefaultBool("preferWindowedFullscreen", &value));
    EXPECT_TRUE(value);  // untouched
    value = false;
    EXPECT_TRUE(ReadUserDefaultBool("DisableExceptionHandler", &value));
    EXPECT_TRUE(value);
    EXPECT_FALSE(ReadUserDefaultBool("", &value));
    EXPECT_FALSE(ReadUserDefaultBool(nullptr, &value));
    bool exists = false;
    EXPECT_TRUE(ReadUserDefaultFlag("DisableExceptionHandler", &exists));
    EXPECT_TRUE(exists);
    // The false answer alone could also be a stored false; the exists flag tells the two apart.
    EXPECT_FALSE(ReadUserDefaultFlag("disable-expose-fix", &exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(ReadUserDefaultFlag("disable-expose-fix", nullptr));
    // The store is shared by the whole process, so it is put back to its fallbacks before the
    // folder goes.
    ShellSetUserDefaultsStore("", "");
    std::filesystem::remove_all(folder);
}

// Screens and the cursor on Qt's offscreen platform.
class ShellScreens : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform when the application is constructed, so this has to be set first.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps references to argc and argv for the application's whole life, hence the
        // statics.
        static int argc = 1;
        static char name[] = "GameStubShell_tests";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
    static inline QGuiApplication* app_ = nullptr;
};

TEST_F(ShellScreens, ConversionsFlipAgainstTheFirstScreen) {
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    // The height is read from the screen rather than written down, so the test holds for any
    // screen size.
    const double h = QGuiApplication::screens().first()->geometry().height();
    const ShellPoint p = ScreenToDisplayPoint({10, 100});
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, h - 100);
    const ShellPoint back = DisplayToScreenPoint(p);
    EXPECT_EQ(back.y, 100);
    const ShellRect r = ScreenToDisplayRect({5, 20, 30, 40});
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, h - 20 - 40);
    EXPECT_EQ(r.width, 30);
    EXPECT_EQ(r.height, 40);
    // Converting back gives h - (h - 60) - 40 = 20.
    EXPECT_EQ(DisplayToScreenRect(r).y, 20);
    EXPECT_EQ(ScreenForDisplay(0), QGuiApplication::screens().first());
    EXPECT_EQ(ScreenForDisplay(99), nullptr);
}

TEST_F(ShellScreens, BackingConversionsWithoutScalingAnswerTheirArgument) {
    QWindow window;
    const ShellRect r{1.5, 2, 300, 200};
    for (const ShellRect& out : {ConvertRectToBackingSLW(&window, r), ConvertRectFromBackingSLW(&window, r),
                                 ConvertRectToBackingSLW(QGuiApplication::screens().first(), r),
                                 ConvertRectFromBackingSLW(static_cast<const QWindow*>(nullptr), r)}) {
        // Exact comparison works because the factor is 1, or the rectangle is returned as it came
        // when the window is null.
        EXPECT_EQ(out.x, r.x);
        EXPECT_EQ(out.y, r.y);
        EXPECT_EQ(out.width, r.width);
        EXPECT_EQ(out.height, r.height);
    }
}

TEST_F(ShellScreens, HidingTwiceHidesOnce) {
    SetSystemCursorVisible(false);
    SetSystemCursorVisible(false);
    EXPECT_FALSE(SystemCursorVisible());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    SetSystemCursorVisible(true);
    EXPECT_TRUE(SystemCursorVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);  // one show undoes it
    // A show with nothing hidden must leave Qt's cursor stack alone.
    SetSystemCursorVisible(true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
