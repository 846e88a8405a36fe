// Points a test may hold the stub at: where its bundle lies, the name of the hand-over block, the
// alert and the start of a game. A production run sets none and gets the real ones.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace GameStub {

struct StubHooks {
    std::string (*mainBundlePath)() = nullptr;  // the stub's own bundle
    const char* blockName = nullptr;            // the shared-memory object's name, without the "/"
    // The repair application's bundle identifier (a test's own, so that its stand-in does not stop
    // the stubs of other tests on the machine).
    const char* repairBundleIdentifier = nullptr;
    void (*showAlert)(const std::string& localizedText) = nullptr;
    // Starts the application (a bundle) with the arguments; false when it could not.
    bool (*startApplication)(const std::string& applicationPath, const std::vector<std::string>& arguments,
                             pid_t* pid) = nullptr;
};

// Installs the hooks (a copy; the block name must outlive its use). Before any launch.
void SetStubHooks(const StubHooks& hooks);
const StubHooks& GetStubHooks();

}  // namespace GameStub
