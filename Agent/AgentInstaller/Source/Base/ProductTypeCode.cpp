#include "Agent/AgentInstaller/Source/Base/ProductTypeCode.h"

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

std::string GetProductTypeCode() {
    InstallerProductDefs& defs = GetInstallerProductDefs();
    if (const std::string* code = defs.Find("ProductTypeCode"); code && !code->empty())
        return defs.Expand("{ProductTypeCode}");
    // A main table that holds an empty "ProductCode" falls through to the definitions' own.
    const std::string code = GetSymbols().Contains("ProductCode") ? GetSymbols().Expand("{ProductCode}") : "";
    if (!code.empty()) return code;
    return defs.Contains("ProductCode") ? defs.Expand("{ProductCode}") : std::string();
}
