// Result codes: the naming rules over the built-in table, registration, the archive numbers, and
// messages from a test bundle with two localisations, as a player in Mexico meets them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Os/OsText.h"
#include "Core/Runtime/Error/ErrorOptions.h"

namespace {

// Packs four letters with the first in the top byte, so "esMX" becomes 0x65734D58. The array
// reference of five chars counts the terminator, so a literal of another length doesn't compile.
constexpr uint32_t Locale(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// Reads the name into a fresh string, so no text from an earlier case can make a comparison pass.
std::string NameOf(ResultCode code) {
    CString text;
    ErrorGetName(code, text);
    return text.Text();
}

// Gives each test a newly filled table. TearDown also resets the locale and the bundle path, since
// both outlive the table and would otherwise leak into later tests.
class ErrorTables : public testing::Test {
protected:
    void SetUp() override { ErrorTableInit(); }
    void TearDown() override {
        ErrorTableShutdown();
        ErrorSetLocaleCode(0);
        OsSetResourceBundlePath("");
    }
};

// The cases go from the most exact rule to the loosest: a name for the whole code, then the kind's
// name with the low 16 bits in decimal (0x20030018 gives 24), then plain hexadecimal as a core or
// an OS code. 0xA0010000 has bit 31 set and reads as an OS code, although bit 29 is set as in the
// core codes.
TEST_F(ErrorTables, CodesAreNamedByTheFirstRuleThatFits) {
    struct Case {
        ResultCode code;
        const char* name;
    } const cases[] = {
        {0, "e_success"},
        {0x20010000, "e_errorIdFatal"},
        {0x2001002A, "e_errorIdRepairPrompt"},
        {0x20010027, "e_errorIdHandled"},  // not a row
        {0x20010005, "e_errorKindCore(5)"},
        {0x20030017, "e_transferFailed"},
        {0x20030018, "e_errorKindFile(24)"},
        {0x20050003, "e_errorKindXML(3)"},
        {0x20080000, "e_errorKindModel(0)"},
        {0x20090001, "Core Error: 0x20090001"},
        {0x60010000, "Core Error: 0x60010000"},  // bit 30 belongs to the kind, which has no row
        {0xA0010000, "OS Error: 0xA0010000"},
        {0x00000002, "OS Error: 0x00000002"},
    };
    for (const Case& c : cases) EXPECT_EQ(NameOf(c.code), c.name) << std::hex << c.code;
    // Zero counts as a core code although it lacks bit 29, which the other core codes here have.
    EXPECT_TRUE(ErrorIsCoreCode(0));
    EXPECT_FALSE(ErrorIsCoreCode(0xA0010000));
}

TEST_F(ErrorTables, ARegisteredCodeKeepsItsFirstName) {
    // A code that already has a row reports the duplicate and keeps its name; a code known only by
    // its kind accepts a new one.
    EXPECT_EQ(ErrorRegisterName(0x2001001D, "e_other", 1), e_errorIdDuplicated);
    EXPECT_EQ(NameOf(0x2001001D), "e_errorIdParam");
    EXPECT_EQ(ErrorRegisterName(0x20050003, "e_xmlThree", 2), 0u);
    EXPECT_EQ(NameOf(0x20050003), "e_xmlThree");
    // Many rows in one bucket make the table grow; every name is still found.
    for (uint32_t i = 1; i <= 200; ++i) {
        // The shift leaves the low byte zero in all 200 codes, which run from 0x20070100 to
        // 0x2007C800.
        const std::string name = "e_many" + std::to_string(i);
        ASSERT_EQ(ErrorRegisterName(0x20070000 + (i << 8), name.c_str(), 1), 0u);
    }
    for (uint32_t i = 1; i <= 200; ++i)
        EXPECT_EQ(NameOf(0x20070000 + (i << 8)), "e_many" + std::to_string(i));
    // A built-in row must survive the growth as well.
    EXPECT_EQ(NameOf(0x20030001), "e_authUnableToAuthenticate");
}

// Uses no fixture, because it needs the state in which no table exists. The same code, 0x20010000,
// reads as its kind without the table and as its own row with it.
TEST(ErrorTablesAbsent, BeforeStartAndAfterShutdownNamesFallBackToTheirKind) {
    EXPECT_EQ(ErrorRegisterName(0x20050001, "e_early", 1), e_errorIdFatal);
    EXPECT_EQ(NameOf(0x20010000), "e_errorKindCore(0)");
    ErrorTableInit();
    EXPECT_EQ(NameOf(0x20010000), "e_errorIdFatal");
    ErrorTableShutdown();
    EXPECT_EQ(NameOf(0x2003000B), "e_errorKindFile(11)");
}

// The options live exactly as long as the error tables and answer only what is set in them.
TEST(ErrorOptions, RegisteredWithTheTablesAndReadOnlyWhileRegistered) {
    // Holds only if whatever ran before has shut the tables down, which the fixture's TearDown and
    // the other tests do.
    EXPECT_FALSE(ErrorStateInitialized());
    EXPECT_EQ(ErrorOptionVariable("nobug"), nullptr);
    EXPECT_EQ(ErrorReporterFolder(), nullptr);
    EXPECT_STREQ(ErrorOptionBugInfo(), "");

    ErrorTableInit();
    EXPECT_TRUE(ErrorStateInitialized());
    SettingLayer layer(1);
    for (const char* name : {"noprompt", "nobug", "autobug"}) {
        CVariableT<int32_t>* option = ErrorOptionVariable(name);
        ASSERT_NE(option, nullptr) << name;
        // 0x4E contains the 0x40 bit that keeps Toggle from changing the value below.
        EXPECT_EQ(option->Flags(), 0x4E | CVariable::kRegistered) << name;
        EXPECT_EQ(option->Value(), 0) << name;
        int32_t toggled = 5;
        option->Toggle(&toggled, nullptr, 0);  // flags 0x40: only reads
        EXPECT_EQ(option->Value(), 0) << name;
    }
    EXPECT_FALSE(ErrorOptionNoBug());
    EXPECT_FALSE(IsAutomatedTestRun());
    // The capitals differ from the registered "nobug" on purpose: the lookup ignores case.
    ErrorOptionVariable("NoBug")->SetValue(1, &layer, 0);
    // Two rather than one shows that the run counts as automated for a value other than 1.
    ErrorOptionVariable("autobug")->SetValue(2, &layer, 0);
    ErrorOptionBugInfoVariable()->SetValue(CString("seen on level 3"), &layer, 0);
    EXPECT_TRUE(ErrorOptionNoBug());
    EXPECT_TRUE(IsAutomatedTestRun());
    EXPECT_STREQ(ErrorOptionBugInfo(), "seen on level 3");
    // While the tables live the folder is an empty path; before the start it was a null pointer.
    // Callers have to tell the two apart.
    ASSERT_NE(ErrorReporterFolder(), nullptr);
    EXPECT_EQ(ErrorReporterFolder()->Length(), 0);
    EXPECT_EQ(ErrorCurrentPath()->Length(), 0);

    ErrorTableShutdown();
    EXPECT_FALSE(ErrorStateInitialized());
    EXPECT_FALSE(ErrorOptionNoBug());
    EXPECT_FALSE(IsAutomatedTestRun());
    EXPECT_STREQ(ErrorOptionBugInfo(), "");
    EXPECT_EQ(ErrorOptionVariable("autobug"), nullptr);
    // A second start begins from the defaults again.
    ErrorTableInit();
    EXPECT_FALSE(IsAutomatedTestRun());
    ErrorTableShutdown();
}

// Several numbers may share one code, as 2 and 111 do. Zero is not success here but maps to
// 0x20030011, and 110 and 3 end at the fatal code 0x20010000.
TEST(ErrorArchive, ArchiveNumbersMapToCoreCodes) {
    const std::pair<uint32_t, ResultCode> cases[] = {
        {0, 0x20030011},   {2, 0x2003000B},    {111, 0x2003000B},  {6, 0x20030010},   {15, 0x2003000F},
        {38, 0x2003000C},  {87, 0x2001001D},   {103, 0x20030015},  {104, 0x2003000D}, {105, 0x20030014},
        {106, 0x2003000E}, {107, 0x20030013},  {108, 0x20030012},  {109, 0x20030003}, {131, 0x20030006},
        {161, 0x20030005}, {1006, 0x20030008}, {1244, 0x20030001}, {110, 0x20010000}, {3, 0x20010000},
    };
    for (const auto& [number, code] : cases) EXPECT_EQ(ErrorFromArchiveError(number), code) << number;
}

// "<root>/Test.app" with English and Latin American Spanish messages.
std::string MakeTwoLanguageBundle() {
    // mkdtemp writes the final letters over the X's in place, so it needs a buffer that can be
    // changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "errtext-XXXXXX").string();
    const std::string bundle = std::string(mkdtemp(pattern.data())) + "/Test.app";
    const std::string resources = bundle + "/Contents/Resources/";
    EXPECT_EQ(system(("mkdir -p '" + resources + "en.lproj' '" + resources + "es-419.lproj'").c_str()), 0);
    // The file starts with a byte order mark, carries a trailing note and ends its lines with CR
    // LF. None of these may show up in the key or the message.
    std::ofstream(resources + "en.lproj/AppErrors.txt", std::ios::binary)
        << "\xEF\xBB\xBF"
           "e_fileNotFound=File missing // note\r\ne_errorIdHandled=Already handled\r\n";
    // The key is in lower case, so the Spanish message is found only if keys are matched without
    // regard to case.
    std::ofstream(resources + "es-419.lproj/AppErrors.txt", std::ios::binary)
        << "e_filenotfound=Falta el archivo\n";
    return bundle;
}

// A known locale whose folder or message is missing doesn't fall back to English: the result is
// e_errorIdNotFound and the text is the code's name. Only an unknown locale reads the English
// file.
TEST_F(ErrorTables, MessagesComeFromTheLocalisationOfTheLocaleCode) {
    OsSetResourceBundlePath(MakeTwoLanguageBundle());
    struct Case {
        uint32_t locale;
        ResultCode code;
        ResultCode result;
        const char* text;
    } const cases[] = {
        {Locale("esMX"), 0x2003000B, 0, "Falta el archivo"},
        {Locale("enUS"), 0x2003000B, 0, "File missing"},
        {Locale("xxYY"), 0x2003000B, 0, "File missing"},  // unknown codes read English
        {Locale("enUS"), 0x20010027, 0, "Already handled"},
        {Locale("enUS"), 0x2003000D, e_errorIdNotFound, "e_fileIOError"},
        {Locale("esMX"), 0x20010027, e_errorIdNotFound, "e_errorIdHandled"},
        {Locale("frFR"), 0x2003000B, e_errorIdNotFound, "e_fileNotFound"},  // no French folder
    };
    for (const Case& c : cases) {
        ErrorSetLocaleCode(c.locale);
        // The old text and the 7 must both be overwritten, also when no message is found.
        CString text("left over");
        int32_t attribute = 7;
        EXPECT_EQ(ErrorGetText(c.code, text, &attribute), c.result) << c.text;
        EXPECT_STREQ(text.Text(), c.text);
        EXPECT_EQ(attribute, 1);
    }
    CString host;
    // An OS code gets its text from the system's error number, without the bundle, and the
    // attribute pointer may be null.
    EXPECT_EQ(ErrorGetText(2, host, nullptr), 0u);
    EXPECT_STREQ(host.Text(), "ENOENT - No such file or directory - (2)");
}

}  // namespace
