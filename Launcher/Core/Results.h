// The outcome of one command against the Agent: a result object of the CommandResult family,
// carried in a move-only ResultHandle, and EngineException, the failure that a result access or a
// request raises. An ErrorResult stands for a command that failed; reading it rethrows.
// The room Core/ holds command results and their handle, the game registry, the relaunch flag and
// the relaunch, bundle names, names and cached paths, log paths, byte sizes as text, locales and
// region groups, links for the browser, the single-instance channel, the game's "Cfg" settings
// files, system information and the video hardware, the command-line options, the progress record
// of the screens and the connection figures.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Launcher/Core/Command.h"

namespace Kestrin {

// Failure codes of EngineException.
inline constexpr int32_t kErrorUnknown = 1;
inline constexpr int32_t kErrorTimeout = 3;
inline constexpr int32_t kErrorHttp = 4;  // an HTTP error on a POST, or no connection
inline constexpr int32_t kErrorAuthentication = 5;
inline constexpr int32_t kErrorInvalidJson = 7;
inline constexpr int32_t kErrorMissingData = 8;

// A failure with a numeric class and a readable detail; what() is the standard exception's.
class EngineException : public std::exception {
public:
    EngineException() = default;
    explicit EngineException(int32_t code) : code_(code) {}
    EngineException(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

    int32_t GetCode() const { return code_; }
    const std::string& GetMessage() const { return message_; }

private:
    int32_t code_ = 0;
    std::string message_;
};

// The fields every result has; a result is built from the command it answers.
class CommandResult {
public:
    explicit CommandResult(const Command& command);
    virtual ~CommandResult();
    CommandResult(const CommandResult&) = delete;
    CommandResult& operator=(const CommandResult&) = delete;

    // The Agent's error number.
    virtual int32_t GetErrorCode() const { return errorCode; }
    // Whether the Agent refused: an error number other than 0.
    virtual bool HasError() const { return errorCode != 0; }

    int32_t type;
    std::map<std::string, std::string> params;
    std::string uid;
    bool failed;
    int32_t errorCode = 0;
    bool complete = false;
    std::string errorText;  // the Agent's message, or the URI of the operation in the way
};

class ProgressResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    double progress = 0;  // 0 to 1
};

class UpdateProgressResult : public ProgressResult {
public:
    using ProgressResult::ProgressResult;
    int32_t state = 0;  // 1004: finished
    bool playable = false;
    bool installFinished = false;
    bool updateFinished = false;
    bool backgroundDownloadAvailable = false;
    bool backgroundDownloadComplete = false;
    std::vector<double> thresholds, downloadCurrent, downloadTotal, updateCurrent, updateTotal;
    std::map<std::string, std::string> systemRequirements;
    int64_t downloadRate = 0;
    std::string authorization;
};

class KestrinUpdateProgressResult : public UpdateProgressResult {
public:
    using UpdateProgressResult::UpdateProgressResult;
    bool updateApplied = false;
    bool criticalUpdate = false;
};

class InstallResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    // Any of the Agent's error, the folder's, the tome's, the languages' or the agreement's.
    bool HasError() const override;
    // The first of those that is not 0, in that order; 0 when none is.
    virtual int32_t GetInstallError() const;
    // The flow's name for the same code.
    int32_t GetFirstError() const { return GetInstallError(); }

    int32_t folderError = 0;
    int32_t folderWarning = 0;
    std::string defaultFolder, dirname;
    int64_t requiredSpace = 0;
    bool replaceInstall = false;
    std::string gameDir;
    std::string tomePath, tomeDir, tomeTorrent;
    int32_t tomeError = 0;
    std::vector<std::string> defaultLanguages, availableLanguages, selectedLanguages;
    int32_t languageError = 0;
    std::string eulaUrl;
    bool eulaAccepted = false;
    int32_t eulaError = 0;
    bool installStarted = false;
    std::string responseUri;
};

class InstallTicketResult : public InstallResult {
public:
    using InstallResult::InstallResult;
    std::string resultUri;
};

class GamePresentResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool present = false;
    bool installInProgress = false;
    bool updateInProgress = false;
    bool supportsMultibox = false;
    bool backgroundDownloadAvailable = false;
    bool backgroundDownloadComplete = false;
    double updateProgress = 0;
    int32_t sessionPid = -1;
    int32_t currentVersion = 0;
    int32_t expansionLevel = -1;
    std::string selectedLocale, selectedAssetLocale, patchUrl, installDir, publicTestInstallDir;
    std::vector<std::string> installedLocales, displayLocales;
};

class KestrinInfoResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    std::string patchUrl, launchPath, uiMode, allowGlobalPlay;
};

class ConnectionInfoResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    int64_t total = 0;
    double completed = 0;
    int64_t downloaded = 0;
    int64_t downloadRate = 0;
    std::string localAddress, publicAddress;
    int64_t p2pDownloaded = 0, p2pDownloadRate = 0;
    int64_t directDownloaded = 0, directDownloadRate = 0;
    int64_t uploaded = 0, uploadRate = 0;
};

class VersionResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool needsRebase = false;
    bool playable = false;
    bool backgroundDownloadAvailable = false;
    bool backgroundDownloadComplete = false;
    bool patchApplicationComplete = true;
    int32_t build = 0;
    int32_t localVersion = 0;
};

class GetOptionsResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool p2pEnabled = true;
    bool ignoreSpeedTest = false;
    bool backFillWhilePlaying = true;
    bool backFillAfterQuitting = true;
};

class SetOptionsResult : public CommandResult {
public:
    using CommandResult::CommandResult;
};

class LaunchResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool succeeded = false;
};

class SelectLocaleResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool succeeded = false;
};

class SetAlternateResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool succeeded = false;
};

class BackfillProgressResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    bool downloadComplete = false;
};

class BackfillStartResult : public CommandResult {
public:
    using CommandResult::CommandResult;
};

class UpdateResult : public CommandResult {
public:
    using CommandResult::CommandResult;
};

// `complete` tells that the deletion or cancel has finished.
class DeleteResult : public CommandResult {
public:
    using CommandResult::CommandResult;
};

class ConfigAgentResult : public CommandResult {
public:
    using CommandResult::CommandResult;
};

class WaitForQueueResult : public CommandResult {
public:
    using CommandResult::CommandResult;
};

class AgentPresentResult : public CommandResult {
public:
    using CommandResult::CommandResult;
    std::string authorization;
    int32_t agentPid = -1;
};

// A command that failed: built from the command (whose `failed` the back end has set), it owns a
// copy of the failure.
class ErrorResult : public CommandResult {
public:
    explicit ErrorResult(const Command& command);
    // Copies code and message into the result's own exception.
    void SetException(const EngineException& exception);
    const EngineException& GetException() const { return *exception_; }

private:
    std::unique_ptr<EngineException> exception_;
};

// Owns at most one result of any class of the family; moves, never copies.
class ResultHandle {
public:
    ResultHandle() = default;
    ResultHandle(ResultHandle&& other) noexcept : result_(std::move(other.result_)) {}
    ResultHandle& operator=(ResultHandle&& other) noexcept;
    ~ResultHandle() = default;
    ResultHandle(const ResultHandle&) = delete;
    ResultHandle& operator=(const ResultHandle&) = delete;

    void swap(ResultHandle& other) noexcept { result_.swap(other.result_); }
    // Destroys the held result; empty afterwards.
    void Reset() { result_.reset(); }
    bool IsEmpty() const { return !result_; }
    // Puts a new result of the class, built from the command, in place of what the handle held.
    template <class Result>
    Result* Create(const Command& command) {
        auto made = std::make_unique<Result>(command);
        Result* result = made.get();
        result_ = std::move(made);
        return result;
    }
    // The result as the class asked for. Throws code 8 on an empty handle, the carried failure of
    // an ErrorResult (whatever class is asked), and code 8 when the result is of another class.
    template <class Result>
    Result* Get() const {
        CommandResult* held = Checked();
        Result* result = dynamic_cast<Result*>(held);
        if (!result) ThrowWrongClass(held);
        return result;
    }

private:
    CommandResult* Checked() const;
    [[noreturn]] static void ThrowWrongClass(const CommandResult* held);

    std::unique_ptr<CommandResult> result_;
};

// The creator of each class: a new result of it in the handle, for the caller to fill.
template <class Result>
Result* CreateResult(const Command& command, ResultHandle& handle) {
    return handle.Create<Result>(command);
}

}  // namespace Kestrin
