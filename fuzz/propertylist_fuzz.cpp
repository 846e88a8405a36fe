// Property lists come from bundles and from files other processes wrote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Platform::Foundation;
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    if (auto plist = ParsePropertyList(xml)) {
        // What the writer makes of a parsed list must parse back to the same list.
        const std::string text = WritePropertyList(*plist);
        auto again = ParsePropertyList(text);
        if (!again || WritePropertyList(*again) != text) __builtin_trap();
    }
    return 0;
}
