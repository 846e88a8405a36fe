#include "Agent/Tasks/AsyncTask.h"

#include <exception>
#include <map>

#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Util/ConcurrencyGuard.h"

namespace Agent {

// ---- Tasks ---------------------------------------------------------------------------------

IAsyncTask::~IAsyncTask() {
    if (thread_ != nullptr) Vexmoor::Thread::ReleaseThread(thread_);
}

intptr_t IAsyncTask::ThreadEntry(void* parameter) {
    auto* task = static_cast<IAsyncTask*>(parameter);
    intptr_t result = -1;
    // Nothing that escapes a task may end the Agent: the task ends with an error instead.
    try {
        result = task->Execute();
    } catch (const std::exception& error) {
        LogOut(kAgentErrorsLog, "Task \"%s\" ended with an error: %s\n", task->name_.c_str(), error.what());
    } catch (...) {
        LogOut(kAgentErrorsLog, "Task \"%s\" ended with an unknown error\n", task->name_.c_str());
    }
    // The reference that Start took keeps the task alive while its thread runs.
    task->Release();
    return result;
}

bool IAsyncTask::Wait() {
    Vexmoor::Thread::ThreadRecord* thread = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(taskLock_);
        thread = thread_;
    }
    if (thread == nullptr) return true;
    return Vexmoor::Thread::Join(thread);
}

bool IAsyncTask::Start() {
    std::lock_guard<std::recursive_mutex> lock(taskLock_);
    if (thread_ != nullptr && Vexmoor::Thread::IsRunning(thread_)) return false;
    if (thread_ != nullptr) {
        // The previous run has ended; its record is joined and dropped before a new one.
        Vexmoor::Thread::Join(thread_);
        Vexmoor::Thread::ReleaseThread(thread_);
        thread_ = nullptr;
    }
    AddRef();
    if (!Vexmoor::Thread::Create(ThreadEntry, this, &thread_, name_.c_str(), 0, 0)) {
        thread_ = nullptr;
        Release();
        return false;
    }
    launched_ = true;
    return true;
}

bool IAsyncTask::IsActive() {
    std::lock_guard<std::recursive_mutex> lock(taskLock_);
    return thread_ != nullptr && Vexmoor::Thread::IsRunning(thread_);
}

int IAsyncTask::Execute() {
    {
        std::lock_guard<std::recursive_mutex> lock(taskLock_);
        if (cancelled_) return 0;
        started_ = true;
    }
    // Caught here, below the operation's own ending (IAsyncOperation::Execute), so that a failed
    // run still gives its operation and concurrency slot back.
    try {
        return Run();
    } catch (const std::exception& error) {
        LogOut(kAgentErrorsLog, "Task \"%s\" ended with an error: %s\n", name_.c_str(), error.what());
    } catch (...) {
        LogOut(kAgentErrorsLog, "Task \"%s\" ended with an unknown error\n", name_.c_str());
    }
    OnRunFailed();
    return -1;
}

void IAsyncTask::Cancel() {
    {
        std::lock_guard<std::recursive_mutex> lock(taskLock_);
        cancelled_ = true;
    }
    OnCancel();
}

bool IAsyncTask::IsCancelled() {
    std::lock_guard<std::recursive_mutex> lock(taskLock_);
    return cancelled_;
}

bool IAsyncTask::HasStarted() {
    std::lock_guard<std::recursive_mutex> lock(taskLock_);
    return started_;
}

bool IAsyncTask::HasLaunched() {
    std::lock_guard<std::recursive_mutex> lock(taskLock_);
    return launched_;
}

bool IAsyncTask::HasFinished() {
    std::lock_guard<std::recursive_mutex> lock(taskLock_);
    return thread_ != nullptr && !Vexmoor::Thread::IsRunning(thread_);
}

int IAsyncOperation::Execute() {
    ConcurrencyGuard* guard = exclusive_ ? ConcurrencyGuard::Acquire() : nullptr;
    const int result = IAsyncTask::Execute();
    if (guard != nullptr) guard->Release();
    ReleaseOperation();
    RequestDatabaseFlush();
    return result;
}

void IAsyncOperation::Cancel() {
    IAsyncTask::Cancel();
    if (!HasStarted()) ReleaseOperation();
}

int32_t IAsyncHandler::GetStatus(::Json::Object& reply) {
    (void)reply;
    return 405;
}

int32_t IAsyncHandler::Configure(const ::Json::Element* body, ::Json::Object& reply) {
    (void)body;
    (void)reply;
    return 405;
}

int32_t IAsyncHandler::Abort(::Json::Object& reply) {
    (void)reply;
    Cancel();
    return 200;
}

bool IAsyncHandler::ShouldStart(::Json::Object& reply) {
    (void)reply;
    return true;
}

bool IAsyncHandler::AcceptsPostWhileRunning() {
    return false;
}

// ---- Task resources ------------------------------------------------------------------------

namespace {

struct HandlerTypes {
    std::mutex mutex;
    std::map<std::string, TaskHandlerFactory> factories;
};

HandlerTypes& Types() {
    static HandlerTypes types;
    return types;
}

}  // namespace

void RegisterTaskHandlerType(const std::string& typeName, TaskHandlerFactory factory) {
    std::lock_guard<std::mutex> lock(Types().mutex);
    Types().factories[typeName] = std::move(factory);
}

bool AsyncTaskResource::Resume(const ::Json::Element& saved) {
    if (!saved.IsObject() || saved.AsObject().Size() == 0) return false;
    const ::Json::Element* uid = saved.AsObject().Find("uid");
    const ::Json::Element* type = saved.AsObject().Find("type");
    if (uid == nullptr || !uid->IsString() || type == nullptr || !type->IsString()) {
        LogOut(kAgentErrorsLog, "Database parse failure\n");
        return false;
    }
    TaskHandlerFactory factory;
    {
        std::lock_guard<std::mutex> lock(Types().mutex);
        const auto found = Types().factories.find(type->AsString());
        if (found != Types().factories.end()) factory = found->second;
    }
    IAsyncHandler* handler =
        factory ? factory(uid->AsString(), saved.AsObject().Find("config"), *this) : nullptr;
    if (handler == nullptr) return false;
    handler->AddRef();
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (handler_ != nullptr) handler_->Release();
        handler_ = handler;
        restart_ = false;
    }
    ::Json::Object scratch;
    const bool start = handler->ShouldStart(scratch);
    // An install that had become an update when its Agent stopped goes on as an update: it is
    // served, polled and saved where updates are.
    if ((start || saved.AsObject().Find("config") != nullptr) && type->AsString() == "update" &&
        GetParentKey() == UriKey("/install", true))
        MoveUnder(UriKey("/update", true));
    if (start) {
        handler->Start();
        return true;
    }
    // Saved without its configuration, a task that does not start has nothing to run on: a
    // one-run install that had begun when its Agent died. Taken up, it would answer its reset
    // state for ever, and its clients would wait for an end that never comes.
    if (saved.AsObject().Find("config") == nullptr) {
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            handler_ = nullptr;
        }
        handler->Release();
        return false;
    }
    return true;
}

void AsyncTaskResource::MoveUnder(const UriKey& rootKey) {
    ResourceDatabase& database = ResourceDatabase::Instance();
    NodeRef from = database.Find(GetParentKey());
    NodeRef to = database.Find(rootKey);
    auto* target = dynamic_cast<CompositeResource*>(to.get());
    if (target == nullptr) return;
    NodeRef self(this);
    const UriKey name = GetNameKey();
    // Registered under the new root first, so the old key's removal makes the new one its own.
    target->AddChild(this);
    if (auto* source = dynamic_cast<CompositeResource*>(from.get())) source->RemoveChild(name);
}

AsyncTaskResource::AsyncTaskResource(const UriKey& key, IAsyncHandler* handler)
    : Resource(key), handler_(handler) {
    if (handler_ != nullptr) handler_->AddRef();
}

AsyncTaskResource::~AsyncTaskResource() {
    if (handler_ != nullptr) handler_->Release();
}

IAsyncHandler* AsyncTaskResource::GetHandler() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return handler_;
}

void AsyncTaskResource::Stop(bool keepForRestart) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (handler_ == nullptr) return;
    if (!handler_->HasFinished()) restart_ = keepForRestart;
    handler_->Cancel();
}

void AsyncTaskResource::WaitForEnd() {
    IAsyncHandler* handler = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (handler_ == nullptr) return;
        handler = handler_;
        handler->AddRef();
    }
    // Not under the lock: the ending run may still ask this resource for its state.
    handler->Wait();
    handler->Release();
}

void AsyncTaskResource::Save(::Json::Object& object) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (handler_ == nullptr || (handler_->HasFinished() && !restart_)) return;
    ::Json::Object task;
    task["type"] = ::Json::Element(handler_->GetTypeName());
    task["uid"] = ::Json::Element(GetNameKey().text);
    handler_->SaveConfig("config", task);
    object["async_task"] = ::Json::Element(std::move(task));
}

void AsyncTaskResource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    reply.status = handler_ != nullptr ? handler_->GetStatus(reply.object) : 404;
}

void AsyncTaskResource::OnPost(const RequestContext& context, JsonReply& reply) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    reply.status = 200;
    if (handler_ == nullptr) {
        reply.status = 404;
        return;
    }
    if (handler_->IsActive()) {
        if (handler_->AcceptsPostWhileRunning()) {
            reply.status = handler_->Configure(context.body, reply.object);
            if (reply.status >= 200 && reply.status <= 299) RequestDatabaseFlush();
        } else {
            reply.object["error"] = ::Json::Element(2410);
            reply.object["state"] = ::Json::Element(1005);
        }
        return;
    }
    reply.status = handler_->Configure(context.body, reply.object);
    if (reply.status < 200 || reply.status > 299) return;
    // The answers taken (a form filled in, say) are part of the task's saved configuration.
    RequestDatabaseFlush();
    if (!handler_->ShouldStart(reply.object)) {
        reply.status = 201;
        return;
    }
    if (!handler_->Start()) {
        reply.object["error"] = ::Json::Element(2151);
        LogOut(kAgentErrorsLog, "AsyncTaskResource - Failed to Create Thread.\n");
    }
}

bool AsyncTaskResource::OnDelete(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 200;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (handler_ != nullptr) {
            if (handler_->IsActive()) reply.status = handler_->Abort(reply.object);
            handler_->ReleaseOperation();
        }
    }
    NodeRef parent = ResourceDatabase::Instance().Find(GetParentKey());
    if (auto* composite = dynamic_cast<CompositeResource*>(parent.get()))
        composite->RemoveChild(GetNameKey());
    // A task that never ran (one waiting for its form) ends no run that would ask for the save.
    RequestDatabaseFlush();
    return true;
}

}  // namespace Agent
