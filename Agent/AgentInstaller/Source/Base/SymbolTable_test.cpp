/*
 * Checks symbol tables from loading through expansion to writing, along with the size and name
 * formatting that draws on localized texts. Most tests fill a local table, either with Set or by
 * parsing a small XML document, and compare expanded text or the working map. The formatting and
 * product data tests use process-wide tables instead, so those have to be emptied around use.
 */
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"

using installer_test::ReadFile;
using installer_test::TempDir;

namespace {

// Only the localization table is reset here; a test that touches another shared table must clear
// it itself.
class SymbolTableTest : public ::testing::Test {
protected:
    void SetUp() override { GetInstallerLocalization().Clear(); }
    void TearDown() override { GetInstallerLocalization().Clear(); }
};

// Parses the text straight from memory. The element argument names the root the parser accepts,
// and clearFirst decides whether earlier entries are dropped.
InstallerStatus Load(SymbolTable& table, const std::string& xml, const char* element = "localization",
                     bool clearFirst = true) {
    SymbolTableParser parser(&table, element, clearFirst);
    return parser.LoadXMLFromMemory(xml.data(), xml.size());
}

}  // namespace

// Both tables get the same entries, so the expected columns differ only where a name is unknown:
// Symbols keeps the braces, while LocalizationTable shows angle brackets.
TEST_F(SymbolTableTest, ExpansionOfNamesInBraces) {
    Symbols symbols;
    LocalizationTable localized;
    for (SymbolTable* t : {static_cast<SymbolTable*>(&symbols), static_cast<SymbolTable*>(&localized)}) {
        t->Set("A", "x");
        t->Set("B", "y");
        // A name containing "{" shows that the lookup takes everything up to the first "}".
        t->Set("A{B", "z");
    }
    struct Case {
        const char* text;
        const char* symbols;
        const char* localized;
    };
    const Case cases[] = {
        {"{A}{B}", "xy", "xy"},
        {"{A{B}", "z", "z"},
        {"{Missing} text", "{Missing} text", "<Missing> text"},
        {"{}", "{}", "<>"},
        {"a{A}b{", "axb{", "axb{"},
        {"{%.1fMB}", "{%.1fMB}", "<%.1fMB>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symbols.Expand(c.text), c.symbols) << c.text;
        EXPECT_EQ(localized.Expand(c.text), c.localized) << c.text;
    }
    // If the inserted "{B}" were scanned again, the result would be "yy" instead of "{B}y".
    symbols.Set("A", "{B}");
    EXPECT_EQ(symbols.Expand("{A}{B}"), "{B}y") << "inserted text is not expanded again";
}

// "Over" has a base value to return to, whereas "New" exists in the working map alone and becomes
// unknown after the revert.
TEST_F(SymbolTableTest, RevertToBaseDropsWorkingValues) {
    Symbols table;
    table.Set("Kept", "base");
    table.Set("Over", "base");
    table.SetWorking("Over", "script");
    table.SetWorking("New", "script");
    EXPECT_EQ(table.Expand("{Over}{New}"), "scriptscript");
    table.RevertToBase();
    EXPECT_EQ(table.Expand("{Kept}{Over}{New}"), "basebase{New}");
    table.SetWorking("New", "script");
    // Repeats the check through the second name of the same operation.
    table.RestoreSetValues();
    EXPECT_EQ(table.Expand("{New}"), "{New}");
}

TEST_F(SymbolTableTest, RedMipExtractionIsOnForANonZeroNumberOfTheProductData) {
    struct Case {
        const char* value;  // null: the symbol is not defined
        bool enabled;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"", false},  {"1", true},
                          {"12", true},     {"x", false}, {"007", true}};
    for (const Case& c : cases) {
        // The product data table is shared by the process and the fixture leaves it alone, so a
        // value from the previous row would otherwise reach the undefined case.
        GetInstallerProductData().Clear();
        if (c.value) GetInstallerProductData().Set("EnableRedMipExtraction", c.value);
        EXPECT_EQ(IsRedMipExtractionEnabled(), c.enabled) << (c.value ? c.value : "<undefined>");
    }
    GetInstallerProductData().Clear();
}

// Of the entries, the second "Title" is refused with a warning, which leaves Title, Alone, Amp and
// Raw: the four counted at the end.
TEST_F(SymbolTableTest, SymbolDocumentLines) {
    Symbols table;
    // Mixes both line endings, an indented comment, a blank line, a name without a value, entities
    // and a CDATA section. Entities are decoded before the line is split, so "&amp;&lt;x&gt;#rest"
    // is stored as "&<x>".
    const std::string xml =
        "<localization>\n"
        "Title  Setup #c\r\n"
        "   # a comment line\n"
        "\n"
        "Alone\n"
        "Amp &amp;&lt;x&gt;#rest\n"
        "<![CDATA[Raw <b>]]>\n"
        "Title  Other\n"
        "</localization>";
    const InstallerStatus s = Load(table, xml);
    EXPECT_EQ(s.Severity(), kSeverityWarning);
    EXPECT_EQ(s.Code(), kCodeNone);
    EXPECT_EQ(s.Message(),
              "A symbol table contains multiple entries with the key \"Title\". (SymbolTable::ReadTable)");
    EXPECT_EQ(*table.Find("Title"), "Setup ") << "first value kept, trailing blank too";
    // A name alone on its line is defined with an empty value, which differs from a missing name,
    // for which Find returns null.
    EXPECT_EQ(*table.Find("Alone"), "");
    EXPECT_EQ(*table.Find("Amp"), "&<x>");
    EXPECT_EQ(*table.Find("Raw"), "<b>");
    EXPECT_EQ(table.Working().size(), 4u);
}

TEST_F(SymbolTableTest, ASecondDocumentWithoutClearingWarnsForEveryNameAlreadyThere) {
    Symbols table;
    ASSERT_EQ(Load(table, "<product_data>A 1\nB 2\n</product_data>", "product_data").Severity(), kSeverityOk);
    const InstallerStatus s =
        Load(table, "<product_data>A 9\nB 9\nC 3\n</product_data>", "product_data", false);
    EXPECT_EQ(s.Severity(), kSeverityWarning);
    // A and B keep 1 and 2 from the first document, and C is new, so the refused duplicates do not
    // stop later lines from loading.
    EXPECT_EQ(table.Expand("{A}{B}{C}"), "123");
    EXPECT_EQ(Load(table, "<product_data>D 4</product_data>", "product_data", true).Severity(), kSeverityOk);
    EXPECT_EQ(table.Expand("{A}{D}"), "{A}4") << "clear-first empties the table";
}

// An unknown child element makes the load an error, yet the text on both sides of it still reaches
// the table. Text inside an unknown root does not.
TEST_F(SymbolTableTest, OtherElementsAreErrors) {
    Symbols table;
    const InstallerStatus s = Load(table, "<localization>A 1\n<x/>B 2\n</localization>");
    EXPECT_EQ(s.Severity(), kSeverityError);
    EXPECT_EQ(s.Code(), kCodeGeneric);
    EXPECT_EQ(s.Message(), "Unknown element \"x\"! (SymbolTableParser::EndElement)");
    EXPECT_EQ(table.Expand("{A}{B}"), "12") << "the parse goes on after a handler error";

    Symbols other;
    EXPECT_EQ(Load(other, "<x>A 1</x>").Message(), "Unknown element \"x\"! (SymbolTableParser::EndElement)");
    EXPECT_FALSE(other.Contains("A"));

    // The start tag's own error, which the end tag's later one replaces in a whole load.
    struct StartOnly : SymbolTableParser {
        using SymbolTableParser::SymbolTableParser;
        // Calls the handler directly, because a whole load reports the end tag's message in place
        // of this one. The attribute list is a lone null terminator.
        InstallerStatus Start(const char* name) {
            const char* none[] = {nullptr};
            return StartElement(name, none);
        }
    } parser(&other, "localization", true);
    EXPECT_EQ(parser.Start("x").Message(), "Unknown element \"x\"! (SymbolTableParser::StartElement)");
    EXPECT_EQ(parser.Start("localization").Severity(), kSeverityOk);
}

TEST_F(SymbolTableTest, WriteTableEscapesAndReadsBack) {
    TempDir dir;
    const std::string path = dir.File("table.txt");
    Symbols table;
    table.Set("Name", "<&>\"");
    // Exactly as long as the name column, so it gets no padding and the single separating space
    // must still appear.
    table.Set(std::string(49, 'L').c_str(), "v");
    {
        // The inner scope destroys the writer before the file is read back.
        LineWriter writer;
        ASSERT_EQ(writer.Create(path).Severity(), kSeverityOk);
        ASSERT_EQ(table.WriteTable(writer).Severity(), kSeverityOk);
    }
    const std::string text = ReadFile(path);
    // The four letters of "Name" plus 45 blanks fill the 49 columns, and the separator follows.
    EXPECT_NE(text.find("Name" + std::string(45, ' ') + " &lt;&amp;&gt;&quot;\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string(49, 'L') + " v\r\n"), std::string::npos);

    // The written lines have no root element, so one is wrapped around them; the parser then
    // undoes the escapes and both working maps must match.
    Symbols back;
    ASSERT_EQ(Load(back, "<localization>" + text + "</localization>").Severity(), kSeverityOk);
    EXPECT_EQ(back.Working(), table.Working());
}

// The format strings themselves are localized texts looked up by key, so the test supplies them
// first.
TEST_F(SymbolTableTest, PrettySizeAndPrettyName) {
    auto& loc = GetInstallerLocalization();
    loc.Set("%.1fMB", "%.1f MB");
    loc.Set("%.1fGB", "%.1f GB");
    loc.Set("Pretty_Data", "Game data");
    struct Case {
        uint64_t bytes;
        bool dash;
        const char* expected;
    };
    // The unit changes at exactly 1,000,000,000 bytes. One byte less is still shown in MB and
    // rounds up to 1000.0. The dash flag matters for zero and leaves the larger sizes alone.
    const Case cases[] = {
        {0, true, "--"},
        {0, false, "0.0 MB"},
        {999'999'999, true, "1000.0 MB"},
        {1'000'000'000, true, "1.0 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(InstallerUtil::PrettySize(c.bytes, c.dash), c.expected) << c.bytes;
    EXPECT_EQ(InstallerUtil::PrettyName("Data"), "Game data");
    // "%%" becomes "%", while "%s" and "%n" come out as plain text, so a translation cannot make
    // the formatter read arguments that were not passed.
    loc.Set("Pretty_Odd", "100%% %s%n");
    EXPECT_EQ(InstallerUtil::PrettyName("Odd"), "100% %s%n");
    loc.Clear();
    // With the table empty, the key "%.1fMB" comes back as "<%.1fMB>" and is still used as the
    // format, so 5 bytes print as "<0.0MB>".
    EXPECT_EQ(InstallerUtil::PrettySize(5, false), "<0.0MB>") << "a missing text still shows its key";
}
