// The launcher's record of the product it works on, and the process-wide registry that maps
// product codes to their records and remembers which code is current.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QString;

namespace Kestrin {

class BaseProductSpecific;

// How product specifics are made and freed: the product room registers these; until it has, a
// record's specifics stay null.
struct ProductSpecificFactory {
    // Never null for a code a product recognises; the product room decides what happens otherwise.
    BaseProductSpecific* (*create)(const QString& productCode) = nullptr;
    void (*destroy)(BaseProductSpecific* specific) = nullptr;
};
void SetProductSpecificFactory(const ProductSpecificFactory& factory);

// A copyable value record; copies share the product specifics and never own them.
struct Game {
    explicit Game(std::string code) : productCode(std::move(code)) {}

    BaseProductSpecific* productSpecific = nullptr;
    std::string tomePath;
    std::string productCode;
    uint32_t installedVersion = 0;
    uint32_t buildNumber = 0;
    std::string gamePath;
    std::string gameLocale;
    std::string assetLocale;
    std::string uiLocale;
    std::string region;
    std::string installDir;
    std::string publicTestInstallDir;
    std::string defaultInstallDir;
    std::string defaultGameDirName;
    std::string installDataLocation;
    int64_t requiredSpace = 0;
    bool installed = false;
    bool forceInstall = false;
    bool diskInstall = false;
    bool encrypted = false;
    bool migrate = false;
    bool unattended = false;
    bool exitAfterInstall = false;
    bool fullyUpdated = false;
    int32_t expansion = 0;
    uint32_t expansionLevel = 0;
    bool backgroundDownloadPending = false;
    std::vector<std::string> availableLanguages;
    std::vector<std::string> displayLanguages;
    std::vector<std::string> installLanguages;
};

class GameRegistry {
public:
    // The registry, created on first use (again after Teardown).
    static GameRegistry& Instance();
    // Frees every record's product specifics, the records and the registry; the next Instance
    // makes a new, empty one.
    static void Teardown();

    // The record of the code, made (with its product specifics) when absent; never null. Records
    // stay where they are for the registry's life.
    Game* GetGame(const std::string& productCode);
    Game* GetCurrentGame();

    // A copy: the command line sets it once at start-up, other threads read it.
    std::string GetCurrentProductCode() const;
    void SetCurrentProductCode(const std::string& code);

private:
    GameRegistry() = default;
    ~GameRegistry();

    mutable std::mutex lock_;
    std::string currentProductCode_;
    std::map<std::string, std::unique_ptr<Game>> games_;
};

// The current game's record: the accessor the launcher uses everywhere.
Game* GetCurrentGame();
BaseProductSpecific* GetCurrentProductSpecific();

}  // namespace Kestrin
