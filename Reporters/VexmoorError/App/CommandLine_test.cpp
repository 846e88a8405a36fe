// The reporter's command line read into a report: switches in any case, values after them, the
// report file and the attachments, the platform names, and what is skipped or dropped.
#include "Reporters/VexmoorError/App/CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Reporters/VexmoorError/Dialog/DialogController.h"
#include "Reporters/VexmoorError/Report/Report.h"

namespace {

namespace fs = std::filesystem;

// Plain copies of what a report holds after parsing, so the tests can compare values after the
// report itself is gone. Platforms are a list because the report could hold the same key more than
// once, and a duplicate should show.
struct Parsed {
    uint32_t flags = 0;
    std::string message, httpUrl, product, reopen, repair, iconPath, enteredBy;
    std::vector<std::string> platforms;
    std::vector<std::string> attachments;
    std::string logPath;
    int pid = 0, iconId = 0;
};

// Runs the whole parser on a fresh report and copies the outcome. A program name goes in front
// because argument 0 is not read, and the pointers stay valid as long as the argument vector is
// left alone.
Parsed Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "Vexmoor Error");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    CReport report;
    ParseCommandLine(int(argv.size()), argv.data(), report);
    Parsed p;
    p.flags = report.flags;
    p.message = report.Message().c_str();
    p.httpUrl = report.HttpUrl().c_str();
    p.product = report.Product().c_str();
    p.reopen = report.ReopenCmd().c_str();
    p.repair = report.RepairCmd().c_str();
    p.iconPath = report.IconPath().c_str();
    p.pid = report.pid;
    p.iconId = report.iconId;
    // There is no pair when -from was not given; enteredBy then stays empty.
    if (const CKeyValuePair* from = report.FieldPair(kFieldEnteredBy)) p.enteredBy = from->value.c_str();
    // The pairs form a linked list, and the full walk collects every pair with the platform key.
    for (const CKeyValuePair* pair = report.FirstPair(); pair; pair = pair->next)
        if (std::string(pair->key.c_str()) == "OS.Platform") p.platforms.push_back(pair->value.c_str());
    for (size_t i = 0; i < report.AttachmentCount(); ++i) p.attachments.push_back(report.Attachment(i));
    // LogPath is null when no report file was accepted, and a string can't be built from null.
    if (report.LogPath()) p.logPath = report.LogPath();
    return p;
}

// Provides two regular files and a folder, so both the accepted and the refused kind of path can
// be passed to the parser.
class ReporterCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "reporter-argsXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        log_ = root_ + "/Error.txt";
        extra_ = root_ + "/Crash.dmp";
        std::ofstream(log_) << "<Casebook.Summary> x\n";
        std::ofstream(extra_) << "dump";
        fs::create_directories(root_ + "/folder");
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string root_, log_, extra_;
};

TEST_F(ReporterCommandLineTest, Switches) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        uint32_t flags;
        std::string message;
    };
    // The flag cases show the bits adding up: -nobug is bit 1, -simple bit 2 and -nocancel bit 3,
    // so together they make 2 + 4 + 8 = 14. In the last case "-7" cancels the pending message, and
    // "-auto" is still read as a switch after it.
    const Case cases[] = {
        {"-auto", {"-auto"}, kFlagAutomatic, ""},
        {"in capitals", {"-AUTO"}, kFlagAutomatic, ""},
        {"every flag row",
         {"-Nobug", "-NOCANCEL", "-simple"},
         kFlagNoIssue | kFlagNoCancel | kFlagSimple,
         ""},
        {"a switch is never a value", {"-message", "-auto"}, kFlagAutomatic, ""},
        {"a message", {"-message", "The game needs SSE."}, 0, "The game needs SSE."},
        {"an unknown switch is ignored", {"-frobnicate", "-auto"}, kFlagAutomatic, ""},
        {"a valued switch at the end stores nothing", {"-message"}, 0, ""},
        {"a negative number is a switch too", {"-message", "-7", "-auto"}, kFlagAutomatic, ""},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.arguments);
        EXPECT_EQ(p.flags, c.flags) << c.name;
        EXPECT_EQ(p.message, c.message) << c.name;
    }
}

TEST_F(ReporterCommandLineTest, ValuedSwitches) {
    // "42x" gives 42 because the number is read up to the first character that is no digit. The
    // quotes inside the -reopen value belong to the command and have to arrive unchanged.
    const Parsed p = Parse({"-httpurl", "http://127.0.0.1:1/submit/3", "-product", "Tharvex II", "-reopen",
                            "\"/Games/Tharvex II.app\" -x", "-repair", "/r", "-iconpath", "/i.png", "-pid",
                            "42x", "-iconid", "7", "-from", "tester", "-psn_0_1234", "-message", "m"});
    EXPECT_EQ(p.httpUrl, "http://127.0.0.1:1/submit/3");
    EXPECT_EQ(p.product, "Tharvex II");
    EXPECT_EQ(p.reopen, "\"/Games/Tharvex II.app\" -x");
    EXPECT_EQ(p.repair, "/r");
    EXPECT_EQ(p.iconPath, "/i.png");
    EXPECT_EQ(p.pid, 42);
    EXPECT_EQ(p.iconId, 7);
    EXPECT_EQ(p.enteredBy, "tester");
    EXPECT_EQ(p.message, "m") << "-psn_ leaves the pending value alone";
}

TEST_F(ReporterCommandLineTest, ReportFileAndAttachments) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> attachments;
        std::string logPath;
    };
    // The first plain file becomes the report file and later ones are attachments only. A file
    // given with -attachment is listed in its place but never becomes the report file, so log_ is
    // still the log path when it comes second. In the last case the list must hold one entry,
    // however the upper-case spelling is resolved.
    const Case cases[] = {
        {"two plain files", {log_, extra_}, {log_, extra_}, log_},
        {"a folder and a missing file are not added",
         {root_ + "/folder", root_ + "/gone", log_},
         {log_},
         log_},
        {"-attachment first", {"-attachment", extra_, log_}, {extra_, log_}, log_},
        {"the same file twice", {log_, root_ + "/ERROR.TXT", log_}, {log_}, log_},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.arguments);
        EXPECT_EQ(p.attachments, c.attachments) << c.name;
        EXPECT_EQ(p.logPath, c.logPath) << c.name;
    }
}

TEST_F(ReporterCommandLineTest, PlatformNames) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> platforms;
    };
    // The first two differ from the table in letter case and come back in its spelling, while
    // "Amiga" matches no entry and passes through. Without the switch no platform pair may appear
    // at all.
    const Case cases[] = {
        {{"-platform", "xbox360"}, {"Xbox360"}},
        {{"-platform", "LINUX"}, {"Linux"}},
        {{"-platform", "Amiga"}, {"Amiga"}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.arguments).platforms, c.platforms);
}

TEST_F(ReporterCommandLineTest, PsnArgumentsInAnyCaseAreSkippedAndAnEmptyOneEndsTheList) {
    // "-PSN_0_99" is skipped, "-message" sets the pending meaning, "-Psn_1" is skipped without
    // clearing it, and "kept" becomes the message. The empty argument then ends the loop, so
    // "-auto" never sets its bit.
    const Parsed p = Parse({"-PSN_0_99", "-message", "-Psn_1", "kept", "", "-auto"});
    EXPECT_EQ(p.message, "kept");
    EXPECT_EQ(p.flags, 0u) << "nothing after the empty argument is read";
}

}  // namespace
