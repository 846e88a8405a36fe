// The readers that turn the Agent's JSON replies into the launcher's results. Each fills the
// members it finds with the expected kind and leaves every other member as it was; two throw a
// JsonAccessError where the reply lacks what they cannot do without.
#pragma once

#include <stdexcept>
#include <string>

#include "Launcher/Core/Command.h"
#include "Launcher/Core/Results.h"

namespace Json {
class Object;
}

namespace Kestrin {

// A member a reader needs is missing ("member not found: <name>") or of another kind ("Bad cast").
// The request functions report it as EngineException 7.
class JsonAccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Install, update, repair and the Agent's own update, as they progress; done at state 1004.
bool ReadUpdateProgressReply(const ::Json::Object& reply, UpdateProgressResult& result);
// Done at state 1009 or 1004; the local build is the number after the local version's last dot.
bool ReadVersionReply(const ::Json::Object& reply, VersionResult& result);
// Done unless the Agent refused.
bool ReadTaskStartReply(const ::Json::Object& reply, CommandResult& result);
// Started only when the reply holds no numeric "error": the Agent sends none on success.
bool ReadLaunchReply(const ::Json::Object& reply, LaunchResult& result);
bool ReadBackfillProgressReply(const ::Json::Object& reply, BackfillProgressResult& result);
// "p2penable" and "ignorespeedtest", each required as a boolean; the two background-download flags
// when the reply has them.
bool ReadOptionsReply(const ::Json::Object& reply, GetOptionsResult& result);
bool ReadAgentPresentReply(const ::Json::Object& reply, AgentPresentResult& result);
bool ReadConfigureInstallReply(const ::Json::Object& reply, ConfigAgentResult& result);
bool ReadBackfillStartReply(const ::Json::Object& reply, BackfillStartResult& result);
bool ReadDeleteReply(const ::Json::Object& reply, DeleteResult& result);

// The operations' names for the same readers.
inline bool ReadProgressReply(const ::Json::Object& reply, UpdateProgressResult& result) {
    return ReadUpdateProgressReply(reply, result);
}
inline bool ReadBackgroundDownloadReply(const ::Json::Object& reply, BackfillProgressResult& result) {
    return ReadBackfillProgressReply(reply, result);
}
// A successful reply carries nothing to read: a refusal arrives as a failed POST.
inline bool ReadConfigAgentReply(const ::Json::Object& reply, ConfigAgentResult& result) {
    return ReadConfigureInstallReply(reply, result);
}

// The command's "install_data" parameter; EngineException 8 "Missing Install Data" without one.
void GetInstallData(const Command& command, std::string& installData);

}  // namespace Kestrin
