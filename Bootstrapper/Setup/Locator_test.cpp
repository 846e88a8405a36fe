/*
 * Runs Locator against real files in a scratch folder: a bundle with a version, tomes written as
 * archives, and "Launcher.db" files. A test lays out the files, makes a Locator, sets the options
 * it is about, calls Resolve and then compares the derived paths, locale, tag, source and kind.
 * Resolve already reads the locale and finds the tome, so the files must be in place before it;
 * changes made afterwards show only where Recompute reads again. The release channel and the
 * archive repair switch belong to the process, so the fixture resets them after each test.
 */
#include "Bootstrapper/Setup/Locator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "System/File/File.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using SetupTest::ScratchFolder;

// Used to spell a path in another case for the comparison that ignores case.
std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A disc or download folder holding the setup application; the service folder below the scratch.
class LocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        disc_ = scratch_ / "Disc";
        bundle_ = disc_ + "/Tharvex II Setup.app";
        // The last part of the version is the build that GetAppBuild returns.
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
        orvalis_ = scratch_ / "Shared/Orvalis";
    }
    // Resolve changes both of these for the whole process, so the next test would inherit a beta
    // channel or a disabled repair.
    void TearDown() override {
        SetReleaseChannel(kChannelRetail);
        Vexmoor::Pakvane::SFileSetRepairDisabled(false);
    }
    // Returned before Resolve, so a test can still set options. Giving the service folder keeps
    // the tests away from the machine's real shared folder.
    Locator Make() {
        Locator locator(bundle_);
        locator.SetOrvalisFolder(orvalis_);
        return locator;
    }
    void Tome(const std::string& path, const std::vector<Vexmoor::Publisher::ArchiveEntry>& entries) {
        // Inside a helper, ASSERT_TRUE returns from the helper alone; the test goes on with the
        // failure recorded.
        ASSERT_TRUE(SetupTest::WriteArchiveFile(path, entries, scratch_ / "work"));
    }

    ScratchFolder scratch_;
    std::string disc_, bundle_, orvalis_;
};

TEST_F(LocatorTest, DiscWithPlainTome) {
    Tome(disc_ + "/Installer Tome 1.PKV", {{"Launcher.db", "frFR"}});
    Locator locator = Make();
    locator.Resolve();
    EXPECT_TRUE(Vexmoor::Pakvane::IsRepairDisabled()) << "repair on demand is off for the process";
    EXPECT_EQ(locator.GetInstallSource(), kSourceDisk);
    EXPECT_EQ(locator.GetTomeKind(), kTomePlain);
    EXPECT_EQ(locator.GetTomePath(), disc_ + "/Installer Tome 1.PKV");
    EXPECT_EQ(locator.GetInstallFolder(), disc_ + "/");
    EXPECT_EQ(locator.GetAppBundleName(), "Tharvex II Setup.app");
    EXPECT_EQ(locator.GetLauncherDbPath(), disc_ + "/Launcher.db");
    EXPECT_EQ(locator.GetSetupArchivePath(), disc_ + "/SetupOSX.pkv");
    // No "Launcher.db" beside it: the tome's.
    EXPECT_EQ(locator.GetLocale(), "frFR");
    EXPECT_EQ(locator.GetProductTag(), "t2_frfr");
    EXPECT_EQ(locator.GetAppBuild(), 321);
}

TEST_F(LocatorTest, EncryptedTomeWinsBesideThePlainOne) {
    Tome(disc_ + "/Installer Tome 1.PKV", {{"Launcher.db", "frFR"}});
    // The two tomes hold different locales, so the locale read below shows which one was opened.
    Tome(disc_ + "/Installer Tome 1.PKVE", {{"Launcher.db", "itIT"}});
    Locator locator = Make();
    locator.Resolve();
    EXPECT_EQ(locator.GetInstallSource(), kSourceDisk);
    EXPECT_EQ(locator.GetTomeKind(), kTomeEncrypted);
    EXPECT_EQ(locator.GetTomePath(), disc_ + "/Installer Tome 1.PKVE");
    EXPECT_EQ(locator.GetLocale(), "itIT");
}

TEST_F(LocatorTest, TomePathOptionDecidesSourceAndKind) {
    struct Case {
        const char* name;
        std::string option;
        int32_t source;
        int32_t kind;
    };
    // Inside the bundle, place beats name: a tome with the encrypted name still counts as plain,
    // from the web. The second option keeps the scratch folder's spelling and changes the case
    // below it, and must still match the bundle. Elsewhere the name decides the kind, in either
    // case.
    const Case cases[] = {
        {"inside the bundle, encrypted name", bundle_ + "/Contents/Resources/Installer Tome 1.PKVE",
         kSourceWeb, kTomePlain},
        {"inside the bundle, other case",
         scratch_ / Upper("Disc/Tharvex II Setup.app/Contents/Resources/x.pkv"), kSourceWeb, kTomePlain},
        {"elsewhere, encrypted name", scratch_ / "Other/installer tome 1.pkve", kSourceDisk, kTomeEncrypted},
        {"elsewhere, plain", scratch_ / "Other/Installer Tome 1.PKV", kSourceDisk, kTomePlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tome has to exist, as Resolve opens it for the locale; the locale also proves that
        // the option's file was the one read.
        Tome(c.option, {{"Launcher.db", "deDE"}});
        Locator locator = Make();
        locator.SetTomePathOption(c.option);
        locator.Resolve();
        EXPECT_EQ(locator.GetInstallSource(), c.source);
        EXPECT_EQ(locator.GetTomeKind(), c.kind);
        EXPECT_EQ(locator.GetTomePath(), c.option);
        EXPECT_EQ(locator.GetLocale(), "deDE");
    }
}

TEST_F(LocatorTest, NoTomeBesideMeansWebInstallFromTheBundlesResources) {
    // The last place FindTome turns to; nothing lies beside the bundle here.
    const std::string inside = bundle_ + "/Contents/Resources/Installer Tome 1.PKV";
    Tome(inside, {{"Launcher.db", "koKR"}});
    Locator locator = Make();
    locator.Resolve();
    EXPECT_EQ(locator.GetInstallSource(), kSourceWeb);
    EXPECT_EQ(locator.GetTomePath(), inside);
    EXPECT_EQ(locator.GetLocale(), "koKR");
}

TEST_F(LocatorTest, LauncherDbGivesLocaleTagAndFolders) {
    // With this file present the locale needs no tome, so the test gets by without one.
    SetupTest::WriteFile(disc_ + "/Launcher.db", "deDE");
    Locator locator = Make();
    locator.Resolve();
    EXPECT_EQ(locator.GetLocale(), "deDE");
    EXPECT_EQ(locator.GetProductTag(), "t2_dede");
    EXPECT_EQ(locator.GetSetupFolder(), orvalis_ + "/Setup");
    EXPECT_EQ(locator.GetProductSetupFolder(), orvalis_ + "/Setup/t2_dede");
    EXPECT_EQ(locator.GetLogFolder(), orvalis_ + "/Setup/t2_dede/Log");
    EXPECT_EQ(locator.GetSetupAppPath(), orvalis_ + "/Setup/t2_dede/Tharvex II Setup.app");
    EXPECT_EQ(locator.GetSetupDownloadPath(), orvalis_ + "/Setup/t2_dede/SetupOSX.pkv");
    EXPECT_EQ(locator.GetSetupAppBuild(), 0) << "no setup application installed yet";
    EXPECT_EQ(locator.GetAgentFolder(), orvalis_ + "/Agent");
    EXPECT_EQ(locator.GetAgentAppPath(), orvalis_ + "/Agent/Agent.app");
    EXPECT_EQ(locator.GetClientFolder(), orvalis_ + "/Client");
    EXPECT_EQ(locator.GetClientAppPath(), orvalis_ + "/Client/Vexmoor Launcher.app");
    EXPECT_EQ(locator.GetPatchUrl(), BuildPatchServiceUrl("deDE"));

    // Installed after Resolve, so the stored build is still 0; Recompute looks again and finds
    // 400.
    SetupTest::MakeBundle(orvalis_ + "/Setup/t2_dede/Tharvex II Setup.app", "2.0.0.400");
    locator.Recompute();
    EXPECT_EQ(locator.GetSetupAppBuild(), 400);
}

TEST_F(LocatorTest, OnlyAFourLetterLocaleCounts) {
    struct Case {
        const char* name;
        std::string content;
        const char* locale;
        bool logged;
    };
    // White space counts as harmless only at the end. The zero byte case passes its length, 4,
    // because without it the string would end at "de". The big file would trim to "deDE" if just
    // its first bytes were looked at; its size gets it refused.
    const Case cases[] = {
        {"plain", "deDE", "deDE", false},
        {"line end", "deDE\n", "deDE", false},
        {"CR LF and blanks", "esMX \t\r\n", "esMX", false},
        {"a path", "../../x", "enUS", true},
        {"too long", "deDEX", "enUS", true},
        {"empty", "", "enUS", true},
        {"a blank inside", "de E", "enUS", true},
        {"a zero byte", std::string("de\0E", 4), "enUS", true},
        {"a big file", "deDE" + std::string(4096, ' '), "enUS", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupTest::WriteFile(disc_ + "/Launcher.db", c.content);
        SetupTest::RecordingLog log;
        Locator locator = Make();
        locator.SetLog(&log);
        locator.Resolve();
        EXPECT_EQ(locator.GetLocale(), c.locale);
        // Expects the tag to follow the accepted locale, so a refused text leads to "t2_enus" and
        // never appears in a folder name.
        EXPECT_EQ(locator.GetProductTag(), "t2_" + std::string(c.locale == std::string("enUS")   ? "enus"
                                                               : c.locale == std::string("deDE") ? "dede"
                                                                                                 : "esmx"));
        // A line is logged exactly when the content was refused, the empty file included.
        EXPECT_EQ(!log.lines.empty(), c.logged) << log.All();
        EXPECT_EQ(locator.GetProductSetupFolder().find('\n'), std::string::npos);
    }
    // The same rule holds for the tome's "Launcher.db".
    SetupTest::fs::remove(disc_ + "/Launcher.db");
    // Line ends are dropped for the tome's copy just as for the file on disk.
    Tome(disc_ + "/Installer Tome 1.PKV", {{"Launcher.db", "ruRU\r\n"}});
    {
        Locator locator = Make();
        locator.Resolve();
        EXPECT_EQ(locator.GetLocale(), "ruRU");
    }
    SetupTest::fs::remove(disc_ + "/Installer Tome 1.PKV");
    Tome(disc_ + "/Installer Tome 1.PKV", {{"Launcher.db", "ru/RU"}});
    SetupTest::RecordingLog log;
    Locator locator = Make();
    locator.SetLog(&log);
    locator.Resolve();
    EXPECT_EQ(locator.GetLocale(), "enUS");
    // One line, not two: Resolve reads and refuses the locale, and GetLocale afterwards answers
    // from the stored value.
    ASSERT_EQ(log.lines.size(), 1u);
    // All five characters are printable and within the excerpt's 16, so the log shows the text
    // unchanged.
    EXPECT_NE(log.lines[0].find("ru/RU"), std::string::npos) << log.lines[0];
}

TEST_F(LocatorTest, TomeWithoutLauncherDbGivesEnglishAndABrokenTomeThrows) {
    // The archive opens but has no "Launcher.db", which is no error and gives English.
    Tome(disc_ + "/Installer Tome 1.PKV", {{"Other.txt", "x"}});
    {
        Locator locator = Make();
        locator.Resolve();
        EXPECT_EQ(locator.GetLocale(), "enUS");
    }
    SetupTest::fs::remove(disc_ + "/Installer Tome 1.PKV");
    // FindTome checks only that this is a file, so it is chosen and then fails to open.
    SetupTest::WriteFile(disc_ + "/Installer Tome 1.PKV", "no archive");
    Locator broken = Make();
    // Thrown by Resolve itself, since the setup folder's name needs the product tag and that needs
    // the locale.
    EXPECT_THROW(broken.Resolve(), OpenFileException);
    // Nothing at all: the unchecked tome in the resources cannot open either.
    SetupTest::fs::remove(disc_ + "/Installer Tome 1.PKV");
    // A new Locator, because a Locator keeps the tome path it found first.
    Locator none = Make();
    EXPECT_THROW(none.Resolve(), OpenFileException);
}

TEST_F(LocatorTest, GivenLocaleSurvivesRecomputeAndReadOneIsReadAgain) {
    SetupTest::WriteFile(disc_ + "/Launcher.db", "deDE");
    Locator locator = Make();
    locator.Resolve();
    EXPECT_EQ(locator.GetLocale(), "deDE");
    // The change on disk must go unnoticed until Recompute clears the stored locale.
    SetupTest::WriteFile(disc_ + "/Launcher.db", "frFR");
    EXPECT_EQ(locator.GetLocale(), "deDE") << "cached until Recompute";
    locator.Recompute();
    EXPECT_EQ(locator.GetLocale(), "frFR");
    EXPECT_EQ(locator.GetProductTag(), "t2_frfr");

    locator.SetLocale("koKR");
    locator.Recompute();
    // Written between two Recomputes, so the second would pick up itIT if the given locale did not
    // take precedence.
    SetupTest::WriteFile(disc_ + "/Launcher.db", "itIT");
    locator.Recompute();
    EXPECT_EQ(locator.GetLocale(), "koKR");
    EXPECT_EQ(locator.GetProductTag(), "t2_kokr");
    EXPECT_EQ(locator.GetProductSetupFolder(), orvalis_ + "/Setup/t2_kokr");
}

TEST_F(LocatorTest, ProcessPathNamesChannelInstallFolderAndBaseName) {
    SetupTest::WriteFile(scratch_ / "Download/Launcher.db", "deDE");
    Locator locator = Make();
    // No bundle exists at this path: its text alone supplies the channel, the install folder and
    // the base name. "Launcher.db" is expected beside it, not on the disc.
    locator.SetProcessPath(scratch_ / "Download/Tharvex II Beta Setup.app");
    locator.Resolve();
    EXPECT_EQ(GetReleaseChannel(), kChannelBeta);
    EXPECT_EQ(locator.GetInstallFolder(), scratch_ / "Download/");
    EXPECT_EQ(locator.GetLocale(), "deDE");
    EXPECT_EQ(locator.GetProductTag(), "t2_beta_dede");
    // The beta channel shows twice, in the tag's folder and in the application's name.
    EXPECT_EQ(locator.GetSetupAppPath(), orvalis_ + "/Setup/t2_beta_dede/Tharvex II Beta Setup.app");
    EXPECT_EQ(locator.GetProcessBaseName(), "Tharvex II Beta Setup");

    struct Case {
        const char* name;
        const char* base;
    };
    const Case cases[] = {
        {"Setup.app.app", "Setup"},
        {"Tharvex II Setup.app", "Tharvex II Setup"},
        {"Setup", "Setup"},
        {"a.b.c", "a.b"},
    };
    for (const Case& c : cases) {
        // Only the constructor runs, which merely splits the text, so these names need no files.
        Locator named(scratch_ / c.name);
        EXPECT_EQ(named.GetProcessBaseName(), c.base) << c.name;
    }
}

// The first build takes retail without a process path; the second reads its own bundle's name.
TEST_F(LocatorTest, TheSecondBuildTakesItsChannelFromItsBundleName) {
    struct Case {
        bool fromBundleName;
        const char* processPath;  // empty: none given
        int32_t channel;
    };
    // The bundle has a beta name in all four cases. Without a process path the switch decides
    // whether that name counts; with one, the process name decides, whatever the switch says.
    const Case cases[] = {
        {false, "", kChannelRetail},
        {true, "", kChannelBeta},
        {true, "Download/Tharvex II Setup.app", kChannelRetail},
        {false, "Download/Tharvex II Beta Setup.app", kChannelBeta},
    };
    const std::string beta = disc_ + "/Tharvex II Beta Setup.app";
    SetupTest::MakeBundle(beta, "2.0.0.321");
    SetupTest::WriteFile(disc_ + "/Launcher.db", "enUS");
    // Two of the cases move the install folder to "Download", so the locale must be found there as
    // well.
    SetupTest::WriteFile(scratch_ / "Download/Launcher.db", "enUS");
    for (const Case& c : cases) {
        SetReleaseChannelFromBundleName(c.fromBundleName);
        Locator locator(beta);
        locator.SetOrvalisFolder(orvalis_);
        if (*c.processPath != '\0') locator.SetProcessPath(scratch_ / c.processPath);
        locator.Resolve();
        EXPECT_EQ(GetReleaseChannel(), c.channel) << c.fromBundleName << " " << c.processPath;
    }
    // TearDown does not reset this switch, so it is put back here.
    SetReleaseChannelFromBundleName(false);
}

TEST_F(LocatorTest, GivenFoldersStayAndTheClientAppStaysBelowTheServiceFolder) {
    SetupTest::WriteFile(disc_ + "/Launcher.db", "enUS");
    Locator locator = Make();
    locator.SetClientFolder("C:\\Games\\Orvalis\\Client");
    locator.SetAgentFolder(scratch_ / "MyAgent");
    locator.SetSetupFolder(scratch_ / "MySetup");
    locator.SetPatchUrl("http://127.0.0.1:9/patch");
    locator.Resolve();
    // A second Recompute shows that given values survive more than the first pass.
    locator.Recompute();
    EXPECT_EQ(locator.GetClientFolder(), "C:/Games/Orvalis/Client");
    // The application's path ignores the given client folder and stays under the service folder.
    EXPECT_EQ(locator.GetClientAppPath(), orvalis_ + "/Client/Vexmoor Launcher.app");
    EXPECT_EQ(locator.GetAgentFolder(), scratch_ / "MyAgent");
    EXPECT_EQ(locator.GetSetupFolder(), scratch_ / "MySetup");
    EXPECT_EQ(locator.GetProductSetupFolder(), scratch_ / "MySetup/t2_enus");
    EXPECT_EQ(locator.GetPatchUrl(), "http://127.0.0.1:9/patch");
}

TEST_F(LocatorTest, DefaultServiceFolderIsTheSharedDataFolders) {
    SetupTest::WriteFile(disc_ + "/Launcher.db", "enUS");
    // Moves the standard folders under the scratch folder, so the default can be tested without
    // the machine's real one.
    Vexmoor::File::SetFolderRoot(scratch_.Path().c_str());
    // Built directly, because Make would give the service folder and so bypass the default.
    Locator locator(bundle_);
    locator.Resolve();
    // Asked for while the root is still redirected, so that both paths come from the same place.
    char shared[1024] = {};
    ASSERT_TRUE(Vexmoor::File::GetSharedDataFolder(shared, sizeof shared));
    Vexmoor::File::SetFolderRoot("");
    EXPECT_EQ(locator.GetOrvalisFolder(), std::string(shared) + "/Orvalis");
    // A search from the end limited to position 0 finds the text only at the very start: the path
    // begins with the scratch folder.
    EXPECT_EQ(locator.GetOrvalisFolder().rfind(scratch_.Path(), 0), 0u) << locator.GetOrvalisFolder();
}

TEST_F(LocatorTest, TemporaryLogFolderIsPrivateAndNamedForTheTag) {
    SetupTest::WriteFile(disc_ + "/Launcher.db", "deDE");
    Locator locator = Make();
    locator.Resolve();
    // Copied, since GetLogFolder returns a reference to the stored value.
    const std::string folder = locator.GetLogFolder(true);
    ASSERT_FALSE(folder.empty());
    // The tag is followed by an underscore and a further part that keeps the name unique.
    EXPECT_NE(folder.find("t2_dede_"), std::string::npos) << folder;
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The permission bits give access to the owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Asked for without the temporary flag, yet the folder settled first is returned, not "Log" in
    // the setup folder.
    EXPECT_EQ(locator.GetLogFolder(), folder) << "cached";
    SetupTest::fs::remove_all(folder);
}

}  // namespace
