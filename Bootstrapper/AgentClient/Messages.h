// The messages that read one game's record from the Agent and that carry one operation through
// its exchanges.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Bootstrapper/AgentClient/Message.h"
#include "Bootstrapper/AgentClient/Operation.h"

namespace Agent {
inline namespace Client {

// The (name, path) pairs of a game reply's "operations" array: each element that is an object
// whose first member holds a text; others are skipped; none when the member is no array.
std::vector<std::pair<std::string, std::string>> ReadOperationList(const ::Json::Object& reply);

class GameMessage : public BaseMessage {
public:
    explicit GameMessage(const Scoped<GameResource>& game) : game_(game) {}

    const char* GetPath() override { return game_->Path().c_str(); }
    void OnResponse(uint32_t status, ParsedData& data) override;
    int32_t GetKind() override { return 2; }
    void Report(AgentEvents* events) override;
    void OnNotFound() override;
    // Once in the message's whole life.
    bool ShouldResend() override { return ++resendCount_ <= 1; }

    const Scoped<GameResource>& Game() const { return game_; }

private:
    Scoped<GameResource> game_;
    int32_t resendCount_ = 0;
};

class OperationMessage : public BaseMessage {
public:
    explicit OperationMessage(const Scoped<Operation>& operation) : operation_(operation) {}

    const char* GetPath() override;
    void BuildRequest(Transport::Request& request) override;
    void OnResponse(uint32_t status, ParsedData& data) override;
    void OnAgentError(AgentEvents* events, ParsedData& data) override;
    int32_t GetKind() override { return 3; }
    void Reset() override;
    void Begin() override { state = operation_->Begin(); }
    void Report(AgentEvents* events) override { operation_->Report(events); }
    // A 404 restarts the operation once per run; a second one in the same run ends it, so an
    // Agent that answers every start with 404 is asked once per due time.
    void OnNotFound() override;
    bool ShouldResend() override { return operation_->ShouldResend(); }
    bool OnLaunchFailure() override;

    const Scoped<Operation>& GetOperation() const { return operation_; }

private:
    Scoped<Operation> operation_;
    bool restarted_ = false;
};

}  // namespace Client
}  // namespace Agent
