#include "Agent/Database/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
};

FileState& State() {
    static FileState state;
    return state;
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    text.clear();
    if (ok) text.resize(size_t(info.st_size));
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    close(fd);
    return ok;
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

// A file that does not parse is kept for inspection rather than overwritten by the next save.
void SetAside(const std::string& path) {
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string aside = path + ".bad-" + stamp;
    if (rename(path.c_str(), aside.c_str()) == 0)
        LogOut(kAgentErrorsLog, "Unreadable database kept as %s\n", aside.c_str());
    else
        LogOut(kAgentErrorsLog, "Could not keep the unreadable database %s aside (errno %d)\n", path.c_str(),
               errno);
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
    // The lock spans the snapshot too, so the files land in the order their snapshots were
    // taken: an older text never replaces a newer one.
    static std::mutex saving;
    std::lock_guard<std::mutex> lock(saving);
    const std::string text = SerializeDatabase();
    if (!useFile) {
        LogOut(kAgentLog, "Serialized Database:\n-------------------------------------------\n\n%s\n",
               text.c_str());
        return;
    }
    const std::string fresh = path + ".new";
    const std::string old = path + ".old";
    if (!WriteSynced(fresh, text)) {
        LogOut(kAgentErrorsLog, "Could not write %s (errno %d)\n", fresh.c_str(), errno);
        return;
    }
    if (IsFile(path) && rename(path.c_str(), old.c_str()) != 0) {
        LogOut(kAgentErrorsLog, "Could not move %s aside (errno %d)\n", path.c_str(), errno);
        return;
    }
    if (rename(fresh.c_str(), path.c_str()) != 0) {
        LogOut(kAgentErrorsLog, "Could not move %s into place (errno %d)\n", fresh.c_str(), errno);
        return;
    }
    SyncFolderOf(path);
    if (IsFile(old)) unlink(old.c_str());
}

bool LoadDatabaseText(const std::string& text) {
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
            continue;
        }
        if (resource->AsObject().Size() != 1) continue;
        const ::Json::Member& payload = *resource->AsObject().begin();
        NodeRef node;
        if (payload.name == "async_task") {
            // Restarted once the tree is built, when a client still wants it.
            node = NodeRef(new AsyncTaskResource(UriKey(member.name, false), nullptr));
            pending.emplace_back(node, payload.value);
        } else {
            node = NodeRef(MakeResource(payload.name, UriKey(member.name, false)));
        }
        if (!node) continue;
        if (auto* composite = dynamic_cast<CompositeResource*>(node.get())) {
            composite->Load(payload.value);
            if (payload.value.IsArray() && !payload.value.AsArray().empty())
                composites.emplace_back(composite, &payload.value.AsArray());
        }
        if (auto* agentRoot = dynamic_cast<LoadedAgentRoot*>(node.get())) {
            agentRoot->SetVersion(GetAgentVersionText());
            agentRoot->SetType(GetAgentTypeFromFolder());
        }
        for (const ::Json::Element& link : links->AsArray())
            if (link.IsString()) database.Insert(UriKey(link.AsString(), true), node.get());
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
        const UriKey key = task->GetKey();
        NodeRef parent = database.Find(task->GetParentKey());
        auto* composite = dynamic_cast<CompositeResource*>(parent.get());
        // A save can take the tasks' snapshot just before a DELETE and its parent's child list
        // just after it. Such a task was being deleted; resumed, it would run on where no listing
        // shows it and no DELETE reaches it.
        const bool listed =
            composite != nullptr && composite->GetChild(task->GetNameKey()).get() == node.get();
        if (listed && root != nullptr && root->HasInterestedClient(key.text) && task->Resume(saved)) continue;
        if (composite != nullptr) composite->RemoveChild(task->GetNameKey());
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
    std::string text;
    bool readable = IsFile(path) && ReadWholeFile(path, text);
    // A ".old" is left only by a save that stopped between its two moves, or after the new file
    // was already in place; it stands in for agent.db only when agent.db is missing or bad.
    if (IsFile(old)) {
        std::string oldText;
        if (readable && ParsesAsObject(text)) {
            unlink(old.c_str());
        } else if (ReadWholeFile(old, oldText) && ParsesAsObject(oldText)) {
            if (IsFile(path) && !text.empty()) SetAside(path);
            if (rename(old.c_str(), path.c_str()) == 0) {
                LogOut(kAgentLog, "Database restored from %s\n", old.c_str());
                text = oldText;
                readable = true;
            }
        }
    }
    // An unfinished ".new" never took the place of agent.db.
    if (IsFile(fresh)) unlink(fresh.c_str());
    if (!readable || text.empty()) return;
    if (!LoadDatabaseText(text)) SetAside(path);
}

}  // namespace Agent
