// Every task the client asks the Agent for, each a kind of operation: install or update (with the
// Agent's own update as a variant), version check, game session, uninstall, removal of the install
// resource, background download, registration of a game folder and shortcut creation. A kind says
// what it sends in each state, how it reads the replies, how fast it polls and what it reports.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/Operation.h"
#include "Bootstrapper/AgentClient/Progress.h"

namespace Agent {
inline namespace Client {

// What a text handed to an operation stands for.
enum InstructionsDataType : int32_t {
    kInstallBlobUrl = 0,
    kRegisterInstructionsUrl = 1,
    kRegisterBody = 3,
};

inline constexpr const char* kAgentUpdateUid = "vexmoor_update_agent";
inline constexpr const char* kGameListPolicyKey = "games list policy";

class InstallOperation : public Operation {
public:
    InstallOperation(const std::string& uid, const Scoped<GameData>& game, bool local);

    int32_t GetType() override { return kOpInstall; }
    const char* GetName() override { return "Update"; }
    const char* GetPath() override;
    bool OnAgentError(AgentEvents* events, ParsedData& data, int32_t error) override;
    void OnStartResponse(uint32_t status, ParsedData& data) override;
    void OnAttachResponse(uint32_t status, ParsedData& data) override;
    void OnFormResponse(uint32_t status, ParsedData& data) override;
    void OnProgressResponse(uint32_t status, ParsedData& data) override;
    void OnStopResponse(uint32_t status, ParsedData& data) override;
    void BuildStartRequest(Transport::Request& request) override;
    void BuildFormRequest(Transport::Request& request) override;
    int32_t Begin() override;
    void Report(AgentEvents* events) override;
    void Finish() override;

    void SetBlobUrl(int32_t dataKind, const std::string& text);
    void Restart();

    const Scoped<InstallProgressInfo>& Progress() const { return progress_; }
    const Scoped<InstallForm>& Form() const { return form_; }
    const std::string& BlobUrl() const { return blobUrl_; }

protected:
    bool GameValid() const { return game_->serverData && game_->serverData->valid; }

    Scoped<GameData> game_;
    Scoped<InstallForm> form_;
    Scoped<InstallProgressInfo> progress_;
    std::string blobUrl_;
    bool formAccepted_ = false;
    int32_t lastStatus_ = 0;
    int32_t pendingState_ = 0;
    bool newInstall_;

private:
    // Whether a progress reply shows the Agent holding this install's task again, reset and idle:
    // an Agent started anew takes an install up from its saved form and waits for the answers.
    bool TaskWasReset(const InstallProgressInfo& progress, const ParsedData& data) const;

    bool answered_ = false;          // the Agent accepted this operation's form answers
    int32_t answeredBy_ = -1;        // the process id of the Agent that accepted them
    bool sawTaskRun_ = false;        // a progress reply since then showed the task past its reset
    bool resendingAnswers_ = false;  // the answers go again without asking the front end
};

// Follows the Agent's own update through "/agent"; once it has finished it sends nothing more.
class AgentUpdateOperation : public InstallOperation {
public:
    AgentUpdateOperation();

    const char* GetPath() override { return "/agent"; }
    uint32_t GetPeriod() override { return 300000; }
};

class VersionOperation : public Operation {
public:
    VersionOperation(const std::string& uid, const Scoped<GameData>& game, bool local);

    int32_t GetType() override { return kOpVersion; }
    const char* GetName() override { return "Version"; }
    const char* GetPath() override { return "/version"; }
    bool OnAgentError(AgentEvents* events, ParsedData& data, int32_t error) override;
    void OnStartResponse(uint32_t status, ParsedData& data) override;
    void OnProgressResponse(uint32_t status, ParsedData& data) override;
    int32_t Begin() override;
    void Report(AgentEvents* events) override;
    uint32_t GetPeriod() override { return 3600000; }

    // The manager's re-run: a finished check starts again now, and so does one whose last run
    // found the game's record not read yet.
    void Rerun();

private:
    Scoped<GameData> game_;
    bool waitedForGame_ = false;  // the last run sent nothing: the game's record was not read yet
};

class ExecuteOperation : public Operation {
public:
    ExecuteOperation(const std::string& uid, bool local);

    int32_t GetType() override { return kOpGameSession; }
    const char* GetName() override { return "Execute"; }
    const char* GetPath() override { return "/gamesession"; }
    int32_t OnNotFound() override;
    void OnStartResponse(uint32_t status, ParsedData& data) override;
    void OnAttachResponse(uint32_t status, ParsedData& data) override;
    void OnProgressResponse(uint32_t status, ParsedData& data) override;
    void BuildStartRequest(Transport::Request& request) override;
    int32_t Begin() override;
    void Report(AgentEvents* events) override;

    void QueueLaunch(const std::vector<std::string>& arguments, bool run64Bit);
    void StartPending();

    const std::vector<Scoped<GameSession>>& Sessions() const { return sessions_; }

private:
    // The sessions of the reply with a process id; they replace the held ones.
    void ReadSessions(const ParsedData& data);

    std::vector<Scoped<GameSession>> sessions_;
    std::deque<Scoped<GameSession>> launches_;
};

class UninstallOperation : public Operation {
public:
    UninstallOperation(const std::string& uid, const Scoped<GameData>& game, bool local);

    int32_t GetType() override { return kOpUninstall; }
    const char* GetName() override { return "Uninstall"; }
    const char* GetPath() override { return "/game"; }
    int32_t OnNotFound() override;
    void OnStartResponse(uint32_t status, ParsedData& data) override;
    void BuildStartRequest(Transport::Request& request) override;
    void Report(AgentEvents* events) override;

    void RestartIfFinished();

private:
    void Forget();

    std::string deletePath_;
    Scoped<GameData> game_;
};

class DeleteInstallResourceOperation : public Operation {
public:
    DeleteInstallResourceOperation(const std::string& uid, bool local);

    int32_t GetType() override { return kOpDeleteInstallResource; }
    const char* GetName() override { return "delinstallres"; }
    const char* GetPath() override { return "/install"; }
    int32_t OnNotFound() override { return kMessageDone; }
    void BuildStartRequest(Transport::Request& request) override;
    void Report(AgentEvents*) override {}

private:
    std::string deletePath_;
};

class BackfillOperation : public Operation {
public:
    BackfillOperation(const std::string& uid, const Scoped<GameData>& game, bool local);

    int32_t GetType() override { return kOpBackgroundDownload; }
    const char* GetName() override { return "backfill"; }
    const char* GetPath() override { return "/backfill"; }
    bool OnAgentError(AgentEvents* events, ParsedData& data, int32_t error) override;
    void OnStartResponse(uint32_t status, ParsedData& data) override;
    void OnProgressResponse(uint32_t status, ParsedData& data) override;
    void BuildStartRequest(Transport::Request& request) override;
    int32_t Begin() override;
    void Report(AgentEvents* events) override;
    void Finish() override;

    void Start(bool backgroundDownload);

    const Scoped<BackfillProgressInfo>& Progress() const { return progress_; }

private:
    Scoped<GameData> game_;
    Scoped<BackfillProgressInfo> progress_;
    bool backgroundDownload_ = true;
    int32_t lastStatus_ = 0;
};

class RegisterOperation : public Operation {
public:
    RegisterOperation(const std::string& uid, bool local);

    int32_t GetType() override { return kOpRegister; }
    const char* GetName() override { return "Register"; }
    const char* GetPath() override { return "/register"; }
    bool OnAgentError(AgentEvents* events, ParsedData& data, int32_t error) override;
    void OnStartResponse(uint32_t status, ParsedData& data) override;
    void OnProgressResponse(uint32_t status, ParsedData& data) override;
    void BuildStartRequest(Transport::Request& request) override;
    void Report(AgentEvents*) override {}

    // False when the text was refused: a body that is no JSON object finishes the operation.
    bool SetInstructions(int32_t dataKind, const std::string& text);

    const std::string& ResultPath() const { return resultPath_; }

private:
    // The result path from the reply; when there is one, the game list and the game are re-read.
    void TakeResult(const ParsedData& data);

    std::string name_;
    std::string instructionsUrl_;
    std::string bodyText_;
    std::string resultPath_;
};

class CreateShortcutOperation : public Operation {
public:
    CreateShortcutOperation(const std::string& uid, bool local);

    int32_t GetType() override { return kOpCreateShortcut; }
    const char* GetName() override { return "CreateShortcut"; }
    const char* GetPath() override { return "/createshortcut"; }
    void BuildStartRequest(Transport::Request& request) override;
    int32_t Begin() override;
    void Report(AgentEvents*) override {}

    void SetTitle(const std::string& title);

private:
    std::string title_;
};

// The operation of every kind this client has a class for; the ignored one for kind 0.
Scoped<Operation> MakeOperation(int32_t kind, const std::string& uid, const Scoped<GameData>& game,
                                bool local);

}  // namespace Client
}  // namespace Agent
