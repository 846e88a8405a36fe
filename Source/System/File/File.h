// The file and path interface. File calls build one request, dispatch it on
// the process-wide stack and answer the result, leaving the reason of a
// failure in the calling thread's Vexmoor::File::Error (FileError.h). Path
// calls work on text only. Folder calls locate the standard folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System/File/FileError.h"
#include "System/File/FilePosix.h"
#include "System/File/FileStack.h"
#include "System/File/FileTypes.h"

namespace Vexmoor::File {

// ---- File calls through the process-wide stack -------------------------

// Opens `path` with an open mode (FileTypes.h); `*handle` is written only on success.
bool Open(const char* path, std::uint32_t mode, Handle** handle);
// Closes and frees the handle.
bool Close(Handle* handle);

// Reads up to *count bytes at `offset` (-1: current position). *count is 0
// before the request and the bytes read after a successful one; a short read
// at the end of the file succeeds with a smaller count (error 7 recorded).
bool ReadAt(Handle* handle, void* buffer, std::int64_t offset, std::uint32_t* count, std::uint32_t flags = 0);
// ReadAt at the current position.
bool Read(Handle* handle, void* buffer, std::uint32_t* count);
// True only when all n bytes arrived.
bool ReadBytesAt(Handle* handle, void* buffer, std::int64_t offset, std::uint32_t n, std::uint32_t flags = 0);
bool ReadBytes(Handle* handle, void* buffer, std::uint32_t n);

// Writes *count bytes at `offset` (-1: current position); *count becomes the
// bytes written only when the request succeeded (all bytes written).
bool Write(Handle* handle, const void* buffer, std::int64_t offset, std::uint32_t* count,
           std::uint32_t flags = 0);
bool WriteAtCurrent(Handle* handle, const void* buffer, std::uint32_t* count);
bool WriteBytesAt(Handle* handle, const void* buffer, std::int64_t offset, std::uint32_t n,
                  std::uint32_t flags = 0);
bool WriteBytes(Handle* handle, const void* buffer, std::uint32_t n);

bool Flush(Handle* handle);

// Whence: 0 start, 1 current position, other: end of file.
bool GetPosition(Handle* handle, std::int64_t* position);  // written only on success
bool SetPosition(Handle* handle, std::int64_t offset, std::int32_t whence);
bool SetEndOfFile(Handle* handle, std::int64_t offset, std::int32_t whence);

// Copies the handle's information on success.
bool GetFileInfo(Handle* handle, FileInfo* info);
// The handle's own record, or a shared all-zero record on failure (never null).
const FileInfo* GetFileInfoRef(Handle* handle);
bool GetFileInfoByPath(const char* path, FileInfo* info);

bool SetLastWriteTime(Handle* handle, Timestamp time);
// Sets the lock file's last write time to now when it holds a handle.
void Touch(LockFile* record);
// 1 (AttributeReadOnly) makes the file read-only, 32 (AttributeFile) writable.
bool SetAttributes(const char* path, std::uint32_t attributes);

// 0 none (also for null and a failed request), 1 file, 2 directory.
std::int32_t Exists(const char* path);
bool IsFile(const char* path);
bool IsDirectory(const char* path);

bool Delete(const char* path);
bool RemoveDirectory(const char* path);  // not recursive

// Never replaces an existing destination; copies and deletes across file systems.
bool Move(const char* source, const char* destination);
// A failed copy deletes the partly written destination.
bool Copy(const char* source, const char* destination, bool overwrite);

// clearUmask: the new folders get exactly the directory create mode whatever
// the process umask is (the umask itself is never changed).
bool CreateDirectory(const char* path, bool recursive, bool clearUmask);
bool CreateDirectoryTree(const char* path, bool recursive);

// One directory level; the callback answers false to stop the walk.
bool ProcessDirFast(const char* path, void* context, DirCallback callback, bool noFollowLinks);
// True when the directory opens and holds no entry besides "." and "..".
bool IsDirectoryEmpty(const char* path);

// Bytes free for unprivileged users on the volume of the path or its nearest
// existing parent; 0 on failure.
std::uint64_t GetFreeSpace(const char* path);

bool SetWorkingDirectory(const char* path);
// The buffer is emptied first, so it is empty after a failure.
bool GetWorkingDirectory(char* buffer, std::int32_t size);

bool IsAbsolutePath(const char* path);          // path must not be null
std::uint32_t GetRootLength(const char* path);  // 0 when the request fails
// '.' and '..' collapsed, optionally links resolved; true when the result is not empty.
bool MakeAbsolutePath(const char* path, char* buffer, std::int32_t size, bool resolveLinks);

// ---- Calls on a given stack or below the streaming layer ---------------

bool GetFileInfoOnStack(LayerCell* stack, const char* path, FileInfo* info);
std::int32_t ExistsOnStack(LayerCell* stack, const char* path);
bool WriteOnStack(LayerCell* stack, Handle* handle, const void* buffer, std::int64_t offset,
                  std::uint32_t* count);
bool OpenOnStack(LayerCell* stack, const char* path, std::uint32_t mode, Handle** handle);
bool CloseOnStack(LayerCell* stack, Handle* handle);

// True when anything is on the real disk at the path (false for null).
bool ExistsOnDisk(const char* path);
// True when a file, or a folder, is on the real disk at the path (false for null).
bool IsFileOnDisk(const char* path);
bool IsDirectoryOnDisk(const char* path);
// Creates the directory part of the path when missing; true without a directory part.
bool EnsureParentDirectory(const char* path);
// Deletes the tree (links as links, never their targets); `force` makes files writable first.
bool RemoveDirectoryAndContents(const char* path, bool force);
// The installer's name for the same deletion: true when the folder is gone; false for a path that
// is not a folder. `clearAttributes` makes files writable first.
inline bool DeleteDirectory(const char* path, bool clearAttributes) {
    return RemoveDirectoryAndContents(path, clearAttributes);
}

// ---- Path text calls (bounded: at most size - 1 characters, terminated) -

char* PathToForwardSlashes(const char* source, char* buffer, std::int32_t size);
char* PathToBackSlashes(const char* source, char* buffer, std::int32_t size);
// Every separator after the first takes the first one's kind; in place allowed.
char* NormalizeSeparators(const char* source, char* destination, std::int32_t size);
const char* GetFileName(const char* path);
const char* GetFileNamePart(const char* path);  // the last component: the same as GetFileName
const char* GetExtensionDot(const char* path);  // the last '.' of the name, else the terminator
const char* GetExtension(const char* path);     // just after that '.', else the terminator
const char* FindSeparatorN(const char* path, std::int32_t n);
const char* FindLastSeparator(const char* path, std::int32_t n);
bool HasInvalidNameChars(const char* name);  // * / : > < | ? "
void RemoveTrailingSeparator(char* path);
// separator 0: the first separator of the path, or '/'.
void AddTrailingSeparator(char* path, std::int32_t size, char separator);
void SplitPath(const char* path, char* directory, std::int32_t directorySize, char* name,
               std::int32_t nameSize);
// directory + separator + name without its leading separators, in the directory's separator kind.
void MakePath(char* buffer, std::int32_t size, const char* directory, const char* name);
void JoinPath(std::string* out, const char* directory, const char* name);
// Cuts the first recorded source root off a path (for short source names in reports).
char* MakeRelativeToRoot(const char* path, char* out, std::int32_t size);
void AddSourceRoot(const char* recordedPath, const char* actualPath);

// ---- Folders (Linux folders under the folder root; no trailing separator) -

// Prefix put in front of every standard folder; from VEXMOOR_FOLDER_ROOT at
// start, empty when unset. Tests redirect it. A folder the environment names
// inside the root already (TMPDIR=<root>/tmp) is taken as it stands.
void SetFolderRoot(const char* root);
std::string GetFolderRoot();
// The user whose standard folders the folder queries name. By default (-1) this process's, from
// its environment (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME). Set, that user's home from the user
// database and the usual places below it, and no environment variable counts: a copy elevated
// for the user runs with root's environment.
void SetFolderUser(long user);
long GetFolderUser();
// A machine-wide name (single-instance channel, shared-memory block) as the programs under this
// folder root use it: the name itself without a root, else the name with a digest of the root
// after it, so that programs under different roots (tests beside each other) never meet on it.
std::string ScopedToFolderRoot(const std::string& name);
// The folder root a VEXMOOR_FOLDER_ROOT value gives, trimmed as the programs trim it.
std::string FolderRootFromValue(const char* value);

// The standard folders, each mapped once onto its Linux folder (see FileFolders.cpp).
enum class StandardFolder {
    Users,           // the folder holding the home folders
    SharedUserData,  // the user's own data folder, as Library
    Library,
    Preferences,
    Desktop,
    Documents,
    TemporaryItems,
};
// The folder under the folder root, not created; empty when the home folder is unknown.
std::string StandardFolderPath(StandardFolder folder);

bool GetTempFolder(char* buffer, std::int32_t size);        // created; false when size < 1024
bool GetSharedDataFolder(char* buffer, std::int32_t size);  // created; false when size < 1024
bool GetLibraryFolder(char* buffer);                        // created; buffer of 1024 bytes
std::string GetPreferencesFolder();                         // created; cached per folder root
std::string GetSharedUsersFolder();                         // "<users>/Shared", created; cached per root
// 1 "/Applications/", 2 desktop, 3 documents, 4 preferences, 5 shared user
// data, 6 temporary items; none created; empty for other indexes.
bool GetStandardFolder(std::int32_t index, std::string* out);
// The fully resolved path, or empty when it does not resolve.
std::string ResolvePath(const std::string& path);
// The resolved form of a path object (a path text here): the same as ResolvePath.
std::string ResolvePathObject(const std::string& path);
bool GetAppBundlePath(char* buffer, std::int32_t size);
bool GetAppFolder(char* buffer, std::int32_t size);  // with its trailing separator

// A fresh private folder "<temp>/Vexmoor/<prefix>_%08X" (mode 0700); while "<temp>/Vexmoor" is
// not a folder of ours (another user's, or a link), "<temp>/Vexmoor-<uid>" takes its place.
bool CreateTempDirectory(const char* prefix, char* out, std::int32_t size);
// The folders CreateTempDirectory makes its folders in, those of them that exist and are ours
// (real folders of this user, not links); nothing is created.
std::vector<std::string> GetTempDirectoryParents();
// Flags: 1 readable, 2 writable, 4 executable; all requested checks must pass.
bool CheckAccess(const char* path, std::uint32_t flags);
// Adds 0777 to the path and everything below it.
bool MakeWorldWritable(const char* path);
// Creates a new empty file "<folder>/<prefix>XXXXXXXX"; out holds at least 1023 bytes.
bool CreateUniqueFile(const char* folder, const char* prefix, char* out);

// ---- Inode numbers ------------------------------------------------------

// Process-wide number of a path (case and separators ignored, made absolute);
// 0 when the path cannot be made absolute.
std::uint32_t GetInodeNumber(const char* path);

}  // namespace Vexmoor::File
