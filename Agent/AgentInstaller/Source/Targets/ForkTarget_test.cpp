// The fork repack target: choosing the fork by prefix and the data-fork
// version trailer.
#include "Agent/AgentInstaller/Source/Targets/ForkTarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/JobTestSupport.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Platform/CoreServices/FileAttributes.h"

using namespace script_test;

namespace {

// Builds the 32-byte trailer as eight little-endian words, the layout ForkTarget::Write reads:
// magic at offset 0, flags at 8, type at 12 and creator at 16. The words left at zero are ones
// Write doesn't look at.
std::string Trailer(uint32_t flags, uint32_t type = 0, uint32_t creator = 0) {
    uint32_t words[8] = {ForkTarget::kTrailerMagic, 0, flags, type, creator, 0, 0, 0};
    std::string bytes(32, '\0');
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) bytes[size_t(i * 4 + b)] = char(words[i] >> (8 * b));
    return bytes;
}

namespace CS = Vexmoor::Platform::CoreServices;

// Returns the resource fork as a string. A failed read gives a marker text, so a comparison fails
// with a readable message instead of passing for an empty fork.
std::string Fork(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (CS::ReadResourceFork(path.c_str(), &bytes) != 0) return "<unreadable>";
    return std::string(bytes.begin(), bytes.end());
}

// Gives each test its own temporary folder as the target path, and finds out whether that folder's
// file system keeps user extended attributes. Tests that need forks or Finder information skip
// themselves when it doesn't.
class ForkTargetTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        GetInstallerState().targetPath = dir.Path() + "/";
        installer_test::WriteFile(dir.File("probe"), "");
        // Setting a throwaway attribute is the direct way to find out, since support depends on
        // the file system that holds the temporary folder.
        attributes = ::setxattr(dir.File("probe").c_str(), "user.probe", "x", 1, 0) == 0;
    }
    // Writes the bytes through the target to the destination name, for the input name.
    InstallerStatus WriteThrough(ForkTarget& target, const std::string& name, const std::string& input,
                                 const std::string& bytes) {
        RepackTarget::FileHandle handle = nullptr;
        // The declared size is the full length of the bytes, trailer included, because Close
        // counts what Open was told and not what Write kept.
        InstallerStatus status = target.Open(name, input, uint32_t(bytes.size()), "", 0, &handle);
        if (status.IsFailure()) return status;
        // Close runs even after a failed write, and the merged status lets the caller see the
        // write error afterwards.
        status.MergeIfWorse(
            target.Write(handle, bytes.data(), uint32_t(bytes.size()), RepackTarget::kCurrentPosition));
        status.MergeIfWorse(target.Close(handle));
        return status;
    }
    installer_test::TempDir dir;
    bool attributes = false;
};

TEST_F(ForkTargetTest, ThePrefixChoosesTheFork) {
    installer_test::WriteFile(dir.File("Icon"), "");
    struct Case {
        const char* input;
        bool known;
        bool resource;
    };
    // The cases cover both separators, both letter cases, a bare name, a missing prefix and a
    // prefix that sits on the folder instead of the file. The last one must be refused, because
    // only the part after the final separator is examined.
    const Case cases[] = {
        {"Folder/DF.Icon", true, false}, {"Folder\\df.Icon", true, false}, {"Folder/rf.Icon", true, true},
        {"RF.Icon", true, true},         {"Folder/Icon", false, false},    {"DF.Folder/Icon", false, false},
    };
    for (const Case& c : cases) {
        ForkTarget target(ConflictResolution(), nullptr);
        RepackTarget::FileHandle handle = nullptr;
        const InstallerStatus status = target.Open("Icon", c.input, 10, "", 0, &handle);
        if (!c.known) {
            // The missing prefix is reported with the generic code, unlike the empty destination
            // path, which Open reports as a file failure.
            EXPECT_EQ(status.Severity(), kSeverityError) << c.input;
            EXPECT_EQ(status.Code(), kCodeGeneric);
            EXPECT_EQ(
                status.Message(),
                InstallerUtil::FormatLocalized(
                    "Couldn't identify destination fork of \"%s\"; the destination filename wasn't prefixed "
                    "with either \"DF.\" or \"RF.\" {ContactTechSupport} (ForkTarget::Open)",
                    InstallerUtil::ToPosixPath(c.input)));
            // Open clears the handle before any check, so a refused name leaves nothing to close.
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        EXPECT_EQ(target.WritesResourceFork(), c.resource) << c.input;
        // Success is required for the data fork only. Opening a resource fork may fail where the
        // folder keeps no attributes, yet the choice of fork is made before the open and can still
        // be checked.
        if (!c.resource) {
            EXPECT_EQ(status.Severity(), kSeverityOk) << c.input;
        }
        if (handle) target.Close(handle);
    }
}

TEST_F(ForkTargetTest, TheDataForkTrailer) {
    installer_test::WriteFile(dir.File("probe"), "");
    const bool attributes = ::setxattr(dir.File("probe").c_str(), "user.probe", "x", 1, 0) == 0;
    const std::string body = "program data";
    struct Case {
        std::string data;
        size_t written;
    };
    // The body is 12 bytes and a trailer 32. With flag 1 the 44 bytes shrink to 12; with flags 0
    // or 8 they stay 44, since only flag 1 removes the trailer. The 31-byte case falls below the
    // minimum length, and the extra "x" shifts the last 32 bytes so that they no longer start with
    // the magic.
    const Case cases[] = {
        {body + Trailer(1), body.size()},
        {body + Trailer(0), body.size() + 32},
        {body + Trailer(8 | (0x1234u << 16)), body.size() + 32},
        {Trailer(1).substr(1), 31},                   // too short to hold a trailer
        {body + Trailer(1) + "x", body.size() + 33},  // not at the end
    };
    for (const Case& c : cases) {
        // Leaves out the case that sets Finder flags when attributes aren't kept. The flags word
        // starts 8 bytes into the trailer, so its low byte is at index 20 of the data. The length
        // test comes first and keeps that index inside the shorter 31-byte case.
        if (!attributes && c.data.size() > body.size() + 31 && (c.data[body.size() + 8] & 8)) continue;
        installer_test::WriteFile(dir.File("App"), "");
        ForkTarget target(ConflictResolution(), nullptr);
        RepackTarget::FileHandle handle = nullptr;
        ASSERT_EQ(target.Open("App", "DF.App", uint32_t(c.data.size()), "", 0, &handle).Severity(),
                  kSeverityOk);
        // Reset for each case, so the check after Close sees one file's count alone.
        GetInstallerState().bytesWritten = 0;
        EXPECT_EQ(target.Write(handle, c.data.data(), uint32_t(c.data.size()), 0).Severity(), kSeverityOk);
        EXPECT_EQ(target.Close(handle).Severity(), kSeverityOk);
        // What is kept must be a plain prefix of the input: a trailer is cut off the end, and
        // nothing before it changes.
        EXPECT_EQ(installer_test::ReadFile(dir.File("App")), c.data.substr(0, c.written));
        EXPECT_EQ(GetInstallerState().bytesWritten, 4096u);  // the declared size counts
    }
    if (!attributes) GTEST_SKIP() << "the temporary folder keeps no user attributes";
    installer_test::WriteFile(dir.File("Typed"), "");
    ForkTarget target(ConflictResolution(), nullptr);
    RepackTarget::FileHandle handle = nullptr;
    // 44 is the 12-byte body plus the 32-byte trailer.
    ASSERT_EQ(target.Open("Typed", "DF.Typed", 44, "", 0, &handle).Severity(), kSeverityOk);
    // Flags 2 and 1 together set the type and creator and then drop the trailer. The type word is
    // stored low byte first, read back as 0x4150504C, and must come out as the letters "APPL" in
    // that order.
    const std::string data = body + Trailer(2 | 1, 0x4150504C, 0x61626364);  // "APPL", "abcd"
    EXPECT_LE(target.Write(handle, data.data(), uint32_t(data.size()), 0).Severity(), kSeverityNote);
    target.Close(handle);
    char names[1024] = {};
    const ssize_t length = ::listxattr(dir.File("Typed").c_str(), names, sizeof names);
    std::string finder;
    // listxattr returns the names one after another, each ended by a zero byte, so the step is the
    // name's length plus one. A failed call returns -1 and the loop doesn't run, which leaves the
    // string empty and fails the check below.
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[64] = {};
        // The attribute is recognised by its content and not by its name: at least 8 bytes, of
        // which the first 8 are type and creator.
        if (::getxattr(dir.File("Typed").c_str(), names + at, value, sizeof value) >= 8)
            finder.assign(value, 8);
    }
    EXPECT_EQ(finder, "APPLabcd");
    EXPECT_EQ(installer_test::ReadFile(dir.File("Typed")), body);
}

TEST_F(ForkTargetTest, TheResourceForkGetsItsDataWholeAndTheDataForkStaysApart) {
    if (!attributes) GTEST_SKIP() << "the temporary folder keeps no user attributes";
    installer_test::WriteFile(dir.File("Icon"), "data");
    ForkTarget target(ConflictResolution(), nullptr);
    // A resource fork never loses a trailer: the bytes are all its own.
    const std::string fork = "icon family" + Trailer(1 | 2, 0x4150504C, 0x61626364);
    // The same trailer on a data fork would be cut off and would set a type. Here all 43 bytes, 11
    // of text and 32 of trailer, must arrive in the fork.
    ASSERT_EQ(WriteThrough(target, "Icon", "Folder/rf.Icon", fork).Severity(), kSeverityOk);
    EXPECT_TRUE(target.WritesResourceFork());
    EXPECT_EQ(Fork(dir.File("Icon")), fork);
    // The data fork was filled beforehand, so this shows that opening and writing the resource
    // fork neither empties nor replaces it.
    EXPECT_EQ(installer_test::ReadFile(dir.File("Icon")), "data");
    uint8_t finder[CS::kFinderInfoSize] = {};
    ASSERT_EQ(CS::ReadFinderInfo(dir.File("Icon").c_str(), finder), 0);
    EXPECT_EQ(finder[0], 0) << "a resource fork's trailer sets no type";

    // A fork the volume cannot keep fails the write with the write error.
    const InstallerStatus large = WriteThrough(target, "Icon", "RF.Icon", std::string(70000, 'r'));
    EXPECT_EQ(large.Severity(), kSeverityError);
    // The specific code shows that the failure came from writing the fork and not from opening it.
    EXPECT_EQ(large.Code(), kCodeWriteFailure);
}

// Checks that both forks are held back until the journal commits, and that undoing brings both old
// forks back. The order matters: conflict check, creation in the journal, writing, then commit or
// undo.
TEST_F(ForkTargetTest, ForksTravelWithTheirFileThroughTheJournal) {
    if (!attributes) GTEST_SKIP() << "the temporary folder keeps no user attributes";
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    ConflictManager& journal = GetConflictManager();
    InstallerState& state = GetInstallerState();
    // The target path is put into the installer's own form with a backslash at the end, because
    // ConflictCheck simply appends the name to it.
    state.targetPath = InstallerUtil::ToInstallerPath(dir.Path()) + "\\";
    state.currentPass = 1;
    const std::string icon = dir.File("Icon");
    struct Case {
        bool commit;
        const char* data;
        const char* fork;
    };
    // The first round undoes the change and expects the old contents; the second commits it and
    // expects the new.
    for (const Case& c : {Case{false, "old data", "old fork"}, Case{true, "new data", "new fork"}}) {
        // Each round starts from the same old file, fork and cleared journal, so the result of one
        // can't carry over into the next.
        installer_test::WriteFile(icon, "old data");
        ASSERT_EQ(CS::WriteResourceFork(icon.c_str(), "old fork", 8), 0);
        journal.Clear();
        journal.AddRoot(dir.Path(), false);
        ForkTarget target(replace, nullptr);
        const InstallerStatus checked = target.ConflictCheck("Icon");
        ASSERT_LE(checked.Severity(), kSeverityWarning) << checked.Message();
        ConflictManager::StatusList statuses;
        ASSERT_TRUE(journal.CreateAll(statuses));
        // The new file is written where the journal keeps it until the commit.
        ASSERT_EQ(WriteThrough(target, "Icon", "RF.Icon", "new fork").Severity(), kSeverityOk);
        // The same target now takes the other fork of the same file. Open chooses again on each
        // call, so the resource fork from the line before isn't remembered.
        ASSERT_EQ(WriteThrough(target, "Icon", "DF.Icon", "new data").Severity(), kSeverityOk);
        // Before the commit the file at its real path must still have its old fork.
        EXPECT_EQ(Fork(icon), "old fork");
        if (c.commit) {
            ASSERT_TRUE(journal.ResolveConflicts(statuses));
        } else {
            journal.UncreateAll(statuses);
        }
        EXPECT_EQ(installer_test::ReadFile(icon), c.data) << c.commit;
        EXPECT_EQ(Fork(icon), c.fork) << c.commit;
        // The journal's temporary file has to be gone after an undo as well as after a commit.
        EXPECT_EQ(Vexmoor::File::Exists((icon + ".temp").c_str()), 0);
    }
    journal.Clear();
}

class ForkScriptTest : public job_test::JobTest {};

// Runs a whole install script, from parsing to postflight, over an archive that holds both forks
// of one file and only the resource fork of another. This covers what the direct tests leave out:
// the script's "fork" type and the size it declares.
TEST_F(ForkScriptTest, AForkSetInstallsBothForksOfEachFile) {
    installer_test::TempDir dir;
    installer_test::WriteFile(dir.File("probe"), "");
    if (::setxattr(dir.File("probe").c_str(), "user.probe", "x", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    ::mkdir(dir.File("installer").c_str(), 0755);
    ::mkdir(dir.File("product").c_str(), 0755);
    InstallerState& state = GetInstallerState();
    state.installerSourcePath = dir.File("installer") + "/";
    state.installFolder = dir.File("product") + "/";
    // The product folder is registered with the conflict manager before the script's conflict
    // check runs.
    GetConflictManager().AddRoot(dir.File("product") + "/", false);
    const std::string program = "program bytes";
    // The archived data is 45 bytes, 13 of program and 32 of trailer. The script declares that
    // full size, while the installed file must hold just the 13.
    const std::string data = program + Trailer(1 | 2, 0x4150504C, 0x61626364);
    const std::string fork = job_test::TextData(3000, 7);
    job_test::MakeArchive(dir.File("installer/Forks.pkv"),
                          {{"Mac\\DF.Tool", data}, {"Mac\\RF.Tool", fork}, {"Mac\\RF.Icon", "icon"}}, {});
    const std::string xml =
        "<install><target location=\"user\">"
        "<archive path=\"Forks.pkv\" origin=\"installer\"><repack_into type=\"fork\" conflict=\"replace\">"
        "<repack type=\"raw\" from=\"Mac\\DF.Tool\" to=\"Tool\" size=\"" +
        std::to_string(data.size()) +
        "\"/>"
        "<repack type=\"raw\" from=\"Mac\\RF.Tool\" to=\"Tool\" size=\"" +
        std::to_string(fork.size()) +
        "\"/>"
        "<repack type=\"raw\" from=\"Mac\\RF.Icon\" to=\"Icon\" size=\"4\"/>"
        "</repack_into></archive></target></install>";
    InstallScript script;
    const InstallerStatus loaded = LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    ASSERT_FALSE(loaded.IsFailure()) << loaded.Message();
    InstallScript::Collected collected;
    ConflictManager::StatusList statuses;
    // The stages run in this order and stop at the first that fails. Files are created in the
    // journal before Execute writes them, and resolved only after it has succeeded.
    const bool ok = script.Validate(collected) && script.CalculateDiskSpaceAndDurations(collected) &&
                    script.ConflictCheck(collected) && GetConflictManager().CreateAll(statuses) &&
                    script.Preflight(collected) && script.Execute(collected) &&
                    GetConflictManager().ResolveConflicts(statuses) && script.Postflight(collected);
    // Both lists are checked before the overall result, so a failing stage shows its message
    // before the test stops.
    for (const InstallerStatus& s : collected) EXPECT_LE(s.Severity(), kSeverityWarning) << s.Message();
    for (const InstallerStatus& s : statuses) EXPECT_LE(s.Severity(), kSeverityWarning) << s.Message();
    ASSERT_TRUE(ok);
    const std::string tool = dir.File("product/Tool");
    EXPECT_EQ(installer_test::ReadFile(tool), program);
    EXPECT_EQ(Fork(tool), fork);
    uint8_t finder[CS::kFinderInfoSize] = {};
    ASSERT_EQ(CS::ReadFinderInfo(tool.c_str(), finder), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(finder), 8), "APPLabcd");
    // Icon has no data-fork entry, so its file must exist with an empty data fork beside the
    // written resource fork.
    EXPECT_EQ(installer_test::ReadFile(dir.File("product/Icon")), "");
    EXPECT_EQ(Fork(dir.File("product/Icon")), "icon");
}

}  // namespace
