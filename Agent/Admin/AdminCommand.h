// Administrator commands: work that may need administrator rights, as objects that execute
// themselves, write themselves as JSON and are made again from that JSON by name. A command runs
// here, in the administrator Agent (posted to its /admin), or here first and there when that
// fails; the run mode says which.
//
// A command class derives from BaseRemoteCommand and from RegisteredAction of itself, in that
// order, names itself with `static constexpr const char* kName`, and its source file holds
//     template class Agent::RegisteredAction<TheCommand>;
// whose instantiation registers the name before main runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

// An action made by name from JSON.
class Action {
public:
    using Creator = Action* (*)();
    using Registry = std::map<std::string, Creator>;

    virtual ~Action() = default;
    virtual bool Execute() = 0;
    // Reads the parameters object (the value of the command's member of the wire form).
    virtual void Parse(const ::Json::Object& parameters) = 0;

    // Adds the name when it is not registered yet; always true.
    static bool Register(const char* name, Creator creator);
    // The process-wide registry; complete before main, read-only afterwards.
    static const Registry& GetRegistry();
    // The object's first member names the action (exact comparison) and its value, read as an
    // object, is handed to Parse. None for an empty object or a name that is not registered.
    // The new action is not counted: the caller owns it.
    static Action* CreateFromJson(const ::Json::Object& object);
    // Makes the command and runs it in mode 3; true only when it was done.
    static bool RunFromJson(const ::Json::Object& object);
};

template <class T>
class RegisteredAction : public Action {
protected:
    RegisteredAction() { (void)registered_; }

private:
    static Action* Create() { return new T; }
    static inline const bool registered_ = Action::Register(T::kName, &RegisteredAction::Create);
};

namespace Admin {

// Results of BaseRemoteCommand::Run and of the operations below.
inline constexpr int kResultInvalidMode = -1;
inline constexpr int kResultNoAdminAgent = 0;
inline constexpr int kResultDeclined = 1;
inline constexpr int kResultDone = 3;
inline constexpr int kResultFailed = 4;

// Run modes.
inline constexpr int kRunHere = 0;
inline constexpr int kRunElevated = 1;          // here when root, else the administrator Agent
inline constexpr int kRunElevatedNoStart = 2;   // as 1, but only an administrator Agent already there
inline constexpr int kRunHereThenElevated = 3;  // here first; when that fails, the administrator Agent
inline constexpr int kRunHereThenElevatedNoStart = 4;

class BaseRemoteCommand : public Vexmoor::Lock::RefCounted {
public:
    virtual bool Execute() = 0;
    // Adds one member named after the command whose value is the object of its parameters.
    virtual void Serialize(::Json::Object& object) = 0;
    virtual void Parse(const ::Json::Object& parameters) = 0;
    virtual const char* GetName() const = 0;

    // Runs the command in the mode (see above); the result codes above.
    static int Run(BaseRemoteCommand* command, int mode);
    // Execute with the paths limited to the source root when the command has one
    // (ScopedSourceRoot); what the administrator Agent and Run call.
    bool ExecuteForSource();

    // The install folder of the product whose list the command comes from; its paths must lie
    // inside it. Travels as "source_root" in the parameters, so the administrator Agent checks
    // the same folder again.
    std::optional<std::string> sourceRoot;
};

// A counted hold on a command.
class CommandRef {
public:
    CommandRef() = default;
    explicit CommandRef(BaseRemoteCommand* command) : command_(command) {
        if (command_) command_->AddRef();
    }
    CommandRef(const CommandRef& other) : CommandRef(other.command_) {}
    CommandRef& operator=(const CommandRef& other) {
        CommandRef copy(other);
        std::swap(command_, copy.command_);
        return *this;
    }
    ~CommandRef() {
        if (command_) command_->Release();
    }
    BaseRemoteCommand* get() const { return command_; }
    BaseRemoteCommand* operator->() const { return command_; }
    explicit operator bool() const { return command_ != nullptr; }

private:
    BaseRemoteCommand* command_ = nullptr;
};

// The administrator Agent as the administrator start (a room above) provides it: `run` posts a
// command to it (onlyFind: only to one already running, else one is started) with the result
// codes above, `keepAlive` pings a registered one. Registered from a static initialiser there;
// until then a command that needs the administrator Agent gets kResultNoAdminAgent.
struct AdminAgentHooks {
    int (*run)(BaseRemoteCommand* command, bool onlyFind) = nullptr;
    void (*keepAlive)() = nullptr;
};
void SetAdminAgentHooks(AdminAgentHooks hooks);
// The hooks' run, and their keep-alive (nothing without them).
int RunInAdministratorAgent(BaseRemoteCommand* command, bool onlyFind);
void KeepAdministratorAgentAlive();

// Action::CreateFromJson narrowed to commands; none when the action is no command.
CommandRef CommandFromJson(const ::Json::Object& object);
// A registered command with default fields, by name; none when the name is not registered.
CommandRef MakeCommand(const char* name);
// The command's wire form as JSON text.
std::string SerializeToText(BaseRemoteCommand* command);

// Parameter reading shared by the commands: the first member whose name equals `name` without
// regard to case and whose value has the wanted type; false (output untouched) when there is none.
bool ReadString(const ::Json::Object& parameters, const char* name, std::string* out);
// As ReadString, then back slashes turned into forward slashes. The path is kept whole: one longer
// than kMaxPathCharacters is refused by the command (FitsPathLimit), never cut to another path.
bool ReadPath(const ::Json::Object& parameters, const char* name, std::string* out);
inline constexpr size_t kMaxPathCharacters = 1023;
// True when the path fits; otherwise logs the refusal of the command (label names the parameter).
bool FitsPathLimit(const char* command, const char* label, const std::string& path);
bool ReadNumber(const ::Json::Object& parameters, const char* name, double* out);
bool ReadBool(const ::Json::Object& parameters, const char* name, bool* out);
bool ReadArray(const ::Json::Object& parameters, const char* name, ::Json::Array* out);

// "create_folder": the folder with its missing parents.
class CreateFolderCommand : public BaseRemoteCommand, public RegisteredAction<CreateFolderCommand> {
public:
    static constexpr const char* kName = "create_folder";

    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string folderPath;
};

// Operations for the rest of the Agent: each builds one command, runs it in its mode and answers
// the result of Run.
int CreateFolder(const char* path);                           // mode 1
int MovePath(const char* oldPath, const char* newPath);       // mode 1
int DeleteFolder(const char* path);                           // mode 1, no exclusions
int FixFilePermissions(const char* path);                     // mode 3
int FixFolderPermissions(const char* path);                   // mode 3
int FixParentFolderPermissions(const char* path);             // mode 3, the directory part
int FixFileAttributes(const char* path, int32_t attributes);  // mode 3
int DeleteFile(const char* path);                             // mode 3
// The last four may be null, which gives empty texts.
int CreateLink(const char* target, const char* link, const char* arguments, const char* workingFolder,
               const char* description, const char* applicationId);                  // mode 3
int AddFirewallException(const char* applicationPath, const char* applicationName);  // mode 3
// Mode 4 when noStart, else 3.
int ExecuteBinary(const char* programPath, const std::vector<std::string>& arguments, bool blocking,
                  bool noStart);
int PreallocateFile(const char* path, uint64_t size, bool noStart);
int SetProcessToken(int32_t processId, const char* tokenText, bool tokenValue, bool noStart);

}  // namespace Admin

}  // namespace Agent
