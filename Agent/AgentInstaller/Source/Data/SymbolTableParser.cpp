/*
 * Gathers the character data of one named element and has a symbol table read it as lines when the
 * element closes. StartDocument sets the table, StartElement opens the block, CharacterData adds
 * to it and EndElement hands it over.
 */
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

SymbolTableBlockParser::SymbolTableBlockParser() {
    text_.reserve(4096);
}

bool SymbolTableBlockParser::AppendText(const char* bytes, int length) {
    if (!collecting_ || !bytes || length <= 0) return false;
    text_.append(bytes, size_t(length));
    return true;
}

InstallerStatus SymbolTableBlockParser::EndBlock() {
    InstallerStatus status;
    // Without a table the collected text is dropped and the default status returned.
    if (target_) {
        LineReader reader;
        reader.Open(text_.data(), uint32_t(text_.size()));
        status = target_->ReadTable(reader);
    }
    // Cleared only after the read, since the reader was given a pointer to these bytes; a later
    // block then starts empty.
    text_.clear();
    collecting_ = false;
    return status;
}

SymbolTableParser::SymbolTableParser(SymbolTable* table, const char* element, bool clearFirst)
    : table_(table), element_(element ? element : ""), clearFirst_(clearFirst) {}

InstallerStatus SymbolTableParser::StartDocument() {
    if (clearFirst_ && table_) table_->Clear();
    SetTable(table_);
    return {};
}

InstallerStatus SymbolTableParser::StartElement(const char* name, const char**) {
    if (std::strcmp(name, element_) == 0) {
        BeginBlock();
        return {};
    }
    return InstallerStatus::Error(
        InstallerUtil::FormatLocalized("Unknown element \"%s\"! (SymbolTableParser::StartElement)", name));
}

InstallerStatus SymbolTableParser::CharacterData(const char* text, int length) {
    // expat may split one text over several calls, even inside a line, so the pieces are joined
    // here and read at the end.
    AppendText(text, length);
    return {};
}

InstallerStatus SymbolTableParser::EndElement(const char* name) {
    if (std::strcmp(name, element_) == 0) return EndBlock();
    return InstallerStatus::Error(
        InstallerUtil::FormatLocalized("Unknown element \"%s\"! (SymbolTableParser::EndElement)", name));
}

InstallerStatus SymbolTableParser::EndDocument() {
    return {};
}
