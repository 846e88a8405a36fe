// What the agent client keeps of the Agent's view of each game, the typed readers that fill those
// records from the Agent's JSON replies, and the writers of the install and register bodies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/ParsedData.h"
#include "Bootstrapper/AgentClient/Scoped.h"
#include "System/Hash/Hash.h"
#include "System/Lock/RefCounted.h"

namespace Agent {
// The Bootstrapper's client: its names differ from the Agent's own of the same spelling.
inline namespace Client {

namespace Json {
// Each reader leaves the target as it was and answers false when the member is absent or of
// another JSON type.
bool GetNumber(const ::Json::Object& object, const char* key, double* target);
bool GetInt64(const ::Json::Object& object, const char* key, int64_t* target);  // toward zero
bool GetUInt(const ::Json::Object& object, const char* key, uint32_t* target);  // clamped
bool GetInt(const ::Json::Object& object, const char* key, int32_t* target);    // toward zero
bool GetBool(const ::Json::Object& object, const char* key, bool* target);
bool GetString(const ::Json::Object& object, const char* key, std::string* target);
// Every string element of the array (others skipped); false also for an array without any string
// (the list is then empty); true for an empty array.
bool GetStringList(const ::Json::Object& object, const char* key, std::vector<std::string>* target);
}  // namespace Json

// The Agent's state of one game as last read.
struct ServerData : Vexmoor::Lock::RefCounted {
    bool valid = false;
    bool playable = false;
    bool ready = false;  // download complete, patches applied and playable
    bool backgroundDownloadComplete = false;
    bool backgroundDownloadAvailable = false;
    bool everPlayable = false;
    bool needsRebase = false;
    int32_t updateMethod = 2;  // 0 patch on demand, 1 any other, 2 never read
    double updateProgress = 0;
    std::string installFolder;
    std::string localVersion = "0.0.0.0";
    std::string currentVersion = "0.0.0.0";
    bool supportsMultibox = false;
    std::string selectedLocale;
    std::vector<std::string> displayLocales;
    std::vector<std::string> installedLocales;
    int64_t lastPlayed = 0;
    bool seen = false;  // a reply was applied to the game; not compared

    // All fields but `seen` equal (progress numerically, so NaN never equals).
    static bool Equals(const ServerData& a, const ServerData& b);
};

// The client's answers to an install form, sent as the install request's body.
struct LocalRequestInfo : Vexmoor::Lock::RefCounted {
    std::string gameFolder;
    int32_t expansionLevel = 0;
    std::string language;
    std::string audioLocale;
    std::string selectedLocale;
    std::string shortcut;
    std::vector<std::string> furtherLanguages;
    bool eulaAccepted = false;
    bool finalized = false;
    int32_t tomeKind = 3;  // 0 "tome_path", 1 "tome_dir", 2 "tome_torrent", else none
    std::string tomeLocation;
};

struct GameData : Vexmoor::Lock::RefCounted {
    explicit GameData(const std::string& uid);
    // The key "game data %s" of a game's uid.
    static Vexmoor::Util::HashedName KeyForUid(const std::string& uid);
    // True when the state differed and replaced the held one; the held state is marked seen.
    static bool ApplyServerData(GameData& game, const Scoped<ServerData>& state);
    // True when the flag changed.
    static bool SetValid(GameData& game, bool flag);
    static bool SetPlayable(GameData& game, bool flag);

    Vexmoor::Util::HashedName key;
    Scoped<ServerData> serverData;
    Scoped<LocalRequestInfo> localRequest;
};

struct GameDirInfo {
    uint32_t error = 0;
    uint32_t warning = 0;
    std::string defaultFolder;
    std::string folderName;
    int64_t requiredSpace = 0;
    bool replaceInstall = false;
    std::string gameFolder;
};

struct TomeInfo {
    std::string tomePath;
    std::string tomeFolder;
    std::string tomeTorrent;
    uint32_t error = 0;
};

struct LanguageInfo {
    std::vector<std::string> defaultLanguages;
    std::vector<std::string> availableLanguages;
    std::vector<std::string> selectedLanguages;
    uint32_t error = 0;
};

struct EulaInfo {
    std::string url;
    bool accepted = false;
    uint32_t error = 0;
};

struct InstallForm : Vexmoor::Lock::RefCounted {
    GameDirInfo gameFolder;
    TomeInfo tome;
    LanguageInfo language;
    EulaInfo eula;
    bool finalized = false;
};

struct SystemRequirements {
    std::string os;
    std::string memory;
    std::string cpu;
};

struct GameSession : Vexmoor::Lock::RefCounted {
    uint32_t pid = 0;
    bool run64Bit = false;
    std::string launchPath;
    std::vector<std::string> launchArguments;
};

bool ParseGameDirInfo(const ::Json::Object& object, GameDirInfo* record);
bool ParseTomeInfo(const ::Json::Object& object, TomeInfo* record);
bool ParseLanguageInfo(const ::Json::Object& object, LanguageInfo* record);
bool ParseEulaInfo(const ::Json::Object& object, EulaInfo* record);
bool ParseSystemRequirements(const ::Json::Object& object, SystemRequirements* record);
bool ParseGameSession(const ::Json::Object& object, const Scoped<GameSession>& session);
bool ParseGameData(const ::Json::Object& object, ServerData* record);
bool ParseInstallForm(const ::Json::Object& object, InstallForm* form);

// The member object under key into the record: defaults and true when absent, false when it is no
// object, else the record reader's answer.
bool ReadGameDirInfo(const ::Json::Object& object, const char* key, GameDirInfo* record);
bool ReadTomeInfo(const ::Json::Object& object, const char* key, TomeInfo* record);
bool ReadLanguageInfo(const ::Json::Object& object, const char* key, LanguageInfo* record);
bool ReadEulaInfo(const ::Json::Object& object, const char* key, EulaInfo* record);

bool ReadFirstStringMember(const ::Json::Object& object, std::string* name, std::string* value);
bool ReadStringMap(const ::Json::Object& object, std::map<std::string, std::string>* map);
bool ReadLink(const ::Json::Object& object, const char* key, std::string* link);

// The install request's body.
std::string WriteInstallRequest(const LocalRequestInfo& request);
// The register request's body: {"instructions_url"} when given, else the extra JSON object text;
// then "name", or "uid" when there is no name. Throws std::invalid_argument for extra text that is
// no JSON object.
std::string WriteRegisterRequest(const std::string& instructionsUrl, const std::string& extraJson,
                                 const std::string& name, const std::string& uid);

const char* GetClientUid();
bool IsClientUid(const char* text);
bool IsAnyClientUid(const char* text);

}  // namespace Client
}  // namespace Agent
