/*
 * Looks for the product type code in three places in turn and returns an empty string when none
 * has it.
 */
#include "Agent/AgentInstaller/Source/ProductTypeCode.h"

#include "Agent/AgentInstaller/Source/SymbolTable.h"

std::string GetProductTypeCode() {
    InstallerProductDefs& defs = GetInstallerProductDefs();
    // Only here does an empty value count as missing.
    if (const std::string* code = defs.Find("ProductTypeCode"); code && !code->empty()) return *code;
    if (const std::string* code = GetSymbols().Find("ProductCode")) return *code;
    if (const std::string* code = defs.Find("ProductCode")) return *code;
    return {};
}
