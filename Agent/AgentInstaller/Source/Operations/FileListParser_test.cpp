#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

using namespace script_test;
using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;

namespace {

// Stand-ins for the repack and delete classes, so the synthesised elements of "copy" and "move" show.
template <int Kind>
class StandIn : public FileOperation {
public:
    // Records the attributes as one string in the order given, so {"to", "b", null} becomes
    // "to=b;". A null list is accepted and leaves the string empty. The new operation is handed
    // over through `out`.
    static InstallerStatus Create(FileOperation** out, const char** attributes) {
        auto* op = new StandIn();
        for (const char** a = attributes; a && a[0]; a += 2)
            op->attributes += std::string(a[0]) + "=" + a[1] + ";";
        *out = op;
        return {};
    }
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }
    std::string attributes;
};
using RepackInto = StandIn<0>;
using CloseRepack = StandIn<1>;
using Repack = StandIn<2>;
using Delete = StandIn<3>;

const ElementTable& TableWithStandIns() {
    static const ElementTable table = [] {
        ElementTable t = GetInstallElementTable();
        t.AddOperation("repack_into", &RepackInto::Create, &CloseRepack::Create);
        t.AddOperation("repack", &Repack::Create);
        t.AddOperation("delete", &Delete::Create);
        return t;
    }();
    return table;
}

// Turns a dataset element down as soon as one of its names is "hidden"; every other list is
// accepted. This gives the tests a rejected and an accepted dataset without a real product.
class RejectingProduct : public BaseProductSpecific {
public:
    bool IsComponentIncluded(const std::vector<std::string>& datasets) override {
        for (const auto& name : datasets)
            if (name == "hidden") return false;
        return true;
    }
};

class FileListParserTest : public ScriptTest {
protected:
    // The script is cleared first because operations stay in it even after a failed load; without
    // that, the indexes and sizes checked by the tests would include an earlier load.
    InstallerStatus Load(const std::string& xml) {
        script.Clear();
        return LoadInstallScriptFromMemory(xml.data(), xml.size(), script, TableWithStandIns());
    }
    InstallScript script;
};

// Builds `depth` conditions around a single warning, all of them "Yes". With that condition set to
// hold, the warning counts at any permitted depth, so only the nesting limit can make it
// disappear.
std::string Nested(int depth) {
    std::string xml = "<install>";
    for (int i = 0; i < depth; ++i) xml += "<if true_condition=\"Yes\">";
    xml += "<warn message=\"deep\"/>";
    for (int i = 0; i < depth; ++i) xml += "</if>";
    return xml + "</install>";
}

TEST_F(FileListParserTest, ScriptsYieldTheirOperationsInOrder) {
    // Only "Yes" is made to hold. The rows use "No", which is not set here, for the branch that is
    // not taken.
    GetConditions().SetRun("Yes", true);
    SetProductSpecifics(std::make_unique<RejectingProduct>());
    const std::string S = "(anonymous namespace)::StandIn<", B = "BeginInstall", P = "OpenPass",
                      F = "FinishInstall";
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::string> classes;
        int32_t severity;
        std::string message;  // part of the load status's message
    };
    const std::vector<Case> cases = {
        {"empty install", "<install></install>", {B, P, F}, 0, ""},
        {"install with an attribute",
         "<install a=\"1\"/>",
         {F},
         3,
         FormatLocalized("Unrecognized attribute. {ContactTechSupport} (OpenPass::Create)")},
        {"multipass with passes",
         "<multipass_install><pass/><pass/></multipass_install>",
         {B, P, P, F},
         0,
         ""},
        {"else branch of a holding condition",
         "<install><if true_condition=\"Yes\"><then><warn/></then><else><flunk/></else></if></install>",
         {B, P, "Warn", F},
         0,
         ""},
        {"else branch of a failing condition",
         "<install><if true_condition=\"No\"><warn/><else><flunk/></else></if></install>",
         {B, P, "Flunk", F},
         0,
         ""},
        {"nested if under an untaken branch",
         "<install><if true_condition=\"No\"><if true_condition=\"Yes\"><warn/></if><log/></if></install>",
         {B, P, F},
         0,
         ""},
        {"rejected dataset hides nested if bodies",
         "<install><dataset name=\"hidden\"><if true_condition=\"Yes\"><warn/></if></dataset>"
         "<dataset name=\"shown\"><log/></dataset></install>",
         {B, P, "Installer::Log", F},
         0,
         ""},
        {"unknown element",
         "<install><bogus/></install>",
         {B, P, F},
         3,
         "Unrecognized attribute \"bogus\". (AttributeParser::Parse)"},
        {"preallocate is accepted", "<install><preallocate size=\"9\"/></install>", {B, P, F}, 0, ""},
        {"copy synthesises a repack",
         "<install>\n\n\n\n\n\n<copy from=\"a\" to=\"b\"/></install>",
         {B, P, S + "0>", S + "2>", S + "1>", F},
         2,
         "(Used on line 7 of the installer file list.)"},
        {"copy with an unknown attribute",
         "<install><copy from=\"a\" colour=\"red\"/></install>",
         {B, P, F},
         3,
         "Unrecognized attribute \"colour\"."},
        {"optional move",
         "<install>\n\n\n\n\n\n<move from=\"a\" to=\"b\" optional=\"1\"/></install>",
         {B, P, S + "3>", S + "0>", "BeginNonfatal", S + "2>", "EndNonfatal", S + "1>", F},
         2,
         "(Used on line 7 of the installer file list.)"},
        {"skipped copy only warns",
         "<install><if true_condition=\"No\"><copy from=\"a\"/></if></install>",
         {B, P, F},
         2,
         "deprecated"},
        {"32 nested ifs", Nested(32), {B, P, "Warn", F}, 0, ""},
        {"33 nested ifs", Nested(33), {B, P, F}, 3, "nested more than 32 deep"},
        {"dataset without a name",
         "<install><dataset></dataset></install>",
         {B, P, F},
         3,
         "has no name to close"},
        {"nonfatal with an attribute",
         "<install><nonfatal x=\"1\"><log/></nonfatal></install>",
         {B, P, "Installer::Log", "EndNonfatal", F},
         3,
         "unbalanced"},
        {"message element with an unknown attribute",
         "<install><warn colour=\"red\"/></install>",
         {B, P, "Warn", F},
         3,
         "Unrecognized attribute \"colour\". (AttributeParser::Parse)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallerStatus status = Load(c.xml);
        // The classes are compared for failing loads too, since the operations read are kept
        // whatever the status.
        EXPECT_EQ(ClassNames(script), c.classes);
        EXPECT_EQ(status.Severity(), c.severity) << status.Message();
        // Only part of the message is compared, because a status can carry more text than the row
        // names.
        EXPECT_NE(status.Message().find(c.message), std::string::npos) << status.Message();
    }
}

// Calls the creator directly. The table row for an install attribute checks only the text from
// OpenPass, so this is where the refusal by BeginInstall itself is pinned down.
TEST_F(FileListParserTest, BeginInstallRefusesAttributes) {
    // Attribute lists alternate name and value and end with a null pointer, the form in which
    // Expat delivers them.
    const char* attributes[] = {"a", "1", nullptr};
    FileOperation* op = nullptr;
    const InstallerStatus status = BeginInstall::Create(&op, attributes);
    EXPECT_EQ(op, nullptr);
    EXPECT_EQ(status.Message(),
              FormatLocalized("Unrecognized attribute. {ContactTechSupport} (BeginInstall::Create)"));
}

// One "copy" is split over two elements: `conflict` and the type go to the repack opening,
// `type_and_creator` is folded into its options, and `from` becomes "input0" of the inner repack.
// With Dir set to "D", "{Dir}\a" arrives there as "D\a".
TEST_F(FileListParserTest, CopyHandsItsAttributesToTheRepackElements) {
    GetSymbols().Set("Dir", "D");
    Load(
        "<install><copy from=\"{Dir}\\a\" to=\"b\" type_and_creator=\"TEXT\" "
        "conflict=\"replace\"/></install>");
    ASSERT_EQ(script.Size(), 6u);
    EXPECT_EQ(static_cast<RepackInto*>(script.At(2))->attributes,
              "type=file;conflict=replace;options=type_and_creator/TEXT;");
    EXPECT_EQ(static_cast<Repack*>(script.At(3))->attributes, "input0=D\\a;to=b;");
}

// Shows that symbols are expanded while reading: both messages are looked at after the load, yet
// the first still has the old value. The base value set here also has to survive the revert at the
// start of each load.
TEST_F(FileListParserTest, ReplaceLastsUntilTheNextLoad) {
    GetSymbols().Set("S", "base");
    Load(
        "<install><warn message=\"{S}\"/><replace symbol=\"S\" with=\"new {S}\"/><warn "
        "message=\"{S}\"/></install>");
    // Begin, pass, two warnings and finish make five; "replace" changes a symbol and adds no
    // operation.
    ASSERT_EQ(script.Size(), 5u);
    EXPECT_EQ(script.At(2)->Validate().Message(), "base");
    EXPECT_EQ(script.At(3)->Validate().Message(), "new base");
    // The same text now gives "base" again, because loading reverts the symbol that the earlier
    // script replaced.
    Load("<install><warn message=\"{S}\"/></install>");
    EXPECT_EQ(script.At(2)->Validate().Message(), "base");

    EXPECT_NE(Load("<install><replace with=\"x\"/></install>").Message().find("missing its symbol"),
              std::string::npos);

    // A value that names itself doubles with every replace; it stops at the installer's text limit.
    std::string doubling = "<install><replace symbol=\"D\" with=\"x\"/>";
    // D starts with 1 character and has 2048 after 11 doublings. The twelfth would give 4096, one
    // more than the limit of 4095, so 40 rounds are well past the point of failure.
    for (int i = 0; i < 40; ++i) doubling += "<replace symbol=\"D\" with=\"{D}{D}\"/>";
    const InstallerStatus status = Load(doubling + "</install>");
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_NE(status.Message().find("longer than 4095 characters"), std::string::npos) << status.Message();
    // The refused replace leaves the last good value in place. It can still be read here because
    // symbols are reverted at the start of the next load, not at the end of this one.
    EXPECT_EQ(GetSymbols().Find("D")->size(), 2048u);
}

// A file of no bytes has no root element, so the parser's own error must reach the caller. Nothing
// is appended, not even the finishing operation that other failed loads leave.
TEST_F(FileListParserTest, EmptyFileGivesTheExpatError) {
    installer_test::TempDir dir;
    installer_test::WriteFile(dir.File("InstallerFileList.xml"), "");
    const InstallerStatus status = LoadInstallScriptFromFile(dir.File("InstallerFileList.xml"), script);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_NE(status.Message().find("Expat: no element found"), std::string::npos) << status.Message();
    EXPECT_TRUE(script.IsEmpty());
}

// ---- Patch and reuse archives ----

void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
                 uint32_t blockFlags = 0) {
    // A failed ASSERT in this helper leaves only the helper, so the calling test goes on and meets
    // the failure again when it uses the archive.
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
    for (const auto& [name, bytes] : files) {
        SFileHandle f = nullptr;
        // The size is declared before any data is written, so it must equal the number of bytes
        // passed to the write below.
        ASSERT_TRUE(SFileCreateFile(h, name.c_str(), uint32_t(bytes.size()), blockFlags, &f)) << name;
        ASSERT_TRUE(SFileWriteFile(f, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(f);
    }
    ASSERT_TRUE(SFileCloseArchive(h));
}

// A failed query is recorded as a test failure and gives 0, so the comparison in the caller still
// runs.
uint32_t Priority(uint64_t archive) {
    uint32_t priority = 0;
    EXPECT_TRUE(SFileGetArchivePriority(archive, &priority));
    return priority;
}

TEST_F(FileListParserTest, PatchAndReuseArchivesOpenAtOnce) {
    installer_test::TempDir dir;
    // The first line has all five fields: the key MD5, base MD5, base name, patch MD5 and patch
    // name. The second stops after the base MD5 and is still indexed. The third is not a record
    // and must be passed over without an error, which leaves two entries.
    const std::string list =
        "00112233445566778899aabbccddeeff;ffeeddccbbaa99887766554433221100;base.bin;"
        "0123456789abcdef0123456789abcdef;patch.bin\r\n"
        "aa00000000000000000000000000000b;bb000000000000000000000000000000\r\n"
        "x\n";
    MakeArchive(dir.File("p.pkv"), {{"installerpatch.lst", list}});
    MakeArchive(dir.File("r.pkv"), {{"Data\\inner.txt", "inner"}, {"top.txt", "top"}});
    // The two kinds of archive are looked up from different places: patch archives through the
    // installer source path, reuse archives through the "OriginalInstallPath" symbol. Both point
    // to the same folder here.
    GetInstallerState().installerSourcePath = dir.Path();
    GetSymbols().Set("OriginalInstallPath", dir.Path().c_str());

    const InstallerStatus status = Load(
        "<install><patch_archive path=\"p.pkv\" rebase=\"1\"/><patch_archive path=\"missing.pkv\"/>"
        "<reuse_archive path=\"r.pkv\"/><reuse_archive path=\"r.pkv#Data\"/><reuse_archive "
        "path=\"gone.pkv\"/>"
        "</install>");
    // The list names one missing patch archive and one missing reuse archive; neither may fail the
    // load.
    EXPECT_EQ(status.Severity(), kSeverityOk) << status.Message();

    InstallerState& state = GetInstallerState();
    const std::vector<ArchiveEntry> search = state.GetSearchArchives(0);
    ASSERT_EQ(search.size(), 3u);  // two reuse archives, then the patch archive
    EXPECT_EQ(search[0].priority, InstallerState::kReusePriority);
    EXPECT_EQ(search[2].priority, InstallerState::kPatchPriority);
    // Counters 6001 (patch), 6002 (missing patch), 6003, 6004, 6005 (reuse).
    EXPECT_EQ(Priority(search[2].handle), 6001u - 1000);
    // The results are 4003 and 4004, both below the patch archive's 5001. The missing patch
    // archive used up 6002, so a failed opening still advances the counter.
    EXPECT_EQ(Priority(search[0].handle), 6003u - 2000);
    EXPECT_EQ(Priority(search[1].handle), 6004u - 2000);
    uint8_t view = 0;
    // The "#Data" suffix opens a view of that folder, so "inner.txt" is found without its "Data\"
    // prefix.
    ASSERT_TRUE(SFileIsArchiveView(search[1].handle, &view));
    EXPECT_TRUE(view);
    SFileHandle inner = nullptr;
    EXPECT_TRUE(SFileOpenFile(search[1].handle, "inner.txt", 0, &inner));
    if (inner) SFileCloseFile(inner);

    const std::string log = GetInstallLog().Text();
    EXPECT_NE(log.find("Loaded patch archive " + dir.File("p.pkv") + ".\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded reuse archive " + dir.Path() + "\\r.pkv.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded reuse archive " + dir.Path() + "\\r.pkv#Data.\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("missing"), std::string::npos);
    EXPECT_EQ(log.find("gone"), std::string::npos);

    PatchIndex& index = state.GetInstallerPatchMap();
    EXPECT_EQ(index.Size(), 2u);
    PatchIndexEntry entry;
    ASSERT_TRUE(index.Find(
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
        &entry));
    EXPECT_EQ(entry.baseName, "base.bin");
    EXPECT_EQ(entry.patchName, "patch.bin");
    EXPECT_EQ(entry.baseMD5[0], 0xff);
    EXPECT_EQ(entry.patchMD5[15], 0xef);
    // `entry` still holds the first record, so an empty patch MD5 also proves that a find
    // overwrites fields the new record lacks.
    ASSERT_TRUE(index.Find({0xaa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b}, &entry));
    EXPECT_EQ(entry.patchMD5, MD5Bytes{});
    EXPECT_EQ(entry.baseMD5[0], 0xbb);

    // The index is held by reference across the reset, so the size check below shows that this
    // same object was emptied.
    state.ResetAll();
    EXPECT_TRUE(state.GetSearchArchives(0).empty());
    EXPECT_EQ(index.Size(), 0u);
}

// A migration patch marks the enciphered archives it reuses; the mark must not stop the script.
TEST_F(FileListParserTest, AnEncipheredReuseArchiveOpensAndServesItsFiles) {
    installer_test::TempDir dir;
    // The block is both compressed and encrypted, so reading back 5000 equal characters requires
    // both steps to be undone.
    MakeArchive(dir.File("old.pkve"), {{"Data\\secret.txt", std::string(5000, 's')}},
                kBlockCompressZlib | kBlockEncrypted);
    GetSymbols().Set("OriginalInstallPath", dir.Path().c_str());
    // The mark is tried before and after the path and with both values, since neither may matter.
    // An unknown attribute is an error and keeps the archive closed even though its path is valid.
    const struct {
        const char* attributes;
        int severity;
        bool opened;
    } cases[] = {
        {"encrypted=\"yes\" path=\"old.pkve\"", kSeverityOk, true},
        {"path=\"old.pkve\" encrypted=\"no\"", kSeverityOk, true},
        {"encrypted=\"yes\" path=\"missing.pkve\"", kSeverityOk, false},
        {"encrypted=\"yes\" cipher=\"x\" path=\"old.pkve\"", kSeverityError, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Archives stay open in the installer state between loads. Without the reset, the second
        // row would find two archives instead of one.
        GetInstallerState().ResetAll();
        const InstallerStatus status =
            Load(std::string("<install><reuse_archive ") + c.attributes + "/></install>");
        EXPECT_EQ(status.Severity(), c.severity) << status.Message();
        const std::vector<ArchiveEntry> search = GetInstallerState().GetSearchArchives(0);
        ASSERT_EQ(search.size(), c.opened ? 1u : 0u);
        // Without an open archive there is no first entry to read from.
        if (!c.opened) continue;
        void* loaded = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(SFileLoadFile(search[0].handle, "Data\\secret.txt", &loaded, &size, 0, 0));
        // The bytes are copied into a string for the comparison before the loaded buffer is
        // released.
        EXPECT_EQ(std::string(static_cast<const char*>(loaded), size), std::string(5000, 's'));
        SFileUnloadFile(loaded);
    }
    GetInstallerState().ResetAll();
}

TEST_F(FileListParserTest, ReuseArchiveClearsTheManifestMarkWhileStreaming) {
    std::vector<std::string> cleared;
    // The first hook reports that streaming is on; the second records each name whose mark is to
    // be cleared and reports success.
    SetInstallerStreamingHooks({[] { return true; },
                                [&](const std::string& name) {
                                    cleared.push_back(name);
                                    return true;
                                }});
    GetSymbols().Set("OriginalInstallPath", "/nowhere\\");
    Load("<install><reuse_archive path=\"Data\\a.pkv\"/></install>");
    // The name is the install path followed directly by the script's path. It is cleared exactly
    // once, although no such archive exists.
    EXPECT_EQ(cleared, std::vector<std::string>{"/nowhere\\Data\\a.pkv"});
    EXPECT_NE(Load("<install><reuse_archive/></install>").Message().find("missing its path"),
              std::string::npos);
}

}  // namespace
