/*
 * Stores named texts in two maps and replaces names in braces with them. Lookups, expansion and
 * writing use the working map, while the base map is what a revert restores. Reading a table goes
 * through Set and so fills both maps, which lets the loaded values survive a revert. The three
 * accessors at the end hand out process-wide tables that callers share.
 */
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

#include <cstdlib>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/CheckedFormat.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

namespace {
// Declares the module once; each table then holds a use of it.
Vexmoor::Using::ScopedUse g_symbolTableModule("SymbolTable", nullptr, {"Vexmoor::Memory"});
}  // namespace

size_t SymbolNameHash::operator()(const std::string& name) const {
    uint32_t h = 2166136261u;
    // Unsigned, so bytes above 127 are not sign-extended into the upper bits of the hash.
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

SymbolTable::SymbolTable() : use_("SymbolTable"), working_(8), base_(8) {}

SymbolTable::~SymbolTable() = default;

bool SymbolTable::Contains(const char* name) const {
    return name && working_.count(name) != 0;
}

// The pointer refers into the map: adding other names leaves it valid, but removing the entry,
// clearing or reverting may not.
const std::string* SymbolTable::Find(const char* name) const {
    if (!name) return nullptr;
    auto it = working_.find(name);
    return it == working_.end() ? nullptr : &it->second;
}

void SymbolTable::Set(const char* name, const char* value) {
    if (!name) return;
    // Copied before either map changes, so the value may point into this table's own text.
    const std::string v = value ? value : "";
    base_[name] = v;
    working_[name] = v;
}

void SymbolTable::SetWorking(const char* name, const char* value) {
    if (name) working_[name] = value ? value : "";
}

void SymbolTable::RevertToBase() {
    working_ = base_;
}

void SymbolTable::Clear() {
    working_.clear();
    base_.clear();
}

// The name stays readable until the next revert, which then drops it.
void SymbolTable::RemoveBase(const char* name) {
    if (name) base_.erase(name);
}

// A name that also has a base value comes back at the next revert.
void SymbolTable::RemoveWorking(const char* name) {
    if (name) working_.erase(name);
}

std::string SymbolTable::UnknownSymbol(const std::string& name) const {
    return "{" + name + "}";
}

std::string SymbolTable::Expand(const char* text) const {
    if (!text) return {};
    std::string out(text);
    size_t search = 0;
    for (;;) {
        const size_t open = out.find('{', search);
        if (open == std::string::npos) break;
        const size_t close = out.find('}', open + 1);
        if (close == std::string::npos) break;
        // The name runs to the first "}", so an inner "{" is part of it: "{A{B}" looks up "A{B".
        const std::string name = out.substr(open + 1, close - open - 1);
        auto it = working_.find(name);
        const std::string replacement = it != working_.end() ? it->second : UnknownSymbol(name);
        out.replace(open, close - open + 1, replacement);
        // Moving past the replacement also guarantees an end: an unknown "{X}" is replaced by
        // itself and would otherwise be found forever.
        search = open + replacement.size();
    }
    return out;
}

InstallerStatus SymbolTable::ReadTable(LineReader& reader) {
    InstallerStatus result;
    while (!reader.AtEnd()) {
        reader.SkipBlanks();
        const std::string name = reader.ReadWord();
        std::string value = reader.ReadLine();
        const size_t hash = value.find('#');
        // A value therefore cannot contain "#", and blanks before the "#" stay in it.
        if (hash != std::string::npos) value.resize(hash);
        // Tested after the rest of the line was read, so skipping a blank or comment line still
        // moves the reader on.
        if (name.empty() || name[0] == '#') continue;
        if (Contains(name.c_str())) {
            result.MergeIfWorse(InstallerStatus::Warning(InstallerUtil::FormatLocalized(
                "A symbol table contains multiple entries with the key \"%1$s\". (SymbolTable::ReadTable)",
                name)));
        } else {
            Set(name.c_str(), value.c_str());
        }
    }
    return result;
}

InstallerStatus SymbolTable::WriteTable(LineWriter& writer) const {
    InstallerStatus result;
    for (const auto& [name, value] : working_) {
        std::string n = name, v = value;
        // Escaping comes before padding, so the column width counts the escaped characters.
        InstallerUtil::XMLEscape(n);
        InstallerUtil::XMLEscape(v);
        // "%-49s %s", built without a buffer limit so a long value is never cut.
        if (n.size() < 49) n.resize(49, ' ');
        // A failed write does not stop the loop; the worst status is returned.
        result.MergeIfWorse(writer.WriteLine(n + " " + v));
    }
    return result;
}

Symbols& GetSymbols() {
    static Symbols table;
    return table;
}

InstallerProductDefs& GetInstallerProductDefs() {
    static InstallerProductDefs table;
    return table;
}

InstallerProductData& GetInstallerProductData() {
    static InstallerProductData table;
    return table;
}

bool IsRedMipExtractionEnabled() {
    const InstallerProductData& data = GetInstallerProductData();
    if (!data.Contains("EnableRedMipExtraction")) return false;
    // Text that does not start with a number converts to 0 and counts as off; base 10 makes "007"
    // equal 7.
    return std::strtoul(data.Expand("{EnableRedMipExtraction}").c_str(), nullptr, 10) != 0;
}
