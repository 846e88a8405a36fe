#include "Agent/Database/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Util/ConcurrencyGuard.h"
#include "Agent/Util/Identity.h"

namespace Agent {

namespace {

struct FileState {
    std::mutex mutex;
    bool saveEnabled = false;
    bool loadEnabled = false;
    bool useFile = false;
    std::string path;
    std::map<std::string, ResourceFactory> factories;
    // Tasks read from the file, each with its saved description, until they are restarted.
    std::vector<std::pair<NodeRef, ::Json::Element>> pendingTasks;
    // Why the file cannot be written now (empty when it can): changes are refused meanwhile.
    std::string writeProblem;
};

FileState& State() {
    static FileState state;
    return state;
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

enum class ReadResult { kRead, kMissing, kFailed, kTooLarge };

// Reads at most kMaxDatabaseBytes: a larger file is refused before anything is allocated for it,
// and a file that grows while it is read is refused too.
ReadResult ReadWholeFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ReadResult::kFailed;
    }
    if (uint64_t(info.st_size) > kMaxDatabaseBytes) {
        close(fd);
        return ReadResult::kTooLarge;
    }
    text.resize(size_t(info.st_size) + 1);
    size_t done = 0;
    ReadResult result = ReadResult::kRead;
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = ReadResult::kFailed;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    if (result == ReadResult::kRead && done > size_t(info.st_size)) result = ReadResult::kTooLarge;
    text.resize(result == ReadResult::kRead ? done : 0);
    return result;
}

// The whole text reaches the disk before the caller renames the file into place, so a crash
// can leave a stale ".new" but never a short agent.db.
bool WriteSynced(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    return ok;
}

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool ParsesAsObject(const std::string& text) {
    ::Json::Element element;
    return !text.empty() && ::Json::Parse(text, element) && element.IsObject();
}

std::string AsideName(const std::string& path) {
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string aside = path + ".bad-" + stamp;
    // Two set asides within a second keep both.
    struct stat info {};
    for (int n = 1; lstat(aside.c_str(), &info) == 0; ++n)
        aside = path + ".bad-" + stamp + "-" + std::to_string(n);
    return aside;
}

// What the Agent cannot read (a file that does not parse, one too large, or something else
// standing where the file belongs) is kept for inspection rather than overwritten by the next
// save, and no longer stands in its way.
bool SetAside(const std::string& path) {
    const std::string aside = AsideName(path);
    if (rename(path.c_str(), aside.c_str()) == 0) {
        LogOut(kAgentErrorsLog, "Unreadable database kept as %s\n", aside.c_str());
        return true;
    }
    LogOut(kAgentErrorsLog, "Could not keep the unreadable database %s aside (errno %d)\n", path.c_str(),
           errno);
    return false;
}

// A file that loaded only in part is kept as it was read before a save drops the rest for good.
void KeepCopy(const std::string& path, const std::string& text) {
    const std::string copy = AsideName(path);
    const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok)
        LogOut(kAgentErrorsLog, "Database read in part; the file as read is kept as %s\n", copy.c_str());
    else
        LogOut(kAgentErrorsLog, "Could not keep a copy of the database read in part (errno %d)\n", errno);
}

// Something other than a regular file (a folder, say) where agent.db belongs.
bool IsObstacle(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !(S_ISLNK(info.st_mode) && IsFile(path));
}

std::string ErrnoText(int error) {
    return std::string(strerror(error)) + " (errno " + std::to_string(error) + ")";
}

// Records whether saves land, logging each change of it: while they do not, changes are refused.
void SetWriteProblem(const std::string& path, const std::string& why) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().writeProblem == why) return;
    State().writeProblem = why;
    if (why.empty())
        LogOut(kAgentErrorsLog, "Database %s can be written again; changes are taken\n", path.c_str());
    else
        LogOut(kAgentErrorsLog, "Database %s cannot be written (%s); changes are refused until it can\n",
               path.c_str(), why.c_str());
}

// Why a save could not land, found without touching the file: something that is no file stands
// where it belongs, or its folder takes no new file. Empty when a save can land.
std::string ProbeWrite(const std::string& path) {
    if (IsObstacle(path)) return "something that is no file stands at " + path + " and cannot be moved aside";
    // A name of this process's own: an Agent already running may be writing its ".new" now.
    const std::string probe = path + ".probe-" + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "its folder takes no new file: " + ErrnoText(errno);
    close(fd);
    unlink(probe.c_str());
    return {};
}

// The change refusal of the resource tree: the problem, with a save asked for, so that the
// refusals end once a save lands again.
std::string RefuseChange() {
    std::string why;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        why = State().writeProblem;
    }
    if (!why.empty()) RequestDatabaseFlush();
    return why;
}

UriNode* MakeResource(const std::string& typeName, const UriKey& key) {
    if (typeName == "composite") return new CompositeResource(key);
    if (typeName == "root") return new RootResource(key);
    ResourceFactory factory;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        const auto it = State().factories.find(typeName);
        if (it == State().factories.end()) return nullptr;
        factory = it->second;
    }
    return factory ? factory(key) : nullptr;
}

}  // namespace

UriKey AgentRootKey() {
    return UriKey("/agent", true);
}

void RegisterResourceType(const std::string& typeName, ResourceFactory factory) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().factories[typeName] = std::move(factory);
}

const std::string& GetDatabaseFilePath() {
    return State().path;
}

void OpenDatabaseFile(const std::string& path, bool saveEnabled, bool useFile, bool loadEnabled) {
    FileState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!path.empty()) {
            state.path = path;
        } else {
            state.path = GetAgentRootFolder() + "agent.db";
            if (state.path.size() > 1024) state.path.resize(1024);
        }
        state.saveEnabled = saveEnabled;
        state.useFile = useFile;
        state.loadEnabled = loadEnabled;
    }
    GetEventHooks().saveDatabase = SaveDatabaseFile;
    LoadDatabaseFile();
    // A file that could never be saved is known before the first change is acknowledged.
    SetChangeRefusal(RefuseChange);
    std::string opened;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        opened = state.path;
    }
    if (saveEnabled && useFile) SetWriteProblem(opened, ProbeWrite(opened));
}

std::string GetDatabaseWriteProblem() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().writeProblem;
}

namespace {

// One record per persistent resource, named by the first of its keys in hash order.
void AddSavedResources(::Json::Object& top) {
    const auto snapshot = ResourceDatabase::Instance().Snapshot();
    std::set<UriNode*> finished;
    for (const auto& [key, node] : snapshot) {
        if (!node || finished.count(node.get()) != 0) continue;
        if (!node->GetKey().persistent) continue;
        ::Json::Object resource;
        node->Save(resource);
        ::Json::Array links;
        for (const UriKey& link : node->GetPersistentKeys()) links.emplace_back(link.text);
        ::Json::Object record;
        record["resource"] = ::Json::Element(std::move(resource));
        record["links"] = ::Json::Element(std::move(links));
        top.Append(key.text, ::Json::Element(std::move(record)));
        finished.insert(node.get());
    }
}

}  // namespace

std::string SerializeDatabase() {
    ::Json::Object top;
    {
        // The entries, the task records, the child lists and the clients' interest are read
        // between client changes, never in the middle of one.
        ChangeGate::Snapshot between;
        AddSavedResources(top);
    }
    return ::Json::Write(::Json::Element(std::move(top)));
}

namespace {

// Saves asked for and saves done, numbered: a save covers every request counted before it began.
struct SaveQueue {
    std::mutex mutex;
    std::condition_variable done;
    uint64_t asked = 0;
    uint64_t covered = 0;
    bool running = false;
};

SaveQueue& Saves() {
    static SaveQueue saves;
    return saves;
}

// Empty when the save landed, else why not.
std::string WriteDatabase(const std::string& path, bool useFile) {
    const std::string text = SerializeDatabase();
    if (!useFile) {
        LogOut(kAgentLog, "Serialized Database:\n-------------------------------------------\n\n%s\n",
               text.c_str());
        return {};
    }
    const std::string fresh = path + ".new";
    const std::string old = path + ".old";
    // A folder (or anything else) where the file belongs would take no rename: it steps aside
    // as an unreadable file does, and the save goes on.
    if (IsObstacle(path) && !SetAside(path))
        return "something that is no file stands at " + path + " and cannot be moved aside";
    if (!WriteSynced(fresh, text)) {
        const int error = errno;
        LogOut(kAgentErrorsLog, "Could not write %s (errno %d)\n", fresh.c_str(), error);
        unlink(fresh.c_str());
        return "cannot write " + fresh + ": " + ErrnoText(error);
    }
    if (IsFile(path) && rename(path.c_str(), old.c_str()) != 0) {
        const int error = errno;
        LogOut(kAgentErrorsLog, "Could not move %s aside (errno %d)\n", path.c_str(), error);
        return "cannot move " + path + " aside: " + ErrnoText(error);
    }
    if (rename(fresh.c_str(), path.c_str()) != 0) {
        const int error = errno;
        LogOut(kAgentErrorsLog, "Could not move %s into place (errno %d)\n", fresh.c_str(), error);
        return "cannot move " + fresh + " into place: " + ErrnoText(error);
    }
    SyncFolderOf(path);
    if (IsFile(old)) unlink(old.c_str());
    return {};
}

}  // namespace

void SaveDatabaseFile() {
    FileState& state = State();
    std::string path;
    bool useFile = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.saveEnabled) return;
        path = state.path;
        useFile = state.useFile;
    }
    // Saves come from the main loop, from tasks that record their start and once at shutdown.
    // One runs at a time, so the files land in the order their snapshots were taken; whoever
    // asks while one runs waits for the next, which one of the waiting callers runs for all.
    SaveQueue& saves = Saves();
    std::unique_lock<std::mutex> lock(saves.mutex);
    const uint64_t mine = ++saves.asked;
    while (saves.covered < mine) {
        if (saves.running) {
            saves.done.wait(lock);
            continue;
        }
        saves.running = true;
        // Every request counted so far changed the tree before this save's snapshot.
        const uint64_t covers = saves.asked;
        lock.unlock();
        try {
            SetWriteProblem(path, WriteDatabase(path, useFile));
        } catch (...) {
            lock.lock();
            saves.running = false;
            saves.done.notify_all();
            throw;
        }
        lock.lock();
        saves.running = false;
        saves.covered = std::max(saves.covered, covers);
        saves.done.notify_all();
    }
}

bool LoadDatabaseText(const std::string& text, int* dropped) {
    if (dropped != nullptr) *dropped = 0;
    ::Json::Element element;
    ::Json::ParseError error;
    if (!::Json::Parse(text, element, &error)) {
        LogOut(kAgentErrorsLog, "Bad JSON in Database. Details: \" %s \" at line %d, offset %d\n",
               error.message.c_str(), error.line + 1, error.offset + 1);
        return false;
    }
    if (!element.IsObject()) {
        LogOut(kAgentErrorsLog, "Bad JSON in Database\n");
        return false;
    }
    // A record the load leaves out is gone for good at the next save: say which one and why.
    const auto drop = [dropped](const std::string& name, const char* why) {
        LogOut(kAgentErrorsLog, "Database record \"%s\" dropped: %s\n", name.c_str(), why);
        if (dropped != nullptr) ++*dropped;
    };
    ResourceDatabase& database = ResourceDatabase::Instance();
    std::vector<std::pair<CompositeResource*, const ::Json::Array*>> composites;
    std::vector<NodeRef> loaded;
    std::vector<std::pair<NodeRef, ::Json::Element>> pending;
    for (const ::Json::Member& member : element.AsObject()) {
        const ::Json::Element* resource =
            member.value.IsObject() ? member.value.AsObject().Find("resource") : nullptr;
        const ::Json::Element* links =
            member.value.IsObject() ? member.value.AsObject().Find("links") : nullptr;
        if (resource == nullptr || !resource->IsObject() || links == nullptr || !links->IsArray()) {
            LogOut(kAgentErrorsLog, "Database parse failure\n");
            drop(member.name, !member.value.IsObject()                       ? "the record is no object"
                              : resource == nullptr || !resource->IsObject() ? "no \"resource\" object"
                                                                             : "no \"links\" array");
            continue;
        }
        if (resource->AsObject().Size() != 1) {
            // Empty is what a resource that keeps nothing writes (/spawned); it is built anew.
            if (resource->AsObject().Size() > 1)
                drop(member.name, "its \"resource\" holds more than one member");
            continue;
        }
        const ::Json::Member& payload = *resource->AsObject().begin();
        NodeRef node;
        if (payload.name == "async_task") {
            // Restarted once the tree is built, when a client still wants it.
            node = NodeRef(new AsyncTaskResource(UriKey(member.name, false), nullptr));
            pending.emplace_back(node, payload.value);
        } else {
            node = NodeRef(MakeResource(payload.name, UriKey(member.name, false)));
        }
        if (!node) {
            drop(member.name, ("no resource is of the type \"" + payload.name + "\"").c_str());
            continue;
        }
        if (auto* composite = dynamic_cast<CompositeResource*>(node.get())) {
            composite->Load(payload.value);
            if (const std::string problem = composite->LoadProblem(); !problem.empty()) {
                drop(member.name, problem.c_str());
                continue;
            }
            if (payload.value.IsArray() && !payload.value.AsArray().empty())
                composites.emplace_back(composite, &payload.value.AsArray());
        }
        if (auto* agentRoot = dynamic_cast<LoadedAgentRoot*>(node.get())) {
            agentRoot->SetVersion(GetAgentVersionText());
            agentRoot->SetType(GetAgentTypeFromFolder());
        }
        bool registered = false;
        for (const ::Json::Element& link : links->AsArray())
            if (link.IsString() && database.Insert(UriKey(link.AsString(), true), node.get()))
                registered = true;
        if (!registered) {
            // A task no URI reaches is not taken up either.
            if (!pending.empty() && pending.back().first.get() == node.get()) pending.pop_back();
            drop(member.name, "none of its links could be registered");
            continue;
        }
        loaded.push_back(node);
    }
    for (auto& [composite, names] : composites) {
        const UriKey base = composite->GetKey();
        for (const ::Json::Element& name : *names) {
            if (!name.IsString()) continue;
            const UriKey child(name.AsString(), true);
            if (NodeRef found = database.Find(base.Joined(child))) composite->AddChildAt(child, found.get());
        }
    }
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().pendingTasks = std::move(pending);
    }
    return true;
}

void DisableDatabaseFile() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().saveEnabled = false;
    State().useFile = false;
    State().writeProblem.clear();
}

void RestartPendingTasks() {
    std::vector<std::pair<NodeRef, ::Json::Element>> pending;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        pending.swap(State().pendingTasks);
    }
    ResourceDatabase& database = ResourceDatabase::Instance();
    NodeRef agent = database.Find(AgentRootKey());
    auto* root = dynamic_cast<LoadedAgentRoot*>(agent.get());
    for (auto& [node, saved] : pending) {
        auto* task = dynamic_cast<AsyncTaskResource*>(node.get());
        if (task == nullptr) continue;
        // A task taken up or dropped reaches a save whole: with its parent's list, its place
        // and its clients' interest.
        ChangeGate::Change change;
        const UriKey key = task->GetKey();
        NodeRef parent = database.Find(task->GetParentKey());
        auto* composite = dynamic_cast<CompositeResource*>(parent.get());
        // A save can take the tasks' snapshot just before a DELETE and its parent's child list
        // just after it. Such a task was being deleted; resumed, it would run on where no listing
        // shows it and no DELETE reaches it.
        const bool listed =
            composite != nullptr && composite->GetChild(task->GetNameKey()).get() == node.get();
        if (listed && root != nullptr && root->HasInterestedClient(key.text) && task->Resume(saved)) {
            // A task that moved (an update that had been an install) keeps the clients that
            // wanted it: their interest follows it, and with it the next start's restart.
            const UriKey now = task->GetKey();
            if (!(now == key)) root->MoveClientInterest(key.text, now.text);
            continue;
        }
        // Only its own entry: another task may have taken the name since (one that moved there).
        if (listed) composite->RemoveChild(task->GetNameKey());
        task->UnregisterAll();
    }
}

void StopAllTasks(bool includingSelfUpdate) {
    for (const auto& [key, node] : ResourceDatabase::Instance().Snapshot()) {
        if (auto* task = dynamic_cast<AsyncTaskResource*>(node.get())) task->Stop(true);
        if (includingSelfUpdate)
            if (auto* root = dynamic_cast<LoadedAgentRoot*>(node.get())) root->CancelSelfUpdate();
    }
}

void ShutdownDatabase(bool save) {
    StopAllTasks(true);
    ConcurrencyGuard::Drain();
    if (save) SaveDatabaseFile();
    // A cancelled run ends on its own thread, letting go of its product there: the tree, and the
    // process's statics after it, must outlive every such thread. A run that ignores its cancel
    // meets the stop's bound, after the save above.
    for (const auto& [key, node] : ResourceDatabase::Instance().Snapshot())
        if (auto* task = dynamic_cast<AsyncTaskResource*>(node.get())) task->WaitForEnd();
    ResourceDatabase::Instance().Clear();
    std::lock_guard<std::mutex> lock(State().mutex);
    State().pendingTasks.clear();
}

void LoadDatabaseFile() {
    FileState& state = State();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.loadEnabled || !state.useFile) return;
        path = state.path;
    }
    const std::string old = path + ".old";
    const std::string fresh = path + ".new";
    // The file, or one a save left beside it, as a text that parses; a file too large to read is
    // as unusable as one that does not parse.
    const auto usable = [](const std::string& candidate, std::string& text) {
        const ReadResult result = ReadWholeFile(candidate, text);
        if (result == ReadResult::kTooLarge)
            LogOut(kAgentErrorsLog, "Database %s is larger than %llu bytes; it is not read\n",
                   candidate.c_str(), static_cast<unsigned long long>(kMaxDatabaseBytes));
        return result == ReadResult::kRead && ParsesAsObject(text);
    };
    // Something that is no file (a folder, say) where agent.db belongs could never be replaced
    // by a save: it steps aside like an unreadable file.
    if (IsObstacle(path)) SetAside(path);
    std::string text;
    const bool present = IsFile(path);
    const ReadResult read = present ? ReadWholeFile(path, text) : ReadResult::kMissing;
    if (read == ReadResult::kTooLarge)
        LogOut(kAgentErrorsLog, "Database %s is larger than %llu bytes; it is not read\n", path.c_str(),
               static_cast<unsigned long long>(kMaxDatabaseBytes));
    bool readable = read == ReadResult::kRead && ParsesAsObject(text);
    // An empty file holds nothing to keep.
    const bool worthKeeping = present && !readable && (read != ReadResult::kRead || !text.empty());
    // What an interrupted save leaves: its ".new" is complete (synced) before agent.db steps
    // aside to ".old", so with agent.db gone a ".new" that parses is the newest state; a ".old"
    // stands in for an agent.db that is missing or bad.
    std::string standIn;
    const char* from = nullptr;
    if (!readable && !present && IsFile(fresh) && usable(fresh, standIn))
        from = ".new";
    else if (!readable && IsFile(old) && usable(old, standIn))
        from = ".old";
    if (from != nullptr) {
        const std::string source = path + from;
        if (worthKeeping && !SetAside(path)) {
            // The bad file stays where it is; the state is read from the stand-in all the same.
        } else if (rename(source.c_str(), path.c_str()) != 0) {
            LogOut(kAgentErrorsLog, "Could not move %s into place (errno %d)\n", source.c_str(), errno);
        }
        LogOut(kAgentLog, "Database restored from %s\n", source.c_str());
        text = std::move(standIn);
        readable = true;
    } else if (worthKeeping) {
        // Neither read nor replaced: kept for inspection, and the Agent starts empty.
        SetAside(path);
        text.clear();
    }
    if (readable && IsFile(old)) unlink(old.c_str());
    // A ".new" that was not taken never stood in for agent.db.
    if (IsFile(fresh)) unlink(fresh.c_str());
    if (!readable) return;
    int dropped = 0;
    if (!LoadDatabaseText(text, &dropped)) {
        SetAside(path);
        return;
    }
    if (dropped > 0) KeepCopy(path, text);
}

}  // namespace Agent
