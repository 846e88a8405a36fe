// The readers of the Agent's install, game and launcher records, and the small JSON helper the
// request bodies are built with.
#pragma once

#include <string>

#include "Launcher/Core/Results.h"

namespace Json {
class Object;
}

namespace Agent {

// The game's record: false at the first required member that is missing or of another kind.
bool ParseGameData(const Json::Object& record, Kestrin::GamePresentResult& result);
bool ParseEulaForm(const Json::Object& form, Kestrin::InstallResult& result);
// False when the tome path, folder and torrent are all empty.
bool ParseTomeForm(const Json::Object& form, Kestrin::InstallResult& result);
// False without "required_space".
bool ParseGameDirForm(const Json::Object& form, Kestrin::InstallResult& result);
// False without "list".
bool ParseLanguageForm(const Json::Object& form, Kestrin::InstallResult& result);

}  // namespace Agent

namespace Kestrin {

namespace Json {
// Adds a text member; a name already there throws a JsonAccessError
// "Object member already exists: <name>".
void AddString(::Json::Object& object, const std::string& name, const std::string& text);
}  // namespace Json

// The install reply: "error" ends it; then the result and response addresses, then the form's
// parts in order. False when a part is not readable (the request itself still succeeded).
bool ReadInstallReply(const ::Json::Object& reply, InstallResult& result, bool isTicket);
// The launcher's own record (product "client").
bool ReadKestrinInfoReply(const ::Json::Object& reply, KestrinInfoResult& result);
// The download figures of the command's product within the Agent's "agent/download" reply.
bool ReadConnectionInfoReply(const ::Json::Object& reply, ConnectionInfoResult& result);
// The launcher's own update as it progresses.
bool ReadKestrinUpdateReply(const ::Json::Object& reply, KestrinUpdateProgressResult& result);

}  // namespace Kestrin
