/*
 * Checks how launch options travel from the text of a command line to the arguments of a started
 * copy. A fixture builds a fake application bundle in a scratch folder for each test and hands out
 * managers over it, which live until the test ends. Several tests call one stage by hand, such as
 * parsing, applying, mode or migration; others go through Initialize, where the files lying beside
 * the bundle count as well. The elevation helper, the folder root and the environment belong to
 * the whole process, so the tests set the helper again at their end and change the environment in
 * forked children.
 */
#include "Bootstrapper/SetupWork/LaunchManager.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "System/File/File.h"
#include "System/Process/Elevation.h"
#include "System/Process/Process.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
namespace fs = std::filesystem;
using Options = std::map<std::string, std::string>;

class LaunchManagerTest : public ::testing::Test {
protected:
    // The bundle has to be on disk before Make runs, because the Locator is built on its path. Its
    // name also decides which ".DEBUG" file and tome beside it a test can supply.
    void SetUp() override {
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
    }
    // The destructor is protected, so a manager is given up by Release; one call matches the count
    // of 1 it was constructed with. The helper is static and would otherwise carry over into the
    // next test.
    void TearDown() override {
        for (LaunchManager* m : made_) m->Release();
        Vexmoor::Process::Elevation::SetHelper("");
    }
    // An empty argument selects the fixture's bundle. The shared folder is moved into the scratch
    // folder before anything resolves a location, so a test does not work in the machine's own.
    // The manager is not initialized, and made_ holds its one count: a test that released it too
    // would make TearDown release it twice.
    LaunchManager* Make(const std::string& bundle = "") {
        auto locator = std::make_unique<Locator>(bundle.empty() ? bundle_ : bundle);
        locator->SetOrvalisFolder(scratch_ / "Shared/Orvalis");
        made_.push_back(new LaunchManager(std::move(locator), std::make_unique<UtilManager>()));
        return made_.back();
    }

    SetupTest::ScratchFolder scratch_;
    std::string bundle_;
    std::vector<LaunchManager*> made_;
};

TEST_F(LaunchManagerTest, CommandLineForms) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Options expected;
    };
    // The whole map is compared, so a stray key fails a case as a missing one does. The one-string
    // row is a single argument that yields three options, with the blank inside the quotes kept
    // and the quotes gone. "--x=1=2" splits at its first equals sign only, giving the key "--x"
    // and the value "1=2".
    const Case cases[] = {
        {"tome path with blanks",
         {"--tomepath=/Volumes/Disc/Installer Tome 1.PKVE", "--debug"},
         {{"--tomepath", "/Volumes/Disc/Installer Tome 1.PKVE"}, {"--debug", ""}}},
        {"the one-string form",
         {"--elevated --igr=\"A B\" --tomepath=\"/t\""},
         {{"--elevated", ""}, {"--igr", "A B"}, {"--tomepath", "/t"}}},
        {"words without the prefix are ignored", {"plain", "--x=1=2"}, {{"--x", "1=2"}}},
        {"a later argument wins", {"--lang=frFR", "--lang=deDE"}, {{"--lang", "deDE"}}},
    };
    for (const Case& c : cases) {
        LaunchManager* m = Make();
        m->ParseCommandLine(c.arguments);
        EXPECT_EQ(m->options, c.expected) << c.name;
    }
}

// "--LANGUAGE" counts as "--lang" because it begins with that name once case is ignored. Parsing
// fills the map and ApplyOptions draws the fields from it, so the two run in this order. The
// client folder comes out with its backslashes turned into slashes.
TEST_F(LaunchManagerTest, OptionsTakeEffectByPrefixAnyCase) {
    LaunchManager* m = Make();
    m->ParseCommandLine({"--LANGUAGE=deDE", "--latestversion=2045", "--ForceUpdate", "--error=12",
                         "--clientdir=C:\\x\\y", "--transport=3", "--unknown=1"});
    m->ApplyOptions();
    EXPECT_EQ(m->lang, "deDE");
    EXPECT_EQ(m->latestVersion, 2045);
    EXPECT_TRUE(m->forceUpdate);
    EXPECT_EQ(m->errorCode, 12);
    EXPECT_EQ(m->transport, 3);
    EXPECT_EQ(m->GetLocator().GetClientFolder(), "C:/x/y");
    EXPECT_EQ(m->options.at("--unknown"), "1") << "options without an effect travel on";
}

TEST(LaunchManagerTrimTest, EachEndAndBoth) {
    struct Case {
        std::string text, right, left, both;
    };
    // The second row consists of trimmed characters alone and must end as an empty string from
    // either side. In the third, blanks, quotes and the line end go in whatever order they stand,
    // while the blank inside "/a b" stays.
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\"\r\n\v\f", "", "", ""},
        {"\" --agentdir=/a b\" \n", "\" --agentdir=/a b", "--agentdir=/a b\" \n", "--agentdir=/a b"},
        {"x", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimRight(c.text), c.right) << c.text;
        EXPECT_EQ(TrimLeft(c.text), c.left) << c.text;
        EXPECT_EQ(TrimOption(c.text), c.both) << c.text;
    }
}

TEST_F(LaunchManagerTest, DebugFile) {
    const std::string debugFile = scratch_ / "Disc/Tharvex II Setup.DEBUG";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> arguments;
        mode_t mode;
        Options expected;
    };
    // Lines of the file carry no "--", yet end up under keys that have it. In the first row
    // "agentdir" loses to the command line's "/tmp/b", while "patchurl" has no rival and is added.
    // In the second the mark, the blanks and the empty line leave a single option. The last three
    // rows expect just what the arguments gave, which shows that the file was not read.
    const Case cases[] = {
        {"command line wins",
         "agentdir=/tmp/a\npatchurl=http://p/\n",
         {"--agentdir=/tmp/b"},
         0644,
         {{"--agentdir", "/tmp/b"}, {"--patchurl", "http://p/"}}},
        {"led by a byte order mark",
         "\xEF\xBB\xBF orvldir=/tmp/o \r\n\n",
         {},
         0644,
         {{"--orvldir", "/tmp/o"}}},
        {"others may write it", "agentdir=/tmp/a", {}, 0666, {}},
        {"an elevated copy reads none", "agentdir=/tmp/a", {"--elevated"}, 0644, {{"--elevated", ""}}},
        {"a spawned copy reads none", "agentdir=/tmp/a", {"--spawned"}, 0644, {{"--spawned", ""}}},
    };
    for (const Case& c : cases) {
        // Each case rewrites the same file. The mode is set by chmod afterwards because a mode
        // given at creation is cut by the umask, which could take away the write bits the 0666
        // case needs.
        SetupTest::WriteFile(debugFile, c.content);
        ::chmod(debugFile.c_str(), c.mode);
        LaunchManager* m = Make();
        m->Initialize(c.arguments);
        EXPECT_EQ(m->options, c.expected) << c.name;
    }
}

TEST_F(LaunchManagerTest, ModeFromTheProcessName) {
    struct Case {
        const char* process;
        int32_t mode;
    };
    // "SETUP IGR" and "Setup Migration" contain "setup" too, so the longer names have to win over
    // plain setup. Case does not matter, and a name with none of these words gives kModeNone.
    const Case cases[] = {
        {"/Volumes/Tharvex II SETUP IGR.app", kModeIgr},
        {"/Volumes/Tharvex II Setup Migration.app", kModeMigration},
        {"/Volumes/tharvex ii setup.app", kModeSetup},
        {"/Volumes/Tharvex II.app", kModeNone},
    };
    for (const Case& c : cases) {
        LaunchManager* m = Make();
        m->GetLocator().SetProcessPath(c.process);
        m->DetermineMode();
        EXPECT_EQ(m->mode, c.mode) << c.process;
    }
}

TEST_F(LaunchManagerTest, ArgumentStringAndRelaunchArguments) {
    LaunchManager* m = Make();
    m->SetArgument(kOptElevated, "", true);
    m->SetArgument(kOptSpawned, "", true);
    m->SetArgument(kOptTomePath, "/t", true);
    m->SetArgument(kOptTomePath, "/other", true);  // never replaced
    m->SetArgument(kOptDebug, "", false);          // not added
    // The options come in the key order of the map, not in the order they were set. An option
    // without a value has no equals sign, and the value is quoted in the one-line form only.
    EXPECT_EQ(m->BuildArgumentString(false), "--elevated --spawned --tomepath=\"/t\"");
    EXPECT_EQ(m->BuildArgumentString(true), "--elevated\n--spawned\n--tomepath=/t");

    // Keys sorting before "--elevated" and values holding "--" survive the trip to the copy.
    LaunchManager* parent = Make();
    // "--agentdir" and "--debug" sort before "--elevated", which must still come first. The first
    // value holds "--debug=1", which would turn into an option of its own if the text were cut at
    // every "--".
    parent->ParseCommandLine({"--agentdir=/a b/x--debug=1", "--debug", "--igr=/games/My -- Game"});
    const std::vector<std::string> arguments = parent->BuildRelaunchArguments();
    EXPECT_EQ(arguments.front(), "--elevated");
    LaunchManager* child = Make();
    child->ParseCommandLine(arguments);
    // The copy receives "--elevated" as an option, so the maps are equal only because building the
    // arguments leaves it in the parent's options as well.
    EXPECT_EQ(child->options, parent->options);
    EXPECT_EQ(child->options.at("--agentdir"), "/a b/x--debug=1");
    // A line end inside a value would become options of their own at the start.
    LaunchManager* injected = Make();
    injected->ParseCommandLine({"--igr=/games/x\n--agentdir=/evil", "--lang=deDE"});
    // The option holding the line end is dropped whole, not shortened: neither "--igr" nor the
    // "--agentdir" behind the line end may appear after the split.
    EXPECT_EQ(Vexmoor::Process::SplitArguments(injected->BuildRelaunchArguments()),
              (std::vector<std::string>{"--elevated", "--lang=deDE"}));
    m->RemoveArgument(kOptSpawned);
    EXPECT_EQ(m->options.count("--spawned"), 0u);
}

TEST_F(LaunchManagerTest, RelaunchStartsTheProgramElevated) {
    const std::string record = scratch_ / "elevate.log";
    const std::string helper = scratch_ / "elevate";
    // printf repeats its format for each argument, so every argument becomes one line of the
    // record and a value with blanks would stay on one line. The script only records; the
    // program's path is simply its first argument.
    SetupTest::WriteFile(helper, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
    ::chmod(helper.c_str(), 0755);
    Vexmoor::Process::Elevation::SetHelper(helper);
    const std::string program = scratch_ / "setup-copy";
    SetupTest::WriteFile(program, "#!/bin/sh\nexit 0\n");
    ::chmod(program.c_str(), 0755);

    LaunchManager* m = Make();
    SetupTest::ScratchFolder logs;
    m->GetUtil().Open(logs.Path());
    m->ParseCommandLine({"--tomepath=/t"});
    ASSERT_TRUE(m->Relaunch(program, true));
    // The log is closed before it is read, so that its text is complete. Its file name is not
    // known here, hence all files of the folder, which holds nothing else, are joined.
    m->GetUtil().Close("end");
    std::string log;
    for (const auto& e : fs::directory_iterator(logs.Path())) log += SetupTest::ReadFile(e.path());
    EXPECT_NE(log.find("Spawning elevated Setup with argument string: \n--elevated --tomepath=\"/t\""),
              std::string::npos)
        << log;
    // The helper runs the program with each option as its own argument. The parent does not
    // wait for the start, so the record is awaited.
    const std::string expected = program + "\n--elevated\n--tomepath=/t\n";
    std::string recorded;
    // Up to 6000 rounds of 10 ms, about a minute. The loop looks for the full expected text, so a
    // record that is only half written is read again.
    for (int i = 0; i < 6000 && recorded.find(expected) == std::string::npos; ++i) {
        ::usleep(10000);
        recorded = SetupTest::ReadFile(record);
    }
    EXPECT_NE(recorded.find(expected), std::string::npos) << recorded;
}

// The copy pkexec starts runs as root with root's environment (HOME=/root) and PKEXEC_UID naming the
// user it was elevated for: its folders are that user's, from the user's own entry. A copy that
// is not elevated, or not root, keeps the folders of its environment.
TEST_F(LaunchManagerTest, AnElevatedCopyWorksInTheFoldersOfTheUserItRunsFor) {
    if (::geteuid() != 0) GTEST_SKIP() << "the elevated copy is root's";
    const passwd* nobody = ::getpwuid(SetupTest::kNobody);
    ASSERT_NE(nobody, nullptr);
    // Copied at once, because getpwuid returns storage that a later lookup may overwrite.
    const std::string nobodyHome = nobody->pw_dir;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* pkexecUid;
        std::string dataFolder;  // below the folder root
    };
    const Case cases[] = {
        {"elevated for nobody", {"--elevated"}, "65534", nobodyHome + "/.local/share"},
        {"elevated, no user named", {"--elevated"}, nullptr, "/root/.local/share"},
        {"not elevated", {}, "65534", "/root/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch_ / "orvalis.txt";
        // Without this, a child that wrote nothing could pass on the previous case's result.
        fs::remove(out);
        const pid_t child = ::fork();
        if (child == 0) {
            // What pkexec leaves of the environment.
            const std::string root = Vexmoor::File::GetFolderRoot();
            ::clearenv();
            ::setenv("HOME", "/root", 1);
            ::setenv("PATH", "/usr/bin:/bin", 1);
            ::setenv("XDG_DATA_HOME", "/root/.local/share", 1);
            // A null leaves the variable unset, which is a different case from an empty value.
            if (c.pkexecUid != nullptr) ::setenv("PKEXEC_UID", c.pkexecUid, 1);
            Vexmoor::File::SetFolderRoot(root.c_str());
            // Built without Make, which would set the Orvalis folder; here the folder found by
            // default is what is tested.
            auto* m = new LaunchManager(std::make_unique<Locator>(bundle_), std::make_unique<UtilManager>());
            m->Initialize(c.arguments);
            // The stream is a temporary, so it is flushed and closed at the end of this statement.
            // _exit runs no destructors and would lose the text of a stream still open.
            std::ofstream(out) << m->GetLocator().GetOrvalisFolder();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(SetupTest::ReadFile(out), Vexmoor::File::GetFolderRoot() + c.dataFolder + "/Orvalis");
    }
    Vexmoor::File::SetFolderUser(-1);
}

TEST_F(LaunchManagerTest, MigrationWritesTheLauncherDb) {
    struct Case {
        std::string locale;
        std::string written;  // empty: no file
    };
    const Case cases[] = {{"deDE", "deDE"}, {"xxXX", ""}};
    for (const Case& c : cases) {
        // One game folder per locale, so the file written for "deDE" cannot be taken for one
        // written for "xxXX".
        const std::string game = scratch_ / ("game-" + c.locale);
        ASSERT_TRUE(SetupTest::WriteArchiveFile(game + "/Mods/Core.TX2Mod/Base.TX2Data",
                                                {{"ProductLocale.txt", c.locale}}, scratch_ / "work"));
        LaunchManager* m = Make();
        m->mode = kModeMigration;
        m->GetLocator().SetIgrPath(game);
        // False comes back even when Launcher.db is written, so the file, not the result, tells
        // the two cases apart.
        EXPECT_FALSE(m->PrepareMigration());
        if (c.written.empty()) {
            EXPECT_FALSE(fs::exists(game + "/Launcher.db")) << c.locale;
        } else {
            EXPECT_EQ(SetupTest::ReadFile(game + "/Launcher.db"), c.written);
            EXPECT_EQ(m->GetLocator().GetLocale(), c.locale);
        }
    }
    LaunchManager* notMigrating = Make();
    EXPECT_FALSE(notMigrating->PrepareMigration());
}

TEST_F(LaunchManagerTest, UnreadableLocaleBecomesTheRunsError) {
    // A tome that is no archive: reading the locale from it fails.
    SetupTest::WriteFile(scratch_ / "Disc/Installer Tome 1.PKV", "no archive");
    LaunchManager* m = Make();
    EXPECT_NO_THROW(m->Initialize({}));
    EXPECT_EQ(m->errorCode, 15);
}

}  // namespace
