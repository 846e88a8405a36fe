#include "Agent/AgentInstaller/Source/Base/ProductDefinitionTables.h"

std::string InstallerProductData::UnknownSymbol(const std::string& name) const {
    return name == "DisplayProductName" ? std::string("Installer") : std::string();
}

std::string InstallerTomeSymbolTable::UnknownSymbol(const std::string&) const {
    return "?";
}

InstallerTomeSymbolTable& GetInstallerTomeSymbols() {
    static InstallerTomeSymbolTable table;
    return table;
}
