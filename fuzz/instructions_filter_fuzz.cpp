// Instruction blobs come from the publisher's servers: the filter must take any JSON document, with
// any nesting of branches, and give an object, whatever the words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Products/InstructionsFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ::Json::Element document;
    if (!::Json::Parse(std::string_view(reinterpret_cast<const char*>(data), size), document) ||
        !document.IsObject())
        return 0;
    Agent::InstructionsFilter filter({"Mac", "enUS"});
    const ::Json::Object once = filter.Filter(document.AsObject());
    // Merging a result with itself keeps every member of it.
    const ::Json::Object twice = Agent::MergeJsonObjects(once, once);
    if (twice.Size() != once.Size()) __builtin_trap();
    return 0;
}
