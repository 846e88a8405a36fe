/*
 * Works out where the installer's files lie and which locale and product tag name them. The
 * setters store command line values and mark most of them as given; Resolve then settles the
 * service folder and calls Recompute, which derives the rest. Recompute needs the product tag for
 * its folders, the tag needs the locale, and a locale that was not given is read from
 * "Launcher.db" on disk or inside the tome, so computing paths can open files and throw. Values
 * set after Resolve reach the derived paths at the next Recompute.
 */
#include "Bootstrapper/Setup/Locator.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/CrashReporterSetup.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Version/FileVersion.h"
#include "System/File/File.h"

namespace Bootstrapper {

namespace {

namespace File = Vexmoor::File;
namespace Pakvane = Vexmoor::Pakvane;

// The only content a valid "Launcher.db" has is a locale and perhaps a line end: more than this
// is not read.
constexpr uint32_t kLauncherDbLimit = 256;

// The folder may end in '/' or not: "/Disc/" and "/Disc" both give "/Disc/Launcher.db".
std::string Join(const std::string& folder, const char* name) {
    std::string path;
    File::JoinPath(&path, folder.c_str(), name);
    return path;
}

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 0x7F.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string RunningBundlePath() {
    char bundle[1024] = {};
    File::GetAppBundlePath(bundle, sizeof bundle);
    return bundle;
}

// A printable excerpt of a rejected text for the log.
std::string Excerpt(const std::string& text) {
    // At most 16 bytes, with '?' for each byte outside 0x20 to 0x7E, so a line break in the file
    // cannot split the log line: "de\nDE" is shown as "de?DE".
    std::string shown;
    for (unsigned char c : text.substr(0, 16)) shown += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    return shown;
}

// Shared by all Locators and read in Recompute, so it has to be set before Resolve to take effect
// there.
bool g_channelFromBundleName = false;

}  // namespace

void SetReleaseChannelFromBundleName(bool fromBundleName) {
    g_channelFromBundleName = fromBundleName;
}

int32_t GetBundleBuild(const std::string& bundlePath) {
    Version::FileVersion version;
    if (!Version::GetFileVersion(bundlePath, &version) || version[3] < 0) return 0;
    return version[3];
}

int32_t GetOwnBuild() {
    return GetBundleBuild(RunningBundlePath());
}

Locator::Locator() : Locator(RunningBundlePath()) {}

Locator::Locator(std::string appBundlePath)
    : appBundlePath_(appBundlePath.substr(0, 1023)), appBundlePathLength_(appBundlePath.size()) {
    // Slashes at the end go first, or the name would come out empty: "/Disc/Setup.app/" gives the
    // name "Setup.app" and the folder "/Disc/". A lone "/" is kept.
    std::string bundle = appBundlePath_;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const size_t slash = bundle.find_last_of('/');
    appBundleName_ = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : bundle.substr(0, slash + 1);
    while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t' || folder.back() == '\\'))
        folder.pop_back();
    appFolder_ = folder;
}

// The flag, not the text, decides whether the default is used, so an empty folder given here is
// kept too.
void Locator::SetOrvalisFolder(const std::string& folder) {
    orvalisFolder_ = folder;
    orvalisFolderGiven_ = true;
}

void Locator::SetSetupFolder(const std::string& folder) {
    setupFolder_ = folder;
    setupFolderGiven_ = true;
}

void Locator::SetAgentFolder(const std::string& folder) {
    agentFolder_ = folder;
    agentFolderGiven_ = true;
}

void Locator::SetClientFolder(const std::string& folder) {
    clientFolder_ = folder;
    std::replace(clientFolder_.begin(), clientFolder_.end(), '\\', '/');
    clientFolderGiven_ = true;
}

void Locator::SetPatchUrl(const std::string& url) {
    patchUrl_ = url;
    patchUrlGiven_ = true;
}

void Locator::SetProcessPath(const std::string& path) {
    processPath_ = path;
    const size_t slash = path.find_last_of('/');
    // Without a slash the folder stays empty, and GetInstallFolder falls back to the bundle's
    // folder.
    processDir_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    processName_ = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Changes the locale alone; the product tag and the folders named for it follow at the next
// Recompute.
void Locator::SetLocale(const std::string& locale) {
    locale_ = locale;
    localeGiven_ = true;
}

void Locator::Resolve() {
    // Comes before Recompute, which may open the tome to read the locale.
    Pakvane::SFileSetRepairDisabled(true);
    if (!orvalisFolderGiven_) {
        char shared[1024] = {};
        if (File::GetFolderUser() >= 0) {
            // The elevated copy, for another user: root must not make that user's folders by
            // name, where a link could lead it anywhere. The run makes them from the home down.
            const std::string path = File::StandardFolderPath(File::StandardFolder::SharedUserData);
            // The strict comparison leaves room for the closing zero, which copy does not write;
            // it comes from the zeroed array.
            if (path.size() < sizeof shared) std::copy(path.begin(), path.end(), shared);
        } else {
            File::GetSharedDataFolder(shared, sizeof shared);
        }
        orvalisFolder_ = Join(shared, "Orvalis");
    }
    Recompute();
}

// The tome found by FindTome is not among the values cleared here: it stays for the life of the
// Locator.
void Locator::Recompute() {
    agentAppPath_.clear();
    clientAppPath_.clear();
    logFolder_.clear();
    productTag_.clear();
    if (!localeGiven_) locale_.clear();

    RegisterCrashReporter(*this, kCrashReporterRefresh);
    // Must run before the product tag and the setup application's name are asked for, since both
    // depend on the channel. An empty name, when neither source applies, leaves the channel at
    // retail.
    DetectReleaseChannel(
        (processName_.empty() && g_channelFromBundleName ? appBundleName_ : processName_).c_str());

    if (!setupFolderGiven_) setupFolder_ = Join(orvalisFolder_, "Setup");
    // May be the first call that needs the locale, and so may read files and throw. The fields
    // assigned further down then keep their earlier values.
    productSetupFolder_ = Join(setupFolder_, GetProductTag().c_str());
    setupAppPath_ = Join(productSetupFolder_, GetSetupAppName().c_str());
    setupArchivePath_ = Join(productSetupFolder_, kSetupArchiveName);
    // 0 stands both for no setup application and for one whose version cannot be read.
    setupAppBuild_ =
        File::Exists(setupAppPath_.c_str()) != File::KindNone ? GetBundleBuild(setupAppPath_) : 0;

    if (!agentFolderGiven_) agentFolder_ = Join(orvalisFolder_, "Agent");
    if (!clientFolderGiven_) clientFolder_ = Join(orvalisFolder_, "Client");
    if (!patchUrlGiven_) patchUrl_ = BuildPatchServiceUrl(GetLocale().c_str());
    ComputeInstallSource();
}

// Looks at names and at which files exist, without opening a tome. The encrypted name is tried
// first, as in FindTome, so that kind and path agree.
void Locator::ComputeInstallSource() {
    installSource_ = kSourceDisk;
    tomeKind_ = kTomePlain;
    if (!tomePathOption_.empty()) {
        const std::string& base = processPath_.empty() ? appBundlePath_ : processPath_;
        // An option that begins with the bundle's own path means the tome came inside the bundle:
        // web source, and plain even if it bears the encrypted name. An empty base has to be
        // excluded, as a prefix of no characters would match any option.
        if (!base.empty() && tomePathOption_.size() >= base.size() &&
            ::strncasecmp(tomePathOption_.c_str(), base.c_str(), base.size()) == 0) {
            installSource_ = kSourceWeb;
        } else if (::strcasecmp(File::GetFileName(tomePathOption_.c_str()), kEncryptedTomeName) == 0) {
            tomeKind_ = kTomeEncrypted;
        }
        return;
    }
    if (File::IsFile(Join(appFolder_, kEncryptedTomeName).c_str())) {
        tomeKind_ = kTomeEncrypted;
    } else if (!File::IsFile(Join(appFolder_, kPlainTomeName).c_str())) {
        installSource_ = kSourceWeb;
    }
}

// This folder is where "Launcher.db" is looked for, while the tome is looked for beside the
// bundle; the two differ once a process path is set.
std::string Locator::GetInstallFolder() const {
    return processDir_.empty() ? appFolder_ : processDir_;
}

std::string Locator::GetLauncherDbPath() const {
    return Join(GetInstallFolder(), kLauncherDbName);
}

// Not the member setupArchivePath_, which is the download's place and is returned by
// GetSetupDownloadPath.
std::string Locator::GetSetupArchivePath() const {
    return Join(GetInstallFolder(), kSetupArchiveName);
}

// Returns the option even if no such file exists; FindTome would pass over it and go on searching.
std::string Locator::GetTomePath() {
    return tomePathOption_.empty() ? FindTome() : tomePathOption_;
}

const std::string& Locator::FindTome() {
    if (tomeFound_) return tomePath_;
    // Set before the search, so files that appear later or an option set later do not change the
    // result.
    tomeFound_ = true;
    if (!tomePathOption_.empty() && File::IsFile(tomePathOption_.c_str())) {
        tomePath_ = tomePathOption_;
    } else if (const std::string encrypted = Join(appFolder_, kEncryptedTomeName);
               File::IsFile(encrypted.c_str())) {
        tomePath_ = encrypted;
    } else if (const std::string plain = Join(appFolder_, kPlainTomeName); File::IsFile(plain.c_str())) {
        tomePath_ = plain;
    } else {
        tomePath_ = Join(GetBundleResourcePath(), kPlainTomeName);
    }
    // The minimum keeps shorter paths as they are; resize alone would pad them with zeros to 2047
    // bytes.
    tomePath_.resize(std::min<size_t>(tomePath_.size(), 2047));
    return tomePath_;
}

std::string Locator::GetBundleResourcePath() const {
    return Join(appBundlePath_, "Contents/Resources");
}

const std::string& Locator::GetClientAppPath() {
    if (clientAppPath_.empty()) {
        const std::string name = std::string("Vexmoor Launcher") + "." + "app";
        clientAppPath_ = Join(Join(orvalisFolder_, "Client"), name.c_str());
    }
    return clientAppPath_;
}

const std::string& Locator::GetAgentAppPath() {
    if (agentAppPath_.empty()) agentAppPath_ = Join(Join(orvalisFolder_, "Agent"), "Agent.app");
    return agentAppPath_;
}

const std::string& Locator::GetLocale() {
    // Empty means not read yet. ReadLocale does not return an empty text, so one read lasts until
    // the next Recompute.
    if (locale_.empty()) locale_ = ReadLocale();
    return locale_;
}

std::string Locator::AcceptLocale(const std::string& text, const std::string& origin) {
    // Line ends and blanks an editor may leave after the code are no part of it.
    std::string trimmed = text;
    // Strips the end only: "esMX \t\r\n" becomes "esMX", but "de E" keeps its blank and is
    // refused.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' ' ||
                                trimmed.back() == '\t'))
        trimmed.pop_back();
    if (IsLocaleText(trimmed)) return trimmed;
    // The locale becomes part of folder names, program paths and arguments: nothing else may pass.
    if (log_ != nullptr)
        log_->Printf("Ignoring the locale '%s' of '%s', which is no locale code; using enUS.",
                     Excerpt(text).c_str(), origin.c_str());
    return "enUS";
}

// A "Launcher.db" in the install folder decides alone: if it cannot be opened or read, the answer
// is enUS and the tome is not consulted.
std::string Locator::ReadLocale() {
    const std::string dbPath = GetLauncherDbPath();
    if (File::IsFile(dbPath.c_str())) {
        File::Handle* handle = nullptr;
        if (!File::Open(dbPath.c_str(), File::ModeReadExisting, &handle)) return "enUS";
        File::FileInfo info;
        const uint64_t size = File::GetFileInfo(handle, &info) ? info.size : 0;
        std::string content(size_t(std::min<uint64_t>(size, kLauncherDbLimit)), '\0');
        uint32_t count = uint32_t(content.size());
        // An empty file, or one of unknown size, skips the read and is refused by AcceptLocale as
        // empty text.
        const bool read = content.empty() || File::ReadAt(handle, content.data(), 0, &count);
        File::Close(handle);
        if (!read) return "enUS";
        // Drops the zeros left over when fewer bytes arrived than were asked for.
        content.resize(count);
        // A longer file holds more than a locale, whatever its first bytes say.
        if (size > kLauncherDbLimit) content += '\x01';
        // "deDE" followed by 4096 blanks would otherwise trim to a valid "deDE"; the extra byte
        // stops the trimming and gets the text refused.
        return AcceptLocale(content, dbPath);
    }

    const std::string tome = FindTome();
    uint64_t archive = 0;
    // A tome that does not open is an error, whereas one that opens but lacks "Launcher.db" gives
    // enUS.
    if (!Pakvane::SFileOpenArchive(tome.c_str(), 0, 0, &archive) || archive == 0) throw OpenFileException();
    std::string locale = "enUS";
    void* data = nullptr;
    uint32_t size = 0;
    if (Pakvane::SFileLoadFile(archive, kLauncherDbName, &data, &size, 1, 0) && data != nullptr) {
        locale = AcceptLocale(std::string(static_cast<const char*>(data)), tome + "/" + kLauncherDbName);
        Pakvane::SFileUnloadFile(data);
    }
    Pakvane::SFileCloseArchive(archive);
    return locale;
}

const std::string& Locator::GetProductTag() {
    if (productTag_.empty()) productTag_ = Lower(GetProductPrefix() + "_" + GetLocale());
    return productTag_;
}

const std::string& Locator::GetLogFolder(bool temporary) {
    // The first call that yields a folder settles it for both kinds: after a temporary one, a
    // plain GetLogFolder returns that same folder until Recompute. If creating it fails, the
    // result is empty and the next call tries again.
    if (!logFolder_.empty()) return logFolder_;
    if (temporary) {
        char folder[1024] = {};
        if (File::CreateTempDirectory(GetProductTag().c_str(), folder, sizeof folder)) logFolder_ = folder;
    } else {
        logFolder_ = Join(productSetupFolder_, "Log");
    }
    return logFolder_;
}

std::string Locator::GetProcessBaseName() const {
    const std::string& name = processName_.empty() ? appBundleName_ : processName_;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return name;
    // The last dot fixes the extension, then its first occurrence is the cut: "Setup.app.app" has
    // ".app", first found at 5, and gives "Setup"; "a.b.c" has ".c", found at 3, and gives "a.b".
    return name.substr(0, name.find(name.substr(dot)));
}

}  // namespace Bootstrapper
