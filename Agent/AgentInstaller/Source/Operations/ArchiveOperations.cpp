#include "Agent/AgentInstaller/Source/Operations/ArchiveOperations.h"

#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "System/File/File.h"

using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

constexpr int kParameterSignatureOnlyWarns = 16;
constexpr uint32_t kOpenDiskRead = 9;
constexpr int32_t kOpenNotFound = 2;
constexpr int32_t kOpenMediaError = 131;

std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

// Pairs of hexadecimal digits; an odd last digit is ignored.
std::vector<uint8_t> FromHex(const std::string& text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(digit(text[i]) << 4 | digit(text[i + 1])));
    return bytes;
}

InstallerStatus FileFailure(std::string message) {
    return InstallerStatus::Error(std::move(message), {kCodeFileFailure, {}});
}

}  // namespace

// ---- OpenArchive ----

const AttributeParser<OpenArchive>& OpenArchive::Attributes() {
    static const AttributeParser<OpenArchive> table{
        {"path", &OpenArchive::SetPath},        {"view", &OpenArchive::SetView},
        {"origin", &OpenArchive::SetOrigin},    {"channel", &OpenArchive::SetChannel},
        {"input", &OpenArchive::SetChannel},    {"signature", &OpenArchive::SetSignature},
        {"optional", &OpenArchive::SetOptional}};
    return table;
}

InstallerStatus OpenArchive::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<OpenArchive>(out, attributes);
}

InstallerStatus OpenArchive::SetPath(const char* value) {
    path_ = Expanded(value);
    return {};
}

InstallerStatus OpenArchive::SetView(const char* value) {
    view_ = Expanded(value);
    return {};
}

InstallerStatus OpenArchive::SetOrigin(const char* value) {
    static const KeywordTable origins("disc", kOriginSource, "source", kOriginSource, "target", kOriginTarget,
                                      "installer", kOriginInstaller, "bundle", kOriginBundle, "root",
                                      kOriginRoot, nullptr);
    int32_t origin = 0;
    if (!origins.Lookup(value, &origin))
        return InstallerStatus::Error(FormatLocalized(
            "Unrecognized origin \"%s\". {ContactTechSupport} (OpenArchive::SetOrigin)", value));
    origin_ = origin;
    return {};
}

InstallerStatus OpenArchive::SetChannel(const char* value) {
    channel_ = std::atoi(Expanded(value).c_str());
    return {};
}

InstallerStatus OpenArchive::SetSignature(const char* value) {
    const std::string text = Expanded(value);
    checkSignature_ = true;
    const std::string exponent = InstallerUtil::GetDelimitedField(text.c_str(), '/', 1);
    if (!exponent.empty()) {
        modulus_ = FromHex(InstallerUtil::GetDelimitedField(text.c_str(), '/', 0));
        exponent_ = FromHex(exponent);
        signedText_ = InstallerUtil::GetDelimitedField(text.c_str(), '/', 2);
    }
    return {};
}

InstallerStatus OpenArchive::SetOptional(const char* value) {
    optional_ = std::atoi(Expanded(value).c_str()) != 0;
    return {};
}

InstallerStatus OpenArchive::Validate() {
    if (path_.empty())
        return InstallerStatus::Error(
            FormatLocalized("Path left unspecified. {ContactTechSupport} (OpenArchive::Validate)"));
    if (uint32_t(channel_) >= uint32_t(InstallerState::kStackCount))
        return InstallerStatus::Error(
            FormatLocalized("Invalid channel %d. {ContactTechSupport} (OpenArchive::Validate)", channel_));
    return {};
}

InstallerStatus OpenArchive::Preload() {
    const bool optional = optional_;
    if (origin_ == kOriginTarget) optional_ = true;
    InstallerStatus result = Open();
    optional_ = optional;
    return result;
}

std::string OpenArchive::BaseFolder() const {
    const InstallerState& state = GetInstallerState();
    switch (origin_) {
        case kOriginTarget:
            return state.targetPath;
        case kOriginInstaller:
            return state.installerSourcePath;
        case kOriginBundle: {
            char bundle[1024] = {};
            if (!Vexmoor::File::GetAppBundlePath(bundle, sizeof bundle)) return {};
            return InstallerUtil::FormatString("%s\\Contents\\Resources\\", bundle);
        }
        case kOriginRoot:
            return {};
        default:
            return state.sourcePath;
    }
}

InstallerStatus OpenArchive::Open() {
    InstallerState& state = GetInstallerState();
    const std::string base = BaseFolder();
    const std::string resolved = GetConflictManager().GetPreviousPath(state.currentPass, base + path_);
    const std::string posix = ToPosixPath(resolved);

    uint64_t archive = 0;
    int32_t openCode = kOpenNotFound;
    SFileHandle file = nullptr;
    if (SFileOpenFile(0, posix.c_str(), kOpenDiskRead, &file) && file) {
        ++state.archivePriority;
        // The archive takes its own reference to the file.
        openCode =
            SFileOpenArchiveFromFile(file, posix.c_str(), state.archivePriority, 0, &archive) && archive
                ? 0
                : int32_t(SFileGetLastError());
        if (openCode != 0) archive = 0;
        SFileCloseFile(file);
    }

    if (openCode != 0 && !optional_) {
        if (openCode == kOpenNotFound)
            return FileFailure(
                FormatLocalized("{File%sNotFound} {ContactTechSupport} (OpenArchive::Execute)", posix));
        if (openCode == kOpenMediaError)
            return FileFailure(
                FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (OpenArchive::Execute)",
                                openCode, posix, InstallerUtil::GetPathVolume(ToPosixPath(base))));
        return FileFailure(FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (OpenArchive::Execute)",
                                           int(uint16_t(openCode)), posix));
    }
    if (!archive) {
        // Optional and absent: an empty entry keeps the end tag balanced.
        state.PushArchive(channel_, 0);
        return {};
    }

    InstallerStatus result;
    if (checkSignature_) {
        uint32_t outcome = 0;
        const bool own = !exponent_.empty();
        if (SFileAuthenticateArchiveEx(archive, &outcome, own ? modulus_.data() : nullptr,
                                       uint32_t(modulus_.size()), own ? exponent_.data() : nullptr,
                                       uint32_t(exponent_.size()), own ? signedText_.c_str() : nullptr)) {
            checkSignature_ = false;  // later stages need not check again
        } else if (*GetInstallerParameter(kParameterSignatureOnlyWarns)) {
            // The one way past a failed check; every use leaves a line in the install log.
            GetInstallLog().Write(InstallerUtil::FormatString(
                "Warning: the signature of %s did not verify; installing it anyway (installer parameter %d).",
                posix.c_str(), kParameterSignatureOnlyWarns));
            result.Merge(InstallerStatus(kSeverityWarning,
                                         FormatLocalized("{File%sIsCorrupt} {TryDownloadingAgain}", posix)));
        } else {
            // Unverified content is never installed: close it, keep the end tag balanced, and stop the
            // stage even inside a non-fatal block.
            SFileCloseArchive(archive);
            state.PushArchive(channel_, 0);
            InstallerStatus failed =
                FileFailure(FormatLocalized("{File%sIsCorrupt} {TryDownloadingAgain}", posix));
            failed.SetStopsInNonfatal(true);
            return failed;
        }
    }

    if (!view_.empty()) {
        ++state.archivePriority;
        uint64_t view = 0;
        if (!SFileOpenArchiveView(archive, view_.c_str(), state.archivePriority, &view) || !view) {
            const uint32_t error = SFileGetLastError();
            SFileCloseArchive(archive);
            return FileFailure(FormatLocalized(
                "{Error%dOpening%s} {ContactTechSupport} (OpenArchive::Execute/SFileOpenArchiveView)",
                int(error), posix));
        }
        SFileCloseArchive(archive);
        archive = view;
    }
    state.PushArchive(channel_, archive);
    return result;
}

// ---- CloseArchive ----

InstallerStatus CloseArchive::Create(FileOperation** out, const char**) {
    *out = new CloseArchive();
    return {};
}

InstallerStatus CloseArchive::Preload() {
    InstallerState& state = GetInstallerState();
    if (state.TopStackIndex() < 0) return {};
    return state.PopArchive();
}

InstallerStatus CloseArchive::Execute() {
    return GetInstallerState().PopArchive();
}

// ---- MustExist ----

const AttributeParser<MustExist>& MustExist::Attributes() {
    static const AttributeParser<MustExist> table{{"path", &MustExist::SetPath},
                                                  {"type", &MustExist::SetItemType},
                                                  {"warning", &MustExist::SetWarning},
                                                  {"error", &MustExist::SetError}};
    return table;
}

InstallerStatus MustExist::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<MustExist>(out, attributes);
}

InstallerStatus MustExist::SetPath(const char* value) {
    path_ = Expanded(value);
    return {};
}

InstallerStatus MustExist::SetItemType(const char* value) {
    static const KeywordTable types("file", kFile, "folder", kFolder, nullptr);
    int32_t type = 0;
    if (!types.Lookup(value, &type))
        return InstallerStatus::Error(FormatLocalized(
            "Unrecognized item type \"%s\". {ContactTechSupport} (MustExist::SetItemType)", value));
    itemType_ = type;
    return {};
}

InstallerStatus MustExist::SetWarning(const char* value) {
    failure_.Merge(InstallerStatus::Warning(Expanded(value)));
    return {};
}

InstallerStatus MustExist::SetError(const char* value) {
    failure_.Merge(InstallerStatus::Error(Expanded(value)));
    return {};
}

InstallerStatus MustExist::Validate() {
    if (path_.empty())
        return InstallerStatus::Error(
            FormatLocalized("Path not specified. {ContactTechSupport} (MustExist::Validate)"));
    if (itemType_ == kNone)
        return InstallerStatus::Error(
            FormatLocalized("Type not specified. {ContactTechSupport} (MustExist::Validate)"));
    if (failure_.Severity() <= kSeverityNote)
        failure_.Merge(FileFailure(
            FormatLocalized(itemType_ == kFile ? "{RequiredFile%sMissing}" : "{RequiredFolder%sMissing}",
                            ToPosixPath(path_))));
    return {};
}

InstallerStatus MustExist::ConflictCheck() {
    InstallerState& state = GetInstallerState();
    std::lock_guard<std::recursive_mutex> lock(state.SearchLock());
    if (state.GetArchiveList(0).empty()) {
        const std::string posix = ToPosixPath(state.targetPath + path_);
        const bool present = itemType_ == kFile ? Vexmoor::File::IsFile(posix.c_str())
                                                : Vexmoor::File::IsDirectory(posix.c_str());
        return present ? InstallerStatus() : failure_;
    }
    if (itemType_ != kFile)
        return InstallerStatus::Error(
            FormatLocalized("Only 'file' type is supported with an archive. {ContactTechSupport} "
                            "(MustExist::ConflictCheck)"));
    PKVFile file;
    const InstallerStatus opened = file.OpenFromArchiveEx(path_.c_str(), PKVFile::MD5{});
    file.Close();
    return opened.Severity() >= kSeverityWarning ? failure_ : InstallerStatus();
}
