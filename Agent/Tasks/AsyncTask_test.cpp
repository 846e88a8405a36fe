// Tasks on threads of their own and the task resources that publish them.
#include "Agent/Tasks/AsyncTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Util/ConcurrencyGuard.h"

namespace {

using Agent::AsyncTaskResource;
using Agent::JsonReply;
using Agent::RequestContext;
using Agent::UriKey;

// Work that runs until it is let go or cancelled.
class HeldHandler : public Agent::IAsyncHandler {
public:
    // The defaults give work that does not take the concurrency guard and agrees to start; a false
    // shouldStart makes a POST configure the handler and leave it idle.
    explicit HeldHandler(bool exclusive = false, bool shouldStart = true)
        : IAsyncHandler("Held Task", exclusive), shouldStart_(shouldStart) {}

    // Blocks on the task's own thread until Let or a cancel, so a test can examine the task
    // mid-run. running_ is set under mutex_ before the notify, so WaitRunning cannot miss it.
    int Run() override {
        ++runs;
        // Sampled before the run is announced and never set back, so the answer can still be read
        // once the thread has ended and the guard is free again.
        if (Agent::ConcurrencyGuard::HolderCount() > 0) guardHeld = true;
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = true;
        changed_.notify_all();
        // The condition is tested before sleeping, so a Let that came ahead of the run makes this
        // return at once.
        changed_.wait(lock, [this] { return released_ || IsCancelled(); });
        running_ = false;
        return 7;
    }
    // Setting the cancel flag alone does not signal changed_; without this wake-up a cancelled run
    // could sleep on in its wait.
    void OnCancel() override { Let(); }
    int32_t GetStatus(Json::Object& reply) override {
        reply["runs"] = Json::Element(runs.load());
        return 200;
    }
    int32_t Configure(const Json::Element* body, Json::Object& reply) override {
        (void)reply;
        // A null or non-object body leaves the earlier configuration in place, while an empty
        // object replaces it.
        if (body != nullptr && body->IsObject()) config_ = body->AsObject();
        return 200;
    }
    bool ShouldStart(Json::Object& reply) override {
        (void)reply;
        return shouldStart_;
    }
    void SaveConfig(const std::string& name, Json::Object& object) override {
        object[name] = Json::Element(config_);
    }
    // Must equal the "type" in the saved JSON and the name the resume test registers, or no
    // handler would be found for it.
    const char* GetTypeName() const override { return "held"; }

    // Has no time-out: call it only after a start and before Let. Once Run has returned, running_
    // is false again and this would wait for ever.
    void WaitRunning() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return running_; });
    }
    // The release is permanent: later runs of the same handler pass straight through without
    // another Let.
    void Let() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Atomic because the task's thread writes these while the test reads them without mutex_.
    std::atomic<int> runs{0};
    std::atomic<bool> guardHeld{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool released_ = false;
    bool shouldStart_;
    Json::Object config_;
};

TEST(AsyncTask, StartsOnceWhileRunningAndAgainAfterItEnded) {
    AgentTest::ScopedLogFolder logs;
    auto* task = new HeldHandler;
    // The test's own reference, given back by the last Release, keeps the task readable after its
    // thread has ended.
    task->AddRef();
    EXPECT_FALSE(task->HasFinished());
    ASSERT_TRUE(task->Start());
    task->WaitRunning();
    EXPECT_TRUE(task->IsActive());
    // The first thread is still held in Run, so no second one is made.
    EXPECT_FALSE(task->Start());
    task->Let();
    EXPECT_TRUE(task->Wait());
    EXPECT_TRUE(task->HasFinished());
    EXPECT_FALSE(task->IsActive());
    // released_ is still set from the first round, so this run ends by itself and brings the count
    // to 2.
    ASSERT_TRUE(task->Start());
    EXPECT_TRUE(task->Wait());
    EXPECT_EQ(task->runs.load(), 2);
    task->Release();
}

TEST(AsyncTask, CancelledBeforeItsThreadRunsDoesNoWork) {
    AgentTest::ScopedLogFolder logs;
    auto* task = new HeldHandler;
    task->AddRef();
    task->Cancel();
    // A cancelled task still gets its thread; Execute sees the flag there and returns before Run,
    // so runs stays 0 and HasStarted stays false.
    ASSERT_TRUE(task->Start());
    EXPECT_TRUE(task->Wait());
    EXPECT_EQ(task->runs.load(), 0);
    EXPECT_FALSE(task->HasStarted());
    task->Release();
}

TEST(AsyncTask, ExclusiveOperationHoldsTheConcurrencyGuard) {
    AgentTest::ScopedLogFolder logs;
    for (bool exclusive : {false, true}) {
        auto* task = new HeldHandler(exclusive);
        task->AddRef();
        ASSERT_TRUE(task->Start());
        task->WaitRunning();
        // Read while Run is held: a count above zero is expected in the exclusive turn only, and
        // none may remain after the loop.
        EXPECT_EQ(Agent::ConcurrencyGuard::HolderCount() > 0, exclusive);
        task->Let();
        task->Wait();
        EXPECT_EQ(task->guardHeld.load(), exclusive);
        task->Release();
    }
    EXPECT_EQ(Agent::ConcurrencyGuard::HolderCount(), 0);
}

class TaskResourceTest : public ::testing::Test {
protected:
    // The database is shared by the whole process; the next test inserts the same /tasks key.
    void TearDown() override { Agent::ResourceDatabase::Instance().Clear(); }

    // Builds the /tasks root, enters it in the database and hangs the resource below it as uid1. A
    // null handler gives a resource that has yet to resume its work.
    AsyncTaskResource* Publish(HeldHandler* handler) {
        auto& database = Agent::ResourceDatabase::Instance();
        root_ = Agent::NodeRef(new Agent::CompositeResource(UriKey("/tasks", true)));
        database.Insert(UriKey("/tasks", true), root_.get());
        auto* resource = new AsyncTaskResource(UriKey("/tasks/uid1", true), handler);
        static_cast<Agent::CompositeResource*>(root_.get())->AddChild(resource, true);
        return resource;
    }
    // Calls OnPost directly, without HTTP. The context only points at the parsed body, which
    // therefore has to outlive the call.
    JsonReply Post(AsyncTaskResource* resource, const std::string& body) {
        Json::Element element;
        Json::Parse(body, element);
        RequestContext context;
        context.body = &element;
        JsonReply reply;
        resource->OnPost(context, reply);
        return reply;
    }

    AgentTest::ScopedLogFolder logs_;
    Agent::NodeRef root_;
};

TEST_F(TaskResourceTest, PostStartsAndASecondPostWhileRunningIsRefused) {
    auto* handler = new HeldHandler;
    handler->AddRef();
    AsyncTaskResource* resource = Publish(handler);
    JsonReply first = Post(resource, R"({"speed": 3})");
    EXPECT_EQ(first.status, 200);
    handler->WaitRunning();
    JsonReply second = Post(resource, "{}");
    // The refusal travels in the body, not in the HTTP status: just an error and a state, with
    // nothing from the handler.
    EXPECT_EQ(second.status, 200);
    ASSERT_EQ(second.object.Size(), 2u);
    EXPECT_EQ(second.object.Find("error")->AsNumber(), 2410);
    EXPECT_EQ(second.object.Find("state")->AsNumber(), 1005);

    // Running work is saved with its type, uid and configuration.
    Json::Object saved;
    resource->Save(saved);
    const Json::Element* task = saved.Find("async_task");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->AsObject().Find("type")->AsString(), "held");
    EXPECT_EQ(task->AsObject().Find("uid")->AsString(), "uid1");
    // Still the 3 of the first POST: had the refused "{}" reached Configure, speed would be gone.
    EXPECT_EQ(task->AsObject().Find("config")->AsObject().Find("speed")->AsNumber(), 3);

    JsonReply status;
    resource->OnGet(RequestContext{}, status);
    EXPECT_EQ(status.status, 200);

    JsonReply deleted;
    EXPECT_TRUE(resource->OnDelete(RequestContext{}, deleted));
    EXPECT_EQ(deleted.status, 200);
    // DELETE has asked for the cancel, but the thread ends in its own time; the test's reference
    // keeps the handler valid until then.
    EXPECT_TRUE(handler->Wait());
    EXPECT_TRUE(handler->IsCancelled());
    EXPECT_FALSE(Agent::ResourceDatabase::Instance().Find(UriKey("/tasks/uid1", false)));
    handler->Release();
}

TEST_F(TaskResourceTest, HandlerThatDeclinesToStartAnswers201) {
    auto* handler = new HeldHandler(false, false);
    handler->AddRef();
    AsyncTaskResource* resource = Publish(handler);
    EXPECT_EQ(Post(resource, "{}").status, 201);
    EXPECT_FALSE(handler->IsActive());
    EXPECT_EQ(handler->runs.load(), 0);
    handler->Release();
}

TEST_F(TaskResourceTest, FinishedWorkIsNotSavedUnlessStoppedForRestart) {
    auto* handler = new HeldHandler;
    handler->AddRef();
    AsyncTaskResource* resource = Publish(handler);
    Post(resource, "{}");
    handler->WaitRunning();
    // The stop at shutdown cancels the running work and keeps it for the next start.
    resource->Stop(true);
    // With the thread ended, the save below can only come from the restart mark, not from work
    // still running.
    handler->Wait();
    Json::Object kept;
    resource->Save(kept);
    EXPECT_NE(kept.Find("async_task"), nullptr);

    auto* done = new HeldHandler;
    done->AddRef();
    auto* other = new AsyncTaskResource(UriKey("/tasks/uid2", true), done);
    other->AddRef();
    // Let goes before the start, so the work is already complete when Stop(true) arrives and there
    // is nothing to keep for a restart.
    done->Let();
    done->Start();
    done->Wait();
    other->Stop(true);
    Json::Object finished;
    other->Save(finished);
    EXPECT_EQ(finished.Find("async_task"), nullptr);
    other->Release();
    done->Release();
    handler->Release();
}

// A saved task is taken up after a restart when it has something to run on; one saved without its
// configuration that does not start (a one-run install that had begun) is not: kept, it would
// answer its reset state for ever.
TEST_F(TaskResourceTest, ASavedTaskIsTakenUpOnlyWithSomethingToRunOn) {
    struct Case {
        const char* name;
        const char* saved;
        bool starts;
        bool resumed;
    } cases[] = {
        {"configured, starts", R"({"type": "held", "uid": "uid1", "config": {}})", true, true},
        {"configured, waits for its client", R"({"type": "held", "uid": "uid1", "config": {}})", false, true},
        {"nothing to run on", R"({"type": "held", "uid": "uid1"})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered in each turn so that the handler made follows that turn's starts value.
        Agent::RegisterTaskHandlerType(
            "held",
            [&](const std::string&, const Json::Element*, AsyncTaskResource&) -> Agent::IAsyncHandler* {
                return new HeldHandler(false, c.starts);
            });
        Json::Element saved;
        ASSERT_TRUE(Json::Parse(c.saved, saved));
        AsyncTaskResource* resource = Publish(nullptr);
        // Keeps the resource readable after a Resume that fails, for the GET below.
        resource->AddRef();
        EXPECT_EQ(resource->Resume(saved), c.resumed);
        auto* handler = static_cast<HeldHandler*>(resource->GetHandler());
        EXPECT_EQ(handler != nullptr, c.resumed);
        // The second case has a handler but no run, so WaitRunning would never return for it.
        if (handler != nullptr && c.starts) {
            handler->WaitRunning();
            handler->Let();
            EXPECT_TRUE(handler->Wait());
        }
        JsonReply status;
        resource->OnGet(RequestContext{}, status);
        // Without a handler the resource answers 404, so a client does not poll a task that cannot
        // go on.
        EXPECT_EQ(status.status, c.resumed ? 200 : 404);
        resource->Release();
        Agent::ResourceDatabase::Instance().Clear();
    }
}

// Stands in for the main loop's flush event: counts the saves asked for.
class CountedFlush : public Agent::AgentEvent {
public:
    // Takes the name of the database flush event, so requests for a save arrive here and can be
    // counted.
    CountedFlush() : AgentEvent(Agent::kDatabaseFlushEventName) {}
    bool Handle() override {
        ++handled;
        return true;
    }
    int handled = 0;
};

// Every change a task resource acknowledges asks for the save that keeps it, also when no run of
// the task ends to ask for one: the answers to a form, and the cancel of a task still waiting for
// its form.
TEST_F(TaskResourceTest, AcknowledgedChangesAskForTheirSave) {
    struct Case {
        const char* name;
        bool starts;
        bool post;   // POST answers (else DELETE)
        int status;  // the acknowledgement
    } cases[] = {
        {"form answers to a task that waits for more", false, true, 201},
        {"form answers that start the task", true, true, 200},
        {"cancel of a task waiting for its form", false, false, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* flush = new CountedFlush;
        flush->AddRef();
        Agent::GetEventManager()->RegisterEvent(flush);
        auto* handler = new HeldHandler(false, c.starts);
        handler->AddRef();
        AsyncTaskResource* resource = Publish(handler);
        // Handles whatever publishing has already asked for, so that only requests made after this
        // point count.
        Agent::GetEventManager()->Poll(nullptr);
        const int before = flush->handled;
        if (c.post) {
            EXPECT_EQ(Post(resource, R"({"answer": 1})").status, c.status);
        } else {
            JsonReply deleted;
            EXPECT_TRUE(resource->OnDelete(RequestContext{}, deleted));
            EXPECT_EQ(deleted.status, c.status);
        }
        Agent::GetEventManager()->Poll(nullptr);
        // A started run is still held here and cannot have ended, so the save counted comes from
        // the acknowledgement itself. More than one request is allowed.
        EXPECT_GE(flush->handled, before + 1);
        // Ends the held run of the second case; in the others there is no thread and Wait returns
        // at once.
        handler->Cancel();
        handler->Wait();
        // Drops this turn's counter, so the next turn registers its own under the same name.
        Agent::GetEventManager()->Clear();
        Agent::ResourceDatabase::Instance().Clear();
        handler->Release();
        flush->Release();
    }
}

}  // namespace
