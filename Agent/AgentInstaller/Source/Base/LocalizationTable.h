// Localisation tables: symbol tables of the user's language that render a
// missing name visibly, between angle brackets, so a missing translation
// shows in the interface and the logs.
#pragma once

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

class LocalizationTable : public SymbolTable {
public:
    // "<" + name + ">".
    std::string UnknownSymbol(const std::string& name) const override;
};

// Every installer message ("Localization.xml").
class InstallerLocalization : public LocalizationTable {};
// Page texts and product messages ("PageLocalization.xml").
class PageLocalization : public LocalizationTable {};
// Page layout values ("PageVisuals.xml", element "metrics").
class PageVisuals : public LocalizationTable {};

InstallerLocalization& GetInstallerLocalization();
PageLocalization& GetPageLocalization();
PageVisuals& GetPageVisuals();
