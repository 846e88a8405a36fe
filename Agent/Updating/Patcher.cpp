#include "Agent/Updating/Patcher.h"

#include "Agent/Products/Product.h"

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

Patcher::Patcher(Product* product) : Patcher(product, "Patch Application") {}

Patcher::Patcher(Product* product, std::string name) : IUpdateComponent(std::move(name)), product_(product) {}

Patcher::~Patcher() = default;

void Patcher::SetRateLimits(const std::vector<int32_t>& limits) {
    std::lock_guard<std::mutex> lock(mutex_);
    rateLimits_ = limits;
}

std::vector<int32_t> Patcher::GetRateLimits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rateLimits_;
}

PatcherScript Patcher::ScriptForRun() {
    PatcherScript script;
    PatcherScriptSource source;
    {
        std::lock_guard<std::mutex> lock(ScriptMutex());
        source = ScriptSource();
    }
    if (source) source(product_ ? product_->GetUid() : std::string(), GetSource(), &script);
    return script;
}

bool Patcher::Start() {
    if (ScriptForRun().failStart) return false;
    return IUpdateComponent::Start();
}

void Patcher::WaitForCancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_.wait(lock, [this] { return cancelSeen_; });
}

void Patcher::OnCancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelSeen_ = true;
    }
    cancelled_.notify_all();
}

int Patcher::Run() {
    const PatcherScript script = ScriptForRun();
    const int32_t source = GetSource();
    if (script.holdUntilCancelled) WaitForCancel();
    if (script.silent) return 0;
    if (script.error != 0) {
        listeners_.Notify([&](UpdateListener& listener) { listener.OnError(source, script.error); });
        return 1;
    }
    if (script.impediment != 0)
        listeners_.Notify(
            [&](UpdateListener& listener) { listener.OnImpediment(source, script.impediment); });
    // Nothing found to patch: one section, with no bytes left.
    const std::vector<int64_t> thresholds =
        script.thresholds.empty() ? std::vector<int64_t>{0} : script.thresholds;
    listeners_.Notify([&](UpdateListener& listener) { listener.OnInitialized(source, thresholds, 0.0); });
    for (const int64_t value : script.progress)
        listeners_.Notify([&](UpdateListener& listener) { listener.OnProgress(source, 0, value); });
    if (script.needsPatch) OnFilesNeedPatching();
    listeners_.Notify([&](UpdateListener& listener) { listener.OnComplete(source); });
    return 0;
}

LooseFilePatcher::LooseFilePatcher(Product* product) : Patcher(product, "Loose File Patcher") {}

void LooseFilePatcher::SetFilesNeedPatchCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    filesNeedPatch_ = std::move(callback);
}

void LooseFilePatcher::OnFilesNeedPatching() {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callback = filesNeedPatch_;
    }
    if (callback) callback();
}

}  // namespace Agent
