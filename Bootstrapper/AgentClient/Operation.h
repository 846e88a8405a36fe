// How the agent client follows one task of the Agent: an operation is a small state machine with
// one policy and one message; each run asks it for the request of its state, hands it the reply
// and lets it report. A game resource keeps one game's record and its operations, applies the
// Agent's game replies and makes operations on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/ClientRecords.h"
#include "Bootstrapper/AgentClient/Events.h"
#include "Bootstrapper/AgentClient/ParsedData.h"
#include "Bootstrapper/AgentClient/Policy.h"
#include "Bootstrapper/AgentClient/Scoped.h"
#include "Bootstrapper/AgentClient/Transport.h"
#include "System/Hash/Hash.h"
#include "System/Lock/RefCounted.h"

namespace Agent {
inline namespace Client {

// The kinds without a class of their own.
inline constexpr int32_t kOpNone = 0;
inline constexpr int32_t kOpRepair = 4;
inline constexpr int32_t kOpMove = 8;
inline constexpr int32_t kOpModify = 9;

// States of an operation.
enum OperationState : int32_t {
    kOperationStart = 0,
    kOperationAttach = 1,  // the Agent already runs the task
    kOperationForm = 2,    // the Agent waits for the install form's answers
    kOperationProgress = 3,
    kOperationFinished = 5,  // also the idle state
    kOperationStopping = 7,
};

// The kind of a name in the Agent's "operations" list (compared exactly); 0 for any other.
int32_t OperationKindOfName(const std::string& name);
// The kinds without a class of their own become 0.
int32_t NormalizeOperationKind(int32_t kind);

// The text as a JSON string, quotes included: quotes, back slashes and control characters escaped.
std::string JsonString(const std::string& text);

class Operation : public Vexmoor::Lock::RefCounted {
public:
    ~Operation() override = default;

    virtual int32_t GetType() { return kOpNone; }
    virtual const char* GetName() = 0;
    virtual const char* GetPath() = 0;
    // The Agent answered 404: start again; the message begins again in the same run.
    virtual int32_t OnNotFound();
    // Whether the kind handled the error.
    virtual bool OnAgentError(AgentEvents* events, ParsedData& data, int32_t error);
    virtual void OnStartResponse(uint32_t status, ParsedData& data);
    virtual void OnAttachResponse(uint32_t status, ParsedData& data);
    virtual void OnFormResponse(uint32_t status, ParsedData& data);
    virtual void OnProgressResponse(uint32_t status, ParsedData& data);
    virtual void OnStopResponse(uint32_t status, ParsedData& data);
    virtual bool OnLaunchFailure();
    // POST of GetPath with {"uid":<uid>}.
    virtual void BuildStartRequest(Transport::Request& request);
    virtual void BuildAttachRequest(Transport::Request& request);
    virtual void BuildFormRequest(Transport::Request& request);
    // GET of the response path.
    virtual void BuildProgressRequest(Transport::Request& request);
    // DELETE of the response path.
    virtual void BuildStopRequest(Transport::Request& request);
    // The message state of a new run: 6 when finished, else 1.
    virtual int32_t Begin();
    virtual void Report(AgentEvents* events) = 0;
    virtual bool Cancel();
    // False when finished; else stopping, and true.
    virtual bool Stop();
    // After a 400 or 405: true to send again (at most twice in the operation's life).
    virtual bool ShouldResend();
    virtual void Finish() { state = kOperationFinished; }
    virtual uint32_t GetPeriod() { return kNoRepeat; }

    // "<uid> <name>", made on first use.
    const Vexmoor::Util::HashedName& GetKey();
    // Runs the operation's policy now and wakes the worker.
    void Trigger();
    // Sets the operation's own policy's period.
    void SetPolicyPeriod(uint32_t milliseconds);
    // 1 in the sending states; else 2 when cancelled, 0 when not.
    OperationStatus Status() const;

    std::string responsePath;
    int32_t state;
    std::string uid;
    std::string body;
    bool changed = false;
    bool keepRunning;
    bool cancelled = false;
    int32_t resendCount = 0;
    int32_t resendLimit = 1;
    Scoped<PolicyHandler> policyHandler;

protected:
    // local: made for the client's own request (state 0), else from the Agent's list (state 1).
    Operation(const std::string& uid, bool keepRunning, bool local);

    // The request borrows the body field.
    void SetBody(Transport::Request& request, std::string text);

private:
    Vexmoor::Util::HashedName key_;
    bool keyMade_ = false;
};

// The kinds without a class of their own: finished from the start, so it never sends.
class IgnoredOperation : public Operation {
public:
    explicit IgnoredOperation(const std::string& uid);
    int32_t GetType() override { return kOpNone; }
    const char* GetName() override { return "Ignored"; }
    const char* GetPath() override { return ""; }
    void Report(AgentEvents*) override {}
};

// Makes the operation of a kind (kinds already normalized) for a game, or none when this build
// has no class for it. `local` as for Operation.
using OperationFactory = std::function<Scoped<Operation>(int32_t kind, const std::string& uid,
                                                         const Scoped<GameData>& game, bool local)>;
// The ignored operation for kind 0, none for the others.
Scoped<Operation> MakeIgnoredOnly(int32_t kind, const std::string& uid, const Scoped<GameData>& game,
                                  bool local);

class GameResource : public Vexmoor::Lock::RefCounted {
public:
    // Registers the version operation's policy at its own period and runs it now.
    GameResource(const std::string& uid, const Scoped<PolicyHandler>& handler,
                 OperationFactory factory = MakeIgnoredOnly);
    ~GameResource() override = default;

    const Vexmoor::Util::HashedName& GetRecordKey() const { return game_->key; }
    Scoped<Operation> FindOperation(int32_t kind);
    // Found or made (with its message and a policy that is due at once); empty when the kind
    // cannot be made.
    Scoped<Operation> GetOperation(int32_t kind, bool local = true);
    // True when the game's state or an operation's path changed, or the game became playable.
    bool ApplyGameReply(const Scoped<ServerData>& server,
                        const std::vector<std::pair<std::string, std::string>>& operations);
    void SetValid(bool flag);
    bool SetPath(const std::string& path);
    void SetLocalRequest(const Scoped<LocalRequestInfo>& request);
    void ApplyFormAnswers(const ParsedData& data);
    void StopOperations();
    void StopBackgroundDownloads(int32_t kind);

    // A counted copy of the game's server data and an operation's state (-1 for none), read under
    // the resource's lock, for threads other than the worker.
    Scoped<ServerData> ServerSnapshot();
    int32_t OperationState(int32_t kind);
    // Whether the Agent has answered for the game yet, with its record or with a 404.
    bool Answered();
    // The Agent does not know the game: its server data is dropped; true when it was valid.
    bool ForgetServerData();

    const std::string& Uid() const { return uid_; }
    const std::string& Path() const { return path_; }
    const Scoped<GameData>& Game() const { return game_; }
    bool becamePlayable = false;

private:
    void TriggerInstall();

    std::string uid_;
    std::recursive_mutex lock_;
    bool answered_ = false;
    std::string path_;
    std::vector<Scoped<Operation>> operations_;
    Scoped<PolicyHandler> handler_;
    Scoped<GameData> game_;
    OperationFactory factory_;
};

}  // namespace Client
}  // namespace Agent
