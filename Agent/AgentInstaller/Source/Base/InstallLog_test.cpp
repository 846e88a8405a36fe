/*
 * Runs the process-wide install log through whole installs in temporary folders and compares the
 * page left on disk, byte for byte where templates are used. The fixture points the installer data
 * and the install folder at two temporary directories; its helpers write the templates and carry
 * out one install from path lookup to clearing. Other tests call the log directly to check refused
 * names, halts, failed writes, severities and concurrent lines. The last test needs no fixture and
 * covers the lookup of data files.
 */
#include "Agent/AgentInstaller/Source/Base/InstallLog.h"

#include <gtest/gtest.h>

#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"

using namespace script_test;
using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;

namespace {

class InstallLogTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        saved_ = GetInstallerDataFolders();
        // The folders are shared by the whole process, so the previous ones are saved first. The
        // empty third field leaves the lookup no temporary folder to search.
        SetInstallerDataFolders({data_.Path() + "/", "English", ""});
        GetInstallerState().installFolder = install_.Path();
        // The backslash is deliberate: the log path must come back in slash form, as LogPath()
        // spells it.
        GetInstallerProductData().Set("LogFileName", "Logs\\Install Log");
        GetInstallerProductData().Set("DisplayProductName", "Product");
    }
    void TearDown() override {
        SetInstallerDataFolders(saved_);
        ScriptTest::TearDown();
    }
    void WriteTemplates() {
        Vexmoor::File::CreateDirectory((data_.Path() + "/English/InstallLogTemplate").c_str(), true, false);
        const char* names[] = {"BaseHeader", "EntryStartToTitle", "EntryTitleToContent", "EntryContentToEnd",
                               "BaseFooter"};
        // The order must match `names`, as texts[i] goes into the file names[i]. The title lands
        // between "[E:" and "]", the collected lines between "]" and "[/E]", so the position of
        // every piece shows in the finished page.
        const char* texts[] = {"[HEAD]\n", "[E:", "]\n", "[/E]\n", "[FOOT]\n"};
        for (int i = 0; i < 5; ++i)
            WriteFile(data_.Path() + "/English/InstallLogTemplate/" + names[i] + ".html", texts[i]);
    }
    // One install: prepare, lines, write, clear.
    void Install(const std::vector<std::string>& lines, const std::string& title) {
        GetInstallerProductData().Set("DisplayProductName", title.c_str());
        InstallLog& log = GetInstallLog();
        const std::string path = log.GetLogFilePath();
        // A failed ASSERT returns from this helper only; the test that called it carries on.
        ASSERT_FALSE(path.empty());
        log.Prepare(path);
        for (const auto& line : lines) log.Write(line);
        ASSERT_FALSE(log.WriteHtml(path).IsFailure());
        // Clearing forgets the page and templates, so a second Install in the same test must take
        // the earlier entry from the file on disk and not from memory.
        log.Clear();
    }
    std::string LogPath() const { return install_.Path() + "/Logs/Install Log.html"; }

    TempDir data_;
    TempDir install_;
    InstallerDataFolders saved_;
};

TEST_F(InstallLogTest, TemplatesAreUsedByteForByteAndNewerEntriesComeFirst) {
    WriteTemplates();
    EXPECT_EQ(GetInstallLog().GetLogFilePath(), LogPath());
    Install({"first <a> \"b\""}, "One");
    Install({"second"}, "Two");
    // The header and footer appear once although two installs wrote the page, and "Two" stands
    // before "One". The templates keep their bare LF, while each logged line ends in CR LF and has
    // its markup characters escaped.
    EXPECT_EQ(ReadFile(LogPath()),
              "[HEAD]\n[E:Two]\nsecond\r\n[/E]\n[E:One]\nfirst &lt;a&gt; &quot;b&quot;\r\n[/E]\n[FOOT]\n");
}

TEST_F(InstallLogTest, MissingTemplatesGiveTheBuiltInPageTitledWithTheFileName) {
    Install({"line"}, "Product");
    const std::string page = ReadFile(LogPath());
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(page.rfind("<html>\r\n<head>\r\n", 0), 0u);
    // The page title is the log's file name without folder and extension; the entry's heading
    // below it is the product's display name.
    EXPECT_NE(page.find("<title>Install Log</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h2>Product</h2>\r\n<pre>\r\nline\r\n</pre>\r\n</body>\r\n</html>\r\n"),
              std::string::npos);
}

TEST_F(InstallLogTest, ForeignOrOversizedLogsStartAfresh) {
    WriteTemplates();
    Vexmoor::File::CreateDirectory((install_.Path() + "/Logs").c_str(), true, false);
    const std::string page = "[HEAD]\n[E:Old]\nold\r\n[/E]\n[FOOT]\n";
    struct Case {
        const char* what;
        std::string existing;
        bool kept;
    };
    // The last case has the right header and footer, so its size alone decides: 300000 characters
    // plus 7 bytes each for "[HEAD]\n" and "[FOOT]\n" make 300014, above kMaximumLogSize, which is
    // 262143.
    const Case cases[] = {
        {"one of ours", page, true},
        {"foreign", "<html>something else</html>", false},
        {"300000 bytes", "[HEAD]\n" + std::string(300000, 'x') + "[FOOT]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the page left by the one before, so the cases do not depend on
        // their order.
        WriteFile(LogPath(), c.existing);
        Install({"new"}, "New");
        const std::string fresh = "[HEAD]\n[E:New]\nnew\r\n[/E]\n";
        EXPECT_EQ(ReadFile(LogPath()), fresh + (c.kept ? "[E:Old]\nold\r\n[/E]\n" : "") + "[FOOT]\n");
    }
}

TEST_F(InstallLogTest, ALogNameOutsideTheInstallFolderWritesNothing) {
    GetInstallerProductData().Set("LogFileName", "..\\..\\outside");
    InstallerStatus refusal;
    EXPECT_EQ(GetInstallLog().GetLogFilePath(&refusal), "");
    EXPECT_EQ(refusal.Severity(), kSeverityWarning);
    EXPECT_NE(refusal.Message().find("does not lie inside the install folder"), std::string::npos);
    // A ".." is no reason for refusal in itself. This name steps out of Logs but still ends inside
    // the install folder, and the path comes back with the detour removed.
    GetInstallerProductData().Set("LogFileName", "Logs\\..\\Install Log");
    EXPECT_EQ(GetInstallLog().GetLogFilePath(), install_.Path() + "/Install Log.html");
    // Both the base and the working value are removed, so that the last lookup finds no name at
    // all.
    GetInstallerProductData().RemoveBase("LogFileName");
    GetInstallerProductData().RemoveWorking("LogFileName");
    EXPECT_EQ(GetInstallLog().GetLogFilePath(), "");
}

TEST_F(InstallLogTest, AHaltWritesNothingAndAFailedWriteKeepsTheOldLog) {
    Install({"kept"}, "Old");
    const std::string before = ReadFile(LogPath());
    GetInstallerHost().RequestHalt();
    GetInstallLog().Prepare(LogPath());
    GetInstallLog().Write("lost");
    // A halt is not reported as a failure; that nothing was written shows only in the unchanged
    // file.
    EXPECT_FALSE(GetInstallLog().WriteHtml(LogPath()).IsFailure());
    EXPECT_EQ(ReadFile(LogPath()), before);
    // The halt has to be withdrawn first, or the next WriteHtml would do nothing and report no
    // failure, and the failed write would go untested.
    GetInstallerHost().Reset();
    // The page cannot be written beside the old one: the old one stays whole.
    Vexmoor::File::CreateDirectory((LogPath() + ".new").c_str(), true, false);
    // With an entry inside it, the directory at the ".new" name can be neither opened for writing
    // as a file nor removed by a plain rmdir, so the new page has no place to go.
    Vexmoor::File::CreateDirectory((LogPath() + ".new/x").c_str(), true, false);
    EXPECT_TRUE(GetInstallLog().WriteHtml(LogPath()).IsFailure());
    EXPECT_EQ(ReadFile(LogPath()), before);
}

TEST_F(InstallLogTest, StatusesAreLoggedBySeverity) {
    InstallLog& log = GetInstallLog();
    log.LogStatus(InstallerStatus::Warning("w"));
    log.LogStatus(InstallerStatus::Error("e"));
    log.LogStatus(InstallerStatus::Halt("h"));
    log.LogStatus(InstallerStatus(kSeverityNote, ""));
    // The expected prefixes go through the same localisation call, so the test holds in whatever
    // language is loaded. The halt message has no prefix, and the empty note adds not even a line
    // end.
    EXPECT_EQ(log.Text(), InstallerUtil::FormatLocalized("{Warning}: %s", "w") + "\r\n" +
                              InstallerUtil::FormatLocalized("{Error}: %s", "e") + "\r\nh\r\n");
}

TEST_F(InstallLogTest, LinesFromEightThreadsStayWhole) {
    std::vector<std::thread> threads;
    // The thread's number is captured by copy, because the loop variable changes while the threads
    // are running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                GetInstallLog().Write("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    const std::string text = GetInstallLog().Text();
    size_t lines = 0;
    // Takes the text apart at each CR LF. A line torn by another thread would lose its start, its
    // middle or its end, or upset the total of 8 times 500 lines.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
        EXPECT_NE(line.find(" line "), std::string::npos) << line;
        at = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 4000u);
}

TEST(InstallerDataFilesTest, LanguageFolderFirstAndTheTemporaryFolderLast) {
    const InstallerDataFolders saved = GetInstallerDataFolders();
    TempDir app, temp;
    // "t.html" will exist only in the temporary folder's language subfolder and "a.html" only
    // directly in the application folder, so each result shows which step of the search answered.
    SetInstallerDataFolders({app.Path() + "/", "English", temp.Path() + "/"});
    Vexmoor::File::CreateDirectory((temp.Path() + "/English").c_str(), true, false);
    WriteFile(temp.Path() + "/English/t.html", "t");
    WriteFile(app.Path() + "/a.html", "a");
    EXPECT_EQ(LocateInstallerDataFile("t.html", {}, true), temp.Path() + "/English/t.html");
    EXPECT_EQ(LocateInstallerDataFile("t.html", InstallerStatus::Error("e"), true), "");
    EXPECT_EQ(LocateInstallerDataFile("t.html", {}, false), "t.html");
    // The error status does not matter here, since the application folder is searched before the
    // status is looked at.
    EXPECT_EQ(LocateInstallerDataFile("a.html", InstallerStatus::Error("e"), true), app.Path() + "/a.html");
    EXPECT_EQ(LocateInstallerDataFile("none.html", {}, true), "none.html");
    // No fixture restores the folders here. The checks above are all EXPECTs, so a failing one
    // does not skip this line.
    SetInstallerDataFolders(saved);
}

}  // namespace
