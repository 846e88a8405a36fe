// Loads symbol documents: XML whose one element (for example "localization")
// holds lines of "name value" in its text, into a symbol table.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"

// Collects the text of one element and reads it into a table at its end.
class SymbolTableBlockParser {
public:
    SymbolTableBlockParser();

    void SetTable(SymbolTable* table) { target_ = table; }
    void BeginBlock() { collecting_ = true; }
    // Appends only while collecting; returns whether it did.
    bool AppendText(const char* bytes, int length);
    // Reads the collected text into the table and stops collecting.
    InstallerStatus EndBlock();

private:
    SymbolTable* target_ = nullptr;
    bool collecting_ = false;
    std::string text_;
};

class SymbolTableParser : public XMLParser, private SymbolTableBlockParser {
public:
    // `element` must outlive the parser; with `clearFirst` the table is emptied when the document starts.
    SymbolTableParser(SymbolTable* table, const char* element, bool clearFirst);

protected:
    InstallerStatus StartDocument() override;
    InstallerStatus StartElement(const char* name, const char** attributes) override;
    InstallerStatus CharacterData(const char* text, int length) override;
    InstallerStatus EndElement(const char* name) override;
    InstallerStatus EndDocument() override;

private:
    SymbolTable* table_;
    const char* element_;
    bool clearFirst_;
};
