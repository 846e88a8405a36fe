// The Agent's JSON access: parsing with its standard error report, the parsed-document holder,
// and typed getters that never throw and leave their output alone unless the member exists with
// the right type. Members are found by exact name, the first of that name.
#pragma once

#include <cstdint>
#include <string>

#include "Shared/Json/Json.h"

namespace Agent {

// False for an empty text (no report) and for text that is not JSON, which is reported as
// "JSON Parser failed to parse \" %s \" at line %d, offset %d\n" (one-based) to the errors log.
bool ParseJsonText(::Json::Element& out, const std::string& text);

class JsonDocument {
public:
    JsonDocument() = default;
    // Parses the text; a text that is no JSON object leaves the document invalid.
    explicit JsonDocument(const std::string& text);

    ::Json::Object& Root() { return root_; }
    const ::Json::Object& Root() const { return root_; }
    bool IsValid() const { return parsed_; }

private:
    ::Json::Object root_;
    bool parsed_ = false;
};

namespace Json {

struct KeyValueFlags {
    std::string key;
    std::string value;
    uint32_t flags = 0;
};

bool GetBool(const ::Json::Object& object, const char* name, bool* out);
// The number limited to 0 .. 4294967295, then truncated.
bool GetUInt(const ::Json::Object& object, const char* name, uint32_t* out);
bool GetString(const ::Json::Object& object, const char* name, std::string* out);
bool GetArray(const ::Json::Object& object, const char* name, ::Json::Array* out);
// An object member with the strings "key" and "value" and the number "flags"; true when all read.
bool GetKeyValueFlags(const ::Json::Object& object, const char* name, KeyValueFlags* out);
bool AsString(const ::Json::Element& element, std::string* out);

}  // namespace Json

}  // namespace Agent
