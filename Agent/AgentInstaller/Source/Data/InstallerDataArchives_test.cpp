// The installer's own data: its temporary folder, its archives (on the bootstrap folder or a
// disc), the disc layout of their trees and the extraction of their files.
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Script/InstallerDataTestSupport.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

using namespace installer_data_test;
using installer_test::ReadFile;
using installer_test::WriteFile;

namespace {

// Gives each test a bootstrap folder of its own, where the file names in the descriptors are
// looked up.
class InstallerDataArchivesTest : public InstallerDataTest {
protected:
    void SetUp() override {
        InstallerDataTest::SetUp();
        bootstrap = dir.File("Bootstrap");
        ASSERT_TRUE(Vexmoor::File::CreateDirectory(bootstrap.c_str(), true, false));
        // The slash at the end matters: OpenInstallerDataArchive joins the bootstrap folder and
        // the file name without adding a separator.
        GetSymbols().Set("BootstrapPath", (bootstrap + "/").c_str());
    }
    // The slash-form path of a file in the temporary data folder. The folder's name already ends
    // in a separator, and asking for it makes the folder if there is none yet.
    std::string Temporary(const std::string& name) {
        return InstallerUtil::ToPosixPath(InstallerTemporaryDataFolder()) + name;
    }
    std::string bootstrap;
};

// ---- the temporary data folder ----

TEST_F(InstallerDataArchivesTest, TemporaryFolderIsPrivateNewAndRandom) {
    const mode_t saved = ::umask(0);  // the folder's mode must not depend on the creation mask
    const std::string first = InstallerTemporaryDataFolder();
    ::umask(saved);
    const std::string items = InstallerUtil::ToInstallerPath(dir.File("TemporaryItems")) + "\\";
    // rfind with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(first.rfind(items, 0), 0u) << first;
    // The four backslashes are two in the pattern, which match the single one that ends the
    // folder's name.
    EXPECT_TRUE(std::regex_match(first.substr(items.size()),
                                 std::regex("Vexmoor Installer Temporary Data - [0-9a-f]{8}\\\\")))
        << first;
    struct stat st;
    // lstat would show a link standing in the folder's place, where stat would follow it.
    ASSERT_EQ(::lstat(InstallerUtil::ToPosixPath(first).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the set-id and sticky bits, so those must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(InstallerTemporaryDataFolder(), first) << "kept while it exists";

    ForgetInstallerTemporaryDataFolder();
    // This call only reports the folder and makes none, so it has to come before the next request
    // creates the second one.
    EXPECT_EQ(MadeInstallerTemporaryDataFolder(), "");
    const std::string second = InstallerTemporaryDataFolder();
    EXPECT_NE(second, first);
    // Needed beside the check above, since an empty name would also differ from the first.
    EXPECT_NE(second, "");
}

TEST_F(InstallerDataArchivesTest, TemporaryFolderIsNeverOneThatExists) {
    // Every name taken: the folder is not made at all rather than one prepared by someone else reused.
    TemporaryDataFolder folder;
    // The items folder is a plain file here, so no folder can be created below it, whatever random
    // name is chosen.
    SetTemporaryItemsFolder(dir.File("file-not-folder"));
    WriteFile(dir.File("file-not-folder"), "x");
    InitTemporaryDataFolder(folder);
    EXPECT_FALSE(folder.created);
    // A failure shows as an empty name, which ExtractInstallerData turns into its error about the
    // folder.
    EXPECT_EQ(InstallerTemporaryDataFolder(), "");
}

// ---- data archives ----

TEST_F(InstallerDataArchivesTest, DescriptorOpensFromTheBootstrapFolderElseFromTheVolume) {
    FolderVolumes volumes;
    GetInstallerProductData().Set("MacOS_InstallerData", "Disc 1:VOL:Data.pkv");
    MakeArchive(bootstrap + "/Data.pkv", {{"where.txt", "bootstrap"}});
    // Built outside the volume for now, so that the first half of the test has only the bootstrap
    // copy to find.
    MakeArchive(dir.File("vol-Data.pkv"), {{"where.txt", "volume"}});
    // Both archives hold the same file name, and its content tells which of them was opened.
    auto where = [](PKVArchive& archive) {
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(LoadPKVFile("where.txt", archive.GetArchive(), bytes).IsFailure());
        return std::string(bytes.begin(), bytes.end());
    };
    // Only the general descriptor is set, so kinds 1 and 2 get here by falling back to it.
    for (int kind : {1, 2, 3}) {
        PKVArchive archive;
        ASSERT_EQ(OpenInstallerDataArchive(archive, kind, 0).Severity(), kSeverityOk) << kind;
        EXPECT_EQ(where(archive), "bootstrap");
    }
    // The bootstrap copy gone: the mounted volume named by the descriptor serves.
    ASSERT_EQ(::unlink((bootstrap + "/Data.pkv").c_str()), 0);
    volumes.Add("vol", dir.File("VOL"));
    // Moved in after volumes.Add, because the rename needs the "VOL" folder to exist and nothing
    // else in this test makes it.
    std::filesystem::rename(dir.File("vol-Data.pkv"), dir.File("VOL/Data.pkv"));
    PKVArchive archive;
    ASSERT_EQ(OpenInstallerDataArchive(archive, 3, 0).Severity(), kSeverityOk);
    EXPECT_EQ(where(archive), "volume");
}

TEST_F(InstallerDataArchivesTest, KindsPickTheirDescriptorAndFallBack) {
    MakeArchive(dir.File("internal.pkv"), {{"which", "internal"}});
    MakeArchive(bootstrap + "/pre.pkv", {{"which", "preload"}});
    MakeArchive(bootstrap + "/all.pkv", {{"which", "installer"}});
    // Used only while no descriptor gives a file, which is the state of the first check below.
    GetSymbols().Set("InternalArchive", dir.File("internal.pkv").c_str());
    // Opens the kind's archive and returns the text that names it, or "failed" when it does not
    // open.
    auto which = [](int kind) {
        PKVArchive archive;
        const InstallerStatus status = OpenInstallerDataArchive(archive, kind, 0);
        if (status.IsFailure()) return std::string("failed");
        std::vector<uint8_t> bytes;
        LoadPKVFile("which", archive.GetArchive(), bytes);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(which(1), "internal") << "no descriptor at all";
    GetInstallerProductData().Set("MacOS_InstallerData", "D:V:all.pkv");
    GetInstallerProductData().Set("MacOS_PreloadUIData", "D:V:pre.pkv");
    // The entry exists but is empty: its branch is taken, yields nothing, and the general
    // descriptor is read after all.
    GetInstallerProductData().Set("MacOS_MainUIData", "");
    EXPECT_EQ(which(1), "preload");
    EXPECT_EQ(which(2), "installer") << "an empty descriptor falls back";
    // Kind 3 goes straight to the general descriptor, even with both user-interface ones defined.
    EXPECT_EQ(which(3), "installer");
}

TEST_F(InstallerDataArchivesTest, MissingArchiveOfAWebInstallHaltsAtOnce) {
    // No volume is added, so an install that did look for its disc would find none.
    FolderVolumes volumes;
    for (const char* symbol : {"Web_Install", "Discless_Install"}) {
        // Cleared on each pass, otherwise "Web_Install" from the first would still be set and
        // "Discless_Install" would go untested.
        GetInstallerProductData().Clear();
        GetInstallerProductData().Set("MacOS_InstallerData", "Disc 1:VOL:Data.pkv");
        GetInstallerProductData().Set(symbol, "1");
        PKVArchive archive;
        const InstallerStatus status = OpenInstallerDataArchive(archive, 3, 0);
        EXPECT_EQ(status.Severity(), kSeverityHalted) << symbol;
        // The halt carries no text and no code, which sets it apart from the errors that have
        // something to tell the user.
        EXPECT_EQ(status.Message(), "");
        EXPECT_EQ(status.Code(), kCodeNone);
        EXPECT_FALSE(archive.IsOpen());
    }
}

TEST_F(InstallerDataArchivesTest, DescriptorFileNamesStayInTheirFolder) {
    // This archive really lies beside the bootstrap folder, so "../outside.pkv" would open if the
    // name were not refused. With no file there, the test could pass for the wrong reason.
    MakeArchive(dir.File("outside.pkv"), {{"x", "x"}});
    // A plain "..", one that first goes down and then up twice, and an absolute path.
    for (const char* descriptor :
         {"D:V:../outside.pkv", "D:V:Sub\\..\\..\\outside.pkv", "D:V:/tmp/outside.pkv"}) {
        GetInstallerProductData().Set("MacOS_InstallerData", descriptor);
        PKVArchive archive;
        const InstallerStatus status = OpenInstallerDataArchive(archive, 3, 0);
        EXPECT_EQ(status.Severity(), kSeverityError) << descriptor;
        EXPECT_FALSE(archive.IsOpen());
    }
    struct Case {
        const char* name;
        bool contained;
    };
    // "A\b..c\d" is contained because only a whole component of two dots leads upwards. The empty
    // name is refused since it names no file.
    const Case cases[] = {{"a.txt", true},   {"A\\b..c\\d", true}, {"..", false},   {"a\\..\\b", false},
                          {"a/../b", false}, {"\\abs", false},     {"/abs", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsContainedArchiveName(c.name), c.contained) << c.name;
}

// ---- extraction ----

TEST_F(InstallerDataArchivesTest, AWavAskedForIsDecodedFromTheOgg) {
    const auto ogg = OggTest::EncodeTone(1, 22050, 2000);
    // The archive holds only the ".ogg", so the ".wav" asked for below can come from nowhere but
    // the decoder.
    MakeArchive(bootstrap + "/Data.pkv", {{"Sounds\\click.ogg", std::string(ogg.begin(), ogg.end())}});
    GetInstallerProductData().Set("MacOS_InstallerData", "D:V:Data.pkv");
    ASSERT_EQ(ExtractInstallerData("Sounds\\click.wav", false, 3, 0).Severity(), kSeverityOk);
    const std::string wav = ReadFile(Temporary("Sounds/click.wav"));
    // 44 bytes is the size of a plain WAV header. The check must stop the test when it fails, as
    // substr(8, 4) throws on an empty string.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_FALSE(std::filesystem::exists(Temporary("Sounds/click.ogg")));
}

TEST_F(InstallerDataArchivesTest, ASoundThatCannotBeDecodedLeavesNoFile) {
    MakeArchive(bootstrap + "/Data.pkv", {{"bad.ogg", "not vorbis at all"}});
    GetInstallerProductData().Set("MacOS_InstallerData", "D:V:Data.pkv");
    const InstallerStatus status = ExtractInstallerData("bad.wav", false, 3, 0);
    EXPECT_EQ(status.Severity(), kSeverityError);
    // The decoder's own status comes back unchanged, not the write failure that ExtractPKVFile
    // reports for its own steps.
    EXPECT_EQ(status.Code(), kCodeFileFailure);
    EXPECT_FALSE(std::filesystem::exists(Temporary("bad.wav")));
    // Looks at the whole folder, so a working file left under a random name would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(InstallerUtil::ToPosixPath(InstallerTemporaryDataFolder())));
}

TEST_F(InstallerDataArchivesTest, AKind3NameIsExtractedOncePerFolder) {
    MakeArchive(bootstrap + "/Data.pkv", {{"notes.txt", "first"}});
    GetInstallerProductData().Set("MacOS_InstallerData", "D:V:Data.pkv");
    ASSERT_EQ(ExtractInstallerData("notes.txt", false, 3, 0).Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(Temporary("notes.txt")), "first");
    // The archive is not read again: with it gone the second request still succeeds at once.
    ASSERT_EQ(::unlink((bootstrap + "/Data.pkv").c_str()), 0);
    EXPECT_EQ(ExtractInstallerData("notes.txt", false, 3, 0).Severity(), kSeverityOk);
    // Kind 1 keeps no table: it opens the archive each time (a web install does not wait for a disc).
    GetInstallerProductData().Set("Web_Install", "1");
    EXPECT_TRUE(ExtractInstallerData("notes.txt", false, 1, 0).IsFailure());
    // A new temporary folder has none of the old one's files, so the name is extracted again.
    MakeArchive(bootstrap + "/Data.pkv", {{"notes.txt", "second"}});
    ForgetInstallerTemporaryDataFolder();
    // "Web_Install" is still set but has no effect, because the archive is back in the bootstrap
    // folder.
    ASSERT_EQ(ExtractInstallerData("notes.txt", false, 3, 0).Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(Temporary("notes.txt")), "second");
}

TEST_F(InstallerDataArchivesTest, AFolderIsExtractedEntryByEntry) {
    MakeArchive(bootstrap + "/Data.pkv",
                {{"Pages\\a.html", "A"}, {"Pages\\Sub\\b.html", "B"}, {"Other\\c", "C"}});
    GetInstallerProductData().Set("MacOS_InstallerData", "D:V:Data.pkv");
    // "Pages" is given without a backslash; ExtractInstallerData adds it before joining the
    // entries, so that "Pages\a.html" is read.
    ASSERT_EQ(ExtractInstallerData("Pages", true, 2, 0).Severity(), kSeverityOk);
    // The entries lose the folder they were asked for by but keep the folders below it: "a.html"
    // lies at the top and "b.html" in "Sub".
    EXPECT_EQ(ReadFile(Temporary("a.html")), "A");
    EXPECT_EQ(ReadFile(Temporary("Sub/b.html")), "B");
    // Tested under the flat name it would have had if the walk had strayed into "Other".
    EXPECT_FALSE(std::filesystem::exists(Temporary("c")));
}

TEST_F(InstallerDataArchivesTest, ExtractionReplacesWhatItDidNotWriteAndNeverFollowsLinks) {
    MakeArchive(dir.File("a.pkv"), {{"f.txt", "archive"}});
    uint64_t handle = 0;
    // ExtractPKVFile works on an open handle, so this test needs no descriptor and no bootstrap
    // archive.
    ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir.File("a.pkv").c_str(), 100, 0, &handle));
    const std::string folder = InstallerUtil::ToPosixPath(InstallerTemporaryDataFolder());

    // A link planted at the destination: replaced, and the file it names is left alone.
    WriteFile(dir.File("precious"), "keep me");
    std::filesystem::create_symlink(dir.File("precious"), folder + "linked.txt");
    // The link exists but was not written by this run, so the extraction goes ahead. The rename
    // then replaces the link itself, and "precious" keeps its content.
    ASSERT_EQ(ExtractPKVFile(handle, "f.txt", folder + "linked.txt").Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(dir.File("precious")), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "linked.txt"));
    EXPECT_EQ(ReadFile(folder + "linked.txt"), "archive");

    // A file this run did not write is replaced; one it wrote is reused as it stands.
    WriteFile(folder + "stale.txt", "stale");
    // The destination is in install-script form here and in slash form further down. Both must
    // lead to the same noted file for the reuse to work.
    ASSERT_EQ(
        ExtractPKVFile(handle, "f.txt", InstallerUtil::ToInstallerPath(folder + "stale.txt")).Severity(),
        kSeverityOk);
    EXPECT_EQ(ReadFile(folder + "stale.txt"), "archive");
    // The changed content is the probe: a second extraction would bring "archive" back, and reuse
    // keeps this text.
    WriteFile(folder + "stale.txt", "changed by the installer");
    ASSERT_EQ(ExtractPKVFile(handle, "f.txt", folder + "stale.txt").Severity(), kSeverityOk);
    EXPECT_EQ(ReadFile(folder + "stale.txt"), "changed by the installer");

    // Loading fails before anything is created at the destination.
    EXPECT_TRUE(ExtractPKVFile(handle, "missing.txt", folder + "missing.txt").IsFailure());
    EXPECT_FALSE(std::filesystem::exists(folder + "missing.txt"));
    // A working file is named like "stale.txt.Ab12Cd" and so contains ".txt.", while a finished
    // file ends in ".txt" and does not.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".txt."), std::string::npos)
            << "no working file left";
    Vexmoor::Pakvane::SFileCloseArchive(handle);
}

TEST_F(InstallerDataArchivesTest, EntriesThatLeaveTheFolderAreRefused) {
    // The archive does hold an entry of this name, so the error below comes from the name and not
    // from a missing file.
    MakeArchive(bootstrap + "/Data.pkv", {{"..\\escape.txt", "x"}});
    GetInstallerProductData().Set("MacOS_InstallerData", "D:V:Data.pkv");
    // No registered folder is part of the name, so the mapping leaves the ".." in front, where the
    // containment check finds it.
    EXPECT_EQ(ExtractInstallerData("..\\escape.txt", false, 2, 0).Severity(), kSeverityError);
    // The temporary data folder lies directly below "TemporaryItems", so this is where one step up
    // would have put the file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("TemporaryItems/escape.txt")));
}

// ---- the disc layout ----

TEST_F(InstallerDataArchivesTest, CandidatesComeInTheLayoutsOrder) {
    GetInstallerProductDefs().Set("LocCode", "deDE");
    const std::vector<std::string> plain = InstallCDCandidates("f.xml", "InstallCD\\ALL");
    // Locale folders come before global ones, and within each the language's folder before the
    // plain one. "English" is the bundle language when none is set.
    const std::vector<std::string> expected = {
        GetBundlePreferredLocale() + "\\InstallCD\\ALL\\deDE\\Unpack\\f.xml",
        "InstallCD\\ALL\\deDE\\Unpack\\English\\f.xml",
        "InstallCD\\ALL\\deDE\\Unpack\\f.xml",
        "InstallCD\\ALL\\Global\\Unpack\\English\\f.xml",
        "InstallCD\\ALL\\Global\\Unpack\\f.xml",
        "InstallCD\\ALL\\f.xml",
    };
    EXPECT_EQ(plain, expected);
    GetInstallerProductDefs().Set("patchLocale", "frFR");
    const std::vector<std::string> patched = InstallCDCandidates("f.xml", "InstallCD\\ALL");
    // Exactly one candidate is added, and it goes in front; the other six keep their order.
    ASSERT_EQ(patched.size(), expected.size() + 1);
    EXPECT_EQ(patched.front(), "frFR\\InstallCD\\Unpack\\f.xml");
    // Without "LocCode" the locale base is the tree, and the locale code goes in front of it.
    GetInstallerProductDefs().Clear();
    // Clearing the definitions also removed "patchLocale", so the preferred locale's path is first
    // again.
    EXPECT_EQ(InstallCDCandidates("N", "InstallCD\\ALL").front(),
              GetBundlePreferredLocale() + "\\InstallCD\\ALL\\Unpack\\N");
}

TEST_F(InstallerDataArchivesTest, LocateInstallCDFilePrefersAllThenLocaleThenGlobal) {
    GetSymbols().Set("ProductCode", "GAME");
    GetInstallerProductDefs().Set("LocCode", "enUS");
    // The values only describe the entries; the checks below compare the paths that are found.
    MakeArchive(dir.File("a.pkv"), {{"InstallCD\\GAME\\Unpack\\both.xml", "product"},
                                    {"InstallCD\\ALL\\Unpack\\both.xml", "all"},
                                    {"InstallCD\\ALL\\Global\\Unpack\\loc.xml", "global"},
                                    {"InstallCD\\ALL\\enUS\\Unpack\\loc.xml", "locale"},
                                    {"InstallCD\\GAME\\only.xml", "product tree"}});
    uint64_t handle = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir.File("a.pkv").c_str(), 100, 0, &handle));
    GetInstallerProductDefs().Clear();
    // Without LocCode, "InstallCD\ALL\Unpack\both.xml" is the locale base's own unpack folder.
    EXPECT_EQ(LocateInstallCDFile(handle, "both.xml"), "InstallCD\\ALL\\Unpack\\both.xml");
    GetInstallerProductDefs().Set("LocCode", "enUS");
    // The locale's unpack folder is the third candidate and the global one the fifth, so the
    // locale's copy is found first.
    EXPECT_EQ(LocateInstallCDFile(handle, "loc.xml"), "InstallCD\\ALL\\enUS\\Unpack\\loc.xml");
    // Found by the very last candidate of the second tree, the bare name directly below
    // "InstallCD\GAME".
    EXPECT_EQ(LocateInstallCDFile(handle, "only.xml"), "InstallCD\\GAME\\only.xml");
    // A file in neither tree gives an empty path, with no error of its own.
    EXPECT_EQ(LocateInstallCDFile(handle, "none.xml"), "");
    Vexmoor::Pakvane::SFileCloseArchive(handle);
}

TEST_F(InstallerDataArchivesTest, UnpackTableMapsNamesToTheLastFolderRegistered) {
    // "shared.png" lies in both the global and the locale folder, which makes the order of
    // registration visible.
    MakeArchive(bootstrap + "/Pre.pkv", {{"InstallCD\\ALL\\Global\\Unpack\\shared.png", "g"},
                                         {"InstallCD\\ALL\\Global\\Unpack\\intro.png", "g"},
                                         {"InstallCD\\ALL\\Unpack\\shared.png", "l"},
                                         {"InstallCD\\ALL\\EULA\\eula.txt", "e"}});
    GetInstallerProductData().Set("MacOS_PreloadUIData", "D:V:Pre.pkv");
    GetSymbols().Set("ProductCode", "GAME");  // a product tree the archive lacks
    UnpackTable& table = GetUnpackTable();
    // There are no "English" folders in the archive, so the plain global folder is registered
    // first, then the locale's unpack folder and the EULA folder. The product's tree lists nothing
    // and adds nothing.
    EXPECT_EQ(table.Prefixes(),
              (std::vector<std::string>{"InstallCD\\ALL\\Global\\Unpack\\", "InstallCD\\ALL\\Unpack\\",
                                        "InstallCD\\ALL\\EULA\\"}));
    struct Case {
        const char* name;
        const char* flat;
        const char* restored;
    };
    // Each row gives a name, its flat form and the form with the folder put back. The lower-case
    // row matches without regard to case and gets the registered spelling back. "voice.ogg" was
    // never listed, so nothing is put in front of it, and the last row holds no known folder and
    // only changes its slashes.
    const Case cases[] = {
        {"InstallCD\\ALL\\Unpack\\shared.png", "shared.png", "InstallCD\\ALL\\Unpack\\shared.png"},
        {"InstallCD\\ALL\\Global\\Unpack\\intro.png", "intro.png",
         "InstallCD\\ALL\\Global\\Unpack\\intro.png"},
        {"installcd\\all\\eula\\eula.txt", "eula.txt", "InstallCD\\ALL\\EULA\\eula.txt"},
        {"InstallCD\\ALL\\Unpack\\voice.wav", "voice.ogg", "voice.ogg"},
        {"Elsewhere/x.txt", "Elsewhere\\x.txt", "Elsewhere\\x.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapExtractedName(table, c.name, false), c.flat) << c.name;
        EXPECT_EQ(MapExtractedName(table, c.name, true), c.restored) << c.name;
    }
    const std::string temporary = InstallerTemporaryDataFolder();
    // The temporary folder is cut off like an unpack folder, though it is not in the table; "Sub"
    // stays because it lies below it.
    EXPECT_EQ(MapExtractedName(table, temporary + "Sub\\a.txt", false), "Sub\\a.txt");
}

TEST_F(InstallerDataArchivesTest, WithoutThePreloadArchiveTheTableIsEmpty) {
    GetInstallerProductData().Set("MacOS_PreloadUIData", "D:V:missing.pkv");
    // Makes the missing archive halt at once, where a disc install would start to wait.
    GetInstallerProductData().Set("Web_Install", "1");
    EXPECT_TRUE(GetUnpackTable().Prefixes().empty());
    // With no folders registered there is nothing to cut, so the whole path comes back.
    EXPECT_EQ(MapExtractedName(GetUnpackTable(), "InstallCD\\ALL\\Unpack\\a.txt", false),
              "InstallCD\\ALL\\Unpack\\a.txt");
}

// Counts the documents and elements the parser reports and accepts everything, so a test can tell
// whether a file was read and which one.
class CountingParser : public XMLParser {
public:
    int elements = 0;
    int documents = 0;

protected:
    InstallerStatus StartDocument() override {
        ++documents;
        return {};
    }
    InstallerStatus StartElement(const char*, const char**) override {
        ++elements;
        return {};
    }
    InstallerStatus CharacterData(const char*, int) override { return {}; }
    InstallerStatus EndElement(const char*) override { return {}; }
    InstallerStatus EndDocument() override { return {}; }
};

TEST_F(InstallerDataArchivesTest, LoadInstallerFileFindsTheLayoutsFileOrSkipsAnOptionalOne) {
    MakeArchive(dir.File("a.pkv"),
                {{"InstallCD\\ALL\\Unpack\\Defs.xml", "<a><b/></a>"}, {"Bare.xml", "<a/>"}});
    uint64_t handle = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir.File("a.pkv").c_str(), 100, 0, &handle));
    {
        CountingParser parser;
        EXPECT_EQ(parser.LoadInstallerFile(handle, "Defs.xml", false).Severity(), kSeverityOk);
        // The elements "a" and "b".
        EXPECT_EQ(parser.elements, 2);
    }
    {
        CountingParser parser;
        EXPECT_EQ(parser.LoadInstallerFile(handle, "Missing.xml", true).Severity(), kSeverityOk);
        // An OK status alone could also mean an empty file was read; a document count of zero
        // shows that parsing never began.
        EXPECT_EQ(parser.documents, 0) << "nothing read";
        // The same missing name is an error once the file is not optional.
        EXPECT_TRUE(parser.LoadInstallerFile(handle, "Missing.xml", false).IsFailure());
    }
    {
        CountingParser parser;  // in no tree, not optional: read under its own name
        EXPECT_EQ(parser.LoadInstallerFile(handle, "Bare.xml", false).Severity(), kSeverityOk);
        EXPECT_EQ(parser.elements, 1);
    }
    {
        // Loose files: the found name in the loose-file folder is read instead.
        Vexmoor::File::CreateDirectory(dir.File("loose/InstallCD/ALL/Unpack").c_str(), true, false);
        // The loose copy has three "b" elements where the archive's has one, so the count below
        // shows which of them was read: four against two.
        WriteFile(dir.File("loose/InstallCD/ALL/Unpack/Defs.xml"), "<a><b/><b/><b/></a>");
        GetInstallerState().useLooseFiles = true;
        GetInstallerState().looseFileFolder = dir.File("loose");
        CountingParser parser;
        EXPECT_EQ(parser.LoadInstallerFile(handle, "Defs.xml", false).Severity(), kSeverityOk);
        EXPECT_EQ(parser.elements, 4);
        // The installer state outlives this block, so the switch is put back for the code that
        // runs after it.
        GetInstallerState().useLooseFiles = false;
    }
    Vexmoor::Pakvane::SFileCloseArchive(handle);
}

// ---- loose data files ----

TEST_F(InstallerDataArchivesTest, LooseFilesUseTheBundleLanguageAndTheTemporaryFolder) {
    const std::string bundle = dir.File("Agent.app");
    Vexmoor::File::CreateDirectory((bundle + "/Contents").c_str(), true, false);
    // The "Language" entry is what makes the bundle German; with the bundle path emptied further
    // down, the default returns.
    WriteFile(bundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Language</key><string>German</string>"
              "</dict></plist>");
    SetInstallerBundlePath(bundle);
    EXPECT_EQ(GetBundleLanguageName(), "German");
    const std::string temporary = InstallerUtil::ToPosixPath(InstallerTemporaryDataFolder());
    Vexmoor::File::CreateDirectory((temporary + "German").c_str(), true, false);
    WriteFile(temporary + "German/page.html", "de");
    WriteFile(temporary + "page.html", "any");
    // Both pages exist, so this shows that the language's folder is preferred to the folder above
    // it.
    EXPECT_EQ(LocateInstallerDataFile("page.html", {}, true), temporary + "German/page.html");
    // An earlier error passed in gives an empty path, even though the file is there.
    EXPECT_EQ(LocateInstallerDataFile("page.html", InstallerStatus::Error("e"), true), "");
    SetInstallerBundlePath("");
    // There is no "English" folder here, so the search falls through to the plain page.
    EXPECT_EQ(LocateInstallerDataFile("page.html", {}, true), temporary + "page.html")
        << "English by default";
}

TEST_F(InstallerDataArchivesTest, ANameTheDiskSpellsOtherwiseIsNotedInTheInstallLog) {
    const std::string app = dir.File("app");
    Vexmoor::File::CreateDirectory(app.c_str(), true, false);
    WriteFile(app + "/Real.html", "x");
    // The link lets "real.html" open while the file it leads to is spelt "Real.html", so the two
    // spellings differ on a case-sensitive disk as well.
    std::filesystem::create_symlink(app + "/Real.html", app + "/real.html");
    SetInstallerDataFolders({app + "/", "English", ""});
    // Emptied so that the text checked below can only come from the lookup that follows.
    GetInstallLog().Clear();
    EXPECT_EQ(LocateInstallerDataFile("real.html", {}, true), app + "/real.html");
    EXPECT_NE(GetInstallLog().Text().find("filename case"), std::string::npos) << GetInstallLog().Text();
    GetInstallLog().Clear();
    // The exact spelling finds the file without a note, so the note above was about the case
    // alone.
    EXPECT_EQ(LocateInstallerDataFile("Real.html", {}, true), app + "/Real.html");
    EXPECT_TRUE(GetInstallLog().IsEmpty());
}

}  // namespace

// ---- the "InstallCD" folders a run unpacks ----

TEST_F(InstallerDataArchivesTest, RequestInstallCDUnpacksTheProductsAndEveryProductsTreesByLocale) {
    // Each tree holds a file with a name of its own. They all land side by side in the temporary
    // folder, so the names show which trees were unpacked.
    MakeArchive(bootstrap + "/Data.pkv", {{"InstallCD\\T2\\deDE\\Unpack\\product-locale.txt", "1"},
                                          {"InstallCD\\T2\\Global\\Unpack\\product-global.txt", "2"},
                                          {"InstallCD\\ALL\\deDE\\Unpack\\all-locale.txt", "3"},
                                          {"InstallCD\\ALL\\Global\\Unpack\\all-global.txt", "4"},
                                          {"InstallCD\\ALL\\frFR\\Unpack\\other-locale.txt", "5"},
                                          {"InstallCD\\Unpack\\plain.txt", "6"}});
    const std::vector<std::string> every = {"product-locale.txt", "product-global.txt", "all-locale.txt",
                                            "all-global.txt",     "other-locale.txt",   "plain.txt"};
    // A null product code or locale leaves that symbol undefined, which is not the same as setting
    // it to an empty text.
    struct Case {
        const char* name;
        const char* productCode;
        const char* locale;
        int mode;
        std::vector<std::string> unpacked;
    } cases[] = {
        {"product and every product's trees",
         "T2",
         "deDE",
         3,
         {"product-locale.txt", "product-global.txt", "all-locale.txt", "all-global.txt"}},
        {"mode 1 leaves out every product's tree",
         "T2",
         "deDE",
         1,
         {"product-locale.txt", "product-global.txt"}},
        {"without a locale code only the plain folder", "T2", nullptr, 3, {"plain.txt"}},
        {"without a product code the trees of every product",
         nullptr,
         "deDE",
         3,
         {"all-locale.txt", "all-global.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary folder for each case, otherwise files from the case before would count
        // as unpacked.
        ForgetInstallerTemporaryDataFolder();
        GetSymbols().Clear();
        // Clearing the symbols removed the bootstrap path as well, so it is set again before the
        // archive is needed.
        GetSymbols().Set("BootstrapPath", (bootstrap + "/").c_str());
        GetInstallerProductData().Set("MacOS_InstallerData", "Disc 1:VOL:Data.pkv");
        if (c.productCode) GetSymbols().Set("ProductCode", c.productCode);
        GetInstallerProductDefs().Clear();
        if (c.locale) GetInstallerProductDefs().Set("LocCode", c.locale);
        // Notes are accepted, but a warning or an error fails the case.
        EXPECT_LE(RequestInstallCD("Unpack", c.mode, 0).Severity(), kSeverityNote);
        for (const std::string& name : every) {
            const bool wanted = std::find(c.unpacked.begin(), c.unpacked.end(), name) != c.unpacked.end();
            // Checked in both directions: the listed files must be there and the others must not.
            // "other-locale.txt" is in no case's list, since none of them uses "frFR".
            EXPECT_EQ(std::filesystem::exists(Temporary(name)), wanted) << name;
        }
    }
}

TEST_F(InstallerDataArchivesTest, RequestInstallCDWithoutInstallerDataHasNothingToUnpack) {
    GetInstallerProductData().Clear();
    GetSymbols().Clear();
    // With neither a descriptor nor an "InternalArchive" symbol there is no archive to open, and
    // that counts as success.
    EXPECT_EQ(RequestInstallCD("Unpack", 3, 0).Severity(), kSeverityOk);
    // Now an archive is named but its file does not exist, which must not pass as nothing to
    // unpack.
    GetSymbols().Set("InternalArchive", dir.File("missing.pkv").c_str());
    EXPECT_GE(RequestInstallCD("Unpack", 3, 0).Severity(), kSeverityError) << "a named archive must open";
}
