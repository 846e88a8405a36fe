/*
 * Checks the default steps of BaseMessage by calling them directly, with no driver and no
 * exchange. One test feeds parsed replies to OnAgentError and looks at the events raised; the
 * other calls the remaining steps in turn and checks the state each leaves behind.
 */
#include "Bootstrapper/AgentClient/Message.h"

#include <gtest/gtest.h>

#include <vector>

#include "Bootstrapper/AgentClient/Events.h"

namespace {

class PlainMessage : public Agent::BaseMessage {
public:
    void Report(Agent::AgentEvents*) override {}
};

// Its one OnError overrides the function of both bases, so an error raised through AgentEvents is
// stored here directly, and once.
class ErrorCollector : public Agent::ForwardingEvents, public Agent::AgentListener {
public:
    ErrorCollector() { AddListener(this); }
    void OnError(const Agent::AgentErrorData& error) override { errors.push_back(error); }
    using Agent::ForwardingEvents::OnError;
    std::vector<Agent::AgentErrorData> errors;
};

TEST(BaseMessage, AgentErrors) {
    struct Case {
        const char* reply;
        bool raised;
        int32_t code;
        // What is kept of error_details. Reading ends at the first value that is not a text, so
        // "n": 1 also shuts out "later"; details that are no object leave the map empty.
        std::map<std::string, std::string> details;
    } cases[] = {
        {R"({"state": 1})", false, 0, {}},
        {R"({"error": "2150"})", false, 0, {}},  // not a number
        {R"({"error": 2150, "error_details": {"file": "x", "n": 1, "later": "y"}})",
         true,
         2150,
         {{"file", "x"}}},
        {R"({"error": 2600, "error_details": "text"})", true, 2600, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        PlainMessage message;
        // A state other than the initial one, so the check after the call can show that
        // OnAgentError left it alone.
        message.state = Agent::kMessageHandle;
        Agent::ParsedData data;
        ASSERT_TRUE(Agent::ParseObject(c.reply, &data));
        ErrorCollector events;
        message.OnAgentError(&events, data);
        ASSERT_EQ(events.errors.size(), c.raised ? 1u : 0u);
        EXPECT_EQ(message.state, Agent::kMessageHandle);
        if (c.raised) {
            EXPECT_EQ(events.errors[0].uid, "__system__");
            EXPECT_EQ(events.errors[0].code, c.code);
            EXPECT_EQ(events.errors[0].known, 1);
            EXPECT_EQ(events.errors[0].details, c.details);
        }
    }
}

TEST(BaseMessage, StepsOfTheBase) {
    PlainMessage message;
    Transport::Request request;
    message.BuildRequest(request);
    EXPECT_STREQ(request.verb, "GET");
    EXPECT_STREQ(request.path, "/");
    EXPECT_EQ(request.bodyLength, 0u);
    // Reset has to lead back to the start from all eight states.
    for (int32_t state = Agent::kMessageBegin; state <= Agent::kMessageFinish; ++state) {
        message.state = state;
        message.Reset();
        EXPECT_EQ(message.state, Agent::kMessageBegin);
    }
    message.Begin();
    EXPECT_EQ(message.state, Agent::kMessageSend);
    Agent::ParsedData data;
    message.OnResponse(200, data);
    EXPECT_EQ(message.state, Agent::kMessageDone);
    EXPECT_FALSE(message.OnLaunchFailure());
    EXPECT_EQ(message.state, Agent::kMessageFinish);
    EXPECT_FALSE(message.ShouldResend());
    EXPECT_EQ(message.GetKind(), 0);
}

}  // namespace
