// The opening of repack targets: attributes, the target made in each stage,
// validation of streamed archives and their estimates.
#include "Agent/AgentInstaller/Source/Operations/OpenRepackTarget.h"

#include <gtest/gtest.h>

#include <map>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/RepackTargetTestSupport.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"

using namespace script_test;

namespace {

// Loads one-element install scripts from memory, picks the opening operation of "repack_into" out
// of the script and calls its stages directly, without the engine. After each call the tests look
// at the returned status, at the repack target and backup path left in the installer state, and at
// the sizes, durations or progress the operation computed. Much of what the operation consults is
// shared by the whole process: the installer state, the streaming hooks, the manifest lookup, the
// handlers of the streamed types, the journal and the progress. A test therefore sets these up
// before it calls a stage, and puts back what it changed, partly in its own last lines and partly
// in TearDown.
class OpenRepackTargetTest : public ScriptTest {
protected:
    // The handlers and the lookup outlive a test, and the handlers of StreamedStandIn point into a
    // local of the test body, which is gone by now. Emptying them here keeps a later test from
    // calling into it.
    void TearDown() override {
        OpenRepackTarget::SetStreamedTypeHandler(OpenRepackTarget::kStreamPKV, {});
        OpenRepackTarget::SetStreamedTypeHandler(OpenRepackTarget::kMigratePKV, {});
        SetStreamingManifestLookup({});
        ScriptTest::TearDown();
    }
    // The one script is reused for each load. Clearing it first keeps the new operations at the
    // fixed positions that Opener and the tests index.
    InstallerStatus Load(const std::string& xml) {
        script.Clear();
        return LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    }
    // The element's operation (after the script's own header).
    OpenRepackTarget* Opener() {
        // A load that gave too few operations, or another type at this position, ends as a null
        // pointer and a reported failure.
        auto* opener = script.Size() > 2 ? dynamic_cast<OpenRepackTarget*>(script.At(2)) : nullptr;
        EXPECT_NE(opener, nullptr);
        // EXPECT_NE does not stop the test, so callers get an unset operation to work on instead
        // of a null pointer to dereference.
        static OpenRepackTarget none;
        return opener ? opener : &none;
    }
    // The attributes go into the XML as written, quotes included; an empty string gives an element
    // with no attributes. The element has no children, so its end directly follows its start in
    // the script.
    InstallerStatus LoadElement(const std::string& attributes) {
        return Load("<install><repack_into " + attributes + "></repack_into></install>");
    }
    void Manifest(std::map<std::string, uint64_t> items) {
        // The map is copied into the lookup, which is called long after this function has
        // returned. Names are compared exactly, so a test must spell a key, slashes included, the
        // way the operation asks for it.
        SetStreamingManifestLookup([items](const std::string& name, uint64_t* size) {
            auto found = items.find(name);
            // A miss leaves the size unwritten; the return value alone tells the caller that the
            // archive is unknown.
            if (found == items.end()) return false;
            *size = found->second;
            return true;
        });
    }
    InstallScript script;
};

// A run wires the lookup to the manifest streaming storage loaded: a container listed there (below
// the target folder, enabled or not) validates and is streamed; one that is not is refused, or
// installed plainly when its streaming is optional.
TEST_F(OpenRepackTargetTest, TheRunLooksStreamedArchivesUpInTheLoadedManifest) {
    installer_test::TempDir dir;
    GetInstallerState().targetPath = dir.Path() + "/";
    Vexmoor::Streaming::ManifestInfo* manifest = Vexmoor::Streaming::GetManifest();
    // Enters an archive into the process-wide manifest and returns its key, which the test needs
    // to take the entry out again. No file is written to the folder, so the archives are known by
    // their entries alone.
    const auto add = [&](const std::string& relative, int64_t size, bool enabled) {
        Vexmoor::Streaming::Manifests::FileItem item(relative);
        item.localPath = Vexmoor::Streaming::CanonicalPath(dir.File(relative).c_str());
        item.size = size;
        item.enabled = enabled;
        // The key is computed from the canonical full path, not from the relative name, so a
        // container matches after it was joined to the target folder and put in the same form.
        const uint32_t key = Vexmoor::Streaming::GetPathId(item.localPath.c_str());
        manifest->AddFileItem(key, item);
        return key;
    };
    const uint32_t listed = add("Data/new.pkv", 100000, true);
    const uint32_t disabled = add("Data/off.pkv", 5000, false);
    // This test sets no lookup of its own, so the one that finds the entries below has to come
    // from this call.
    RegisterStreamedArchiveTypes();
    SetInstallerStreamingHooks({[] { return true; }, {}});
    struct Case {
        const char* attributes;
        int32_t severity;
        bool streamed;
    } cases[] = {
        {"type=\"streampkv\" container=\"Data\\new.pkv\" size=\"100000?\"", kSeverityOk, true},
        {"type=\"migratepkv\" container=\"Data/off.pkv\" size=\"5000\"", kSeverityOk, true},
        {"type=\"streampkv\" container=\"Data\\absent.pkv\" size=\"10\"", kSeverityError, true},
        {"type=\"streampkv\" container=\"Data\\absent.pkv\" size=\"10\" streamingoptional=\"1\"", kSeverityOk,
         false},
    };
    // The two rows for the absent archive differ in streamingoptional alone: without it validation
    // fails and the operation stays streamed, with it validation passes and the streamed flag is
    // cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_FALSE(LoadElement(c.attributes).IsFailure());
        const InstallerStatus status = Opener()->Validate();
        EXPECT_EQ(status.Severity(), c.severity) << status.Message();
        EXPECT_EQ(Opener()->IsStreamed(), c.streamed);
    }
    SetInstallerStreamingHooks({});
    // The manifest is shared beyond this test, so the entries it added are removed by their keys.
    manifest->RemoveFileItem(listed);
    manifest->RemoveFileItem(disabled);
    GetInstallerState().targetPath.clear();
}

// Digits are read up to the first other character, and a question mark at the end marks an
// estimate: "123x?" gives 123 and true. A value that does not start with a digit, such as "-1" or
// " 12", gives 0, which differs from the unset size of an absent attribute. 5000000000 does not
// fit in 32 bits and so shows that the full 64 are kept.
TEST_F(OpenRepackTargetTest, SizeAttribute) {
    struct Case {
        const char* attributes;
        uint64_t size;
        bool estimate;
    };
    const Case cases[] = {
        {"type=\"file\" size=\"123x?\"", 123, true},
        {"type=\"file\" size=\"5000000000\"", 5000000000ull, false},
        {"type=\"file\"", OpenRepackTarget::kUnsetSize, false},
        {"type=\"file\" size=\"?\"", 0, true},
        {"type=\"file\" size=\"-1\"", 0, false},
        {"type=\"file\" size=\" 12\"", 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(LoadElement(c.attributes).IsFailure()) << c.attributes;
        EXPECT_EQ(Opener()->GetSize(), c.size) << c.attributes;
        EXPECT_EQ(Opener()->SizeIsEstimate(), c.estimate) << c.attributes;
    }
    // Type names are matched by case: "pkv" loads elsewhere in these tests, "PKV" does not. The
    // refusal comes from the attribute's setter and so fails the load itself, before any stage
    // runs.
    const InstallerStatus unknown = LoadElement("type=\"PKV\"");
    EXPECT_EQ(unknown.Severity(), kSeverityError);
    // The setter's text is searched for within the message, so the loader may put its own words
    // around it.
    EXPECT_NE(unknown.Message().find(
                  "Unrecognized repack type \"PKV\". ContactTechSupport (OpenRepackTarget::SetRepackType)"),
              std::string::npos);
}

TEST_F(OpenRepackTargetTest, EachStageMakesAFreshTargetOfTheType) {
    installer_test::TempDir dir;
    InstallerState& state = GetInstallerState();
    // The folder ends in a separator because the container is joined to it. Both use backslashes
    // here, hence the conversion before the path is compared with one on disk.
    state.targetPath = dir.Path() + "\\";
    ASSERT_FALSE(LoadElement("type=\"pkv\" container=\"Data\\Base.pkv\"").IsFailure());
    EXPECT_EQ(Opener()->Preflight().Severity(), kSeverityOk);
    auto* pkv = dynamic_cast<PKVTarget*>(state.GetRepackTarget());
    ASSERT_NE(pkv, nullptr);
    EXPECT_EQ(InstallerUtil::ToPosixPath(pkv->ArchivePath()), dir.File("Data/Base.pkv"));
    // The backup path is the archive path as the journal knows it in the pass.
    EXPECT_EQ(state.writeCacheBackupPath,
              InstallerUtil::ToInstallerPath(dir.File("Data/Base.pkv")) + ".writeCacheBackup");
    // Postflight makes a target again, although the one from Preflight was not closed in between.
    EXPECT_EQ(Opener()->Postflight().Severity(), kSeverityOk);
    EXPECT_NE(state.GetRepackTarget(), nullptr);
    // The end of the element releases it and forgets the backup path.
    EXPECT_EQ(script.At(3)->Postflight().Severity(), kSeverityOk);
    EXPECT_EQ(state.GetRepackTarget(), nullptr);
    EXPECT_EQ(state.writeCacheBackupPath, "");

    ASSERT_FALSE(LoadElement("type=\"file\"").IsFailure());
    EXPECT_EQ(Opener()->Execute().Severity(), kSeverityOk);
    EXPECT_NE(dynamic_cast<FileTarget*>(state.GetRepackTarget()), nullptr);
    EXPECT_EQ(state.writeCacheBackupPath, "");  // loose files keep no backup
    // Releases the file target and also empties the target folder, which the next case relies on.
    state.Reset();

    // Without a target folder the container is the archive path as written.
    ASSERT_FALSE(LoadElement("type=\"pkv\" container=\"Base.pkv\"").IsFailure());
    EXPECT_EQ(Opener()->ArchivePath(), "Base.pkv");

    // A missing type is no error while loading; it shows when a stage has to make a target and
    // finds no type to make.
    ASSERT_FALSE(LoadElement("").IsFailure());
    const InstallerStatus none = Opener()->Execute();
    EXPECT_EQ(none.Severity(), kSeverityError);
    EXPECT_EQ(none.Message(),
              "Unable to create a RepackTarget! ContactTechSupport (OpenRepackTarget::InternalExecute)");
}

// Each row is one script element and whether the installer is ready to stream. In the expected
// message "*" means that just the severity is compared, and "%s" stands for the container with
// forward slashes. The streamed flag starts out true for every type, plain ones too, and is
// cleared in the one row whose archive is optional and cannot be streamed.
TEST_F(OpenRepackTargetTest, Validation) {
    struct Case {
        const char* attributes;
        bool streaming;
        int32_t severity;
        const char* message;
        bool streamed;
    };
    const Case cases[] = {
        {"", false, kSeverityError,
         "Repack type left unspecified. ContactTechSupport (OpenRepackTarget::Validate)", true},
        {"type=\"pkv\" container=\"a.pkv\"", false, kSeverityOk, "", true},
        {"type=\"streampkv\" container=\"Data\\s.pkv\"", true, kSeverityWarning,
         "No size was given for \"Data/s.pkv\". (OpenRepackTarget::Validate)", true},
        {"type=\"streampkv\" container=\"Data\\s.pkv\" size=\"10\"", false, kSeverityError,
         "Stream tag for \"Data/s.pkv\" encountered and Installer is not streaming ready. "
         "(OpenRepackTarget::Validate)",
         true},
        {"type=\"migratepkv\" container=\"Data\\known.pkv\" size=\"10\"", true, kSeverityOk, "", true},
        {"type=\"streampkv\" container=\"Data\\s.pkv\" size=\"10\"", true, kSeverityError,
         "{UnableToFindStreamingInfoFor%s} (OpenRepackTarget::Validate)", true},
        {"type=\"streampkv\" container=\"Data\\s.pkv\" size=\"10\" streamingoptional=\"1\"", false,
         kSeverityOk, "", false},
        {"type=\"file\" uninstall=\"recursive\"", false, kSeverityError, "*", true},
        {"type=\"pkv\" container=\"Data\\..\\..\\up.pkv\"", false, kSeverityError,
         "{CouldntOpenFile%s} {ContactTechSupport} (OpenRepackTarget::Validate)", true},
        {"type=\"migratepkv\" container=\"../up.pkv\" size=\"10\"", true, kSeverityError,
         "{CouldntOpenFile%s} {ContactTechSupport} (OpenRepackTarget::Validate)", true},
        {"type=\"pkv\" container=\"Data\\..pkv\"", false, kSeverityOk, "", true},
    };
    Manifest({{"Data\\known.pkv", 77}});
    for (const Case& c : cases) {
        // The flag is copied into the hook, which therefore does not depend on the loop variable.
        SetInstallerStreamingHooks({[streaming = c.streaming] { return streaming; }, {}});
        ASSERT_FALSE(LoadElement(c.attributes).IsFailure()) << c.attributes;
        const InstallerStatus status = Opener()->Validate();
        EXPECT_EQ(status.Severity(), c.severity) << c.attributes;
        std::string expected = c.message;
        if (expected.find("%s") != std::string::npos) {
            const std::string attributes = c.attributes;
            // The 11 is the length of container=" with its quote, so the position is that of the
            // first character of the path, and the next quote ends it. From "Data\s.pkv" the
            // message gets "Data/s.pkv". A row with "%s" must therefore have a container.
            const size_t at = attributes.find("container=\"") + 11;
            expected = InstallerUtil::FormatLocalized(
                c.message, InstallerUtil::ToPosixPath(attributes.substr(at, attributes.find('"', at) - at)));
        }
        if (expected != "*") {
            EXPECT_EQ(status.Message(), expected) << c.attributes;
        }
        EXPECT_EQ(Opener()->IsStreamed(), c.streamed) << c.attributes;
    }
}

TEST_F(OpenRepackTargetTest, StreamedEstimates) {
    installer_test::TempDir dir;
    // The content does not matter, just that the archive exists: it is one byte long while its
    // element says 1000.
    installer_test::WriteFile(dir.File("present.pkv"), "x");
    GetInstallerState().targetPath = dir.Path() + "/";
    struct Case {
        const char* attributes;
        const char* conditions;
        uint64_t diskSpace;
        double duration;
    };
    // A size of 1000 takes 1000 * 1.5 * 6 = 9000, or 1000 * 0.2 * 6 = 1200 when the stored data is
    // copied. An estimated size gives way to the manifest's, so "1000?" counts as 4000. An archive
    // already present needs no space, except in an upgrade, but its duration stays. Without a size
    // both results are 1, and a plain type adds nothing.
    const Case cases[] = {
        {"type=\"streampkv\" container=\"new.pkv\" size=\"1000\"", "", 1000, 1000 * 1.5 * 6},
        {"type=\"streampkv\" container=\"new.pkv\" size=\"1000\" pkvcopy=\"TRUE\"", "", 1000, 1000 * 0.2 * 6},
        {"type=\"migratepkv\" container=\"listed.pkv\" size=\"1000?\"", "", 4000, 4000 * 1.5 * 6},
        {"type=\"streampkv\" container=\"present.pkv\" size=\"1000\"", "", 0, 1000 * 1.5 * 6},
        {"type=\"streampkv\" container=\"present.pkv\" size=\"1000\"", "UpgradeInstall", 1000,
         1000 * 1.5 * 6},
        {"type=\"streampkv\" container=\"new.pkv\"", "", 1, 1.0},
        {"type=\"file\" size=\"1000\"", "", 0, 0.0},
    };
    // The estimate asks for the full archive path with forward slashes, so the key includes the
    // folder.
    Manifest({{InstallerUtil::ToPosixPath(dir.Path()) + "/listed.pkv", 4000}});
    for (const Case& c : cases) {
        // Conditions are shared state; without this the upgrade of one row would count in the rows
        // after it.
        GetConditions().ClearAll();
        if (*c.conditions) GetConditions().SetRun(c.conditions, true);
        ASSERT_FALSE(LoadElement(c.attributes).IsFailure()) << c.attributes;
        // From zero, the result is the operation's own estimate, and the plain type's row shows
        // that nothing was added.
        Opener()->duration = 0.0f;
        Opener()->CalculateDiskSpaceAndInstallDuration();
        EXPECT_EQ(Opener()->diskSpace, c.diskSpace) << c.attributes;
        EXPECT_FLOAT_EQ(Opener()->duration, float(c.duration)) << c.attributes;
        GetInstallerState().CloseRepackTarget();
    }
}

TEST_F(OpenRepackTargetTest, ConflictCheckRegistersTheArchive) {
    installer_test::TempDir dir;
    GetInstallerState().targetPath = dir.Path() + "/";
    // Validate, which refuses such a container by itself, is left out on purpose of the check: the
    // error has to come from the journal.
    ASSERT_FALSE(LoadElement("type=\"pkv\" container=\"..\\outside.pkv\"").IsFailure());
    // A container outside the install's folders is refused by the journal.
    EXPECT_EQ(Opener()->ConflictCheck().Severity(), kSeverityError);
    GetInstallerState().Reset();
}

// Streamed types whose targets only record that they were made, and whose flows record their calls.
struct StreamedStandIn {
    // Archive paths in the order in which the handlers were asked for a target or run.
    std::vector<std::string> made;
    std::vector<std::string> executed;
    InstallerStatus answer;

    // The handlers hold a pointer to this object, so it must stay alive for as long as a stage may
    // call them.
    void Install() {
        for (int32_t type : {OpenRepackTarget::kStreamPKV, OpenRepackTarget::kMigratePKV}) {
            OpenRepackTarget::SetStreamedTypeHandler(
                type, {[this](OpenRepackTarget&, const std::string& archive) -> RepackTarget* {
                           made.push_back(archive);
                           // The raw pointer passes to the installer state as its current target;
                           // CloseRepackTarget releases it.
                           return new repack_test::ReleaseWatchingTarget({});
                       },
                       [this](OpenRepackTarget& opener, const std::string& archive) {
                           executed.push_back(std::to_string(opener.GetType()) + " " + archive);
                           // Half of the range the operation has opened, not half of the whole
                           // stage. The progress test depends on that difference.
                           GetInstallProgress().SetFraction(0.5f);
                           return answer;
                       }});
        }
    }
};

TEST_F(OpenRepackTargetTest, TheWriteCacheBackupFollowsTheArchiveAsEachTypeNamesIt) {
    installer_test::TempDir dir;
    // An old file has to be there for the replacement to be written under another path during the
    // pass.
    installer_test::WriteFile(dir.File("Data.pkv"), "old");
    InstallerState& state = GetInstallerState();
    state.targetPath = InstallerUtil::ToInstallerPath(dir.Path()) + "\\";
    state.currentPass = 1;
    ConflictManager& journal = GetConflictManager();
    journal.AddRoot(dir.Path(), false);
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    const std::string archive = state.targetPath + "Data.pkv";
    ASSERT_LE(journal.AddFile(1, archive, UninstallInfo(), replace, false).Severity(), kSeverityWarning);
    // The path the journal gives for the archive in pass 1. The archive is registered first, and
    // the pass set in the state is the same one, so that the operation gets the same answer.
    const std::string working = journal.GetCurrentPath(1, archive);
    // If both paths were equal, the cases below could not tell which of them a type uses.
    ASSERT_NE(InstallerUtil::ToPosixPath(working), dir.File("Data.pkv")) << "the pass writes elsewhere";

    StreamedStandIn streamed;
    streamed.Install();
    Manifest({{"Data.pkv", 10}});
    SetInstallerStreamingHooks({[] { return true; }, {}});
    struct Case {
        const char* type;
        std::string backup;
    };
    // The plain and the streamed type name their backup after the path written in this pass; the
    // migration names it after the archive itself.
    const Case cases[] = {
        {"pkv", working + ".writeCacheBackup"},
        {"streampkv", working + ".writeCacheBackup"},
        {"migratepkv", archive + ".writeCacheBackup"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(LoadElement(std::string("type=\"") + c.type + "\" container=\"Data.pkv\" size=\"10\"")
                         .IsFailure());
        ASSERT_EQ(Opener()->Preflight().Severity(), kSeverityOk) << c.type;
        EXPECT_EQ(state.writeCacheBackupPath, c.backup) << c.type;
        EXPECT_NE(state.GetRepackTarget(), nullptr);
        state.CloseRepackTarget();
        // The element's end, which would clear the path, is not run here. Clearing it by hand
        // keeps a case from passing on the value of the one before.
        state.writeCacheBackupPath.clear();
    }
    // Two entries, one per streamed type, as the plain type does not go through a handler. Both
    // got the archive's final path, not the one of the pass.
    EXPECT_EQ(streamed.made, (std::vector<std::string>{archive, archive}));
    journal.Clear();
}

TEST_F(OpenRepackTargetTest, StreamedTypesRunTheirFlowInTheirShareOfTheProgress) {
    installer_test::TempDir dir;
    InstallerState& state = GetInstallerState();
    state.targetPath = dir.Path() + "/";
    SetInstallerStreamingHooks({[] { return true; }, {}});
    Manifest({{"known.pkv", 10}});

    // Without the streamed-archive code a streamed type makes no target.
    ASSERT_FALSE(LoadElement("type=\"streampkv\" container=\"known.pkv\" size=\"10\"").IsFailure());
    EXPECT_EQ(Opener()->Execute().Message(),
              "Unable to create a RepackTarget! ContactTechSupport (OpenRepackTarget::InternalExecute)");

    StreamedStandIn streamed;
    streamed.Install();
    struct Case {
        const char* attributes;
        int32_t answer;
        bool runs;
        float progressAfter;  // within the stage, whose range the operation's share is a part of
    };
    // The stage stands at 0.25 and the operation's share is 0.5, so it covers 0.25 to 0.75. The
    // flow stops at half of that, 0.25 + 0.5 * 0.5 = 0.5, where an error leaves it; success or a
    // warning completes it to 0.75. Where no flow runs, the progress stays at 0.25.
    const Case cases[] = {
        {"type=\"streampkv\" container=\"known.pkv\" size=\"10\"", kSeverityOk, true, 0.25f + 0.5f},
        {"type=\"streampkv\" container=\"known.pkv\" size=\"10\"", kSeverityWarning, true, 0.25f + 0.5f},
        {"type=\"streampkv\" container=\"known.pkv\" size=\"10\"", kSeverityError, true, 0.25f + 0.25f},
        // An optional archive the manifest does not know does nothing of its own...
        {"type=\"streampkv\" container=\"other.pkv\" size=\"10\" streamingoptional=\"1\"", kSeverityOk, false,
         0.25f},
        // ...but a migration still runs.
        {"type=\"migratepkv\" container=\"other.pkv\" size=\"10\" streamingoptional=\"1\"", kSeverityOk, true,
         0.25f + 0.5f},
        {"type=\"pkv\" container=\"a.pkv\"", kSeverityOk, false, 0.25f},
    };
    for (const Case& c : cases) {
        streamed.executed.clear();
        streamed.answer = InstallerStatus(c.answer, c.answer ? "answer" : "");
        ASSERT_FALSE(LoadElement(c.attributes).IsFailure()) << c.attributes;
        // Execute relies on this call: validation is what clears the streamed flag of the unknown
        // optional archive, and with it the flow is skipped.
        ASSERT_LE(Opener()->Validate().Severity(), kSeverityWarning) << c.attributes;
        Opener()->duration = 0.5f;
        GetInstallProgress().Reset();
        // As if earlier operations had already used a quarter of the stage, so a share wrongly
        // starting at 0 would show.
        GetInstallProgress().SetFraction(0.25f);
        const InstallerStatus status = Opener()->Execute();
        EXPECT_EQ(status.Severity(), c.runs ? c.answer : kSeverityOk) << c.attributes;
        EXPECT_EQ(streamed.executed.size(), c.runs ? 1u : 0u) << c.attributes;
        // Completed to the end of its share when it went well; the range is gone either way.
        EXPECT_NEAR(GetInstallProgress().GetFraction(), c.progressAfter, 1e-5) << c.attributes;
        // The two fractions agree when no range is open any more, so a range left behind would
        // show here.
        EXPECT_NEAR(GetInstallProgress().GetRangeFraction(), c.progressAfter, 1e-5) << c.attributes;
        state.CloseRepackTarget();
    }
}

TEST_F(OpenRepackTargetTest, AWebInstallIsOneWithoutReuseArchives) {
    ASSERT_FALSE(LoadElement("type=\"file\"").IsFailure());
    EXPECT_EQ(Opener()->Execute().Severity(), kSeverityOk);
    EXPECT_FALSE(Opener()->IsWebInstall());
    GetInstallerProductData().Set("Web_Install", "1");
    // The same operation runs twice without a new load, so the flag has to be worked out in each
    // Execute. No reuse archive is opened in this test, which leaves the product data to decide.
    EXPECT_EQ(Opener()->Execute().Severity(), kSeverityOk);
    EXPECT_TRUE(Opener()->IsWebInstall());
    GetInstallerState().Reset();
}

}  // namespace
