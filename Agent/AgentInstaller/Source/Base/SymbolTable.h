// Symbol tables: names mapped to texts, and the expansion of names in braces
// ("{InstallSuccessful}") inside texts. A table keeps a base map (values
// given with Set) and a working map (what lookups read); reverting copies the
// base over the working map. Subclasses change only the answer for names the
// table lacks. Tables take no lock.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "System/Module/Module.h"

class LineReader;
class LineWriter;

// 32-bit FNV-1a over the name's bytes.
struct SymbolNameHash {
    size_t operator()(const std::string& name) const;
};

class SymbolTable {
public:
    using Map = std::unordered_map<std::string, std::string, SymbolNameHash>;

    SymbolTable();
    virtual ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // True when the working map holds the name.
    bool Contains(const char* name) const;
    // The working-map value, or null.
    const std::string* Find(const char* name) const;
    // Into both maps.
    void Set(const char* name, const char* value);
    // Into the working map only: gone at the next RevertToBase.
    void SetWorking(const char* name, const char* value);
    void RevertToBase();
    // The same, as the script readers name it: only the values given through Set stay.
    void RestoreSetValues() { RevertToBase(); }
    void Clear();
    void RemoveBase(const char* name);
    void RemoveWorking(const char* name);

    // The replacement of a name the working map lacks: "{" + name + "}".
    virtual std::string UnknownSymbol(const std::string& name) const;
    // Every "{name}" replaced, left to right; inserted text is not scanned
    // again; a "{" without a later "}" ends the expansion. The text ends at its first NUL.
    std::string Expand(const char* text) const;
    std::string Expand(const std::string& text) const { return Expand(text.c_str()); }

    // Reads "name value # comment" lines; a name already present warns and keeps its first value.
    InstallerStatus ReadTable(LineReader& reader);
    // One "%-49s %s" line per working entry, XML-escaped, CR LF ended.
    InstallerStatus WriteTable(LineWriter& writer) const;

    const Map& Working() const { return working_; }

private:
    Vexmoor::Using::ScopedUse use_;
    Map working_;
    Map base_;
};

// The install script's main table: unknown names stay as written.
class Symbols : public SymbolTable {};
// The product definition and product data tables, filled at installer start-up.
class InstallerProductDefs : public SymbolTable {};
class InstallerProductData : public SymbolTable {
public:
    // "Installer" for "DisplayProductName" (messages still name something), else the empty text.
    std::string UnknownSymbol(const std::string& name) const override;
};

Symbols& GetSymbols();
InstallerProductDefs& GetInstallerProductDefs();
InstallerProductData& GetInstallerProductData();
// Whether the product data's "{EnableRedMipExtraction}" is a non-zero number; false when undefined.
bool IsRedMipExtractionEnabled();
