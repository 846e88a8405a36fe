#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"

#include <strings.h>

#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/Storage.h"
#include "Packages/Streaming/StorageHelpers.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/Streaming/Streaming.h"

using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

constexpr uint32_t kOpenStreamedArchive = 20;
constexpr uint32_t kCompress = 0x200;
constexpr uint32_t kCompressorWrite = 4;
constexpr uint32_t kModeReadWrite = 0x1003;
constexpr uint32_t kModeRead = 0x1005;

InstallerStatus FileFailure(std::string message, int32_t code = kCodeFileFailure) {
    return InstallerStatus::Error(std::move(message), {code, {}});
}

std::string Extension(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

}  // namespace

bool ArchiveEndsWithTrailer(const std::string& path, uint64_t size, int32_t version) {
    // The data file as it is on disk: streaming storage would answer with the streamed file.
    const std::string posix = ToPosixPath(path);
    Vexmoor::Storage::DiskStack disk;
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::OpenOnStack(disk.cell(), posix.c_str(), kModeRead, &handle)) return false;
    const bool matching = Vexmoor::Storage::HasMatchingPTV3Trailer(handle, size, version);
    Vexmoor::File::CloseOnStack(disk.cell(), handle);
    return matching;
}

StreamingPKVTarget::StreamingPKVTarget(const std::string& archivePath, const ConflictResolution& conflict,
                                       const UninstallInfo* uninstall)
    : PKVTarget(archivePath, 0, conflict, uninstall, std::string()) {}

StreamingPKVTarget::~StreamingPKVTarget() {
    // The base closes an archive dropped without release, writing nothing back.
    if (archiveFile_) SFileCloseFile(archiveFile_);
}

std::string StreamingPKVTarget::Posix() const {
    return ToPosixPath(archivePath_);
}

bool StreamingPKVTarget::IsArchiveComplete(const std::string& path) {
    ManifestItemState item;
    if (!GetManifestItemState(path, &item)) return false;
    return ArchiveEndsWithTrailer(path, item.size, item.fileVersion);
}

InstallerStatus StreamingPKVTarget::ConflictCheckTarget() {
    if (!GetConditions().IsSet("UpgradeInstall") && Vexmoor::File::Exists(Posix().c_str()) != 0) return {};
    if (IsArchiveComplete(archivePath_)) return {};
    return GetConflictManager().AddFile(GetInstallerState().currentPass, archivePath_, Uninstall(), conflict_,
                                        false);
}

uint32_t StreamingPKVTarget::AdjustCreateFlags(const std::string& name, uint32_t flags) {
    static const char* const kStored[] = {"pkv", "wav", "smk", "bik", "avi", "gif",  "jpg", "mp3",
                                          "ogg", "ogv", "dcc", "w3m", "png", "wav_", "swf", "bls"};
    // Sounds that are played from memory and therefore kept compressed.
    static const char* const kCompressedSounds[] = {
        "Emitter_TVL_Vellmarch_OneShot.10.ogg", "Emitter_TVL_Vellmarch_OneShot.8.ogg",
        "Emitter_TVL_Vellmarch_OneShot.7.ogg",  "Emitter_TVL_Vellmarch_OneShot.6.ogg",
        "Emitter_TVL_Vellmarch_OneShot.5.ogg",  "Emitter_TVL_Vellmarch_OneShot.4.ogg",
        "Emitter_TVL_Vellmarch_OneShot.3.ogg",  "Emitter_TVL_Vellmarch_OneShot.2.ogg",
        "Emitter_TVL_Vellmarch_OneShot.1.ogg",  "HollowRimeBruteDeath.1.ogg"};
    const std::string extension = Extension(name);
    bool stored = ContainsIgnoringCase(name, "OpenGLShaders");
    for (const char* kind : kStored) stored = stored || ::strcasecmp(extension.c_str(), kind) == 0;
    if (!stored) return flags | kCompress;
    if (::strcasecmp(extension.c_str(), "ogg") == 0)
        for (const char* sound : kCompressedSounds)
            if (ContainsIgnoringCase(name, sound)) return flags | kCompress;
    return flags;
}

InstallerStatus StreamingPKVTarget::GetPKVArchive(uint64_t* archive) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *archive = 0;
    if (!archive_) {
        const std::string path =
            ToPosixPath(GetConflictManager().GetCurrentPath(GetInstallerState().currentPass, archivePath_));
        uint64_t handle = 0;
        if (!SFileOpenArchive(path.c_str(), 0, kOpenStreamedArchive, &handle) || !handle)
            return FileFailure(
                FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (StreamingPKVTarget::GetPKVArchive)",
                                int(SFileGetLastError()), Posix()));
        static const uint16_t kZlib[] = {2};
        SFileSetArchiveFileFlags(handle, 5);
        SFileSetArchiveLocaleList(handle, 1, kZlib);
        archive_ = handle;
    }
    if (!archiveFile_) {
        SFileHandle file = nullptr;
        if (!SFileGetArchiveFile(archive_, &file) || !file)
            return FileFailure(FormatLocalized(
                "{Error%dOpening%s} {ContactTechSupport} (StreamingPKVTarget::GetPKVArchive 2)",
                int(SFileGetLastError()), Posix()));
        archiveFile_ = file;
    }
    *archive = archive_;
    return {};
}

InstallerStatus StreamingPKVTarget::Open(const std::string&, const std::string&, uint32_t, const std::string&,
                                         uint32_t, FileHandle* handle) {
    uint64_t archive = 0;
    InstallerStatus status = GetPKVArchive(&archive);
    *handle = archiveFile_;
    return status;
}

InstallerStatus StreamingPKVTarget::Write(FileHandle handle, const void* data, uint32_t count,
                                          int64_t offset) {
    if (SFileWriteFileAt(handle, data, offset, count)) return {};
    const bool full =
        Vexmoor::File::ErrorChainHasCode(Vexmoor::File::GetErrorChain(), Vexmoor::File::ErrorDiskFull);
    const char* name = SFileGetFileName(handle);
    return FileFailure(FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (StreamingPKVTarget::Write)",
                                       ToPosixPath(name && *name ? name : archivePath_)),
                       full ? kCodeDiskFull : kCodeFileFailure);
}

InstallerStatus StreamingPKVTarget::MarkRangePresent(FileHandle handle, uint32_t count, int64_t offset) {
    // Through the archive's own storage: a process-wide switch would turn the streamed writes of
    // every other thread into marks as well.
    const std::string posix = Posix();
    if (Vexmoor::Streaming::MarkRangePresent(posix.c_str(), offset, count)) return {};
    // Streaming storage does not serve the file: its partial file is marked directly.
    bool marked = false;
    Vexmoor::File::Handle* data = nullptr;
    if (Vexmoor::File::Open(posix.c_str(), kModeReadWrite, &data)) {
        if (Vexmoor::Storage::PartialFile* partial =
                Vexmoor::Storage::PartialFile::CreateOnFile(data, false, true)) {
            partial->MarkRangeLocal(uint64_t(offset), count);
            marked = partial->FlushBitmap();
            delete partial;
        }
        Vexmoor::File::Close(data);
    }
    if (marked) return {};
    const char* name = SFileGetFileName(handle);
    return FileFailure(FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (StreamingPKVTarget::Write)",
                                       ToPosixPath(name && *name ? name : archivePath_)));
}

InstallerStatus StreamingPKVTarget::OpenCompressor(uint32_t size, uint32_t flags, FileHandle* file) {
    *file = nullptr;
    uint64_t archive = 0;
    InstallerStatus result = GetPKVArchive(&archive);
    if (result.Severity() > kSeverityWarning) return result;
    if (!SFileOpenPakvaneCompressor(archive, size, flags | kCompressorWrite, file) || !*file) {
        *file = nullptr;
        result.Merge(FileFailure(
            FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (StreamingPKVTarget::OpenCompressor)",
                            int(SFileGetLastError()), Posix())));
    }
    return result;
}

InstallerStatus StreamingPKVTarget::SetPKVVersion(int32_t version) {
    fileVersion_ = version;
    return {};
}

void StreamingPKVTarget::RegisterManifestEntry(const std::string& path,
                                               const Vexmoor::Streaming::Manifests::FileItem& item) {
    if (AddManifestItem(path, item)) registeredPath_ = path;
}

void StreamingPKVTarget::UnregisterManifestEntry() {
    if (registeredPath_.empty()) return;
    RemoveManifestItem(registeredPath_);
    registeredPath_.clear();
}

void StreamingPKVTarget::StampVersion() {
    const std::string posix = Posix();
    // While streaming storage serves the archive its partial file holds the lock: the stamp goes
    // through that object, opened before the item's version changes so that it is the one kept.
    Vexmoor::File::Handle* streamed = nullptr;
    if (Vexmoor::File::Open(posix.c_str(), kModeReadWrite, &streamed)) {
        Vexmoor::Storage::StorageObject* storage = Vexmoor::Storage::GetHandleStorage(streamed);
        auto* partial = storage ? dynamic_cast<Vexmoor::Storage::PartialFile*>(storage->Backing()) : nullptr;
        bool stamped = false;
        if (partial && !partial->IsReadOnly()) {
            partial->SetIdentity(fileVersion_);
            stamped = partial->RebuildHeader();
        }
        if (stamped) SetManifestItemVersion(archivePath_, fileVersion_);
        Vexmoor::File::Close(streamed);
        if (stamped || partial) return;
    }
    SetManifestItemVersion(archivePath_, fileVersion_);
    ManifestItemDisabled disabled(archivePath_);
    Vexmoor::File::Handle* data = nullptr;
    if (Vexmoor::File::Open(posix.c_str(), kModeReadWrite, &data)) {
        if (Vexmoor::Storage::PartialFile* partial =
                Vexmoor::Storage::PartialFile::CreateOnFile(data, false, true)) {
            partial->SetIdentity(fileVersion_);
            partial->RebuildHeader();
            delete partial;
        }
        Vexmoor::File::Close(data);
    }
}

InstallerStatus StreamingPKVTarget::ReleaseTarget() {
    InstallerStatus result;
    const bool halted = BaseProductSpecific::IsHaltRequested();
    if (archive_) {
        const uint64_t archive = archive_;
        archive_ = 0;
        result.MergeIfWorse(WaitForInstallerJobs());
        if (BaseProductSpecific::IsHaltRequested()) {
            SFileCloseArchiveNoFlush(archive);
        } else if (!SFileCloseArchive(archive) && result.Severity() <= kSeverityWarning) {
            result.Merge(FileFailure(FormatLocalized("{Error%dClosing%s} {ContactTechSupport}",
                                                     int(SFileGetLastError()), Posix())));
        }
        ReleaseZeroBlock();
        if (archiveFile_) SFileCloseFile(archiveFile_);
        archiveFile_ = nullptr;
    }
    if (fileVersion_ > 0 && !halted && !BaseProductSpecific::IsHaltRequested() &&
        GetManifestItemState(archivePath_, nullptr))
        StampVersion();
    UnregisterManifestEntry();
    if (restoreWrites_) Vexmoor::Streaming::SetStreamingEnabled(writesEnabled_);
    delete this;
    return result;
}
