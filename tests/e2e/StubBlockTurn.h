// A turn on the machine for a test that runs the built game stub without a folder root of its own.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace EndToEnd {

// The built stub uses the game's own hand-over block, whose name is one for all of a user's programs
// on the machine. Tests that start it so (the stub's end-to-end tests, in the plain and the
// sanitizer build's runs beside each other) take turns through one lock file: a game registered in
// the block by one test took another test's command line, and a stub holding the block's first slot
// kept another test's stub waiting. Held from construction to destruction; a forked child shares it.
class StubBlockTurn {
public:
    StubBlockTurn() : fd_(open("/tmp/vexmoor-game-stub-e2e.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~StubBlockTurn() {
        if (fd_ >= 0) close(fd_);
    }
    StubBlockTurn(const StubBlockTurn&) = delete;
    StubBlockTurn& operator=(const StubBlockTurn&) = delete;

private:
    int fd_;
};

}  // namespace EndToEnd
