// Install scripts whose "patch", "copypatch" and "ogg" repacks turn a version-1 product into
// version 2: patch chains from a patch archive, a new file carried whole in a patch, and a sound
// decoded into a WAV file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/Repack.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Shared/OggConverter/OggConverter.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

using namespace patch_test;

namespace {

// Builds a small version-1 product and its patch archive in a temporary folder, installs version 2
// from them through real install scripts, and compares each resulting file byte for byte.
// MakeVersionTwo supplies the inputs, the repack elements and the expected bytes, so both tests
// check the same product. The first test runs the stages itself through Install, once into loose
// files and once into an archive; the second leaves the whole run to the engine. Repacks are
// carried out by jobs, so their results count after the job controller has been waited for. The
// installer state, the journal and the jobs are shared by the process and are set up anew for each
// run.
class PatchRepackScriptTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        PrepareInstallerJobs();
        InstallerState& state = GetInstallerState();
        // Both folders end in a slash because paths are appended to them: archives are read from
        // the first, results are written below the second.
        state.installerSourcePath = dir.File("installer") + "/";
        state.installFolder = dir.File("product") + "/";
        ::mkdir(dir.File("installer").c_str(), 0755);
        ::mkdir(dir.File("product").c_str(), 0755);
        // The journal accepts files below its roots, so the product folder has to be one before
        // the conflict check.
        GetConflictManager().AddRoot(dir.File("product") + "/", false);
    }
    void TearDown() override {
        // Jobs may still be using the repack target, so they are waited for before it is released,
        // and both come before the base class resets the rest.
        GetInstallerJobController().WaitForJobs(false);
        GetInstallerState().SetRepackTarget(nullptr);
        ScriptTest::TearDown();
    }
    // The stages of an install, as the engine runs them, then the jobs' reports.
    bool Install(const std::string& xml) {
        script.Clear();
        if (LoadInstallScriptFromMemory(xml.data(), xml.size(), script).IsFailure()) return false;
        InstallScript::Collected collected;
        ConflictManager::StatusList statuses;
        // The chain stops at the first stage that fails, so no stage runs on the results of a
        // failed one. CreateAll stands between the conflict check and Preflight because the later
        // stages write to what the journal has prepared.
        bool ok = script.Validate(collected) && script.CalculateDiskSpaceAndDurations(collected) &&
                  script.ConflictCheck(collected) && GetConflictManager().CreateAll(statuses) &&
                  script.Preflight(collected) && script.Execute(collected);
        // Waited for even when a stage failed, so that no job is still running when Install
        // returns. On success this must come before the conflicts are resolved, as the jobs are
        // what writes the files.
        const InstallerStatus jobs = GetInstallerJobController().WaitForJobs(false);
        // Warnings pass; an error in a job keeps the journal from putting the new files in place.
        ok = ok && jobs.Severity() <= kSeverityWarning && GetConflictManager().ResolveConflicts(statuses) &&
             script.Postflight(collected);
        // Reported here because the stages return just true or false, and the reason would
        // otherwise be lost.
        for (const InstallerStatus& s : collected)
            if (s.Severity() > kSeverityWarning) ADD_FAILURE() << s.Message();
        if (jobs.Severity() > kSeverityWarning) ADD_FAILURE() << jobs.Message();
        return ok;
    }
    Bytes Product(const std::string& name) { return ReadBytes(dir.File("product/" + name)); }

    installer_test::TempDir dir;
    InstallScript script;
};

std::string Attribute(const char* name, const std::string& value) {
    // The leading space lets attributes be strung together directly. The value is not escaped, so
    // it must hold no quotes or other XML markup.
    return std::string(" ") + name + "=\"" + value + "\"";
}

// Version 1 of a product (Data.pkv), the patch archive that makes version 2 (Patch.pkv with its
// "installerpatch.lst") written into a folder, the repack elements that install version 2, and what
// they must give.
struct VersionTwo {
    std::string repacks;
    // Names are in archive form, with backslashes; for loose files the tests turn them into
    // forward slashes.
    std::vector<std::pair<std::string, Bytes>> expected;
};

VersionTwo MakeVersionTwo(const std::string& folder) {
    VersionTwo made;
    // files[0] is the old version and records[i] turns files[i] into files[i + 1], so one patch
    // gives files[1] as the result and two give files[2].
    const Versions a = MakeVersions(1, 21, 7000);
    const Versions b = MakeVersions(2, 22, 9000);  // two patches between the versions
    const Bytes c = PatchTest::RandomBytes(4000, 23);
    const Bytes ogg = OggTest::EncodeTone(2, 44100, 5000);
    const Bytes cRecord = CopyRecord(c);
    const Bytes samples = OggTest::PlainLoopSamples(ogg);
    // The expected sound is a header followed by the decoded samples. The header gets their size
    // in bytes and the same 2 and 44100 the tone was encoded with; other values would make the
    // comparison fail at the header.
    Bytes wav(kWavHeaderSize);
    WriteWavHeader(wav.data(), uint32_t(samples.size()), 2, 44100);
    wav.insert(wav.end(), samples.begin(), samples.end());

    EXPECT_TRUE(WriteArchive(
        folder + "/Data.pkv",
        {{"Data\\a.bin", a.files[0]}, {"Data\\b.bin", b.files[0], true}, {"Sound\\tone.ogg", ogg, true}}));
    // A line holds five fields split by semicolons: MD5 of the result, MD5 of the source, the
    // source's name, MD5 of the first patch and the patch's name. For b.bin the result is
    // files[2], the end of the chain, though just its first patch is named. The new file c.bin has
    // no source, so its second and third fields are empty.
    const std::string list = Hex(Md5Of(a.files[1])) + ";" + Hex(Md5Of(a.files[0])) + ";Data\\a.bin;" +
                             Hex(Md5Of(a.records[0])) + ";a.bin.1\n" + Hex(Md5Of(b.files[2])) + ";" +
                             Hex(Md5Of(b.files[0])) + ";Data\\b.bin;" + Hex(Md5Of(b.records[0])) +
                             ";b.bin.1\n" + Hex(Md5Of(c)) + ";;;" + Hex(Md5Of(cRecord)) + ";c.bin.copy\n";
    EXPECT_TRUE(WriteArchive(folder + "/Patch.pkv", {{"installerpatch.lst", Bytes(list.begin(), list.end())},
                                                     {"a.bin.1", a.records[0]},
                                                     {"b.bin.1", b.records[0], true},
                                                     {"b.bin.2", b.records[1]},
                                                     {"c.bin.copy", cRecord, true}}));

    // Patch sources are looked up by MD5 in the patch archive, which every channel searches.
    made.repacks += "<repack type=\"patch\"" + Attribute("input0", "Data\\a.bin") +
                    Attribute("md5_input0", Hex(Md5Of(a.files[0]))) + Attribute("input1", "a.bin.1") +
                    Attribute("md5_input1", Hex(Md5Of(a.records[0]))) +
                    Attribute("size", std::to_string(a.files[1].size())) + "/>";
    // The inputs are in the order of application: the old file, then the patches. The second patch
    // is not in the list and is found through its own MD5. The size is that of the final result,
    // files[2], not of the step in between.
    made.repacks += "<repack type=\"patch\"" + Attribute("input0", "Data\\b.bin") +
                    Attribute("md5_input0", Hex(Md5Of(b.files[0]))) + Attribute("input1", "b.bin.1") +
                    Attribute("md5_input1", Hex(Md5Of(b.records[0]))) +
                    Attribute("input2_channel1", "b.bin.2") +
                    Attribute("md5_input2", Hex(Md5Of(b.records[1]))) +
                    Attribute("size", std::to_string(b.files[2].size())) + "/>";
    // The MD5 is that of the record stored in the patch archive, while the size is that of the
    // file unpacked from it.
    made.repacks += "<repack type=\"copypatch\"" + Attribute("from", "c.bin.copy") +
                    Attribute("md5", Hex(Md5Of(cRecord))) + Attribute("to", "Data\\c.bin") +
                    Attribute("size", std::to_string(c.size())) + "/>";
    // Here the size is that of the sound as stored, not of the larger WAV file it becomes.
    made.repacks += "<repack type=\"ogg\"" + Attribute("from", "Sound\\tone.ogg") +
                    Attribute("to", "Sound\\tone.wav") + Attribute("size", std::to_string(ogg.size())) + "/>";

    made.expected = {{"Data\\a.bin", a.files[1]},
                     {"Data\\b.bin", b.files[2]},
                     {"Data\\c.bin", c},
                     {"Sound\\tone.wav", wav}};
    return made;
}

TEST_F(PatchRepackScriptTest, VersionOneBecomesVersionTwo) {
    const VersionTwo product = MakeVersionTwo(dir.File("installer"));
    const std::string& repacks = product.repacks;
    // Both runs share the inputs and the product folder. The second writes Data/v2.pkv, so the
    // loose files of the first do not affect what is compared.
    for (bool intoArchive : {false, true}) {
        SCOPED_TRACE(intoArchive ? "into an archive" : "into a folder");
        const std::string into = intoArchive ? "<repack_into type=\"pkv\" container=\"Data\\v2.pkv\">"
                                             : "<repack_into type=\"file\">";
        ASSERT_TRUE(
            Install("<install><patch_archive path=\"Patch.pkv\"/><target location=\"user\">"
                    "<archive path=\"Data.pkv\" origin=\"installer\">" +
                    into + repacks + "</repack_into></archive></target></install>"));
        // One entry for each line of the list: a.bin, b.bin and c.bin.
        EXPECT_EQ(GetInstallerState().GetInstallerPatchMap().Size(), 3u);
        // Stays 0 in the run into a folder, which is how the end of the loop knows that there is
        // no archive to close.
        uint64_t made = 0;
        if (intoArchive) {
            ASSERT_TRUE(
                Vexmoor::Pakvane::SFileOpenArchive(dir.File("product/Data/v2.pkv").c_str(), 0, 0, &made));
        }
        for (const auto& [name, bytes] : product.expected) {
            SCOPED_TRACE(name);
            if (intoArchive) {
                void* loaded = nullptr;
                uint32_t size = 0;
                ASSERT_TRUE(Vexmoor::Pakvane::SFileLoadFile(made, name.c_str(), &loaded, &size, 0, 0));
                // The loaded buffer belongs to the library and is given back below, so the
                // comparison works on a copy.
                EXPECT_TRUE(Bytes(static_cast<uint8_t*>(loaded), static_cast<uint8_t*>(loaded) + size) ==
                            bytes);
                Vexmoor::Pakvane::SFileUnloadFile(loaded);
            } else {
                std::string posix = name;
                std::replace(posix.begin(), posix.end(), '\\', '/');
                EXPECT_TRUE(Product(posix) == bytes);
            }
        }
        if (made) Vexmoor::Pakvane::SFileCloseArchive(made);
        // A fresh installer for the second run, as the engine makes one per install.
        GetInstallerJobController().WaitForJobs(false);
        // The target goes after its jobs have ended and before the reset. What follows repeats
        // SetUp, since the reset drops the folders and the journal's root.
        GetInstallerState().SetRepackTarget(nullptr);
        script_test::ResetInstaller();
        PrepareInstallerJobs();
        GetInstallerState().installerSourcePath = dir.File("installer") + "/";
        GetInstallerState().installFolder = dir.File("product") + "/";
        GetConflictManager().AddRoot(dir.File("product") + "/", false);
    }
}

// The same product through the engine's whole run: the file list loaded from the installer's data
// folder, every stage, the commit and the completion.
TEST_F(PatchRepackScriptTest, TheEngineInstallsVersionTwo) {
    const std::string app = dir.File("installer");
    const VersionTwo product = MakeVersionTwo(app);
    // The run gets no script from the test; it has to find this file in the data folder set below.
    installer_test::WriteFile(app + "/InstallerFileList.xml",
                              "<install><patch_archive path=\"Patch.pkv\"/><target location=\"user\">"
                              "<archive path=\"Data.pkv\" origin=\"installer\"><repack_into type=\"file\">" +
                                  product.repacks + "</repack_into></archive></target></install>");
    SetInstallerDataFolders({app + "/", "English", app + "/"});
    GetInstallerProductData().Set("DisplayProductName", "Game");
    // The run itself hands the builders to the converters.
    SetTransformWorkOrderBuilders({});
    InstallerEngine::StatusList results;
    const bool installed = RunInstallationOnCallerThread("", results);
    // Put back before the assertions, so that a failed installation does not leave the folders set
    // for other tests.
    SetInstallerDataFolders({});
    for (const InstallerStatus& s : results)
        if (s.Severity() > kSeverityWarning) ADD_FAILURE() << s.Message();
    // Checked after the messages were reported, so a failure shows its reasons before the test
    // stops.
    ASSERT_TRUE(installed);
    for (const auto& [name, bytes] : product.expected) {
        std::string posix = name;
        std::replace(posix.begin(), posix.end(), '\\', '/');
        EXPECT_TRUE(Product(posix) == bytes) << name;
    }
}

}  // namespace
