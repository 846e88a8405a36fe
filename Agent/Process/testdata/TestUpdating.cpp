// Test-only Agent build: what the updating code will provide, scripted.
//
// The update method "scripted update" has an updater whose task runs until it is cancelled; its
// status tells how many such updaters were made ("instances") and for which product. When the
// product's folder holds a file ".gone-before-check", the maker deletes the folder, as a user
// might between the product's lookup and the update's folder check. When it holds ".slow-end", a
// run writes ".run-started" there as it begins, and once cancelled takes a while to end and then
// writes ".run-ended", as a real updater finishing its last write would.
//
// When AGENT_TEST_PATCHER_SCRIPT names a file, each patcher run reads it afresh: a JSON object
// whose member "<source number>" is an object with any of "fail_start", "hold", "silent" (bools),
// "error", "impediment" (numbers), "thresholds", "progress" (arrays of numbers) and
// "needs_patch" (bool), as PatcherScript describes. A patcher the script does not name, or any
// patcher without a script, reports that it found nothing to patch, unless AGENT_TEST_REAL_PATCHER
// is set: then those run for real.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Agent/Patcher/Patcher.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/ProductUpdaters.h"

namespace Agent {

namespace {

std::atomic<int> g_updaters{0};

class ScriptedUpdate : public IAsyncHandler {
public:
    ScriptedUpdate(Product& product, Operation& operation)
        : IAsyncHandler("Scripted Update", false),
          uid_(product.GetUid()),
          folder_(product.GetInstallDir()),
          operation_(&operation) {
        ++g_updaters;
    }

    int Run() override {
        const bool slowEnd = std::filesystem::exists(folder_ + "/.slow-end");
        if (slowEnd) std::ofstream(folder_ + "/.run-started") << "";
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cancelled_.wait(lock, [this] { return cancelSeen_; });
        }
        if (slowEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::ofstream(folder_ + "/.run-ended") << "";
        }
        operation_ = nullptr;
        return 0;
    }
    void OnCancel() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelSeen_ = true;
        }
        cancelled_.notify_all();
    }
    int32_t GetStatus(::Json::Object& reply) override {
        reply["state"] = ::Json::Element(IsActive() ? 1001 : HasFinished() ? 1004 : 1000);
        reply["instances"] = ::Json::Element(g_updaters.load());
        reply["product"] = ::Json::Element(uid_);
        return 200;
    }
    void SaveConfig(const std::string& name, ::Json::Object& object) override {
        object[name] = ::Json::Element(::Json::Object());
    }
    const char* GetTypeName() const override { return "scripted_update"; }

private:
    std::string uid_;
    std::string folder_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool cancelSeen_ = false;
};

bool Flag(const ::Json::Object& object, const char* name) {
    const ::Json::Element* value = object.Find(name);
    return value != nullptr && value->IsBoolean() && value->AsBoolean();
}

int32_t Code(const ::Json::Object& object, const char* name) {
    const ::Json::Element* value = object.Find(name);
    return value != nullptr && value->IsNumber() ? int32_t(value->AsNumber()) : 0;
}

std::vector<int64_t> Numbers(const ::Json::Object& object, const char* name) {
    std::vector<int64_t> numbers;
    const ::Json::Element* value = object.Find(name);
    if (value == nullptr || !value->IsArray()) return numbers;
    for (const ::Json::Element& element : value->AsArray())
        if (element.IsNumber()) numbers.push_back(int64_t(element.AsNumber()));
    return numbers;
}

bool ReadScript(const std::string& uid, int32_t source, PatcherScript* script) {
    (void)uid;
    // The tests' products stream plain files rather than archives: their patchers find nothing
    // to patch unless a test asks for the real patcher.
    const bool scriptedByDefault = std::getenv("AGENT_TEST_REAL_PATCHER") == nullptr;
    const char* path = std::getenv("AGENT_TEST_PATCHER_SCRIPT");
    if (path == nullptr) return scriptedByDefault;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    ::Json::Element document;
    if (!::Json::Parse(text.str(), document) || !document.IsObject()) return scriptedByDefault;
    const ::Json::Element* entry = document.AsObject().Find(std::to_string(source));
    if (entry == nullptr || !entry->IsObject()) return scriptedByDefault;
    const ::Json::Object& object = entry->AsObject();
    script->failStart = Flag(object, "fail_start");
    script->holdUntilCancelled = Flag(object, "hold");
    script->silent = Flag(object, "silent");
    script->error = Code(object, "error");
    script->impediment = Code(object, "impediment");
    script->thresholds = Numbers(object, "thresholds");
    script->progress = Numbers(object, "progress");
    script->needsPatch = Flag(object, "needs_patch");
    return true;
}

const bool g_registered = [] {
    RegisterProductUpdater("scripted update", [](Product& product, Operation& operation) -> IAsyncHandler* {
        const std::string folder = product.GetInstallDir();
        std::error_code ignored;
        if (std::filesystem::exists(folder + "/.gone-before-check"))
            std::filesystem::remove_all(folder, ignored);
        return new ScriptedUpdate(product, operation);
    });
    SetPatcherScriptSource(ReadScript);
    return true;
}();

}  // namespace

}  // namespace Agent
