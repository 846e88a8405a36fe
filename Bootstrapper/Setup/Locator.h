// Every path the Bootstrapper works with: its own bundle, the online service's shared folder with
// the setup, agent and client folders beneath it, the installer tome, the install folder the user
// started from, the installation's locale and the product tag made of it. Values from the command
// line are never replaced by defaults; derived values are computed on demand and kept until the
// next Recompute.
#pragma once

#include <cstdint>
#include <string>

namespace Bootstrapper {

class SetupLogWriter;

enum InstallSource : int32_t { kSourceUnknown = 0, kSourceWeb = 1, kSourceDisk = 2 };
enum TomeKind : int32_t { kTomeUnknown = 0, kTomePlain = 1, kTomeEncrypted = 2 };

inline constexpr const char* kPlainTomeName = "Installer Tome 1.PKV";
inline constexpr const char* kEncryptedTomeName = "Installer Tome 1.PKVE";
inline constexpr const char* kLauncherDbName = "Launcher.db";
inline constexpr const char* kSetupArchiveName = "SetupOSX.pkv";

// The build part of the bundle's file version; 0 when it cannot be read.
int32_t GetBundleBuild(const std::string& bundlePath);
// The same for the running application bundle.
int32_t GetOwnBuild();
// The second build of the program reads its release channel from its own bundle's name when no
// process path names another; the first build takes retail then.
void SetReleaseChannelFromBundleName(bool fromBundleName);

class Locator {
public:
    // For the running application bundle.
    Locator();
    // For the bundle at that path (tests, and a copy acting for another bundle).
    explicit Locator(std::string appBundlePath);

    // Where the locale read's complaints go (may be null).
    void SetLog(SetupLogWriter* log) { log_ = log; }

    // ---- Values from the command line; each marks its value as given ----
    void SetOrvalisFolder(const std::string& folder);
    void SetSetupFolder(const std::string& folder);
    void SetAgentFolder(const std::string& folder);
    // Back slashes become '/'.
    void SetClientFolder(const std::string& folder);
    void SetPatchUrl(const std::string& url);
    // The path of the first setup process, split into its folder (with a trailing '/') and name.
    void SetProcessPath(const std::string& path);
    // Survives Recompute.
    void SetLocale(const std::string& locale);
    void SetTomePathOption(const std::string& path) { tomePathOption_ = path; }
    void SetIgrPath(const std::string& path) { igrPath_ = path; }
    void SetLegacyInstallPath(const std::string& path) { legacyInstallPath_ = path; }

    // Switches the archive library's repair on demand off for the process, puts the service
    // folder's default in place unless given, then Recompute. May throw OpenFileException.
    void Resolve();
    // Clears the caches (the locale unless given), refreshes the crash reporter's path, sets the
    // release channel from the process name and computes every derived path, the install source
    // and the tome kind. May throw OpenFileException (GetLocale).
    void Recompute();

    // ---- Derived values ----
    // processDir when set, else the folder holding the bundle (both with a trailing '/').
    std::string GetInstallFolder() const;
    std::string GetLauncherDbPath() const;
    // The install folder's "SetupOSX.pkv".
    std::string GetSetupArchivePath() const;
    // `--tomepath` when given, else FindTome.
    std::string GetTomePath();
    // `--tomepath` naming a file, else the encrypted then the plain tome beside the bundle, else the
    // plain tome in the bundle's resources (unchecked). Found once per Locator.
    const std::string& FindTome();
    // The resource folder of the running bundle: "<bundle>/Contents/Resources".
    std::string GetBundleResourcePath() const;
    // "<orvalis>/Client/Vexmoor Launcher.app", also when another client folder is given.
    const std::string& GetClientAppPath();
    // "<orvalis>/Agent/Agent.app".
    const std::string& GetAgentAppPath();
    // The given locale, else "Launcher.db" of the install folder, else "Launcher.db" of the tome,
    // else "enUS". Only four ASCII letters count (a line end or blanks after them are dropped);
    // anything else gives "enUS" and a log line. Throws OpenFileException when the tome must be
    // read and cannot be opened.
    const std::string& GetLocale();
    // Lower case "<prefix>_<locale>": "t2_enus", "t2_beta_dede".
    const std::string& GetProductTag();
    // "<product setup folder>/Log", or with `temporary` a new private folder named for the tag.
    const std::string& GetLogFolder(bool temporary = false);
    // The process name (else the bundle name) cut at the first occurrence of its extension.
    std::string GetProcessBaseName() const;
    // The build of this Locator's bundle.
    int32_t GetAppBuild() const { return GetBundleBuild(appBundlePath_); }

    // ---- Stored values ----
    const std::string& GetAppBundlePath() const { return appBundlePath_; }
    // The length of the path given, before the path was cut to the platform's limit.
    size_t GetAppBundlePathLength() const { return appBundlePathLength_; }
    const std::string& GetAppFolder() const { return appFolder_; }
    const std::string& GetAppBundleName() const { return appBundleName_; }
    const std::string& GetOrvalisFolder() const { return orvalisFolder_; }
    const std::string& GetSetupFolder() const { return setupFolder_; }
    const std::string& GetProductSetupFolder() const { return productSetupFolder_; }
    const std::string& GetAgentFolder() const { return agentFolder_; }
    const std::string& GetClientFolder() const { return clientFolder_; }
    const std::string& GetProcessPath() const { return processPath_; }
    const std::string& GetProcessName() const { return processName_; }
    const std::string& GetProcessDir() const { return processDir_; }
    const std::string& GetPatchUrl() const { return patchUrl_; }
    const std::string& GetTomePathOption() const { return tomePathOption_; }
    const std::string& GetIgrPath() const { return igrPath_; }
    const std::string& GetLegacyInstallPath() const { return legacyInstallPath_; }
    int32_t GetSetupAppBuild() const { return setupAppBuild_; }
    const std::string& GetSetupAppPath() const { return setupAppPath_; }
    // "<product setup folder>/SetupOSX.pkv", where the setup download goes.
    const std::string& GetSetupDownloadPath() const { return setupArchivePath_; }
    int32_t GetInstallSource() const { return installSource_; }
    int32_t GetTomeKind() const { return tomeKind_; }
    bool IsLocaleGiven() const { return localeGiven_; }

private:
    std::string ReadLocale();
    std::string AcceptLocale(const std::string& text, const std::string& origin);
    void ComputeInstallSource();

    bool orvalisFolderGiven_ = false, setupFolderGiven_ = false, agentFolderGiven_ = false,
         clientFolderGiven_ = false, patchUrlGiven_ = false, localeGiven_ = false;
    int32_t installSource_ = kSourceUnknown;
    int32_t tomeKind_ = kTomeUnknown;
    std::string appBundlePath_, appFolder_, appBundleName_;
    size_t appBundlePathLength_ = 0;
    std::string orvalisFolder_, setupFolder_, productSetupFolder_, agentFolder_, clientFolder_;
    std::string processPath_, processName_, processDir_;
    std::string patchUrl_, tomePathOption_, igrPath_, legacyInstallPath_;
    int32_t setupAppBuild_ = 0;
    std::string setupAppPath_, setupArchivePath_;
    std::string locale_, logFolder_, productTag_, agentAppPath_, clientAppPath_;
    std::string tomePath_;
    bool tomeFound_ = false;
    SetupLogWriter* log_ = nullptr;
};

}  // namespace Bootstrapper
