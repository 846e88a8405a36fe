/*
 * Gives messages their default steps: a GET without a body, a reply that ends the run, and an
 * error number in a reply turned into an OnError event.
 */
#include "Bootstrapper/AgentClient/Message.h"

#include "Bootstrapper/AgentClient/ClientRecords.h"
#include "Bootstrapper/AgentClient/Events.h"

namespace Agent {
inline namespace Client {

void BaseMessage::BuildRequest(Transport::Request& request) {
    request.verb = "GET";
    request.path = GetPath();
    request.body = nullptr;
    request.bodyLength = 0;
}

void BaseMessage::OnResponse(uint32_t, ParsedData&) {
    state = kMessageDone;
}

void BaseMessage::OnAgentError(AgentEvents* events, ParsedData& data) {
    int32_t code = 0;
    if (!Json::GetInt(data.object, "error", &code)) return;
    // uid keeps the default that AgentErrorData gives it. With null events the error is read and
    // then dropped.
    AgentErrorData error;
    error.code = code;
    error.known = 1;
    const ::Json::Element* details = data.object.Find("error_details");
    if (details && details->IsObject()) ReadStringMap(details->AsObject(), &error.details);
    if (events) events->OnError(error);
}

}  // namespace Client
}  // namespace Agent
