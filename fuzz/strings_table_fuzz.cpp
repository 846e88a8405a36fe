// Fuzzes the reader of localised string tables on arbitrary bytes: it may refuse, never fail, and a
// refused table is left empty.
#include <cstddef>
#include <cstdint>

#include "Platform/Foundation/StringsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Vexmoor::Platform::Foundation::StringsTable table;
    if (!Vexmoor::Platform::Foundation::ParseStringsTable(data, size, &table) && !table.empty())
        __builtin_trap();
    return 0;
}
