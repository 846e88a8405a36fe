// The installation form's checks over forms fed as request bodies, with the machine's facts put
// in place by the test: game folder, languages, installer data, licence and minimum specification.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Agent/Log/LogFolder.h"
#include "Agent/Products/InstallPlatform.h"
#include "Agent/Products/InstallerHandshaking.h"

namespace {

namespace fs = std::filesystem;
using Agent::InstallerHandshaking;

::Json::Object Parse(const std::string& text) {
    ::Json::Element element;
    // A body that does not parse fails the test but does not stop it, so the caller still goes on
    // with whatever the element holds.
    EXPECT_TRUE(::Json::Parse(text, element)) << text;
    return element.AsObject();
}

// The platform callbacks capture the fixture and read its members at call time, so a test changes
// free_, hz_ or cores_ between two forms and the next form sees the new machine.
class InstallChecksTest : public testing::Test {
protected:
    InstallChecksTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "installchecksXXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the writable data(). temp_ is set only
        // when the folder was really created.
        if (mkdtemp(pattern.data()) != nullptr) temp_ = pattern;
        Agent::InstallPlatform platform;
        platform.isOnRemovableMedia = [](const std::string&) { return false; };
        platform.freeSpace = [this](const std::string& folder) {
            measured_ = folder;
            return free_;
        };
        // 4096 MiB is 2^32 bytes, one more than 32 bits can hold, so the value is widened before
        // the shift.
        platform.physicalMemory = [] { return uint64_t(4096) << 20; };
        platform.cpuFrequency = [this] { return hz_; };
        platform.cpuCount = [this] { return cores_; };
        platform.osVersion = [] { return Vexmoor::System::OSVersion{10, 6, 8, 0, 0, 0}; };
        Agent::SetInstallPlatform(platform);
    }
    ~InstallChecksTest() override {
        // The installed callbacks hold a pointer to this fixture and must be gone before its
        // members are.
        Agent::ResetInstallPlatform();
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        fs::remove_all(temp_, ignored);
    }

    // A form with its game folder set (and required_space when given).
    InstallerHandshaking GameDir(const std::string& folder, int64_t requiredSpace) {
        InstallerHandshaking form;
        form.SetUid("checks");
        ::Json::Object gameDir;
        gameDir["game_dir"] = ::Json::Element(folder);
        // A negative size leaves the key out altogether, which the checks treat differently from
        // any size that is given.
        if (requiredSpace >= 0) gameDir["required_space"] = ::Json::Element(requiredSpace);
        ::Json::Object sections;
        sections["game_dir"] = ::Json::Element(std::move(gameDir));
        ::Json::Object body;
        body["form"] = ::Json::Element(std::move(sections));
        // The checks have run by the time this returns: tests read measured_ straight after
        // GameDir, before asking the form for an error.
        EXPECT_TRUE(form.ReadRequest(body));
        return form;
    }

    AgentTest::ScopedLogFolder logs_;
    std::string temp_;
    std::string measured_;
    // 2^40 bytes, far above the sizes the tests require, so space fails a form only where a test
    // lowers it.
    uint64_t free_ = uint64_t(1) << 40;
    uint64_t hz_ = 2000000000;
    uint32_t cores_ = 4;
};

TEST_F(InstallChecksTest, GameFolderPaths) {
    struct Case {
        std::string folder;
        int64_t requiredSpace;  // -1: none given
        int32_t error;
    };
    // The prefix has 8 characters, so 8 + 1016 gives 1024, the shortest length refused here. The
    // path also lies under /System, which alone gives 804; expecting 808 shows that the length
    // decides first. The case built from 'b' characters fills up to exactly 1023 and passes.
    const std::string longPath = "/System/" + std::string(1016, 'a');
    ASSERT_EQ(longPath.size(), 1024u);
    const Case cases[] = {
        {"", 100, 703},
        {"", -1, 703},
        {"/System/x", 100, 804},
        {"/system/x", 100, 804},
        // Without a size the path is tested all the same: such folders must not reach the installer.
        {"/System/x", -1, 804},
        {"relative/folder", 100, 800},
        {"relative/folder", -1, 800},
        {temp_ + "/bad<name", 100, 800},
        {temp_ + "/bad%name", -1, 800},
        {longPath, 100, 808},
        {temp_ + "/" + std::string(1023 - temp_.size() - 1, 'b'), 100, 0},
        // Folders that may never hold a product.
        {"/", 100, 804},
        {"/usr/local/Game", 100, 804},
        {temp_ + "/Games/New", 100, 0},
        {temp_ + "/Games/New", -1, 0},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters so that the 1024-character path does not flood a failure message.
        SCOPED_TRACE(c.folder.substr(0, 40) + " " + std::to_string(c.requiredSpace));
        InstallerHandshaking form = GameDir(c.folder, c.requiredSpace);
        EXPECT_EQ(form.GetGameDirError(), c.error);
    }
}

TEST_F(InstallChecksTest, FreeSpaceIsMeasuredAtTheNearestExistingFolder) {
    fs::create_directories(temp_ + "/Data");
    // Neither New nor Deeper exists, so the search climbs two levels to Data, and the folder is
    // handed over with a trailing slash.
    InstallerHandshaking deeper = GameDir(temp_ + "/Data/New/Deeper", 1000);
    EXPECT_EQ(measured_, temp_ + "/Data/");
    EXPECT_EQ(deeper.GetGameDirError(), 0);

    InstallerHandshaking existing = GameDir(temp_ + "/Data/", 1000);
    EXPECT_EQ(measured_, temp_ + "/Data/");

    // One byte short of the 1000 required gives 801, while exactly 1000 passes below: the free
    // space may equal the requirement.
    free_ = 999;
    InstallerHandshaking full = GameDir(temp_ + "/Data/New", 1000);
    EXPECT_EQ(full.GetGameDirError(), 801);
    free_ = 1000;
    EXPECT_EQ(GameDir(temp_ + "/Data/New", 1000).GetGameDirError(), 0);
    // No size given: the space is not asked for.
    measured_.clear();
    free_ = 0;
    // Even with no free space at all the form passes, and the cleared measured_ shows that the
    // callback was not called.
    EXPECT_EQ(GameDir(temp_ + "/Data/New", -1).GetGameDirError(), 0);
    EXPECT_EQ(measured_, "");
}

TEST_F(InstallChecksTest, FolderWithoutWriteAccessPassesWithAWarning) {
    const std::string folder = temp_ + "/ReadOnly";
    fs::create_directories(folder);
    // mkdtemp makes the folder accessible to its owner only. Without read and search rights for
    // others, the child could not reach ReadOnly at all and the test would not be about write
    // access.
    fs::permissions(temp_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // As root every folder is writable: the ordinary user's view is taken in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 90 tells a failure to switch user, as when the test is not run as root,
        // from a wrong check result, which is 1.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        InstallerHandshaking form = GameDir(folder + "/Game", 100);
        // _exit ends the child without running destructors or the rest of the test run, so the
        // fixture's destructor cannot remove the folder the parent still uses.
        _exit(form.GetGameDirError() == 0 && form.GetGameDirWarning() == 806 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(GameDir(folder + "/Game", 100).GetGameDirWarning(), 0);  // root may write
}

TEST_F(InstallChecksTest, Locales) {
    struct Case {
        const char* language;
        int32_t error;
    };
    // A selected locale, for text or for assets, must be among the defaults, compared without
    // regard to case: "DEde" matches "deDE". With nothing selected there is no error, whatever the
    // lists hold.
    const Case cases[] = {
        {R"({"default": ["enUS"], "selected_locale": "deDE"})", 704},
        {R"({"default": ["enUS", "deDE"], "selected_locale": "DEde"})", 0},
        {R"({"default": ["enUS", "deDE"], "selected_locale": "enUS", "selected_asset_locale": "frFR"})", 704},
        {R"({"default": ["enUS"], "list": ["frFR"]})", 0},
        {R"({"default": [], "language": ["xxXX"]})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        InstallerHandshaking form;
        form.ReadRequest(Parse(std::string(R"({"form": {"language": )") + c.language + "}}"));
        EXPECT_EQ(form.GetLocaleError(), c.error);
    }
}

TEST_F(InstallChecksTest, InstallerData) {
    const std::string file = temp_ + "/data.tome";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a form looks for it.
    std::ofstream(file) << "tome";
    struct Case {
        std::string body;
        int32_t error;
    };
    // The code tells what is missing: 807 for a file, 806 for a folder. The last case carries the
    // folder inside the form's section and is checked in the same way.
    const Case cases[] = {
        {R"({})", 702},
        {R"({"tome_torrent": "http://h/t.torrent"})", 0},
        {R"({"tome_path": ")" + file + R"("})", 0},
        {R"({"tome_path": ")" + temp_ + R"(/missing.tome"})", 807},
        {R"({"tome_path": ")" + temp_ + R"(/a|b"})", 800},
        {R"({"tome_dir": ")" + temp_ + R"("})", 0},
        {R"({"tome_dir": ")" + temp_ + R"(/missing"})", 806},
        {R"({"form": {"tome_path": {"tome_dir": ")" + temp_ + R"(/missing"}}})", 806},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        InstallerHandshaking form;
        form.ReadRequest(Parse(c.body));
        EXPECT_EQ(form.GetTomeError(), c.error);
    }
    Agent::InstallPlatform removable;
    removable.isOnRemovableMedia = [](const std::string&) { return true; };
    // This replaces the constructor's platform. The same missing file that gave 807 above now
    // gives 802, so the removable medium takes precedence.
    Agent::SetInstallPlatform(removable);
    InstallerHandshaking form;
    form.ReadRequest(Parse(R"({"tome_path": ")" + temp_ + R"(/missing.tome"})"));
    EXPECT_EQ(form.GetTomeError(), 802);
}

TEST_F(InstallChecksTest, ProcessorSpeed) {
    struct Case {
        uint32_t cores;
        uint64_t hz;
        int32_t error;
        uint64_t measured;
    };
    // The core count indexes the required speeds: 2000 MHz for one core, 1800 for two, and no test
    // for three, which is past the end. The measured speed gets 20 MHz added before it is
    // compared: 1780 becomes 1800 and passes, 1770 becomes 1790 and fails. The raised figure is
    // the one reported.
    const Case cases[] = {
        {1, 1990000000, 0, 0},
        {1, 1970000000, 2513, 1990},
        {2, 1780000000, 0, 0},
        {2, 1770000000, 2513, 1790},
        {3, 100000000, 0, 0},
        // Unknown frequency: nothing to measure, the machine is not refused.
        {1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " x " + std::to_string(c.hz));
        // Both must be set before the form reads its request, since the check asks the callbacks
        // then.
        cores_ = c.cores;
        hz_ = c.hz;
        InstallerHandshaking form;
        form.ReadRequest(Parse(R"({"system_requirements": {"required_cpu_speed": [0, 2000, 1800]}})"));
        EXPECT_EQ(form.GetSystemError(), c.error);
        EXPECT_EQ(form.GetCpuSpeed(), c.measured);
        // The core count is filled in only by a failing check; otherwise it stays at 1.
        EXPECT_EQ(form.GetNumCores(), c.error != 0 ? int32_t(c.cores) : 1);
    }
    // A second post appends: the check then indexes the longer list.
    cores_ = 3;
    hz_ = 1000000000;
    InstallerHandshaking form;
    form.ReadRequest(Parse(R"({"system_requirements": {"required_cpu_speed": [0, 2000, 1800]}})"));
    EXPECT_EQ(form.GetSystemError(), 0);
    form.ReadRequest(Parse(R"({"system_requirements": {"required_cpu_speed": 5000}})"));
    // The list is now 0, 2000, 1800, 5000, so three cores find 5000 at index 3, and the 1000 MHz
    // machine, which passed before, is refused.
    EXPECT_EQ(form.GetRequiredCpuSpeeds().size(), 4u);
    EXPECT_EQ(form.GetSystemError(), 2513);
}

TEST_F(InstallChecksTest, SystemVersionAndMemory) {
    struct Case {
        const char* requirements;
        int32_t error;
        const char* systemVersion;
    };
    const Case cases[] = {
        {R"({"required_system_version": "10.6.8.1"})", 2511, "10.6.8.0"},
        {R"({"required_system_version": "10.6.8.0"})", 0, ""},
        {R"({"required_system_version": "10.6.7.9"})", 0, ""},
        {R"({"required_system_version": "10.6.8.0", "required_service_pack": "0.1"})", 2511, "10.6.8.0"},
        {R"({"required_system_version": "10.7"})", 0, ""},  // not four numbers: not tested
        {R"({"required_ram": 4096})", 0, ""},
        {R"({"required_ram": 4097})", 2512, ""},
        // The last failing test's code stays.
        {R"({"required_system_version": "11.0.0.0", "required_ram": 8192})", 2512, "10.6.8.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requirements);
        InstallerHandshaking form;
        form.ReadRequest(Parse(std::string(R"({"system_requirements": )") + c.requirements + "}"));
        EXPECT_EQ(form.GetSystemError(), c.error);
        EXPECT_EQ(form.GetSystemVersion(), c.systemVersion);
    }
    InstallerHandshaking form;
    form.ReadRequest(Parse(R"({"system_requirements": {"required_ram": 4097}})"));
    // The form reports memory in the unit of required_ram, so 2^32 bytes come back as 4096.
    EXPECT_EQ(form.GetRam(), 4096u);
}

TEST(OSVersionRecord, OrdersBuildLast) {
    using Vexmoor::System::OSVersion;
    EXPECT_LT(Vexmoor::System::CompareOSVersion(OSVersion{10, 6, 8, 0, 0, 0}, OSVersion{10, 6, 8, 1, 0, 0}),
              0);
    // The final field outranks the fourth: 1 there beats a fourth field of 9, although the fourth
    // stands earlier in the record.
    EXPECT_GT(Vexmoor::System::CompareOSVersion(OSVersion{10, 6, 8, 0, 0, 1}, OSVersion{10, 6, 8, 9, 0, 0}),
              0);
    EXPECT_EQ(Vexmoor::System::CompareOSVersion(OSVersion{10, 6, 8, 1, 2, 3}, OSVersion{10, 6, 8, 1, 2, 3}),
              0);
    EXPECT_EQ(Vexmoor::System::FormatOSVersion(OSVersion{10, 6, 8, 2, 0, 0}), "10.6.8.2");
}

}  // namespace
