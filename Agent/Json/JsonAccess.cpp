#include "Agent/Json/JsonAccess.h"

#include "Agent/Log/AgentLog.h"

namespace Agent {

bool ParseJsonText(::Json::Element& out, const std::string& text) {
    if (text.empty()) return false;
    ::Json::ParseError error;
    try {
        if (::Json::Parse(text, out, &error)) return true;
    } catch (...) {
        LogOut(kAgentErrorsLog, "JSON Parser failed to parse\n");
        return false;
    }
    LogOut(kAgentErrorsLog, "JSON Parser failed to parse \" %s \" at line %d, offset %d\n",
           error.message.c_str(), error.line + 1, error.offset + 1);
    return false;
}

JsonDocument::JsonDocument(const std::string& text) {
    ::Json::Element element;
    if (ParseJsonText(element, text) && element.IsObject()) {
        root_ = element.AsObject();
        parsed_ = true;
    }
}

namespace Json {

bool GetBool(const ::Json::Object& object, const char* name, bool* out) {
    const ::Json::Element* member = object.Find(name);
    if (member == nullptr || !member->IsBoolean()) return false;
    *out = member->AsBoolean();
    return true;
}

bool GetUInt(const ::Json::Object& object, const char* name, uint32_t* out) {
    const ::Json::Element* member = object.Find(name);
    if (member == nullptr || !member->IsNumber()) return false;
    double value = member->AsNumber();
    if (!(value > 0)) value = 0;  // NaN too
    if (value > 4294967295.0) value = 4294967295.0;
    *out = uint32_t(value);
    return true;
}

bool GetString(const ::Json::Object& object, const char* name, std::string* out) {
    const ::Json::Element* member = object.Find(name);
    if (member == nullptr || !member->IsString()) return false;
    *out = member->AsString();
    return true;
}

bool GetArray(const ::Json::Object& object, const char* name, ::Json::Array* out) {
    const ::Json::Element* member = object.Find(name);
    if (member == nullptr || !member->IsArray()) return false;
    *out = member->AsArray();
    return true;
}

bool GetKeyValueFlags(const ::Json::Object& object, const char* name, KeyValueFlags* out) {
    const ::Json::Element* member = object.Find(name);
    if (member == nullptr || !member->IsObject()) return false;
    const ::Json::Object& record = member->AsObject();
    return GetString(record, "key", &out->key) && GetString(record, "value", &out->value) &&
           GetUInt(record, "flags", &out->flags);
}

bool AsString(const ::Json::Element& element, std::string* out) {
    if (!element.IsString()) return false;
    *out = element.AsString();
    return true;
}

}  // namespace Json

}  // namespace Agent
