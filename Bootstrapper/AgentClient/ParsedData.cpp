/*
 * Fills and edits the JSON object that replies are parsed into, keeping the list of member names
 * in step with the object's members. Each setter updates both.
 */
#include "Bootstrapper/AgentClient/ParsedData.h"

#include <algorithm>

namespace Agent {
inline namespace Client {

namespace {

// A name already listed keeps its place, so setting a member twice does not list it twice.
void AddName(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

void ParsedData::RebuildNames() {
    names.clear();
    for (const Json::Member& member : object) names.push_back(member.name);
}

void ParsedData::SetNumber(const std::string& name, double value) {
    AddName(names, name);
    object[name] = Json::Element(value);
}
void ParsedData::SetUInt(const std::string& name, uint32_t value) {
    AddName(names, name);
    // A double holds every 32-bit value exactly.
    object[name] = Json::Element(double(value));
}
void ParsedData::SetBool(const std::string& name, bool value) {
    AddName(names, name);
    object[name] = Json::Element(value);
}
void ParsedData::SetString(const std::string& name, const std::string& value) {
    AddName(names, name);
    object[name] = Json::Element(value);
}

// A failed parse still leaves the data cleared, with agentPid back at -1.
bool ParseObject(std::string_view text, ParsedData* data) {
    data->Clear();
    Json::Element parsed;
    if (!Json::Parse(text, parsed) || !parsed.IsObject()) return false;
    data->object = parsed.AsObject();
    data->RebuildNames();
    return true;
}

}  // namespace Client
}  // namespace Agent
