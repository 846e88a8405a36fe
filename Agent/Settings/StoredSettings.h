// Tests set values in the Agent's settings store the way the Agent gets them: as a settings
// document. Each call replaces the stored document; values it does not name stay as they were.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "Agent/Settings/Settings.h"

namespace AgentTest {

inline void StoreSettings(std::initializer_list<std::pair<std::string, std::string>> settings) {
    std::string text = "<settings>";
    for (const auto& [name, value] : settings)
        text += "<setting name=\"" + name + "\" value=\"" + value + "\"/>";
    Agent::Settings::Instance().SetXml(text + "</settings>");
}

inline void StoreSetting(const std::string& name, int value) {
    StoreSettings({{name, std::to_string(value)}});
}

}  // namespace AgentTest
