// The base of every request the agent client sends: a counted object that knows which path to ask
// for, how to build the request and what to do with the reply. The exchange driver calls its steps
// in the order its state word dictates; the policy that holds it resets it after each run.
#pragma once

#include <cstdint>
#include <string>

#include "Bootstrapper/AgentClient/ParsedData.h"
#include "Bootstrapper/AgentClient/Transport.h"
#include "System/Lock/RefCounted.h"

namespace Agent {
inline namespace Client {

class AgentEvents;

// The driver's states of a message.
enum MessageState : int32_t {
    kMessageBegin = 0,
    kMessageSend = 1,
    kMessageExchange = 2,
    kMessageParse = 3,
    kMessageHandle = 4,
    kMessageReport = 5,
    kMessageDone = 6,
    kMessageFinish = 7,
};

class BaseMessage : public Vexmoor::Lock::RefCounted {
public:
    BaseMessage() = default;
    ~BaseMessage() override = default;

    virtual const char* GetPath() { return "/"; }
    // GET of GetPath, no body.
    virtual void BuildRequest(Transport::Request& request);
    virtual void OnResponse(uint32_t status, ParsedData& data);
    // A reply's "error" number raised as OnError (uid "__system__", its "error_details" as far as
    // they are texts); nothing when it has none. The state stays.
    virtual void OnAgentError(AgentEvents* events, ParsedData& data);
    // 0 no report; 1 game list, 2 game, 3 operation.
    virtual int32_t GetKind() { return 0; }
    virtual void Reset() { state = kMessageBegin; }
    virtual void Begin() { state = kMessageSend; }
    virtual void Report(AgentEvents* events) = 0;
    virtual void OnNotFound() { state = kMessageFinish; }
    virtual void Abandon() { state = kMessageFinish; }
    virtual bool ShouldResend() { return false; }
    virtual const std::string& GetName() { return name; }
    virtual bool OnLaunchFailure() {
        state = kMessageFinish;
        return false;
    }

    int32_t state = kMessageBegin;
    std::string name;
};

}  // namespace Client
}  // namespace Agent
