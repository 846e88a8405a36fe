// Test support for the test window: the results the process-wide offline back end holds, taken
// oldest first, and its faked facts put back to what a new process has.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Launcher/MockBackend/MockEngine.h"

namespace TestWindowTesting {

inline std::vector<Kestrin::ResultHandle> Drain() {
    std::vector<Kestrin::ResultHandle> results;
    Kestrin::ResultHandle handle;
    while (Kestrin::MockEngine::Instance()->WaitForResult(handle, 0)) results.push_back(std::move(handle));
    return results;
}

// The one result queued since the last drain; empty when there was not exactly one.
inline Kestrin::ResultHandle Only() {
    std::vector<Kestrin::ResultHandle> results = Drain();
    EXPECT_EQ(results.size(), 1u);
    return results.size() == 1 ? std::move(results.front()) : Kestrin::ResultHandle();
}

inline void ResetEngine() {
    Kestrin::MockEngine* engine = Kestrin::MockEngine::Instance();
    engine->SetGameInstalled(false);
    engine->SetRebaseToDo(false);
    engine->SetGameUpToDate(false);
    engine->SetBackgroundDownloadAvailable(false);
    engine->SetBackgroundDownloadComplete(false);
    engine->SetErrorMessage("");
    engine->SetErrorCode(0);
    engine->SetMinSpecPlayable(false);
    for (const char* key : {"os", "memory", "cpu"}) engine->SetMinSpecValue(key, "");
    engine->SetConnectionInfo(::ConnectionInfo());
    Drain();
}

}  // namespace TestWindowTesting
