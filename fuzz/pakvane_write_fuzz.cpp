// The write path's parsers of outside input: a list file's text, an archive
// opened for writing and modified (its name list, attributes and tables are
// rebuilt and written back), and a write-cache backup found beside an
// archive. Damaged input ends in a clear failure, never a crash or a hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "FuzzScratch.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/FileError.h"

using namespace Vexmoor::Pakvane;

namespace {

void Spit(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), long(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        SFileSetRepairDisabled(true);
        Vexmoor::File::EnableErrorInfo(false);
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        NamePool pool;
        LoadListfileText(&pool, reinterpret_cast<const char*>(data), size);
        NameIterator it = BeginNames(&pool);
        bool special = false;
        while (NextName(&it, &special)) {
        }
        return 0;
    }
    if (Fuzz::Scratch("pkvwfuzz").empty()) return 0;
    const std::string path = Fuzz::Scratch("pkvwfuzz") + "/a.pkv";
    const std::string backup = BackupPathOf(path);
    unlink(backup.c_str());
    if (mode == 1) {
        Spit(path, data, size);
    } else {
        // A small valid archive, and the input as its backup.
        unlink(path.c_str());
        uint64_t h = 0;
        if (!SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr)) return 0;
        SFileHandle f = nullptr;
        if (SFileCreateFile(h, "file.txt", 4, 0, &f)) SFileWriteFile(f, "data", 4);
        SFileCloseFile(f);
        SFileCloseArchive(h);
        Spit(backup, data, size);
    }
    uint64_t h = 0;
    if (SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h)) {
        SFileHandle f = nullptr;
        if (SFileCreateFile(h, "new\\file.bin", 100, 0x200, &f)) {
            uint8_t bytes[100] = {};
            SFileWriteFile(f, bytes, sizeof bytes);
        }
        SFileCloseFile(f);
        SFileDeleteFile(h, "file.txt", 0);
        Enumerator* e = nullptr;
        if (SFileOpenArchiveEnumerator(
                h, nullptr, SFILE_ENUM_FILES | SFILE_ENUM_DIRECTORIES | SFILE_ENUM_RECURSIVE, &e)) {
            char name[256];
            for (int i = 0; i < 1000 && SFileArchiveEnumeratorNext(e, name, sizeof name) >= 2; ++i) {
            }
            SFileCloseArchiveEnumerator(e);
        }
        SFileCloseArchive(h);
    }
    unlink(backup.c_str());
    return 0;
}
