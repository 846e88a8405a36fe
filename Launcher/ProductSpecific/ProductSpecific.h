// What differs between the three games one launcher serves: one object per product code, made by
// CreateProductSpecific and kept in the product's game record, answering for names, links, fonts,
// style fixes, regions and launch rules.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kestrin {

struct Game;
class CfgSettings;

inline constexpr int32_t kProductUnknown = 0;
inline constexpr int32_t kProductTX2 = 1;
inline constexpr int32_t kProductM3 = 2;
inline constexpr int32_t kProductDRV = 3;

inline constexpr int32_t kVariantRetail = 0;
inline constexpr int32_t kVariantBeta = 1;
inline constexpr int32_t kVariantPublicTest = 2;

struct ProductId {
    int32_t kind = kProductUnknown;
    int32_t variant = kVariantRetail;
    bool operator==(const ProductId& other) const { return kind == other.kind && variant == other.variant; }
};

// The faces that draw Chinese, Japanese and Korean text wherever a product face has no glyph: each
// becomes a substitute of every product face and of the default face when the fonts are registered.
QStringList GetCjkFallbackFamilies();

class BaseProductSpecific {
public:
    BaseProductSpecific() = default;
    explicit BaseProductSpecific(ProductId id) : id_(id) {}
    virtual ~BaseProductSpecific();
    BaseProductSpecific(const BaseProductSpecific&) = delete;
    BaseProductSpecific& operator=(const BaseProductSpecific&) = delete;

    virtual QString GetProductName() const;
    virtual ProductId GetProductId() const { return id_; }
    // Link 0 to 13 (system requirements ... the video-card list); any other index is empty.
    virtual QString GetLink(int index) const;
    // "ptr", "beta" or "retail".
    virtual QString GetReleaseType() const;
    // The product's text for a minimum-specification key; an unknown key comes back as given.
    virtual QString GetMinSpecText(const QString& key) const;
    virtual QString GetProgramCode() const;
    // Changes the sheet for East-Asian locales and returns a copy of it.
    virtual QString LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const;
    virtual bool ShowUiWhileCheckingAgent() const { return true; }
    // False when the preferences could not be reset.
    virtual bool ResetGamePreferences() { return true; }
    virtual bool IsPublicTest() const { return id_.variant == kVariantPublicTest; }
    virtual bool IsBeta() const { return id_.variant == kVariantBeta; }
    virtual bool IsRetail() const { return id_.variant == kVariantRetail; }
    // The UI mode's number when it is all decimal digits, else 0.
    virtual int GetSkinIndex(const QString& uiMode) const;
    virtual bool TreatInstallAsMissing(const Game& game) const;
    virtual bool OffersPublicTestDownload() const { return true; }
    virtual bool UsePublicTestPage() const { return IsPublicTest(); }
    virtual QString GetSetupDataFileName() const { return QStringLiteral("setup.db"); }
    virtual QString GetExternalResourceFileName() const { return QStringLiteral("external_resources.rcc"); }
    virtual int GetSlideInterval() const { return 15; }
    virtual QString GetIconResource() const { return QString(); }
    // Loads the product's fonts in order; false at the first that cannot be loaded, leaving the rest.
    // The faces registered, and the default face, get the CJK faces as their fallbacks either way.
    virtual bool RegisterFonts();
    virtual QString GetLauncherAppName() const;
    virtual QString GetGameAppName() const { return QString(); }
    virtual void PrepareLaunch() {}
    virtual void WakeLegacyLauncher(const QString& installFolder);
    virtual bool LaunchAs64Bit() { return false; }
    virtual bool HasGameConfig() const { return false; }
    virtual bool UsesOverrideArchive() { return false; }
    virtual void GetConfiguredLocale(std::string& locale);
    virtual CfgSettings* GetGameConfig() { return nullptr; }
    virtual int GetRegionGroup(uint32_t localeIndex) const;
    virtual QList<int> GetOfferedRegionGroups(int localeIndex) const;
    virtual void SetAllowGlobalPlay(const std::string& value);
    virtual bool AllowsGlobalPlay() const { return false; }

    // The user interface's names for the same answers.
    bool OffersPublicTest() const { return OffersPublicTestDownload(); }
    bool ShowsPublicTestNews() const { return UsePublicTestPage(); }
    QString GetSettingsFileName() const { return GetSetupDataFileName(); }
    QString GetResourceFileName() const { return GetExternalResourceFileName(); }
    QString GetWindowIconPath() const { return GetIconResource(); }
    bool LoadFonts() { return RegisterFonts(); }
    bool ShowsMainWindowDuringAgentCheck() const { return ShowUiWhileCheckingAgent(); }
    bool ResetPreferences() { return ResetGamePreferences(); }
    bool AllowsLanguageSwitch() const { return AllowsGlobalPlay(); }
    int GetRegionOfLocale(int localeIndex) const { return GetRegionGroup(uint32_t(localeIndex)); }
    QList<int> GetRegionsForLocale(int localeIndex) const { return GetOfferedRegionGroups(localeIndex); }

    const std::vector<std::string>& GetFonts() const { return fonts_; }

protected:
    std::vector<std::string> fonts_;  // resource paths of the product's font files

private:
    ProductId id_;
};

class ProductSpecific_TX2 : public BaseProductSpecific {
public:
    explicit ProductSpecific_TX2(ProductId id);
    QString GetLink(int index) const override;
    QString GetMinSpecText(const QString& key) const override;
    QString GetProgramCode() const override;
    QString LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const override;
    int GetSkinIndex(const QString& uiMode) const override;
    bool TreatInstallAsMissing(const Game& game) const override;
    bool OffersPublicTestDownload() const override { return false; }
    QString GetIconResource() const override { return QStringLiteral(":tx2.png"); }
    QString GetGameAppName() const override { return QStringLiteral("Tharvex II"); }
    int GetRegionGroup(uint32_t localeIndex) const override;
    QList<int> GetOfferedRegionGroups(int localeIndex) const override;
    void SetAllowGlobalPlay(const std::string& value) override;
    bool AllowsGlobalPlay() const override { return allowGlobalPlay_; }

private:
    bool allowGlobalPlay_ = false;
};

class ProductSpecific_M3 : public BaseProductSpecific {
public:
    explicit ProductSpecific_M3(ProductId id);
    QString GetLink(int index) const override;
    QString GetMinSpecText(const QString& key) const override;
    QString GetProgramCode() const override;
    QString LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const override;
    bool ResetGamePreferences() override;
    QString GetIconResource() const override { return QStringLiteral(":m3-Mac.png"); }
    QString GetGameAppName() const override { return QStringLiteral("Morrik III"); }
    int GetRegionGroup(uint32_t localeIndex) const override;
    QList<int> GetOfferedRegionGroups(int localeIndex) const override;
};

class ProductSpecific_DRV : public BaseProductSpecific {
public:
    explicit ProductSpecific_DRV(ProductId id);
    ~ProductSpecific_DRV() override;
    QString GetLink(int index) const override;
    QString GetMinSpecText(const QString& key) const override;
    QString GetProgramCode() const override;
    QString LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const override;
    int GetSlideInterval() const override { return 8; }
    QString GetIconResource() const override { return QStringLiteral(":drv.png"); }
    QString GetGameAppName() const override { return QStringLiteral("DRV"); }
    void PrepareLaunch() override;
    void WakeLegacyLauncher(const QString& installFolder) override;
    bool LaunchAs64Bit() override;
    bool HasGameConfig() const override { return true; }
    bool UsesOverrideArchive() override;
    void GetConfiguredLocale(std::string& locale) override;
    CfgSettings* GetGameConfig() override;

private:
    std::unique_ptr<CfgSettings> config_;
};

// The kind and variant a product code names, by the substrings it holds in any case.
ProductId ParseProductCode(const QString& productCode);
// The matching product's object, owned by the caller. An unrecognised code is told to the user in
// a message box and the process ends with status 1.
BaseProductSpecific* CreateProductSpecific(const QString& productCode);
// Makes the game registry build its records' specifics with CreateProductSpecific.
void InstallProductSpecificFactory();

// "Tharvex II Beta" ..., translated; "Unknown Product" for anything else.
QString GetProductDisplayName(ProductId id);
// The launcher application's name, never translated; "Unknown Launcher" for anything else.
QString GetLauncherName(ProductId id);

// Answers for the current game (the game registry's).
QString GetProductName();
QString GetProductLink(int index);
// Hands the link to the system browser (http and https only).
void OpenProductLink(int index);
QString GetMinimumSpecText(const QString& key);
inline QString TranslateMinSpecText(const QString& key) {
    return GetMinimumSpecText(key);
}
QString GetLauncherNameForCode(const QString& productCode);
QString GetProductDisplayNameForCode(const QString& productCode);
inline QString GetProductNameForCode(const QString& productCode) {
    return GetProductDisplayNameForCode(productCode);
}
// <game folder>/<game application name>.app and <game folder>/<launcher name>.app, each made once
// and kept for the life of the process.
const char* GetGameAppPath();
const char* GetProductLauncherPath();
// The Agent client's name for the launcher's own bundle.
inline const char* GetLauncherAppPath() {
    return GetProductLauncherPath();
}
// The channel name of the old launcher of an install folder: "<folder>/DRV Launcher" with every
// '\\' and '/' as '$', upper-cased.
QByteArray MakeLegacyLauncherChannelName(const QString& installFolder);
// Starts the current game's public-test launcher from its public-test folder.
void LaunchPublicTest();
// The locale unchanged when the current product puts it in the group, else the group's default.
int GetLocaleForRegionGroup(int group, int localeIndex);
inline int RegionLocaleIndex(int region, int localeIndex) {
    return GetLocaleForRegionGroup(region, localeIndex);
}
// The current product's group for the current game's patch region.
int GetCurrentRegionGroup();

// Where the products' links and the regional public-test patch service lie: settings of the
// deployment, by default on hosts that resolve nowhere.
struct ProductServices {
    std::string linkService = "https://links.vexmoor.invalid";
    std::string versionService = "http://version.vexmoor.invalid";
    std::string publicTestPatchHost = "cn.patch.vexmoor.invalid";
};
ProductServices GetProductServices();
void SetProductServices(const ProductServices& services);

// The resource search paths products add at construction, newest first, and the file a bare
// resource name (":name") stands for under them (the name itself when none holds it).
void AddResourceSearchPath(const QString& path);
QString ResolveResource(const QString& name);

// Tests: the system version the news link looks at (major 0: ask the system).
void SetOsVersionSeam(int32_t major, int32_t minor);

}  // namespace Kestrin
