#include "Agent/Patcher/PatcherScript.h"

#include <mutex>

namespace Agent {

namespace {

std::mutex& ScriptMutex() {
    static std::mutex mutex;
    return mutex;
}

PatcherScriptSource& ScriptSource() {
    static PatcherScriptSource source;
    return source;
}

}  // namespace

void SetPatcherScriptSource(PatcherScriptSource source) {
    std::lock_guard<std::mutex> lock(ScriptMutex());
    ScriptSource() = std::move(source);
}

bool GetPatcherScript(const std::string& uid, int32_t source, PatcherScript* script) {
    PatcherScriptSource call;
    {
        std::lock_guard<std::mutex> lock(ScriptMutex());
        call = ScriptSource();
    }
    return call && call(uid, source, script);
}

}  // namespace Agent
