// Test support for operations: small stand-ins of the operation kinds (start, then poll until the
// task's "state" is 1004) made by a factory a game resource takes, and one pass of a policy
// handler's due policies through the message driver.
#pragma once

#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/MessageTestSupport.h"
#include "Bootstrapper/AgentClient/Operation.h"

namespace AgentClientTest {

class StandInOperation : public Agent::Operation {
public:
    StandInOperation(int32_t kind, const char* name, const char* path, uint32_t period,
                     const std::string& uid, bool local)
        : Operation(uid, kind != Agent::kOpInstall, local),
          kind_(kind),
          name_(name),
          path_(path),
          period_(period) {}

    int32_t GetType() override { return kind_; }
    const char* GetName() override { return name_; }
    const char* GetPath() override { return path_; }
    uint32_t GetPeriod() override { return period_; }
    void OnStartResponse(uint32_t, Agent::ParsedData& data) override {
        Agent::Json::GetString(data.object, "response_uri", &responsePath);
        state = Agent::kOperationProgress;
        SetPolicyPeriod(200);
        changed = true;
    }
    void OnAttachResponse(uint32_t status, Agent::ParsedData& data) override {
        OnProgressResponse(status, data);
    }
    void OnProgressResponse(uint32_t, Agent::ParsedData& data) override {
        state = Agent::kOperationProgress;
        int32_t task = 0;
        if (Agent::Json::GetInt(data.object, "state", &task) && task == 1004) {
            Finish();
            SetPolicyPeriod(GetPeriod());
            changed = true;
        }
    }
    void Report(Agent::AgentEvents* events) override {
        events->OnOperationStatus(uid, Agent::AgentOpType(kind_), Status());
    }

private:
    int32_t kind_;
    const char* name_;
    const char* path_;
    uint32_t period_;
};

// Install ("Update", "/install"), version ("Version", "/version", hourly) and background download
// ("Backfill", "/backfill") stand-ins, the ignored operation for kind 0, none for the others.
inline Agent::Scoped<Agent::Operation> MakeStandIns(int32_t kind, const std::string& uid,
                                                    const Agent::Scoped<Agent::GameData>& game, bool local) {
    switch (kind) {
        case Agent::kOpInstall:
            return Agent::Scoped<Agent::Operation>(
                new StandInOperation(kind, "Update", "/install", Agent::kNoRepeat, uid, local));
        case Agent::kOpVersion:
            return Agent::Scoped<Agent::Operation>(
                new StandInOperation(kind, "Version", "/version", 3600000, uid, local));
        case Agent::kOpBackgroundDownload:
            return Agent::Scoped<Agent::Operation>(
                new StandInOperation(kind, "Backfill", "/backfill", Agent::kNoRepeat, uid, local));
        default:
            return Agent::MakeIgnoredOnly(kind, uid, game, local);
    }
}

// The policies due now, in the order the worker runs them, each run through the driver and marked.
inline std::vector<SentRequest> Pass(Agent::PolicyHandler& handler, Agent::AgentEvents& events,
                                     const Prepare& prepare) {
    std::vector<Agent::Scoped<Agent::Policy>> due;
    handler.CollectDue(&due);
    Agent::PolicyHandler::SortByScheduledTime(&due);
    std::vector<SentRequest> sent;
    for (const Agent::Scoped<Agent::Policy>& policy : due) {
        for (const SentRequest& one : RunMessage(*policy->Message(), events, prepare)) sent.push_back(one);
        policy->MarkRun();
    }
    return sent;
}

}  // namespace AgentClientTest
