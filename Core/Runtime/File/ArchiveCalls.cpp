/*
 * Binds the file layer's call table to the Pakvane library and keeps the atomic pointer through
 * which callers reach a table. Library functions that already fit are entered directly, while
 * small wrappers fill in unused arguments or turn the answer into the table's form. A swap
 * redirects later FileCalls() lookups; a reference fetched earlier still points at the old table.
 */
#include "Core/Runtime/File/ArchiveCalls.h"

#include <atomic>
#include <cstring>

#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace {

namespace P = Vexmoor::Pakvane;

// The layer's search-mode bits are the library's lookup flags bit for bit; this is the one place
// that says so.
uint32_t LookupFlags(FileSearchMode mode) {
    return mode;
}

bool OpenFile(uint64_t archive, const char* name, FileSearchMode mode, ArchiveFile* out) {
    return P::SFileOpenFileEx(archive, name, nullptr, LookupFlags(mode), out, nullptr, -1) != 0;
}

int LocateFile(uint64_t archive, const char* name, FileSearchMode mode, uint64_t* outArchive) {
    return P::SFileLocateFile(archive, name, nullptr, LookupFlags(mode), outArchive, nullptr, -1);
}

// The length must stay below size so that the terminator fits: a name of 7 characters needs a size
// of 8. On false the buffer is untouched.
bool GetFileName(ArchiveFile file, char* buffer, uint32_t size) {
    const char* name = P::SFileGetFileName(file);
    const size_t length = std::strlen(name);
    if (size == 0 || length >= size) return false;
    std::memcpy(buffer, name, length + 1);
    return true;
}

// Filled by position, so the order must follow the fields of FileArchiveCalls. Neighbours of the
// same type, such as the two archive getters, would compile if swapped.
const FileArchiveCalls kLibrary = {
    &OpenFile,
    &LocateFile,
    &P::SFileCreateFile,
    &P::SFileDeleteFile,
    &P::SFileReadFile,
    &P::SFileWriteFile,
    &P::SFileSetFilePointer,
    &P::SFileCloseFile,
    &P::SFileCloseArchive,
    &GetFileName,
    &P::GetOwnerArchive,
    &P::SFileGetFileSourceArchive,
    &P::SFileGetFileMD5,
    &P::SFileGetBasePath,
    &P::SFileGetArchiveUserValue,
    &P::SFileSetArchiveUserValue,
    &P::SFileGetLastError,
};

std::atomic<const FileArchiveCalls*> g_calls{&kLibrary};

}  // namespace

const FileArchiveCalls& FileCalls() {
    return *g_calls.load();
}

const FileArchiveCalls& FileLibraryCalls() {
    return kLibrary;
}

// The table is kept by pointer, not copied, so it must outlive its time in place.
const FileArchiveCalls* FileSetArchiveCalls(const FileArchiveCalls* calls) {
    return g_calls.exchange(calls ? calls : &kLibrary);
}
