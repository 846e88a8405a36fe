#include "Bootstrapper/AgentClient/Message.h"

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

}  // namespace Client
}  // namespace Agent
