/*
 * Builds store and removal operations from attribute lists and calls their stages directly, then
 * compares the registry emulation, the preference files and the queued uninstall lines with what
 * is expected. Validate fills the list of pending lines in the shared installer state, and
 * Postflight stores or clears the value. Registry::Flush comes before a preference file is read,
 * because a stored value need not be on disk until then. Several tests go straight to Postflight,
 * which works without a Validate before it but then queues nothing.
 */
#include "Agent/AgentInstaller/Source/Operations/RegistryOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "System/Prefs/Registry.h"

namespace {

using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;
namespace Registry = Vexmoor::Registry;

class RegistryOperations : public script_test::ScriptTest {
protected:
    // The base fixture's set-up runs first, so the folders and target path set here are the ones
    // the test sees.
    void SetUp() override {
        ScriptTest::SetUp();
        // Preference files go into the temporary directory, so no test touches the real ones of
        // the user or the machine.
        Registry::SetFolders(dir_.File("prefs"), dir_.File("shared"));
        ::mkdir(dir_.File("target").c_str(), 0755);
        // The trailing slash matters: the target path and a file name are put together without
        // adding a separator, as TargetPathJoinsTheFolderAsWritten shows.
        GetInstallerState().targetPath = InstallerUtil::ToInstallerPath(dir_.File("target") + "/");
    }
    // The flush comes before the folders are reset, so values still waiting are written to the
    // temporary directory and not elsewhere. The directory itself still exists here, since dir_ is
    // destroyed only after TearDown.
    void TearDown() override {
        Registry::Flush();
        Registry::SetFolders("", "");
        ScriptTest::TearDown();
    }

    // Builds an operation the way a script element would, from alternating names and values. The
    // caller gets the operation even when Create reports an error, which lets a test go on to
    // validate one with a refused attribute; pass `created` to see that status.
    template <class T>
    std::unique_ptr<T> Make(std::vector<const char*> attributes, InstallerStatus* created = nullptr) {
        // The attribute list ends at a null pointer, so callers leave it out of their own lists.
        attributes.push_back(nullptr);
        FileOperation* op = nullptr;
        const InstallerStatus s = T::Create(&op, attributes.data());
        if (created) *created = s;
        // Create hands out a base pointer that the caller owns. The cast is sound because
        // T::Create makes a T.
        return std::unique_ptr<T>(static_cast<T*>(op));
    }

    // Returns the live list, not a copy, so a later Validate shows through the same reference.
    const std::vector<std::string>& Pending() { return GetInstallerState().uninstallEntries; }

    TempDir dir_;
};

// Follows one value through all stages. "user" becomes flags 1 both in the queued line and in the
// lookup, and the first key component, A, picks the file com.vexmoor.A.prefs while the whole path
// A\B\V is written inside it.
TEST_F(RegistryOperations, DwordQueuesItsRemovalAndIsStoredInPostflight) {
    InstallerStatus created;
    auto op = Make<CreateRegistryKey>({"where", "user", "key_name", "A\\B", "value_name", "V", "dword", "12"},
                                      &created);
    EXPECT_EQ(created.Severity(), kSeverityOk);
    ASSERT_EQ(op->Validate().Severity(), kSeverityOk);
    ASSERT_EQ(Pending(),
              std::vector<std::string>{"<remove_registry_key key=\"A\\B\" value=\"V\" flags=\"1\" />"});
    int32_t value = 0;
    EXPECT_FALSE(Registry::GetInt("A\\B", "V", 1, &value)) << "nothing is stored before postflight";

    EXPECT_EQ(op->Execute().Severity(), kSeverityOk);
    ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
    Registry::Flush();
    EXPECT_EQ(ReadFile(dir_.File("prefs/com.vexmoor.A.prefs")), "#Current User\\A\\B\\V\n12\n");
    ASSERT_TRUE(Registry::GetInt("A\\B", "V", 1, &value));
    EXPECT_EQ(value, 12);

    // Each validating run queues the line again.
    ASSERT_EQ(op->Validate().Severity(), kSeverityOk);
    EXPECT_EQ(Pending().size(), 2u);
}

// Escaping belongs to the XML line alone: & becomes &amp;amp; there, while the value is stored and
// found under the raw key and value names. The backslash between key components is not escaped.
TEST_F(RegistryOperations, SpecialCharactersAreEscapedInTheLineOnly) {
    auto op = Make<CreateRegistryKey>(
        {"where", "user", "key_name", "Q&A\\<k>", "value_name", "say \"hi\"", "string", "x&y"});
    ASSERT_EQ(op->Validate().Severity(), kSeverityOk);
    EXPECT_EQ(Pending().back(),
              "<remove_registry_key key=\"Q&amp;A\\&lt;k&gt;\" value=\"say &quot;hi&quot;\" flags=\"1\" />");
    ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
    Registry::Flush();
    char text[64] = {};
    ASSERT_TRUE(Registry::GetString("Q&A\\<k>", "say \"hi\"", 1, text, sizeof text));
    EXPECT_STREQ(text, "x&y");
}

// Both kinds may be given on one element. For "a" the dword comes last, so the number 5 is stored;
// for "b" the string comes last, so the text is.
TEST_F(RegistryOperations, TheLastValueAttributeDecidesTheKind) {
    auto dword = Make<CreateRegistryKey>(
        {"where", "user", "key_name", "K", "value_name", "a", "string", "text", "dword", "5"});
    auto string = Make<CreateRegistryKey>(
        {"where", "user", "key_name", "K", "value_name", "b", "dword", "5", "string", "text"});
    auto notNumber =
        Make<CreateRegistryKey>({"where", "user", "key_name", "K", "value_name", "c", "dword", "x"});
    // A dword that is not a number is no error: "x" is stored as 0, which the last lookup below
    // tells apart from its starting value of 5.
    for (auto* op : {dword.get(), string.get(), notNumber.get()}) ASSERT_EQ(op->Postflight().Severity(), 0);
    int32_t number = -1;
    char text[16] = {};
    EXPECT_TRUE(Registry::GetInt("K", "a", 1, &number));
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(Registry::GetString("K", "b", 1, text, sizeof text));
    EXPECT_STREQ(text, "text");
    EXPECT_TRUE(Registry::GetInt("K", "c", 1, &number));
    EXPECT_EQ(number, 0);
}

// The same key name R lands in a different folder for each destination, so the three stored values
// do not meet in one file.
TEST_F(RegistryOperations, DestinationsReachTheirFolders) {
    const struct {
        const char* where;
        const char* file;
    } cases[] = {
        {"user", "prefs/com.vexmoor.R.prefs"},
        {"orvalis", "shared/Orvalis/com.vexmoor.R.prefs"},
        {"machine", "shared/Vexmoor/com.vexmoor.R.prefs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        auto op =
            Make<CreateRegistryKey>({"where", c.where, "key_name", "R", "value_name", "v", "dword", "3"});
        ASSERT_EQ(op->Validate().Severity(), kSeverityOk);
        ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
        Registry::Flush();
        // The line feeds on both sides make this match a whole line, so a value such as 13 would
        // not pass for 3.
        EXPECT_NE(ReadFile(dir_.File(c.file)).find("\n3\n"), std::string::npos);
    }
    // The queued lines pile up over the loop in case order: index 0 is "user", 1 is "orvalis" with
    // flags 2, and 2 is "machine" with flags 4.
    EXPECT_EQ(Pending()[1], "<remove_registry_key key=\"R\" value=\"v\" flags=\"2\" />");
    EXPECT_EQ(Pending()[2], "<remove_registry_key key=\"R\" value=\"v\" flags=\"4\" />");

    InstallerStatus created;
    // Matching is exact, so the capital M is refused at creation. The flags then stay at 0, and
    // Validate refuses the same operation for lacking a destination.
    auto capital = Make<CreateRegistryKey>(
        {"where", "Machine", "key_name", "R", "value_name", "v", "dword", "3"}, &created);
    EXPECT_EQ(created.Severity(), kSeverityError);
    EXPECT_EQ(created.Code(), kCodeGeneric);
    EXPECT_EQ(created.Message(),
              "Unknown registry key destination \"Machine\"! ContactTechSupport "
              "(CreateRegistryKey::SetRegistryDestination)");
    EXPECT_EQ(capital->Validate().Message(),
              "Registry key flags left unspecified. ContactTechSupport (CreateRegistryKey::Validate)");
}

// The first four cases each leave out one required part, the next three name a first component
// that cannot be a file name, and the last is accepted. In that one only "A..B" has to serve as a
// file name; the ".." and the slash come in later components, where they do no harm.
TEST_F(RegistryOperations, ValidationRefusesIncompleteAndUnsafeKeys) {
    const struct {
        std::vector<const char*> attributes;
        const char* message;  // empty: valid
    } cases[] = {
        {{"key_name", "K", "value_name", "v", "dword", "1"},
         "Registry key flags left unspecified. ContactTechSupport (CreateRegistryKey::Validate)"},
        {{"where", "user", "key_name", "K", "value_name", "v"},
         "Registry key type left unspecified. ContactTechSupport (CreateRegistryKey::Validate)"},
        {{"where", "user", "value_name", "v", "dword", "1"},
         "Registry key name left unspecified. ContactTechSupport (CreateRegistryKey::Validate)"},
        {{"where", "user", "key_name", "K", "dword", "1"},
         "Registry value name left unspecified. ContactTechSupport (CreateRegistryKey::Validate)"},
        {{"where", "user", "key_name", "../../Escape\\K", "value_name", "v", "dword", "1"},
         "Registry key name \"../../Escape\\K\" does not name a preference file. ContactTechSupport "
         "(CreateRegistryKey::Validate)"},
        {{"where", "user", "key_name", "a/b", "value_name", "v", "dword", "1"},
         "Registry key name \"a/b\" does not name a preference file. ContactTechSupport "
         "(CreateRegistryKey::Validate)"},
        {{"where", "user", "key_name", "..", "value_name", "v", "dword", "1"},
         "Registry key name \"..\" does not name a preference file. ContactTechSupport "
         "(CreateRegistryKey::Validate)"},
        {{"where", "user", "key_name", "A..B\\..\\c/d", "value_name", "v", "dword", "1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Cleared for each case so that the count below is that of this case alone: a refused key
        // queues no line, an accepted one exactly one.
        GetInstallerState().uninstallEntries.clear();
        const InstallerStatus s = Make<CreateRegistryKey>(c.attributes)->Validate();
        EXPECT_EQ(s.Message(), c.message);
        EXPECT_EQ(s.Severity(), *c.message ? kSeverityError : kSeverityOk);
        EXPECT_EQ(Pending().size(), *c.message ? 0u : 1u);
    }
    // A NUL byte brought in by a symbol is refused as well.
    auto nul = Make<CreateRegistryKey>({"where", "user", "value_name", "v", "dword", "1"});
    // The explicit length keeps all four characters. Without it the string would end at the NUL
    // and be just "A", a valid name. The field is set directly because an attribute value is a C
    // string and cannot carry a NUL.
    nul->keyName = std::string("A\0/x", 4);
    EXPECT_EQ(nul->Validate().Severity(), kSeverityError);
    // The removal applies the same rule to its key, so a line in an uninstall script cannot reach
    // outside the preference folder either.
    auto removal = Make<RemoveRegistryKey>({"key", "../x", "value", "v", "flags", "1"});
    EXPECT_EQ(removal->Validate().Severity(), kSeverityError);
}

// The folder and the name are joined exactly as they stand. With "target/" the stored text ends in
// target/Game.app; with "target" it ends in targetGame.app.
TEST_F(RegistryOperations, TargetPathJoinsTheFolderAsWritten) {
    auto op = Make<CreateRegistryKey>(
        {"where", "user", "key_name", "P", "value_name", "joined", "target_path", "Game.app"});
    ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
    // The same folder as in SetUp, but without its trailing slash.
    GetInstallerState().targetPath = InstallerUtil::ToInstallerPath(dir_.File("target"));
    auto runTogether = Make<CreateRegistryKey>(
        {"where", "user", "key_name", "P", "value_name", "together", "target_path", "Game.app"});
    ASSERT_EQ(runTogether->Postflight().Severity(), kSeverityOk);
    char text[1024] = {};
    ASSERT_TRUE(Registry::GetString("P", "joined", 1, text, sizeof text));
    EXPECT_EQ(std::string(text), dir_.File("target/Game.app"));
    ASSERT_TRUE(Registry::GetString("P", "together", 1, text, sizeof text));
    EXPECT_EQ(std::string(text), dir_.File("targetGame.app"));
}

TEST_F(RegistryOperations, TargetAliasReadsBackAsThePath) {
    // The alias needs a file that exists, as the missing one further down shows.
    WriteFile(dir_.File("target/Game.app"), "x");
    auto op = Make<CreateRegistryKey>(
        {"where", "machine", "key_name", "Game", "value_name", "InstallPath", "target_alias", "Game.app"});
    ASSERT_EQ(op->Validate().Severity(), kSeverityOk);
    ASSERT_EQ(op->Postflight().Severity(), kSeverityOk);
    Registry::Flush();
    char path[1024] = {};
    ASSERT_TRUE(Registry::GetAliasPath("Game", "InstallPath", 4, path, sizeof path));
    EXPECT_EQ(std::string(path), dir_.File("target/Game.app"));

    // A file that cannot be aliased does not stop the install: the result is a warning without an
    // error code, and its message names the MakeAlias step.
    auto missing = Make<CreateRegistryKey>(
        {"where", "user", "key_name", "Game", "value_name", "Gone", "target_alias", "Missing.app"});
    const InstallerStatus warned = missing->Postflight();
    EXPECT_EQ(warned.Severity(), kSeverityWarning);
    EXPECT_EQ(warned.Code(), kCodeNone);
    EXPECT_NE(warned.Message().find("(CreateRegistryKey::Postflight/MakeAlias)"), std::string::npos);
}

// Clearing a value that is not there counts as success, even when the element is not marked
// optional.
TEST_F(RegistryOperations, RemovalClearsAndAcceptsAbsentValues) {
    ASSERT_TRUE(Registry::SetInt("Game", "Count", 1, 9));
    // Puts the value on disk first, so that the removal has to undo something already written.
    Registry::Flush();
    // The first round clears the stored 9, and the second finds nothing left and must still be ok.
    // The casts give both items one type, without which the list's type could not be deduced. "0"
    // and a missing attribute both leave `optional` false.
    for (const char* optional : {static_cast<const char*>("0"), static_cast<const char*>(nullptr)}) {
        std::vector<const char*> attributes{"key", "Game", "value", "Count", "flags", "1"};
        if (optional) attributes.insert(attributes.end(), {"optional", optional});
        auto op = Make<RemoveRegistryKey>(attributes);
        EXPECT_EQ(op->Validate().Severity(), kSeverityOk);
        EXPECT_EQ(op->Postflight().Severity(), kSeverityOk);
        EXPECT_FALSE(op->optional);
    }
    Registry::Flush();
    int32_t value = 0;
    EXPECT_FALSE(Registry::GetInt("Game", "Count", 1, &value)) << "a value stored by an earlier run is gone";
    // Count was the file's only value, so the preference file itself disappears with it.
    EXPECT_FALSE(std::ifstream(dir_.File("prefs/com.vexmoor.Game.prefs")).good());
    EXPECT_EQ(
        Make<RemoveRegistryKey>({"key", "Never", "value", "Stored", "flags", "4"})->Postflight().Severity(),
        kSeverityOk);
    EXPECT_TRUE(Pending().empty()) << "a removal queues no line";

    // Each of these leaves out just one attribute, so the message names that attribute whatever
    // the order of the checks.
    EXPECT_EQ(Make<RemoveRegistryKey>({"key", "K", "value", "v"})->Validate().Message(),
              "Registry key flags left unspecified. ContactTechSupport (RemoveRegistryKey::Validate)");
    EXPECT_EQ(Make<RemoveRegistryKey>({"flags", "1", "value", "v"})->Validate().Message(),
              "Registry key name left unspecified. ContactTechSupport (RemoveRegistryKey::Validate)");
    EXPECT_EQ(Make<RemoveRegistryKey>({"flags", "1", "key", "K"})->Validate().Message(),
              "Registry value name left unspecified. ContactTechSupport (RemoveRegistryKey::Validate)");
}

}  // namespace
