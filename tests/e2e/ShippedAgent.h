// The shipped Agent program in a layout of the test's own, started with an empty product tree, as
// the end-to-end tests that drive it through its HTTP interface against the stand-in start it.
#pragma once

#include <fstream>
#include <initializer_list>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/ProductAgent.h"

namespace EndToEnd {

// A boolean member of a status answer; false when it is missing or of another type.
inline bool Flag(const Json::Element& status, const char* name) {
    const Json::Element* value = AgentTest::Path(status, {name});
    return value != nullptr && value->IsBoolean() && value->AsBoolean();
}
// A number member of a status answer; -1 when it is missing or of another type.
inline double Number(const Json::Element& status, const char* name) {
    const Json::Element* value = AgentTest::Path(status, {name});
    return value != nullptr && value->IsNumber() ? value->AsNumber() : -1.0;
}

class ShippedAgentTest : public AgentTest::ProductAgentTest {
protected:
    ShippedAgentTest() : ProductAgentTest(AGENT_BUNDLE_PATH "/Contents/MacOS/Agent") {}

    // The Agent with an empty product tree, its download engine on a port of its own.
    void StartAgent() {
        const std::string settings =
            R"(<config><setting name="ListenPortMin" value="0"/><setting name="ListenPortMax" value="0"/></config>)";
        std::ofstream(layout_.Root() / "agent.db")
            << R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )"
            << AgentTest::Quoted(settings)
            << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        Restart({"--autoclosedelay=600"});
    }
    // The text of the Agent's logs of those subjects, for a failure's message.
    std::string LogsOf(std::initializer_list<const char*> stems) {
        std::string text;
        for (const char* stem : stems)
            for (const auto& file : layout_.LogFiles(stem)) text += AgentTest::ReadFile(file);
        return text;
    }
};

}  // namespace EndToEnd
