/*
 * Keeps one product's record: setters check and normalize what they store, getters hand out
 * copies, and path, build and version methods derive their answers from the stored fields. Two
 * recursive locks split the state, recordLock_ for the record and productLock_ for the running
 * kinds; methods ending in Locked expect the caller to hold recordLock_. A change to the install
 * folder or a launch path must reach RecomputeVersionCheckPath, and a new patch URL needs a new
 * remote versioner. Work on the product goes through RequestOperation, whose result keeps the
 * product alive and its kind listed until it is released.
 */
#include "Agent/Products/Product.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "Agent/Log/AgentLog.h"
#include "Agent/Products/ProductFolder.h"
#include "Agent/Settings/Settings.h"
#include "Shared/AppFinder/GameAppFinder.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr const char* kPlaceholderArchiveName = "placeholderArchive.temp";
// Either of the two low bits is enough: a useSparse_ of 2 makes RemovePlaceholderArchive delete
// the file, 4 does not.
constexpr int32_t kSparseArchiveBits = 0x3;
constexpr size_t kMaxRegionLength = 16;
// The patch service's domain: a setting, since the service is the publisher's to name.
constexpr const char* kPatchDomainSetting = "patch_service_domain";
// The leading dot is part of the value, because the region is put directly in front of it; a
// configured domain must bring its own dot.
constexpr const char* kPatchDomainDefault = ".patch.example.invalid";

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

// The game kind is listed from the start and no operation owns it. The install kind is listed here
// without an operation as well, so it stays until RemoveActiveOperation is called for it.
Product::Product(std::string uid, bool installing)
    : uid_(std::move(uid)), handle_(std::make_shared<Handle>()) {
    handle_->product = this;
    runningKinds_.push_back(kOperationGame);
    if (installing) runningKinds_.push_back(kOperationInstall);
}

// Callbacks given to a remote versioner may run on while the product dies. Clearing the pointer
// first makes later callbacks see null, and the wait lets those that already read it finish. The
// wait must not hold recordLock_, because a callback inside GetInstalledBuild needs that lock to
// finish.
Product::~Product() {
    handle_->product.store(nullptr);
    while (handle_->calls.load() != 0) std::this_thread::yield();
    if (holdsFolder_) ProductFolders::Release(installDir_, uid_);
}

// Gives up the hold on the folder but keeps the path. Clearing holdsFolder_ stops the destructor
// from releasing the same hold a second time.
void Product::ReleaseInstallFolder() {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (holdsFolder_) ProductFolders::Release(installDir_, uid_);
    holdsFolder_ = false;
}

// ---- Reset --------------------------------------------------------------------------------------

void Product::Reset() {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    ResetLocked();
}

// Puts the listed fields back to their defaults. The uid, the install folder with its hold, the
// update method and the running kinds are not touched, so operations in progress stay listed. The
// caller holds recordLock_.
void Product::ResetLocked() {
    uidOverride_.clear();
    expansionLevel_ = 0;
    playable_ = false;
    everPlayable_ = false;
    ptr_ = false;
    beta_ = false;
    opaqueProductSpecific_ = ::Json::Object();
    supportsMultibox_ = false;
    fullpathHash_ = false;
    hasBaseUpdateFilesDir_ = false;
    baseUpdateFilesDir_.clear();
    currentVersion_ = 0;
    dataDir_.clear();
    torrentFilePath_.clear();
    manifestFilePath_.clear();
    priorityFilePath_.clear();
    binaryVersionPath_.clear();
    binaryLaunchPath_.clear();
    binaryLaunchPath64_.clear();
    // Negative means not set; 0 is a valid id and would be returned by FallbackBuild.
    universalPatchId_ = -1;
    selectedLocale_.clear();
    selectedAssetLocale_.clear();
    launchArguments_.clear();
    installedLocales_.clear();
    uninstallPath_.clear();
    updateProgress_ = 0;
    updatePlayableProgress_ = 0;
    switcher_ = false;
    useSparse_ = 0;
    sideBySidePatching_ = false;
    alternate_ = false;
    useOldUpdater_ = true;
    // The launch and version paths were just cleared, so the path to check has to follow.
    RecomputeVersionCheckPath();
}

// ---- Setters ------------------------------------------------------------------------------------

bool Product::SetInstallDir(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return SetInstallDirLocked(path);
}

// Returns false and changes nothing when the folder is refused. An empty path is accepted and
// means that the product has no folder.
bool Product::SetInstallDirLocked(const std::string& path) {
    std::string folder = path.substr(0, kMaxPathLength);
    // One trailing separator is dropped, so "/Games/g1/" is stored as "/Games/g1" and the
    // comparison below takes both spellings for the same folder.
    if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
    // "/" loses its only separator to the path rule; it is refused, not taken for "no folder".
    if (!folder.empty() || !path.empty()) {
        const std::string refusal =
            folder.empty() ? std::string("the root folder") : CheckProductFolder(folder);
        if (!refusal.empty()) {
            LogOut(kAgentErrorsLog, "Product %s: refused install folder \"%s\": %s.\n", uid_.c_str(),
                   folder.c_str(), refusal.c_str());
            return false;
        }
    }
    if (folder != installDir_) {
        // The new folder is held before the old one is let go, and the old one must be released
        // before installDir_ is overwritten, since that field is the only record of what was held.
        ProductFolders::Hold(folder, uid_);
        if (holdsFolder_) ProductFolders::Release(installDir_, uid_);
        holdsFolder_ = true;
        installDir_ = folder;
    }
    RecomputeVersionCheckPath();
    return true;
}

bool Product::SetSelectedLocale(const std::string& locale) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return SetLocaleLocked(&selectedLocale_, locale);
}

bool Product::SetSelectedAssetLocale(const std::string& locale) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return SetLocaleLocked(&selectedAssetLocale_, locale);
}

// Shared by both locale fields. An empty supportedLocales_ means no restriction; otherwise an
// unlisted locale is refused before anything changes. Going from "enUS" to "deDE" clears the
// completion and playable flags and adds "deDE" to the installed locales. Setting "enUS" again, or
// choosing a locale for the first time, leaves the flags alone.
bool Product::SetLocaleLocked(std::string* field, const std::string& locale) {
    if (!supportedLocales_.empty() &&
        std::find(supportedLocales_.begin(), supportedLocales_.end(), locale) == supportedLocales_.end())
        return false;
    // While a stored record loads, its flags already describe the locale it ends with.
    if (!loading_ && !field->empty() && *field != locale) {
        // everPlayable_ is left as it is, since it tells what was once reached and not what holds
        // for the new locale.
        ClearCompletion();
        playable_ = false;
    }
    if (!locale.empty() &&
        std::find(installedLocales_.begin(), installedLocales_.end(), locale) == installedLocales_.end())
        installedLocales_.push_back(locale);
    *field = locale;
    RecomputeVersionCheckPath();
    return true;
}

void Product::SetInstalledLocales(const std::vector<std::string>& locales) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    installedLocales_ = locales;
    // The argument refers into installedLocales_, which SetLocaleLocked can append to. That does
    // not happen here, because the front entry is found in the list and an empty one is not added.
    if (selectedLocale_.empty() && !installedLocales_.empty())
        SetLocaleLocked(&selectedLocale_, installedLocales_.front());
    // Runs second so that the asset locale can follow a text locale chosen just above. Both calls
    // can be refused by the supported list, and then the field stays empty.
    if (selectedAssetLocale_.empty() && !selectedLocale_.empty())
        SetLocaleLocked(&selectedAssetLocale_, std::string(selectedLocale_));
}

// Replaces the whole list and drops empty entries: {"-a", "", "-b"} is stored as {"-a", "-b"}.
void Product::SetLaunchArguments(const std::vector<std::string>& arguments) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    launchArguments_.clear();
    for (const std::string& argument : arguments)
        if (!argument.empty()) launchArguments_.push_back(argument);
}

bool Product::SetRegion(const std::string& region) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return SetRegionLocked(region);
}

bool Product::SetRegionLocked(const std::string& region) {
    // The region becomes part of a host name: only a short code may, never a text that could
    // carry a host, port or path of its own.
    const bool code = !region.empty() && region.size() <= kMaxRegionLength &&
                      std::all_of(region.begin(), region.end(),
                                  [](unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; });
    if (!code) {
        // A refused region leaves the previous patch URL and remote versioner in use. "us" passes,
        // while "us-1" fails on its dash and a code of 17 letters on its length.
        LogOut(kAgentErrorsLog, "Product %s: refused region \"%s\".\n", uid_.c_str(), region.c_str());
        return false;
    }
    const std::string domain =
        Settings::GetString(Settings::Instance(), kPatchDomainSetting, kPatchDomainDefault);
    patchUrl_ = "http://" + region + domain + ":1119/patch";
    // The versioner receives the URL when it is constructed, so a new URL calls for a new
    // versioner.
    CreateRemoteVersionerLocked();
    return true;
}

void Product::SetPlayable(bool playable) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    SetPlayableLocked(playable);
}

// everPlayable_ only goes up here; Reset is what clears it. Turning playable off also drops both
// completion flags, but turning it on does not set them.
void Product::SetPlayableLocked(bool playable) {
    playable_ = playable;
    if (playable)
        everPlayable_ = true;
    else
        ClearCompletion();
}

void Product::ClearCompletion() {
    downloadComplete_ = false;
    patchApplicationComplete_ = false;
}

void Product::SetGameData(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    config_.gameData = text;
}

void Product::SetUidOverride(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    uidOverride_ = uid;
}

void Product::SetAlternate(bool alternate) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    alternate_ = alternate;
}

void Product::SetDataDir(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    StoreRelativePath("data_dir", folder, &dataDir_);
}

void Product::SetUseSparse(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    useSparse_ = value;
}

// The path is cut and stripped first and checked afterwards, so the text that passes the check is
// exactly the text that is stored. A refused value is logged under the key and leaves the field at
// its previous value. The caller holds recordLock_.
void Product::StoreRelativePath(const char* key, const std::string& value, std::string* field) {
    std::string path = value.substr(0, kMaxPathLength);
    if (!path.empty() && IsSeparator(path.back())) path.pop_back();
    if (!IsContainedRelativePath(path)) {
        LogOut(kAgentErrorsLog, "Product %s: ignored %s \"%s\": it leads out of the install folder.\n",
               uid_.c_str(), key, path.c_str());
        return;
    }
    *field = std::move(path);
}

// ---- Copies -------------------------------------------------------------------------------------

#define PRODUCT_GETTER(type, name, field)                         \
    type Product::name() const {                                  \
        std::lock_guard<std::recursive_mutex> guard(recordLock_); \
        return field;                                             \
    }

// These getters return copies made under the lock, so a result stays valid after later changes.
// Two calls in a row may still straddle a change; code that needs several fields to agree must
// read them under one lock.
PRODUCT_GETTER(std::string, GetInstallDir, installDir_)
PRODUCT_GETTER(std::string, GetDataDir, dataDir_)
PRODUCT_GETTER(std::string, GetProductCode, productCode_)
PRODUCT_GETTER(std::string, GetUpdateMethod, updateMethod_)
PRODUCT_GETTER(std::string, GetPatchUrl, patchUrl_)
PRODUCT_GETTER(std::string, GetUidOverride, uidOverride_)
PRODUCT_GETTER(std::string, GetSelectedLocale, selectedLocale_)
PRODUCT_GETTER(std::string, GetSelectedAssetLocale, selectedAssetLocale_)
PRODUCT_GETTER(std::vector<std::string>, GetInstalledLocales, installedLocales_)
PRODUCT_GETTER(std::vector<std::string>, GetLaunchArguments, launchArguments_)
PRODUCT_GETTER(std::string, GetUninstallPath, uninstallPath_)
PRODUCT_GETTER(::Json::Array, GetUninstallCommands, uninstall_)
PRODUCT_GETTER(int32_t, GetUseSparse, useSparse_)
PRODUCT_GETTER(int32_t, GetCurrentVersion, currentVersion_)
PRODUCT_GETTER(bool, IsPlayable, playable_)
PRODUCT_GETTER(bool, IsEverPlayable, everPlayable_)
PRODUCT_GETTER(bool, IsDownloadComplete, downloadComplete_)
PRODUCT_GETTER(bool, IsPatchApplicationComplete, patchApplicationComplete_)
PRODUCT_GETTER(bool, GetAlternate, alternate_)
PRODUCT_GETTER(bool, GetSwitcher, switcher_)
PRODUCT_GETTER(bool, SupportsMultibox, supportsMultibox_)
PRODUCT_GETTER(bool, SideBySidePatching, sideBySidePatching_)
PRODUCT_GETTER(Vexmoor::Jobs::RefPtr<RemoteVersioner>, GetRemoteVersioner, remoteVersioner_)
PRODUCT_GETTER(UpdateEventList, GetUpdateEvents, updateEvents_)

#undef PRODUCT_GETTER

void Product::ReadConfig(const std::function<void(const ProductConfig&)>& reader) const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // The reader gets config_ itself, not a copy, and runs with recordLock_ held. It should be
    // short and must not keep the reference after it returns; calling other getters from it works
    // because the lock is recursive.
    reader(config_);
}

// ---- Paths --------------------------------------------------------------------------------------

std::string Product::MakeAbsolutePath(const std::string& relative) const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return MakeAbsolutePathLocked(relative);
}

// Joins by text alone: "/Games/g1" and "bin/a" give "/Games/g1/bin/a". An empty relative path
// gives the folder with a trailing separator, not an empty string, so callers that must tell "not
// set" apart have to test the field first. Results longer than kMaxPathLength are cut without
// notice.
std::string Product::MakeAbsolutePathLocked(const std::string& relative) const {
    std::string path = installDir_;
    if (path.empty() || !IsSeparator(path.back())) path += '/';
    path += relative;
    if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);
    return path;
}

std::string Product::GetDataPath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    char joined[1024];
    Vexmoor::File::MakePath(joined, sizeof joined, installDir_.c_str(), dataDir_.c_str());
    char forward[1024];
    Vexmoor::File::PathToForwardSlashes(joined, forward, sizeof forward);
    return forward;
}

std::string Product::GetTorrentFilePath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return MakeAbsolutePathLocked(torrentFilePath_);
}

// GetTorrentFilePath returns the install folder when no torrent file is set, so its result cannot
// be used to tell whether there is one.
bool Product::HasTorrentFile() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return !torrentFilePath_.empty();
}

std::string Product::GetManifestFilePath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return MakeAbsolutePathLocked(manifestFilePath_);
}

std::string Product::GetPriorityFilePath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return MakeAbsolutePathLocked(priorityFilePath_);
}

std::string Product::GetPlaceholderArchivePath() const {
    std::string path;
    Vexmoor::File::JoinPath(&path, GetDataPath().c_str(), kPlaceholderArchiveName);
    return path;
}

void Product::RemovePlaceholderArchive() const {
    // The flag and the path are read in separate locked calls, so the deletion itself runs without
    // recordLock_ unless the caller holds it.
    if ((GetUseSparse() & kSparseArchiveBits) == 0) return;
    Vexmoor::File::Delete(GetPlaceholderArchivePath().c_str());
}

std::string Product::GetGameExecutablePath(bool run64bit) const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return GameExecutablePathLocked(run64bit);
}

// For a 64-bit run the configured 64-bit path wins, then the fixed names of one product, and
// otherwise the 32-bit path is returned. The fixed names are compared with the whole stored path,
// ignoring case: "DRV.exe" becomes "drv-64.exe", while "bin/drv.exe" stays as it is.
std::string Product::GameExecutablePathLocked(bool run64bit) const {
    std::string chosen = binaryLaunchPath_;
    if (run64bit) {
        if (!binaryLaunchPath64_.empty()) {
            chosen = binaryLaunchPath64_;
        } else if (EqualsNoCase(productCode_, "drvb")) {
            // This product ships its 64-bit program beside the 32-bit one under a fixed name.
            if (EqualsNoCase(chosen, "drv.exe"))
                chosen = "drv-64.exe";
            else if (EqualsNoCase(chosen, "dravoth realms.app"))
                chosen = "dravoth realms-64.app";
        }
    }
    return MakeAbsolutePathLocked(chosen);
}

std::string Product::GetVersionCheckPath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return versionCheck_.GetPath();
}

void Product::RecomputeVersionCheckPath() {
    const std::string path = binaryVersionPath_.empty() ? GameExecutablePathLocked(false)
                                                        : MakeAbsolutePathLocked(binaryVersionPath_);
    // Assigned only when the path differs, so that setters which do not move the file leave the
    // existing checker and its state in place.
    if (path != versionCheck_.GetPath()) versionCheck_ = VersionedPath(path);
}

std::string Product::GetShortcutTargetPath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (!shortcutTargetPath_.empty()) return MakeAbsolutePathLocked(shortcutTargetPath_);
    std::string path = GameExecutablePathLocked(false);
    const size_t dot = path.rfind('.');
    // Inserts before the last dot, so "/Games/g1/Game.exe" becomes "/Games/g1/Game Launcher.exe".
    // A path without a dot is returned unchanged.
    if (dot != std::string::npos) path.insert(dot, " Launcher");
    return path;
}

std::string Product::GetRebasePatchPath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // An unset patch path must stay empty here; made absolute, it would turn into the install
    // folder.
    return rebaseInfo_.patchPath.empty() ? std::string() : MakeAbsolutePathLocked(rebaseInfo_.patchPath);
}

std::string Product::GetMigrationPatchPath() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return migrationInfo_.patchPath.empty() ? std::string()
                                            : MakeAbsolutePathLocked(migrationInfo_.patchPath);
}

PatchInfo Product::GetRebaseInfo() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return rebaseInfo_;
}

PatchInfo Product::GetMigrationInfo() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return migrationInfo_;
}

std::string Product::GetUpdaterProduct() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return updaterProduct_;
}

bool Product::InstallFolderExists() const {
    const std::string folder = GetInstallDir();
    // Works on a copied path, so the lock taken by GetInstallDir is already released when the disk
    // is asked.
    return !folder.empty() && Vexmoor::File::IsDirectory(folder.c_str());
}

// ---- Builds -------------------------------------------------------------------------------------

int32_t Product::FallbackBuild() const {
    // Stands in for a build that cannot be read from the program file. An id of 0 or more wins
    // over the channel; without one, beta gives 3 even if ptr_ is also set, ptr gives 2 and a
    // plain product 1.
    if (universalPatchId_ >= 0) return universalPatchId_;
    return beta_ ? 3 : ptr_ ? 2 : 1;
}

int32_t Product::ChannelMask() const {
    // Only the client update method narrows the version check to a channel; other methods pass 0.
    // GetClientChannelMask gives the same channel bits without looking at the method.
    if (!EqualsNoCase(updateMethod_, "client update")) return 0;
    return beta_ ? 2 : ptr_ ? 4 : 1;
}

int32_t Product::GetClientChannelMask() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return beta_ ? 2 : ptr_ ? 4 : 1;
}

// Answers with the fourth part of the version of the checked file, or with FallbackBuild when
// there is no valid version or only the fallback is wanted. The result is therefore a number in
// either case, and a caller can recognize a fallback only by comparing it with FallbackBuild.
int32_t Product::GetInstalledBuild(bool fallbackOnly) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (!fallbackOnly) {
        const Version::FileVersion& version = versionCheck_.GetVersion(true, ChannelMask());
        if (version.IsValid()) return version[3];
    }
    return FallbackBuild();
}

std::string Product::GetLocalVersion(bool force) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    const Version::FileVersion& version = versionCheck_.GetVersion(force, ChannelMask());
    // The text "<invalid>" is an answer, not an error, so callers that parse the version have to
    // expect it.
    return version.IsValid() ? version.ToString() : "<invalid>";
}

bool Product::NeedsMigration() {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // Takes recordLock_ a second time, which relies on the lock being recursive.
    const int32_t build = GetInstalledBuild(false);
    // With a required build of 500, an installed 600 needs no migration. An installed 400 does,
    // unless it equals the fallback, meaning that no real build was read, or the marker file
    // exists.
    if (build >= migrationRequiredBuild_) return false;
    return build != FallbackBuild() && !HasMarkerFile();
}

bool Product::HasPendingRebase() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // A rebase is pending when one is offered and it is not the baseline the product already has;
    // an empty URI means none is offered.
    return !rebaseInfo_.uri.empty() && rebaseInfo_.uri != baseline_;
}

std::string Product::GetProductTag() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // For code "g1" with locale "enUS" and no beta, ptr or patch id this gives
    // "product=g1;region=enUS;productvariant=1". The region part carries the selected locale, not
    // the code passed to SetRegion.
    return "product=" + productCode_ + ";region=" + selectedLocale_ +
           ";productvariant=" + std::to_string(FallbackBuild());
}

bool Product::IsPatchOnDemand() const {
    return EqualsNoCase(GetUpdateMethod(), "patch on demand");
}

bool Product::IsSimpleUpdate() const {
    return EqualsNoCase(GetUpdateMethod(), "simple update");
}

bool Product::IsClientUpdate() const {
    return EqualsNoCase(GetUpdateMethod(), "client update");
}

// ---- Remote versioner ---------------------------------------------------------------------------

void Product::CreateRemoteVersioner() {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    CreateRemoteVersionerLocked();
}

// The update method picks the versioner type, ignoring case. With any other method the current
// versioner, if there is one, stays in place.
void Product::CreateRemoteVersionerLocked() {
    if (EqualsNoCase(updateMethod_, "simple update") || EqualsNoCase(updateMethod_, "client update")) {
        // The callback captures the shared handle and not the product, because callers of
        // GetRemoteVersioner can keep the versioner longer than the product lives.
        remoteVersioner_ = new SimpleRemoteVersioner(patchUrl_, productCode_, [handle = handle_] {
            // The call must be counted before the pointer is read. In the opposite order the
            // destructor could find a count of zero and finish between the read and the use of the
            // product.
            handle->calls.fetch_add(1);
            Product* product = handle->product.load();
            // A product that is already gone is answered with build 0.
            const int32_t build = product != nullptr ? product->GetInstalledBuild(false) : 0;
            // Comes after the last use of the product, since the destructor may go on as soon as
            // the count is zero.
            handle->calls.fetch_sub(1);
            return build;
        });
    } else if (EqualsNoCase(updateMethod_, "patch on demand")) {
        // The tag is put together at this moment, so a locale or channel changed later is not in
        // the string handed over here.
        remoteVersioner_ = new OnDemandVersioner(patchUrl_, productCode_, GetProductTag());
    }
}

// ---- Operations ---------------------------------------------------------------------------------

AdmissionFlags Product::GetAdmissionFlags() {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    AdmissionFlags flags;
    flags.sideBySidePatching = sideBySidePatching_;
    flags.supportsMultibox = supportsMultibox_;
    return flags;
}

// An operation is returned for a refusal too, so the caller has to look at its state before
// starting work, and must hold the reference for as long as the work runs.
Vexmoor::Jobs::RefPtr<Operation> Product::RequestOperation(int32_t kind) {
    // A game that has quit no longer holds its operation.
    PruneSessions();
    // Read before productLock_ is taken, so that this method does not wait for recordLock_ while
    // holding productLock_.
    const AdmissionFlags flags = GetAdmissionFlags();
    OperationTicket ticket;
    ticket.kind = kind;
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    // Judging and listing happen under one lock. Otherwise a repair and an update asked for at the
    // same time could both be judged against an empty list and both be admitted.
    AdmitOperation(ticket, runningKinds_, flags);
    // A joined request is listed as well, so two updates give {0, 2, 2}.
    if (ticket.state != kOperationRefused) runningKinds_.push_back(kind);
    return Vexmoor::Jobs::RefPtr<Operation>(new Operation(ticket, this));
}

void Product::RemoveActiveOperation(int32_t kind) {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    // Takes off one entry only: {0, 2, 2} becomes {0, 2} and the other update stays listed. A kind
    // that is not listed is ignored.
    const auto found = std::find(runningKinds_.begin(), runningKinds_.end(), kind);
    if (found != runningKinds_.end()) runningKinds_.erase(found);
}

std::vector<int32_t> Product::GetRunningKinds() {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    return runningKinds_;
}

void Product::WriteOperations(::Json::Object& object) {
    // A game that has ended is no operation any more, whether or not anything was asked since.
    DropEndedSessions();
    ::Json::Array operations;
    // Iterates over a copy of the list, so entries are built without productLock_ and an operation
    // released meanwhile may still be shown once.
    for (const int32_t kind : GetRunningKinds()) {
        const char* name = nullptr;
        // Defaults to the kind's own URI. Uninstall, move and modify point to the game instead,
        // which differs from what GetOperationUri gives for these kinds.
        int32_t uriKind = kind;
        switch (kind) {
            case kOperationInstall:
                name = "install";
                break;
            case kOperationUpdate:
                name = "update";
                break;
            case kOperationVersion:
                name = "version";
                break;
            case kOperationGameSession:
                name = "gamesession";
                break;
            case kOperationRepair:
                name = "repair";
                break;
            case kOperationUninstall:
                name = "uninstall", uriKind = kOperationGame;
                break;
            case kOperationBackfill:
                name = "backfill";
                break;
            case kOperationMove:
                name = "move", uriKind = kOperationGame;
                break;
            case kOperationModify:
                name = "modify", uriKind = kOperationGame;
                break;
            // Leaves out the game kind, which is listed for the product's whole life and so would
            // show up as work on an idle product.
            default:
                continue;
        }
        ::Json::Object entry;
        entry[name] = ::Json::Element(GetOperationUri(uriKind, uid_));
        operations.emplace_back(std::move(entry));
    }
    // Written even when nothing runs, so readers find an empty array and not a missing member.
    object["operations"] = ::Json::Element(std::move(operations));
}

}  // namespace Agent
