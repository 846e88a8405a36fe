// The install-script reader: turns "InstallerFileList.xml" into the ordered
// operation list of an InstallScript. Operation elements append one
// operation, block elements an opening and a closing one; "if", "dataset"
// and "replace" decide at reading time which elements count; "patch_archive"
// and "reuse_archive" open their archives at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"
#include "Agent/AgentInstaller/Source/Operations/ComparisonParser.h"
#include "Agent/AgentInstaller/Source/Operations/DatasetParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class FileListParser;
class InstallScript;

// What an element does at its start or end tag: a reader action, an operation to create, or
// nothing (both null).
struct ElementAction {
    using ParserAction = InstallerStatus (FileListParser::*)(const char** attributes);
    ParserAction action = nullptr;
    OperationCreator creator = nullptr;
};

// The elements the reader knows, by exact name: a table for start tags and one for end tags, filled
// together so that every element the start table accepts has an end entry.
class ElementTable {
public:
    // A name given again replaces its entries.
    void Add(const char* name, ElementAction start, ElementAction end);
    void AddOperation(const char* name, OperationCreator start, OperationCreator end = nullptr) {
        Add(name, {nullptr, start}, {nullptr, end});
    }
    const ElementAction* FindStart(const char* name) const { return start_.Find(name); }
    const ElementAction* FindEnd(const char* name) const { return end_.Find(name); }

private:
    struct Keyed {
        void Set(const char* name, ElementAction action);
        const ElementAction* Find(const char* name) const;
        KeywordTable names;
        std::vector<ElementAction> actions;
    };
    Keyed start_;
    Keyed end_;
};

// The table of every element an install script may use, built once.
const ElementTable& GetInstallElementTable();

// The reader: the XML loader with the condition and dataset parts; the element table's "if",
// "then", "else" and "dataset" entries address those parts.
class FileListParser : public XMLParser, public ComparisonParser, public DatasetParser {
public:
    explicit FileListParser(InstallScript& script, const ElementTable& table = GetInstallElementTable());

    // The reader's actions, named by the element table.
    InstallerStatus StartInstall(const char** attributes);
    InstallerStatus EndInstall(const char** attributes);
    InstallerStatus CreateSymbol(const char** attributes);
    InstallerStatus PatchArchive(const char** attributes);
    InstallerStatus ReuseArchive(const char** attributes);
    InstallerStatus SynthesizeCopyOp(const char** attributes);
    InstallerStatus SynthesizeMoveOp(const char** attributes);
    InstallerStatus Nothing(const char** attributes);

    // An enclosing "if" branch is not taken or a dataset is rejected.
    bool IsSkipping() const { return IsConditionSkipping() || !IsDatasetActive(); }

protected:
    InstallerStatus StartDocument() override { return {}; }
    InstallerStatus StartElement(const char* name, const char** attributes) override;
    InstallerStatus CharacterData(const char*, int) override { return {}; }
    InstallerStatus EndElement(const char* name) override;
    InstallerStatus EndDocument() override;
    uint32_t ReadingLine() const override { return CurrentLine(); }

private:
    InstallerStatus Dispatch(const ElementAction& action, const char** attributes);
    InstallerStatus CreateOp(OperationCreator creator, const char** attributes);

    InstallScript& script_;
    const ElementTable& table_;
    size_t firstOperation_;  // the script's size when this load began
};

// Both revert the main symbol table to its base first, so that an earlier script's "replace"
// symbols are gone. The operations read stay in the script also when the status is an error.
InstallerStatus LoadInstallScriptFromFile(const std::string& path, InstallScript& script);
InstallerStatus LoadInstallScriptFromArchive(uint64_t archive, const char* name, InstallScript& script);
InstallerStatus LoadInstallScriptFromMemory(const void* bytes, size_t length, InstallScript& script,
                                            const ElementTable& table = GetInstallElementTable());
