// The public file calls: one request on the caller's stack, one dispatch.

#include "System/File/File.h"

#include <cstring>

#include "System/File/FileStackRoot.h"

namespace Vexmoor::File {

namespace {

const FileInfo kZeroInfo{};

// Dispatching on the root takes the one reference the call needs (the
// thread's cached one in the common case, checked and walked inline).
inline bool Run(FileRequest* request) {
    return Detail::DispatchOnRootInline(request);
}

}  // namespace

bool Open(const char* path, std::uint32_t mode, Handle** handle) {
    return OpenOnStack(GetStackRoot(), path, mode, handle);
}

bool OpenOnStack(LayerCell* stack, const char* path, std::uint32_t mode, Handle** handle) {
    FileRequest r(SlotOpen);
    r.path = path;
    r.mode = mode;
    if (!Dispatch(stack, &r)) return false;
    if (handle) *handle = r.handle;
    return true;
}

bool Close(Handle* handle) {
    return CloseOnStack(GetStackRoot(), handle);
}

bool CloseOnStack(LayerCell* stack, Handle* handle) {
    FileRequest r(SlotClose);
    r.handle = handle;
    return Dispatch(stack, &r);
}

bool ReadAt(Handle* handle, void* buffer, std::int64_t offset, std::uint32_t* count, std::uint32_t flags) {
    FileRequest r(SlotReadAt);
    r.handle = handle;
    r.buffer = buffer;
    r.offset = offset;
    r.count = count ? *count : 0;
    r.ioFlags = flags;
    if (count) *count = 0;
    if (!Run(&r)) return false;
    if (count) *count = r.count;
    return true;
}

bool Read(Handle* handle, void* buffer, std::uint32_t* count) {
    FileRequest r(SlotRead);
    r.handle = handle;
    r.buffer = buffer;
    r.offset = -1;
    r.count = count ? *count : 0;
    if (count) *count = 0;
    if (!Run(&r)) return false;
    if (count) *count = r.count;
    return true;
}

bool ReadBytesAt(Handle* handle, void* buffer, std::int64_t offset, std::uint32_t n, std::uint32_t flags) {
    std::uint32_t count = n;
    return ReadAt(handle, buffer, offset, &count, flags) && count == n;
}

bool ReadBytes(Handle* handle, void* buffer, std::uint32_t n) {
    std::uint32_t count = n;
    return Read(handle, buffer, &count) && count == n;
}

bool Write(Handle* handle, const void* buffer, std::int64_t offset, std::uint32_t* count,
           std::uint32_t flags) {
    FileRequest r(SlotWrite);
    r.handle = handle;
    r.buffer = const_cast<void*>(buffer);
    r.offset = offset;
    r.count = count ? *count : 0;
    r.ioFlags = flags;
    if (!Run(&r)) return false;
    if (count) *count = r.count;
    return true;
}

bool WriteOnStack(LayerCell* stack, Handle* handle, const void* buffer, std::int64_t offset,
                  std::uint32_t* count) {
    FileRequest r(SlotWrite);
    r.handle = handle;
    r.buffer = const_cast<void*>(buffer);
    r.offset = offset;
    r.count = count ? *count : 0;
    if (!Dispatch(stack, &r)) return false;
    if (count) *count = r.count;
    return true;
}

bool WriteAtCurrent(Handle* handle, const void* buffer, std::uint32_t* count) {
    FileRequest r(SlotWriteAtCurrent);
    r.handle = handle;
    r.buffer = const_cast<void*>(buffer);
    r.offset = -1;
    r.count = count ? *count : 0;
    if (!Run(&r)) return false;
    if (count) *count = r.count;
    return true;
}

bool WriteBytesAt(Handle* handle, const void* buffer, std::int64_t offset, std::uint32_t n,
                  std::uint32_t flags) {
    return Write(handle, buffer, offset, &n, flags);
}

bool WriteBytes(Handle* handle, const void* buffer, std::uint32_t n) {
    return WriteAtCurrent(handle, buffer, &n);
}

bool Flush(Handle* handle) {
    FileRequest r(SlotFlush);
    r.handle = handle;
    return Run(&r);
}

bool GetPosition(Handle* handle, std::int64_t* position) {
    FileRequest r(SlotGetPosition);
    r.handle = handle;
    if (!Run(&r)) return false;
    if (position) *position = r.offset;
    return true;
}

bool SetPosition(Handle* handle, std::int64_t offset, std::int32_t whence) {
    FileRequest r(SlotSetPosition);
    r.handle = handle;
    r.offset = offset;
    r.whence = whence;
    return Run(&r);
}

bool SetEndOfFile(Handle* handle, std::int64_t offset, std::int32_t whence) {
    FileRequest r(SlotSetEndOfFile);
    r.handle = handle;
    r.offset = offset;
    r.whence = whence;
    return Run(&r);
}

bool GetFileInfo(Handle* handle, FileInfo* info) {
    FileRequest r(SlotGetFileInfo);
    r.handle = handle;
    if (!Run(&r) || !r.info) return false;
    if (info) *info = *r.info;
    return true;
}

const FileInfo* GetFileInfoRef(Handle* handle) {
    FileRequest r(SlotGetFileInfo);
    r.handle = handle;
    if (!handle || !Run(&r) || !r.info) return &kZeroInfo;
    return r.info;
}

bool GetFileInfoByPath(const char* path, FileInfo* info) {
    return GetFileInfoOnStack(GetStackRoot(), path, info);
}

bool GetFileInfoOnStack(LayerCell* stack, const char* path, FileInfo* info) {
    FileRequest r(SlotGetFileInfo);
    r.path = path;
    r.info = &r.infoBuffer;
    if (!path || !Dispatch(stack, &r)) return false;
    if (info) *info = *r.info;
    return true;
}

bool SetLastWriteTime(Handle* handle, Timestamp time) {
    FileRequest r(SlotSetFileInfo);
    r.handle = handle;
    r.infoBuffer.lastWriteTime = time;
    r.info = &r.infoBuffer;
    r.infoMask = InfoMaskLastWriteTime;
    return Run(&r);
}

bool SetAttributes(const char* path, std::uint32_t attributes) {
    FileRequest r(SlotSetFileInfo);
    r.path = path;
    r.infoBuffer.attributes = attributes;
    r.info = &r.infoBuffer;
    r.infoMask = InfoMaskAttributes;
    return Run(&r);
}

std::int32_t Exists(const char* path) {
    return ExistsOnStack(GetStackRoot(), path);
}

std::int32_t ExistsOnStack(LayerCell* stack, const char* path) {
    if (!path) return KindNone;
    FileRequest r(SlotExists);
    r.path = path;
    r.info = &r.infoBuffer;
    if (!Dispatch(stack, &r)) return KindNone;
    return r.info->kind;
}

bool IsFile(const char* path) {
    return Exists(path) == KindFile;
}
bool IsDirectory(const char* path) {
    return Exists(path) == KindDirectory;
}

namespace {
std::int32_t KindOnDisk(const char* path) {
    if (!path) return KindNone;
    LayerCell below;
    GetStackBelowStreaming(&below);
    const std::int32_t kind = ExistsOnStack(&below, path);
    ReleaseLayerRef(&below);
    return kind;
}
}  // namespace

bool ExistsOnDisk(const char* path) {
    return KindOnDisk(path) != KindNone;
}

bool IsFileOnDisk(const char* path) {
    return KindOnDisk(path) == KindFile;
}

bool IsDirectoryOnDisk(const char* path) {
    return KindOnDisk(path) == KindDirectory;
}

bool Delete(const char* path) {
    FileRequest r(SlotDelete);
    r.path = path;
    return Run(&r);
}

bool RemoveDirectory(const char* path) {
    FileRequest r(SlotRemoveDirectory);
    r.path = path;
    return Run(&r);
}

bool Move(const char* source, const char* destination) {
    FileRequest r(SlotMove);
    r.path = source;
    r.path2 = destination;
    return Run(&r);
}

bool Copy(const char* source, const char* destination, bool overwrite) {
    FileRequest r(SlotCopy);
    r.path = source;
    r.path2 = destination;
    r.overwrite = overwrite ? 1 : 0;
    return Run(&r);
}

bool CreateDirectory(const char* path, bool recursive, bool clearUmask) {
    FileRequest r(SlotCreateDirectory);
    r.path = path;
    r.recursive = recursive ? 1 : 0;
    r.clearUmask = clearUmask ? 1 : 0;
    return Run(&r);
}

bool CreateDirectoryTree(const char* path, bool recursive) {
    return CreateDirectory(path, recursive, false);
}

bool ProcessDirFast(const char* path, void* context, DirCallback callback, bool noFollowLinks) {
    FileRequest r(SlotProcessDirFast);
    r.path = path;
    r.context = context;
    r.callback = callback;
    r.mode = noFollowLinks ? 1 : 0;
    return Run(&r);
}

bool IsDirectoryEmpty(const char* path) {
    return ProcessDirFast(
        path, nullptr, [](const DirEntry*) { return false; }, true);
}

std::uint64_t GetFreeSpace(const char* path) {
    FileRequest r(SlotGetFreeSpace);
    r.path = path;
    if (!Run(&r)) return 0;
    return static_cast<std::uint64_t>(r.offset);
}

bool SetWorkingDirectory(const char* path) {
    FileRequest r(SlotSetWorkingDirectory);
    r.path = path;
    return Run(&r);
}

bool GetWorkingDirectory(char* buffer, std::int32_t size) {
    if (buffer && size > 0) buffer[0] = '\0';
    FileRequest r(SlotGetWorkingDirectory);
    r.output = buffer;
    r.outputSize = size;
    return Run(&r);
}

bool IsAbsolutePath(const char* path) {
    FileRequest r(SlotIsAbsolutePath);
    r.path = path;
    return Run(&r);
}

std::uint32_t GetRootLength(const char* path) {
    FileRequest r(SlotGetRootLength);
    r.path = path;
    if (!Run(&r)) return 0;
    return static_cast<std::uint32_t>(r.offset);
}

bool MakeAbsolutePath(const char* path, char* buffer, std::int32_t size, bool resolveLinks) {
    FileRequest r(SlotMakeAbsolutePath);
    r.path = path;
    r.output = buffer;
    r.outputSize = size;
    r.resolveLinks = resolveLinks ? 1 : 0;
    return Run(&r);
}

void Touch(LockFile* record) {
    if (record && record->handle) SetLastWriteTime(record->handle, Time::Now());
}

}  // namespace Vexmoor::File
