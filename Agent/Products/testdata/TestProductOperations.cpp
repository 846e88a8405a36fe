// Test-only Agent build: /testoperations holds operations on products so that tests can meet a
// running operation over HTTP. Linked only into the test Agent.
//
// POST /testoperations {"uid": text, "kind": n} asks the product for an operation of that kind and
// holds it; the reply is {"state": n, "conflict_uri": text}. DELETE /testoperations releases every
// held operation.
//
// POST /testlaunchlock {"uid": text} takes the product's launch lock on a thread of its own and
// answers once it holds it; DELETE /testlaunchlock lets it go.
//
// AGENT_TEST_UNINSTALL_HOLD=<file>: an uninstall, once recorded as begun, waits until that file
// exists before it deletes anything (a test kills the Agent there).
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Products/GameResource.h"
#include "Agent/Products/UninstallJournal.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

std::mutex g_lock;
std::vector<Vexmoor::Jobs::RefPtr<Operation>> g_held;

class TestOperations : public Resource {
public:
    using Resource::Resource;
    void Save(::Json::Object& object) override { (void)object; }

    void OnPost(const RequestContext& context, JsonReply& reply) override {
        const ::Json::Object& body = context.body->AsObject();
        const ::Json::Element* uid = body.Find("uid");
        const ::Json::Element* kind = body.Find("kind");
        reply.status = 400;
        if (uid == nullptr || !uid->IsString() || kind == nullptr || !kind->IsNumber()) return;
        ProductRef product = GetProductByUid(uid->AsString());
        reply.status = 404;
        if (!product) return;
        Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(int32_t(kind->AsNumber()));
        reply.status = 200;
        reply.object["state"] = ::Json::Element(operation->GetState());
        reply.object["conflict_uri"] = ::Json::Element(operation->GetConflictUri());
        std::lock_guard<std::mutex> guard(g_lock);
        g_held.push_back(operation);
    }

    bool OnDelete(const RequestContext& context, JsonReply& reply) override {
        (void)context;
        std::vector<Vexmoor::Jobs::RefPtr<Operation>> released;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            released.swap(g_held);
        }
        reply.status = 200;
        return false;
    }
};

class TestLaunchLock : public Resource {
public:
    using Resource::Resource;
    ~TestLaunchLock() override { Let(); }
    void Save(::Json::Object& object) override { (void)object; }

    void OnPost(const RequestContext& context, JsonReply& reply) override {
        const ::Json::Element* uid = context.body->AsObject().Find("uid");
        reply.status = 400;
        if (uid == nullptr || !uid->IsString()) return;
        ProductRef product = GetProductByUid(uid->AsString());
        reply.status = 404;
        if (!product) return;
        Let();
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = false;
        release_ = false;
        holder_ = std::thread([this, product] {
            product->WithLaunchLock([this] {
                std::unique_lock<std::mutex> inner(mutex_);
                held_ = true;
                changed_.notify_all();
                changed_.wait(inner, [this] { return release_; });
            });
        });
        changed_.wait(lock, [this] { return held_; });
        reply.status = 200;
    }

    bool OnDelete(const RequestContext& context, JsonReply& reply) override {
        (void)context;
        Let();
        reply.status = 200;
        return false;
    }

private:
    void Let() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            release_ = true;
            changed_.notify_all();
        }
        if (holder_.joinable()) holder_.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool release_ = false;
    std::thread holder_;
};

void MountTestOperations() {
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("testoperations", false))) return;
    NodeRef node(new TestOperations(UriKey("testoperations", false)));
    composite->AddChild(node.get());
    NodeRef lock(new TestLaunchLock(UriKey("testlaunchlock", false)));
    composite->AddChild(lock.get());
}

const bool g_registered = [] {
    AddResourceTreeBuilder(MountTestOperations);
    if (const char* hold = std::getenv("AGENT_TEST_UNINSTALL_HOLD")) {
        const std::string file = hold;
        SetUninstallBegunHook([file](const std::string&) {
            while (access(file.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    return true;
}();

}  // namespace

}  // namespace Agent
