/*
 * Runs whole product installations inside a temporary folder and checks the answer (0, 1 or 2),
 * the reported error, the files on disk and what stays in the process-wide tables. The fixture
 * packs the definitions, product data and script of a test into an archive beside the bootstrap,
 * passes the folders as numbered parameters and calls RunProductInstallation. Tests that must see
 * the tables of a run call InitializeInstaller instead and end with ShutdownInstaller, because a
 * full run empties them before it returns. Product rules, elevation, free space, locale and thread
 * start are replaced through process-wide hooks, which TearDown puts back. Code called from the
 * install thread shares its results with the test thread under a lock, as an atomic or through a
 * join.
 */
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "LauncherTome.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/File.h"

namespace {

namespace fs = std::filesystem;
using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;

// Rules of a product installed from "Installer Tome.pkv" beside the bootstrap; counts its Execute.
class ArchiveRules : public BaseProductSpecific {
public:
    // The archive path is a template: {BootstrapPath} has to resolve to the folder given as
    // parameter 25, which is where Tome() writes the archive.
    ArchiveRules() {
        applicationName_ = "Product.app";
        archives_.push_back({"{BootstrapPath}Installer Tome.pkv", 0});
    }
    InstallerStatus Execute(PKVArchive*) override {
        ++executed;
        return {};
    }
    // Static because the factory makes a new rules object for a run and ShutdownInstaller drops
    // it, so a member count would be gone before the test reads it. SetUp sets it back to 0.
    static inline std::atomic<int> executed{0};
};

// Rules that extract the installation notes as a patch run does, keeping what they found.
class NotesRules : public ArchiveRules {
public:
    // The text is read here, during the run, because the run's shutdown deletes its temporary data
    // and the path alone could then name a file that no longer exists. With no notes found, text
    // keeps its old value, so a test with several runs clears it first.
    bool FinishInstall() override {
        const bool done = ExtractInstallNotes();
        notes = GetInstallerEngine().notesPath;
        if (!notes.empty()) text = installer_test::ReadFile(notes);
        return done;
    }
    static inline std::string notes;
    static inline std::string text;
};

// What the installer asks of the elevated Agent: keep-alives and links.
class RecordingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    // Counts under the lock and notifies after releasing it, so a woken waiter can take the lock
    // at once.
    void KeepAlive() override {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++keepAlives;
        }
        changed.notify_all();
    }
    // The request is recorded before the hook runs, so a test that waits for links to fill knows
    // that the install thread has got as far as the link.
    ElevationResult CreateLink(const ShortcutRequest& request) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            links.push_back(request);
        }
        changed.notify_all();
        // Called with the lock released: a hook may block until the test thread lets it go on, and
        // that thread needs the same lock to see the new link. Holding it here would deadlock the
        // test of the second run.
        if (onLink) onLink();
        return ElevationResult::Done;
    }
    std::function<void()> onLink;
    std::mutex lock;
    std::condition_variable changed;
    int keepAlives = 0;
    std::vector<ShortcutRequest> links;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper, so the
// calling test goes on and fails later at its own checks. A file's size is declared when it is
// created, and exactly that many bytes are then written.
void MakeArchive(const std::string& path, const Files& files) {
    using namespace Vexmoor::Pakvane;
    uint64_t archive = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &archive, nullptr));
    for (const auto& [name, bytes] : files) {
        SFileHandle file = nullptr;
        ASSERT_TRUE(SFileCreateFile(archive, name.c_str(), uint32_t(bytes.size()), 0, &file)) << name;
        ASSERT_TRUE(SFileWriteFile(file, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(file);
    }
    ASSERT_TRUE(SFileCloseArchive(archive));
}

// Names inside the archive use backslashes, unlike the paths on disk.
const char kScriptPath[] = "InstallCD\\InstallerFileList\\InstallerFileList.xml";
// The "user" target is the product folder, so success shows as Product()/Data/Sub.
const char kGoodScript[] =
    "<install><target location=\"user\"><create_folder path=\"Data\"/><create_folder path=\"Data\\Sub\"/>"
    "</target></install>";
// Fails in the execute stage, after its folder was made.
const char kFailingScript[] =
    "<install><target location=\"user\"><create_folder path=\"Data\"/></target>"
    "<archive path=\"missing.pkv\" origin=\"installer\"/></install>";

// Gives a test its own boot, app and Product folders, the replaced hooks and the text from which
// the archive is built. defs_ and data_ are read when WriteTome runs, so a test changes them
// before that call.
class InstallerRunTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        script_test::ScriptTest::SetUp();
        fs::create_directories(dir_.File("boot"));
        fs::create_directories(dir_.File("app"));
        fs::create_directories(Product());
        SetInstallerDataFolders({dir_.File("app") + "/", "English", ""});
        // "m3" gets the notes rules and "clnt" the plain archive rules. Any other kind gets null,
        // which is how a known code without rules is tested.
        SetProductSpecificsFactory([](ProductKind kind) -> std::unique_ptr<BaseProductSpecific> {
            if (kind == kProductKindM3) return std::make_unique<NotesRules>();
            if (kind == kProductKindKestrin) return std::make_unique<ArchiveRules>();
            return nullptr;
        });
        SetInstallerElevation(&elevation_);
        ArchiveRules::executed = 0;
        defs_ = "ProductCode clnt\n";
        data_ = "DisplayProductName Launcher\nProductName Launcher\n";
        // The sink takes a lock because lines can come from the install thread while the test
        // thread reads the log.
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock_);
            log_ += line;
        });
    }
    void TearDown() override {
        // Comes first, while the elevation and the other hooks are still in place: a test that
        // stopped at a failed ASSERT may have left a set-up run behind. A second shutdown after a
        // finished run finds its flags cleared and does no harm.
        ShutdownInstaller();
        DeleteQueuedPaths();
        // The sink holds this fixture's address and the elevation is one of its members, so both
        // are taken out before the fixture is destroyed.
        SetInstallerLogSink({});
        SetProductSpecificsFactory({});
        SetInstallerElevation(nullptr);
        SetInstallFreeSpaceProbe({});
        SetPreferredLocalisationSource({});
        SetInstallThreadPollPeriod(std::chrono::milliseconds(10));
        SetInstallThreadStartFails(false);
        SetInstallerDataFolders({});
        script_test::ScriptTest::TearDown();
    }
    std::string Product() const { return dir_.File("Product"); }
    std::string Tome() const { return dir_.File("boot/Installer Tome.pkv"); }
    // The archive with the definitions, the localisation, the product data and the script.
    void WriteTome(const std::string& script, bool withLocalization = true, const Files& more = {}) {
        // Definitions and data are plain "Name value" lines between the tags, so a test adds an
        // entry by appending one line that ends in a newline.
        Files files = {{"ProductDefs.xml", "<product_defs>\n" + defs_ + "</product_defs>"},
                       {"ProductData.xml", "<product_data>\n" + data_ + "</product_data>"},
                       {kScriptPath, script}};
        if (withLocalization)
            files.push_back(
                {"Localization.xml", "<localization>\nError Error\nWarning Warning\n</localization>"});
        files.insert(files.end(), more.begin(), more.end());
        MakeArchive(Tome(), files);
    }
    // The host's parameters: the bootstrap folder and the product's folder.
    void Parameters() {
        // Parameters outlive a run: one that a test sets before Run still holds in it, and
        // ClearInstallerParameters wipes these two as well, so they must be set again after it.
        SetInstallerParameter((dir_.File("boot") + "/").c_str(), 25);
        SetInstallerParameter(Product().c_str(), 17);
    }
    int Run(const std::string& code = "clnt") {
        Parameters();
        return RunProductInstallation(code, {});
    }
    std::string Log() {
        std::lock_guard<std::mutex> hold(logLock_);
        return log_;
    }

    TempDir dir_;
    RecordingElevation elevation_;
    std::string defs_;
    std::string data_;
    std::mutex logLock_;
    std::string log_;
};

// ---- Product codes ----

TEST(ProductKindsTest, CodesMatchTheFirstRowTheyArePrefixesOf) {
    // The given code has to be a prefix of a row's name, not the other way round, and case does
    // not count. The empty code is a prefix of every name and so takes the first row, while "drvx"
    // runs past "drv" without matching "drv_patch" and stays unknown.
    const struct {
        const char* code;
        ProductKind kind;
    } cases[] = {
        {"", kProductKindDRV},
        {"T2", kProductKindTX2},
        {"t2b", kProductKindTX2},
        {"m3", kProductKindM3},
        {"CLNT", kProductKindKestrin},
        {"lnvb", kProductKindKestrin},
        {"simple_patch", kProductKindSimplePatcher},
        {"drv_patch", kProductKindDRVPatcher},
        {"tq", kProductKindTQ},
        {"tq_usb", kProductKindTQUSB},
        {"dra3", kProductKindDRA3},
        {"xyz", kProductKindUnknown},
        {"drvx", kProductKindUnknown},
        {"simple_patchx", kProductKindUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupProductKind(c.code), c.kind) << '"' << c.code << '"';
}

// Covers both ways to have no rules: "tq" and "t2" are known kinds for which the factory answers
// null, "xyz" is no known kind. All of them end with error 111.
TEST_F(InstallerRunTest, CodesWithoutRulesFailBeforeAnythingStarts) {
    WriteTome(kGoodScript);
    for (const char* code : {"tq", "xyz", "t2"}) {
        // Messages outlive a run, so without the reset the error of the previous code could
        // satisfy the checks for this one.
        GetInstallerMessages().Reset();
        EXPECT_EQ(Run(code), 1) << code;
        EXPECT_EQ(GetInstallerMessages().GetErrorCode(), 111) << code;
        EXPECT_NE(GetInstallerMessages()
                      .GetMessage(InstallerMessages::kError)
                      .find("Invalid product type specified."),
                  std::string::npos)
            << code;
        EXPECT_FALSE(fs::exists(Product() + "/Data")) << code;
        // The shutdown ran: nothing of the run is left.
        EXPECT_EQ(GetProductSpecifics(), nullptr);
    }
    // The log gathers the lines of all three runs, so these searches come after the loop.
    EXPECT_NE(Log().find("kind 12"), std::string::npos);
    EXPECT_NE(Log().find("kind 16"), std::string::npos);
}

// ---- Initialisation ----

TEST_F(InstallerRunTest, AMissingArchiveIs807AndADamagedOne2140) {
    // SetUp writes no archive, so the first run finds none. The second finds a file that cannot be
    // opened as an archive and must report a different code.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(GetInstallerMessages().GetErrorCode(), 807);
    WriteFile(Tome(), "not an archive at all, just bytes");
    GetInstallerMessages().Reset();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(GetInstallerMessages().GetErrorCode(), 2140);
}

TEST_F(InstallerRunTest, AnArchiveWithoutLocalizationFailsWithItsText) {
    // The script itself is good. The missing Data folder shows that the run stopped in the set-up,
    // before the script made anything.
    WriteTome(kGoodScript, false);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(GetInstallerMessages()
                  .GetMessage(InstallerMessages::kError)
                  .find("The file \"Localization.xml\" could not be loaded."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(Product() + "/Data"));
}

// The rows give the order of precedence. A list of one locale wins over everything. With
// "enUS/deDE" a recorded deDE beats an English system. With nothing installed, a German system
// picks deDE, but French is not in the list and the answer is enUS.
TEST_F(InstallerRunTest, TheLocaleComesFromTheListTheInstallAndTheSystem) {
    const struct {
        const char* list;
        const char* installed;  // "Launcher.db" of the recorded install; null: nothing installed
        const char* system;
        const char* expected;
    } cases[] = {
        {"enUS", "deDE", "German", "enUS"},
        {"enUS/deDE", "deDE", "English", "deDE"},
        {"enUS/deDE", nullptr, "French", "enUS"},
        {"enUS/deDE", nullptr, "German", "deDE"},
    };
    for (const auto& c : cases) {
        defs_ = std::string("ProductCode clnt\nUseInstalledLocale 1\nLocCodeList ") + c.list + "\n";
        // The parameter stands for the locale of the product when no registry key records one.
        ClearInstallerParameters();
        // The parameters were just cleared, so a null row really has no installed locale left over
        // from the row before it. The folders are set again further down for the same reason.
        if (c.installed) SetInstallerParameter(c.installed, 14);
        SetPreferredLocalisationSource([&c] { return std::string(c.system); });
        WriteTome(kGoodScript);
        Parameters();
        SetInstallerParameter("Installer Tome.pkv", 27);  // no Execute: the tables are what counts
        std::string seen;
        // The set-up is called on its own because a full run clears the product definitions before
        // it returns, and {LocCode} could no longer be expanded.
        ASSERT_TRUE(InitializeInstaller("clnt")) << c.list;
        seen = GetInstallerProductDefs().Expand("{LocCode}");
        EXPECT_EQ(seen, c.expected) << c.list << " " << (c.installed ? c.installed : "-") << " " << c.system;
        ShutdownInstaller();
    }
}

// The free space must be greater than the required space, not equal to it. With 5000 required,
// 5000 free fails with 0 bytes missing, 4000 free fails with 1000 missing, and 5001 free passes.
TEST_F(InstallerRunTest, UIRequiredSpaceEqualToTheFreeSpaceFails) {
    data_ += "UIRequiredSpace 5000\n";
    WriteTome(kGoodScript);
    SetInstallFreeSpaceProbe([](const std::string&) { return uint64_t(5000); });
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(GetInstallerMessages().GetErrorCode(), 105);
    EXPECT_NE(GetInstallerMessages().GetMessage(InstallerMessages::kError).find("DiskIsTooFullFor"),
              std::string::npos);
    const struct {
        uint64_t free;
        int32_t severity;
        const char* detail;
    } cases[] = {{5000, kSeverityError, "0"}, {4000, kSeverityError, "1000"}, {5001, kSeverityOk, ""}};
    // The run's tables went with its shutdown: the check on its own.
    GetInstallerProductData().Set("UIRequiredSpace", "5000");
    for (const auto& c : cases) {
        SetInstallFreeSpaceProbe([&c](const std::string&) { return c.free; });
        const InstallerStatus space = CheckUIRequiredSpace();
        EXPECT_EQ(space.Severity(), c.severity) << c.free;
        EXPECT_EQ(space.Detail(), c.detail) << c.free;
    }
    // 5001 bytes satisfy the page's check. The 41943040 on top is the figure below which a failed
    // run reports a full disk, so no space check stands in the way of this run.
    SetInstallFreeSpaceProbe([](const std::string&) { return uint64_t(5001) + 41943040; });
    GetInstallerMessages().Reset();
    EXPECT_EQ(Run(), 0);
}

TEST_F(InstallerRunTest, Parameter27SkipsTheProductsExecute) {
    WriteTome(kGoodScript);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ArchiveRules::executed, 1);
    // The parameter stays set from here on. The second run still answers 0, but the count stays at
    // 1 because Execute was not called again.
    SetInstallerParameter("Installer Tome.pkv", 27);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ArchiveRules::executed, 1);
}

// ---- Runs ----

TEST_F(InstallerRunTest, InstallationNotesComeFromTheNotesFolderElseFromThePatchPage) {
    const struct {
        const char* name;
        Files files;
        bool skip;
        std::string text;
    } cases[] = {
        {"the notes folder wins",
         {{"InstallCD\\Notes\\Notes.html", "notes"}, {"patch.html", "patch"}},
         false,
         "notes"},
        {"else the patch page", {{"patch.html", "patch"}}, false, "patch"},
        {"neither: no notes", {}, false, ""},
        {"parameter 19 asks for none", {{"patch.html", "patch"}}, true, ""},
    };
    // The statics are cleared for each row: in the third row no notes are found, and the "patch"
    // read in the second would otherwise still be in text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesRules::notes.clear();
        NotesRules::text.clear();
        WriteTome(kGoodScript, true, c.files);
        // Set in every row because parameters outlive a run; the empty value counts as not asking
        // to skip the notes.
        SetInstallerParameter(c.skip ? "1" : "", 19);
        EXPECT_EQ(Run("m3"), 0);
        EXPECT_EQ(NotesRules::text, c.text);
        EXPECT_EQ(NotesRules::notes.empty(), c.text.empty()) << NotesRules::notes;
    }
    SetInstallerParameter("", 19);
}

// Every run takes its temporary data folder away when it ends, also a failed one, and not only at
// a later run's shutdown that a process installing once never reaches.
TEST_F(InstallerRunTest, EveryRunRemovesItsTemporaryDataAtItsEnd) {
    // A folder of the test's own stands in for the machine's temporary items, so anything found in
    // it afterwards was left by the run.
    const std::string items = dir_.File("TemporaryItems");
    SetTemporaryItemsFolder(items);
    const struct {
        const char* name;
        const char* code;
        const char* script;
        Files files;
        int result;
    } cases[] = {
        {"a run with notes extracted", "m3", kGoodScript, {{"patch.html", "patch"}}, 0},
        {"a failing script", "clnt", kFailingScript, {}, 1},
        {"a failed start", "clnt", nullptr, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row without a script gets no archive at all, so the one from the row before must go
        // or the start would not fail.
        fs::remove(Tome());
        if (c.script) WriteTome(c.script, true, c.files);
        EXPECT_EQ(Run(c.code), c.result);
        std::vector<std::string> left;
        // With the error code, a folder that was never made gives an empty loop instead of an
        // exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(items, error)) left.push_back(entry.path().string());
        // front() of an empty vector would be undefined, but the message after << is evaluated
        // only when the expectation fails, and then the vector has an entry.
        EXPECT_TRUE(left.empty()) << left.front();
    }
    // TearDown does not reset this folder, so the test does it itself.
    SetTemporaryItemsFolder("");
}

TEST_F(InstallerRunTest, ASuccessfulRunInstallsAndWritesItsLog) {
    data_ += "LogFileName InstallLog\n";
    WriteTome(kGoodScript);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fs::is_directory(Product() + "/Data/Sub"));
    EXPECT_TRUE(fs::exists(Product() + "/InstallLog.html"));
    // A thread object that stays joinable ends the process when it is destroyed or assigned over,
    // so the run must have joined its thread before it returns.
    EXPECT_FALSE(GetInstallerEngine().installThread.joinable());
}

// A product that keeps its script in its main user-interface data, an archive beside the bootstrap
// that the product data name, not in the installer archive.
TEST_F(InstallerRunTest, AScriptOnlyInTheMainUserInterfaceDataIsReadFromBesideTheBootstrap) {
    data_ += "MacOS_MainUIData Product Disc:PRODUCT:Product UI.pkv\nDiscless_Install 1\n";
    // Built by hand because WriteTome always puts the script into the installer archive, and this
    // test needs it to be absent there.
    Files files = {{"ProductDefs.xml", "<product_defs>\n" + defs_ + "</product_defs>"},
                   {"ProductData.xml", "<product_data>\n" + data_ + "</product_data>"},
                   {"Localization.xml", "<localization>\nError Error\n</localization>"}};
    MakeArchive(Tome(), files);
    MakeArchive(dir_.File("boot/Product UI.pkv"), {{kScriptPath, kGoodScript}});
    EXPECT_EQ(Run(), 0) << GetInstallerMessages().GetMessage(InstallerMessages::kError) << Log();
    EXPECT_TRUE(fs::is_directory(Product() + "/Data/Sub"));

    // Without it there, the run fails at once: a disc-less install asks for no disc.
    fs::remove_all(Product() + "/Data");
    fs::remove(dir_.File("boot/Product UI.pkv"));
    GetInstallerMessages().Reset();
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(fs::exists(Product() + "/Data"));
}

TEST_F(InstallerRunTest, AnInstallThreadThatCannotStartUndoesTheRunAndAnswers1) {
    // The checks create the script's folders before the thread would run the stages.
    WriteTome(kGoodScript);
    // The switch is turned off again before the second run, which has to use the same engine
    // object with a real thread.
    SetInstallThreadStartFails(true);
    EXPECT_EQ(Run(), 1);
    SetInstallThreadStartFails(false);
    EXPECT_FALSE(GetInstallerEngine().threadStarted);
    EXPECT_FALSE(GetInstallerEngine().installThread.joinable());
    EXPECT_FALSE(fs::exists(Product() + "/Data"));
    // Nothing of it is left to the next run.
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fs::is_directory(Product() + "/Data/Sub"));
}

// The folder comes before the missing archive in the script, so there is something to undo when
// the archive fails, and the message must name that archive.
TEST_F(InstallerRunTest, AFailingScriptRollsBackAndReportsItsError) {
    WriteTome(kFailingScript);
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(fs::exists(Product() + "/Data"));
    EXPECT_NE(GetInstallerMessages().GetMessage(InstallerMessages::kError).find("missing.pkv"),
              std::string::npos);
}

// The disk-full hint starts one byte under 41943040, which is 40 * 1024 * 1024: 41943039 gives it
// and 41943040 does not. With enough space, a Repair.exe in the product folder brings the repair
// hint, unless parameter 6 names a message log.
TEST_F(InstallerRunTest, FailureHintsFollowTheFreeSpaceTheRepairProgramAndTheMessageLog) {
    const struct {
        uint64_t free;
        bool repair;
        const char* messageLog;
        bool diskFull;
        bool hint;
    } cases[] = {
        {41943039, false, "", true, false},
        {41943040, false, "", false, false},
        {41943040, true, "", false, true},
        {41943040, true, "messages.txt", false, false},
    };
    for (const auto& c : cases) {
        WriteTome(kFailingScript);
        // The product folder is shared by the rows, so the program written for an earlier row must
        // not count in this one.
        fs::remove(Product() + "/Repair.exe");
        if (c.repair) WriteFile(Product() + "/Repair.exe", "x");
        SetInstallFreeSpaceProbe([&c](const std::string&) { return c.free; });
        GetInstallerMessages().Reset();
        Parameters();
        if (c.messageLog[0]) SetInstallerParameter(dir_.File(c.messageLog).c_str(), 6);
        EXPECT_EQ(RunProductInstallation("clnt", {}), 1);
        const std::string text = GetInstallerMessages().GetMessage(InstallerMessages::kError);
        EXPECT_EQ(text.find("DiskIsTooFullFor") != std::string::npos, c.diskFull) << c.free << text;
        EXPECT_EQ(text.find("ClickRepairButton") != std::string::npos, c.hint) << c.repair << text;
        // Clears the message log parameter for the next row; the folders go with it and are set
        // again at its start.
        ClearInstallerParameters();
    }
}

// Success in this mode answers 2, the same as a cancel, so the message text is what tells the two
// apart. The product folder stays because SetUp made it, not the run.
TEST_F(InstallerRunTest, NonDestructiveModeUndoesEverythingAndAnswers2) {
    WriteTome(kGoodScript);
    Parameters();
    SetInstallerParameter("1", 7);
    EXPECT_EQ(RunProductInstallation("clnt", {}), 2);
    EXPECT_TRUE(fs::is_empty(Product()));
    EXPECT_NE(
        GetInstallerMessages()
            .GetMessage(InstallerMessages::kError)
            .find(
                "Installation completed successfully in non-destructive mode. All changes have been undone."),
        std::string::npos);
}

TEST_F(InstallerRunTest, ACancelInTheExecuteStageAnswers2AndUndoes) {
    WriteTome(kGoodScript);
    // The first report of the execute share comes from the install thread as the stage starts.
    std::atomic<bool> canceled{false};
    // The bounds keep out reports from before and after the execute share. The exchange lets only
    // the first report in between ask for the cancel.
    GetInstallerMessages().SetProgressSink([&canceled](double fraction) {
        if (fraction > 0.02 && fraction < 0.98 && !canceled.exchange(true))
            GetInstallerMessages().RequestCancel();
    });
    EXPECT_EQ(Run(), 2);
    // Shows that the cancel really came from the sink; without it a run that answers 2 for another
    // reason would pass.
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(fs::is_empty(Product()));
}

TEST_F(InstallerRunTest, ACancelAfterTheCommitStartedChangesNothing) {
    WriteTome(kGoodScript);
    // The link is made so late in the run that a cancel from its hook has to be ignored. The
    // answer is then 0, because RunProductInstallation looks at success before it asks whether the
    // run was canceled.
    elevation_.onLink = [] { GetInstallerMessages().RequestCancel(); };
    Parameters();
    SetInstallerParameter("user", 38);
    SetInstallerParameter("Launcher", 39);
    SetInstallerParameter((Product() + "/Launcher.app").c_str(), 41);
    EXPECT_EQ(RunProductInstallation("clnt", {}), 0);
    EXPECT_TRUE(fs::is_directory(Product() + "/Data/Sub"));
}

// The checks show where the parameters end up: 39 is the link's file name, 40 the description, 41
// the target and 42 the application id. The working folder is here both the install folder and the
// target's parent, so the test does not tell which of the two is used.
TEST_F(InstallerRunTest, TheDesktopLinkIsMadeOnceThroughTheElevatedAgent) {
    WriteTome(kGoodScript);
    Parameters();
    SetInstallerParameter("user", 38);
    SetInstallerParameter("Launcher", 39);
    SetInstallerParameter("A description", 40);
    SetInstallerParameter((Product() + "/Launcher.app").c_str(), 41);
    SetInstallerParameter("launcher.id", 42);
    EXPECT_EQ(RunProductInstallation("clnt", {}), 0);
    ASSERT_EQ(elevation_.links.size(), 1u);
    const ShortcutRequest& link = elevation_.links[0];
    EXPECT_EQ(link.target, Product() + "/Launcher.app");
    EXPECT_EQ(link.workingFolder, Product());
    EXPECT_EQ(link.description, "A description");
    EXPECT_EQ(link.applicationId, "launcher.id");
    EXPECT_EQ(fs::path(link.link).filename(), "Launcher");
}

TEST_F(InstallerRunTest, ASecondRunWhileOneRunsAnswers1AndLeavesItAlone) {
    InstallerEngine& engine = GetInstallerEngine();
    // Two guards are tested. This flag makes RunInstallation refuse by itself; the rest of the
    // test goes through RunProductInstallation, which refuses earlier, when it cannot take the
    // engine's lock.
    engine.installing = true;
    EXPECT_FALSE(RunInstallation(engine, ""));
    engine.installing = false;

    // A run held inside its install thread (making its link): the second call answers at once.
    WriteTome(kGoodScript);
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    // Starts at -1, an answer no run gives, so a hook that was never called cannot pass as a
    // refusal.
    int second = -1;
    // Runs on the first run's install thread while the thread that called the run holds the
    // engine's lock. The second call must therefore return at once; if it waited for the lock,
    // neither run would ever end.
    elevation_.onLink = [&] {
        second = RunProductInstallation("m3", {});
        std::unique_lock<std::mutex> hold(gate);
        opened.wait(hold, [&] { return release; });
    };
    // The first run needs a thread of its own because it blocks until the gate opens, and the test
    // thread is the one that opens it.
    std::thread first([this] {
        Parameters();
        SetInstallerParameter("user", 38);
        SetInstallerParameter("Launcher", 39);
        SetInstallerParameter((Product() + "/Launcher.app").c_str(), 41);
        EXPECT_EQ(RunProductInstallation("clnt", {}), 0);
    });
    {
        std::unique_lock<std::mutex> hold(elevation_.lock);
        // The link is recorded before the hook runs, so the gate may open before the hook waits on
        // it. That is fine: the predicate reads release, so an early notification is not lost.
        elevation_.changed.wait(hold, [this] { return !elevation_.links.empty(); });
    }
    {
        std::lock_guard<std::mutex> hold(gate);
        release = true;
    }
    opened.notify_all();
    first.join();
    // Read without a lock: the install thread wrote it before the first run could finish, and the
    // join above waited for that run.
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(fs::is_directory(Product() + "/Data/Sub"));
    EXPECT_NE(Log().find("is not started"), std::string::npos);
}

TEST_F(InstallerRunTest, WaitingForTheThreadKeepsTheElevatedAgentAlive) {
    // With no pause between polls the two keep-alives come without delay.
    SetInstallThreadPollPeriod(std::chrono::microseconds(0));
    InstallerEngine& engine = GetInstallerEngine();
    // Cleared before the thread starts; the other way round, a quick thread's true could be
    // overwritten and the wait would not see its end.
    engine.threadEnded = false;
    // This thread stands in for the installer's and ends only after two keep-alives, so a wait
    // that sent none would hang here instead of passing.
    engine.installThread = std::thread([this, &engine] {
        std::unique_lock<std::mutex> hold(elevation_.lock);
        elevation_.changed.wait(hold, [this] { return elevation_.keepAlives >= 2; });
        engine.threadEnded = true;
    });
    WaitForInstallThread(engine);
    ReleaseInstallThread(engine);
    EXPECT_FALSE(engine.installThread.joinable());
    EXPECT_GE(elevation_.keepAlives, 2);
}

// The caller learns of the install thread's end when it comes, not at its next poll: with a poll
// period of an hour the run still returns as soon as its thread is done.
TEST_F(InstallerRunTest, TheCallerWakesWhenTheInstallThreadEnds) {
    WriteTome(kGoodScript);
    SetInstallThreadPollPeriod(std::chrono::hours(1));
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(GetInstallerEngine().installThread.joinable());
    EXPECT_TRUE(fs::is_directory(Product() + "/Data"));
}

TEST_F(InstallerRunTest, ARunLeavesNothingOfItsProductToTheNext) {
    // OnlyFirst is a marker that the second product does not define; if it shows up there, it was
    // left over from the first.
    defs_ += "LocCodeList enUS/deDE\nOnlyFirst yes\n";
    WriteTome(kGoodScript);
    EXPECT_EQ(Run("clnt"), 0);
    // The run's temporary folder went at its own end; nothing of it waits for the next shutdown.
    for (const std::string& path : GetQueuedPaths())
        EXPECT_EQ(path.find("Installer Temporary Data"), std::string::npos) << path;
    EXPECT_FALSE(GetInstallerProductDefs().Contains("OnlyFirst"));
    EXPECT_TRUE(GetInstallerState().allowedNames.empty());
    EXPECT_FALSE(GetSymbols().Contains("ProductCode"));
    EXPECT_TRUE(GetInstallerDataFolders().temporaryFolder.empty());

    defs_ = "ProductCode m3\nLocCodeList frFR\n";
    WriteTome(kGoodScript);
    SetInstallerParameter("Installer Tome.pkv", 27);
    Parameters();
    ASSERT_TRUE(InitializeInstaller("m3"));
    EXPECT_FALSE(GetInstallerProductDefs().Contains("OnlyFirst"));
    // Compared as a whole list: an enUS or deDE still there from the first product would make it
    // longer.
    EXPECT_EQ(GetInstallerState().allowedNames, std::vector<std::string>{"frFR"});
    EXPECT_FALSE(GetFoundInstallPath().empty());
    // The folder this one found goes with the shutdown: a next run that starts streaming before it
    // finds its own would take it.
    ShutdownInstaller();
    EXPECT_EQ(GetFoundInstallPath(), "");
}

// Shutdown stops streaming storage only when this run started it, which startedStreaming records.
// The test covers both sides. No server has to answer, since the start alone is checked here.
TEST_F(InstallerRunTest, AManifestBesideTheBootstrapStartsStreamingThatTheShutdownStops) {
    WriteTome(kGoodScript);
    const std::string manifest =
        "transport=tr\r\n\tmd5size=65536\r\n\tsplitsize=65536\r\nserver=mirror\r\n\tlocation="
        "http://127.0.0.1:1/\r\nfile=extra.pkv\r\n\tname=extra.pkv\r\n\tsize=10\r\n\tfileversion=1\r\n"
        "\ttransportitem=tr\r\n";
    WriteFile(dir_.File("boot/Installer.mfil"), manifest);
    Parameters();
    SetInstallerParameter("Installer Tome.pkv", 27);
    ASSERT_TRUE(InitializeInstaller("clnt"));
    EXPECT_TRUE(Vexmoor::Streaming::IsInitialized());
    EXPECT_TRUE(GetInstallerRunPaths().startedStreaming);
    ShutdownInstaller();
    EXPECT_FALSE(Vexmoor::Streaming::IsInitialized());

    // Storage someone else started stays up after the run.
    WriteFile(dir_.File("other.mfil"), manifest);
    ASSERT_TRUE(Vexmoor::Streaming::InitializeStreaming(dir_.File("other.mfil").c_str(), dir_.Path().c_str(),
                                                        nullptr, nullptr));
    Parameters();
    SetInstallerParameter("Installer Tome.pkv", 27);
    ASSERT_TRUE(InitializeInstaller("clnt"));
    // The set-up found storage already running and left the flag false, so the shutdown below must
    // not touch it.
    EXPECT_FALSE(GetInstallerRunPaths().startedStreaming);
    ShutdownInstaller();
    EXPECT_TRUE(Vexmoor::Streaming::IsInitialized());
    // The test started this storage itself, and the shutdown in TearDown would leave it running
    // for later tests.
    Vexmoor::Streaming::ShutdownStreaming();
}

TEST_F(InstallerRunTest, AManifestBesideTheBootstrapStreamsItsFilesFromTheServer) {
    Vexmoor::URL::TestSupport::NginxServer server;
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    // 200000 bytes is a multiple of neither size used below: it is 48 * 4096 + 3392 and also 3 *
    // 65536 + 3392, so the file's short end is read too. The two sizes given to Publish are the
    // ones the manifest repeats as md5size and splitsize.
    const std::string data = Vexmoor::Streaming::Testing::MakeSource(200000, 5);
    Vexmoor::Streaming::Testing::Publish(server, "extra.bin", data, 4096, 65536);
    WriteTome(kGoodScript);
    WriteFile(dir_.File("boot/Installer.mfil"),
              "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=65536\r\nserver=mirror\r\n\tlocation=" +
                  server.Url("/") + "\r\nfile=extra.bin\r\n\tname=extra.bin\r\n\tsize=" +
                  std::to_string(data.size()) + "\r\n\ttransportitem=tr\r\n");
    Parameters();
    SetInstallerParameter("Installer Tome.pkv", 27);
    ASSERT_TRUE(InitializeInstaller("clnt"));
    ASSERT_TRUE(GetInstallerRunPaths().startedStreaming);
    // The streamed file lies in the run's temporary folder and reads as the server has it.
    const std::string path = GetInstallerDataFolders().temporaryFolder + "extra.bin";
    std::string read;
    Vexmoor::File::Handle* handle = nullptr;
    ASSERT_TRUE(Vexmoor::File::Open(path.c_str(), Vexmoor::File::OpenRead, &handle)) << path;
    for (;;) {
        char buffer[65536];
        // Goes in as the room in the buffer and comes back as the bytes read, so it is set anew
        // for each call. A count of 0 is the end of the file.
        uint32_t count = sizeof buffer;
        if (!Vexmoor::File::Read(handle, buffer, &count) || count == 0) break;
        read.append(buffer, count);
    }
    Vexmoor::File::Close(handle);
    // Compared inside EXPECT_TRUE so that a failure prints the size read and not 200000 bytes of
    // data.
    EXPECT_TRUE(read == data) << read.size();
    // The server's log proves that the bytes came over the network. The test waits for the entry
    // because it may be written after the data has arrived.
    EXPECT_NE(server
                  .WaitForAccessLog(
                      [](const std::string& log) { return log.find("/extra.bin") != std::string::npos; })
                  .find("/extra.bin"),
              std::string::npos);
    ShutdownInstaller();
    EXPECT_FALSE(Vexmoor::Streaming::IsInitialized());
}

// The archive comes whole from the publisher's code instead of WriteTome, so the installer is
// checked against what the publisher really writes.
TEST_F(InstallerRunTest, ThePublishersLauncherTomeInstallsItsFiles) {
    const Vexmoor::Publisher::LauncherTome tome = Vexmoor::Publisher::MakeLauncherTome(7, 6, 50000);
    const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, dir_.Path());
    ASSERT_FALSE(bytes.empty());
    WriteFile(Tome(), bytes);
    // The host names a folder that does not exist yet.
    const std::string folder = Product() + "/Launcher/Install";
    // Set by hand because Parameters would name the existing Product folder, and here the run has
    // to make two levels of folders first.
    SetInstallerParameter((dir_.File("boot") + "/").c_str(), 25);
    SetInstallerParameter(folder.c_str(), 17);
    EXPECT_EQ(RunProductInstallation("clnt", {}), 0)
        << GetInstallerMessages().GetMessage(InstallerMessages::kError);
    for (const auto& file : tome.files) {
        // Names in the archive have backslashes; they are turned round to find the installed file
        // on disk.
        std::string name = file.name;
        for (char& c : name)
            if (c == '\\') c = '/';
        EXPECT_EQ(ReadFile(folder + "/" + name), file.data) << name;
    }
    EXPECT_TRUE(fs::exists(folder + "/" + tome.logFileName + ".html"));
}

}  // namespace
