// The JSON object every reply of the Agent is parsed into and every reader takes: the object's
// members in document order and the list of their names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {
// The Bootstrapper's client: its names differ from the Agent's own of the same spelling.
inline namespace Client {

struct ParsedData {
    Json::Object object;
    std::vector<std::string> names;
    // The process id of the Agent that answered, as the connection knows it; -1 when unknown.
    int32_t agentPid = -1;

    void Clear() {
        object = Json::Object();
        names.clear();
        agentPid = -1;
    }
    // The name list becomes the members' names in order.
    void RebuildNames();
    // Each appends the name to the list when it is new, then sets the member.
    void SetNumber(const std::string& name, double value);
    void SetUInt(const std::string& name, uint32_t value);
    void SetBool(const std::string& name, bool value);
    void SetString(const std::string& name, const std::string& value);
};

// Parses a JSON object text into the data (cleared first); false when the text is no JSON object.
bool ParseObject(std::string_view text, ParsedData* data);

}  // namespace Client
}  // namespace Agent
