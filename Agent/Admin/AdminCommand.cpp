#include "Agent/Admin/AdminCommand.h"

#include <strings.h>
#include <unistd.h>

#include "Agent/Admin/AdminLogFolder.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/Beneath.h"
#include "Agent/Admin/Commands/CommandWork.h"
#include "Agent/Log/AgentLog.h"
#include "System/File/File.h"

namespace Agent {

namespace {

Action::Registry& MutableRegistry() {
    static Action::Registry registry;
    return registry;
}

const ::Json::Element* FindTyped(const ::Json::Object& parameters, const char* name, ::Json::Kind kind) {
    for (const ::Json::Member& member : parameters) {
        if (member.value.GetKind() == kind && strcasecmp(member.name.c_str(), name) == 0)
            return &member.value;
    }
    return nullptr;
}

}  // namespace

bool Action::Register(const char* name, Creator creator) {
    MutableRegistry().emplace(name, creator);
    return true;
}

const Action::Registry& Action::GetRegistry() {
    return MutableRegistry();
}

Action* Action::CreateFromJson(const ::Json::Object& object) {
    if (object.Empty()) return nullptr;
    const ::Json::Member& first = *object.begin();
    const Registry& registry = GetRegistry();
    const auto found = registry.find(first.name);
    if (found == registry.end()) return nullptr;
    Action* action = found->second();
    // A value that is not an object carries no parameters; the command keeps its defaults and
    // its own checks refuse it.
    action->Parse(first.value.IsObject() ? first.value.AsObject() : ::Json::Object());
    return action;
}

bool Action::RunFromJson(const ::Json::Object& object) {
    Admin::CommandRef command = Admin::CommandFromJson(object);
    if (!command) return false;
    return Admin::BaseRemoteCommand::Run(command.get(), Admin::kRunHereThenElevated) == Admin::kResultDone;
}

namespace Admin {

CommandRef CommandFromJson(const ::Json::Object& object) {
    if (object.Empty() || !object.begin()->value.IsObject()) return {};
    Action* action = Action::CreateFromJson(object);
    if (action == nullptr) return {};
    auto* command = dynamic_cast<BaseRemoteCommand*>(action);
    if (command == nullptr) {
        delete action;
        return {};
    }
    std::string sourceRoot;
    if (ReadString(object.begin()->value.AsObject(), "source_root", &sourceRoot))
        command->sourceRoot = sourceRoot;
    return CommandRef(command);
}

CommandRef MakeCommand(const char* name) {
    ::Json::Object object;
    object.Append(name, ::Json::Element(::Json::Object()));
    return CommandFromJson(object);
}

std::string SerializeToText(BaseRemoteCommand* command) {
    ::Json::Object object;
    command->Serialize(object);
    if (command->sourceRoot && !object.Empty() && object.begin()->value.IsObject())
        object.begin()->value.MakeObject()["source_root"] = ::Json::Element(*command->sourceRoot);
    return ::Json::Write(::Json::Element(std::move(object)));
}

bool BaseRemoteCommand::ExecuteForSource() {
    if (!sourceRoot) return Execute();
    ScopedSourceRoot scope(sourceRoot);
    return Execute();
}

namespace {

// Set from a static initialiser before main; only read afterwards.
AdminAgentHooks g_adminAgentHooks;

}  // namespace

void SetAdminAgentHooks(AdminAgentHooks hooks) {
    g_adminAgentHooks = hooks;
}

int RunInAdministratorAgent(BaseRemoteCommand* command, bool onlyFind) {
    return g_adminAgentHooks.run ? g_adminAgentHooks.run(command, onlyFind) : kResultNoAdminAgent;
}

void KeepAdministratorAgentAlive() {
    if (g_adminAgentHooks.keepAlive) g_adminAgentHooks.keepAlive();
}

int BaseRemoteCommand::Run(BaseRemoteCommand* command, int mode) {
    if (command == nullptr) return kResultNoAdminAgent;
    CommandRef hold(command);
    const bool root = geteuid() == 0;
    switch (mode) {
        case kRunHere:
            return command->ExecuteForSource() ? kResultDone : kResultFailed;
        case kRunElevated:
        case kRunElevatedNoStart:
            if (root) return command->ExecuteForSource() ? kResultDone : kResultFailed;
            return RunInAdministratorAgent(command, mode == kRunElevatedNoStart);
        case kRunHereThenElevated:
        case kRunHereThenElevatedNoStart:
            if (command->ExecuteForSource()) return kResultDone;
            if (root) return kResultFailed;
            return RunInAdministratorAgent(command, mode == kRunHereThenElevatedNoStart);
        default:
            return kResultInvalidMode;
    }
}

bool ReadString(const ::Json::Object& parameters, const char* name, std::string* out) {
    const ::Json::Element* value = FindTyped(parameters, name, ::Json::Kind::String);
    if (value == nullptr) return false;
    *out = value->AsString();
    return true;
}

bool ReadPath(const ::Json::Object& parameters, const char* name, std::string* out) {
    std::string text;
    if (!ReadString(parameters, name, &text)) return false;
    for (char& c : text)
        if (c == '\\') c = '/';
    *out = std::move(text);
    return true;
}

bool FitsPathLimit(const char* command, const char* label, const std::string& path) {
    if (path.size() <= kMaxPathCharacters) return true;
    LogOut(kAgentErrorsLog, "Refused operation: %s %s is longer than %zu characters\n", command, label,
           kMaxPathCharacters);
    return false;
}

bool ReadNumber(const ::Json::Object& parameters, const char* name, double* out) {
    const ::Json::Element* value = FindTyped(parameters, name, ::Json::Kind::Number);
    if (value == nullptr) return false;
    *out = value->AsNumber();
    return true;
}

bool ReadBool(const ::Json::Object& parameters, const char* name, bool* out) {
    const ::Json::Element* value = FindTyped(parameters, name, ::Json::Kind::Boolean);
    if (value == nullptr) return false;
    *out = value->AsBoolean();
    return true;
}

bool ReadArray(const ::Json::Object& parameters, const char* name, ::Json::Array* out) {
    const ::Json::Element* value = FindTyped(parameters, name, ::Json::Kind::Array);
    if (value == nullptr) return false;
    *out = value->AsArray();
    return true;
}

// ---- create_folder -------------------------------------------------------------------------

void CreateFolderCommand::Parse(const ::Json::Object& parameters) {
    ReadPath(parameters, "folder_path", &folderPath);
}

void CreateFolderCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["folder_path"] = ::Json::Element(folderPath);
    object[kName] = ::Json::Element(std::move(parameters));
}

bool CreateFolderCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s folderPath=\"%s\"\n", kName,
           EscapeLineBreaks(folderPath).c_str());
    if (!FitsPathLimit(kName, "folderPath", folderPath)) return false;
    if (!IsInsideKnownRoots(folderPath)) {
        LogOut(kAgentErrorsLog, "Refused operation: %s folderPath=\"%s\" is not inside an install folder\n",
               kName, EscapeLineBreaks(folderPath).c_str());
        return false;
    }
    // Beneath the install root, never through a link: a folder on the way that was swapped for
    // one makes the creation fail rather than create something elsewhere.
    bool created = CreateFoldersBeneath(folderPath);
    if (!created) {
        // The usual reason is a parent that this user may not write to: repair it, then retry.
        char directory[2048];
        Vexmoor::File::SplitPath(folderPath.c_str(), directory, sizeof directory, nullptr, 0);
        bool repaired = false;
        if (CommandRef fix = MakeCommand("fix_folder_permissions")) {
            ::Json::Object parameters;
            parameters["folder_path"] = ::Json::Element(std::string(directory));
            fix->Parse(parameters);
            repaired = fix->Execute();
        }
        const bool retried = CreateFoldersBeneath(folderPath);
        created = retried && repaired;
    }
    return created && CheckAccessBeneath(folderPath.c_str(), 1 | 2 | 4);
}

// ---- Operations ----------------------------------------------------------------------------

int CreateFolder(const char* path) {
    CommandRef command(new CreateFolderCommand);
    static_cast<CreateFolderCommand*>(command.get())->folderPath = path ? path : "";
    return BaseRemoteCommand::Run(command.get(), kRunElevated);
}

}  // namespace Admin

template class RegisteredAction<Admin::CreateFolderCommand>;

}  // namespace Agent
