#include "Agent/Admin/Commands/AdminCommands.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "Agent/Admin/AdminLogFolder.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/Commands/CommandWork.h"
#include "Agent/Admin/UserLinkFolder.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/System/SystemHelpers.h"
#include "Agent/Util/Identity.h"
#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"

namespace Agent::Admin {

namespace {

namespace File = Vexmoor::File;

// Out-of-range numbers are clamped rather than converted into undefined values.
std::uint64_t ToUInt64(double value) {
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int32_t ToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// A value as the logs show it: the values come from the parent Agent, and one must not make a line
// of the administrator Agent's logs.
std::string Shown(const std::string& value) {
    return EscapeLineBreaks(value);
}

// The command acts as root in the administrator Agent: outside the install roots it does nothing.
bool Inside(const char* name, const char* label, const std::string& path, bool resolveLast = true) {
    if (IsInsideKnownRoots(path, resolveLast)) return true;
    if (const std::optional<std::string> source = GetSourceRoot())
        LogOut(kAgentErrorsLog, "Refused operation: %s %s=\"%s\" is not inside the product's folder \"%s\"\n",
               name, label, Shown(path).c_str(), Shown(*source).c_str());
    else
        LogOut(kAgentErrorsLog, "Refused operation: %s %s=\"%s\" is not inside an install folder\n", name,
               label, Shown(path).c_str());
    return false;
}

// "delete_folder" and "delete_file" may name their path by a root name and a relative path.
void ResolveNamedRoot(const ::Json::Object& parameters, std::string* path) {
    std::string relative, root, source;
    ReadString(parameters, "relative_path", &relative);
    ReadString(parameters, "root", &root);
    ReadString(parameters, "source_uri", &source);
    if (!path->empty() || root.empty()) return;
    std::string folder;
    if (!ResolveRootFolder(root.c_str(), source.empty() ? nullptr : source.c_str(), &folder)) return;
    char joined[1025];
    File::MakePath(joined, sizeof joined, folder.c_str(), relative.c_str());
    *path = joined;
}

void Put(::Json::Object& object, const char* name, ::Json::Object parameters) {
    object[name] = ::Json::Element(std::move(parameters));
}

bool RepairAndCheck(const char* name, const char* label, const std::string& path) {
    if (!Inside(name, label, path)) return false;
    uid_t owner = 0;
    gid_t group = 0;
    if (!FindInstallRootOwner(path.c_str(), &owner, &group)) return false;
    if (!RepairOwnership(path.c_str(), owner, group)) return false;
    // Data files get no execute bit; only folders and programs must be executable afterwards.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    const bool executable = S_ISDIR(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
    return CheckAccessBeneath(path.c_str(), executable ? (1 | 2 | 4) : (1 | 2));
}

}  // namespace

// ---- fix_file_permissions, fix_folder_permissions -------------------------------------------

void FixFilePermissionsCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "file_path", &filePath);
}

void FixFilePermissionsCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["file_path"] = ::Json::Element(filePath);
    Put(object, kName, std::move(parameters));
}

bool FixFilePermissionsCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s filePath=\"%s\"\n", kName, Shown(filePath).c_str());
    return RepairAndCheck(kName, "filePath", filePath);
}

void FixFolderPermissionsCommand::Parse(const ::Json::Object& parameters) {
    ReadPath(parameters, "folder_path", &folderPath);
}

void FixFolderPermissionsCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["folder_path"] = ::Json::Element(folderPath);
    Put(object, kName, std::move(parameters));
}

bool FixFolderPermissionsCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s --folderPath=\"%s\"\n", kName, Shown(folderPath).c_str());
    if (!FitsPathLimit(kName, "folderPath", folderPath)) return false;
    return RepairAndCheck(kName, "folderPath", folderPath);
}

// ---- preallocate_file -----------------------------------------------------------------------

void PreallocateFileCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "file_path", &filePath);
    double size = 0;
    if (ReadNumber(parameters, "file_size", &size)) fileSize = ToUInt64(size);
}

void PreallocateFileCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["file_path"] = ::Json::Element(filePath);
    parameters["file_size"] = ::Json::Element(fileSize);
    Put(object, kName, std::move(parameters));
}

bool PreallocateFileCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s --filePath=\"%s\" --fileSize=%lld\n", kName,
           Shown(filePath).c_str(), static_cast<long long>(fileSize));
    if (!Inside(kName, "filePath", filePath)) return false;
    return PreallocateFast(filePath.c_str(), fileSize);
}

// ---- disable_firewall -----------------------------------------------------------------------

void AddFirewallExceptionCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "application_path", &applicationPath);
    ReadString(parameters, "application_name", &applicationName);
}

void AddFirewallExceptionCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["application_path"] = ::Json::Element(applicationPath);
    parameters["application_name"] = ::Json::Element(applicationName);
    Put(object, kName, std::move(parameters));
}

bool AddFirewallExceptionCommand::Execute() {
    LogOut(kAgentErrorsLog,
           "Operation %s is not available on this platform: no firewall exception was added for \"%s\"\n",
           kName, Shown(applicationPath).c_str());
    return false;
}

// ---- create_link ----------------------------------------------------------------------------

void CreateLinkCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "target", &target);
    ReadString(parameters, "link", &link);
    ReadString(parameters, "args", &arguments);
    ReadString(parameters, "working_dir", &workingFolder);
    ReadString(parameters, "description", &description);
    ReadString(parameters, "application_id", &applicationId);
}

void CreateLinkCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["target"] = ::Json::Element(target);
    parameters["link"] = ::Json::Element(link);
    parameters["args"] = ::Json::Element(arguments);
    parameters["working_dir"] = ::Json::Element(workingFolder);
    parameters["description"] = ::Json::Element(description);
    parameters["application_id"] = ::Json::Element(applicationId);
    Put(object, kName, std::move(parameters));
}

bool CreateLinkCommand::Execute() {
    // Each part only when its text is not empty.
    const auto part = [](const char* format, const std::string& value) {
        if (value.empty()) return std::string();
        const std::string shown = Shown(value);
        std::string text(std::strlen(format) + shown.size(), '\0');
        const int written = std::snprintf(text.data(), text.size() + 1, format, shown.c_str());
        text.resize(written > 0 ? size_t(written) : 0);
        return text;
    };
    LogOut(kAgentLog, "Executing operation: %s target=\"%s\" link=\"%s\"%s%s%s%s\n", kName,
           Shown(target).c_str(), Shown(link).c_str(), part(" args=\"%s\"", arguments).c_str(),
           part(" workingDir=\"%s\"", workingFolder).c_str(),
           part(" description=\"%s\"", description).c_str(),
           part(" application_id=\"%s\"", applicationId).c_str());
    // The link path itself is replaced, never followed; the target is what the alias will name.
    if (!Inside(kName, "target", target)) return false;
    if (IsInsideKnownRoots(link, false)) return CreateAlias(target.c_str(), link.c_str());
    // A shortcut on the user's desktop or in another folder of the user's.
    LinkFolderRefusal refusal = LinkFolderRefusal::None;
    if (CreateAliasInUserFolder(target.c_str(), link.c_str(), &refusal)) return true;
    if (refusal != LinkFolderRefusal::None)
        LogOut(kAgentErrorsLog,
               "Refused operation: %s link=\"%s\" is neither inside an install folder nor in a folder of the "
               "user: %s\n",
               kName, Shown(link).c_str(), DescribeLinkFolderRefusal(refusal));
    return false;
}

// ---- delete_folder --------------------------------------------------------------------------

void DeleteFolderCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "folder_path", &folderPath);
    ReadArray(parameters, "exclusion", &exclusions);
    ResolveNamedRoot(parameters, &folderPath);
}

void DeleteFolderCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["folder_path"] = ::Json::Element(folderPath);
    parameters["exclusion"] = ::Json::Element(exclusions);
    Put(object, kName, std::move(parameters));
}

bool DeleteFolderCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s folderPath=\"%s\"\n", kName, Shown(folderPath).c_str());
    if (!Inside(kName, "folderPath", folderPath)) return false;
    std::vector<std::string> list;
    for (const ::Json::Element& entry : exclusions) {
        if (entry.IsString()) list.push_back(entry.AsString());  // other entries name nothing
    }
    return DeleteFolderWithExclusions(folderPath.c_str(), list);
}

// ---- execute --------------------------------------------------------------------------------

void ExecuteBinaryCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "binary_path", &programPath);
    ReadBool(parameters, "blocking", &blocking);
    ::Json::Array list;
    if (ReadArray(parameters, "launch_arguments", &list)) {
        for (const ::Json::Element& entry : list) {
            if (entry.IsString()) arguments.push_back(entry.AsString());
        }
    }
}

void ExecuteBinaryCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["binary_path"] = ::Json::Element(programPath);
    parameters["blocking"] = ::Json::Element(blocking);
    if (!arguments.empty()) {
        ::Json::Array list;
        for (const std::string& argument : arguments) list.emplace_back(argument);
        parameters["launch_arguments"] = ::Json::Element(std::move(list));
    }
    Put(object, kName, std::move(parameters));
}

bool ExecuteBinaryCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s binaryPath=\"%s\" launchArguments=\"%s\" blocking=\"%s\"\n",
           kName, Shown(programPath).c_str(), ArgumentLogText(arguments).c_str(),
           blocking ? "true" : "false");
    if (!Inside(kName, "binaryPath", programPath)) return false;
    // A bundle names its program in its own files: that program must lie inside the roots too.
    const std::string program = File::IsDirectory(programPath.c_str())
                                    ? Vexmoor::Platform::Foundation::GetBundleExecutablePath(programPath)
                                    : programPath;
    if (program.empty() || !Inside(kName, "binaryPath", program)) return false;
    // The program is opened once, checked as it was opened, and that very file is started: a
    // link swapped in on the way is refused rather than followed. As root, only a program that no
    // user could have replaced is run.
    std::string why;
    const Descriptor opened = OpenProgram(program, ::geteuid() == 0, &why);
    if (!opened) {
        LogOut(kAgentErrorsLog, "Refused operation: %s binaryPath=\"%s\": %s\n", kName,
               Shown(program).c_str(), Shown(why).c_str());
        return false;
    }
    return StartOpenedProgram(opened.Get(), program, arguments, blocking);
}

// ---- move_path ------------------------------------------------------------------------------

void MovePathCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "old_path", &oldPath);
    ReadString(parameters, "new_path", &newPath);
}

void MovePathCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["old_path"] = ::Json::Element(oldPath);
    parameters["new_path"] = ::Json::Element(newPath);
    Put(object, kName, std::move(parameters));
}

bool MovePathCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s oldPath=\"%s\" newPath=\"%s\"\n", kName,
           Shown(oldPath).c_str(), Shown(newPath).c_str());
    // A move takes a link as it stands on either side.
    if (!Inside(kName, "oldPath", oldPath, false) || !Inside(kName, "newPath", newPath, false)) return false;
    return MoveBeneath(oldPath.c_str(), newPath.c_str());
}

// ---- ping_task ------------------------------------------------------------------------------

void KeepAdminAliveCommand::Serialize(::Json::Object& object) {
    Put(object, kName, ::Json::Object());
}

// ---- set_process_token ----------------------------------------------------------------------

void SetProcessTokenCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "process_token_string", &tokenText);
    double id = 0;
    if (ReadNumber(parameters, "process_id", &id)) processId = ToInt32(id);
    ReadBool(parameters, "process_token_value", &tokenValue);
}

void SetProcessTokenCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["process_id"] = ::Json::Element(processId);
    parameters["process_token_string"] = ::Json::Element(tokenText);
    parameters["process_token_value"] = ::Json::Element(tokenValue);
    Put(object, kName, std::move(parameters));
}

bool SetProcessTokenCommand::Execute() {
    LogOut(kAgentLog,
           "Executing operation: %s --processID=%d --processTokenString=\"%s\" --processTokenValue=%s\n",
           kName, processId, Shown(tokenText).c_str(), tokenValue ? "true" : "false");
    LogOut(kAgentErrorsLog, "Operation %s is not available on this platform: process %d was not changed\n",
           kName, processId);
    return false;
}

// ---- fix_file_attributes --------------------------------------------------------------------

void FixFileAttributesCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "file_path", &filePath);
    double attributes = 0;
    if (ReadNumber(parameters, "file_attributes", &attributes)) fileAttributes = ToInt32(attributes);
}

void FixFileAttributesCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["file_path"] = ::Json::Element(filePath);
    parameters["file_attributes"] = ::Json::Element(fileAttributes);
    Put(object, kName, std::move(parameters));
}

bool FixFileAttributesCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s filePath=\"%s\" fileAttributes=%d\n", kName,
           Shown(filePath).c_str(), fileAttributes);
    if (!Inside(kName, "filePath", filePath)) return false;
    return SetOwnerAttributes(filePath.c_str(), fileAttributes);
}

// ---- delete_file ----------------------------------------------------------------------------

void DeleteFileCommand::Parse(const ::Json::Object& parameters) {
    ReadString(parameters, "file_name", &fileName);
    ResolveNamedRoot(parameters, &fileName);
}

void DeleteFileCommand::Serialize(::Json::Object& object) {
    ::Json::Object parameters;
    parameters["file_name"] = ::Json::Element(fileName);
    Put(object, kName, std::move(parameters));
}

bool DeleteFileCommand::Execute() {
    LogOut(kAgentLog, "Executing operation: %s filename=\"%s\"\n", kName, Shown(fileName).c_str());
    // A link is deleted as a link: where it points does not matter.
    if (!Inside(kName, "filename", fileName, false)) return false;
    return DeleteFileBeneath(fileName.c_str());
}

}  // namespace Agent::Admin

template class Agent::RegisteredAction<Agent::Admin::FixFilePermissionsCommand>;
template class Agent::RegisteredAction<Agent::Admin::FixFolderPermissionsCommand>;
template class Agent::RegisteredAction<Agent::Admin::PreallocateFileCommand>;
template class Agent::RegisteredAction<Agent::Admin::AddFirewallExceptionCommand>;
template class Agent::RegisteredAction<Agent::Admin::CreateLinkCommand>;
template class Agent::RegisteredAction<Agent::Admin::DeleteFolderCommand>;
template class Agent::RegisteredAction<Agent::Admin::ExecuteBinaryCommand>;
template class Agent::RegisteredAction<Agent::Admin::MovePathCommand>;
template class Agent::RegisteredAction<Agent::Admin::KeepAdminAliveCommand>;
template class Agent::RegisteredAction<Agent::Admin::SetProcessTokenCommand>;
template class Agent::RegisteredAction<Agent::Admin::FixFileAttributesCommand>;
template class Agent::RegisteredAction<Agent::Admin::DeleteFileCommand>;
