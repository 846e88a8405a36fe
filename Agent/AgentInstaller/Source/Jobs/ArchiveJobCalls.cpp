/*
 * Passes the installer jobs' calls straight to the archive library; only AddFileRef does work of
 * its own, giving each extra reference a separately allocated cell.
 */
#include "Agent/AgentInstaller/Source/Jobs/ArchiveJobCalls.h"

#include <new>

#include "Packages/Pakvane/SFileWrite.h"

namespace JobArchiveCalls {

using namespace Vexmoor::Pakvane;

SFileHandle OpenMemoryFile(ByteArray* bytes) {
    SFileHandle file = nullptr;
    return SFileOpenMemoryFile(&file, bytes);
}

bool SetFileSource(SFileHandle file, SFileHandle source, int64_t baseOffset) {
    return SFileSetFileSource(file, source, baseOffset);
}

void DetachFileFromArchive(SFileHandle file) {
    SFileDetachFileFromArchive(file);
}

SFileHandle AddFileRef(SFileHandle file) {
    if (!file || !file->object) return nullptr;
    auto* cell = new (std::nothrow) FileCell{nullptr};
    // A cell that got no reference is freed, so the caller sees null instead of a handle to
    // nothing. A failed allocation skips this branch and also returns null.
    if (cell && !SFileAddFileRef(cell, file)) {
        delete cell;
        return nullptr;
    }
    return cell;
}

bool CopyBlockEntry(SFileHandle destination, SFileHandle source) {
    return SFileCopyBlockEntry(destination, source);
}

bool RefreshArchive(uint64_t archive) {
    return SFileRefreshArchive(archive);
}

}  // namespace JobArchiveCalls
