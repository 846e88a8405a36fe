/*
 * Tests the status texts, the message log and the stale folder collection against real files in a
 * temporary folder. The installer parameters, the messages and the shutdown queue are shared by
 * the whole process, so the fixture resets them around the tests. Log tests name a path through
 * the parameter, report, then read back both the file and the error message; the folder tests look
 * at the queue before running the deletion.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerMessageLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "System/Time/Clock.h"

namespace {

using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;

// Must equal the parameter number that WriteMessageLog reads, or the log tests would set a path it
// never looks at.
constexpr int kLogParameter = 6;
// 2024-05-06 07:08:09 UTC.
constexpr int64_t kMomentUnixNs = 1714979289000000000;

class MessageLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearInstallerParameters();
        GetInstallerMessages().Reset();
    }
    void TearDown() override {
        ClearInstallerParameters();
        GetInstallerMessages().Reset();
        // Empties the queue even when a test stopped early, so that the next test's count of
        // queued paths starts from zero.
        DeleteQueuedPaths();
    }
};

// Sets TZ for the scope, so a header written in local time would show.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) previous_ = old, hadOne_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (hadOne_)
            ::setenv("TZ", previous_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string previous_;
    // Tells a TZ that was unset from one that was set but empty; the first has to be removed
    // again, not set to "".
    bool hadOne_ = false;
};

}  // namespace

TEST_F(MessageLogTest, StatusTextsNameTheSeverityInSevenCharacters) {
    const struct {
        int32_t severity;
        const char* text;
    } cases[] = {
        {kSeverityOk, "SUCCESS: m"},    {kSeverityNote, "MESSAGE: m"},   {kSeverityWarning, "WARNING: m"},
        {kSeverityError, "  ERROR: m"}, {kSeverityHalted, " CANCEL: m"},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusText(InstallerStatus(c.severity, "m")), c.text);
}

TEST_F(MessageLogTest, JoinedTextsSeparateEveryStatusAfterTheFirstTextWritten) {
    const InstallerStatus a(kSeverityError, "A");
    const InstallerStatus b(kSeverityWarning, "B");
    const InstallerStatus empty(kSeverityError, "");
    const struct {
        std::vector<InstallerStatus> list;
        const char* text;
    } cases[] = {
        {{a, empty, b}, "  ERROR: A\r\n\r\nWARNING: B"},
        {{empty, a}, "  ERROR: A"},  // nothing written before A: no separator
        {{a, empty}, "  ERROR: A\r\n"},
        {{}, ""},
    };
    // In the first case the empty status adds one line break and B adds its own, which leaves a
    // blank line between the texts. In the third the empty status leaves a trailing break.
    for (const auto& c : cases) EXPECT_EQ(JoinStatusTexts(c.list), c.text);
}

TEST_F(MessageLogTest, TwoReportsAppendTwoEntriesDatedInUtc) {
    // Tokyo is nine hours ahead of UTC, so a header in local time would read 16.08.09 and not
    // 07.08.09.
    ScopedTimeZone tokyo("Asia/Tokyo");
    Vexmoor::Time::FakeClock clock(1'000'000'000, kMomentUnixNs);
    Vexmoor::Time::ScopedClockSource useClock(clock);
    TempDir dir;
    const std::string log = dir.File("Logs/messages.txt");  // neither file nor folder yet
    SetInstallerParameter(log.c_str(), kLogParameter);
    // Sets a code with no text beforehand, to show that a report replaces the text and leaves the
    // code.
    GetInstallerMessages().SetErrorMessage(2511, "");

    ReportStatus(InstallerStatus(kSeverityError, "first\r\nsecond line"));
    // 61 seconds move both the minute and the second: 07.08.09 becomes 07.09.10.
    clock.AdvanceMilliseconds(61'000);
    ReportStatuses({InstallerStatus(kSeverityWarning, "w"), InstallerStatus(kSeverityHalted, "h")});

    // The line break inside the first message passes through unchanged. Each entry opens with an
    // empty line, so the second one stands apart from the first.
    EXPECT_EQ(ReadFile(log),
              "\r\n====  Message Log 2024-05-06 07.08.09  ====\r\n  ERROR: first\r\nsecond line\r\n"
              "\r\n====  Message Log 2024-05-06 07.09.10  ====\r\nWARNING: w\r\n CANCEL: h\r\n");
    // Only the latest report is kept here, and without the final CR LF, which belongs to the log's
    // line writing.
    EXPECT_EQ(GetInstallerMessages().GetMessage(InstallerMessages::kError), "WARNING: w\r\n CANCEL: h");
    EXPECT_EQ(GetInstallerMessages().GetErrorCode(), 2511) << "the code stays";
}

TEST_F(MessageLogTest, AnExistingLogIsAppendedTo) {
    TempDir dir;
    const std::string log = dir.File("messages.txt");
    WriteFile(log, "earlier\r\n");
    SetInstallerParameter(log.c_str(), kLogParameter);
    WriteMessageLog("later");
    const std::string text = ReadFile(log);
    // rfind from position 0 is a starts-with check. The comparison stops before the date because
    // this test runs without the fake clock.
    EXPECT_EQ(text.rfind("earlier\r\n\r\n====  Message Log ", 0), 0u) << text;
    // Seven characters: the five of "later" and the CR LF.
    EXPECT_EQ(text.substr(text.size() - 7), "later\r\n");
}

TEST_F(MessageLogTest, WithoutALogOnlyTheErrorMessageIsSet) {
    TempDir dir;
    // SetUp cleared the parameters, so the log name is empty and only the error message changes.
    ReportStatus(InstallerStatus(kSeverityError, "E"));
    EXPECT_EQ(GetInstallerMessages().GetMessage(InstallerMessages::kError), "  ERROR: E");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    // A status without a message changes nothing at all.
    ReportStatus(InstallerStatus(kSeverityError, ""));
    EXPECT_EQ(GetInstallerMessages().GetMessage(InstallerMessages::kError), "  ERROR: E");
}

TEST_F(MessageLogTest, AnUnwritableLogLosesTheEntrySilently) {
    TempDir dir;
    const std::string folder = dir.File("a folder");  // a log path that names a folder
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    SetInstallerParameter(folder.c_str(), kLogParameter);
    // Neither Open nor Create can turn a folder into a log file, so the entry is dropped, yet the
    // error message below is still set.
    ReportStatus(InstallerStatus(kSeverityError, "E"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(GetInstallerMessages().GetMessage(InstallerMessages::kError), "  ERROR: E");
}

TEST_F(MessageLogTest, StaleBootstrapFoldersAreQueuedContentsFirstAndTheAgentsOwnStays) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string root = dir.Path() + "/";
    const std::string prefix = root + kBootstrapFolderPrefix;
    const std::string own = prefix + "1111/";
    fs::create_directories(own + "Agent.app/Contents");
    WriteFile(own + "Agent.app/Contents/Info.plist", "x");
    fs::create_directories(prefix + "2222/sub");
    WriteFile(prefix + "2222/a", "a");
    WriteFile(prefix + "2222/sub/b", "b");
    // The name decides, not the type: a plain file with the prefix is queued like a folder.
    WriteFile(prefix + "3333", "a stale file");
    // Near misses of the name form stay.
    fs::create_directories(root + "x" + kBootstrapFolderPrefix + "4444");
    // This name is the prefix alone with nothing after it, so it is passed over; the queue size
    // check below would show it.
    fs::create_directories(root + "Vexmoor Installer Bootstrap - ");
    // A link goes as a link: what it points to stays.
    fs::create_directories(root + "elsewhere");
    WriteFile(root + "elsewhere/kept", "k");
    fs::create_directory_symlink(root + "elsewhere", prefix + "5555");
    // Another user's folder stays.
    fs::create_directories(prefix + "6666");
    // Giving a folder to another user takes superuser rights, so under an ordinary account the
    // test ends here.
    ASSERT_EQ(::chown((prefix + "6666").c_str(), 65534, 65534), 0);
    // A sibling whose name merely begins like the Agent's own is stale all the same.
    fs::create_directories(prefix + "11");

    CollectStaleBootstrapFolders(own);
    const std::vector<std::string> queued = GetQueuedPaths();
    // Gives the position in the queue, or the queue's size when the path is absent; the checks
    // below therefore compare with that size.
    auto at = [&queued](const std::string& path) {
        return std::find(queued.begin(), queued.end(), path) - queued.begin();
    };
    const std::vector<std::string> expected = {prefix + "2222/a", prefix + "2222/sub/b", prefix + "2222/sub",
                                               prefix + "2222",   prefix + "3333",       prefix + "5555",
                                               prefix + "11"};
    // With equal sizes and each expected path found, nothing else can have been queued.
    EXPECT_EQ(queued.size(), expected.size());
    for (const std::string& path : expected) EXPECT_LT(at(path), ptrdiff_t(queued.size())) << path;
    // Only contents before their folder is checked, since the order among siblings depends on the
    // enumeration.
    EXPECT_LT(at(prefix + "2222/sub/b"), at(prefix + "2222/sub"));
    EXPECT_LT(at(prefix + "2222/sub"), at(prefix + "2222"));
    EXPECT_LT(at(prefix + "2222/a"), at(prefix + "2222"));

    DeleteQueuedPaths();
    EXPECT_TRUE(GetQueuedPaths().empty());
    // symlink_status examines the link itself, so the entry ending in "5555" is checked and not
    // the folder it points to.
    for (const std::string& gone : expected)
        EXPECT_EQ(fs::symlink_status(gone).type(), fs::file_type::not_found) << gone;
    EXPECT_TRUE(fs::exists(own + "Agent.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(root + "elsewhere/kept"));
    EXPECT_TRUE(fs::exists(prefix + "6666"));
    EXPECT_TRUE(fs::exists(root + "x" + kBootstrapFolderPrefix + "4444"));
}

TEST_F(MessageLogTest, OutsideABootstrapFolderNothingIsCollected) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path() + "/" + kBootstrapFolderPrefix + "2222");
    // A folder with the prefix lies right beside "Agent/", but the Agent's own path does not
    // contain the prefix, so the walk never starts.
    CollectStaleBootstrapFolders(dir.Path() + "/Agent/");
    EXPECT_TRUE(GetQueuedPaths().empty());
}
