// Vexmoor Error as the game starts it, as a program of its own: a tagged report file laid out as
// the game writes it, sent at once with -auto and no window to the issue-service stand-in, the
// package's document and attachments read back with an independent zip reader, and the report's ID
// in the system log. Then the Bug dialog on a virtual X server, where xdotool types a summary,
// chooses a priority from its pop-up and presses Send as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "IssueReceiver.h"
#include "UploadedPackage.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::Publisher::IssueReceiver;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A name/value pair of the issue document's metadata.
std::string PairValue(const std::string& document, const std::string& name) {
    const std::regex pair("<Name>" + name + "</Name>\\s*<Value>([^<]*)</Value>");
    std::smatch match;
    return std::regex_search(document, match, pair) ? match[1].str() : "<missing>";
}

class VexmoorErrorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-error-e2eXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ + "/home");
        fs::create_directories(root_ + "/run");
        fs::permissions(root_ + "/run", fs::perms::owner_all);
        // The report folder the game makes: the tagged file beside a file it attaches.
        fs::create_directories(root_ + "/Errors");
        report_ = root_ + "/Errors/2026-12-28 07.00.00 Error.txt";
        std::ofstream(report_, std::ios::binary)
            << "Executable:             Tharvex II\r\n"
               "Version:                2.0.1.3\r\n"
               "\r\n"
               "<Casebook.ProjectId>    3\r\n"
               "<Casebook.IssueType>    Exception\r\n"
               "<Casebook.Platform>     Mac\r\n"
               "<Casebook.Priority>     3 - Medium\r\n"
               "<Casebook.Assignments>  .Mac Team\r\n"
               "<Casebook.Summary>      Out of memory (1,048,576 bytes)\r\n"
               "<ErrorType>             Out of memory\r\n"
               "--------------------------------------------------------------------------------\r\n"
               "<Casebook.Assertion:>\r\n"
               "\r\n"
               "Out of memory\r\n"
               "<:Casebook.Assertion>\r\n";
        variables_ = root_ + "/Errors/ Variables.txt";
        std::ofstream(variables_) << "gxWindowMode 1\n";
    }
    void TearDown() override { fs::remove_all(root_); }
    // The program's environment: a home of its own, no display unless under Xvfb.
    std::string Environment() const {
        return "env -u DISPLAY -u QT_QPA_PLATFORM HOME='" + root_ + "/home' XDG_RUNTIME_DIR='" + root_ +
               "/run' XDG_CONFIG_HOME='" + root_ + "/home/.config' ";
    }
    std::string Program(const std::string& bundle = VEXMOOR_ERROR_BUNDLE) const {
        return "'" + bundle + "/Contents/MacOS/Vexmoor Error'";
    }
    std::string root_, report_, variables_;
};

TEST_F(VexmoorErrorEndToEnd, AnAutomaticReportArrivesWithoutAWindow) {
    IssueReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    const std::string command = Environment() + "timeout 300 " + Program() + " '" + report_ +
                                "' -attachment '" + variables_ + "' -auto -httpurl '" +
                                receiver.Url("/submit/3") + "' -product 'Tharvex II' > '" + root_ +
                                "/out.log' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadAll(root_ + "/out.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    const std::vector<IssueReceiver::Request> requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 1u) << "one POST";
    EXPECT_EQ(requests[0].requestLine, "POST /submit/3 HTTP/1.1");
    const std::string zipPath = root_ + "/received.zip";
    std::ofstream(zipPath, std::ios::binary) << Vexmoor::Publisher::UploadedPart(requests[0].body);
    const std::map<std::string, std::string> entries = Vexmoor::Publisher::ZipFileEntries(zipPath);
    ASSERT_EQ(entries.count("ReportedIssue.xml"), 1u) << requests[0].body.substr(0, 300);
    const std::string document = entries.at("ReportedIssue.xml");

    // The file's fields.
    EXPECT_NE(document.find("<Summary>Out of memory (1,048,576 bytes)</Summary>"), std::string::npos)
        << document;
    EXPECT_NE(document.find("<IssueType>Exception</IssueType>"), std::string::npos);
    EXPECT_NE(document.find("<ProjectId>3</ProjectId>"), std::string::npos);
    // The computer's facts.
    EXPECT_EQ(PairValue(document, "VexmoorError.Version"), "1.4.4");
    EXPECT_EQ(PairValue(document, "OS.Platform"), "Mac");
    EXPECT_EQ(PairValue(document, "OS.Bits"), "64");
    EXPECT_EQ(PairValue(document, "Mem.Physical").find_first_not_of("0123456789"), std::string::npos);
    for (const char* name : {"OS.Family", "OS.Build", "Mem.Grouping", "User.UUID", "Report.UUID"})
        EXPECT_NE(PairValue(document, name), "<missing>") << name;
    const std::string uuid = PairValue(document, "Report.UUID");
    EXPECT_TRUE(
        std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << uuid;

    // The attachments: the report file, the game's file and the three automatic ones.
    std::vector<std::string> names;
    for (const auto& [name, data] : entries) names.push_back(name);
    const auto has = [&](const std::string& pattern) {
        for (const std::string& name : names)
            if (std::regex_search(name, std::regex(pattern))) return true;
        return false;
    };
    EXPECT_TRUE(has("Error\\.txt$")) << ::testing::PrintToString(names);
    EXPECT_TRUE(has("Variables\\.txt$")) << ::testing::PrintToString(names);
    EXPECT_TRUE(has("SystemLog.*\\.txt$")) << ::testing::PrintToString(names);
    EXPECT_TRUE(has("KernelLog.*\\.txt$")) << ::testing::PrintToString(names);
    EXPECT_TRUE(has("SystemProfile_.{8}\\.txt$")) << ::testing::PrintToString(names);

    // The system log.
    EXPECT_NE(output.find("Vexmoor Error Report ID: " + uuid), std::string::npos) << output;
    // The temporary files are gone with the program.
    for (const auto& entry : fs::recursive_directory_iterator(root_ + "/run"))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// Each row of the switch table, on the program's command line beside an automatic report: the
// program runs to its end and sends (nothing with -nobug), and a switch's value shows where the
// report carries it.
TEST_F(VexmoorErrorEndToEnd, EverySwitchOfTheTableWorksOnTheProgramsCommandLine) {
    const std::string extra = root_ + "/Errors/extra.txt";
    std::ofstream(extra) << "extra file\n";
    fs::create_directories(root_ + "/fields");
    struct Row {
        std::string arguments;
        bool sends;
        std::string inDocument;  // empty: nothing to look for
        std::string entry;       // an entry of the package, empty: none to look for
    } const rows[] = {
        {"-attachment '" + extra + "'", true, "", "extra.txt"},
        {"-AUTO", true, "", ""},
        {"-from 'Ada Player'", true, "<ReportedBy>Ada Player</ReportedBy>", ""},
        {"-httpurl '" + std::string("http://127.0.0.1:9/unused") + "'", false, "", ""},
        {"-iconid 7", true, "", ""},
        {"-iconpath '" + root_ + "/none.icns'", true, "", ""},
        {"-locale frFR", true, "", ""},
        {"-message 'The game stopped'", true, "", ""},
        {"-nobug", false, "", ""},
        {"-nocancel", true, "", ""},
        {"-pid 4242", true, "", ""},
        {"-platform xbox360", true, "<Name>OS.Platform</Name>\r\n\t\t<Value>Xbox360</Value>", ""},
        {"-platform Linux", true, "<Name>OS.Platform</Name>\r\n\t\t<Value>Linux</Value>", ""},
        {"-product 'Tharvex II'", true, "", ""},
        {"-reopen '/bin/true'", true, "", ""},
        {"-repair '/bin/true'", true, "", ""},
        {"-simple", true, "", ""},
        {"-casebookfields '" + root_ + "/fields'", true, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        IssueReceiver receiver;
        ASSERT_NE(receiver.Port(), 0);
        // -httpurl's own row names a server that is not there; the others name the stand-in.
        const bool ownUrl = row.arguments.rfind("-httpurl", 0) == 0;
        const std::string command = Environment() + "timeout 300 " + Program() + " '" + report_ + "' " +
                                    (ownUrl ? "" : "-httpurl '" + receiver.Url("/submit/3") + "' ") +
                                    row.arguments + " -auto > '" + root_ + "/out.log' 2>&1";
        const int status = std::system(command.c_str());
        const std::string output = ReadAll(root_ + "/out.log");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << output;
        const auto requests = receiver.Requests();
        ASSERT_EQ(requests.size(), row.sends ? 1u : 0u) << output;
        if (!row.sends) continue;
        const std::string zipPath = root_ + "/received.zip";
        std::ofstream(zipPath, std::ios::binary) << Vexmoor::Publisher::UploadedPart(requests[0].body);
        const std::map<std::string, std::string> entries = Vexmoor::Publisher::ZipFileEntries(zipPath);
        ASSERT_EQ(entries.count("ReportedIssue.xml"), 1u);
        EXPECT_TRUE(Vexmoor::Publisher::WellFormedXml(entries.at("ReportedIssue.xml")));
        if (!row.inDocument.empty()) {
            EXPECT_NE(entries.at("ReportedIssue.xml").find(row.inDocument), std::string::npos)
                << entries.at("ReportedIssue.xml");
        }
        if (!row.entry.empty()) {
            bool found = false;
            for (const auto& [name, data] : entries)
                found = found || name.find(row.entry) != std::string::npos;
            EXPECT_TRUE(found) << row.entry;
        }
    }
}

TEST_F(VexmoorErrorEndToEnd, AUserTypesASummaryChoosesAPriorityInTheBugDialogAndSendsIt) {
    if (::access(XVFB_RUN_PROGRAM, X_OK) != 0 || std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    IssueReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    // The maker's own network: the check host answers with a private address; a bug report.
    const std::string bundle = root_ + "/Vexmoor Error.app";
    fs::copy(VEXMOOR_ERROR_BUNDLE, bundle, fs::copy_options::recursive);
    // The project's field lists travel beside the bundle.
    fs::copy(fs::path(VEXMOOR_ERROR_BUNDLE).parent_path() / "CasebookFields", root_ + "/CasebookFields",
             fs::copy_options::recursive);
    std::string plist = ReadAll(bundle + "/Contents/Info.plist");
    plist = std::regex_replace(plist, std::regex("(<key>InternalCheckHost</key>\\s*<string>)[^<]*"),
                               "$0110.1.2.3");
    std::ofstream(bundle + "/Contents/Info.plist") << plist;
    std::string text = ReadAll(report_);
    text = std::regex_replace(text, std::regex("Exception"), "Bug");
    text = std::regex_replace(text, std::regex("<Casebook.Summary>[^\r]*"), "<Casebook.Summary>");
    // Keys that are no XML names, as a game may write them: left out, the package still well-formed.
    text = std::regex_replace(text, std::regex("<ErrorType>"),
                              "<Casebook.9x>           odd\r\n<Casebook.>  none\r\n<ErrorType>");
    std::ofstream(report_, std::ios::binary) << text;

    const std::string script = root_ + "/user.sh";
    std::ofstream(script)
        << "set -e\n"
        // In the sanitizer build: Qt's X plug-ins are unloaded at exit, and what they keep shows
        // as lost in an unknown module.
        << "ASAN_OPTIONS=detect_leaks=0 " << Program(bundle) << " '" << report_ << "' -httpurl '"
        << receiver.Url("/submit/3") << "' -product 'Tharvex II' > '" << root_ << "/out.log' 2>&1 &\n"
        << "reporter=$!\n"
        << "window=$(xdotool search --sync --onlyvisible --name 'Tharvex II - Bug' | head -n 1)\n"
        << "xdotool windowfocus --sync \"$window\"\n"
        << "xdotool type --delay 20 'Bridge flickers at night'\n"
        // To the priority pop-up (after the two text views and the module pop-up), its list
        // opened, "1 - Critical" chosen two rows up from the report's own value, the list closed.
        << "xdotool key Tab Tab Tab Tab space\n"
        << "windows() { xdotool search --onlyvisible --pid $reporter 2>/dev/null | wc -l; }\n"
        << "i=0; while [ \"$(windows)\" -lt 2 ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done\n"
        << "[ \"$(windows)\" -ge 2 ]\n"
        << "xdotool key Up Up Return\n"
        << "i=0; while [ \"$(windows)\" -gt 1 ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done\n"
        << "[ \"$(windows)\" -eq 1 ]\n"
        << "xdotool key Return\n"
        << "wait $reporter\n"
        << "echo ended > '" << root_ << "/ended'\n";
    const std::string command = Environment() + XVFB_RUN_PROGRAM +
                                " -a -s '-screen 0 1280x1024x24' timeout 300 sh '" + script + "' > '" +
                                root_ + "/user.log' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << ReadAll(root_ + "/user.log") << ReadAll(root_ + "/out.log");
    ASSERT_TRUE(receiver.WaitForRequests(1)) << ReadAll(root_ + "/out.log");
    const std::string zipPath = root_ + "/received.zip";
    std::ofstream(zipPath, std::ios::binary) << Vexmoor::Publisher::UploadedPart(receiver.Requests()[0].body);
    const std::map<std::string, std::string> entries = Vexmoor::Publisher::ZipFileEntries(zipPath);
    ASSERT_EQ(entries.count("ReportedIssue.xml"), 1u);
    EXPECT_NE(entries.at("ReportedIssue.xml").find("<Summary>[Mac] Bridge flickers at night</Summary>"),
              std::string::npos)
        << entries.at("ReportedIssue.xml");
    EXPECT_TRUE(Vexmoor::Publisher::WellFormedXml(entries.at("ReportedIssue.xml")))
        << entries.at("ReportedIssue.xml");
    // The priority pop-up offered the project's list, and the value the user chose was sent.
    EXPECT_NE(entries.at("ReportedIssue.xml").find("<Priority>1 - Critical</Priority>"), std::string::npos)
        << entries.at("ReportedIssue.xml");
    EXPECT_EQ(ReadAll(root_ + "/ended"), "ended\n") << "the reporter ended after sending";
}

}  // namespace
