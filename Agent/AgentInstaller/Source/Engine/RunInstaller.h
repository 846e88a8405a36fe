// The one entry into the installer engine for the Agent's install task. The engine that loads
// the product definition and runs the installation registers itself here; the task sets the
// installer parameters first and follows the run through the installer messages.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The installation form's product fields that the engine is given.
struct InstallerProductFields {
    std::string product;
    std::string patchUrl;
    std::string updatePrefix;
    std::vector<int64_t> installProgressInfo;
    double installProgressSpeed = 1.0;
};

// 0 the installation completed, 2 it was halted, 1 it failed or did not start.
using InstallerEngineEntry =
    std::function<int(const InstallerProductFields& fields, const std::vector<std::string>& languages)>;

// Installs the engine (an empty entry removes it).
void RegisterInstallerEngine(InstallerEngineEntry entry);
// Installs the engine only when none is registered (a test's stand-in stays).
void RegisterInstallerEngineIfNone(InstallerEngineEntry entry);

// Runs the registered engine on the calling thread. Without one it records error 2600 with the
// installer messages, logs "No installer engine is available" and answers 1.
int RunInstaller(const InstallerProductFields& fields, const std::vector<std::string>& languages);

// The engine, its installer parameters and its installer messages are one per process, so a run
// owns them from setting the parameters until it has cleared its receivers again: a second run
// that reset the messages meanwhile would clear the first run's cancel, and the first run's end
// would clear the second run's receivers. A task holds a ticket for its run; the next ticket
// waits on the task's own thread until the holder releases.
class InstallerEngineTicket {
public:
    InstallerEngineTicket() = default;
    ~InstallerEngineTicket();
    InstallerEngineTicket(const InstallerEngineTicket&) = delete;
    InstallerEngineTicket& operator=(const InstallerEngineTicket&) = delete;

    // Waits until no other ticket holds the engine, then holds it. False, holding nothing, when
    // this ticket was cancelled before or while it waited.
    bool Acquire();
    // Lets the next run in; nothing when this ticket does not hold the engine.
    void Release();
    // Cancels this ticket's run: a waiting Acquire gives up, and a held engine is asked to
    // cancel. A ticket that does not hold the engine never reaches another run's installation.
    void Cancel();
    bool Holds() const;

    // Called with the ticket when an Acquire has to wait for another run (for tests that drive
    // the order of two runs).
    static void SetWaitHookForTesting(std::function<void(InstallerEngineTicket*)> hook);

private:
    bool cancelled_ = false;
};
