#include "Agent/Products/GameData.h"

#include <algorithm>

namespace Agent {

namespace {

void MergeInto(::Json::Object& target, const ::Json::Object& source) {
    for (const ::Json::Member& member : source) target[member.name] = member.value;
}

bool IsWanted(const std::string& name, const std::vector<std::string>& names) {
    if (name == "all" || name == "media" || name == "platform") return true;
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

::Json::Object SelectGameData(const std::vector<std::string>& names, const ::Json::Object& document) {
    ::Json::Object selected;
    if (document.Find("all") == nullptr) {
        const ::Json::Element* config = document.Find("config");
        if (config != nullptr && config->IsObject()) selected = config->AsObject();
        return selected;
    }
    for (const ::Json::Member& section : document) {
        if (!section.value.IsObject() || !IsWanted(section.name, names)) continue;
        const ::Json::Element* config = section.value.AsObject().Find("config");
        if (config != nullptr && config->IsObject()) MergeInto(selected, config->AsObject());
    }
    return selected;
}

}  // namespace Agent
