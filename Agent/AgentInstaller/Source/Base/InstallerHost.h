// What the installer's lower rooms ask of the running engine: the halt request
// that every long loop polls and that a declined elevation or a failed commit
// sets. The engine implements it and registers itself once when it starts, so
// jobs, targets and operations never reach up for the engine itself. Until an
// engine registers (the tests of the lower rooms, which link no engine) a
// stand-in with a halt flag of its own answers.
#pragma once

class InstallerHost {
public:
    virtual ~InstallerHost() = default;

    // Sets the halt request unless the host suppresses halting.
    virtual void RequestHalt() = 0;
    virtual bool IsHaltRequested() const = 0;
    // Clears the run flags.
    virtual void Reset() = 0;
};

// The registered host, or the stand-in.
InstallerHost& GetInstallerHost();
// Registers the host; null returns to the stand-in.
void SetInstallerHost(InstallerHost* host);
