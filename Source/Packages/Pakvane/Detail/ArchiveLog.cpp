/*
 * Gathers a destroyed archive's name and its symbolicated callers into one string, then hands it
 * over in a single write. The log is opened and closed within each call, so no handle is kept
 * between deletions.
 */
#include "Packages/Pakvane/Detail/ArchiveLog.h"

#include <cstdio>
#include <string>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/SFile.h"
#include "System/Debug/StackCrawl.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane::Detail {

void LogArchiveDeletion(const ArchiveRecord* archive) {
    const std::string path = GetArchiveLogFile();
    if (path.empty() || !archive) return;
    Vexmoor::File::Handle* log = nullptr;
    // Append keeps the reports already in the file.
    const uint32_t mode = Vexmoor::File::OpenWrite | Vexmoor::File::OpenAppend |
                          Vexmoor::File::OpenReadShared | Vexmoor::File::OpenWriteShared;
    if (!Vexmoor::File::Open(path.c_str(), mode, &log)) return;
    std::string text = "Deleting archive '" + archive->name + "'\n";
    uint64_t callers[16] = {};
    int count = 16;
    // The nearest caller is the release inside the library; a walk that stops early keeps what it found.
    System_StackCrawl::GetCallerAddresses(callers, &count, 1);
    // The count goes in as the capacity and comes back as the frames found; the second bound keeps
    // the index inside the array.
    for (int i = 0; i < count && i < 16; ++i) {
        // Cleared for each frame, so a symbol left unwritten gives an empty line, not the previous
        // frame's name.
        char symbol[512] = {};
        char file[256] = {};
        uint32_t offset = 0;
        int32_t line = 0;
        System_StackCrawl::SymbolicateAddress(callers[i], symbol, sizeof symbol, &offset, file, sizeof file,
                                              &line);
        text += symbol;
        text += '\n';
    }
    text += "--------------------------\n";
    Vexmoor::File::WriteBytes(log, text.data(), uint32_t(text.size()));
    Vexmoor::File::Close(log);
}

}  // namespace Vexmoor::Pakvane::Detail
