// The dispatcher of the Agent client and each command's requests: which resource, which body, and
// how the Agent's reply becomes the command's result.
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/InstallReaders.h"
#include "Launcher/AgentClient/Readers.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/LogPaths.h"
#include "Shared/Json/Json.h"
#include "System/File/File.h"

namespace Kestrin {

namespace {

using Reader = std::function<bool(const ::Json::Object&)>;

// Path segments go percent-encoded: a uid cannot reach another resource of the Agent.
std::string EncodeSegment(const std::string& text) {
    // Indexed with the high and the low four bits of a byte, so "/" (0x2F) becomes "%2F" and "a/b"
    // becomes "a%2Fb".
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned: with a signed char a byte above 127 would give a negative
    // index into kHex. Text beyond ASCII is encoded byte by byte, so a UTF-8 "ü" (C3 BC) becomes
    // "%C3%BC".
    for (unsigned char c : text) {
        // These are the characters a URL may carry unencoded anywhere. The ranges are written out
        // instead of using isalnum, whose answer can depend on the locale.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A missing parameter and an empty one look the same to the caller. Where the difference matters,
// as with "postdata" in LaunchGame, the map is searched directly.
std::string Param(const Command& command, const char* name) {
    const auto found = command.params.find(name);
    return found == command.params.end() ? std::string() : found->second;
}

// Returns the reader's own verdict. Text that is not JSON throws, but valid JSON that is not an
// object, such as "[]", reaches the reader as an empty object, so readers must cope with every
// field being absent.
bool ReadReply(const std::string& reply, const Reader& reader) {
    ::Json::Element parsed;
    if (!Transport::ParseJson(reply, &parsed)) throw EngineException(kErrorInvalidJson, "parseJSON failure");
    static const ::Json::Object kEmpty;
    // Turns a reader's JsonAccessError into the same exception as unparsable text, so callers meet
    // one error type for a bad reply.
    try {
        return reader(parsed.IsObject() ? parsed.AsObject() : kEmpty);
    } catch (const JsonAccessError& e) {
        throw EngineException(kErrorInvalidJson, e.what());
    }
}

// A false result has two sources: the reader returned false, or the request failed and
// ThrowRequestError came back without throwing. Callers cannot tell the two apart, and the
// progress commands treat both as the task being gone.
bool GetAndRead(const std::string& url, const Reader& reader) {
    std::string reply;
    int32_t curlResult = 0, status = 0;
    if (!Transport::Get(Transport::GetAuthorizationToken(), url, &reply, &curlResult, &status)) {
        Transport::ThrowRequestError(curlResult, url, "GET", status);
        return false;
    }
    return ReadReply(reply, reader);
}

bool PostAndRead(const std::string& url, const std::string& body, const Reader& reader) {
    std::string reply;
    int32_t curlResult = 0, status = 0;
    if (!Transport::Post(Transport::GetAuthorizationToken(), url, body, &reply, &curlResult, &status)) {
        Transport::ThrowRequestError(curlResult, url, "POST", status);
        return false;
    }
    return ReadReply(reply, reader);
}

// The callers in PerformOperation ignore the returned value, so for them a failure shows only as
// an exception or in what the reader put into the result.
bool DeleteAndRead(const std::string& url, const Reader& reader) {
    std::string reply;
    int32_t curlResult = 0, status = 0;
    if (!Transport::Delete(Transport::GetAuthorizationToken(), url, &reply, &curlResult, &status)) {
        Transport::ThrowRequestError(curlResult, url, "DELETE", status);
        return false;
    }
    return ReadReply(reply, reader);
}

std::string Write(const ::Json::Object& object) {
    return ::Json::Write(::Json::Element(object));
}

std::string UidBody(const std::string& uid) {
    ::Json::Object body;
    Json::AddString(body, "uid", uid);
    return Write(body);
}

// A POST whose failure is no exception, and whose reply, when it parses, may refuse.
template <class Result>
bool PostChoice(const std::string& url, const std::string& body, Result& result) {
    std::string reply;
    int32_t curlResult = 0, status = 0;
    // A failed request returns false and leaves the result untouched. Once a reply has arrived the
    // function returns true even if the Agent refused, so callers have to look at succeeded and
    // errorCode as well.
    if (!Transport::Post(Transport::GetAuthorizationToken(), url, body, &reply, &curlResult, &status))
        return false;
    ::Json::Element parsed;
    // A reply that does not parse, or is not an object, sets neither succeeded nor errorCode, yet
    // still counts as delivered.
    if (Transport::ParseJson(reply, &parsed) && parsed.IsObject()) {
        const ::Json::Object& object = parsed.AsObject();
        const ::Json::Element* error = object.Find("error");
        // Any numeric "error" is a refusal, 0 included; a missing or non-numeric one counts as
        // success. Fractions are cut off and large values clamped: 2421.7 gives 2421, and 1e12
        // gives 2147483647.
        if (error && error->IsNumber())
            // Still a refusal when the number lies past what the code holds; converted unclamped
            // such a number would be undefined.
            result.errorCode =
                int32_t(std::clamp(std::trunc(error->AsNumber()), double(std::numeric_limits<int32_t>::min()),
                                   double(std::numeric_limits<int32_t>::max())));
        else
            result.succeeded = true;
        // Read whether or not there was an error, so errorText can be set on a success too.
        const ::Json::Element* conflict = object.Find("conflict_uri");
        if (conflict && conflict->IsString()) result.errorText = conflict->AsString();
    }
    return true;
}

// The suffix goes before the first underscore, or at the end when there is none: "m3_dede" becomes
// "m3_ptr_dede", "m3" becomes "m3_ptr", and "a_b_c" becomes "a_ptr_b_c".
std::string PublicTestUid(std::string uid) {
    const size_t underscore = uid.find('_');
    if (underscore == std::string::npos)
        uid += "_ptr";
    else
        uid.insert(underscore, "_ptr");
    return uid;
}

}  // namespace

// Carries out one command from request to filled result before it returns. The returned flag does
// not mean the same for each command: several report true whenever no exception was thrown and
// leave the details, refusals included, to the result in the handle. A caller therefore needs the
// flag, the result and the exceptions together.
bool AgentClient::PerformOperation(const Command& command, ResultHandle& handle) {
    const int32_t type = command.type;
    const bool logged = type != 10 && type != 12 && type != 31;
    if (logged) WriteLauncherLog("[AgentClient] Performing operation %d...\n", int(type));
    const std::string base = GetBaseUrl(cell_, true);
    // Meant for URLs only. JSON bodies and errorText take command.uid as it is, since an encoded
    // uid there would be a different string.
    const std::string uid = EncodeSegment(command.uid);
    bool outcome = false;

    // Until the status check has found an Agent nothing on that port is one: a request there could
    // only wait out its bounds on a listener that answers slowly or never. It fails as a refused
    // connection does, which the back end retries after connecting again.
    const bool sendsRequest = type == 2 || (type >= 4 && type <= 42 && type != 26 && type != 29);
    // ConnectAgent (3) has to pass this check, as it is the command that calls EnsureAgent;
    // holding it back would leave no way to find an Agent from here.
    if (sendsRequest && !HasFoundAgent()) {
        // With no Agent found there is nothing to stop, so this command ends quietly where the
        // others throw.
        if (type == 4) return false;
        throw EngineException(kErrorHttp, "AgentClient Error - URL: " + base + " - Could not connect");
    }

    // Where a command has a result, it is created before the request goes out, so the handle
    // already holds one if the request throws. Types 18 and 32 differ: their readers create it,
    // and only once a reply has parsed. Types 3, 4 and 42 create none.
    switch (type) {
        case 2: {  // AgentProgress
            auto* result = handle.Create<UpdateProgressResult>(command);
            // The verdict of ReadProgressReply is dropped here and the lambda returns true, so any
            // reply that can be read counts as a success.
            outcome = GetAndRead(base + "agent", [result](const ::Json::Object& reply) {
                ReadProgressReply(reply, *result);
                const ::Json::Element* token = reply.Find("authorization");
                if (token && token->IsString()) result->authorization = token->AsString();
                return true;
            });
            // This request still went out with the previous token; the new one applies from the
            // next request on. A reply without a token string leaves the current token in place.
            if (!result->authorization.empty()) Transport::SetAuthorizationToken(result->authorization);
            break;
        }
        case 3:  // ConnectAgent
            EnsureAgent();
            // The false that follows says nothing about whether an Agent was found; HasFoundAgent
            // answers that.
            return false;
        case 4: {  // StopAgentIfIdle
            WriteLauncherLog("[AgentClient] Checking gamesession + backfill...\n");
            // Either a game session or a backfill for this uid keeps the Agent running; it is told
            // to stop only when both are absent.
            if (!ResourceExists(cell_, base + "gamesession/" + uid) &&
                !ResourceExists(cell_, base + "backfill/" + uid)) {
                WriteLauncherLog("[AgentClient] Stopping agent.\n");
                std::string reply;
                int32_t curlResult = 0, status = 0;
                // The reply, curl result and status are not looked at, and the command returns
                // false whether or not the Agent accepted the request.
                Transport::Delete(Transport::GetAuthorizationToken(), base + "agent", &reply, &curlResult,
                                  &status);
            }
            return false;
        }
        case 5:
        case 7:
        case 8:
        case 9: {  // the install ticket, its set-up, languages and folder
            // InstallTicketResult converts to InstallResult, so one reader can fill both. The type
            // == 5 flag passed to ReadInstallReply tells it when the result is the ticket.
            InstallResult* result = type == 5 ? handle.Create<InstallTicketResult>(command)
                                              : handle.Create<InstallResult>(command);
            std::string body;
            GetInstallData(command, body);
            PostAndRead(base + "install", body, [result, type](const ::Json::Object& reply) {
                return ReadInstallReply(reply, *result, type == 5);
            });
            // The reader's verdict is dropped, so an install the Agent refused without an
            // exception shows only in the result. KestrinInfo and StartBackgroundDownload work the
            // same way.
            outcome = true;
            break;
        }
        case 6: {  // SelectLocale
            auto* result = handle.Create<SelectLocaleResult>(command);
            ::Json::Object body;
            // The names differ on the two sides: the command says "select_locale", the Agent is
            // sent "selected_locale". Empty values are left out, so setting one language does not
            // send a blank for the other.
            if (const std::string locale = Param(command, "select_locale"); !locale.empty())
                Json::AddString(body, "selected_locale", locale);
            if (const std::string asset = Param(command, "select_asset_locale"); !asset.empty())
                Json::AddString(body, "selected_asset_locale", asset);
            outcome = PostChoice(base + "game/" + uid, Write(body), *result);
            break;
        }
        case 10:
        case 12: {  // the install's and the update's progress
            auto* result = handle.Create<UpdateProgressResult>(command);
            const std::string path = (type == 10 ? "install/" : "update/") + uid;
            const bool read = GetAndRead(base + path, [result](const ::Json::Object& reply) {
                return ReadProgressReply(reply, *result);
            });
            // No readable progress is taken to mean that the task no longer exists. For an update
            // that is the end of it. An install needs a second look: if the Agent has a game
            // record for the uid the install is finished, and if it has neither, the result gets
            // error 2600.
            if (!read) {
                if (type == 12)
                    result->updateFinished = true;
                else if (ResourceExists(cell_, base + "game/" + uid))
                    result->installFinished = true;
                else
                    result->errorCode = 2600;
            }
            outcome = true;
            break;
        }
        case 11: {  // VersionProgress
            auto* result = handle.Create<VersionResult>(command);
            outcome = GetAndRead(base + "version/" + uid, [result](const ::Json::Object& reply) {
                return ReadVersionReply(reply, *result);
            });
            break;
        }
        case 13:
        case 27:
        case 14:
        case 28:
        case 30: {  // cancels of an install or an update
            auto* result = handle.Create<DeleteResult>(command);
            // Types 13 and 27 cancel an install; 14, 28 and 30 cancel an update.
            const std::string path = (type == 13 || type == 27 ? "install/" : "update/") + uid;
            DeleteAndRead(base + path,
                          [result](const ::Json::Object& reply) { return ReadDeleteReply(reply, *result); });
            // Set whatever the reader returned, so a cancel counts as complete once the request
            // has gone through without an exception. If DeleteAndRead throws, this line is not
            // reached.
            result->complete = true;
            outcome = true;
            break;
        }
        case 15: {  // KestrinInfo
            auto* result = handle.Create<KestrinInfoResult>(command);
            GetAndRead(base + "game/" + uid, [result](const ::Json::Object& reply) {
                return ReadKestrinInfoReply(reply, *result);
            });
            outcome = true;
            break;
        }
        case 16:
        case 17: {  // GamePresent, GamePresentRefresh
            auto* result = handle.Create<GamePresentResult>(command);
            {
                std::string reply;
                int32_t curlResult = 0, status = 0;
                // The suffix is added to the raw uid and the whole is then encoded: for "m3_dede"
                // the request goes to "game/m3_ptr_dede".
                const std::string url = base + "game/" + EncodeSegment(PublicTestUid(command.uid));
                // Uses Transport::Get directly, because a failed request here is no error:
                // publicTestInstallDir is simply not set and the query for the game itself goes
                // on. Through GetAndRead the failure would reach ThrowRequestError.
                if (Transport::Get(Transport::GetAuthorizationToken(), url, &reply, &curlResult, &status)) {
                    ReadReply(reply, [result](const ::Json::Object& record) {
                        const ::Json::Element* dir = record.Find("install_dir");
                        if (dir && dir->IsString()) result->publicTestInstallDir = dir->AsString();
                        return true;
                    });
                }
            }
            // One reader serves the game, gamesession and backfill replies, and all of them fill
            // the same result.
            const Reader game = [result](const ::Json::Object& record) {
                return Agent::ParseGameData(record, *result);
            };
            GetAndRead(base + "game/" + uid, game);
            // GamePresentRefresh (17) stops at the game record; only GamePresent (16) goes on to
            // look for running tasks.
            if (type == 16) {
                // The install is checked first, and the update is asked about only when there is
                // no install, so at most one of the two flags is set here. errorText then holds
                // the path of the task found, for example "install/m3_dede".
                if (ResourceExists(cell_, base + "install/" + uid)) {
                    result->installInProgress = true;
                    result->errorText = "install/" + command.uid;
                } else if (ResourceExists(cell_, base + "update/" + uid)) {
                    result->updateInProgress = true;
                    result->errorText = "update/" + command.uid;
                }
                GetAndRead(base + "gamesession/" + uid, game);
                // GamePresent is more than a query: it sends a DELETE for the uid's backfill and
                // reads the answer as game data. Running it while a background download is wanted
                // has an effect on that download.
                DeleteAndRead(base + "backfill/" + uid, game);
            }
            outcome = true;
            break;
        }
        case 18: {  // ConfigAgent
            char folder[1024];
            Vexmoor::File::PathToForwardSlashes(Param(command, "install_dir").c_str(), folder, sizeof folder);
            ::Json::Object body;
            Json::AddString(body, "uid", command.uid);
            Json::AddString(body, "install_dir", folder);
            // The result is created inside the reader, so after a failed request or an unparsable
            // reply this command has added none to the handle.
            outcome =
                PostAndRead(base + "install", Write(body), [&handle, &command](const ::Json::Object& reply) {
                    return ReadConfigAgentReply(reply, *handle.Create<ConfigAgentResult>(command));
                });
            break;
        }
        case 19: {  // CheckVersion
            auto* result = handle.Create<VersionResult>(command);
            outcome = PostAndRead(
                base + "version", UidBody(command.uid),
                [result](const ::Json::Object& reply) { return ReadVersionReply(reply, *result); });
            break;
        }
        case 20:
        case 36: {  // UpdateGame, RepairGame
            auto* result = handle.Create<UpdateResult>(command);
            std::string body;
            if (type == 20) {
                ::Json::Object object;
                // An update also tells the Agent the process id of the launcher; a repair sends
                // the uid alone.
                object.Append("monitor_pid", ::Json::Element(int(getpid())));
                Json::AddString(object, "uid", command.uid);
                body = Write(object);
            } else {
                body = UidBody(command.uid);
            }
            outcome = PostAndRead(
                base + (type == 20 ? "update" : "repair"), body,
                [result](const ::Json::Object& reply) { return ReadTaskStartReply(reply, *result); });
            break;
        }
        case 21: {  // LaunchGame
            auto* result = handle.Create<LaunchResult>(command);
            std::string body;
            // A "postdata" parameter replaces the whole body, even when it is empty; uid, launch
            // arguments and run64bit are then not added. Param could not tell an empty value from
            // a missing one, hence the direct search.
            if (const auto postdata = command.params.find("postdata"); postdata != command.params.end()) {
                body = postdata->second;
            } else {
                ::Json::Object object;
                Json::AddString(object, "uid", command.uid);
                ::Json::Array arguments;
                for (const QString& argument : GetGameArguments())
                    arguments.emplace_back(argument.toUtf8().toStdString());
                object.Append("launch_arguments", ::Json::Element(std::move(arguments)));
                // Only the exact text "true" counts. "True", "1" or a missing parameter all send
                // false, and SetAlternate reads its flag in the same way.
                object.Append("run64bit", ::Json::Element(Param(command, "run64bit") == "true"));
                body = Write(object);
            }
            outcome = PostAndRead(base + "gamesession", body, [result](const ::Json::Object& reply) {
                return ReadLaunchReply(reply, *result);
            });
            break;
        }
        case 22:
        case 23:
        case 24:
        case 25:
        case 38: {  // the resolution of a conflict: the task in the way goes
            auto* result = handle.Create<DeleteResult>(command);
            const std::string conflict = Param(command, "conflictUri");
            // A conflictUri that starts with "/" is joined to the other form of the base URL; one
            // without it, such as "install/m3_dede", is joined to base like the paths of the other
            // commands. The test for empty has to come first, as it guards the look at the first
            // character.
            const std::string url =
                (!conflict.empty() && conflict[0] == '/' ? GetBaseUrl(cell_, false) : base) + conflict;
            DeleteAndRead(url,
                          [result](const ::Json::Object& reply) { return ReadDeleteReply(reply, *result); });
            outcome = true;
            break;
        }
        case 31: {  // ConnectionInfoQuery
            auto* result = handle.Create<ConnectionInfoResult>(command);
            outcome = GetAndRead(base + "agent/download", [result](const ::Json::Object& reply) {
                return ReadConnectionInfoReply(reply, *result);
            });
            break;
        }
        case 32:  // GetOptions
            // As with ConfigAgent, the result comes into being only when the reply is read.
            outcome = GetAndRead(base + "option", [&handle, &command](const ::Json::Object& reply) {
                return ReadOptionsReply(reply, *handle.Create<GetOptionsResult>(command));
            });
            break;
        case 33: {  // SetOptions
            handle.Create<SetOptionsResult>(command);
            ::Json::Object body;
            // Every parameter of the command is sent as an option, and always as a boolean, so a
            // key that is no option must not be put into params, and any value other than "true"
            // switches its option off.
            for (const auto& [key, value] : command.params)
                body.Append(key, ::Json::Element(value == "true"));
            std::string reply;
            int32_t curlResult = 0, status = 0;
            // Goes past PostAndRead, so a failed request makes the command return false instead of
            // calling ThrowRequestError. The reply is not read and the result stays as it was
            // created.
            outcome = Transport::Post(Transport::GetAuthorizationToken(), base + "option", Write(body),
                                      &reply, &curlResult, &status);
            break;
        }
        case 34: {  // UpdateKestrin
            handle.Create<UpdateResult>(command);
            std::string reply;
            int32_t curlResult = 0, status = 0;
            const std::string url = base + "update";
            // Posts to the same resource as UpdateGame but without monitor_pid, and the reply is
            // not read: a request that gets through is the whole success.
            if (!Transport::Post(Transport::GetAuthorizationToken(), url, UidBody(command.uid), &reply,
                                 &curlResult, &status))
                Transport::ThrowRequestError(curlResult, url, "POST", status);
            outcome = true;
            break;
        }
        case 35: {  // KestrinUpdateProgress
            auto* result = handle.Create<KestrinUpdateProgressResult>(command);
            // As with the other progress queries, false is taken to mean that the task is gone,
            // which here sets complete. RepairProgress and BackgroundDownloadProgress follow the
            // same rule, and all three return true either way.
            if (!GetAndRead(base + "update/" + uid, [result](const ::Json::Object& reply) {
                    return ReadKestrinUpdateReply(reply, *result);
                }))
                result->complete = true;
            outcome = true;
            break;
        }
        case 37: {  // RepairProgress
            auto* result = handle.Create<UpdateProgressResult>(command);
            if (!GetAndRead(base + "repair/" + uid, [result](const ::Json::Object& reply) {
                    return ReadProgressReply(reply, *result);
                }))
                result->complete = true;
            outcome = true;
            break;
        }
        case 39: {  // SetAlternate
            auto* result = handle.Create<SetAlternateResult>(command);
            ::Json::Object body;
            // The flag is sent on each call, so a command without the parameter switches the
            // alternate off. SelectLocale, by contrast, leaves out what it was not given.
            body.Append("alternate", ::Json::Element(Param(command, "alternate") == "true"));
            outcome = PostChoice(base + "game/" + uid, Write(body), *result);
            break;
        }
        case 40: {  // StartBackgroundDownload
            auto* result = handle.Create<BackfillStartResult>(command);
            ::Json::Object body;
            Json::AddString(body, "uid", command.uid);
            body.Append("background_download", ::Json::Element(true));
            PostAndRead(base + "backfill", Write(body), [result](const ::Json::Object& reply) {
                return ReadBackfillStartReply(reply, *result);
            });
            outcome = true;
            break;
        }
        case 41: {  // BackgroundDownloadProgress
            auto* result = handle.Create<BackfillProgressResult>(command);
            if (!GetAndRead(base + "backfill/" + uid, [result](const ::Json::Object& reply) {
                    return ReadBackgroundDownloadReply(reply, *result);
                }))
                result->complete = true;
            outcome = true;
            break;
        }
        case 42: {  // StopBackgroundDownload
            std::string reply;
            int32_t curlResult = 0, status = 0;
            // Reported as a success whatever became of the request, and no result is created, so
            // the caller cannot learn here whether a download was really stopped.
            Transport::Delete(Transport::GetAuthorizationToken(), base + "backfill/" + uid, &reply,
                              &curlResult, &status);
            outcome = true;
            break;
        }
        default:  // 0, 1, 26, 29 and everything from 43 on: nothing to ask the Agent
            outcome = false;
            break;
    }
    // Types 3 and 4 return earlier and an exception skips this line as well, so in the log a
    // "Performing operation" line without its partner does not by itself mean a failure.
    if (logged)
        WriteLauncherLog("[AgentClient] Operation %d(%s)\n", int(type), outcome ? "Success" : "Failure");
    return outcome;
}

}  // namespace Kestrin
