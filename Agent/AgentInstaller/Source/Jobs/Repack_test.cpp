// The repack operation: its attributes, validation and estimates, the direct converters, and
// install scripts that move a file set out of an archive into a folder and into a new archive.
#include "Agent/AgentInstaller/Source/Jobs/Repack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/JobTestSupport.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"

using namespace job_test;
using namespace Vexmoor::Pakvane;

namespace {

// The fixture holds one script, and Element returns pointers to operations inside it. Load clears
// that script first, so a Repack pointer must not be used after the next Load or Element call.
class RepackTest : public JobTest {
protected:
    // The installer state is global and keeps a plain pointer to the target. A test that an ASSERT
    // ends early can leave its own target registered, so the pointer is cleared before the base
    // class tears down.
    void TearDown() override {
        GetInstallerState().SetRepackTarget(nullptr);
        JobTest::TearDown();
    }
    InstallerStatus Load(const std::string& xml) {
        script.Clear();
        return LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    }
    // The operation of a one-element script.
    Repack* Element(const std::string& attributes, InstallerStatus* loaded = nullptr) {
        // The attribute text goes into the XML as it stands, so callers must supply well-formed
        // name="value" pairs. The load status is handed out even when loading failed, which is how
        // the refusal cases get at their message.
        const InstallerStatus status = Load("<install><repack " + attributes + "/></install>");
        if (loaded) *loaded = status;
        for (size_t i = 0; i < script.Size(); ++i)
            if (auto* repack = dynamic_cast<Repack*>(script.At(i))) return repack;
        // Not finding the element is itself a test failure. The refusal cases therefore also
        // require that a repack whose attribute was rejected is still present in the script.
        ADD_FAILURE() << "no repack in " << attributes;
        return nullptr;
    }
    InstallScript script;
    installer_test::TempDir dir;
};

TEST_F(RepackTest, Attributes) {
    struct Case {
        const char* attributes;
        int input;
        const char* path;
        int32_t channel;
    };
    // An input without a channel suffix takes the channel of its own number: input1 means input 1
    // on channel 1, while input1_channel0 puts the same input on channel 0. In the last row both
    // attributes set input 2, and the later one replaces the path and the channel.
    const Case cases[] = {
        {"from=\"a\\b.txt\"", 0, "a\\b.txt", 0},
        {"input0=\"x\"", 0, "x", 0},
        {"input1=\"x\"", 1, "x", 1},
        {"input1_channel0=\"x\"", 1, "x", 0},
        {"input7_channel3=\"x\"", 7, "x", 3},
        {"input0_channel7=\"x\"", 0, "x", 7},
        {"input2=\"ignored\" input2_channel5=\"{Name}.txt\"", 2, "Game.txt", 5},
    };
    // Symbols are expanded while the script loads, so Name must be set before the first Element
    // call; {Name}.txt is then stored as Game.txt.
    GetSymbols().Set("Name", "Game");
    for (const Case& c : cases) {
        Repack* repack = Element(c.attributes);
        ASSERT_NE(repack, nullptr);
        EXPECT_EQ(repack->InputPath(c.input), c.path) << c.attributes;
        EXPECT_EQ(repack->InputChannel(c.input), c.channel) << c.attributes;
    }
    // The digest text is read two hex digits per byte from the left, so 00 becomes byte 0 and FF
    // byte 15. The question mark after the size does not stop the number before it from being
    // taken.
    Repack* repack = Element(
        "type=\"raw\" md5_input3=\"00112233445566778899AABBCCDDEEFF\" size=\"1048576?\" to=\"{Name}\"");
    ASSERT_NE(repack, nullptr);
    EXPECT_EQ(repack->InputMD5(3)[0], 0x00);
    EXPECT_EQ(repack->InputMD5(3)[15], 0xFF);
    EXPECT_EQ(repack->Size(), 1048576);
    EXPECT_EQ(repack->To(), "Game");
    // type="raw" has already given this operation its converter, and a second one is refused
    // instead of replacing the first.
    EXPECT_EQ(repack->SetConverterType("ogg").Message(),
              "Can't set multiple converters on a single repack operation! (Repack::SetConverterTo)");
    // Inputs and channels both run from 0 to 7, so 8 is the first value outside either range. The
    // setters check this themselves because they can be called without the attribute parser.
    EXPECT_EQ(repack->SetPathAndChannelForInput("x", 8, 0).Message(),
              "Invalid input index 8. (Repack::SetPathAndChannelForInput)");
    EXPECT_EQ(repack->SetPathAndChannelForInput("x", 0, 8).Message(),
              "Invalid channel 8. (Repack::SetPathAndChannelForInput)");
    EXPECT_EQ(repack->SetMD5ForInput("", 9).Message(), "Invalid input index 9. (Repack::SetMD5ForInput)");

    struct Refused {
        const char* attributes;
        const char* message;
    };
    // An unknown type value is reported with the same wording as an unknown attribute name. input8
    // already fails in the parser, before the index check of SetPathAndChannelForInput could see
    // it.
    const Refused refused[] = {
        {"type=\"zip\"", "Unrecognized attribute \"zip\". (AttributeParser::Parse)"},
        {"input8=\"x\"", "Unrecognized attribute \"input8\". (AttributeParser::Parse)"},
    };
    for (const Refused& r : refused) {
        InstallerStatus loaded;
        Element(r.attributes, &loaded);
        EXPECT_EQ(loaded.Severity(), kSeverityError) << r.attributes;
        EXPECT_NE(loaded.Message().find(r.message), std::string::npos) << loaded.Message();
    }
}

TEST_F(RepackTest, Validate) {
    struct Case {
        const char* attributes;
        int32_t severity;
        const char* message;
    };
    // Validation compares the number of inputs with what the converter accepts: patch needs more
    // than one, emptyfile none, and the default converter exactly one. A missing size is only a
    // warning, so such a script can still go on. Messages show the path with forward slashes
    // although the script used a backslash.
    const Case cases[] = {
        {"from=\"d\\a.txt\" size=\"10\"", kSeverityOk, ""},
        {"type=\"patch\" from=\"d\\a.txt\" size=\"10\"", kSeverityError,
         "Converter for \"d/a.txt\" cannot take 1 input(s). (Repack::Validate)"},
        {"type=\"patch\" from=\"a\" input1=\"a.patch\" size=\"10\"", kSeverityOk, ""},
        {"type=\"emptyfile\" from=\"a\" size=\"0\"", kSeverityError,
         "Converter for \"a\" cannot take 1 input(s). (Repack::Validate)"},
        {"type=\"emptyfile\" to=\"a\" size=\"0\"", kSeverityOk, ""},
        // Only inputs 0 and 1 count.
        {"input2=\"a\" size=\"1\"", kSeverityError,
         "Converter for \"\" cannot take 0 input(s). (Repack::Validate)"},
        {"from=\"d\\a.txt\"", kSeverityWarning, "No size was given for \"d/a.txt\". (Repack::Validate)"},
    };
    for (const Case& c : cases) {
        Repack* repack = Element(c.attributes);
        ASSERT_NE(repack, nullptr);
        const InstallerStatus status = repack->Validate();
        EXPECT_EQ(status.Severity(), c.severity) << c.attributes;
        EXPECT_EQ(status.Message(), c.message) << c.attributes;
    }
    // With neither type nor to given, the operation ends up with the passthrough converter and
    // writes to the path of its input. To() keeps the backslash; only the message text uses
    // slashes.
    Repack* repack = Element("from=\"d\\a.txt\" size=\"10\"");
    ASSERT_EQ(repack->Validate().Severity(), kSeverityOk);
    EXPECT_EQ(repack->To(), "d\\a.txt");
    EXPECT_NE(dynamic_cast<PassthroughConverter*>(repack->GetConverter()), nullptr);
    EXPECT_EQ(repack->GetJobWaitFlags(), 1);
    // The converter exists as soon as the type attribute has been read, so the wait flags are
    // available here without Validate. This call also reloads the script, which ends the use of
    // the repack above.
    EXPECT_EQ(Element("type=\"emptyfile\" to=\"a\"")->GetJobWaitFlags(), 2);
}

TEST_F(RepackTest, DiskSpaceAndDuration) {
    struct Case {
        const char* attributes;
        bool archive;
        uint64_t diskSpace;
        float duration;
    };
    // Size times the converter's factors gives the estimate: for Ogg 1000 * 1.9 = 1900 bytes and
    // 1000 * 18 = 18000 duration units. Without a size both results are 1, whatever the converter.
    // In the last row 3000000000 * 1.9 = 5700000000 exceeds 32 bits, so the disk space stops at
    // 4294967295. That size does not fit a positive int32_t either, yet the duration still counts
    // the full three billion.
    const Case cases[] = {
        {"from=\"a\" size=\"10\"", false, 10, 10.0f},
        {"type=\"ogg\" from=\"a\" size=\"1000\"", false, 1900, 18000.0f},
        {"type=\"ogg\" from=\"a\"", false, 1, 1.0f},
        {"type=\"pkvcopy\" from=\"a\" size=\"1000\"", true, 500, 1200.0f},
        {"type=\"ogg\" from=\"a\" size=\"3000000000\"", false, 4294967295u, 3000000000.0f * 18.0f},
    };
    installer_test::WriteFile(dir.File("t.pkv"), "");
    for (const Case& c : cases) {
        Repack* repack = Element(c.attributes);
        ASSERT_NE(repack, nullptr);
        // Each row starts with no target registered, because the end of the previous row cleared
        // it, so the missing-target error is checked for every converter kind in the table.
        EXPECT_EQ(repack->CalculateDiskSpaceAndInstallDuration().Message(),
                  "Repack target was unspecified. (Repack::CalculateDiskSpaceAndInstallDuration)");
        RepackTarget* target =
            c.archive ? static_cast<RepackTarget*>(new PKVTarget(dir.File("t.pkv"), 0, {}, nullptr, ""))
                      : new FileTarget({}, nullptr);
        GetInstallerState().SetRepackTarget(target);
        EXPECT_EQ(repack->CalculateDiskSpaceAndInstallDuration().Severity(), kSeverityOk);
        EXPECT_EQ(repack->diskSpace, c.diskSpace) << c.attributes;
        EXPECT_FLOAT_EQ(repack->duration, c.duration) << c.attributes;
        // The state has to forget the target before it is released; otherwise it would go on
        // pointing at a released object.
        GetInstallerState().SetRepackTarget(nullptr);
        target->ReleaseTarget();
    }
}

TEST_F(RepackTest, DeleteMarker) {
    MakeArchive(dir.File("t.pkv"), {{"old.txt", "old", 0}});
    Repack* repack = Element("type=\"deletemarker\" to=\"old.txt\" size=\"0\"");
    ASSERT_NE(repack, nullptr);
    // Validate succeeds with no target registered, so an unsuitable target is noticed only when
    // Execute asks it for its archive.
    ASSERT_EQ(repack->Validate().Severity(), kSeverityOk);
    // A folder has no archive to hold a marker.
    FileTarget folder({}, nullptr);
    GetInstallerState().SetRepackTarget(&folder);
    const InstallerStatus refused = repack->Execute();
    EXPECT_EQ(refused.Severity(), kSeverityError);
    EXPECT_EQ(refused.Message(), "Current target is not an PKV archive. (RepackTarget::GetPKVArchive)");
    // In an archive the marker replaces the entry of that name.
    auto* archive = new PKVTarget(dir.File("t.pkv"), 0, {}, nullptr, "");
    GetInstallerState().SetRepackTarget(archive);
    EXPECT_EQ(repack->Execute().Severity(), kSeverityOk);
    GetInstallerState().SetRepackTarget(nullptr);
    // The target is released, and the result checked, before the file is opened again, so that the
    // second open reads what was really written to disk.
    ASSERT_EQ(archive->ReleaseTarget().Severity(), kSeverityOk);
    uint64_t back = 0;
    ASSERT_TRUE(SFileOpenArchive(dir.File("t.pkv").c_str(), 0, 0, &back));
    // ReadArchived answers "<missing>" for a name it cannot find, so the earlier contents "old"
    // must no longer be reachable.
    EXPECT_EQ(ReadArchived(back, "old.txt"), "<missing>");
    SFileCloseArchive(back);
}

TEST_F(RepackTest, FindInputSearchesTheChannelNewestFirst) {
    MakeArchive(dir.File("old.pkv"), {{"Base\\x", "old", 0}, {"Base\\only-old", "o", 0}});
    MakeArchive(dir.File("new.pkv"), {{"Base\\x", "new", 0}});
    MakeArchive(dir.File("reuse.pkv"), {{"Base\\x", "reuse", 0}, {"Base\\only-reuse", "r", 0}});
    uint64_t older = 0, newer = 0, reuse = 0;
    ASSERT_TRUE(SFileOpenArchive(dir.File("old.pkv").c_str(), 0, 0, &older));
    ASSERT_TRUE(SFileOpenArchive(dir.File("new.pkv").c_str(), 0, 0, &newer));
    ASSERT_TRUE(SFileOpenArchive(dir.File("reuse.pkv").c_str(), 0, 0, &reuse));
    InstallerState& state = GetInstallerState();
    // The archive pushed last is searched first: x comes from newer although older has it too, and
    // only-old is found by going on to older.
    state.PushArchive(0, older);
    state.PushArchive(0, newer);
    state.AddReuseArchive(reuse);
    // The base path is put in front of the name for the search, so asking for x finds the entry
    // Base\x.
    state.basePath = "Base\\";
    struct Case {
        const char* name;
        int32_t channel;
        uint64_t found;
    };
    const Case cases[] = {
        {"x", 0, newer},      {"only-old", 0, older},
        {"only-reuse", 0, 0},               // reuse archives answer only for a given MD5
        {"missing", 0, 0},    {"x", 1, 0},  // nothing open on the channel: read from disk by name
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that a result of 0 was written by FindInput and is not just the
        // initial value.
        uint64_t archive = 99;
        EXPECT_EQ(Converter::FindInput(c.name, PKVFile::MD5{}, c.channel, &archive).Severity(), kSeverityOk);
        EXPECT_EQ(archive, c.found) << c.name << " on " << c.channel;
    }
    // Preloading opens the input where it is found; an input no archive has is the open's error.
    EXPECT_LE(Converter::Preload("x", PKVFile::MD5{}, 0).Severity(), kSeverityNote);
    const InstallerStatus missing = Converter::Preload("missing", PKVFile::MD5{}, 0);
    EXPECT_EQ(missing.Severity(), kSeverityError);
    EXPECT_EQ(missing.Code(), kCodeFileFailure);
    EXPECT_EQ(Converter::Preload("", PKVFile::MD5{}, 0).Severity(), kSeverityOk);
}

// A job that only exists to fill a queue.
class IdleJob : public InstallerJob {
public:
    IdleJob() : InstallerJob(0, 0) {}
    bool Run() override { return true; }
    int32_t GetType() const override { return kJobTypeWrite; }
};

// This has the signature of a work order builder but puts its jobs straight into the controller
// without a graph. The 110 jobs have to exceed the high mark, or SubmitWorkOrder would return
// without waiting.
InstallerStatus QueueManyJobs(uint64_t, uint32_t, InstallerJobController& controller, const WorkOrderSources&,
                              const WorkOrderDestination&, const WorkOrderWork&) {
    for (int i = 0; i < 110; ++i) {
        Vexmoor::Jobs::RefPtr<InstallerJob> job = new IdleJob;
        if (!controller.Enqueue(job.get())) return InstallerStatus::Error("not queued");
    }
    return {};
}

TEST_F(RepackTest, SubmissionWaitsAboveTheHighMarkUntilTheLowMark) {
    RecordingTarget target;
    WorkOrderSources sources;
    WorkOrderDestination destination;
    destination.target = &target;
    // Queued jobs start only while someone drives the controller: without the wait all 110 would
    // still be queued here.
    EXPECT_EQ(Converter::SubmitWorkOrder(&QueueManyJobs, sources, destination, WorkOrderWork()).Severity(),
              kSeverityOk);
    // The wait should end once the queue has come down to the low mark. The upper bound proves
    // that it waited long enough; the lower bound, with room for two more finished jobs, proves
    // that it did not go on draining the queue.
    const int32_t queued = GetInstallerJobController().GetMaxQueuedJobs();
    EXPECT_LE(queued, InstallerJobController::kLowWaterMark);
    EXPECT_GE(queued, InstallerJobController::kLowWaterMark - 2);
}

// A script that installs a file set from an archive into a folder and into a new archive.
class RepackScriptTest : public RepackTest {
protected:
    void SetUp() override {
        RepackTest::SetUp();
        InstallerState& state = GetInstallerState();
        // Both folders are stored with a trailing slash, and the product folder is registered as a
        // root in the same form.
        state.installerSourcePath = dir.File("installer") + "/";
        state.installFolder = dir.File("product") + "/";
        ::mkdir(dir.File("installer").c_str(), 0755);
        ::mkdir(dir.File("product").c_str(), 0755);
        GetConflictManager().AddRoot(dir.File("product") + "/", false);
        // The remainders mix the properties independently: i % 3 picks stored or compressed, i % 5
        // noise or text, i % 2 the codec and i % 4 the folder. File 15, for example, is stored
        // uncompressed in Art\Set3 and holds 5000 + 15 * 37 = 5555 bytes of noise; file 1 is
        // compressed text of 100 + 911 = 1011 bytes.
        for (int i = 0; i < 40; ++i) {
            const bool packed = i % 3 != 0;
            const std::string name =
                "Art\\Set" + std::to_string(i % 4) + "\\file" + std::to_string(i) + ".dat";
            files.push_back({name,
                             i % 5 == 0 ? NoiseData(5000 + size_t(i) * 37, uint32_t(i))
                                        : TextData(100 + size_t(i) * 911, uint32_t(i)),
                             packed ? kBlockCompressZlib : 0u,
                             i % 2 ? System_SComp::kTypeBZip2 : System_SComp::kTypeZlib});
        }
        // A source of zero bytes goes through the normal read and write jobs, unlike
        // Made\empty.txt, which the emptyfile converter creates without any input.
        files.push_back({"empty.dat", "", 0});
        MakeArchive(dir.File("installer/Data.pkv"), files, {16384, 0});
    }
    std::string Script(const std::string& kind, const std::string& into) {
        // The into text must open exactly one repack_into element, because the closing tag is
        // added below. No repack of the set gives a destination, so each file keeps its source
        // name.
        std::string xml =
            "<install><target location=\"user\"><archive path=\"Data.pkv\" origin=\"installer\">" + into;
        for (const ArchiveFile& f : files)
            xml += "<repack type=\"" + kind + "\" from=\"" + f.name + "\" size=\"" +
                   std::to_string(f.data.size()) + "\"/>";
        xml += "<repack type=\"emptyfile\" to=\"Made\\empty.txt\" size=\"0\"/>";
        xml += "</repack_into></archive></target></install>";
        return xml;
    }
    // The stages of an install, as the engine runs them.
    bool Install(const std::string& xml) {
        // A load failure returns false without a message, since its status is in neither of the
        // two lists examined below.
        InstallScript::Collected collected;
        ConflictManager::StatusList statuses;
        if (Load(xml).IsFailure()) return false;
        // The stages depend on this order, and the chain stops at the first one that fails.
        // Conflicts are checked and the conflict manager's CreateAll runs before Preflight and
        // Execute; they are resolved after Execute and before Postflight.
        bool ok = script.Validate(collected) && script.CalculateDiskSpaceAndDurations(collected) &&
                  script.ConflictCheck(collected) && GetConflictManager().CreateAll(statuses) &&
                  script.Preflight(collected) && script.Execute(collected) &&
                  GetConflictManager().ResolveConflicts(statuses) && script.Postflight(collected);
        // Statuses are reported even when a stage failed, so the cause shows up in the test
        // output. Warnings are tolerated; anything worse fails the test even if every stage
        // returned true.
        for (const InstallerStatus& s : collected)
            if (s.Severity() > kSeverityWarning) ADD_FAILURE() << s.Message();
        for (const InstallerStatus& s : statuses)
            if (s.Severity() > kSeverityWarning) ADD_FAILURE() << s.Message();
        return ok;
    }
    // Serves as the contents of the source archive, as the list the script is generated from and
    // as the expected result.
    std::vector<ArchiveFile> files;
};

TEST_F(RepackScriptTest, FileSetIntoAFolder) {
    // The collector has to exist before the install runs, because the success lines of the write
    // jobs are counted afterwards.
    DebugLines debug;
    ASSERT_TRUE(Install(Script("raw", "<repack_into type=\"file\">")));
    for (const ArchiveFile& f : files) {
        std::string posix = f.name;
        // Archive names separate folders with backslashes, while the installed files lie in real
        // subfolders.
        for (char& c : posix)
            if (c == '\\') c = '/';
        EXPECT_TRUE(installer_test::ReadFile(dir.File("product/" + posix)) == f.data) << f.name;
        // Exactly one line per file shows that no file was written twice or skipped. Destination
        // and input are the same name because the script gave no separate destination.
        EXPECT_EQ(debug.Count(" [Succeeded-Writejob] dest=" + f.name + " input=" + f.name), 1u) << f.name;
    }
    struct stat info;
    // Calling stat tells an empty file from one that was never created.
    ASSERT_EQ(::stat(dir.File("product/Made/empty.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    // The operation's own AdvanceProgress does nothing, so a nearly full bar shows that the jobs
    // reported their work.
    EXPECT_GE(GetInstallProgress().GetFraction(), 0.9f);
}

TEST_F(RepackScriptTest, FileSetIntoANewArchive) {
    // raw decompresses and compresses again while pkvcopy may move the stored bytes unchanged;
    // both must read back as the same contents.
    for (const char* kind : {"raw", "pkvcopy"}) {
        ASSERT_TRUE(Install(Script(kind, "<repack_into type=\"pkv\" container=\"Data\\common.pkv\">")))
            << kind;
        uint64_t back = 0;
        ASSERT_TRUE(SFileOpenArchive(dir.File("product/Data/common.pkv").c_str(), 0, 0, &back)) << kind;
        for (const ArchiveFile& f : files)
            EXPECT_TRUE(ReadArchived(back, f.name) == f.data) << kind << " " << f.name;
        EXPECT_EQ(ReadArchived(back, "Made\\empty.txt"), "");
        // The next round installs to the same path, so the archive must not stay open.
        SFileCloseArchive(back);
        // The reset discards what SetUp put into the installer, so the jobs, both folders and the
        // conflict root are set up again for the next kind.
        script_test::ResetInstaller();
        PrepareInstallerJobs();
        GetInstallerState().installerSourcePath = dir.File("installer") + "/";
        GetInstallerState().installFolder = dir.File("product") + "/";
        GetConflictManager().AddRoot(dir.File("product") + "/", false);
    }
}

}  // namespace
