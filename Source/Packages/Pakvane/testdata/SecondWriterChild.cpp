// Another process asking for an archive a test holds for writing: exits 0 when its own open for
// writing is refused with the open failure, 1 when it got the archive or failed otherwise.
// A program of its own, not a fork of the test: a fork of a process with threads can stop on a
// lock another thread held at the fork.
#include <cstdlib>

#include "Packages/Pakvane/SFile.h"
#include "System/File/FilePosix.h"

int main(int argc, char** argv) {
    using namespace Vexmoor::Pakvane;
    if (argc != 2) return 2;
    Vexmoor::File::SetLockOnOpen(true);
    uint64_t other = 0;
    const bool refused = !SFileOpenArchive(argv[1], 0, SFILE_OPEN_WRITE, &other) &&
                         SFileGetLastError() == SFILE_ERROR_OPEN_FAILED;
    std::_Exit(refused ? 0 : 1);
}
