// Streamed fetch of archived files, every level of a delta chain included:
// the stored bytes of the file are made local, and when the file is a delta
// the same name in the next-lower archive follows, down to the plain file at
// the bottom of the chain. Either waited for, or left running with a
// completion that learns the outcome once the last level has arrived.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/RequestQueue.h"
#include "System/File/FileTypes.h"
#include "System/Lock/CompletionCallback.h"

namespace Vexmoor::Streaming {

// Where the stored bytes of one archived file lie in its archive's streamed data file.
struct StreamedFileRequest {
    uint64_t archive = 0;              // the archive the file was found in
    File::Handle* dataFile = nullptr;  // that archive's host file (a streaming handle when streamed)
    uint64_t offset = 0;               // of the stored bytes in the host file
    uint64_t length = 0;               // stored length
    uint8_t md5[16] = {};              // content digest of the file
    bool delta = false;                // stored as a delta of the next-lower archive
};

// Name resolution into the request: in `archive` (0: every open archive)
// with the expected digest (null: any) and the lookup flags (0x1000: only
// the archives after `archive`). The request then names the archive where
// the file was found.
bool ResolveStreamedFileRequest(uint64_t archive, const char* name, const uint8_t* expectedMd5,
                                uint32_t flags, StreamedFileRequest* request);
// The bytes to make local for a request: its stored length with the
// per-chunk digests of its archive.
int64_t StreamedRange(const StreamedFileRequest& request);

// 0: the request is no delta. 1: the request now describes the next-lower
// level. 2: the chain cannot be followed.
int FollowDeltaChain(StreamedFileRequest* request, const char* name);

// Synchronous: every level made local in turn (false on a failed fetch or a
// chain that cannot be followed; a status code 1 from a waiter that gave up
// ends the walk with its result). Asynchronous: the fetch of the first level
// is started with a DeltaCompletionCallback; the caller's callback (may be
// null) runs once, after the last level.
bool FetchArchiveFileData(bool synchronous, const StreamedFileRequest& request, const char* name,
                          RangeResult* status, CompletionCallback* callback, int32_t priority);

// Entry points: an open archived file, a file of the named open archive, a
// file of any open archive. A file whose archive is not streamed, or that
// stores nothing, succeeds at once (a given callback runs at once).
bool StreamOpenFileData(Pakvane::SFileHandle file, bool synchronous, RangeResult* status,
                        CompletionCallback* callback, int32_t priority);
bool StreamFileData(const char* name, const char* archiveName, bool synchronous, RangeResult* status,
                    CompletionCallback* callback, int32_t priority);
bool StreamFileDataAnyArchive(const char* name, bool synchronous, RangeResult* status,
                              CompletionCallback* callback, int32_t priority);

// One level of an asynchronous chain fetch. When its range request goes it
// hands its outcome to the caller's callback and either starts the next
// level (handing the caller's callback on) or releases the caller's callback.
class DeltaCompletionCallback : public CompletionCallback {
public:
    DeltaCompletionCallback(const StreamedFileRequest& request, std::string name, CompletionCallback* caller,
                            int32_t priority, int level);
    ~DeltaCompletionCallback() override;

protected:
    void Run() override;

private:
    StreamedFileRequest request_;
    std::string name_;
    CompletionCallback* caller_;  // one reference held, handed on to the next level
    int32_t priority_;
    int level_;  // 0 for the newest file
};

// Loads the archive's "(patch_metadata)" text once (under the archive's
// lock); true when it is loaded.
bool LoadPatchMetadata(uint64_t archive);
// The loaded text, whole; false when the archive has none.
bool GetPatchMetadata(uint64_t archive, std::string* text);

}  // namespace Vexmoor::Streaming
