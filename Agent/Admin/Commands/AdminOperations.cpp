// The operations the rest of the Agent calls: each builds one command, holds it for the call and
// answers the result of running it in its mode.

#include <string>
#include <utility>

#include "Agent/Admin/Commands/AdminCommands.h"
#include "System/File/File.h"

namespace Agent::Admin {

namespace {

template <class T, class Fill>
int RunNew(int mode, Fill fill) {
    auto* command = new T;
    CommandRef hold(command);
    fill(*command);
    return BaseRemoteCommand::Run(command, mode);
}

std::string Text(const char* text) {
    return text ? text : "";
}

int HereThenElevated(bool noStart) {
    return noStart ? kRunHereThenElevatedNoStart : kRunHereThenElevated;
}

}  // namespace

int MovePath(const char* oldPath, const char* newPath) {
    return RunNew<MovePathCommand>(kRunElevated, [&](MovePathCommand& c) {
        c.oldPath = Text(oldPath);
        c.newPath = Text(newPath);
    });
}

int DeleteFolder(const char* path) {
    return RunNew<DeleteFolderCommand>(kRunElevated,
                                       [&](DeleteFolderCommand& c) { c.folderPath = Text(path); });
}

int FixFilePermissions(const char* path) {
    return RunNew<FixFilePermissionsCommand>(kRunHereThenElevated,
                                             [&](FixFilePermissionsCommand& c) { c.filePath = Text(path); });
}

int FixFolderPermissions(const char* path) {
    return RunNew<FixFolderPermissionsCommand>(
        kRunHereThenElevated, [&](FixFolderPermissionsCommand& c) { c.folderPath = Text(path); });
}

int FixParentFolderPermissions(const char* path) {
    char directory[2048];
    Vexmoor::File::SplitPath(path ? path : "", directory, sizeof directory, nullptr, 0);
    return FixFolderPermissions(directory);
}

int FixFileAttributes(const char* path, int32_t attributes) {
    return RunNew<FixFileAttributesCommand>(kRunHereThenElevated, [&](FixFileAttributesCommand& c) {
        c.filePath = Text(path);
        c.fileAttributes = attributes;
    });
}

int DeleteFile(const char* path) {
    return RunNew<DeleteFileCommand>(kRunHereThenElevated,
                                     [&](DeleteFileCommand& c) { c.fileName = Text(path); });
}

int CreateLink(const char* target, const char* link, const char* arguments, const char* workingFolder,
               const char* description, const char* applicationId) {
    return RunNew<CreateLinkCommand>(kRunHereThenElevated, [&](CreateLinkCommand& c) {
        c.target = Text(target);
        c.link = Text(link);
        c.arguments = Text(arguments);
        c.workingFolder = Text(workingFolder);
        c.description = Text(description);
        c.applicationId = Text(applicationId);
    });
}

// No platform here has firewall exceptions or process tokens: the command fails wherever it runs,
// so it runs here only and never asks the user to start an administrator Agent for nothing.
int AddFirewallException(const char* applicationPath, const char* applicationName) {
    return RunNew<AddFirewallExceptionCommand>(kRunHere, [&](AddFirewallExceptionCommand& c) {
        c.applicationPath = Text(applicationPath);
        c.applicationName = Text(applicationName);
    });
}

int SetProcessToken(int32_t processId, const char* tokenText, bool tokenValue, bool /*noStart*/) {
    return RunNew<SetProcessTokenCommand>(kRunHere, [&](SetProcessTokenCommand& c) {
        c.processId = processId;
        c.tokenText = Text(tokenText);
        c.tokenValue = tokenValue;
    });
}

int ExecuteBinary(const char* programPath, const std::vector<std::string>& arguments, bool blocking,
                  bool noStart) {
    return RunNew<ExecuteBinaryCommand>(HereThenElevated(noStart), [&](ExecuteBinaryCommand& c) {
        c.programPath = Text(programPath);
        c.arguments = arguments;
        c.blocking = blocking;
    });
}

int PreallocateFile(const char* path, uint64_t size, bool noStart) {
    return RunNew<PreallocateFileCommand>(HereThenElevated(noStart), [&](PreallocateFileCommand& c) {
        c.filePath = Text(path);
        c.fileSize = size;
    });
}

}  // namespace Agent::Admin
