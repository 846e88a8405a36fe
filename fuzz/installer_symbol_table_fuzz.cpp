// Symbol documents ("Localization.xml", "ProductData.xml") come with each product's installer
// data; their values are then used as message templates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/CheckedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Symbols table;
    SymbolTableParser parser(&table, "localization", true);
    const InstallerStatus status = parser.LoadXMLFromMemory(data, size);
    if (status.Severity() < kSeverityOk || status.Severity() > kSeverityError) __builtin_trap();
    for (const auto& [name, value] : table.Working()) {
        // Names are single words, never comments; values end before a comment or line break.
        if (name.empty() || name[0] == '#') __builtin_trap();
        if (name.find_first_of(" \t\r\n\v\f", 0) != std::string::npos) __builtin_trap();
        if (value.find_first_of("#\r\n") != std::string::npos) __builtin_trap();
        // Every value as a template: only matching conversions may be filled, within the limit.
        const std::string text = CheckedFormat(value, {name, 7, 2.5});
        if (text.size() > kFormatLimit) __builtin_trap();
        table.Expand(value);
    }
    return 0;
}
