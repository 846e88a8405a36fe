#include "Bootstrapper/AgentClient/ClientRecords.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Agent {
inline namespace Client {

namespace Json {

namespace {

const ::Json::Element* Member(const ::Json::Object& object, const char* key, ::Json::Kind kind) {
    const ::Json::Element* element = object.Find(key);
    return element && element->GetKind() == kind ? element : nullptr;
}

// Truncated toward zero into [low, high]; NaN gives 0.
template <typename T>
T Bounded(double value, double low, double high) {
    if (std::isnan(value)) return 0;
    value = std::trunc(value);
    if (value <= low) return T(low);
    if (value >= high) return T(high);
    return T(value);
}

}  // namespace

bool GetNumber(const ::Json::Object& object, const char* key, double* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::Number);
    if (!e) return false;
    *target = e->AsNumber();
    return true;
}

bool GetInt64(const ::Json::Object& object, const char* key, int64_t* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::Number);
    if (!e) return false;
    // The bounds as doubles: 2^63 is the first value past int64's range.
    *target = Bounded<int64_t>(e->AsNumber(), -9223372036854775808.0, 9223372036854774784.0);
    return true;
}

bool GetUInt(const ::Json::Object& object, const char* key, uint32_t* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::Number);
    if (!e) return false;
    *target = Bounded<uint32_t>(e->AsNumber(), 0.0, 4294967295.0);
    return true;
}

bool GetInt(const ::Json::Object& object, const char* key, int32_t* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::Number);
    if (!e) return false;
    *target = Bounded<int32_t>(e->AsNumber(), -2147483648.0, 2147483647.0);
    return true;
}

bool GetBool(const ::Json::Object& object, const char* key, bool* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::Boolean);
    if (!e) return false;
    *target = e->AsBoolean();
    return true;
}

bool GetString(const ::Json::Object& object, const char* key, std::string* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::String);
    if (!e) return false;
    *target = e->AsString();
    return true;
}

bool GetStringList(const ::Json::Object& object, const char* key, std::vector<std::string>* target) {
    const ::Json::Element* e = Member(object, key, ::Json::Kind::Array);
    if (!e) return false;
    target->clear();
    for (const ::Json::Element& item : e->AsArray())
        if (item.IsString()) target->push_back(item.AsString());
    return e->AsArray().empty() || !target->empty();
}

}  // namespace Json

bool ServerData::Equals(const ServerData& a, const ServerData& b) {
    return a.valid == b.valid && a.playable == b.playable && a.ready == b.ready &&
           a.everPlayable == b.everPlayable && a.needsRebase == b.needsRebase &&
           a.updateMethod == b.updateMethod && a.updateProgress == b.updateProgress &&
           a.supportsMultibox == b.supportsMultibox && a.lastPlayed == b.lastPlayed &&
           a.backgroundDownloadAvailable == b.backgroundDownloadAvailable &&
           a.backgroundDownloadComplete == b.backgroundDownloadComplete &&
           a.selectedLocale == b.selectedLocale && a.localVersion == b.localVersion &&
           a.currentVersion == b.currentVersion && a.installFolder == b.installFolder &&
           a.displayLocales == b.displayLocales && a.installedLocales == b.installedLocales;
}

GameData::GameData(const std::string& uid)
    : key(KeyForUid(uid)), serverData(new ServerData), localRequest(new LocalRequestInfo) {}

Vexmoor::Util::HashedName GameData::KeyForUid(const std::string& uid) {
    return Vexmoor::Util::HashedName("game data " + uid);
}

bool GameData::ApplyServerData(GameData& game, const Scoped<ServerData>& state) {
    const bool differs = state && !ServerData::Equals(*game.serverData, *state);
    if (differs) game.serverData = state;
    game.serverData->seen = true;
    return differs;
}

bool GameData::SetValid(GameData& game, bool flag) {
    const bool changed = game.serverData->valid != flag;
    game.serverData->valid = flag;
    return changed;
}

bool GameData::SetPlayable(GameData& game, bool flag) {
    const bool changed = game.serverData->playable != flag;
    game.serverData->playable = flag;
    return changed;
}

bool ParseGameDirInfo(const ::Json::Object& object, GameDirInfo* record) {
    *record = GameDirInfo();
    if (!Json::GetInt64(object, "required_space", &record->requiredSpace)) return false;
    Json::GetString(object, "default", &record->defaultFolder);
    Json::GetString(object, "dirname", &record->folderName);
    Json::GetString(object, "game_dir", &record->gameFolder);
    Json::GetBool(object, "replace_install", &record->replaceInstall);
    int32_t value = 0;
    if (Json::GetInt(object, "warning", &value)) record->warning = uint32_t(value);
    if (Json::GetInt(object, "error", &value)) record->error = uint32_t(value);
    return true;
}

bool ParseTomeInfo(const ::Json::Object& object, TomeInfo* record) {
    *record = TomeInfo();
    int32_t error = 0;
    if (Json::GetInt(object, "error", &error)) record->error = uint32_t(error);
    Json::GetString(object, "tome_path", &record->tomePath);
    Json::GetString(object, "tome_dir", &record->tomeFolder);
    Json::GetString(object, "tome_torrent", &record->tomeTorrent);
    return true;
}

bool ParseEulaInfo(const ::Json::Object& object, EulaInfo* record) {
    *record = EulaInfo();
    Json::GetString(object, "url", &record->url);
    Json::GetBool(object, "eula", &record->accepted);
    int32_t error = 0;
    if (Json::GetInt(object, "error", &error)) record->error = uint32_t(error);
    return true;
}

bool ParseLanguageInfo(const ::Json::Object& object, LanguageInfo* record) {
    *record = LanguageInfo();
    if (!Json::GetStringList(object, "list", &record->availableLanguages)) return false;
    Json::GetStringList(object, "default", &record->defaultLanguages);
    Json::GetStringList(object, "language", &record->selectedLanguages);
    int32_t error = 0;
    if (Json::GetInt(object, "error", &error)) record->error = uint32_t(error);
    return true;
}

bool ParseSystemRequirements(const ::Json::Object& object, SystemRequirements* record) {
    Json::GetString(object, "os", &record->os);
    Json::GetString(object, "memory", &record->memory);
    Json::GetString(object, "cpu", &record->cpu);
    return true;
}

bool ParseGameSession(const ::Json::Object& object, const Scoped<GameSession>& session) {
    int32_t pid = 0;
    if (!session || !Json::GetInt(object, "pid", &pid)) return false;
    session->pid = uint32_t(pid);
    Json::GetString(object, "launch_path", &session->launchPath);
    std::string arguments;
    Json::GetString(object, "launch_arguments", &arguments);
    session->launchArguments.push_back(arguments);
    return true;
}

bool ParseGameData(const ::Json::Object& object, ServerData* record) {
    Json::GetString(object, "install_dir", &record->installFolder);
    Json::GetString(object, "local_version", &record->localVersion);
    // The Agent writes its build number here; a text is taken as it stands.
    if (!Json::GetString(object, "current_version", &record->currentVersion)) {
        int64_t build = 0;
        if (Json::GetInt64(object, "current_version", &build)) record->currentVersion = std::to_string(build);
    }
    Json::GetString(object, "selected_locale", &record->selectedLocale);
    Json::GetBool(object, "supports_multibox", &record->supportsMultibox);
    Json::GetStringList(object, "display_locales", &record->displayLocales);
    Json::GetStringList(object, "installed_locales", &record->installedLocales);
    Json::GetBool(object, "playable", &record->playable);
    Json::GetBool(object, "ever_playable", &record->everPlayable);
    Json::GetBool(object, "needs_rebase", &record->needsRebase);
    Json::GetInt64(object, "last_played", &record->lastPlayed);
    Json::GetBool(object, "background_download_available", &record->backgroundDownloadAvailable);
    Json::GetBool(object, "background_download_complete", &record->backgroundDownloadComplete);
    Json::GetNumber(object, "update_progress", &record->updateProgress);
    std::string method;
    Json::GetString(object, "update_method", &method);
    record->updateMethod = method == "patch on demand" ? 0 : 1;
    bool downloaded = false;
    bool patched = false;
    Json::GetBool(object, "download_complete", &downloaded);
    Json::GetBool(object, "patch_application_complete", &patched);
    record->ready = downloaded && patched && record->playable;
    return true;
}

namespace {

template <typename Record, bool (*Parse)(const ::Json::Object&, Record*)>
bool ReadNested(const ::Json::Object& object, const char* key, Record* record) {
    const ::Json::Element* member = object.Find(key);
    if (!member) {
        *record = Record();
        return true;
    }
    if (!member->IsObject()) return false;
    return Parse(member->AsObject(), record);
}

}  // namespace

bool ReadGameDirInfo(const ::Json::Object& object, const char* key, GameDirInfo* record) {
    return ReadNested<GameDirInfo, ParseGameDirInfo>(object, key, record);
}
bool ReadTomeInfo(const ::Json::Object& object, const char* key, TomeInfo* record) {
    return ReadNested<TomeInfo, ParseTomeInfo>(object, key, record);
}
bool ReadLanguageInfo(const ::Json::Object& object, const char* key, LanguageInfo* record) {
    return ReadNested<LanguageInfo, ParseLanguageInfo>(object, key, record);
}
bool ReadEulaInfo(const ::Json::Object& object, const char* key, EulaInfo* record) {
    return ReadNested<EulaInfo, ParseEulaInfo>(object, key, record);
}

bool ParseInstallForm(const ::Json::Object& object, InstallForm* form) {
    if (!ReadEulaInfo(object, "eula", &form->eula) || !ReadTomeInfo(object, "tome_path", &form->tome) ||
        !ReadGameDirInfo(object, "game_dir", &form->gameFolder) ||
        !ReadLanguageInfo(object, "language", &form->language))
        return false;
    form->finalized = false;
    Json::GetBool(object, "finalized", &form->finalized);
    return true;
}

bool ReadFirstStringMember(const ::Json::Object& object, std::string* name, std::string* value) {
    if (object.Empty() || !object.begin()->value.IsString()) return false;
    *name = object.begin()->name;
    *value = object.begin()->value.AsString();
    return true;
}

bool ReadStringMap(const ::Json::Object& object, std::map<std::string, std::string>* map) {
    map->clear();
    for (const ::Json::Member& member : object) {
        if (!member.value.IsString()) return false;
        (*map)[member.name] = member.value.AsString();
    }
    return true;
}

bool ReadLink(const ::Json::Object& object, const char* key, std::string* link) {
    const ::Json::Element* member = object.Find(key);
    if (!member || !member->IsObject()) return false;
    return Json::GetString(member->AsObject(), "link", link);
}

std::string WriteInstallRequest(const LocalRequestInfo& request) {
    ::Json::Object body;
    if (!request.gameFolder.empty()) body.Append("game_dir", ::Json::Element(request.gameFolder));
    if (request.eulaAccepted) body.Append("eula", ::Json::Element(true));
    if (!request.language.empty()) {
        ::Json::Array languages{::Json::Element(request.language)};
        for (const std::string& further : request.furtherLanguages)
            if (further != request.language) languages.push_back(::Json::Element(further));
        body.Append("language", ::Json::Element(std::move(languages)));
    }
    if (!request.audioLocale.empty())
        body.Append("selected_locale_audio", ::Json::Element(request.audioLocale));
    if (!request.selectedLocale.empty())
        body.Append("selected_locale", ::Json::Element(request.selectedLocale));
    if (!request.shortcut.empty()) body.Append("shortcut", ::Json::Element(request.shortcut));
    if (request.finalized) body.Append("finalized", ::Json::Element(true));
    switch (request.tomeKind) {
        case 1:
            body.Append("tome_dir", ::Json::Element(request.tomeLocation));
            break;
        case 0:
            body.Append("tome_path", ::Json::Element(request.tomeLocation));
            break;
        case 2:
            body.Append("tome_torrent", ::Json::Element(request.tomeLocation));
            break;
        default:
            break;
    }
    return ::Json::Write(::Json::Element(std::move(body)), ::Json::NumberStyle::Fixed);
}

std::string WriteRegisterRequest(const std::string& instructionsUrl, const std::string& extraJson,
                                 const std::string& name, const std::string& uid) {
    ::Json::Object body;
    if (!instructionsUrl.empty()) {
        body["instructions_url"] = ::Json::Element(instructionsUrl);
    } else {
        ::Json::Element extra;
        ::Json::ParseError error;
        if (!::Json::Parse(extraJson, extra, &error) || !extra.IsObject())
            throw std::invalid_argument("register data is no JSON object: " + error.message);
        body = extra.AsObject();
    }
    if (!name.empty())
        body["name"] = ::Json::Element(name);
    else
        body["uid"] = ::Json::Element(uid);
    return ::Json::Write(::Json::Element(std::move(body)), ::Json::NumberStyle::Fixed);
}

const char* GetClientUid() {
    return "client";
}

bool IsClientUid(const char* text) {
    return text && strcasecmp(text, "client") == 0;
}

bool IsAnyClientUid(const char* text) {
    return text && (strcasecmp(text, "client") == 0 || strcasecmp(text, "client_beta") == 0 ||
                    strcasecmp(text, "client_ptr") == 0);
}

}  // namespace Client
}  // namespace Agent
