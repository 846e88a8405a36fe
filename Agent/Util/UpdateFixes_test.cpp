// The self-update's download grading and the installer's run-once settings fix-up.
#include <gtest/gtest.h>

#include <string>

#include "Agent/Util/DownloadGrade.h"
#include "Agent/Util/RunOnceFix.h"

namespace {

// Plays the self-updater; a test sets its two fields to choose what the downloader answers.
class FakeUpdater : public Agent::GradedUpdater {
public:
    bool GetDownloaderError(int32_t* code) override {
        // Leaves the output untouched, so a caller that ignored the false answer would see its own
        // initial value.
        if (!hasDownloader) return false;
        *code = code_;
        return true;
    }
    bool hasDownloader = true;
    int32_t code_ = 0;
};

TEST(GradeDownloadError, GradesTheCodeAndKeepsTheWorst) {
    struct Case {
        int32_t worstBefore;
        int32_t code;
        int32_t worstAfter;
        bool giveUp;
    };
    // Both sides of each range are covered: 799 and 810 around 800 to 809, 2099 and 2701 around
    // 2100 to 2700. Later rows start with a worst grade already set, and 1300 shows that the
    // answer is "at least 1200", not "equal to 1200".
    const Case cases[] = {
        {0, 0, 0, false},      {0, 799, 0, false},     {0, 800, 1100, false},   {0, 809, 1100, false},
        {0, 810, 0, false},    {0, 2099, 0, false},    {0, 2100, 1200, true},   {0, 2700, 1200, true},
        {0, 2701, 0, false},   {1100, 5, 1100, false}, {1200, 800, 1200, true}, {1100, 2500, 1200, true},
        {1300, 0, 1300, true},
    };
    for (const Case& c : cases) {
        FakeUpdater updater;
        updater.worstGrade = c.worstBefore;
        updater.code_ = c.code;
        EXPECT_EQ(Agent::GradeDownloadError(updater), c.giveUp) << c.worstBefore << " " << c.code;
        EXPECT_EQ(updater.worstGrade, c.worstAfter) << c.worstBefore << " " << c.code;
        // The code is stored even when it has no grade of its own, as with 799 or 5.
        EXPECT_EQ(updater.lastError, c.code);
    }
    // Without a downloader nothing is read or stored; the worst grade alone decides.
    FakeUpdater idle;
    idle.hasDownloader = false;
    // 2200 would mean giving up if it were read, so the false answer below shows that it was not.
    idle.code_ = 2200;
    idle.lastError = 17;
    EXPECT_FALSE(Agent::GradeDownloadError(idle));
    EXPECT_EQ(idle.lastError, 17);
    idle.worstGrade = 1200;
    EXPECT_TRUE(Agent::GradeDownloadError(idle));
}

// The faulty file as an earlier installer wrote it, written down here from its description.
std::string FaultyRunOnce() {
    // Compared with the corrected text, the locale lacks its four letters and a last line of 46
    // bytes is added: 195 - 4 + 46 = 237.
    return "SET readTOS \"-1\"\r\nSET readEULA \"-1\"\r\nSET readScanning \"-1\"\r\nSET readContest "
           "\"-1\"\r\n"
           "SET checkAddonVersion \"1\"\r\nSET locale \"\"\r\nSET playIntroMovie \"4\"\r\nSET showToolsUI "
           "\"1\"\r\n"
           "SET accounttype \"MP\"\r\nSET installerRunOnceDate \"2008-11-13 00:00:\"\r\n";
}

TEST(FixRunOnceInstallerData, ReplacesOnlyTheKnownFaultyFile) {
    const std::string faulty = FaultyRunOnce();
    // Guards the test's own text: at another length the size check would refuse it, and the digest
    // would not be tested.
    ASSERT_EQ(faulty.size(), 237u);
    std::string other = faulty;
    // The index size - 4 is the final colon; the closing quote, the carriage return and the line
    // feed follow it.
    other[other.size() - 4] = '1';  // same size, other content
    const std::string fixed =
        "SET readTOS \"-1\"\r\nSET readEULA \"-1\"\r\nSET readScanning \"-1\"\r\nSET readContest \"-1\"\r\n"
        "SET checkAddonVersion \"1\"\r\nSET locale \"itIT\"\r\nSET playIntroMovie \"4\"\r\n"
        "SET showToolsUI \"1\"\r\nSET accounttype \"MP\"\r\n";
    struct Case {
        const char* path;
        const std::string* content;
        uint64_t size;
        bool replaced;
    };
    // The second row needs both the slash conversion and the comparison without case. The fourth
    // passes the right content with a size of 236, so the size alone refuses it. The last two show
    // that the whole path must match, not its end or its beginning.
    const Case cases[] = {
        {"Cfg/RunOnce-Installer.cfg", &faulty, 237, true},
        {"cfg\\runonce-installer.CFG", &faulty, 237, true},
        {"Cfg/RunOnce-Installer.cfg", &other, 237, false},
        {"Cfg/RunOnce-Installer.cfg", &faulty, 236, false},
        {"Data/Cfg/RunOnce-Installer.cfg", &faulty, 237, false},
        {"Cfg/RunOnce-Installer.cfg.bak", &faulty, 237, false},
    };
    for (const Case& c : cases) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(c.content->data());
        // Kept so that a refused case can show that the pointer itself was not redirected.
        const uint8_t* const given = data;
        uint64_t size = c.size;
        EXPECT_EQ(Agent::FixRunOnceInstallerData(c.path, &data, &size), c.replaced) << c.path;
        if (c.replaced) {
            EXPECT_EQ(size, 195u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(size)), fixed);
        } else {
            EXPECT_EQ(data, given) << c.path;
            EXPECT_EQ(size, c.size) << c.path;
        }
    }
}

}  // namespace
