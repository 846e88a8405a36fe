// Long work of the Agent as tasks, each on a thread of its own named after the task, and the
// task resources through which clients poll, reconfigure and cancel the work they started.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "Agent/Resources/Resource.h"
#include "System/Lock/RefCounted.h"
#include "System/Thread/Thread.h"

namespace Agent {

class IAsync : public Vexmoor::Lock::RefCounted {
public:
    ~IAsync() override = default;
    virtual int Run() = 0;
    virtual bool Wait() = 0;
    virtual void OnCancel() = 0;
    virtual bool Start() = 0;
    virtual bool IsActive() = 0;
};

class IAsyncTask : public IAsync {
public:
    explicit IAsyncTask(std::string name) : name_(std::move(name)) {}
    ~IAsyncTask() override;

    // Waits until the thread has ended; true when there is none or it never started.
    bool Wait() override;
    // Starts a thread named after the task that runs Execute, unless one runs already.
    bool Start() override;
    bool IsActive() override;
    // 0 without running the work when cancelled before the thread got here. What Run throws is
    // caught and logged, OnRunFailed follows and the result is -1.
    virtual int Execute();
    virtual void Cancel();

    bool IsCancelled();
    // The thread has reached the work (set on the task's own thread, so it lags Start).
    bool HasStarted();
    // Start gave the task a thread: true from then on, also while that thread has yet to reach
    // the work.
    bool HasLaunched();
    // A thread was started and has ended.
    bool HasFinished();
    const std::string& GetName() const { return name_; }

protected:
    // After Run ended by an exception: a task records its error for those who poll it.
    virtual void OnRunFailed() {}

    std::recursive_mutex taskLock_;

private:
    static intptr_t ThreadEntry(void* parameter);

    Vexmoor::Thread::ThreadRecord* thread_ = nullptr;
    bool started_ = false;
    bool launched_ = false;
    std::string name_;
    bool cancelled_ = false;
};

class IAsyncOperation : public IAsyncTask {
public:
    IAsyncOperation(std::string name, bool exclusive) : IAsyncTask(std::move(name)), exclusive_(exclusive) {}
    // An exclusive operation holds the Agent's concurrency guard for the whole of its work;
    // a database flush follows the end of every operation.
    int Execute() override;
    void Cancel() override;
    void ReleaseOperation() {}

private:
    bool exclusive_;
};

class IAsyncHandler : public IAsyncOperation {
public:
    using IAsyncOperation::IAsyncOperation;
    virtual int32_t GetStatus(::Json::Object& reply);
    virtual int32_t Configure(const ::Json::Element* body, ::Json::Object& reply);
    virtual int32_t Abort(::Json::Object& reply);
    virtual bool ShouldStart(::Json::Object& reply);
    virtual bool AcceptsPostWhileRunning();
    virtual void SaveConfig(const std::string& name, ::Json::Object& object) = 0;
    virtual const char* GetTypeName() const { return "unknown"; }
};

class AsyncTaskResource : public Resource {
public:
    AsyncTaskResource(const UriKey& key, IAsyncHandler* handler);
    ~AsyncTaskResource() override;

    void Stop(bool keepForRestart) override;
    void Save(::Json::Object& object) override;
    const char* GetTypeName() const override { return "async_task"; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;

    IAsyncHandler* GetHandler();
    // Waits until the task's thread has ended (after a Stop: a cancelled run still lets go of
    // its product and operation on its own thread).
    void WaitForEnd();
    // Takes up a task saved in agent.db: a handler of the saved type is made for the saved uid
    // and started when it wants to; a saved update found under /install moves to /update. False
    // when no handler could be made.
    bool Resume(const ::Json::Element& saved);

private:
    // Leaves the parent composite for the root at the key, under the same name.
    void MoveUnder(const UriKey& rootKey);

    std::recursive_mutex lock_;
    IAsyncHandler* handler_ = nullptr;
    bool restart_ = false;
};

// Makes the handler that resumes a saved task of one type, from the saved uid and "config" (null
// when config is absent) and the task resource that will carry it; null when the work cannot be
// taken up (no such product, an operation it does not grant).
using TaskHandlerFactory = std::function<IAsyncHandler*(const std::string& uid, const ::Json::Element* config,
                                                        AsyncTaskResource& task)>;
void RegisterTaskHandlerType(const std::string& typeName, TaskHandlerFactory factory);

}  // namespace Agent
