/*
 * Unpacks into one fork of a file at a time through a single InstallerFile. Open picks the fork
 * from the input name and remembers it with the declared size; Write and Close rely on both, so
 * Open has to come first. Write also acts on a trailer at the end of data-fork bytes, while
 * resource-fork bytes pass through untouched. One target can serve several files in turn, and
 * ReleaseTarget ends its life.
 */
#include "Agent/AgentInstaller/Source/Targets/ForkTarget.h"

#include <strings.h>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"

using InstallerUtil::FormatLocalized;

namespace {

constexpr uint32_t kBlock = 4096;
constexpr uint32_t kTrailerNotPartOfFile = 1;
constexpr uint32_t kTrailerTypeAndCreator = 2;
constexpr uint32_t kTrailerFinderFlags = 8;

// Each byte is widened before the shift, so a top byte of 0x80 or more can't overflow a signed
// int. The bytes 3A 56 45 52 give 0x5245563A, the trailer's magic.
uint32_t LittleWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

ForkTarget::~ForkTarget() {
    file_.Close();
}

InstallerStatus ForkTarget::ConflictCheck(const std::string& name) {
    const InstallerState& state = GetInstallerState();
    return GetConflictManager().AddFile(state.currentPass, state.targetPath + name, Uninstall(), conflict_,
                                        false);
}

InstallerStatus ForkTarget::Open(const std::string& name, const std::string& inputName, uint32_t size,
                                 const std::string&, uint32_t, FileHandle* handle) {
    *handle = nullptr;
    declaredSize_ = int32_t(size);
    const std::string path = RepackDestinationPath(name);
    if (path.empty())
        return InstallerStatus::Error(
            FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (InstallerFile::Open)",
                            InstallerUtil::ToPosixPath(name)),
            {kCodeFileFailure, {}});
    // Only the last path component counts, with either separator, so "DF.Folder/Icon" is refused
    // while "Folder\df.Icon" selects the data fork.
    const size_t slash = inputName.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? inputName : inputName.substr(slash + 1);
    const bool data = ::strncasecmp(file.c_str(), "DF.", 3) == 0;
    const bool resource = ::strncasecmp(file.c_str(), "RF.", 3) == 0;
    if (!data && !resource)
        return InstallerStatus::Error(
            FormatLocalized("Couldn't identify destination fork of \"%s\"; the destination filename wasn't "
                            "prefixed with either "
                            "\"DF.\" or \"RF.\" {ContactTechSupport} (ForkTarget::Open)",
                            InstallerUtil::ToPosixPath(inputName)));
    resourceFork_ = resource;
    InstallerStatus result = resource ? file_.OpenRF(path) : file_.Open(path);
    *handle = file_.Handle();
    return result;
}

InstallerStatus ForkTarget::Write(FileHandle, const void* data, uint32_t count, int64_t) {
    InstallerStatus result;
    if (!resourceFork_ && count >= kTrailerSize) {
        // The trailer is looked for in the last 32 bytes of this call's buffer. Its words sit at
        // offset 0 (magic), 8 (flags), 12 (type) and 16 (creator).
        const uint8_t* trailer = static_cast<const uint8_t*>(data) + count - kTrailerSize;
        if (LittleWord(trailer) == kTrailerMagic) {
            const uint32_t flags = LittleWord(trailer + 8);
            if (flags & kTrailerTypeAndCreator) {
                result.MergeIfWorse(
                    file_.SetTypeAndCreator(LittleWord(trailer + 12), LittleWord(trailer + 16)));
                if (result.IsFailure()) return result;
            }
            // Without this flag the trailer stays in the file: 44 bytes with a trailer are written
            // as 12 when it is set and as 44 when it is clear.
            if (flags & kTrailerNotPartOfFile) count -= kTrailerSize;
            if (flags & kTrailerFinderFlags) {
                // The upper half of the flags word holds the Finder flags, so 0x12340008 sets
                // 0x1234.
                result.MergeIfWorse(file_.SetFinderFlags(uint16_t(flags >> 16)));
                if (result.IsFailure()) return result;
            }
        }
    }
    result.MergeIfWorse(file_.Overwrite(count, data));
    return result;
}

InstallerStatus ForkTarget::Close(FileHandle) {
    // Going back through uint32_t keeps a size of 2 GiB or more from being sign-extended. Rounding
    // up then turns 44 into 4096 and 4097 into 8192; 0 stays 0.
    const uint64_t size = uint64_t(uint32_t(declaredSize_));
    GetInstallerState().bytesWritten += (size + kBlock - 1) / kBlock * kBlock;
    return file_.Close();
}

InstallerStatus ForkTarget::Discard(FileHandle) {
    // The file is emptied while it is still open, and it is closed even if that fails.
    InstallerStatus result = file_.Resize(0);
    result.MergeIfWorse(file_.Close());
    return result;
}

InstallerStatus ForkTarget::ReleaseTarget() {
    // Abandoning has to precede the delete, because the destructor closes the file. The target
    // must come from new, and the pointer is dead after this call.
    if (BaseProductSpecific::IsHaltRequested() && file_.IsOpen()) file_.Abandon();
    delete this;
    return {};
}
