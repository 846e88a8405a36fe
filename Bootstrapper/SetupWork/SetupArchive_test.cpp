/*
 * Drives archive lookup, extraction, verification and the ".agent.db" step against real files in a
 * scratch folder, then judges them by what is on disk, the error thrown and the log. The fixture
 * lays out a disc and a service folder and resolves a locator on them; a test writes a signed
 * archive, optionally an old installation, and runs a SetupData or an ArchiveExtractor over both.
 * Two process-wide function pointers, the free-space seam and the extraction hook, let a test act
 * in the middle of a run, so they must be cleared again afterwards. The cases about links need
 * root or a switch to another user.
 */
#include "Bootstrapper/SetupWork/SetupArchive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/PermissionRepair.h"
#include "Bootstrapper/SetupWork/UiController.h"
#include "Packages/Pakvane/SFile.h"
#include "testdata/SetupTestSupport.h"
#include "testdata/SignedSetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using Vexmoor::Publisher::ArchiveEntry;
namespace fs = std::filesystem;

// What the free-space seam does when it is asked: answer and, for some tests, act.
std::function<uint64_t(const char*)> g_space;
// A plain function, because FreeSpaceFunction is a raw pointer and cannot hold a lambda with
// captures; the captures live in g_space instead. With no g_space set it answers half the 64-bit
// range, far more than the archives here need.
uint64_t SeamSpace(const char* path) {
    return g_space ? g_space(path) : UINT64_MAX / 2;
}

// The controller is given up through Release() and not deleted. Tests declare this before their
// SetupData, so the data, which holds only a raw pointer to the controller, is destroyed first.
struct GuiHold {
    GuiController* ui = new GuiController();
    ~GuiHold() { ui->Release(); }
};

// Sorted, because directory_iterator gives no fixed order and callers compare the result with a
// literal list. Only direct children are listed, and a missing folder throws.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Looking at the top level is enough: the suffix goes after the first component of an entry's
// name, so "Vexmoor Launcher.app/Contents/Old" would wait under "Vexmoor Launcher.app.temp", not
// deeper down.
bool HasLeftovers(const std::string& folder) {
    for (const std::string& name : Entries(folder))
        if (name.ends_with(".temp") || name.ends_with(".trash")) return true;
    return false;
}

// A setup application on a disc with the service folder below the scratch.
class SetupArchiveTest : public ::testing::Test {
protected:
    // The order matters: the service folder and the locale are set before Resolve(), and the agent
    // and client paths are read only after it. Neither of those two folders is created here, so
    // each test decides what is installed.
    void SetUp() override {
        SetFreeSpaceFunction(&SeamSpace);
        g_space = nullptr;
        disc_ = scratch_ / "Disc";
        bundle_ = disc_ + "/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.321");
        orvalis_ = scratch_ / "Shared/Orvalis";
        locator_ = std::make_unique<Locator>(bundle_);
        locator_->SetOrvalisFolder(orvalis_);
        locator_->SetLocale("deDE");
        locator_->Resolve();
        agentDir_ = locator_->GetAgentFolder();
        clientDir_ = locator_->GetClientFolder();
    }
    // The seam outlives a test, while the lambdas in g_space capture locals of the test body by
    // reference. Dropping both here keeps a later run from calling into a frame that is gone.
    void TearDown() override {
        SetFreeSpaceFunction(nullptr);
        g_space = nullptr;
    }

    // Names use the archive's backslashes, and their first component is the section. The version
    // folder carries the build: AgentSection(2041) holds "Agent\Agent.2041\...", from which the
    // tests expect 2041. "Agent.app" begins with the same "Agent." prefix but has no digits, and
    // must not be taken for a build.
    static std::vector<ArchiveEntry> AgentSection(int64_t build, const std::string& body = "agent program") {
        const std::string version = "Agent\\Agent." + std::to_string(build);
        return {{"Agent\\Agent.app\\Contents\\MacOS\\Agent", body},
                {"Agent\\Agent.app\\Contents\\Info.plist", "<plist/>"},
                {version + "\\Agent.app\\Contents\\Info.plist", "<plist/>"}};
    }
    // The version folder is fixed at 2050, so tests vary only the launcher's bytes and the
    // ".agent.db" template, which may hold "<locale>" markers.
    static std::vector<ArchiveEntry> ClientSection(const std::string& body, const std::string& db) {
        return {{"Client\\Vexmoor Launcher.app\\Contents\\MacOS\\Launcher", body},
                {"Client\\Vexmoor Launcher.2050\\Vexmoor Launcher.app\\Contents\\Info.plist", "<plist/>"},
                {"Client\\.agent.db", db}};
    }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but
    // goes on.
    void Archive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
        ASSERT_TRUE(SetupTest::WriteSignedArchiveFile(path, entries, scratch_ / "work"));
    }
    // The usual place: "SetupOSX.pkv" beside the setup application.
    void Setup(const std::vector<ArchiveEntry>& entries) { Archive(disc_ + "/SetupOSX.pkv", entries); }
    // A build of 0 installs the application with no version folder, the state for which
    // GetInstalledBuild gives 0. Calling nothing at all leaves the -1 state.
    void InstallAgent(int64_t build) {
        SetupTest::MakeBundle(agentDir_ + "/Agent.app", "1.0.0.1");
        if (build > 0)
            SetupTest::MakeBundle(agentDir_ + "/Agent." + std::to_string(build) + "/Agent.app", "1.0.0.1");
    }
    // Returned without a copy, which the deleted copy constructor would forbid, since the result
    // is built in place. Each call gives a new object, and that matters: one SetupData copies the
    // setup archive at its first use and keeps to that copy, so a test that changes the archive
    // between cases needs a fresh one to see the change.
    SetupData Data(UiController* ui = nullptr) { return SetupData(locator_.get(), ui, &log_); }

    SetupTest::TestSetupKey key_;
    SetupTest::ScratchFolder scratch_;
    SetupTest::RecordingLog log_;
    std::string disc_, bundle_, orvalis_, agentDir_, clientDir_;
    std::unique_ptr<Locator> locator_;
};

TEST_F(SetupArchiveTest, WhereTheSetupArchiveIsFound) {
    // Each place holds a different Agent build, so the build read tells which one was opened.
    struct Case {
        const char* name;
        bool beside;
        bool tomeHoldsSetup;
        int32_t build;
    };
    const Case cases[] = {
        {"beside the application", true, true, 3001},
        {"inside the tome", false, true, 3002},
        {"the tome itself", false, false, 3003},
    };
    for (const Case& c : cases) {
        // Cleared in each round, because the archive beside the application wins over the tome and
        // one left from the first case would hide the other two places.
        fs::remove(disc_ + "/SetupOSX.pkv");
        if (c.beside) Setup(AgentSection(3001));
        // By default the tome is itself a setup archive with build 3003, as the last case needs;
        // the middle case replaces its whole content.
        std::vector<ArchiveEntry> tome = AgentSection(3003);
        if (c.tomeHoldsSetup) {
            // The inner archive gets its own signature before it becomes an entry, and the tome
            // around it is signed again by Archive().
            const std::string inner =
                SetupTest::Signed(Vexmoor::Publisher::WriteArchive(AgentSection(3002), scratch_ / "work"));
            ASSERT_FALSE(inner.empty());
            // This tome has no "Agent" section of its own, so reading it directly instead of the
            // archive inside it could not give 3002.
            tome = {{"SetupOSX.pkv", inner}, {"Launcher.db", "deDE"}};
        }
        Archive(disc_ + "/Installer Tome 1.PKV", tome);
        EXPECT_EQ(Data().GetArchivedBuild("Agent", "Agent."), c.build) << c.name;
    }
    fs::remove(disc_ + "/Installer Tome 1.PKV");
    fs::remove(disc_ + "/SetupOSX.pkv");
    EXPECT_EQ(Data().OpenSetupArchive(), 0u) << "no archive anywhere";
}

TEST_F(SetupArchiveTest, ArchivedAgainstInstalledBuild) {
    struct Case {
        const char* name;
        int64_t installed;  // -1: no Agent application, 0: the application without version folder
        bool prefixed;      // the section holds a folder "Agent.<build>"
        int64_t archived;
        bool needsUpdate;
    };
    // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits. Installed, it would then look
    // older than 2041 and ask for an update; archived, it would look older than 2040 and ask for
    // none. The last two rows differ only in -1 against 0 installed: with 0 archived, a missing
    // application still needs the update and a present one does not.
    const Case cases[] = {
        {"older installed", 2040, true, 2041, true},
        {"installed past 32 bits", 4294967297, true, 2041, false},
        {"archived past 32 bits", 2040, true, 4294967297, true},
        {"same installed", 2041, true, 2041, false},
        {"none installed", -1, true, 2041, true},
        {"no prefixed folder, installed", 0, false, 0, false},
        {"no prefixed folder, none installed", -1, false, 0, true},
    };
    for (const Case& c : cases) {
        // Builds left from the round before would otherwise count, as the newest version folder
        // wins.
        fs::remove_all(agentDir_);
        if (c.installed >= 0) InstallAgent(c.installed);
        std::vector<ArchiveEntry> section = AgentSection(c.prefixed ? c.archived : 2041);
        // A section without any "Agent.<number>" folder; the build passed to AgentSection above is
        // dropped here.
        if (!c.prefixed)
            section = {{"Agent\\Agent.app\\Contents\\MacOS\\Agent", "x"}, {"Agent\\Other\\f", "y"}};
        Setup(section);
        SetupData data = Data();
        EXPECT_EQ(GetInstalledBuild(locator_->GetAgentAppPath()), c.installed) << c.name;
        EXPECT_EQ(data.GetArchivedBuild("Agent", "Agent."), c.archived) << c.name;
        EXPECT_EQ(data.AgentNeedsUpdate(), c.needsUpdate) << c.name;
    }
    // A build past 64 bits is no build: passed over and logged, never read as some other number.
    fs::remove_all(agentDir_);
    InstallAgent(2040);
    // Twenty nines exceed even the unsigned 64-bit maximum, 18446744073709551615. The folder
    // stands beside "Agent.2040", so the installed build must stay 2040, not a wrapped or capped
    // value.
    SetupTest::MakeBundle(agentDir_ + "/Agent.99999999999999999999/Agent.app", "1.0.0.1");
    Setup({{"Agent\\Agent.app\\Contents\\MacOS\\Agent", "x"},
           {"Agent\\Agent.99999999999999999999\\Agent.app\\Contents\\Info.plist", "<plist/>"}});
    // Cleared so that the two messages checked below come from the two calls that follow: the
    // installed folder is logged with its full path, the archived one by its name alone.
    log_.lines.clear();
    EXPECT_EQ(GetInstalledBuild(locator_->GetAgentAppPath(), &log_), 2040);
    EXPECT_EQ(Data().GetArchivedBuild("Agent", "Agent."), 0);
    EXPECT_TRUE(log_.Has("Skipping " + agentDir_ +
                         "/Agent.99999999999999999999: its build number does not fit 64 bits."))
        << log_.All();
    EXPECT_TRUE(
        log_.Has("Skipping the archived Agent.99999999999999999999: its build number does not fit 64 bits."))
        << log_.All();
}

TEST_F(SetupArchiveTest, ExtractionReplacesTheOldApplicationAndVerifies) {
    SetupTest::WriteFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher", "old launcher");
    // A file the archive does not have. If extraction merged into the old application instead of
    // replacing its top-level entry, this file would survive.
    SetupTest::WriteFile(clientDir_ + "/Vexmoor Launcher.app/Contents/Old", "only in the old one");
    Setup(ClientSection("new launcher", "db"));
    GuiHold gui;
    SetupData data = Data(gui.ui);
    EXPECT_FALSE(data.IsClientInstalled() && !fs::exists(clientDir_ + "/Vexmoor Launcher.app"));
    data.ExtractClient();
    EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
              "new launcher");
    EXPECT_FALSE(fs::exists(clientDir_ + "/Vexmoor Launcher.app/Contents/Old"));
    EXPECT_FALSE(HasLeftovers(clientDir_));
    EXPECT_NEAR(gui.ui->GetProgress(), 0.65f, 1e-6);
    EXPECT_TRUE(data.IsClientInstalled());
    EXPECT_FALSE(data.ClientNeedsUpdate()) << "the extracted version folder is the archived build";
    EXPECT_TRUE(data.VerifyClient());

    // Each change on disk that verification must see.
    const std::string launcher = clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher";
    struct Case {
        const char* name;
        std::string content;  // empty: the file is removed
    };
    // The extra byte changes the size, 13 against 12. The changed letter keeps the size at 12, so
    // only the digest can reveal it. An empty content stands for removing the file.
    const Case cases[] = {
        {"one byte longer", "new launcherX"}, {"one byte changed", "new launcheR"}, {"missing", ""}};
    for (const Case& c : cases) {
        if (c.content.empty())
            fs::remove(launcher);
        else
            SetupTest::WriteFile(launcher, c.content);
        EXPECT_FALSE(data.VerifyClient()) << c.name;
    }
    // The last case above removed the launcher, so it is written back with the archived bytes.
    // That leaves the version folder as the only difference from the archive.
    fs::remove_all(clientDir_ + "/Vexmoor Launcher.2050");
    SetupTest::WriteFile(launcher, "new launcher");
    EXPECT_FALSE(data.VerifyClient()) << "a missing folder";
}

TEST_F(SetupArchiveTest, AgentExtractionInWholeAndVerifyCancelled) {
    InstallAgent(2040);
    Setup(AgentSection(2041, "agent 2041"));
    GuiHold gui;
    SetupData data = Data(gui.ui);
    data.ExtractAgent();
    EXPECT_EQ(SetupTest::ReadFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent"), "agent 2041");
    EXPECT_FALSE(data.AgentNeedsUpdate());
    EXPECT_NEAR(gui.ui->GetProgress(), 0.35f, 1e-6);
    // The file now differs from the archive, so a check that ran to its end would return false.
    // The true below therefore shows that the cancel stopped it.
    SetupTest::WriteFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent", "damaged");
    gui.ui->SetCancelled(true);
    EXPECT_TRUE(data.VerifyAgent()) << "a cancelled check reports the folder verified";
}

TEST_F(SetupArchiveTest, CancelCommitsNothing) {
    SetupTest::WriteFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher", "old launcher");
    Setup(ClientSection("new launcher", "db"));
    GuiHold gui;
    // The cancel arrives while the files are being written.
    g_space = [&](const char*) {
        // The free-space question comes from inside the extraction, which makes it a handy moment
        // to cancel before the commit. The large answer keeps the run from ending on a lack of
        // space instead.
        gui.ui->SetCancelled(true);
        return UINT64_MAX / 2;
    };
    SetupData data = Data(gui.ui);
    // A cancel is no error for this call; the caller has to look at the controller to learn of it.
    EXPECT_NO_THROW(data.ExtractClient());
    EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
              "old launcher");
    EXPECT_FALSE(HasLeftovers(clientDir_));
    // There was no ".agent.db" before the run, so its absence shows that new names are held back
    // along with replacements of old ones.
    EXPECT_FALSE(fs::exists(clientDir_ + "/.agent.db"));
}

TEST_F(SetupArchiveTest, FailuresLeaveTheOldApplication) {
    // The launcher is 4096 bytes long, so the free space of 4095 in the second case is exactly one
    // byte too little.
    const std::string body(4096, 'n');
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        std::function<uint64_t(const char*)> space;
        std::string clientFolder;  // empty: the usual one
        int32_t code;
    };
    // A regular file, so that no folder can be made at "blocked/Client" below it, not even by
    // root.
    const std::string blocked = scratch_ / "blocked";
    SetupTest::WriteFile(blocked, "a file where a folder should be");
    const Case cases[] = {
        {"section missing", AgentSection(2041), nullptr, "", 8},
        {"one byte short", ClientSection(body, "db"),
         [&](const char*) -> uint64_t { return body.size() - 1; }, "", 16},
        {"folder cannot be made", ClientSection(body, "db"), nullptr, blocked + "/Client", 10},
        // A folder where the file must go makes the create fail.
        {"file cannot be made",
         {{"Client\\Launcher.dat", "x"}},
         [&](const char* folder) -> uint64_t {
             // Made while the extraction is asking for space, so the folder takes the ".temp" name
             // just before the file would be created there. The cleanup must remove it too, since
             // the leftover check below covers this case.
             fs::create_directories(std::string(folder) + "/Launcher.dat.temp");
             return UINT64_MAX / 2;
         },
         "",
         11},
        {"name leaving the folder",
         {{"Client\\Launcher.dat", "x"}, {"Client\\..\\..\\escaped.txt", "x"}},
         nullptr,
         "",
         8},
    };
    for (const Case& c : cases) {
        const std::string folder = c.clientFolder.empty() ? clientDir_ : c.clientFolder;
        // Each case starts from a lone old application. The case with its own folder gets none,
        // and the checks on the old files are skipped for it.
        fs::remove_all(clientDir_);
        if (c.clientFolder.empty())
            SetupTest::WriteFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher",
                                 "old launcher");
        Setup(c.entries);
        g_space = c.space;
        // Used directly because ExtractClient has no parameter for the destination and one case
        // needs another folder. The extractor takes over the archive handle and closes it.
        ArchiveExtractor extractor(folder, Data().OpenSetupArchive(), nullptr, &log_);
        try {
            extractor.Extract("Client");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BootstrapperException& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.name;
        }
        g_space = nullptr;
        if (c.clientFolder.empty()) {
            EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
                      "old launcher")
                << c.name;
            EXPECT_FALSE(HasLeftovers(clientDir_)) << c.name;
            // In the last case this entry precedes the bad name in the list and is harmless by
            // itself; it must still not appear, because one refused name fails the whole section.
            EXPECT_FALSE(fs::exists(clientDir_ + "/Launcher.dat")) << c.name;
        }
    }
    // With the client folder directly below "Shared/Orvalis", two steps up lead to
    // "Shared/escaped.txt". If the section name were kept in the path, they would lead to
    // "Shared/Orvalis/escaped.txt", so both places are checked.
    EXPECT_FALSE(fs::exists(scratch_ / "Shared/Orvalis/escaped.txt"));
    EXPECT_FALSE(fs::exists(scratch_ / "Shared/escaped.txt"));
    EXPECT_TRUE(log_.Has("Error while enumerating archive."));
}

TEST_F(SetupArchiveTest, LeftoversOfAKilledRun) {
    // Killed between the commit's renames: the old application only as ".trash", the new as ".temp".
    SetupTest::WriteFile(clientDir_ + "/Vexmoor Launcher.app.trash/Contents/MacOS/Launcher", "old launcher");
    SetupTest::WriteFile(clientDir_ + "/Vexmoor Launcher.app.temp/Contents/MacOS/Launcher", "half");
    // Killed in the second pass: the new one in place, the old still as ".trash".
    SetupTest::WriteFile(clientDir_ + "/Agent.dat", "new");
    SetupTest::WriteFile(clientDir_ + "/Agent.dat.trash", "old");
    // Restoring has to come before removing. "Vexmoor Launcher.app" is missing, so its ".trash" is
    // the only whole copy and goes back, while the ".temp" is dropped. "Agent.dat" exists, so its
    // ".trash" is out of date and is deleted.
    ArchiveExtractor::RemoveLeftovers(clientDir_);
    EXPECT_EQ(Entries(clientDir_), (std::vector<std::string>{"Agent.dat", "Vexmoor Launcher.app"}));
    EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
              "old launcher");
    EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/Agent.dat"), "new");
}

TEST_F(SetupArchiveTest, AgentDbGetsTheLocale) {
    struct Case {
        const char* name;
        std::string templ;
        std::string expected;
    };
    const Case cases[] = {
        {"two markers", "a=<locale>\nb=<locale>", "a=deDE\nb=deDE"},
        {"no marker", "plain\ntext\n", "plain\ntext\n"},
        {"marker at the ends", "<locale><locale>", "deDEdeDE"},
    };
    for (const Case& c : cases) {
        // Written anew in each round, since filling in the locale uses up the markers of the
        // template.
        SetupTest::WriteFile(clientDir_ + "/.agent.db", c.templ);
        Data().WriteAgentDb();
        EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/.agent.db"), c.expected) << c.name;
        EXPECT_FALSE(fs::exists(clientDir_ + "/.agent.db.new")) << c.name;
    }
    // An empty template counts as a failed extraction, just like the missing one below; neither
    // leads to a file written without content.
    SetupTest::WriteFile(clientDir_ + "/.agent.db", "");
    EXPECT_THROW(Data().WriteAgentDb(), ExtractionFailedException);
    fs::remove(clientDir_ + "/.agent.db");
    EXPECT_THROW(Data().WriteAgentDb(), ExtractionFailedException);
}

TEST_F(SetupArchiveTest, AgentDbWriteFailureIsReportedAndKeepsTheOld) {
    SetupTest::WriteFile(clientDir_ + "/.agent.db", "a=<locale>");
    // The temporary cannot be made where a folder holds its name.
    fs::create_directories(clientDir_ + "/.agent.db.new/x");
    // The "x" inside keeps the folder from being empty, so neither unlink nor rmdir could clear
    // the name for the temporary file.
    EXPECT_THROW(Data().WriteAgentDb(), WriteFileException);
    EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/.agent.db"), "a=<locale>");
}

// The archive's bytes, damaged as a bad disc or download damages them: the size kept, 16 bytes
// XORed every 4 KiB over 2 MB from a third of the way in (or up to the end).
std::string Damaged(std::string bytes) {
    // For 6,000,000 bytes, damage starts at 2,000,000 and ends before 4,097,152, which gives 512
    // blocks of 16 bytes, one every 4096. The test on at + 16 keeps a block from running past the
    // end. XOR with a value other than zero changes each byte it touches.
    for (size_t at = bytes.size() / 3, end = std::min(bytes.size(), at + (2u << 20)); at + 16 <= end;
         at += 4096)
        for (size_t i = 0; i < 16; ++i) bytes[at + i] = char(bytes[at + i] ^ 0x5A);
    return bytes;
}

// A setup archive that is not the publisher's as it was signed: nothing of it is extracted, the
// old application stays as it was, and the run learns it as the extraction error.
TEST_F(SetupArchiveTest, AnArchiveNotAsSignedIsNeverExtracted) {
    const std::string program(6 << 20, 'p');
    const std::vector<ArchiveEntry> agent = {
        {"Agent\\Agent.app\\Contents\\MacOS\\Agent", program},
        {"Agent\\Agent.2041\\Agent.app\\Contents\\Info.plist", "<plist/>"}};
    // Same names and layout, with only the program's bytes exchanged, so the structure of the
    // archive gives no reason to refuse it.
    std::vector<ArchiveEntry> replaced = agent;
    replaced[0].data = "#!/bin/sh\necho planted\n";
    const std::string good = Vexmoor::Publisher::WriteArchive(agent, scratch_ / "work");
    ASSERT_FALSE(good.empty());
    const std::string signedGood = SetupTest::Signed(good);
    // With one bit of the private exponent flipped, what it signs no longer verifies against the
    // unchanged public half of the key.
    auto otherKey = Vexmoor::PatchFixture::ThrowawayKey();
    otherKey.privateExponent[3] ^= 0x10;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"unsigned", good},
        {"damaged after it was signed", Damaged(signedGood)},
        {"a program replaced in a correct layout, unsigned",
         Vexmoor::Publisher::WriteArchive(replaced, scratch_ / "work")},
        {"a program replaced, signed with another key",
         SetupTest::Signed(Vexmoor::Publisher::WriteArchive(replaced, scratch_ / "work"), otherKey)},
        {"signature block cut off", signedGood.substr(0, signedGood.size() - 100)},
    };
    for (const Case& c : cases) {
        // The damage keeps the length, so a refusal of that case cannot rest on the file size.
        ASSERT_EQ(Damaged(signedGood).size(), signedGood.size());
        fs::remove_all(agentDir_);
        SetupTest::WriteFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent", "old agent");
        // Written raw and not through Archive(), which would put a good signature on the bytes.
        SetupTest::WriteFile(disc_ + "/SetupOSX.pkv", c.bytes);
        log_.lines.clear();
        try {
            Data().ExtractAgent();
            ADD_FAILURE() << c.name << ": extracted";
        } catch (const BootstrapperException& e) {
            EXPECT_EQ(e.GetCode(), 8) << c.name;
        }
        EXPECT_EQ(SetupTest::ReadFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent"), "old agent") << c.name;
        // The full listing rules out both leftovers and a committed "Agent.2041".
        EXPECT_EQ(Entries(agentDir_), std::vector<std::string>{"Agent.app"}) << c.name;
        EXPECT_TRUE(
            log_.Has("The setup archive " + disc_ + "/SetupOSX.pkv is not signed with the publisher's key."))
            << c.name << "\n"
            << log_.All();
        // Asking for the build throws as well, instead of giving the 0 of a missing archive, so a
        // refused archive cannot pass for "nothing to install".
        EXPECT_THROW(Data().GetArchivedBuild("Agent", "Agent."), ExtractionFailedException) << c.name;
    }
    // The same bytes as signed are extracted.
    SetupTest::WriteFile(disc_ + "/SetupOSX.pkv", signedGood);
    // The counterpart to the cases above: the same place and the same steps accept the bytes as
    // signed, so the refusals came from the bytes alone.
    Data().ExtractAgent();
    EXPECT_EQ(SetupTest::ReadFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent"), program);
}

// Bytes that the archive gives back other than it recorded them (here an archive damaged before
// it was signed, so that only the extraction's own check stands in the way) are never committed.
TEST_F(SetupArchiveTest, ExtractedBytesAreCheckedAgainstTheArchivesDigests) {
    const std::string program(6 << 20, 'p');
    const std::string good =
        Vexmoor::Publisher::WriteArchive({{"Agent\\Agent.app\\Contents\\MacOS\\Agent", program},
                                          {"Agent\\Agent.2041\\Agent.app\\Contents\\Info.plist", "<plist/>"}},
                                         scratch_ / "work");
    ASSERT_FALSE(good.empty());
    // The version folder makes this an ordinary installed Agent; the next line puts a recognisable
    // program into its bundle.
    InstallAgent(2040);
    SetupTest::WriteFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent", "old agent");
    // Damaged first and signed afterwards, the reverse of the test before. The signature covers
    // the damaged bytes and holds, so the run gets as far as extracting.
    SetupTest::WriteFile(disc_ + "/SetupOSX.pkv", SetupTest::Signed(Damaged(good)));
    try {
        Data().ExtractAgent();
        ADD_FAILURE() << "extracted";
    } catch (const BootstrapperException& e) {
        EXPECT_EQ(e.GetCode(), 8);
    }
    EXPECT_EQ(SetupTest::ReadFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent"), "old agent");
    EXPECT_FALSE(HasLeftovers(agentDir_));
    // The version folder is a separate top-level entry, but it must not be committed either: one
    // file with a wrong digest stops the commit of the whole section.
    EXPECT_FALSE(fs::exists(agentDir_ + "/Agent.2041"));
    // The log names the file as it lies below the destination, without the section and with
    // forward slashes.
    EXPECT_TRUE(
        log_.Has("The extracted Agent.app/Contents/MacOS/Agent does not match the digest its archive holds."))
        << log_.All();
}

// Without a key of its own the setup checks against the key the Agent's settings file names, as
// the Agent does, and only when that file is one that nobody else could have written.
TEST_F(SetupArchiveTest, TheKeyComesFromTheAgentsSettingsFile) {
    // Empty values take away the key set for the test, so the lookup goes on to the settings file
    // and then to the built-in key. The archive keeps its test signature, which is why the case
    // without a settings file is refused.
    SetupData::SetSetupKey({}, {});
    Setup(AgentSection(2041));
    const std::string settings = agentDir_ + "/Agent.settings";
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        bool accepted;
    };
    // The second and third cases hold the same text and differ only in the mode, 0644 against
    // 0666, so the write permission for others alone decides. A mode of 0 means that no file is
    // written.
    const Case cases[] = {
        {"no settings file: the built-in key", "", 0, false},
        {"the throwaway key named",
         "archive_signature_key=" + Vexmoor::PatchFixture::ThrowawayKey().KeyText() + "\n", 0644, true},
        {"named in a file others may write",
         "archive_signature_key=" + Vexmoor::PatchFixture::ThrowawayKey().KeyText() + "\n", 0666, false},
        {"a setting that is no key", "archive_signature_key=00ff/01000100/ARCHIVE\n", 0644, false},
    };
    for (const Case& c : cases) {
        fs::create_directories(agentDir_);
        // Removed so that neither the text nor the mode of the previous case carries over.
        fs::remove(settings);
        if (c.mode != 0) {
            // The mode is set by chmod afterwards because chmod, unlike the creation of a file, is
            // not narrowed by the umask; 0666 would otherwise usually end up as 0644.
            SetupTest::WriteFile(settings, c.text);
            ::chmod(settings.c_str(), c.mode);
        }
        if (c.accepted)
            EXPECT_EQ(Data().GetArchivedBuild("Agent", "Agent."), 2041) << c.name;
        else
            EXPECT_THROW(Data().GetArchivedBuild("Agent", "Agent."), ExtractionFailedException) << c.name;
    }
}

// A run as root (the elevated copy) works for the user in folders the user can change: a link the
// user planted there must not lead its extraction, or the program it starts, out of the service
// folder. A run as the user follows the user's own link to the folder.
TEST_F(SetupArchiveTest, AnElevatedRunFollowsNoLinkBelowTheServiceFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "the elevated run is root's";
    const std::string elsewhere = scratch_ / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool refused;  // else the link itself is replaced, never followed
    };
    // The first two links stand on the way to the destination and stop the run. The third is an
    // entry inside the held folder, where the commit swaps the link itself for the extracted
    // application.
    const Case cases[] = {
        {"the client folder is a link",
         [&] {
             fs::create_directories(orvalis_);
             fs::create_directory_symlink(elsewhere, clientDir_);
         },
         true},
        {"the service folder is a link",
         [&] {
             // The "Client" folder behind the link makes the path complete, so the refusal comes
             // from the link and not from a missing folder.
             fs::create_directories(elsewhere + "/Client");
             fs::create_directory_symlink(elsewhere, orvalis_);
         },
         true},
        {"the application folder is a link",
         [&] {
             fs::create_directories(clientDir_);
             fs::create_directory_symlink(elsewhere, clientDir_ + "/Vexmoor Launcher.app");
         },
         false},
    };
    Setup(ClientSection("new launcher", "db=<locale>"));
    for (const Case& c : cases) {
        // remove_all deletes a link without touching its target, so "elsewhere" has to be emptied
        // separately.
        fs::remove_all(orvalis_);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        c.plant();
        if (c.refused) {
            EXPECT_THROW(Data().ExtractClient(), DirectoryCreationFailedException) << c.name;
        } else {
            EXPECT_NO_THROW(Data().ExtractClient()) << c.name;
            EXPECT_FALSE(fs::is_symlink(clientDir_ + "/Vexmoor Launcher.app")) << c.name;
            EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/Vexmoor Launcher.app/Contents/MacOS/Launcher"),
                      "new launcher")
                << c.name;
        }
        // Nothing of the archive went through the link.
        std::vector<std::string> written;
        // Only regular files count, because the second case itself made a "Client" folder here.
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
            if (entry.is_regular_file()) written.push_back(entry.path().string());
        EXPECT_EQ(written, std::vector<std::string>{}) << c.name;
    }

    // The template the Agent reads is not read or written through a link either.
    fs::remove_all(orvalis_);
    fs::remove_all(elsewhere);
    SetupTest::WriteFile(elsewhere + "/db", "a=<locale>");
    fs::create_directories(clientDir_);
    fs::create_symlink(elsewhere + "/db", clientDir_ + "/.agent.db");
    // A link in place of the template gives the same error as a missing one, and the file it
    // points to keeps its marker.
    EXPECT_THROW(Data().WriteAgentDb(), ExtractionFailedException);
    EXPECT_EQ(SetupTest::ReadFile(elsewhere + "/db"), "a=<locale>");

    // Without links the same run extracts.
    fs::remove_all(orvalis_);
    // The folders are gone at this point, so this also shows a root run creating the service and
    // client folders itself.
    Data().ExtractClient();
    Data().WriteAgentDb();
    EXPECT_EQ(SetupTest::ReadFile(clientDir_ + "/.agent.db"), "db=deDE");
}

TEST_F(SetupArchiveTest, ARunAsTheUserFollowsTheUsersOwnLinkToItsFolder) {
    const std::string elsewhere = scratch_ / "elsewhere";
    Setup(ClientSection("new launcher", "db=<locale>"));
    fs::create_directories(orvalis_);
    fs::create_directories(elsewhere);
    // The test may be running as root, which would then own both folders. The plain user needs
    // them to make the link in one and to extract into the other.
    ASSERT_EQ(::chown(orvalis_.c_str(), SetupTest::PlainUser(), SetupTest::PlainGroup()), 0);
    ASSERT_EQ(::chown(elsewhere.c_str(), SetupTest::PlainUser(), SetupTest::PlainGroup()), 0);
    // The link is made inside the call, so it belongs to the user who follows it. The outcome
    // comes back as a number: 0 for the right content, 1 for an exception, 2 for wrong content.
    const int code = SetupTest::RunAsPlainUser([&] {
        fs::create_directory_symlink(elsewhere, clientDir_);
        try {
            Data().ExtractClient();
        } catch (const BootstrapperException&) {
            return 1;
        }
        return SetupTest::ReadFile(elsewhere + "/Vexmoor Launcher.app/Contents/MacOS/Launcher") ==
                       "new launcher"
                   ? 0
                   : 2;
    });
    EXPECT_EQ(code, 0);
}

// Whoever may write the setup archive may time a rewrite for the moment after its signature was
// checked; what is then extracted must still be what was checked.
std::function<void()> g_afterVerification;
// The hook is called at other points of the extraction too, so it filters by the text of the
// point. Like the free-space seam it must be a plain function, with the captures kept in
// g_afterVerification.
void AfterVerification(const char* point) {
    if (std::string(point) == "verified" && g_afterVerification) g_afterVerification();
}

TEST_F(SetupArchiveTest, ARewriteAfterTheSignatureCheckIsNotExtracted) {
    // Same names and sizes in the rewrite, so that tables read before it would still fit it.
    const std::string good = "agent program, the publisher's";
    const std::string planted = "agent program, planted instead";
    ASSERT_EQ(good.size(), planted.size());
    // Signed by the same helper as the good archive, so a second signature check would accept it.
    // Only reading from the private copy keeps its program out.
    const std::string plantedArchive =
        SetupTest::Signed(Vexmoor::Publisher::WriteArchive(AgentSection(2041, planted), scratch_ / "work"));
    ASSERT_FALSE(plantedArchive.empty());
    struct Case {
        const char* name;
        bool inTome;
    };
    for (const Case& c : {Case{"beside the application", false}, Case{"inside the tome", true}}) {
        fs::remove_all(agentDir_);
        fs::remove(disc_ + "/SetupOSX.pkv");
        const std::string target = c.inTome ? disc_ + "/Installer Tome 1.PKV" : disc_ + "/SetupOSX.pkv";
        if (c.inTome) {
            const std::string inner = SetupTest::Signed(
                Vexmoor::Publisher::WriteArchive(AgentSection(2041, good), scratch_ / "work"));
            Archive(target, {{"SetupOSX.pkv", inner}});
        } else {
            Setup(AgentSection(2041, good));
        }
        std::string rewrite = plantedArchive;
        if (c.inTome) {
            const std::string tome = scratch_ / "planted-tome";
            // The exchanged tome is signed as well and differs from the first only in the inner
            // archive, so it would be found and opened in the same way.
            Archive(tome, {{"SetupOSX.pkv", plantedArchive}});
            rewrite = SetupTest::ReadFile(tome);
        }
        int rewrites = 0;
        g_afterVerification = [&] {
            // In place: the same file, as a writer of it would change it.
            std::ofstream out(target, std::ios::binary | std::ios::in | std::ios::trunc);
            // Truncating keeps the file's identity, so a handle opened earlier on it would now
            // read the new bytes. Replacing it by a rename would leave such a handle on the old
            // bytes and would not test this.
            out << rewrite;
            ++rewrites;
        };
        SetExtractionHook(&AfterVerification);
        // One object serves both calls below, because the private copy belongs to it; a second one
        // would copy the rewritten file.
        SetupData data = Data();
        EXPECT_NO_THROW(data.ExtractAgent()) << c.name;
        // Runs while the target on disk already holds the rewrite. It can succeed only if the
        // archive is opened on the copy made before.
        const bool verified = data.VerifyAgent();
        // Reset before the checks, since the hook is process-wide and its lambda refers to locals
        // of this round.
        SetExtractionHook(nullptr);
        g_afterVerification = nullptr;
        // Without at least one rewrite the remaining checks would pass and prove nothing. The
        // count is not fixed, because each verified archive triggers the hook again.
        EXPECT_GT(rewrites, 0) << c.name;
        EXPECT_EQ(SetupTest::ReadFile(agentDir_ + "/Agent.app/Contents/MacOS/Agent"), good) << c.name;
        EXPECT_TRUE(verified) << c.name << ": verified against the bytes it was extracted from";
    }
}

// The elevated copy extracts for a user whose ~/.local/share may lead anywhere: through a link it
// writes nothing, and into the user's own folders it extracts as ever.
TEST(SetupArchiveElevated, AnElevatedExtractionWritesOnlyBelowTheUsersOwnFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
    SetupTest::TestSetupKey key;
    // The two rounds differ only in what "~/.local/share" is, so the refusal in the first can be
    // put down to the link.
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a linked data folder" : "the user's own data folder");
        SetupTest::ScratchFolder scratch;
        const std::string home = scratch / "home/player", share = home + "/.local/share";
        const std::string roots = scratch / "roots";
        fs::create_directories(home + "/.local");
        fs::create_directories(roots);
        if (linked) {
            fs::create_directory_symlink(roots, share);
        } else {
            fs::create_directories(share + "/Orvalis");
        }
        // lchown changes the link itself; chown would follow it and hand "roots" to the user. In
        // the linked round the last path leads to "roots/Orvalis", which does not exist, so that
        // call changes nothing.
        for (const std::string& folder : {home, home + "/.local", share, share + "/Orvalis"})
            ::lchown(folder.c_str(), SetupTest::kThrowawayUser, SetupTest::kThrowawayGroup);
        const std::string disc = scratch / "Disc";
        SetupTest::MakeBundle(disc + "/Tharvex II Setup.app", "2.0.0.321");
        ASSERT_TRUE(SetupTest::WriteSignedArchiveFile(
            disc + "/SetupOSX.pkv",
            {{"Agent\\Agent.app\\Contents\\MacOS\\Agent", "agent"},
             {"Agent\\Agent.2041\\Agent.app\\Contents\\Info.plist", "<plist/>"}},
            scratch / "work"));
        const int status =
            SetupTest::ThrowawayUserWorld(scratch.Path(), SetupTest::kThrowawayUser, home, [&] {
                // Names the user the elevated run works for, before the locator resolves and
                // before anything is extracted.
                SetRepairUser(SetupTest::kThrowawayUser, SetupTest::kThrowawayGroup);
                Locator locator(disc + "/Tharvex II Setup.app");
                locator.SetOrvalisFolder(share + "/Orvalis");
                locator.SetLocale("enUS");
                locator.Resolve();
                SetupTest::RecordingLog log;
                SetupData data(&locator, nullptr, &log);
                if (linked) {
                    EXPECT_THROW(data.ExtractAgent(), DirectoryCreationFailedException);
                    // The message names the link on the way, "~/.local/share", as the reason,
                    // although it is the agent folder further down that was to be used.
                    EXPECT_TRUE(log.Has("The folder " + locator.GetAgentFolder() +
                                        " cannot be used: " + share + " is a link or no folder."))
                        << log.All();
                } else {
                    EXPECT_NO_THROW(data.ExtractAgent()) << log.All();
                    EXPECT_EQ(
                        SetupTest::ReadFile(locator.GetAgentFolder() + "/Agent.app/Contents/MacOS/Agent"),
                        "agent");
                }
            });
        // A system that offers no private mount namespace reports 77, and the test is skipped
        // there instead of failing.
        if (status == 77) GTEST_SKIP() << "no private mount namespace";
        EXPECT_EQ(status, 0);
        // Checked in both rounds. In the linked one it shows that the refusal came before even an
        // empty folder was made behind the link.
        EXPECT_TRUE(fs::is_empty(roots)) << "nothing is made in root's folder";
    }
}

}  // namespace
