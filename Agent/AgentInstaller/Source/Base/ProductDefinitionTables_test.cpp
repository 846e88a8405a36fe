#include "Agent/AgentInstaller/Source/Base/ProductDefinitionTables.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/ProductTypeCode.h"

namespace {

class ProductTablesTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        GetSymbols().Clear();
        GetInstallerProductDefs().Clear();
        GetInstallerProductData().Clear();
        GetInstallerTomeSymbols().Clear();
    }
};

}  // namespace

TEST_F(ProductTablesTest, EachTableAnswersItsOwnWayForAMissingName) {
    const struct {
        const SymbolTable& table;
        const char* text;
        const char* expanded;
    } cases[] = {
        {GetInstallerProductData(), "{DisplayProductName}", "Installer"},
        {GetInstallerProductData(), "[{ProductName}]", "[]"},
        {GetInstallerProductData(), "{MacOS_SupportedOS}", ""},
        {GetInstallerProductDefs(), "{Rebaseline}", "{Rebaseline}"},
        {GetSymbols(), "{OriginalInstallPath}", "{OriginalInstallPath}"},
        {GetInstallerTomeSymbols(), "{CD3}Installer Tome.pkv", "?Installer Tome.pkv"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table.Expand(c.text), c.expanded) << c.text;

    GetInstallerProductData().Set("DisplayProductName", "Morrik III");
    GetInstallerTomeSymbols().Set("BootstrapPath", "\\Volumes\\Disc\\");
    EXPECT_EQ(GetInstallerProductData().Expand("{DisplayProductName}"), "Morrik III");
    EXPECT_EQ(GetInstallerTomeSymbols().Expand("{BootstrapPath}Installer UI.pkv"),
              "\\Volumes\\Disc\\Installer UI.pkv");
}

TEST_F(ProductTablesTest, TheTypeCodeFallsBackToTheProductCode) {
    const char* none = nullptr;
    const struct {
        const char* typeCode;  // product definitions
        const char* mainCode;  // main table
        const char* defsCode;  // product definitions
        const char* expected;
    } cases[] = {
        {"T2B", "T2", "M3", "T2B"}, {"", "T2", "M3", "T2"},  // defined but empty
        {none, "T2", "M3", "T2"},   {"", "", "M3", "M3"},    // an empty main code too
        {none, none, "M3", "M3"},   {none, none, none, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.typeCode) GetInstallerProductDefs().Set("ProductTypeCode", c.typeCode);
        if (c.mainCode) GetSymbols().Set("ProductCode", c.mainCode);
        if (c.defsCode) GetInstallerProductDefs().Set("ProductCode", c.defsCode);
        EXPECT_EQ(GetProductTypeCode(), c.expected)
            << (c.typeCode ? c.typeCode : "-") << " " << (c.mainCode ? c.mainCode : "-");
    }
}
