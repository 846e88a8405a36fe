/*
 * Turns the Agent's replies on versions, updates, launches, options and deletions into result
 * structures. Most members are optional: a missing one, or one of the wrong kind, leaves the
 * result's value as it was. A few cases throw a JsonAccessError instead, namely the required
 * option flags and system requirements that are not text. The readers keep no state of their own,
 * so what a result held before the call shows through wherever a reply is silent.
 */
#include "Launcher/AgentClient/Readers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Shared/Json/Json.h"

namespace Kestrin {

namespace {

// The kind is checked here, so callers can use the matching accessor without a further test.
const ::Json::Element* Member(const ::Json::Object& reply, const char* name, ::Json::Kind kind) {
    const ::Json::Element* found = reply.Find(name);
    return found && found->GetKind() == kind ? found : nullptr;
}

template <class Integer>
bool ReadInteger(const ::Json::Object& reply, const char* name, Integer& out) {
    const ::Json::Element* found = Member(reply, name, ::Json::Kind::Number);
    if (!found) return false;
    const double value = std::trunc(found->AsNumber());
    // A number outside the member's range would make the conversion undefined: it is ignored.
    if (!(value >= double(std::numeric_limits<Integer>::min()) &&
          value <= double(std::numeric_limits<Integer>::max())))
        return false;
    out = Integer(value);
    return true;
}

void ReadDouble(const ::Json::Object& reply, const char* name, double& out) {
    if (const ::Json::Element* found = Member(reply, name, ::Json::Kind::Number)) out = found->AsNumber();
}

void ReadFlag(const ::Json::Object& reply, const char* name, bool& out) {
    if (const ::Json::Element* found = Member(reply, name, ::Json::Kind::Boolean)) out = found->AsBoolean();
}

void ReadText(const ::Json::Object& reply, const char* name, std::string& out) {
    if (const ::Json::Element* found = Member(reply, name, ::Json::Kind::String)) out = found->AsString();
}

// The numbers of the array, in order; items of other kinds are passed over.
void ReadNumbers(const ::Json::Object& reply, const char* name, std::vector<double>& out) {
    const ::Json::Element* found = Member(reply, name, ::Json::Kind::Array);
    if (!found) return;
    for (const ::Json::Element& item : found->AsArray()) {
        // Numbers are added to what out already holds, and skipped items leave no gap: [1, "x", 2]
        // adds 1 and 2. A result used for a second reply therefore gets both sets.
        if (item.IsNumber()) out.push_back(item.AsNumber());
    }
}

// For flags that a reply must carry: a missing name and a value of another kind both throw, with
// different messages, where ReadFlag would stay silent.
bool RequiredFlag(const ::Json::Object& reply, const char* name) {
    const ::Json::Element* found = reply.Find(name);
    if (!found) throw JsonAccessError(std::string("member not found: ") + name);
    if (!found->IsBoolean()) throw JsonAccessError("Bad cast");
    return found->AsBoolean();
}

}  // namespace

bool ReadUpdateProgressReply(const ::Json::Object& reply, UpdateProgressResult& result) {
    // complete is touched only when the reply has a state, so one without it does not undo an
    // earlier completion.
    if (ReadInteger(reply, "state", result.state)) result.complete = result.state == 1004;
    ReadDouble(reply, "progress", result.progress);
    ReadFlag(reply, "playable", result.playable);
    ReadInteger(reply, "error", result.errorCode);
    ReadText(reply, "error_message", result.errorText);
    ReadNumbers(reply, "download_current", result.downloadCurrent);
    ReadNumbers(reply, "download_total", result.downloadTotal);
    ReadNumbers(reply, "update_current", result.updateCurrent);
    ReadNumbers(reply, "update_total", result.updateTotal);
    ReadInteger(reply, "download_rate", result.downloadRate);
    ReadNumbers(reply, "thresholds", result.thresholds);
    // Goes into the same field as error_message and is read later, so the conflict address wins
    // when a reply has both.
    ReadText(reply, "conflict_uri", result.errorText);
    ReadFlag(reply, "background_download_available", result.backgroundDownloadAvailable);
    ReadFlag(reply, "background_download_complete", result.backgroundDownloadComplete);
    // Requirements are read only for errors 2510 to 2513. Error 2511 with {"os": "10.7"} stores os
    // as "10.7"; with any other error the member is passed over.
    if (result.errorCode >= 2510 && result.errorCode <= 2513) {
        if (const ::Json::Element* requirements =
                Member(reply, "system_requirements", ::Json::Kind::Object)) {
            for (const ::Json::Member& requirement : requirements->AsObject()) {
                // One value that is not text fails the whole reply, though requirements before it
                // are already stored.
                if (!requirement.value.IsString()) throw JsonAccessError("Bad cast");
                // The first value of a name given twice stays.
                result.systemRequirements.emplace(requirement.name, requirement.value.AsString());
            }
        }
    }
    return true;
}

bool ReadVersionReply(const ::Json::Object& reply, VersionResult& result) {
    int32_t state = 0;
    // Either of the two states counts as complete and any other number sets false. The state
    // itself is not kept in the result.
    if (ReadInteger(reply, "state", state)) result.complete = state == 1009 || state == 1004;
    ReadFlag(reply, "needs_rebase", result.needsRebase);
    ReadFlag(reply, "playable", result.playable);
    ReadFlag(reply, "background_download_available", result.backgroundDownloadAvailable);
    ReadFlag(reply, "background_download_complete", result.backgroundDownloadComplete);
    ReadFlag(reply, "patch_application_complete", result.patchApplicationComplete);
    ReadInteger(reply, "build", result.build);
    if (const ::Json::Element* local = Member(reply, "local_version", ::Json::Kind::String)) {
        const std::string& text = local->AsString();
        // Only the part after the last dot counts: "1.2.0.12340" gives 12340 and "1.2.3a" gives 3.
        // Text without a dot leaves localVersion unchanged, and a dot with no digit behind it
        // gives 0.
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos) {
            // Leading digits only, and no more than the member holds.
            int64_t value = 0;
            for (size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                value = value * 10 + (text[i] - '0');
                // Stopping at the first value beyond int32_t keeps the int64_t sum far from
                // overflow, however long the text is. "1.99999999999" stops at 9999999999 and is
                // stored as 0.
                if (value > std::numeric_limits<int32_t>::max()) break;
            }
            result.localVersion = value > std::numeric_limits<int32_t>::max() ? 0 : int32_t(value);
        }
    }
    return true;
}

bool ReadTaskStartReply(const ::Json::Object& reply, CommandResult& result) {
    ReadInteger(reply, "error", result.errorCode);
    ReadText(reply, "conflict_uri", result.errorText);
    // Asked after the error has been read, so a refused task is not marked complete.
    if (!result.HasError()) result.complete = true;
    return true;
}

bool ReadLaunchReply(const ::Json::Object& reply, LaunchResult& result) {
    // Success is the absence of a numeric error, so even an error of 0 does not set succeeded.
    // Member is asked rather than ReadInteger, whose false could also mean a number that does not
    // fit.
    if (!Member(reply, "error", ::Json::Kind::Number)) {
        result.succeeded = true;
    } else {
        ReadInteger(reply, "error", result.errorCode);
    }
    ReadText(reply, "conflict_uri", result.errorText);
    return true;
}

bool ReadBackfillProgressReply(const ::Json::Object& reply, BackfillProgressResult& result) {
    ReadFlag(reply, "background_download_complete", result.downloadComplete);
    return true;
}

bool ReadOptionsReply(const ::Json::Object& reply, GetOptionsResult& result) {
    // The two required flags are read in turn, so p2pEnabled may already be set when the second
    // one throws.
    result.p2pEnabled = RequiredFlag(reply, "p2penable");
    result.ignoreSpeedTest = RequiredFlag(reply, "ignorespeedtest");
    // The Agent's option resource serves the two download flags only: a reply without the
    // background-download flags keeps their defaults rather than failing every options query.
    ReadFlag(reply, "backfillwhileplaying", result.backFillWhilePlaying);
    ReadFlag(reply, "backfillafterquitting", result.backFillAfterQuitting);
    return true;
}

bool ReadAgentPresentReply(const ::Json::Object& reply, AgentPresentResult& result) {
    // Neither member is required; a reply without authorization still counts as read and leaves
    // the field unchanged.
    ReadText(reply, "authorization", result.authorization);
    ReadInteger(reply, "pid", result.agentPid);
    return true;
}

// Nothing is taken from the reply: any JSON object will do, and the result stays as it was.
bool ReadConfigureInstallReply(const ::Json::Object&, ConfigAgentResult&) {
    return true;
}

bool ReadBackfillStartReply(const ::Json::Object&, BackfillStartResult&) {
    return true;
}

bool ReadDeleteReply(const ::Json::Object&, DeleteResult& result) {
    // The body is not looked at, so an empty object means a completed deletion.
    result.complete = true;
    return true;
}

void GetInstallData(const Command& command, std::string& installData) {
    const auto found = command.params.find("install_data");
    // Only a missing parameter throws; one that is present but empty is handed on as it is.
    if (found == command.params.end()) throw EngineException(kErrorMissingData, "Missing Install Data");
    installData = found->second;
}

}  // namespace Kestrin
