// A generated product installs end to end from its install script: the engine sequence on the
// test's thread, the jobs on the installer's pools, into a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "InstallerProduct.h"
#include "Packages/Pakvane/SFile.h"

namespace {

namespace fs = std::filesystem;
using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;
using Vexmoor::Publisher::InstallerEntry;
using Vexmoor::Publisher::InstallerProduct;
using Vexmoor::Publisher::InstallerProductSpec;

// Product entries are named with backslashes, while the file system and the log use slashes, so a
// name passes through here before it is opened or looked up there.
std::string Posix(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Matches do not overlap, since the search goes on behind the whole match: "aa" is found once in
// "aaa". The part must not be empty, or the search would stay in one place for ever.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The entry's bytes as the archive gives them back; "<missing>" when it does not open.
std::string ReadArchived(uint64_t archive, const std::string& name) {
    using namespace Vexmoor::Pakvane;
    SFileHandle file = nullptr;
    if (!SFileOpenFile(archive, name.c_str(), 0, &file)) return "<missing>";
    std::string data(static_cast<size_t>(SFileGetFileSize(file)), '\0');
    uint32_t got = 0;
    // An empty entry needs no read. For others both the call's success and the full count are
    // required, so a short read shows as "<unreadable>" and not as data padded with zeros.
    const bool ok =
        data.empty() || (SFileReadFile(file, data.data(), uint32_t(data.size()), &got) && got == data.size());
    SFileCloseFile(file);
    return ok ? data : "<unreadable>";
}

// Writes a generated product's installer into one temporary folder and installs it into a sibling
// folder. SetUp prepares what lasts for the whole test, StartRun what each run needs afresh;
// Install then runs the engine, and ExpectInstalled compares the disk with the product held in
// memory. The engine, message, log and symbol objects are shared by the process, so what a test
// leaves in them can reach the next one.
class InstallEndToEndTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        script_test::ScriptTest::SetUp();
        // GTEST_SKIP returns from SetUp at once, but TearDown still runs, so it must cope with a
        // fixture that was never filled.
        if (!GetInstallElementTable().FindStart("repack")) GTEST_SKIP() << "the repack operation is not built in";
        product_ = Vexmoor::Publisher::MakeInstallerProduct(spec_);
        ASSERT_TRUE(Vexmoor::Publisher::WriteInstallerProduct(product_, spec_, Installer(), ""));
        // Each line is a key followed by its text, for example the key "InstalledFile%s" with the
        // text "Installed file %s". The log checks further down look for exactly these words.
        WriteFile(Installer() + "/Localization.xml",
                  "<localization>\nInstalledFile%s Installed file %s\nInstalledFolder%s Installed folder %s\n"
                  "DeletedFile%s Deleted file %s\nDeletedFolder%s Deleted folder %s\n"
                  "Warning Warning\nError Error\n</localization>");
        fs::create_directories(Folder());
        SetInstallerDataFolders({Installer() + "/", "English", Installer() + "/"});
        // Jobs on the pools can log from several threads at once, so the lock guards the shared
        // string.
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(debugLock_);
            debug_ += line;
        });
        GetInstallerMessages().SetProgressSink([this](double fraction) { progress_.push_back(fraction); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it has to go before the fixture's members do.
        SetInstallerLogSink(nullptr);
        SetInstallerDataFolders({});
        // The engine outlives the test; its file list and result are cleared so that the next test
        // does not start with them.
        GetInstallerEngine().FileList().Clear();
        GetInstallerEngine().succeeded = false;
        script_test::ScriptTest::TearDown();
    }
    std::string Installer() const { return dir_.File("installer"); }
    std::string Folder() const { return dir_.File("product"); }

    // What the installer's start-up gives each run.
    void StartRun() {
        GetInstallerProductData().Set("DisplayProductName", "Game");
        GetInstallerProductData().Set("LogFileName", "InstallLog");
        // The last argument keeps the entries already in the table, so the file is read on top of
        // them.
        SymbolTableParser localization(&GetInstallerLocalization(), "localization", false);
        ASSERT_FALSE(localization.LoadFile(Installer() + "/Localization.xml").IsFailure());
        GetConflictManager().Clear();
        GetConflictManager().AddRoot(Folder() + "/", false);
        GetInstallerState().installerSourcePath = Installer() + "/";
        GetInstallerState().installFolder = Folder() + "/";
        // ExpectInstalled demands fractions that never fall, which two runs in one list would
        // break. The list is emptied after the reset, so anything the reset itself reports is
        // dropped too.
        GetInstallerMessages().ResetProgress();
        progress_.clear();
        debug_.clear();
    }
    bool Install() {
        InstallerEngine::StatusList results;
        const bool ok = RunInstallationOnCallerThread("", results);
        // Each failed status becomes a test failure of its own, so its message is seen even when
        // the run as a whole answers true.
        for (const InstallerStatus& s : results)
            if (s.IsFailure()) ADD_FAILURE() << s.Message();
        return ok;
    }
    // Every file below the product folder but the log and the new archive, with its bytes.
    std::map<std::string, std::string> Tree() const {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(Folder())) {
            const std::string relative = fs::relative(entry.path(), Folder()).string();
            // Folders, the log and the new archive are recorded by name only. Two trees are
            // therefore equal when the same paths exist and the remaining files have the same
            // bytes.
            if (entry.is_directory() || relative == "InstallLog.html" ||
                relative == Posix(product_.container))
                tree[relative] = entry.is_directory() ? "<folder>" : "<kept>";
            else
                tree[relative] = ReadFile(entry.path().string());
        }
        return tree;
    }
    void ExpectInstalled() {
        for (const InstallerEntry& entry : product_.data) {
            // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message,
            // which EXPECT_EQ would print.
            EXPECT_TRUE(ReadFile(Folder() + "/" + Posix(entry.name)) == entry.data) << entry.name;
            EXPECT_TRUE(fs::is_regular_file(Folder() + "/" + Posix(entry.name))) << entry.name;
        }
        // An entry without bytes must still be created as a file, so both its presence and its
        // size of 0 are checked.
        EXPECT_TRUE(fs::is_regular_file(Folder() + "/" + Posix(product_.emptyFile)));
        EXPECT_EQ(fs::file_size(Folder() + "/" + Posix(product_.emptyFile)), 0u);

        uint64_t archive = 0;
        ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive((Folder() + "/" + Posix(product_.container)).c_str(),
                                                       0, 0, &archive));
        // archived holds pointers to entries, and those that point into data are expected twice:
        // as loose files above and inside the container here.
        for (const InstallerEntry* entry : product_.archived)
            EXPECT_TRUE(ReadArchived(archive, entry->name) == entry->data) << entry->name;
        for (const InstallerEntry& entry : product_.other)
            EXPECT_TRUE(ReadArchived(archive, entry.name) == entry.data) << entry.name;
        // The deleted entry must fail to open, which ReadArchived reports as "<missing>".
        EXPECT_EQ(ReadArchived(archive, product_.deleted), "<missing>");
        Vexmoor::Pakvane::SFileCloseArchive(archive);

        // The walk starts at the temporary root, so work files and trash folders left beside the
        // product folder or in the installer folder are found too.
        for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".temp"), std::string::npos) << entry.path();
            EXPECT_EQ(name.find(".Trash"), std::string::npos) << entry.path();
        }
        ASSERT_FALSE(progress_.empty());
        // Equal neighbours are allowed; only a step back fails.
        for (size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i], progress_[i - 1]) << i;
        EXPECT_FLOAT_EQ(GetInstallProgress().GetFraction(), 1.0f);
    }

    InstallerProductSpec spec_;
    InstallerProduct product_;
    TempDir dir_;
    std::mutex debugLock_;
    std::string debug_;
    std::vector<double> progress_;
};

TEST_F(InstallEndToEndTest, AGeneratedProductInstallsEndToEndFromItsInstallScript) {
    StartRun();
    ASSERT_TRUE(Install());
    EXPECT_TRUE(GetInstallerEngine().succeeded);
    ExpectInstalled();

    // One write per file and destination, each traced once.
    for (const InstallerEntry& entry : product_.data) {
        // A data entry expects one write for its loose file and one more if archived points at it,
        // so a file that goes to both places has to be traced twice.
        size_t writes = 1;
        for (const InstallerEntry* archived : product_.archived) writes += archived == &entry ? 1 : 0;
        // The closing line feed keeps a name from also matching a longer name that begins with it;
        // the "\r\n" in the log checks does the same.
        EXPECT_EQ(Count(debug_, " [Succeeded-Writejob] dest=" + entry.name + " input=" + entry.name + "\n"),
                  writes)
            << entry.name;
    }
    // The log names each installed loose file once, in the words of Localization.xml.
    const std::string log = ReadFile(Folder() + "/InstallLog.html");
    for (const InstallerEntry& entry : product_.data)
        EXPECT_EQ(Count(log, "Installed file " + Folder() + "/" + Posix(entry.name) + "\r\n"), 1u)
            << entry.name;
    EXPECT_EQ(Count(log, "Installed file " + Folder() + "/" + Posix(product_.emptyFile) + "\r\n"), 1u);
    EXPECT_EQ(Count(log, "Installed file " + Folder() + "/" + Posix(product_.container) + "\r\n"), 1u);
    // A key without a text is shown in angle brackets, and the HTML log writes "<" as "&lt;".
    EXPECT_EQ(Count(log, "&lt;Installed"), 0u) << "every key has its text";

    // The same script once more, replacing what is there, gives the same tree.
    const std::map<std::string, std::string> first = Tree();
    ASSERT_TRUE(Vexmoor::Publisher::WriteInstallerProduct(product_, spec_, Installer(), "replace"));
    GetConditions().SetSystem("OptionsChanged", true);
    StartRun();
    ASSERT_TRUE(Install());
    ExpectInstalled();
    // Comparing the maps catches files that vanished or appeared as well as changed bytes.
    EXPECT_TRUE(Tree() == first);
}

// A cancel while the files are being written ends the run with a halt and takes back everything the
// run made, the folders included.
TEST_F(InstallEndToEndTest, ACanceledInstallLeavesNothingOfItself) {
    StartRun();
    InstallerEngine& engine = GetInstallerEngine();
    // The callback is registered with the shared message object, so it is removed at the end of
    // the test; otherwise a cancel in a later test would still reach it.
    GetInstallerMessages().AddCancelCallback(&InstallerEngine::OnCancel, &engine);
    // This takes the place of the fixture's recording sink. Each report above 0.3 asks again, so
    // the request may arrive many times in one run.
    GetInstallerMessages().SetProgressSink([](double fraction) {
        if (fraction > 0.3) GetInstallerMessages().RequestCancel();
    });
    InstallerEngine::StatusList results;
    EXPECT_FALSE(RunInstallationOnCallerThread("", results));
    EXPECT_FALSE(engine.succeeded);
    EXPECT_TRUE(engine.IsCanceled());
    for (const InstallerStatus& s : results)
        EXPECT_LT(s.Severity(), kSeverityError) << "a cancel is no error: " << s.Message();
    // Folders are listed along with files, so an empty folder left behind fails the test as well.
    // The product folder itself was made by SetUp and must survive the rollback: the iterator
    // throws when its folder is missing.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(Folder()))
        left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left.front());
    GetInstallerMessages().RemoveCancelCallback(&InstallerEngine::OnCancel);
}

}  // namespace
