// Test-only Agent build: a task root at /testtasks whose tasks only wait, so the task framework
// (start, polling, reconfiguring, cancelling, saving and resuming, the concurrency guard) can be
// driven over HTTP in a running Agent. Linked only into the test Agent.
//
// POST /testtasks {"uid": text, "run_ms": n, "exclusive": bool, "start": bool, "ignore_cancel": bool}
// creates the task /testtasks/<uid>, records the caller's interest in it and starts it unless
// "start" is false; with "ignore_cancel" it runs its time out even when cancelled.
#include <atomic>
#include <chrono>
#include <thread>

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Process/AgentProcess.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

namespace {

std::atomic<int> g_exclusiveRunning{0};
std::atomic<int> g_exclusivePeak{0};

class TestTask : public IAsyncHandler {
public:
    explicit TestTask(bool exclusive, bool resumed)
        : IAsyncHandler("Test Task", exclusive), exclusive_(exclusive), resumed_(resumed) {}

    int Run() override {
        if (exclusive_) {
            const int now = ++g_exclusiveRunning;
            int peak = g_exclusivePeak.load();
            while (now > peak && !g_exclusivePeak.compare_exchange_weak(peak, now)) {
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(runMs_.load());
        while ((!IsCancelled() || ignoreCancel_) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (exclusive_) --g_exclusiveRunning;
        return 0;
    }
    void OnCancel() override {}

    int32_t GetStatus(::Json::Object& reply) override {
        reply["state"] = ::Json::Element(IsActive() ? 1001 : HasFinished() ? 1004 : 1000);
        reply["started"] = ::Json::Element(HasStarted());
        reply["cancelled"] = ::Json::Element(IsCancelled());
        reply["resumed"] = ::Json::Element(resumed_);
        reply["exclusive_peak"] = ::Json::Element(g_exclusivePeak.load());
        return 200;
    }
    int32_t Configure(const ::Json::Element* body, ::Json::Object& reply) override {
        (void)reply;
        if (body == nullptr || !body->IsObject()) return 200;
        if (const ::Json::Element* run = body->AsObject().Find("run_ms"); run != nullptr && run->IsNumber())
            runMs_ = int64_t(run->AsNumber());
        // Work that does not let go when it is cancelled (tests of the stop's bound).
        if (const ::Json::Element* ignore = body->AsObject().Find("ignore_cancel");
            ignore != nullptr && ignore->IsBoolean())
            ignoreCancel_ = ignore->AsBoolean();
        if (const ::Json::Element* start = body->AsObject().Find("start");
            start != nullptr && start->IsBoolean())
            start_ = start->AsBoolean();
        return 200;
    }
    bool ShouldStart(::Json::Object& reply) override {
        (void)reply;
        return start_;
    }
    void SaveConfig(const std::string& name, ::Json::Object& object) override {
        ::Json::Object config;
        config["run_ms"] = ::Json::Element(double(runMs_.load()));
        config["exclusive"] = ::Json::Element(exclusive_);
        object[name] = ::Json::Element(std::move(config));
    }
    const char* GetTypeName() const override { return "test_task"; }

private:
    bool exclusive_;
    bool resumed_;
    bool start_ = true;
    std::atomic<bool> ignoreCancel_{false};
    std::atomic<int64_t> runMs_{0};
};

class TestTaskRoot : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "testtaskroot"; }

    void OnPost(const RequestContext& context, JsonReply& reply) override {
        const ::Json::Object* body =
            context.body != nullptr && context.body->IsObject() ? &context.body->AsObject() : nullptr;
        const ::Json::Element* uid = body != nullptr ? body->Find("uid") : nullptr;
        if (uid == nullptr || !uid->IsString() || uid->AsString().empty()) {
            reply.status = 400;
            return;
        }
        // The task, its place in this root and the caller's interest in it reach a save together.
        ChangeGate::Change change;
        const ::Json::Element* exclusive = body->Find("exclusive");
        auto* task =
            new TestTask(exclusive != nullptr && exclusive->IsBoolean() && exclusive->AsBoolean(), false);
        task->AddRef();
        NodeRef resource(new AsyncTaskResource(UriKey(uid->AsString(), true), task));
        task->Release();
        if (!AddChild(resource.get())) {
            reply.status = 409;
            return;
        }
        auto* published = static_cast<AsyncTaskResource*>(resource.get());
        const std::string uri = published->GetKey().text;
        GetActiveProcessTable().AddUri(context.token, uri);
        published->OnPost(context, reply);
        reply.object["response_uri"] = ::Json::Element(uri);
        RequestDatabaseFlush();
    }
};

void MountTestTaskRoot() {
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("testtasks", true))) return;
    NodeRef tasks(new TestTaskRoot(UriKey("testtasks", true)));
    composite->AddChild(tasks.get());
}

const bool g_registered = [] {
    RegisterResourceType("testtaskroot", [](const UriKey& key) -> UriNode* { return new TestTaskRoot(key); });
    RegisterTaskHandlerType(
        "test_task",
        [](const std::string& uid, const ::Json::Element* config, AsyncTaskResource& task) -> IAsyncHandler* {
            (void)uid;
            (void)task;
            const ::Json::Element* exclusive =
                config != nullptr && config->IsObject() ? config->AsObject().Find("exclusive") : nullptr;
            auto* handler =
                new TestTask(exclusive != nullptr && exclusive->IsBoolean() && exclusive->AsBoolean(), true);
            ::Json::Object scratch;
            handler->Configure(config, scratch);
            return handler;
        });
    AddResourceTreeBuilder(MountTestTaskRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
