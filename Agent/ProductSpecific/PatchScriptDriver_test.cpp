// The patch-script driver on small signed patch archives: which archives it opens and how, which
// options file it reads, the signature check before anything of an archive is read, the earlier
// patches it collects, and the start of streaming storage.
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/Hash/SHA1.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::Files;
using patcher_test::PatcherTest;

// An RSA key pair with its numbers as little-endian bytes, the order in which they go into the key
// text and to CreateSignature.
struct Key {
    std::vector<uint8_t> modulus, exponent, privateExponent;
    std::string text;  // as the run's key setting holds it
};

// Crypto++ writes the number big-endian, with leading zeros up to the length, hence the reversal.
// 65537 in 4 bytes is 00 01 00 01 and comes out as 01 00 01 00.
std::vector<uint8_t> LittleEndian(const CryptoPP::Integer& value, size_t length) {
    std::vector<uint8_t> bytes(length);
    value.Encode(bytes.data(), length);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    return InstallerUtil::HexEncode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A throwaway key pair, made once per test process.
const Key& TestKey() {
    // Generating a 2048-bit key is slow, so the static runs the lambda on the first call and later
    // calls share the result.
    static const Key key = [] {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::InvertibleRSAFunction made;
        made.Initialize(random, 2048, CryptoPP::Integer(65537));
        Key k;
        k.modulus = LittleEndian(made.GetModulus(), made.GetModulus().MinEncodedSize());
        k.exponent = LittleEndian(made.GetPublicExponent(), 4);
        k.privateExponent =
            LittleEndian(made.GetPrivateExponent(), made.GetPrivateExponent().MinEncodedSize());
        // Modulus and exponent in hex, then the signed text, parted by slashes. The last part has
        // to match the text that SignatureOf hashes, or no archive made here would verify.
        k.text = Hex(k.modulus) + "/" + Hex(k.exponent) + "/ARCHIVE";
        return k;
    }();
    return key;
}

// The signature block over the bytes and the key's signed text.
std::string SignatureOf(const std::string& bytes) {
    SHA1Context context;
    SHA1Init(&context);
    SHA1Update(&context, bytes.data(), bytes.size());
    // The 7 letters go in without their terminator, after the archive's bytes.
    SHA1Update(&context, "ARCHIVE", 7);
    uint8_t digest[20];
    SHA1Final(digest, &context);
    const Key& k = TestKey();
    std::vector<uint8_t> block;
    // A failure here is recorded but does not stop the helper; the test goes on with whatever
    // block it has.
    EXPECT_TRUE(Vexmoor::Pakvane::CreateSignature(digest, k.modulus.data(), uint32_t(k.modulus.size()),
                                                  k.privateExponent.data(),
                                                  uint32_t(k.privateExponent.size()), &block));
    return std::string(block.begin(), block.end());
}

// The lists every patch archive carries, empty unless the files give them.
Files WithLists(Files files) {
    // A list the test gives is kept, while a missing one is added as a single empty line. Names
    // are compared exactly, case included.
    for (const char* list : {"patch.lst", "revert.lst", "hdfiles.lst", "delete.lst"}) {
        const bool given =
            std::any_of(files.begin(), files.end(), [list](const auto& file) { return file.first == list; });
        if (!given) files.emplace_back(list, "\r\n");
    }
    return files;
}

// A patch archive as the publisher ships it: the archive followed by its signature.
void MakeSignedArchive(const std::string& path, const Files& files) {
    // The archive is finished on disk first and then read back, because the signature covers the
    // bytes of the whole file and is appended behind them.
    patcher_test::MakeArchive(path, WithLists(files));
    const std::string bytes = installer_test::ReadFile(path);
    installer_test::WriteFile(path, bytes + SignatureOf(bytes));
}

// The patcher of a simple patch, with the earlier-patch tables a test gives it.
class DriverPatcher : public SimplePatcherSpecific {
public:
    // The arguments are ignored: a test gets the same rows for all languages, builds and patch
    // types.
    const std::vector<DataArchiveRow>& GetDataArchiveTable(const std::string&, int32_t, int32_t) override {
        return dataRows;
    }
    // The pointer goes into patchRows, so a test must not change the rows while the patcher runs.
    // No rows give null, like the default of PatcherSpecific.
    const PatchArchiveRow* GetPatchArchiveTable(int32_t) override {
        return patchRows.empty() ? nullptr : patchRows.data();
    }
    int32_t GetPatchArchiveTableSize(int32_t) override { return int32_t(patchRows.size()); }
    int32_t GetPatchArchiveCount() override { return patchArchiveCount; }
    std::string GetBackupSourceFolder(const char*, const char*, int32_t) override { return backupFolder; }
    void ApplySubNameRegistryKey(const char* name) override { subName = name; }
    // On request, writes one line and then fails. The line lets a test see that text written just
    // before an error still reaches the file.
    InstallerStatus WritePostPatchActions(LineWriter& writer, const PatchOptions& options) override {
        if (!postPatchFails) return SimplePatcherSpecific::WritePostPatchActions(writer, options);
        writer.WriteLine("  <!-- the last line written -->");
        return InstallerStatus::Error("post-patch section failed");
    }

    std::vector<DataArchiveRow> dataRows;
    std::vector<PatchArchiveRow> patchRows;
    // With the default of 0 there is no room for any earlier patch archive, whatever patchRows
    // says.
    int32_t patchArchiveCount = 0;
    // Empty means no backup archive for the language, so the driver skips reading one.
    std::string backupFolder;
    std::string subName;
    bool postPatchFails = false;
};

// Gives each case a source folder "boot", an installed game under "game", a fresh folder for the
// script and the test key. Parameters, key, folders and streaming are state of the whole process,
// which is why SetUp and TearDown reset them explicitly.
class PatchScriptDriverTest : public PatcherTest {
protected:
    void SetUp() override {
        PatcherTest::SetUp();
        // Each of these texts is set to its own key in braces, so a message shows which key was
        // used and what went into it: "{File%sIsCorrupt}" with a path becomes "{File", the path,
        // and "IsCorrupt}".
        for (const char* key :
             {"File%sIsCorrupt", "TryDownloadingAgain", "CouldntOpenFile%s", "UnableToInitializeStreaming"})
            GetInstallerLocalization().Set(key, (std::string("{") + key + "}").c_str());
        // Remembered so that the streaming cases can check that a run leaves it alone, and so that
        // TearDown can go back to it.
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        workingDirectory = cwd;
        SetTemporaryItemsFolder(dir.File("TemporaryItems"));
        // An earlier run in this process left its own folders set (the temporary one emptied by its
        // shutdown): these cases take the folders as a process that ran nothing yet.
        ResetInstallerDataFolders();
        FreshTemporaryFolder();
        fs::create_directories(dir.File("boot"));
        fs::create_directories(dir.File("game/Data"));
        GetInstallerState().installerSourcePath = InstallerUtil::ToInstallerPath(dir.File("boot/"));
        // Parameter 30 names the folder of the installed game. Cases that clear the parameters
        // have to set it again.
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        ASSERT_TRUE(SetPatchArchiveKey(TestKey().text));
    }
    void TearDown() override {
        // Storage left running would look to the next case as if it had been started before the
        // run.
        if (Vexmoor::Streaming::IsInitialized()) Vexmoor::Streaming::ShutdownStreaming();
        GetInstallerRunPaths().startedStreaming = false;
        SetPatchArchiveKey("");
        ForgetInstallerTemporaryDataFolder();
        ResetInstallerDataFolders();
        SetTemporaryItemsFolder("");
        // Records the failure without returning, so the base class still cleans up.
        if (chdir(workingDirectory.c_str()) != 0) ADD_FAILURE() << "could not return to " << workingDirectory;
        PatcherTest::TearDown();
    }

    // A signed patch archive in the source folder.
    void MakePatch(const std::string& name, const std::string& options, Files more = {}) {
        // The options file goes in front of the other files. The list is a copy, so the caller's
        // stays unchanged.
        more.insert(more.begin(), {"patch.cmd", options});
        MakeSignedArchive(dir.File("boot/" + name), more);
    }
    // The installer's temporary data folder, where the script is written, new and empty.
    static void FreshTemporaryFolder() {
        // Forgetting the folder first makes the next call set up a new one. A script left by an
        // earlier run in the same case then cannot pass for one of the next run.
        ForgetInstallerTemporaryDataFolder();
        ASSERT_FALSE(InstallerTemporaryDataFolder().empty());
    }
    // Built from the current temporary folder on each call, so it follows FreshTemporaryFolder to
    // the new place.
    static std::string ScriptPath() {
        return InstallerUtil::ToPosixPath(GetInstallerDataFolders().temporaryFolder) +
               "InstallerFileList.xml";
    }
    static bool ScriptWritten() { return fs::exists(ScriptPath()); }

    std::string workingDirectory;
};

}  // namespace

// Covers the three sources of archive names in turn: the symbol with a path inside the source
// folder, the symbol with a path outside it, and the parameter list.
TEST_F(PatchScriptDriverTest, WithoutArchiveParametersTheInternalArchiveIsOpenedFromTheSourceFolder) {
    MakePatch("Internal.pkv", "TargetVersion 2.0\r\n");
    // Named in full, and with the source folder written in another case: what follows the source
    // folder is the name, looked for in the source folder itself.
    std::string internal = InstallerUtil::ToInstallerPath(dir.File("boot/"));
    // Upper case is applied to the folder alone; the file name keeps its spelling, since it is
    // looked up as written.
    InstallerUtil::ToUpper(internal);
    GetSymbols().Set("InternalArchive", (internal + "Internal.pkv").c_str());
    DriverPatcher patcher;
    const InstallerStatus status = patcher.Execute(nullptr);
    EXPECT_LE(status.Severity(), kSeverityWarning) << status.Message();
    EXPECT_EQ(patcher.targetVersion, "2.0");
    EXPECT_EQ(GetInstallerState().installFolder, InstallerUtil::ToInstallerPath(dir.File("game/")));

    // Outside the source folder, the internal archive is opened where it is.
    fs::create_directories(dir.File("elsewhere"));
    fs::copy_file(dir.File("boot/Internal.pkv"), dir.File("elsewhere/Internal.pkv"));
    // This path does not begin with the source folder, so nothing is cut off, and its leading
    // separator marks it as full.
    GetSymbols().Set("InternalArchive", dir.File("elsewhere/Internal.pkv").c_str());
    DriverPatcher outside;
    EXPECT_LE(outside.Execute(nullptr).Severity(), kSeverityWarning);
    EXPECT_EQ(outside.targetVersion, "2.0");

    // A parameter-20 list replaces the internal archive.
    MakePatch("Other.pkv", "TargetVersion 3.0\r\n");
    // The symbol is still set at this point; version 3.0 shows that it was not used.
    SetInstallerParameter("Other.pkv", 20);
    DriverPatcher listed;
    EXPECT_LE(listed.Execute(nullptr).Severity(), kSeverityWarning);
    EXPECT_EQ(listed.targetVersion, "3.0");
}

TEST_F(PatchScriptDriverTest, TheRunStartsFromTheInstalledProduct) {
    MakePatch("Patch.pkv", "TargetVersion 2\r\n");
    SetInstallerParameter("Patch.pkv", 20);
    // Parameter 37 names a program inside a version folder, from which the base version folder is
    // expected to follow.
    SetInstallerParameter(dir.File("game/Versions/Base0001/Base.exe").c_str(), 37);
    GetInstallerProductData().Set("SubNameRegistryKey", "Sub");
    DriverPatcher patcher;
    ASSERT_LE(patcher.Execute(nullptr).Severity(), kSeverityWarning);
    EXPECT_EQ(patcher.subName, "Sub");
    EXPECT_EQ(GetInstallerState().productFolder, patcher.baseVersionFolder);
    // rfind with position 0 can match at the start alone, so this checks that the folder begins
    // with the expected path.
    EXPECT_EQ(
        InstallerUtil::ToPosixPath(patcher.baseVersionFolder).rfind(dir.File("game/Versions/Base0001"), 0),
        0u)
        << patcher.baseVersionFolder;

    // Nowhere to look for the product: nothing of the patch is read, no script written.
    ClearInstallerParameters();
    // Parameters 30 and 37 are gone and the source path is empty, which leaves the search for the
    // product without a starting point.
    SetInstallerParameter("Patch.pkv", 20);
    GetInstallerState().installerSourcePath.clear();
    // The first run has written a script, so the check for a missing one needs a new folder.
    FreshTemporaryFolder();
    DriverPatcher lost;
    EXPECT_EQ(lost.Execute(nullptr).Severity(), kSeverityError);
    // The options were not read, though the archive is listed and correctly signed.
    EXPECT_EQ(lost.targetVersion, "");
    EXPECT_FALSE(ScriptWritten());
}

TEST_F(PatchScriptDriverTest, AnExecutableIsSearchedForItsLastArchive) {
    // A program with two archives behind it: the patch is the last one.
    const std::string first = dir.File("first.pkv");
    const std::string last = dir.File("last.pkv");
    // Both archives carry their own valid signature, so the check passes whichever one is opened,
    // and the version tells which it was.
    MakeSignedArchive(first, {{"patch.cmd", "TargetVersion first\r\n"}, {"patch.lst", "\r\n"}});
    MakeSignedArchive(last, {{"patch.cmd", "TargetVersion last\r\n"}, {"patch.lst", "\r\n"}});
    std::string bytes = installer_test::ReadFile(first);
    // Pads to the next multiple of 4096, so that the second archive starts on such a boundary:
    // 5000 bytes give 9095 / 4096 = 2 blocks, or 8192 bytes.
    bytes.resize((bytes.size() + 4095) / 4096 * 4096, '\0');
    bytes += installer_test::ReadFile(last);

    struct Case {
        const char* name;
        const char* version;
    };
    // The same bytes are used under four names, so the name alone decides. The last one has "exe"
    // in its folder and not as an extension.
    for (const Case& c : {Case{"Patch.EXE", "last"}, Case{"Patch.exe", "last"}, Case{"Patch.pkv", "first"},
                          Case{"exe.d/Patch", "first"}}) {
        fs::create_directories(fs::path(dir.File("boot/" + std::string(c.name))).parent_path());
        installer_test::WriteFile(dir.File("boot/" + std::string(c.name)), bytes);
        // Parameter 20 collects its values into a list, so without clearing, the archives of the
        // earlier rounds would be opened as well.
        ClearInstallerParameters();
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        SetInstallerParameter(c.name, 20);
        DriverPatcher patcher;
        const InstallerStatus status = patcher.Execute(nullptr);
        EXPECT_LE(status.Severity(), kSeverityWarning) << c.name << ": " << status.Message();
        EXPECT_EQ(patcher.targetVersion, c.version) << c.name;
    }
}

TEST_F(PatchScriptDriverTest, TheLocaleOptionsFileIsReadOnlyWhenTheProductNamesALocale) {
    MakePatch("Patch.pkv", "TargetVersion plain\r\n", {{"frFR\\patch.cmd", "TargetVersion french\r\n"}});
    SetInstallerParameter("Patch.pkv", 20);
    struct Case {
        const char* locale;  // null: "patchLocale" not defined
        const char* version;
    };
    // "deDE" is the fallback case: a locale is named, but the archive has no options file for it.
    for (const Case& c : {Case{nullptr, "plain"}, Case{"frFR", "french"}, Case{"deDE", "plain"}}) {
        // The definitions are shared by the process; the locale of the round before must not
        // remain.
        GetInstallerProductDefs().Clear();
        if (c.locale) GetInstallerProductDefs().Set("patchLocale", c.locale);
        DriverPatcher patcher;
        EXPECT_LE(patcher.Execute(nullptr).Severity(), kSeverityWarning);
        EXPECT_EQ(patcher.targetVersion, c.version) << (c.locale ? c.locale : "none");
    }
}

// Runs good and bad archives through Execute and looks at two traces: the target version, which is
// set by reading the options, and the script file. Both have to be missing after an error and
// present otherwise.
TEST_F(PatchScriptDriverTest, NothingOfAnArchiveIsReadBeforeItsSignatureHolds) {
    // Unsigned, signed with a damaged byte, and signed but cut short.
    const std::string good = dir.File("good.pkv");
    MakeSignedArchive(good, {{"patch.cmd", "TargetVersion 2.0\r\n"}, {"patch.lst", "\r\n"}});
    const std::string signedBytes = installer_test::ReadFile(good);
    patcher_test::MakeArchive(dir.File("boot/Unsigned.pkv"),
                              WithLists({{"patch.cmd", "TargetVersion 2.0\r\n"}}));
    std::string damaged = signedBytes;
    // Flips one bit a third of the way into the file, while its length stays the same.
    damaged[damaged.size() / 3] ^= 0x40;
    installer_test::WriteFile(dir.File("boot/Damaged.pkv"), damaged);
    // Takes the last 10 bytes off, which are part of the signature at the end of the file.
    installer_test::WriteFile(dir.File("boot/Short.pkv"), signedBytes.substr(0, signedBytes.size() - 10));
    installer_test::WriteFile(dir.File("boot/Good.pkv"), signedBytes);

    struct Case {
        std::vector<const char*> names;
        const char* parameter16;
        const char* failing;  // null: every archive checks out
        int32_t severity;
    };
    // Each row gives the archive names, parameter 16, the archive that fails and the expected
    // severity. In the row with a good and an unsigned archive the version stays empty, which
    // shows that all checks come before any options are read.
    const Case cases[] = {
        {{"Good.pkv"}, "", nullptr, kSeverityOk},
        // A name that does not open is passed over.
        {{"Missing.pkv", "Good.pkv"}, "", nullptr, kSeverityOk},
        {{"Unsigned.pkv"}, "", "Unsigned.pkv", kSeverityError},
        {{"Damaged.pkv"}, "", "Damaged.pkv", kSeverityError},
        {{"Short.pkv"}, "", "Short.pkv", kSeverityError},
        // A bad second archive stops the run before the first one's options are read.
        {{"Good.pkv", "Unsigned.pkv"}, "", "Unsigned.pkv", kSeverityError},
        // The installer's one way past a failed check leaves a warning.
        {{"Unsigned.pkv"}, "1", "Unsigned.pkv", kSeverityWarning},
    };
    for (const Case& c : cases) {
        ClearInstallerParameters();
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        SetInstallerParameter(c.parameter16, 16);
        for (const char* name : c.names) SetInstallerParameter(name, 20);
        // Needed for each round, because a script from the previous round would make ScriptWritten
        // true.
        FreshTemporaryFolder();
        DriverPatcher patcher;
        const InstallerStatus status = patcher.Execute(nullptr);
        const std::string label = std::string(c.names.back()) + " parameter 16 \"" + c.parameter16 + "\"";
        // A warning still lets the run finish, so the version and the script are expected for it
        // too.
        const bool goesOn = c.severity < kSeverityError;
        if (c.failing) {
            EXPECT_EQ(status.Severity(), c.severity) << label;
            // The message names the opened path in its POSIX form, not the name from the
            // parameter.
            EXPECT_EQ(status.Message(), "{File" + dir.File("boot/" + std::string(c.failing)) +
                                            "IsCorrupt} {TryDownloadingAgain}")
                << label;
        } else {
            EXPECT_EQ(status.Severity(), kSeverityOk) << label << ": " << status.Message();
        }
        if (c.severity == kSeverityError) {
            EXPECT_EQ(status.Code(), kCodeFileFailure) << label;
        }
        EXPECT_EQ(patcher.targetVersion, goesOn ? "2.0" : "") << label;
        EXPECT_EQ(ScriptWritten(), goesOn) << label;
    }

    // Another key than the one the archive was signed with fails it too.
    ClearInstallerParameters();
    SetInstallerParameter(dir.File("game/").c_str(), 30);
    SetInstallerParameter("Good.pkv", 20);
    const Key& k = TestKey();
    std::vector<uint8_t> other = k.modulus;
    // The first byte is the lowest one of the little-endian modulus. Flipping its second bit keeps
    // the number odd and its length the same, so the key text is still accepted and the signature
    // check is what fails.
    other[0] ^= 2;
    ASSERT_TRUE(SetPatchArchiveKey(Hex(other) + "/" + Hex(k.exponent) + "/ARCHIVE"));
    DriverPatcher patcher;
    EXPECT_EQ(patcher.Execute(nullptr).Severity(), kSeverityError);
    EXPECT_EQ(patcher.targetVersion, "");
}

// The options reader refuses a PatchIndex of 1. The error comes before WriteFileList, which
// creates the writer, so there is no script file at all, in contrast to an error inside a section.
TEST_F(PatchScriptDriverTest, AnOptionsFileErrorEndsTheRunBeforeTheScript) {
    MakePatch("Patch.pkv", "PatchIndex 1\r\n");
    SetInstallerParameter("Patch.pkv", 20);
    DriverPatcher patcher;
    const InstallerStatus status = patcher.Execute(nullptr);
    EXPECT_EQ(status.Message(), "Invalid PatchIndex \"1\". {ContactTechSupport}");
    EXPECT_FALSE(ScriptWritten());
}

TEST_F(PatchScriptDriverTest, ASectionsErrorEndsTheScriptWhereItStopped) {
    // The manifest option would make Execute turn to streaming if it got that far.
    MakePatch("Patch.pkv", "ManifestFile game.mfil\r\n");
    SetInstallerParameter("Patch.pkv", 20);
    DriverPatcher patcher;
    patcher.postPatchFails = true;
    const InstallerStatus status = patcher.Execute(nullptr);
    EXPECT_EQ(status.Message(), "post-patch section failed");
    // What was written stays, flushed; nothing after the failed section is, and streaming does not start.
    ASSERT_TRUE(ScriptWritten());
    const std::string text = installer_test::ReadFile(ScriptPath());
    // The failing override wrote this line without a line end; the writer adds the CR LF.
    EXPECT_NE(text.find("  <!-- the last line written -->\r\n"), std::string::npos) << text;
    // The closing tag comes from the last section, which must not run after the failure.
    EXPECT_EQ(text.find("</install>"), std::string::npos) << text;
    EXPECT_FALSE(Vexmoor::Streaming::IsInitialized());
}

// A required data archive that does not exist serves as the probe: its error shows up exactly when
// earlier patches are collected.
TEST_F(PatchScriptDriverTest, AToolsPatchCollectsNoEarlierPatches) {
    // The installed data archives the product names are missing; only collecting earlier patches
    // would look for them.
    const Files list = {{"patch.lst", "a.txt;a.txt.patch;base\r\n"}, {"a.txt.patch", "patch data"}};
    struct Case {
        const char* options;
        bool collects;
    };
    // The last three options each have to turn collecting off.
    for (const Case& c : {Case{"TargetVersion 2\r\n", true}, Case{"ToolsPatch\r\n", false},
                          Case{"ClosedBetaHack\r\n", false}, Case{"ComponentPatch tools\r\n", false}}) {
        // The patch list names the language "base". With an empty list no language would be
        // selected, and collecting would find nothing to open even for the first case.
        MakeSignedArchive(dir.File("boot/Patch.pkv"), {{"patch.cmd", c.options}, list[0], list[1]});
        ClearInstallerParameters();
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        SetInstallerParameter("Patch.pkv", 20);
        DriverPatcher patcher;
        // Required and open to levels 1 to 4, so the level of the test installation does not
        // exclude it.
        patcher.dataRows.push_back({"Data\\missing.PKV", true, 1, 4, {0, 0}, false});
        const InstallerStatus status = patcher.Execute(nullptr);
        // The message has the file name without its "Data\" folder.
        const bool failedOnData = status.Message() == "{CouldntOpenFilemissing.PKV} {ContactTechSupport}";
        // For the tools patches just the absence of this error is checked, not how the rest of the
        // run ends.
        EXPECT_EQ(failedOnData, c.collects) << c.options << ": " << status.Message();
        if (c.collects) {
            EXPECT_EQ(status.Severity(), kSeverityError);
            EXPECT_EQ(status.Code(), kCodeFileFailure);
        }
    }
}

TEST_F(PatchScriptDriverTest, TheBackupArchiveIsIndexedUnlessThePatchIgnoresIt) {
    patcher_test::MakeArchive(dir.File("game/Data/backup.PKV"), {{"old.txt", "old"}});
    for (const char* options : {"TargetVersion 2\r\n", "IgnoreBackupPkv\r\n"}) {
        const bool ignores = std::string(options).find("Ignore") != std::string::npos;
        MakePatch("Patch.pkv", options, {{"patch.lst", "a.txt;a.txt.patch;base\r\n"}});
        ClearInstallerParameters();
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        SetInstallerParameter("Patch.pkv", 20);
        DriverPatcher patcher;
        // Relative to the install folder, in front of which the driver puts the installation's
        // path.
        patcher.backupFolder = "Data\\backup.PKV";
        patcher.ignoreBackupArchives = false;  // the third game's patcher starts without backups
        EXPECT_LE(patcher.Execute(nullptr).Severity(), kSeverityWarning) << options;
        // "old" has 3 bytes, hence the size. When backups are ignored, the lookup itself creates
        // the empty entry that it is compared with.
        EXPECT_EQ(patcher.backupContents["base"], ignores ? (std::map<std::string, uint32_t>{})
                                                          : (std::map<std::string, uint32_t>{{"old.txt", 3}}))
            << options;
    }
}

// Checks which manifest path is used, who counts as having started storage, and that the process's
// working folder is the same after success and failure.
TEST_F(PatchScriptDriverTest,
       StreamingStartsFromParameter21BeforeTheManifestOptionAndLeavesTheWorkingFolder) {
    // A manifest that starts storage; nothing is fetched from its server in this test.
    const std::string manifest = dir.File("boot/game.mfil");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a run reads it.
    std::ofstream(manifest, std::ios::binary) << "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\n"
                                              << "server=mirror\r\n\tlocation=http://127.0.0.1:9/\r\n"
                                              << "file=x.pkv\r\n\tname=x.pkv\r\n\tsize=100\r\n"
                                              << "\ttransportitem=tr\r\n";
    struct Case {
        std::string options;
        std::string parameter21;
        bool starts;
        int32_t severity;
    };
    // The second row shows that parameter 21 wins, since the option's file does not exist. The
    // last row drops the leading slash of a real path: taken relative to the install folder it
    // leads nowhere, so storage must not start.
    const Case cases[] = {
        {"TargetVersion 2\r\n", "", false, kSeverityOk},
        {"ManifestFile missing.mfil\r\n", manifest, true, kSeverityOk},
        {"ManifestFile missing.mfil\r\n", "", false, kSeverityError},
        {"ManifestFile " + manifest.substr(1) + "\r\n", "", false, kSeverityError},
    };
    for (const Case& c : cases) {
        MakePatch("Patch.pkv", c.options);
        ClearInstallerParameters();
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        SetInstallerParameter("Patch.pkv", 20);
        SetInstallerParameter(c.parameter21.c_str(), 21);
        DriverPatcher patcher;
        const InstallerStatus status = patcher.Execute(nullptr);
        EXPECT_EQ(status.Severity(), c.severity) << c.options << status.Message();
        EXPECT_EQ(Vexmoor::Streaming::IsInitialized(), c.starts) << c.options;
        // Storage was not running before the round, so the run has to claim it whenever it started
        // it.
        EXPECT_EQ(GetInstallerRunPaths().startedStreaming, c.starts);
        if (c.severity == kSeverityError) {
            EXPECT_EQ(status.Message(), "{UnableToInitializeStreaming} {ContactTechSupport}");
            EXPECT_EQ(status.Code(), kCodeStreamingFailure);
        }
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), workingDirectory) << c.options;
        // Without this the next round would find storage running, and the driver would then not
        // set startedStreaming.
        if (Vexmoor::Streaming::IsInitialized()) Vexmoor::Streaming::ShutdownStreaming();
        GetInstallerRunPaths().startedStreaming = false;
    }

    // The option's manifest, relative to the install folder, starts it too.
    fs::copy_file(manifest, dir.File("game/game.mfil"));
    MakePatch("Patch.pkv", "ManifestFile game.mfil\r\n");
    ClearInstallerParameters();
    SetInstallerParameter(dir.File("game/").c_str(), 30);
    SetInstallerParameter("Patch.pkv", 20);
    DriverPatcher patcher;
    EXPECT_EQ(patcher.Execute(nullptr).Severity(), kSeverityOk);
    EXPECT_TRUE(Vexmoor::Streaming::IsInitialized());
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), workingDirectory);
}

// The error text identifies the driver: both kinds have to reach its signature check to return it.
TEST_F(PatchScriptDriverTest, ThePatchKindsOfTheProductTableRunTheDriver) {
    patcher_test::MakeArchive(dir.File("boot/Unsigned.pkv"),
                              WithLists({{"patch.cmd", "TargetVersion 2\r\n"}}));
    SetInstallerParameter("Unsigned.pkv", 20);
    for (ProductKind kind : {kProductKindSimplePatcher, kProductKindM3Patcher}) {
        std::unique_ptr<BaseProductSpecific> specifics = MakeProductSpecifics(kind);
        ASSERT_NE(specifics, nullptr);
        // Only the driver checks a patch archive's signature.
        EXPECT_EQ(specifics->Execute(nullptr).Message(),
                  "{File" + dir.File("boot/Unsigned.pkv") + "IsCorrupt} {TryDownloadingAgain}")
            << int(kind);
    }
}

// ---- Collecting what earlier patches hold ----

class CollectPatchesTest : public PatchScriptDriverTest {
protected:
    // Installs one data archive and three patch archives in which "x.txt" exists twice, in the
    // first and the third, and "z.txt" exists as a delete marker in the second.
    void SetUp() override {
        PatchScriptDriverTest::SetUp();
        game = InstallerUtil::ToInstallerPath(dir.File("game/"));
        patcher_test::MakeArchive(dir.File("game/Data/base.PKV"), {{"a.txt", "installed a"}});
        patcher_test::MakeArchive(dir.File("game/Data/patch.PKV"),
                                  {{"x.txt", "x of 1"}, {"v.txt", "v of 1"}});
        patcher_test::MakeArchive(dir.File("game/Data/patch-2.PKV"), {{"y.txt", "y of 2"}});
        uint64_t handle = 0;
        // The marker is added to the finished archive, which has to be opened for writing and
        // closed again before the patcher can read it.
        ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(dir.File("game/Data/patch-2.PKV").c_str(), 0,
                                                       Vexmoor::Pakvane::SFILE_OPEN_WRITE, &handle));
        ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateDeleteMarker(handle, "z.txt"));
        ASSERT_TRUE(Vexmoor::Pakvane::SFileCloseArchive(handle));
        patcher_test::MakeArchive(dir.File("game/Data/patch-3.PKV"),
                                  {{"x.txt", "x of three"}, {"w.txt", "w"}});

        // The optional archive is never created, so each case also runs past one that does not
        // open.
        patcher.dataRows = {{"Data\\base.PKV", true, 1, 4, {0, 0}, false},
                            {"Data\\optional.PKV", false, 1, 4, {0, 0}, false}};
        patcher.patchRows = {{"Data\\patch.PKV", "Data\\patch-%d.PKV", {0, 0}, 1, 4}};
        // Three archives in all: "patch.PKV" and the numbers 2 and 3.
        patcher.patchArchiveCount = 3;
    }

    // The map's entries as "key container size" lines, or "key delete" for markers.
    static std::vector<std::string> Entries(const PatchMap& map) {
        // The map is sorted by key, so the lines come out in a fixed order. A null container
        // prints as "-", which marks entries that no archive was found for.
        std::vector<std::string> lines;
        for (const auto& [key, entry] : map) {
            if (entry.deleteMarker)
                lines.push_back(key + " delete");
            else
                lines.push_back(key + " " + (entry.container ? entry.container : "-") + " " +
                                std::to_string(entry.size));
        }
        return lines;
    }

    std::string game;
    DriverPatcher patcher;
};

TEST_F(CollectPatchesTest, CarriedPatchArchivesAddTheirFilesAndMarkers) {
    struct Case {
        int32_t patchIndex;
        bool universal;
        std::vector<std::string> entries;
    };
    // The sizes are text lengths: "x of three" has 10 bytes and "x of 1" has 6, so a size of 10
    // for "x.txt" proves that the copy of the third archive was taken.
    const Case cases[] = {
        // Index 0: every archive carries; the newest copy of a file wins.
        {0,
         false,
         {"a.txt Data\\base.PKV 11", "v.txt Data\\patch.PKV 6", "w.txt Data\\patch-3.PKV 1",
          "x.txt Data\\patch-3.PKV 10", "y.txt Data\\patch-2.PKV 6", "z.txt delete"}},
        // Index 2 (option value 3): numbered archives 3 and up carry, and the walk ends at the first
        // that does not.
        {2, false, {"a.txt Data\\base.PKV 11", "w.txt Data\\patch-3.PKV 1", "x.txt Data\\patch-3.PKV 10"}},
        // A universal patch takes nothing of earlier patch archives.
        {0, true, {"a.txt Data\\base.PKV 11"}},
    };
    for (const Case& c : cases) {
        PatchMap map;
        // A file patched from the installed data: its source is found in the data archive.
        PatchEntry entry;
        entry.SetGroup("base");
        entry.altSource = "a.txt";
        entry.fromBaseArchive = true;
        // This entry is in the map beforehand and gets its container from the lookup in the data
        // archive. It appears in all three results, also for the universal patch.
        map.emplace("a.txt", entry);
        PatchOptions options;
        options.patchIndex = c.patchIndex;
        options.universal = c.universal;
        const InstallerStatus status = patcher.CollectLanguagePatches("base", game, map, options);
        EXPECT_EQ(status.Severity(), kSeverityOk) << status.Message();
        EXPECT_EQ(Entries(map), c.entries) << c.patchIndex << " " << c.universal;
    }
}

// The new patch has its own entries for a file and for a name that an earlier patch deleted. Both
// have to survive, the second one without becoming a delete marker.
TEST_F(CollectPatchesTest, AnEntryAlreadyInTheMapIsNotReplaced) {
    PatchMap map;
    PatchEntry mine;
    mine.SetGroup("base");
    mine.patchFile = "x.txt.patch";
    map.emplace("x.txt", mine);
    map.emplace("z.txt", mine);
    PatchOptions options;
    ASSERT_EQ(patcher.CollectLanguagePatches("base", game, map, options).Severity(), kSeverityOk);
    // The two entries keep "-" and 0, while the files the patch says nothing about are still
    // carried over.
    EXPECT_EQ(Entries(map),
              (std::vector<std::string>{"v.txt Data\\patch.PKV 6", "w.txt Data\\patch-3.PKV 1", "x.txt - 0",
                                        "y.txt Data\\patch-2.PKV 6", "z.txt - 0"}));
    // Another language's entry does not stand for this one's.
    PatchMap other;
    PatchEntry french;
    french.SetGroup("frFR");
    other.emplace("w.txt", french);
    ASSERT_EQ(patcher.CollectLanguagePatches("base", game, other, options).Severity(), kSeverityOk);
    // Both languages have an entry under the same key, which the map allows.
    EXPECT_EQ(other.count("w.txt"), 2u);
}

TEST_F(CollectPatchesTest, ARequiredDataArchiveThatDoesNotOpenStopsTheCollection) {
    // Put in front of the other rows, so the error comes before any other archive is opened.
    patcher.dataRows.insert(patcher.dataRows.begin(), {"Data\\*-speech.PKV", true, 1, 4, {0, 0}, false});
    PatchMap map;
    PatchOptions options;
    const InstallerStatus status = patcher.CollectPreviousPatches(game, map, options);
    // No patch entry names a language: nothing is collected.
    EXPECT_EQ(status.Severity(), kSeverityOk);

    PatchEntry entry;
    entry.SetGroup("base");
    // One entry with a group is enough for "base" to be selected, and the same call now reaches
    // the missing archive.
    map.emplace("q.txt", entry);
    const InstallerStatus failed = patcher.CollectPreviousPatches(game, map, options);
    EXPECT_EQ(failed.Severity(), kSeverityError);
    EXPECT_EQ(failed.Message(), "{CouldntOpenFilebase-speech.PKV} {ContactTechSupport}");
    EXPECT_EQ(failed.Code(), kCodeFileFailure);
    // The entry put in above is still alone: no file was carried over before the error.
    EXPECT_EQ(map.size(), 1u);

    // Rows for another data level are not asked for.
    patcher.dataRows.front().minimumLevel = 2;
    EXPECT_EQ(patcher.CollectPreviousPatches(game, map, options).Severity(), kSeverityOk);
    EXPECT_GT(map.size(), 1u);
}

// The first row fills the room with archives 1, 2 and 3, and the second row's archive is then
// turned away without an error. The entries are the same as with the first row alone.
TEST_F(CollectPatchesTest, PatchArchivesBeyondTheProductsCountAreRefused) {
    // Two rows that would open four archives between them, for a product with room for three.
    patcher.patchRows.push_back({"Data\\patch-3.PKV", nullptr, {0, 0}, 1, 4});
    patcher.patchArchiveCount = 3;
    PatchMap map;
    PatchOptions options;
    ASSERT_EQ(patcher.CollectLanguagePatches("base", game, map, options).Severity(), kSeverityOk);
    EXPECT_EQ(Entries(map), (std::vector<std::string>{"v.txt Data\\patch.PKV 6", "w.txt Data\\patch-3.PKV 1",
                                                      "x.txt Data\\patch-3.PKV 10",
                                                      "y.txt Data\\patch-2.PKV 6", "z.txt delete"}));
}

// Runs the driver from a signed archive to the finished script, then checks the text itself and
// has the installer's own reader load it.
TEST_F(PatchScriptDriverTest, AWholeRunWritesItsSectionsInOrderAndTheScriptReadsBack) {
    installer_test::WriteFile(dir.File("game/a.txt"), "old a");
    MakePatch("Patch.pkv", "PatchVersion 1.1\r\nSetLauncher \"$(InstallPath)\\Run Me.app\"\r\n",
              {{"patch.lst", "a.txt;a.txt.patch;base\r\n"}, {"a.txt.patch", "patch data"}});
    SetInstallerParameter("Patch.pkv", 20);
    DriverPatcher patcher;
    const InstallerStatus status = patcher.Execute(nullptr);
    ASSERT_LE(status.Severity(), kSeverityWarning) << status.Message();
    ASSERT_TRUE(ScriptWritten());
    const std::string text = installer_test::ReadFile(ScriptPath());

    // Every line ends in CR LF, and the sections follow one another in the driver's order.
    size_t lines = 0;
    // Looks at the character before each line feed; the position test keeps a line feed at the
    // very start from reading in front of the text.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1), ++lines)
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "line " << lines + 1;
    // Keeps an empty or nearly empty script from passing the loop above.
    ASSERT_GT(lines, 10u);
    // 14 is the length of the closing tag, 10 characters, plus the CR LF before and after it.
    EXPECT_EQ(text.substr(text.size() - 14), "\r\n</install>\r\n");
    size_t last = 0;
    for (const char* mark :
         {"<install>", "<!-- Setup -->", "<replace symbol=\"PublicKey\"", "<!-- Remove hard disk files -->",
          "<!-- deleting left-over temporary files -->", "<!-- Patching -->", "signature=\"{PublicKey}\">",
          "<!-- patch notes -->", "<!-- Patching to files on disk -->",
          "   <!-- Patching to files in archives -->\r\n   <!-- =====", "   <target location=\"user\">",
          "<!-- Update (rebuild) backup.PKV archives -->", "<!-- Update patch.PKV archives -->",
          "<!-- Post-patch actions -->", "<launch_on_shutdown path=\"Run Me.app\" />",
          "   </target>\r\n  </archive>", "</install>"}) {
        // Each search starts where the previous mark was found, so a section out of order is
        // reported as missing, together with the mark and the offset.
        const size_t at = text.find(mark, last);
        ASSERT_NE(at, std::string::npos) << mark << " after offset " << last << " in\n" << text;
        last = at;
    }

    // The install-script reader takes the script as written.
    InstallScript script;
    const InstallerStatus read = LoadInstallScriptFromFile(ScriptPath(), script);
    EXPECT_LE(read.Severity(), kSeverityWarning) << read.Message();
    // The patch archive's element opens it for what follows, and the copy patch of a.txt is there.
    const std::vector<std::string> names = script_test::ClassNames(script);
    // The run has one patch archive, so the script has to open exactly one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "OpenArchive"), 1) << testing::PrintToString(names);
    EXPECT_NE(text.find("to=\"a.txt\""), std::string::npos) << text;
}
