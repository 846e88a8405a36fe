// The issue reporter's project field files over arbitrary bytes: the list reader (both shapes) into
// a list that fills up, and the custom field names. Names stay terminated within their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Reporters/VexmoorError/Report/CasebookFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    auto field = std::make_unique<SCasebookFieldT<16>>();
    ParseFieldData(text, size, *field);
    if (field->count > field->capacity) __builtin_trap();
    for (unsigned i = 0; i < field->count; ++i)
        if (std::memchr(field->values[i].name, 0, kFieldNameSize) == nullptr) __builtin_trap();
    unsigned index = 0;
    FindDefaultField(*field, "a", index);
    SCustomCasebookFieldName names[4];
    ParseCustomFieldNames(text, size, names);
    for (const auto& name : names)
        if (std::memchr(name.name, 0, kFieldNameSize) == nullptr) __builtin_trap();
    return 0;
}
