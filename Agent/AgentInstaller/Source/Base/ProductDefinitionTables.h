// The tables the installer fills from the product's definition files beside
// the main symbol table (SymbolTable.h): how each answers for a name it lacks,
// and the table of installer archive paths, whose unknown names answer "?" so
// that a template naming an absent disc is recognised and skipped.
#pragma once

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

// The archive paths of the installer initialisation ("BootstrapPath", "Bundle", "CD1" ...).
class InstallerTomeSymbolTable : public SymbolTable {
public:
    // "?".
    std::string UnknownSymbol(const std::string& name) const override;
};

InstallerTomeSymbolTable& GetInstallerTomeSymbols();
