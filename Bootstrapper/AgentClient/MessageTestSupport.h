// Test support for messages: events that record what reaches them, and a run of one message
// stepped as the agent manager's driver steps it (begin, build, prepare, exchange, the status,
// parse, handle, report), each request sent recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/Events.h"
#include "Bootstrapper/AgentClient/Message.h"
#include "Bootstrapper/AgentClient/Policy.h"

namespace AgentClientTest {

// Takes events straight from a message, with no filter and no listeners between, so whatever is
// raised is recorded. Some arguments are missing from the lines: OnInstallStarted and
// OnInstallFailed lose their flag, OnInstallComplete its version and its flag.
class RecordingEvents : public Agent::AgentEvents {
public:
    std::vector<std::string> log;
    // Keeps the whole error, since the log line holds just its uid and code.
    std::vector<Agent::AgentErrorData> errors;
    Agent::Scoped<Agent::GameData> lastGame;

    void OnError(const Agent::AgentErrorData& e) override {
        errors.push_back(e);
        Add("OnError " + e.uid + " " + std::to_string(e.code));
    }
    void OnErrorCleared(const std::string& uid, int code) override {
        Add("OnErrorCleared " + uid + " " + std::to_string(code));
    }
    void OnInstallProgress(const std::string& uid,
                           const Agent::Scoped<Agent::InstallProgressInfo>&) override {
        Add("OnInstallProgress " + uid);
    }
    void OnBackfillProgress(const std::string& uid,
                            const Agent::Scoped<Agent::BackfillProgressInfo>&) override {
        Add("OnBackfillProgress " + uid);
    }
    void OnGameData(const std::string& uid, const Agent::Scoped<Agent::GameData>& game) override {
        lastGame = game;
        Add("OnGameData " + uid);
    }
    void OnGameBecamePlayable(const std::string& uid) override { Add("OnGameBecamePlayable " + uid); }
    void OnVersion(const std::string& uid, const std::string& v) override {
        Add("OnVersion " + uid + " " + v);
    }
    void OnInstallAccepted(const std::string& uid) override { Add("OnInstallAccepted " + uid); }
    void OnOperationStatus(const std::string& uid, Agent::AgentOpType type,
                           Agent::OperationStatus status) override {
        Add("OnOperationStatus " + uid + " " + std::to_string(type) + " " + std::to_string(status));
    }
    void OnInstallStarted(const std::string& uid, bool) override { Add("OnInstallStarted " + uid); }
    void OnInstallComplete(const std::string& uid, const std::string&, bool) override {
        Add("OnInstallComplete " + uid);
    }
    void OnInstallFailed(const std::string& uid, bool) override { Add("OnInstallFailed " + uid); }
    void OnInstallStateChanged(const std::string& uid) override { Add("OnInstallStateChanged " + uid); }
    void OnBackfillStarted(const std::string& uid) override { Add("OnBackfillStarted " + uid); }
    void OnBackfillComplete(const std::string& uid) override { Add("OnBackfillComplete " + uid); }
    void OnFormRequired(const std::string& uid, const Agent::Scoped<Agent::InstallForm>&) override {
        Add("OnFormRequired " + uid);
    }
    void OnBlobUrlRequired(const std::string& uid) override { Add("OnBlobUrlRequired " + uid); }
    void OnGameNotInstalled(const std::string& uid) override { Add("OnGameNotInstalled " + uid); }
    void OnGameList(const std::vector<std::string>& uids) override {
        Add("OnGameList " + std::to_string(uids.size()));
    }

    // Empties the log as it returns it, so the next check sees only later events; errors and
    // lastGame stay as they are.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

private:
    void Add(const std::string& line) { log.push_back(line); }
};

// One request as it went out.
struct SentRequest {
    // Holds copies, because the request they are taken from is reset before the next send.
    std::string verb, path, body;
};

// Fills in where the request goes (the connection's Prepare, or a scripted Agent's port).
using Prepare = std::function<void(Transport::Request&)>;

inline Prepare ToPort(uint16_t port) {
    return [port](Transport::Request& request) {
        request.host = "127.0.0.1";
        request.port = port;
        request.mode = Transport::Http;
    };
}

// One run of the message to its end, as the driver makes it; the requests it sent. A run that
// sends more than `limit` requests fails the test (a tight loop).
inline std::vector<SentRequest> RunMessage(Agent::BaseMessage& message, Agent::AgentEvents& events,
                                           const Prepare& prepare, size_t limit = 8) {
    std::vector<SentRequest> sent;
    Transport::Request request;
    Transport::Response response;
    Agent::ParsedData data;
    for (;;) {
        switch (message.state) {
            case Agent::kMessageBegin:
                message.Begin();
                break;
            case Agent::kMessageSend:
                // Checked before a send: with a limit of 8, eight requests go out and the ninth
                // attempt fails the test. This exit skips Reset, so the message stays in
                // kMessageSend.
                if (sent.size() >= limit) {
                    ADD_FAILURE() << "more than " << limit << " requests in one run";
                    return sent;
                }
                request.Reset();
                message.BuildRequest(request);
                // Runs after BuildRequest, so the host, port and mode it sets are the ones used.
                prepare(request);
                // A std::string must not be built from a null pointer, hence the fallbacks. The
                // body is taken by its length, not up to a terminator, so a null body has to come
                // with length 0.
                sent.push_back({request.verb ? request.verb : "", request.path ? request.path : "",
                                std::string(request.body ? request.body : "", request.bodyLength)});
                message.state = Agent::kMessageExchange;
                break;
            case Agent::kMessageExchange:
                response.Reset();
                if (Transport::Exchange(request, response) != Transport::kDelivered) {
                    ADD_FAILURE() << "no reply to " << sent.back().verb << " " << sent.back().path;
                    return sent;
                }
                // 200 to 299 goes on to parsing, and 404, 400 and 405 have branches of their own.
                // Another status, such as 500, ends the run with no event.
                if (response.status >= 200 && response.status <= 299) {
                    message.state = Agent::kMessageParse;
                } else if (response.status == 404) {
                    // The message has to move its own state here, as the base does. Left in
                    // kMessageExchange, it would repeat the exchange without adding to sent, and
                    // the limit would not stop it.
                    message.OnNotFound();
                } else if (response.status == 400 || response.status == 405) {
                    if (message.ShouldResend()) {
                        // Goes back through BuildRequest, so the second request may differ from
                        // the first, and it counts against the limit.
                        message.state = Agent::kMessageSend;
                    } else {
                        // Raised without looking at the reply's body, and with uid left at its
                        // default.
                        Agent::AgentErrorData error;
                        error.code = 2300;
                        events.OnError(error);
                        message.state = Agent::kMessageDone;
                    }
                } else {
                    message.state = Agent::kMessageFinish;
                }
                break;
            case Agent::kMessageParse:
                // A body that cannot be parsed ends the run without an event.
                message.state = Agent::AgentServer::ParseBody(response, data) ? Agent::kMessageHandle
                                                                              : Agent::kMessageFinish;
                break;
            case Agent::kMessageHandle: {
                int32_t error = 0;
                // Both ends belong to the range: 2100 and 2700 are errors, while 2099 or 2701 goes
                // to OnResponse like a reply that has no error.
                if (Agent::Json::GetInt(data.object, "error", &error) && error >= 2100 && error <= 2700) {
                    message.OnAgentError(&events, data);
                    // The base OnAgentError leaves the state alone, so the run has to be ended
                    // here.
                    message.state = Agent::kMessageDone;
                } else {
                    // OnResponse must choose the next state. The driver never enters
                    // kMessageReport by itself, so Report runs only if the message sets that
                    // state; kMessageSend starts another request, and an unchanged state would
                    // handle the same data again.
                    message.OnResponse(response.status, data);
                }
                break;
            }
            case Agent::kMessageReport:
                message.Report(&events);
                message.state = Agent::kMessageDone;
                break;
            case Agent::kMessageFinish:
                message.state = Agent::kMessageDone;
                break;
            default:
                // kMessageDone ends up here, and the reset makes the message ready for another
                // run.
                message.Reset();  // as the policy's MarkRun does
                return sent;
        }
    }
}

}  // namespace AgentClientTest
