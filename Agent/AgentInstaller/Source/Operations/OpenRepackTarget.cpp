/*
 * Opens the scope into which later repack elements write: a PKV archive, plain files, forks, or a
 * streamed archive whose work is done by registered handlers. Attributes are stored first, and
 * Validate then checks them and settles whether a streamed archive is really streamed. The disk
 * space, conflict and execution phases each begin with InternalExecute, which builds a fresh
 * target and leaves it in the installer state. What a phase does afterwards depends on the type
 * and on the streamed flag, so Validate has to come first.
 */
#include "Agent/AgentInstaller/Source/Operations/OpenRepackTarget.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"
#include "Agent/AgentInstaller/Source/Targets/ForkTarget.h"
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

// Looks for ".." as a whole path component, with either separator: "Data\..\x" is caught, while
// "a..b" and "..." are not. An empty path has one empty component and returns false.
bool HasParentReference(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// The lock and the handler map are local statics, built on first use, so a handler may be
// registered even during static initialization of another source file.
std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

std::map<int32_t, OpenRepackTarget::StreamedTypeHandler>& Handlers() {
    static std::map<int32_t, OpenRepackTarget::StreamedTypeHandler> handlers;
    return handlers;
}

// Returns a copy, so the caller runs the handler without holding the lock, and a handler may
// itself register or remove one without a deadlock. An unknown type gives a handler with both
// functions empty.
OpenRepackTarget::StreamedTypeHandler HandlerOf(int32_t type) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    const auto found = Handlers().find(type);
    return found == Handlers().end() ? OpenRepackTarget::StreamedTypeHandler() : found->second;
}

}  // namespace

// Registers or replaces the handler of a type; one with neither function removes the entry. A
// handler may supply just one of the two, so callers test the function they need.
void OpenRepackTarget::SetStreamedTypeHandler(int32_t type, StreamedTypeHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    if (handler.makeTarget || handler.execute)
        Handlers()[type] = std::move(handler);
    else
        Handlers().erase(type);
}

// Only the word "true" counts, in any letter case; "1" or "yes" does not.
bool OpenRepackTarget::CopiesStoredData() const {
    return ::strcasecmp(pkvCopy_.c_str(), "true") == 0;
}

const AttributeParser<OpenRepackTarget>& OpenRepackTarget::Attributes() {
    static const AttributeParser<OpenRepackTarget> table{
        {"type", &OpenRepackTarget::SetRepackType},
        {"container", &OpenRepackTarget::SetContainer},
        {"conflict", &OpenRepackTarget::SetConflict},
        {"uninstall", &OpenRepackTarget::SetUninstall},
        {"options", &OpenRepackTarget::SetOptions},
        {"pkvcopy", &OpenRepackTarget::SetPKVCopy},
        {"size", &OpenRepackTarget::SetSize},
        {"pkvversion", &OpenRepackTarget::SetPKVVersion},
        {"streamingoptional", &OpenRepackTarget::SetStreamingOptional}};
    return table;
}

// Formats into a fixed buffer, cutting text after 4095 characters. The result is passed on through
// "%s" so that a percent sign in it, from a path for instance, is not read as a format again.
void OpenRepackTarget::LogDebug(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    InstallerDebugLog("%s", line);
}

InstallerStatus OpenRepackTarget::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<OpenRepackTarget>(out, attributes);
}

// The keyword is looked up as written, without symbol expansion. On an unknown one type_ keeps its
// earlier value.
InstallerStatus OpenRepackTarget::SetRepackType(const char* value) {
    static const KeywordTable types("pkv", kPKV, "file", kFile, "fork", kFork, "streampkv", kStreamPKV,
                                    "migratepkv", kMigratePKV, nullptr);
    int32_t type = 0;
    if (!types.Lookup(value, &type))
        return InstallerStatus::Error(FormatLocalized(
            "Unrecognized repack type \"%s\". {ContactTechSupport} (OpenRepackTarget::SetRepackType)",
            value));
    type_ = type;
    return {};
}

InstallerStatus OpenRepackTarget::SetContainer(const char* value) {
    container_ = Expanded(value);
    return {};
}

// The parser's own status is returned, so a bad conflict word fails while the script is read.
InstallerStatus OpenRepackTarget::SetConflict(const char* value) {
    return conflict_.Parse(Expanded(value).c_str());
}

InstallerStatus OpenRepackTarget::SetUninstall(const char* value) {
    return uninstall_.SetType(Expanded(value).c_str());
}

InstallerStatus OpenRepackTarget::SetOptions(const char* value) {
    options_ = Expanded(value);
    return {};
}

InstallerStatus OpenRepackTarget::SetPKVCopy(const char* value) {
    pkvCopy_ = Expanded(value);
    return {};
}

InstallerStatus OpenRepackTarget::SetSize(const char* value) {
    const std::string text = Expanded(value);
    // A trailing question mark marks the size as an estimate: "150?" sets the flag and still gives
    // 150.
    sizeIsEstimate_ = !text.empty() && text.back() == '?';
    // The leading digits only: no sign, no blanks, so that "-1" cannot become a huge size.
    uint64_t size = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        // For "150?" the value goes 1, 15, 150 and the loop then stops at the question mark. Text
        // that starts with anything but a digit gives 0.
        size = size * 10 + uint64_t(c - '0');
    }
    size_ = size;
    return {};
}

// Taken without symbol expansion; a missing or non-numeric value gives 0.
InstallerStatus OpenRepackTarget::SetPKVVersion(const char* value) {
    pkvVersion_ = std::atoi(value ? value : "");
    return {};
}

// Any non-zero number turns it on. Words such as "true" convert to 0 and leave it off.
InstallerStatus OpenRepackTarget::SetStreamingOptional(const char* value) {
    streamingOptional_ = std::atoi(value ? value : "") != 0;
    return {};
}

// Joins the container to the target folder in force at the time of the call. With no target folder
// the container path is used as it is.
std::string OpenRepackTarget::ArchivePath() const {
    const std::string& target = GetInstallerState().targetPath;
    if (target.empty()) return container_;
    std::string path;
    Vexmoor::File::JoinPath(&path, target.c_str(), container_.c_str());
    return path;
}

// Builds the target for the type and makes it the current one in the installer state. It runs once
// in each of three phases, so a target from an earlier phase may still be there. The new target is
// complete, and its scratch file recorded, before the old one is closed, so a failure leaves the
// previous target in place.
InstallerStatus OpenRepackTarget::InternalExecute() {
    InstallerState& state = GetInstallerState();
    const std::string archive = ArchivePath();
    RepackTarget* target = nullptr;
    switch (type_) {
        case kPKV:
            target = new PKVTarget(archive, pkvVersion_, conflict_, &uninstall_, options_);
            break;
        case kFile:
            target = new FileTarget(conflict_, &uninstall_);
            break;
        case kFork:
            target = new ForkTarget(conflict_, &uninstall_);
            break;
        case kStreamPKV:
        case kMigratePKV:
            // Streamed types have no target class here; they depend on a registered handler.
            // Without one the target stays null and the error below is returned.
            if (const StreamedTypeHandler handler = HandlerOf(type_); handler.makeTarget)
                target = handler.makeTarget(*this, archive);
            break;
        default:
            break;
    }
    if (!target)
        return InstallerStatus::Error(FormatLocalized(
            "Unable to create a RepackTarget! {ContactTechSupport} (OpenRepackTarget::InternalExecute)"));
    // Only archives have a write cache; the file and fork targets need no backup path. The name is
    // the archive path plus a suffix, so "Data/a" gives "Data/a.writeCacheBackup".
    if (type_ == kPKV || type_ == kStreamPKV || type_ == kMigratePKV) {
        // The migration names its backup after the archive as it stands; the others after the
        // archive as the journal knows it in this pass.
        state.writeCacheBackupPath =
            (type_ == kMigratePKV ? archive
                                  : GetConflictManager().GetCurrentPath(state.currentPass, archive)) +
            ".writeCacheBackup";
        // The writer makes the backup; a run killed while it is there leaves it for the next run.
        if (!GetConflictManager().RecordScratchFile(state.writeCacheBackupPath)) {
            // The state has not taken the target yet, so it must be freed here.
            delete target;
            return InstallerStatus::Error(
                FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (OpenRepackTarget::InternalExecute)",
                                GetConflictManager().JournalFile()));
        }
    }
    // A target the scope did not release is released before it is replaced.
    state.CloseRepackTarget();
    // From here the state holds the target, and this function must no longer delete it.
    state.SetRepackTarget(target);
    return {};
}

// Checks run from the type to the path, then the streaming needs, and last the uninstall setting.
// The first problem found is returned, so the later checks are not reached.
InstallerStatus OpenRepackTarget::Validate() {
    if (type_ == kUnset)
        return InstallerStatus::Error(FormatLocalized(
            "Repack type left unspecified. {ContactTechSupport} (OpenRepackTarget::Validate)"));
    // An archive never lies outside the folder its path names, whichever type writes it.
    if ((type_ == kPKV || IsStreamedType()) && HasParentReference(container_))
        return InstallerStatus::Error(
            FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (OpenRepackTarget::Validate)",
                            ToPosixPath(container_)),
            {kCodeFileFailure, {}});
    if (IsStreamedType()) {
        const std::string container = ToPosixPath(container_);
        // A missing size is only a warning, but it returns at once: the manifest is not consulted
        // and streamed_ keeps its value. The disk space phase handles this case separately.
        if (size_ == kUnsetSize)
            return InstallerStatus::Warning(InstallerUtil::FormatString(
                "No size was given for \"%s\". (OpenRepackTarget::Validate)", container.c_str()));
        // An archive marked optional may go on without streaming storage. Any other streamed
        // archive then ends in the error below.
        if (IsStreamingStorageActive() || streamingOptional_) {
            uint64_t size = 0;
            if (!FindStreamingManifestItem(container_, &size)) {
                if (!streamingOptional_)
                    return InstallerStatus::Error(FormatLocalized(
                        "{UnableToFindStreamingInfoFor%s} (OpenRepackTarget::Validate)", container));
                // An optional archive missing from the manifest is no longer treated as streamed.
                // Disk space, the conflict check of a "streampkv" target and its handler's
                // execution are then skipped, and the repack elements do the work.
                streamed_ = false;
            }
        } else {
            return InstallerStatus::Error(InstallerUtil::FormatString(
                "Stream tag for \"%s\" encountered and Installer is not streaming ready. "
                "(OpenRepackTarget::Validate)",
                container.c_str()));
        }
    }
    return uninstall_.ValidateForFile();
}

// Builds the target first, as the other phases do, and returns that status. An estimate is added
// only for archives that are really streamed; the other types leave the disk space at 0.
InstallerStatus OpenRepackTarget::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 0;
    InstallerStatus result = InternalExecute();
    if (IsStreamedType() && streamed_) {
        if (size_ != kUnsetSize) {
            const std::string archive = ArchivePath();
            uint64_t manifestSize = 0;
            // The manifest's size, when it has one, replaces the size from the script, for this
            // and all later uses.
            if (FindStreamingManifestItem(archive, &manifestSize)) size_ = manifestSize;
            const Conditions& conditions = GetConditions();
            const std::string posix = ToPosixPath(archive);
            // An archive already on disk takes no extra space, unless an upgrade or a clean
            // install is under way, when the full size is counted again.
            if (conditions.IsSet("UpgradeInstall") || conditions.IsSet("CleanInstall") ||
                Vexmoor::File::Exists(posix.c_str()) == 0)
                diskSpace = size_;
            // Copying stored data is rated cheaper than repacking. For a size of 1000 the duration
            // is 1000 * 0.2 * 6 = 1200 when copying and 1000 * 1.5 * 6 = 9000 otherwise.
            const double factor = CopiesStoredData() ? 0.2 : 1.5;
            duration = float(double(size_) * factor * 6.0);
        } else {
            // Without a size there is nothing to calculate from, so a token amount of 1 is used
            // for both, which keeps them above zero.
            diskSpace = 1;
            duration = 1.0f;
        }
    }
    return result;
}

// Asks the new target for its conflicts and keeps the worse of the two results. A failed
// InternalExecute is returned alone, since the state might still hold an older target.
InstallerStatus OpenRepackTarget::ConflictCheck() {
    InstallerStatus result = InternalExecute();
    // "migratepkv" is left out, so its target is built but not asked for conflicts.
    const bool checksTarget =
        type_ == kPKV || type_ == kFile || type_ == kFork || (type_ == kStreamPKV && streamed_);
    if (!result.IsFailure() && checksTarget)
        if (RepackTarget* target = GetInstallerState().GetRepackTarget())
            result.MergeIfWorse(target->ConflictCheckTarget());
    return result;
}

InstallerStatus OpenRepackTarget::Execute() {
    InstallerStatus result = InternalExecute();
    const std::string archive = ArchivePath();
    InstallerState& state = GetInstallerState();
    // Recorded before any return below, so that it is set for every type: the product data names a
    // web install and no archives are there to reuse.
    webInstall_ = !state.HasReuseArchives() && GetInstallerProductData().Contains("Web_Install");
    // Other types, and a streamed archive the manifest does not know, leave the work to the
    // repack elements inside the scope.
    if (!((type_ == kStreamPKV && streamed_) || type_ == kMigratePKV)) return result;
    // Looked up again by type, since the operation does not keep the handler. One that only makes
    // targets has no execute function, and the result then stands as it is.
    const StreamedTypeHandler handler = HandlerOf(type_);
    if (!handler.execute) return result;
    InstallProgress& progress = GetInstallProgress();
    // The handler reports its progress inside a range of its own, weighted by the duration from
    // the disk space phase. That phase must have run, or the weight does not reflect the archive.
    progress.PushRange(progress.GetRangeFraction(), duration);
    bool active = true;
    result.MergeIfWorse(handler.execute(*this, archive));
    // Ends the range pushed above. A result no worse than a warning still counts as success here.
    progress.EndRange(active, result.Severity() <= kSeverityWarning);
    return result;
}
