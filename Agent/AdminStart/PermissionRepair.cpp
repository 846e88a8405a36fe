#include "Agent/AdminStart/PermissionRepair.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Log/AgentLog.h"
#include "Shared/Permissions/RepairNameFilter.h"
#include "System/File/File.h"
#include "System/Streaming/Streaming.h"

namespace Agent {

namespace {

constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kAccessExecute = 4;
constexpr uint32_t kAttributeLocked = 1;
constexpr int32_t kAttributeNormal = 32;

struct RepairContext {
    bool recursive = false;
    bool result = true;
    bool mayElevate = false;
    RepairNameFilter filter;
};

// A link is not a regular file here: the repair never acts on what a link points to.
bool IsRegularFile(const char* path) {
    struct stat info {};
    return lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool HasExecuteBit(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && (info.st_mode & 0111) != 0;
}

// The fix commands in mode 3 (here first, then through the administrator Agent), made by name.
int RunFix(const char* name, const char* pathMember, const char* path, int32_t attributes = -1) {
    Admin::CommandRef command = Admin::MakeCommand(name);
    if (!command) return Admin::kResultInvalidMode;
    ::Json::Object parameters;
    parameters[pathMember] = ::Json::Element(path);
    if (attributes >= 0) parameters["file_attributes"] = ::Json::Element(attributes);
    command->Parse(parameters);
    return Admin::BaseRemoteCommand::Run(command.get(), Admin::kRunHereThenElevated);
}

bool RepairEntry(const char* folder, const char* name, RepairContext* context, bool isFolder);

bool WalkCallback(const Vexmoor::File::DirEntry* entry) {
    return RepairEntry(entry->directory, entry->name, static_cast<RepairContext*>(entry->context),
                       entry->isDirectory != 0);
}

bool RepairEntry(const char* folder, const char* name, RepairContext* context, bool isFolder) {
    char path[1024];
    if (name != nullptr && *name != '\0')
        Vexmoor::File::MakePath(path, sizeof path, folder, name);
    else
        snprintf(path, sizeof path, "%s", folder);

    if (isFolder) {
        if (!Vexmoor::File::ExistsOnDisk(path)) return true;
    } else if (context->filter(name != nullptr ? name : "") || !IsRegularFile(path)) {
        return true;
    }

    // Data files need no execute right; asking for it would call every data file broken.
    const uint32_t wanted =
        kAccessRead | kAccessWrite | (isFolder || HasExecuteBit(path) ? kAccessExecute : 0u);
    if (!Vexmoor::File::CheckAccess(path, wanted)) {
        if (!context->mayElevate) {
            context->result = false;
            return false;
        }
        const int fixed = isFolder ? RunFix("fix_folder_permissions", "folder_path", path)
                                   : RunFix("fix_file_permissions", "file_path", path);
        if (fixed == Admin::kResultDone) {
            LogOut(kAgentLog,
                   isFolder ? "Agent successfully repaired the folder permissions of '%s'.\n"
                            : "Agent successfully repaired the file permissions of '%s'.\n",
                   path);
        } else if (fixed == Admin::kResultFailed) {
            LogOut(kAgentErrorsLog,
                   isFolder ? "AgentAsAdmin failed to fix the folder permissions of '%s'.\n"
                            : "AgentAsAdmin failed to fix the file permissions of '%s'.\n",
                   path);
            context->result = false;
        } else if (fixed >= -1 && fixed <= 2) {
            LogOut(kAgentErrorsLog,
                   isFolder ? "Agent failed launch AgentAsAdmin to fix the folder permissions of '%s'.\n"
                            : "Agent failed launch AgentAsAdmin to fix the file permissions of '%s'.\n",
                   path);
            context->result = false;
            return false;
        }
    }

    if (!isFolder) {
        Vexmoor::File::LayerCell stack{};
        Vexmoor::File::GetStackBelowStreaming(&stack);
        Vexmoor::File::FileInfo info;
        bool locked = true;
        if (Vexmoor::File::GetFileInfoOnStack(&stack, path, &info)) {
            locked = (info.attributes & kAttributeLocked) != 0;
        } else {
            LogOut(kAgentErrorsLog, "Agent failed to get the file info of '%s'.\n", path);
        }
        Vexmoor::File::ReleaseLayerRef(&stack);
        if (locked) {
            if (!context->mayElevate) {
                context->result = false;
                return false;
            }
            const int set = RunFix("fix_file_attributes", "file_path", path, kAttributeNormal);
            if (set == Admin::kResultDone) {
                LogOut(kAgentLog, "AgentAsAdmin successfully set the file attributes of '%s'.\n", path);
            } else if (set == Admin::kResultFailed) {
                LogOut(kAgentErrorsLog, "AgentAsAdmin failed to set the file attributes of '%s'.\n", path);
                context->result = false;
            } else if (set >= -1 && set <= 2) {
                LogOut(kAgentErrorsLog,
                       "Agent failed launch AgentAsAdmin to set the file attributes of '%s'.\n", path);
                context->result = false;
                return false;
            }
        }
    }

    if (isFolder && context->recursive) {
        // Links are never followed: a link to a folder outside must not be walked.
        Vexmoor::File::ProcessDirFast(path, context, WalkCallback, true);
        if (!context->result) return false;
    }
    return true;
}

}  // namespace

bool DefaultRepairNameFilter(const char* name) {
    return Permissions::IsRepairSkippedName(name, Vexmoor::Streaming::IsStreamingEnabled());
}

bool RepairPermissions(const char* path, bool recursive, const RepairNameFilter& filter, bool mayElevate) {
    if (path == nullptr || !Vexmoor::File::ExistsOnDisk(path)) return false;
    RepairContext context;
    context.recursive = recursive;
    context.mayElevate = mayElevate;
    context.filter = filter ? filter : RepairNameFilter(DefaultRepairNameFilter);
    // A file given as the path is repaired as a file.
    RepairEntry(path, "", &context, !IsRegularFile(path));
    return context.result;
}

bool CheckFolderTreePermissions(const char* folder, bool repair) {
    return RepairPermissions(folder, true, nullptr, repair);
}

bool RepairFolderPermissions(const char* path) {
    return RepairPermissions(path, true, nullptr, true);
}

}  // namespace Agent
