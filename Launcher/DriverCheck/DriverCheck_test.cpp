/*
 * Runs the driver check from download to dialog: a local HTTP server answers with the rule text a
 * test has set, a probe function stands in for the machine's video devices, and CheckSystemStatus
 * turns the two into a DeviceStatus. PromptUser is then driven by an answerer that reads the
 * dialog and accepts or declines it. A test therefore sets the reply and the probe first, checks
 * next and answers last. Besides the returned status, the tests look at the log, the settings
 * store and the links opened, which are kept from one check to the next within a test.
 */
#include "Launcher/DriverCheck/DriverCheck.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "DriverCheckFixture.h"
#include "Launcher/Core/SystemInfo.h"
#include "Platform/CGL/RendererInfo.h"
#include "Platform/IOKit/GraphicsDevices.h"
#include "TestHttpServer.h"
#include "WidgetTestSupport.h"

namespace {

using namespace DriverCheckTest;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// Each entry gives vendor, device and renderer id, memory in MiB, model and shader model. The
// first appears in the log as 10DE, 0A29, 24400, 256 and 1.20.0.0. There is no driver field, so
// its driver version is expected to come out as 0.0.0.0.
const Hardware kGeForce = {0x10DE, 0x0A29, 0x24400, 256, "NVIDIA GeForce 9400M", {1, 20}};
const Hardware kRadeon = {0x1002, 0x6740, 0x21B00, 1024, "AMD Radeon HD 6750M", {4, 10}};
const Hardware kIntel = {0x8086, 0x0126, 0x24300, 384, "Intel HD Graphics 3000", {1, 30}};

class DriverCheckPlay : public Fixture {
protected:
    // The server's handler reads rules_ when a request arrives, not when it is registered, so a
    // test can change the reply between two checks without touching the server.
    void SetUp() override {
        Fixture::SetUp();
        WidgetTest::App();
        server_.On(RulesPath(), [this](const Vexmoor::URL::TestSupport::CapturedRequest&) { return rules_; });
        ServeRulesFrom(server_.Base());
    }

    // Replaces the whole reply for the requests that follow. A status other than 200 exercises the
    // paths where the body must not be used as rules.
    void Serve(const std::string& rules, int status = 200) { rules_ = Reply::Text(rules, status); }

    // A check as the play request makes it.
    bool Check(DriverCheck::DeviceStatus* result) {
        // A fresh status for every check, because CheckSystemStatus expects the device at its
        // start values; reusing one would carry reasons and the warn flag over from the check
        // before.
        DriverCheck::SystemStatus status;
        status.game = game_;
        const bool checked = DriverCheck::CheckSystemStatus(&status);
        // A wait of zero only polls, so an event that was left unset fails the test at once
        // instead of hanging it.
        EXPECT_NE(status.event.WaitTimeout(0), nullptr) << "the event is set on every return";
        *result = status.device;
        return checked;
    }

    // What the warning showed, answered by accepting or declining.
    struct Shown {
        bool shown = false;
        QString text;
        bool question = false;  // two buttons; one "Ok" otherwise
    };
    // Returns PromptUser's own answer, where true means that the game starts. When no dialog comes
    // up the answerer is not called, and shown keeps its start values.
    bool Answer(const DriverCheck::DeviceStatus& d, bool accept, Shown* shown,
                const QString& shot = QString()) {
        // The answerer has to be in place before PromptUser is called, since that call returns
        // only once the dialog has been answered.
        DialogTest::Answerer answerer(nullptr, [&](QWidget* window) {
            shown->shown = true;
            if (auto* label = window->findChild<QLabel*>(QStringLiteral("textBrowser")))
                shown->text = label->text();
            auto* no = window->findChild<QPushButton*>(QStringLiteral("noButton"));
            // Asks whether the button was explicitly hidden, so a dialog that has the button but
            // hides it counts as the one-button form.
            shown->question = no && !no->isHidden();
            // The picture is taken before the answer, which closes the dialog.
            if (!shot.isEmpty()) WidgetTest::SaveShot(window, shot);
            // Accepting goes through the button itself, so its connection is tested too. Declining
            // uses reject(), which also works on the one-button form, where there is no second
            // button to click.
            if (accept)
                window->findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
            else
                static_cast<QDialog*>(window)->reject();
        });
        return DriverCheck::PromptUser(d, game_);
    }

    TestHttpServer server_;
    // Until a test calls Serve, the download fails with 404 and there are no rules.
    Reply rules_ = Reply::Text("", 404);
};

// Rules are applied in file order and a later match overrides an earlier one, until verdict 5 ends
// the list. The next device is consulted only while the ones before it came out as 5, and the
// status then describes that next device.
TEST_F(DriverCheckPlay, VerdictsOverRulesAndDevices) {
    // What the status comes out as: its verdict, warn flag, device, link and reasons.
    struct Outcome {
        int compatibility;
        bool warn;
        const char* model;
        const char* link;
        // Condition kinds in the order of the rule's keys, 4 for DEVICE and 2 for RAM. All of the
        // matching rule's conditions are listed, not just the one that held: with 256 MiB, "128-"
        // (at most 128) fails, yet the DEVICE/RAM rule still reports {4, 2}.
        std::vector<int> reasons;
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Hardware> devices;
        Outcome outcome;
    } cases[] = {
        {"no rule matches",
         {"OSX:VIDEO:DEVICE:10DE:0A28|DRIVER_INCOMPATIBLE|http://x/1"},
         {kGeForce},
         {1, false, "NVIDIA GeForce 9400M", "", {}}},
        {"a warning with its link and reasons",
         {"OSX:VIDEO:DEVICE/RAM:10DE:0A29/128-|DRIVER_INCOMPATIBLE|http://x/1"},
         {kGeForce},
         {3, true, "NVIDIA GeForce 9400M", "http://x/1", {4, 2}}},
        {"a later warning wins",
         {"OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_INCOMPATIBLE|http://x/1",
          "OSX:VIDEO:RAM:*:512-|POOR_PERFORMANCE|http://x/2"},
         {kGeForce},
         {6, true, "NVIDIA GeForce 9400M", "http://x/2", {2}}},
        // The verdict only: link, reasons and the warn flag stay (no warning is shown for 1).
        {"a later GOOD sets 1 again",
         {"OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_INCOMPATIBLE|http://x/1",
          "OSX:VIDEO:DEVICE:10DE:0A29|GOOD|http://x/ok"},
         {kGeForce},
         {1, true, "NVIDIA GeForce 9400M", "http://x/1", {4}}},
        {"verdict 5 ends the list",
         {"OSX:VIDEO:DEVICE:10DE:0A29|HARDWARE_UNSUPPORTED|http://x/5",
          "OSX:VIDEO:DEVICE:10DE:0A29|GOOD|http://x", "OSX:VIDEO:RAM:*:1+|POOR_PERFORMANCE|http://x/6"},
         {kGeForce},
         {5, true, "NVIDIA GeForce 9400M", "http://x/5", {4}}},
        {"an unknown verdict word",
         {"OSX:VIDEO:DEVICE:10DE:0A29|MAYBE|http://x/0"},
         {kGeForce},
         {0, true, "NVIDIA GeForce 9400M", "http://x/0", {4}}},
        {"the second device is not consulted after a warning",
         {"OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_OUT_OF_DATE|http://x/2",
          "OSX:VIDEO:DEVICE:1002:6740|HARDWARE_UNSUPPORTED|http://x"},
         {kGeForce, kRadeon},
         {2, true, "NVIDIA GeForce 9400M", "http://x/2", {4}}},
        {"the second device stands in for an unsupported first",
         {"OSX:VIDEO:DEVICE:10DE:0A29|HARDWARE_UNSUPPORTED|http://x/5"},
         {kGeForce, kRadeon},
         {1, false, "AMD Radeon HD 6750M", "", {}}},
        {"the third only while both before it are unsupported",
         {"OSX:VIDEO:DEVICE:*:0A29|HARDWARE_UNSUPPORTED|http://x/a",
          "OSX:VIDEO:DEVICE:*:6740|DRIVER_UNSUPPORTED|http://x/b",
          "OSX:VIDEO:DEVICE:*:0126|DRIVER_OUT_OF_DATE|http://x/c"},
         {kGeForce, kRadeon, kIntel},
         {2, true, "Intel HD Graphics 3000", "http://x/c", {4}}},
        {"lines that are no rules",
         {"# driver rules", "", "OSX:VIDEO:RAM|GOOD\r"},
         {kGeForce},
         {1, false, "NVIDIA GeForce 9400M", "", {}}},
    };
    // Nothing here calls PromptUser, so no warning is remembered and cases that share a device and
    // verdict do not silence each other's warn flag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rules;
        for (const std::string& line : c.lines) rules += line + "\n";
        Serve(rules);
        DriverCheck::SetVideoProbe(Probe(c.devices));
        // The log keeps growing over the cases; the offset limits the search below to what this
        // check wrote.
        const size_t before = Log().size();
        DriverCheck::DeviceStatus d;
        // True even for the case whose lines are no rules: the text was not empty and there was a
        // device, which is all the result reports.
        ASSERT_TRUE(Check(&d));
        const Outcome& o = c.outcome;
        EXPECT_EQ(d.compatibility, o.compatibility);
        EXPECT_EQ(d.warn, o.warn);
        EXPECT_EQ(d.model, o.model);
        EXPECT_EQ(d.link, o.link);
        EXPECT_EQ(d.deviceClass, 1);
        EXPECT_EQ(d.driverVersion, Quad(0, 0, 0, 0));
        // Stops here on a mismatch, since the loop below indexes both lists by the expected count.
        ASSERT_EQ(d.reasonCount, int(o.reasons.size()));
        for (size_t i = 0; i < o.reasons.size(); ++i) EXPECT_EQ(d.reasons[i], o.reasons[i]);
        // Every device has its block in the log, checked or not.
        const std::string log = Log().substr(before);
        for (const Hardware& h : c.devices)
            EXPECT_NE(log.find(std::string("Video Device:\n\tModel: ") + h.model + "\n"), std::string::npos)
                << log;
    }
}

TEST_F(DriverCheckPlay, TheLogTellsEachMatchAndEachDevice) {
    // The first device matches the first rule and gets 5, so its remaining rules are skipped. The
    // second has 1024 MiB, which is within "2048-", and gets 6; the last rule names another
    // vendor. The third, with 384 MiB, would match the memory rule as well, but 6 is not 5, so the
    // check ends before it.
    Serve(
        "OSX:VIDEO:DEVICE:10DE:0A29|HARDWARE_UNSUPPORTED|http://x/5\n"
        "OSX:VIDEO:RAM:*:2048-|POOR_PERFORMANCE|http://x/6\n"
        "OSX:VIDEO:DEVICE:10DE:0A29|GOOD|http://x\n");
    DriverCheck::SetVideoProbe(Probe({kGeForce, kRadeon, kIntel}));
    DriverCheck::DeviceStatus d;
    ASSERT_TRUE(Check(&d));
    const std::string log = Log();
    EXPECT_NE(log.find("[HardwareAndDriverCheck] OSX:VIDEO:DEVICE:10DE:0A29|HARDWARE_UNSUPPORTED|http://x/5, "
                       "compatibility : 5\n"),
              std::string::npos)
        << log;
    // Vendor, device and renderer are logged in hexadecimal, the memory in decimal. Verdict 5
    // reads "Failed", 6 reads "Warning", and a device that was not consulted shows "---".
    EXPECT_NE(
        log.find("[HardwareAndDriverCheck] Video Device:\n\tModel: NVIDIA GeForce 9400M\n\tVendor: 10DE\n"
                 "\tDevice: 0A29\n\tRenderer: 24400\n\tRAM: 256\n\tShader Model: 1.20.0.0\n\tDriver: \n"
                 "\tDriver Version: 0.0.0.0\n\tCompatibility: Failed (Reason: 4, Compatibility Code: 5)\n"),
        std::string::npos)
        << log;
    // The second device's rules ran: the memory rule holds for it, the GeForce's do not apply.
    EXPECT_NE(
        log.find(
            "\tModel: AMD Radeon HD 6750M\n\tVendor: 1002\n\tDevice: 6740\n\tRenderer: 21B00\n\tRAM: 1024\n"
            "\tShader Model: 4.10.0.0\n\tDriver: \n\tDriver Version: 0.0.0.0\n"
            "\tCompatibility: Warning (Reason: 2, Compatibility Code: 6)\n"),
        std::string::npos)
        << log;
    // The third was not consulted: its block shows no verdict.
    EXPECT_NE(log.find("\tModel: Intel HD Graphics 3000\n\tVendor: 8086\n\tDevice: 0126\n\tRenderer: 24300\n"
                       "\tRAM: 384\n\tShader Model: 1.30.0.0\n\tDriver: \n\tDriver Version: 0.0.0.0\n"
                       "\tCompatibility: ---\n"),
              std::string::npos)
        << log;
    // The status handed back is the second device's, because the unsupported first one was passed
    // over.
    EXPECT_EQ(d.model, "AMD Radeon HD 6750M");
    EXPECT_EQ(d.compatibility, 6);
}

// A false result must leave the status at its start values, no warning and compatibility 1, so
// that a missing rule file cannot keep anyone from playing. The rules served with status 500 would
// refuse every device if their text were used.
TEST_F(DriverCheckPlay, NoRulesOrNoDeviceLetsTheGameStart) {
    struct Case {
        const char* name;
        const char* rules;
        int status;
        std::vector<Hardware> devices;
    } cases[] = {
        {"an empty file", "", 200, {kGeForce}},
        {"a failed download", "OSX:VIDEO:RAM:*:1+|HARDWARE_UNSUPPORTED|http://x\n", 500, {kGeForce}},
        {"no video device", "OSX:VIDEO:RAM:*:1+|HARDWARE_UNSUPPORTED|http://x\n", 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a cache, so no date is sent with the request and no earlier
        // case's file can be read.
        std::filesystem::remove_all(support_);
        Serve(c.rules, c.status);
        DriverCheck::SetVideoProbe(Probe(c.devices));
        DriverCheck::DeviceStatus d;
        EXPECT_FALSE(Check(&d));
        EXPECT_FALSE(d.warn);
        EXPECT_EQ(d.compatibility, 1);
    }
    // A not-modified answer without a cache file to read is no rules either.
    std::filesystem::remove_all(support_);
    // The folder and a stored date exist but the cache file does not. GetModifiedDate then gives
    // no date to send, and when the server answers 304 all the same, ReadDriverInfoFile returns an
    // empty text, which counts as no rules.
    std::filesystem::create_directories(support_);
    DriverCheck::StoreModifiedDate("Mon, 01 Jan 2024 00:00:00 GMT", game_);
    Serve("", 304);
    DriverCheck::SetVideoProbe(Probe({kGeForce}));
    DriverCheck::DeviceStatus d;
    EXPECT_FALSE(Check(&d));
    EXPECT_FALSE(d.warn);
}

// The memory of a warning is one settings key made of class, vendor, device, driver version and
// verdict. Changing any part gives a new key, and so a new warning.
TEST_F(DriverCheckPlay, AWarningOncePerDeviceDriverAndVerdict) {
    DriverCheck::SetVideoProbe(Probe({kGeForce}));
    const std::string outOfDate = "OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_OUT_OF_DATE|http://x/2\n";
    Serve(outOfDate);
    DriverCheck::DeviceStatus d;
    ASSERT_TRUE(Check(&d));
    EXPECT_EQ(d.compatibility, 2);
    EXPECT_TRUE(d.warn);
    Shown shown;
    // Declining the offer to visit the support site means going on to the game, hence true.
    EXPECT_TRUE(Answer(d, false, &shown));
    EXPECT_TRUE(shown.shown);
    EXPECT_EQ(Setting(QStringLiteral("1;10DE;0A29;0.0.0.0;2")), QStringLiteral("warned"));

    // Declined or not, the same finding is not told again.
    ASSERT_TRUE(Check(&d));
    // The verdict is worked out again as before; only the flag is cleared, because the key from
    // the first answer is found.
    EXPECT_FALSE(d.warn);

    // Another verdict for the same device is a new finding.
    Serve("OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_INCOMPATIBLE|http://x/3\n");
    ASSERT_TRUE(Check(&d));
    EXPECT_EQ(d.compatibility, 3);
    EXPECT_TRUE(d.warn);

    // Another device with the first verdict, too.
    Serve(outOfDate + "OSX:VIDEO:DEVICE:10DE:0A2A|DRIVER_OUT_OF_DATE|http://x/2\n");
    // The first rule does not hold for device 0A2A, the second does. The verdict is 2 again, but
    // the key now contains 0A2A and has not been stored.
    DriverCheck::SetVideoProbe(Probe({{0x10DE, 0x0A2A, 0x24400, 256, "NVIDIA GeForce 9600M", {1, 20}}}));
    ASSERT_TRUE(Check(&d));
    EXPECT_TRUE(d.warn);

    // Unsupported is told at every play and never remembered.
    DriverCheck::SetVideoProbe(Probe({kGeForce}));
    Serve("OSX:VIDEO:DEVICE:10DE:0A29|HARDWARE_UNSUPPORTED|http://x/5\n");
    // Two rounds are needed: a warning wrongly remembered in the first would show only as a
    // cleared flag in the second.
    for (int play = 0; play < 2; ++play) {
        ASSERT_TRUE(Check(&d));
        EXPECT_TRUE(d.warn) << play;
        Shown again;
        EXPECT_TRUE(Answer(d, false, &again));
        EXPECT_TRUE(again.shown);
    }
    EXPECT_EQ(Setting(QStringLiteral("1;10DE;0A29;0.0.0.0;5")), QString());
}

TEST_F(DriverCheckPlay, TheWarningOfEachCompatibility) {
    // The closing lines are built from the running system's own version, so the expected text
    // holds on whatever machine runs the test.
    const QString system =
        QStringLiteral("\r\n\r\nOperating System: %1\r\nVideo Card: NVIDIA GeForce 9400M").arg([] {
            Kestrin::OsVersion os;
            Kestrin::GetOsVersion(&os);
            return QString::fromStdString(Kestrin::FormatOsVersion(os));
        }());
    const QString question =
        QStringLiteral(" Do you want to visit the Vexmoor support site for more information?");
    const QString product = Kestrin::GetProductName();
    // For verdict 5 the reasons choose the sentence: a driver condition (1) among them, even in
    // second place, blames the driver, while {4, 5} has none and blames the card. Verdicts 1 and 0
    // show nothing and let the game start.
    struct Case {
        int compatibility;
        std::vector<int> reasons;
        const char* message;  // null: nothing is shown
        bool question;
    } cases[] = {
        {2,
         {4},
         "We have detected that your video driver may be out of date which may cause performance issues when "
         "playing %1.",
         true},
        {3, {4}, "We have detected that your video driver may be incompatible with %1.", true},
        {4,
         {4},
         "We have detected that your video driver may be incompatible with some older video cards when "
         "playing %1.",
         true},
        {5, {4, 1}, "We have detected that your video driver is not compatible with %1.", false},
        {5, {4, 5}, "We have detected that your video card is not supported by %1.", false},
        {6,
         {2},
         "Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be "
         "poor.",
         true},
        {1, {}, nullptr, false},
        {0, {4}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compatibility);
        // The status is filled in by hand, so the wording is tested without rules or a download.
        DriverCheck::DeviceStatus d;
        d.deviceClass = 1;
        d.model = "NVIDIA GeForce 9400M";
        d.vendorId = 0x10DE;
        d.deviceId = 0x0A29;
        d.driverVersion = Quad(0, 0, 0, 0);
        d.compatibility = c.compatibility;
        d.reasonCount = int(c.reasons.size());
        for (size_t i = 0; i < c.reasons.size(); ++i) d.reasons[i] = c.reasons[i];
        d.link = "http://support.example/video";
        d.warn = true;
        Shown shown;
        EXPECT_TRUE(Answer(d, false, &shown));
        EXPECT_EQ(shown.shown, c.message != nullptr);
        if (!c.message) continue;
        const QString expected =
            QString(c.message).arg(product) + (c.question ? question : QString()) + system;
        // The label breaks the lines of the message to balance them.
        const QString text =
            QString(shown.text).replace(QRegularExpression(QStringLiteral("(?<!\\r)\\n")), " ");
        // Only line feeds without a carriage return before them were turned into spaces, so the
        // "\r\n" pairs ahead of the system lines still have to match exactly.
        EXPECT_EQ(text.toStdString(), expected.toStdString());
        EXPECT_EQ(shown.question, c.question);
    }
    // Every dialog above was declined, so no link may have been opened.
    EXPECT_EQ(Opened(), "");
    // With an empty product name both sides of the comparison would lack it and still agree.
    EXPECT_FALSE(product.isEmpty());
}

// Accepting means leaving for the support page, so PromptUser returns false and the game does not
// start, even when the link is refused. Only the http and https links of the table are expected to
// be opened.
TEST_F(DriverCheckPlay, AcceptingOpensTheLinkInsteadOfPlaying) {
    // Vendor and device stay 0, which is why the keys checked at the end contain 0000 twice.
    DriverCheck::DeviceStatus d;
    d.deviceClass = 1;
    d.model = "NVIDIA GeForce 9400M";
    d.driverVersion = Quad(0, 0, 0, 0);
    d.reasonCount = 1;
    d.reasons[0] = 4;
    struct Case {
        int compatibility;
        const char* link;
        bool accept;
        bool plays;
        const char* opened;
    } cases[] = {
        {2, "http://support.example/driver", true, false, "http://support.example/driver\n"},
        {2, "http://support.example/driver", false, true, ""},
        {5, "https://support.example/card", true, false, "https://support.example/card\n"},
        {5, "https://support.example/card", false, true, ""},
        // A link of the downloaded file that is no web page is not handed on; the user still
        // chose not to play.
        {6, "file:///etc/passwd", true, false, ""},
        {6, "vexmoor-agent://uninstall", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.accept ? " accepted" : " declined"));
        // Removes the record of opened links, so that each case sees only its own.
        std::filesystem::remove(Folder() / "opened");
        d.compatibility = c.compatibility;
        d.link = c.link;
        Shown shown;
        EXPECT_EQ(Answer(d, c.accept, &shown), c.plays);
        // Also holds for the second case with verdict 2, whose key the first has already stored:
        // PromptUser shows what it is given, and the once-only rule rests on the warn flag set by
        // the check.
        EXPECT_TRUE(shown.shown);
        EXPECT_EQ(Opened(), c.opened);
    }
    EXPECT_NE(Log().find("Refused to open file:///etc/passwd"), std::string::npos) << Log();
    // Accepted or declined, a warning is remembered; unsupported never is.
    EXPECT_EQ(Setting(QStringLiteral("1;0000;0000;0.0.0.0;2")), QStringLiteral("warned"));
    // Both cases with verdict 6 were accepted and their links refused, so this entry shows that
    // the warning is remembered regardless.
    EXPECT_EQ(Setting(QStringLiteral("1;0000;0000;0.0.0.0;6")), QStringLiteral("warned"));
    EXPECT_EQ(Setting(QStringLiteral("1;0000;0000;0.0.0.0;5")), QString());
}

TEST_F(DriverCheckPlay, TheMachinesRendererThroughEgl) {
    // The kernel's part of the probe from a stand-in folder (this machine has no display device),
    // the renderer from Mesa through EGL.
    const fs::path sys = support_.parent_path() / ("sys-" + std::to_string(::getpid()));
    // A minimal sysfs tree: one PCI device whose class 0x030000 marks a VGA display controller,
    // and one connected display output with a single mode.
    fs::create_directories(sys / "bus" / "pci" / "devices" / "0000:00:02.0");
    fs::create_directories(sys / "class" / "drm" / "card0-Virtual-1");
    WriteText(sys / "bus" / "pci" / "devices" / "0000:00:02.0" / "class", "0x030000\n");
    WriteText(sys / "bus" / "pci" / "devices" / "0000:00:02.0" / "vendor", "0x1234\n");
    WriteText(sys / "bus" / "pci" / "devices" / "0000:00:02.0" / "device", "0x1111\n");
    WriteText(sys / "bus" / "pci" / "devices" / "0000:00:02.0" / "label", "Virtual VGA\n");
    WriteText(sys / "class" / "drm" / "card0-Virtual-1" / "status", "connected\n");
    WriteText(sys / "class" / "drm" / "card0-Virtual-1" / "modes", "1280x1024\n");
    // Without a renderer there is nothing to compare. The folder is removed first because the skip
    // leaves the test at once.
    if (Vexmoor::Platform::CGL::QueryRenderers(1).empty()) {
        fs::remove_all(sys);
        GTEST_SKIP() << "no OpenGL context through EGL on this machine";
    }
    class Engine : public Kestrin::SystemCheckEngine {
    public:
        Engine() : SystemCheckEngine(nullptr) {}
        bool Evaluate() override { return false; }
    };
    DriverCheck::SetVideoProbe(
        [&sys](Kestrin::VideoHardwareInfo* info) { return Engine().GetVideoHardware(info, sys.c_str()); });
    char renderer[16];
    std::snprintf(renderer, sizeof renderer, "%X", Vexmoor::Platform::CGL::kSoftwareRendererId);
    // The renderer id is formatted from the constant in hexadecimal, the form the rule's value
    // takes, so the rule follows the constant. Vendor 1234 matches the "0x1234" in the vendor
    // file.
    Serve(std::string("OSX:VIDEO:RENDERER:1234:") + renderer +
          "|POOR_PERFORMANCE|http://support.example/soft\n");
    DriverCheck::DeviceStatus d;
    const bool checked = Check(&d);
    // Removed before the assertion, which would leave the test on failure and the folder behind.
    // The probe has run by then, inside Check.
    fs::remove_all(sys);
    ASSERT_TRUE(checked);
    EXPECT_EQ(d.rendererId, int(Vexmoor::Platform::CGL::kSoftwareRendererId));
    EXPECT_EQ(d.compatibility, 6);
    // The name comes from the device's label file, without its line end.
    EXPECT_EQ(d.model, "Virtual VGA");
    const std::string log = Log();
    EXPECT_NE(
        log.find(std::string("[HardwareAndDriverCheck] Video Device:\n\tModel: Virtual VGA\n\tVendor: 1234\n"
                             "\tDevice: 1111\n\tRenderer: ") +
                 renderer + "\n"),
        std::string::npos)
        << log;
    // Reason 5 is the renderer condition, which shows that the rule matched on the renderer and
    // not on a device id.
    EXPECT_NE(log.find("\tCompatibility: Warning (Reason: 5, Compatibility Code: 6)\n"), std::string::npos)
        << log;
}

TEST_F(DriverCheckPlay, EachWarningAsDrawn) {
    // A true result ends the test here, before any dialog is made in this process.
    if (WidgetTest::RerunOnXServer()) return;
    struct Case {
        int compatibility;
        int reason;
        const char* shot;
    } cases[] = {
        {2, 4, "DriverCheck-OutOfDate"},        {3, 4, "DriverCheck-Incompatible"},
        {4, 4, "DriverCheck-OlderCards"},       {5, 1, "DriverCheck-DriverNotCompatible"},
        {5, 4, "DriverCheck-CardNotSupported"}, {6, 2, "DriverCheck-PoorPerformance"},
    };
    // One picture for each distinct message; verdict 5 appears twice because reason 1 and reason 4
    // lead to different sentences.
    for (const Case& c : cases) {
        DriverCheck::DeviceStatus d;
        d.deviceClass = 1;
        d.model = "NVIDIA GeForce 9400M";
        d.driverVersion = Quad(0, 0, 0, 0);
        d.compatibility = c.compatibility;
        d.reasonCount = 1;
        d.reasons[0] = c.reason;
        Shown shown;
        // The answer itself is not checked here, only that a dialog came up to be saved.
        Answer(d, false, &shown, QString::fromLatin1(c.shot));
        EXPECT_TRUE(shown.shown) << c.shot;
    }
}

}  // namespace
