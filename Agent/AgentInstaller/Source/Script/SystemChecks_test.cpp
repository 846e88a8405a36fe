/*
 * Tests the version lists, the requirement check and the folder check against answers the tests
 * choose themselves. The fixture clears the process-wide tables and overrides around each test, so
 * a running version or volume answer set by one does not reach the next. Path tests work in
 * temporary folders with real links, while volume failures come from a replaced answer function. A
 * counting layer on the file-operation stack shows which refusals are made without touching the
 * disk.
 */
#include "Agent/AgentInstaller/Source/Script/SystemChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Platform/CoreServices/SystemVersion.h"
#include "Platform/CoreServices/VolumeParameters.h"
#include "System/File/File.h"

namespace {

namespace CS = Vexmoor::Platform::CoreServices;
namespace F = Vexmoor::File;
using Vexmoor::System::OSVersion;

// Clears on both sides, and some tests call Clear themselves between cases. Passing null to the
// version and volume setters takes back the test's override.
class SystemChecksTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        CS::SetSystemVersionNumbers(nullptr);
        CS::SetVolumeParametersAnswer(nullptr);
        GetInstallerProductData().Clear();
        GetInstallerLocalization().Clear();
        GetConditions().ClearAll();
        GetInstallerMessages().Reset();
        SetProductSpecifics(nullptr);
    }
    static void Running(int32_t major, int32_t minor, int32_t bugfix) {
        const CS::SystemVersionNumbers numbers{major, minor, bugfix};
        CS::SetSystemVersionNumbers(&numbers);
    }
};

// Counts every request that reaches the file-operation stack.
class CountingLayer {
public:
    // The destructor removes this layer from the top of the stack, so a layer pushed later must be
    // gone before this object ends.
    CountingLayer() { F::PushStackLayer(&Table()); }
    ~CountingLayer() { F::RemoveTopLayer(&Table()); }
    static int Count() { return Calls().load(); }

private:
    // One counter for all instances, and it is never set back. A test therefore compares the count
    // before and after a call, not with zero.
    static std::atomic<int>& Calls() {
        static std::atomic<int> calls{0};
        return calls;
    }
    // Passes the request on after counting it, so file calls work as usual while they are watched.
    static bool Handle(F::LayerCell* cursor, F::FileRequest* request) {
        ++Calls();
        return F::DispatchBelow(cursor, request);
    }
    // Each operation slot points to the same handler, so no kind of request goes uncounted. The
    // static table gives push and removal the same address.
    static const F::OperationTable& Table() {
        static const F::OperationTable table = [] {
            F::OperationTable t{};
            for (auto& entry : t.entries) entry = &CountingLayer::Handle;
            return t;
        }();
        return table;
    }
};

// Product rules that turn the system check off.
struct SkippingProduct : BaseProductSpecific {
    bool SkipsSystemCheck() override { return true; }
};

}  // namespace

TEST_F(SystemChecksTest, VersionListsAgainstTheRunningSystem) {
    const struct {
        const char* list;
        CS::SystemVersionNumbers running;
        OSVersion required;  // major, minor, bugfix, fourth, service pack major, minor
        bool parsed;
        bool supported;
    } cases[] = {
        // The second entry has the running major and minor, but keeps the bugfix of the first.
        {"10,5,8:10,6", {10, 6, 2}, {10, 6, 8, 0, 0, 0}, true, false},
        // No entry for 10.7: the lowest listed version is required.
        {"10,5,8:10,6,0", {10, 7, 1}, {10, 5, 8, 0, 0, 0}, true, true},
        {"", {10, 7, 1}, {99, 99, 0, 0, 0, 0}, false, false},
        {"ten:10.6:", {10, 7, 1}, {99, 99, 0, 0, 0, 0}, false, false},
        {"10,5-SP2", {10, 5, 0}, {10, 5, 0, 0, 2, 0}, true, false},
        {"10,5-sp2,1 Leopard", {10, 5, 0}, {10, 5, 0, 0, 2, 1}, true, false},
        {"10,4,11,7:junk", {10, 6, 0}, {10, 4, 11, 7, 0, 0}, false, true},
        // The stand-in's own version meets any list.
        {"10,5,8:10,6", {99, 99, 99}, {10, 5, 8, 0, 0, 0}, true, true},
    };
    for (const auto& c : cases) {
        CS::SetSystemVersionNumbers(&c.running);
        // A fresh version for each case: the parser does not reset it, so numbers of the previous
        // list would otherwise carry over.
        OSVersion out;
        EXPECT_EQ(ParseOSVersionList(c.list, &out), c.parsed) << c.list;
        // Compared as whole versions, service pack included; the text behind it prints the service
        // pack separately.
        EXPECT_EQ(Vexmoor::System::CompareOSVersion(out, c.required), 0)
            << c.list << ": " << Vexmoor::System::FormatOSVersion(out) << " sp " << out.servicePackMajor
            << "," << out.servicePackMinor;
        GetInstallerProductData().Set("MacOS_SupportedOS", c.list);
        EXPECT_EQ(IsSupportedOS(), c.supported) << c.list;
    }
}

// The two checks treat a missing list in opposite ways: no supported list requires 99.99, no
// recommended list requires nothing.
TEST_F(SystemChecksTest, WithoutListsOnlyTheRecommendationIsMet) {
    Running(10, 7, 1);
    EXPECT_FALSE(IsSupportedOS()) << "no supported list requires 99.99";
    EXPECT_TRUE(IsRecommendedOS());
    // The running minor 7 matches no entry, so the lowest listed version, 10.8, is required and
    // 10.7.1 falls short.
    GetInstallerProductData().Set("MacOS_RecommendedOS", "10,8");
    EXPECT_FALSE(IsRecommendedOS());
    // Takes back the 10.7.1 set above, so the platform's 99.99.99 answers again.
    CS::SetSystemVersionNumbers(nullptr);
    EXPECT_TRUE(IsSupportedOS()) << "the stand-in meets even 99.99";
}

// Each row names the conditions that hold; whatever it leaves out is missing. Only a missing
// supported system makes the result false. Missing memory gives a code and a text but still
// passes, and a complete set reports nothing.
TEST_F(SystemChecksTest, RequirementCheckTellsTheClientWhatIsMissing) {
    const struct {
        std::vector<const char*> conditions;
        bool result;
        int32_t code;
        const char* firstText;
        const char* thirdText;
    } cases[] = {
        {{"RecommendedOS", "EnoughRAM", "EnoughCPU"}, false, 2511, "NewerOperatingSystem", ""},
        {{"SupportedOS", "RecommendedOS", "EnoughCPU"}, true, 2512, "", "MacOSXRequiredMemory"},
        {{"SupportedOS", "EnoughRAM"}, true, 0, "", ""},  // recommended system and processor alone: nothing
        {{"SupportedOS", "RecommendedOS", "EnoughRAM", "EnoughCPU"}, true, 0, "", ""},
    };
    for (const auto& c : cases) {
        // Drops the conditions and messages of the previous row, which would otherwise count as
        // met or reported in this one.
        Clear();
        for (const char* name : c.conditions) GetConditions().SetSystem(name, true);
        EXPECT_EQ(CheckSystemRequirements(), c.result) << c.code;
        InstallerMessages& m = GetInstallerMessages();
        EXPECT_EQ(m.GetErrorCode(), c.code);
        // The error text stays empty even when the check fails: the client learns the reason from
        // the code and the requirement texts.
        EXPECT_EQ(m.GetMessage(InstallerMessages::kError), "");
        EXPECT_EQ(m.GetRequirementText(0), c.firstText);
        EXPECT_EQ(m.GetRequirementText(2), c.thirdText);
    }

    // Product rules that pass the check over get true on any machine.
    Clear();
    // No condition is set at this point, so true can only come from the product's own rule.
    SetProductSpecifics(std::make_unique<SkippingProduct>());
    EXPECT_TRUE(CheckSystemRequirements());
    EXPECT_EQ(GetInstallerMessages().GetErrorCode(), 0);
    EXPECT_EQ(GetInstallerMessages().GetRequirementText(0), "");
}

// Covers both separators, different letter case, trailing separators, the bare tree names and the
// root itself.
TEST_F(SystemChecksTest, SystemFoldersAreRefusedFromTheTextAlone) {
    GetInstallerLocalization().Set("CannotInstallInSystemDirectory", "Not in a system folder.");
    const char* const refused[] = {"\\SYSTEM\\x", "\\System\\Library\\Game\\",
                                   "\\system\\",  "/usr/local/games/Game/",
                                   "\\etc\\Game", "/lib64/x",
                                   "/var",        "/lib/x",
                                   "/",           "\\"};
    for (const char* path : refused) {
        // Lives for one pass only, so the layer is off the stack again before the next path and
        // before the temporary folder below is made.
        CountingLayer counting;
        const int before = CountingLayer::Count();
        const InstallerStatus s = InstallerCanInstallToPath(path);
        // An unchanged count shows that the refusal came before any request reached the file
        // layer.
        EXPECT_EQ(CountingLayer::Count(), before) << path << ": no file call";
        EXPECT_EQ(s.Severity(), kSeverityError) << path;
        EXPECT_EQ(s.Message(), "Not in a system folder.");
        EXPECT_EQ(s.Code(), kCodeNone);
    }
    // Names that only begin like a system folder are not one.
    installer_test::TempDir dir;
    // Neither "Systemic" nor a "usr" further down the path is a system tree: the name must match
    // in full and stand at the root.
    EXPECT_EQ(InstallerCanInstallToPath(dir.Path() + "/Systemic/usr/Game/").Severity(), kSeverityOk);
    // Both begin with "/lib" but go on with another letter. Only the system-folder message is
    // ruled out, as the rest of the answer depends on the machine's volume.
    for (const char* path : {"/library/Games/x", "/libraries/x"})
        EXPECT_NE(InstallerCanInstallToPath(path).Message(), "Not in a system folder.") << path;
    EXPECT_EQ(InstallerCanInstallToPath("").Severity(), kSeverityOk);
}

// The path as spelt lies in the temporary folder and passes the text check, so the refusal has to
// come from resolving the link. "Game" need not exist below the link for that.
TEST_F(SystemChecksTest, ALinkDoesNotLeadIntoASystemTree) {
    installer_test::TempDir dir;
    std::filesystem::create_directory_symlink("/usr/share", dir.File("shared"));
    GetInstallerLocalization().Set("CannotInstallInSystemDirectory", "Not in a system folder.");
    const InstallerStatus s = InstallerCanInstallToPath(dir.File("shared") + "/Game/");
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Message(), "Not in a system folder.");
}

// The root and the system trees are judged where the path leads, dots and links resolved.
TEST_F(SystemChecksTest, PathsAreJudgedWhereTheyLead) {
    installer_test::TempDir dir;
    std::filesystem::create_directory_symlink("/", dir.File("root"));
    GetInstallerLocalization().Set("CannotInstallInSystemDirectory", "Not in a system folder.");
    const struct {
        std::string path;
        bool refused;
    } cases[] = {
        {"/tmp/..", true},
        {"/.", true},
        {"/./", true},
        {"\\tmp\\..\\", true},
        {dir.File("root"), true},
        {dir.File("root") + "/", true},
        {dir.File("root") + "/usr/Game", true},
        {"/usr/.." + dir.Path() + "/Game/", false},
        {dir.Path() + "/usr/../Game/", false},
    };
    for (const auto& c : cases) {
        const InstallerStatus s = InstallerCanInstallToPath(c.path);
        // Compares the message with the one refusal meant here, so the flag says nothing about
        // other errors.
        EXPECT_EQ(s.Message() == "Not in a system folder.", c.refused) << c.path << ": " << s.Message();
    }
}

TEST_F(SystemChecksTest, TheVolumeOfTheDeepestExistingFolderIsAsked) {
    installer_test::TempDir dir;
    // The keys carry the placeholders in their names, while the text is what gets filled in with
    // the error number and the folder.
    GetInstallerLocalization().Set("Error%dOpening%s", "Error %d opening '%s'.");
    GetInstallerLocalization().Set("ContactTechSupport", "Call us.");
    GetInstallerLocalization().Set("CantInstall%sOnCaseSensitiveVolume",
                                   "%s needs a volume that ignores case.");
    GetInstallerProductData().Set("ProductName", "Morrik III");
    // Neither "new" nor "Game" is created, so the temporary folder is the deepest one that exists
    // and the one to be asked.
    const std::string path = dir.Path() + "/new/Game/";

    // A real volume of this platform is readable and never reported case-sensitive.
    EXPECT_EQ(InstallerCanInstallToPath(path).Severity(), kSeverityOk);

    // A folder that does not exist at all (relative, nothing of it on disk) cannot be asked.
    InstallerStatus s = InstallerCanInstallToPath("no-such-folder-53\\Game\\");
    EXPECT_EQ(s.Severity(), kSeverityError);
    // Error 2 is ENOENT, and the quotes are empty because no existing folder was found for the
    // relative path.
    EXPECT_EQ(s.Message(), "Error 2 opening ''. Call us. (InstallerCanInstallToPath/FSPathMakeRef)");
    EXPECT_EQ(s.Code(), kCodeNone);

    std::string asked;
    // Each of the three volume queries reports its own failure.
    const struct {
        // The query that gives `answer`; the others succeed. With an answer of 0 nothing fails,
        // and the attributes alone decide. The last row sets each bit except the case-sensitive
        // one and must still be accepted.
        CS::VolumeQuery failing;
        int answer;
        uint32_t attributes;
        const char* message;  // %s: the folder asked
    } cases[] = {
        {CS::VolumeQuery::kPathReference, EIO, 0,
         "Error 5 opening '%s'. Call us. (InstallerCanInstallToPath/FSPathMakeRef)"},
        {CS::VolumeQuery::kCatalogInfo, EACCES, 0,
         "Error 13 opening '%s'. Call us. (InstallerCanInstallToPath/FSCatalogGetInfo)"},
        {CS::VolumeQuery::kVolumeParameters, ENOTSUP, 0,
         "Error 95 opening '%s'. Call us. (InstallerCanInstallToPath/PBHGetVolParmsSync)"},
        {CS::VolumeQuery::kVolumeParameters, 0, CS::kVolumeIsCaseSensitive,
         "Morrik III needs a volume that ignores case."},
        {CS::VolumeQuery::kVolumeParameters, 0, ~CS::kVolumeIsCaseSensitive, ""},
    };
    for (const auto& c : cases) {
        std::vector<CS::VolumeQuery> queries;
        // The function refers to locals of this pass, so it must not be called after the pass. The
        // next pass replaces it, and TearDown removes the last one.
        CS::SetVolumeParametersAnswer(
            [&asked, &c, &queries](CS::VolumeQuery query, const char* folder, CS::VolumeParameters* out) {
                asked = folder;
                queries.push_back(query);
                // The output pointer may be null, so the attributes are written only where there
                // is room for them.
                if (out) out->extendedAttributes = c.attributes;
                return query == c.failing ? c.answer : 0;
            });
        s = InstallerCanInstallToPath(path);
        // The answer function is handed the existing folder with its trailing slash, not the full
        // product path.
        EXPECT_EQ(asked, dir.Path() + "/");
        // The queries run in order and stop at the first failure.
        EXPECT_EQ(queries.size(), size_t(c.failing) + 1);
        std::string expected = c.message;
        // Puts the folder that was asked into the expected text; rows without "%s" stay as they
        // are.
        if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, asked);
        EXPECT_EQ(s.Message(), expected);
        // An empty expected message stands for acceptance, so the severity follows from it.
        EXPECT_EQ(s.Severity(), expected.empty() ? kSeverityOk : kSeverityError);
        EXPECT_EQ(s.Code(), kCodeNone);
    }
}
