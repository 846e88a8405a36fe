// The conflict journal's questions to the disk, asked of the file layer below
// the streaming layer (streamed files are no objects of the journal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ConflictManagerDisk {

// A journal key (install-script form) as a disk path: slash form, "/" for the root folder.
std::string DiskPath(const std::string& key);
// Length of the path's root part ("\" or "\Volumes\Name\").
uint32_t RootLength(const std::string& path);
// Kind of what is at the path: 0 nothing, 1 file, 2 folder.
int32_t KindOnDisk(const std::string& path);
// A file that cannot be opened for writing, a folder that cannot be written into.
bool IsReadOnly(const std::string& path, int32_t kind);
// One level of the folder, files and folders apart.
bool ListFolder(const std::string& path, std::vector<std::string>* files, std::vector<std::string>* folders);

// Creation never adopts what is already there: its contents would go with the undo.
enum class Created { Done, AlreadyThere, Failed };
Created CreateFolder(const std::string& path, bool grantEveryone);
// The empty file gets exactly `modes` (permission bits), whatever the creation mask or the folder's
// default permissions would make of them.
Created CreateEmptyFile(const std::string& path, uint32_t modes);

// One plain attempt each, no retries.
bool DeleteTree(const std::string& path);
bool DeletePlainFile(const std::string& path);
bool Move(const std::string& source, const std::string& destination);

}  // namespace ConflictManagerDisk
