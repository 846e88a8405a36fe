#include "Agent/ProductSpecific/PatchArchiveKey.h"

#include <mutex>

namespace {

struct KeyState {
    std::mutex lock;
    std::string text = BuiltInPatchArchiveKey();
};

KeyState& State() {
    static KeyState* state = new KeyState;  // read by threads that may outlive static destruction
    return *state;
}

}  // namespace

std::string GetPatchArchiveKey() {
    KeyState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.text;
}

bool SetPatchArchiveKey(std::string_view text) {
    if (!text.empty() && !ParsePatchArchiveKey(text)) return false;
    KeyState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.text = text.empty() ? std::string(BuiltInPatchArchiveKey()) : std::string(text);
    return true;
}

bool VerifyPatchArchiveSignature(uint64_t archive) {
    PatchArchiveKey key;
    if (!ParsePatchArchiveKey(GetPatchArchiveKey(), &key)) return false;
    return VerifyArchiveSignature(archive, key);
}
