// The administrator command catalogue: one class per command besides "create_folder", each made by
// name from its wire form. Every path a command is given must lie inside the known install roots
// (AdminPaths.h); a command refuses any other path, logs why and fails. The work itself is in
// CommandWork.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/Admin/AdminCommand.h"

namespace Agent::Admin {

// "fix_file_permissions": the file is given to the owner of its install root with owner read and
// write (and execute when it is executable).
class FixFilePermissionsCommand : public BaseRemoteCommand,
                                  public RegisteredAction<FixFilePermissionsCommand> {
public:
    static constexpr const char* kName = "fix_file_permissions";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string filePath;
};

// "fix_folder_permissions": as above for the folder and everything below it.
class FixFolderPermissionsCommand : public BaseRemoteCommand,
                                    public RegisteredAction<FixFolderPermissionsCommand> {
public:
    static constexpr const char* kName = "fix_folder_permissions";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string folderPath;
};

// "preallocate_file": reserves the size with the fast method only.
class PreallocateFileCommand : public BaseRemoteCommand, public RegisteredAction<PreallocateFileCommand> {
public:
    static constexpr const char* kName = "preallocate_file";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string filePath;
    std::uint64_t fileSize = 0;
};

// "disable_firewall": there is no firewall exception to add on this platform; always not done.
class AddFirewallExceptionCommand : public BaseRemoteCommand,
                                    public RegisteredAction<AddFirewallExceptionCommand> {
public:
    static constexpr const char* kName = "disable_firewall";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string applicationPath;
    std::string applicationName;
};

// "create_link": an alias of the target at the link path. The target lies in an install root; the
// link too, or in a folder of the user served (the desktop or one the user chose, UserLinkFolder.h).
class CreateLinkCommand : public BaseRemoteCommand, public RegisteredAction<CreateLinkCommand> {
public:
    static constexpr const char* kName = "create_link";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string target;
    std::string link;
    std::string arguments;
    std::string workingFolder;
    std::string description;
    std::string applicationId;
};

// "delete_folder": the folder and its contents, except the excluded folders below it.
class DeleteFolderCommand : public BaseRemoteCommand, public RegisteredAction<DeleteFolderCommand> {
public:
    static constexpr const char* kName = "delete_folder";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string folderPath;
    ::Json::Array exclusions;
};

// "execute": starts a program inside the install roots with an argument vector.
class ExecuteBinaryCommand : public BaseRemoteCommand, public RegisteredAction<ExecuteBinaryCommand> {
public:
    static constexpr const char* kName = "execute";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string programPath;
    std::vector<std::string> arguments;
    bool blocking = false;
};

// "move_path": moves a file or folder; an existing destination is never replaced.
class MovePathCommand : public BaseRemoteCommand, public RegisteredAction<MovePathCommand> {
public:
    static constexpr const char* kName = "move_path";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string oldPath;
    std::string newPath;
};

// "ping_task": nothing; the post itself keeps the administrator Agent alive.
class KeepAdminAliveCommand : public BaseRemoteCommand, public RegisteredAction<KeepAdminAliveCommand> {
public:
    static constexpr const char* kName = "ping_task";
    bool Execute() override { return true; }
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object&) override {}
    const char* GetName() const override { return kName; }
};

// "set_process_token": there are no process tokens on this platform; always not done.
class SetProcessTokenCommand : public BaseRemoteCommand, public RegisteredAction<SetProcessTokenCommand> {
public:
    static constexpr const char* kName = "set_process_token";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    bool tokenValue = false;
    std::int32_t processId = 0;
    std::string tokenText;
};

// "fix_file_attributes": 1 makes the file read-only; anything else writable for its owner.
class FixFileAttributesCommand : public BaseRemoteCommand, public RegisteredAction<FixFileAttributesCommand> {
public:
    static constexpr const char* kName = "fix_file_attributes";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string filePath;
    std::int32_t fileAttributes = 0;
};

// "delete_file": deletes a file (a link as a link).
class DeleteFileCommand : public BaseRemoteCommand, public RegisteredAction<DeleteFileCommand> {
public:
    static constexpr const char* kName = "delete_file";
    bool Execute() override;
    void Serialize(::Json::Object& object) override;
    void Parse(const ::Json::Object& parameters) override;
    const char* GetName() const override { return kName; }

    std::string fileName;
};

}  // namespace Agent::Admin
