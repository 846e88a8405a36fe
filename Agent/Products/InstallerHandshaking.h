// The installation form of one install task: what the Agent still asks of the client (game
// folder, installer data, languages, licence agreement), the product's requirements, the results
// of the checks on every answer, and the reply that carries them back. The install handler owns
// one per task and feeds it every request; the installer task reads the answers once the form is
// ready. Not locked: the owner serialises its calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

class InstallerHandshaking {
public:
    // The task's uid, set before every request is read.
    void SetUid(const std::string& uid) { uid_ = uid; }
    const std::string& GetUid() const { return uid_; }

    // Applies one request body, then validates. False when a member of the body, of "form" or
    // of a form section has an unexpected type; the other members are applied all the same.
    bool ReadRequest(const ::Json::Object& body);
    // The stored configuration updated by the body.
    static ::Json::Object MergeIntoConfiguration(const ::Json::Object& body, const ::Json::Object& stored);
    // "response_uri", and either "result_uri" (ready) or the open form.
    void WriteReply(::Json::Object& reply) const;
    bool IsReady() const { return ready_; }

    // Runs every check; ready when all pass and the client finalized the form.
    void Validate();
    bool CheckGameDirectory();
    bool CheckLocales();
    bool IsTomePathComplete();
    bool CheckEula();
    bool CheckMinimumSpecification();

    // "Applications" (any case) is "/Applications/", everything else no folder.
    static std::string GetDefaultFolder(const std::string& value);

    // ---- What the installer task reads --------------------------------------------------------

    const std::string& GetProduct() const { return product_; }
    const std::string& GetPatchUrl() const { return patchUrl_; }
    const std::string& GetUpdatePrefix() const { return updatePrefix_; }
    const std::string& GetShortcut() const { return shortcut_; }
    const std::string& GetDirname() const { return dirname_; }
    const std::string& GetGameDir() const { return gameDir_; }
    const std::string& GetTomeDir() const { return tomeDir_; }
    const std::string& GetTomePath() const { return tomePath_; }
    const std::string& GetTomeTorrent() const { return tomeTorrent_; }
    const std::vector<std::string>& GetLanguageLocales() const { return languageLocales_; }
    const std::vector<int64_t>& GetInstallProgressInfo() const { return installProgressInfo_; }
    double GetInstallProgressSpeed() const { return installProgressSpeed_; }
    const std::vector<int64_t>& GetDownloadProgressInfo() const { return downloadProgressInfo_; }
    bool IsPreinstalled() const { return preinstalled_; }
    bool IsFinalized() const { return finalized_; }

    // ---- Check results ------------------------------------------------------------------------

    int32_t GetGameDirError() const { return gameDirError_; }
    int32_t GetGameDirWarning() const { return gameDirWarning_; }
    int32_t GetLocaleError() const { return localeError_; }
    int32_t GetTomeError() const { return tomeError_; }
    int32_t GetEulaError() const { return eulaError_; }
    int32_t GetSystemError() const { return systemError_; }
    const std::string& GetSystemVersion() const { return systemVersion_; }
    uint64_t GetRam() const { return ram_; }
    uint64_t GetCpuSpeed() const { return cpuSpeed_; }
    int32_t GetNumCores() const { return numCores_; }
    int64_t GetRequiredSpace() const { return requiredSpace_; }
    const std::vector<uint64_t>& GetRequiredCpuSpeeds() const { return requiredCpuSpeeds_; }

private:
    bool ReadForm(const ::Json::Object& form);
    bool ReadEulaSection(const ::Json::Object& section);
    bool ReadTomeSection(const ::Json::Object& section);
    bool ReadGameDirSection(const ::Json::Object& section);
    bool ReadLanguageSection(const ::Json::Object& section);
    bool ReadSystemRequirements(const ::Json::Object& requirements);
    int32_t TestTomePath(const std::string& path, int32_t expectedKind);

    std::string uid_;
    bool ready_ = false;
    bool finalized_ = false;
    bool preinstalled_ = false;
    bool forceInstall_ = false;

    std::string product_;
    std::string patchUrl_;
    std::string updatePrefix_;
    std::string shortcut_;

    double installProgressPercent_ = 0;
    double tomeDownloadProgressPercent_ = 0;
    double installProgressSpeed_ = 1.0;
    std::vector<int64_t> installProgressInfo_;
    std::vector<int64_t> downloadProgressInfo_;
    int32_t installUpdateTransitionType_ = 0;

    std::string requiredSystemVersion_;
    std::string requiredServicePack_;
    uint64_t requiredRam_ = 0;
    std::vector<uint64_t> requiredCpuSpeeds_;

    std::string systemVersion_;
    uint64_t ram_ = 0;
    uint64_t cpuSpeed_ = 0;
    int32_t numCores_ = 1;
    int32_t systemError_ = 0;

    std::string eulaUrl_;
    bool eulaAccepted_ = false;
    int32_t eulaError_ = 0;

    std::string tomeDir_;
    std::string tomePath_;
    std::string tomeTorrent_;
    int32_t tomeError_ = 0;

    std::string defaultFolder_;
    std::string dirname_;
    std::string gameDir_;
    int64_t requiredSpace_ = -1;
    int32_t gameDirError_ = 0;
    int32_t gameDirWarning_ = 0;

    std::vector<std::string> defaultLocales_;
    std::vector<std::string> localeList_;
    std::vector<std::string> languageLocales_;
    std::string selectedLocale_;
    std::string selectedAssetLocale_;
    int32_t localeError_ = 0;
};

// The installation form under the name the Agent's product services give it.
using InstallationForm = InstallerHandshaking;

}  // namespace Agent
