// File-operation hooks that route reads, writes and closes of streamed files to their storage. A
// file is streamed when its handle's extension carries a non-zero identifier; its extension's owner
// is then its StreamedFileRecord. Anything else is passed down the stack unchanged.
#pragma once

#include "System/File/FileStack.h"

namespace FileStack_Streaming {

// Read and ReadAt: fetch the range through the entry's storage, what is missing included;
// request->count gets the bytes read. A read at the current position (offset -1) starts at the
// streamed-file record's position and moves it past the bytes read.
bool Read(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);
// The current position of a streamed file (whence 0 start, 1 current, other: end of file); a
// position before the start is refused.
bool SetPosition(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);
bool GetPosition(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);
// Write: into the storage (which marks the range local), or only marks it local when written data
// counts as present. False while streaming is off or the file has no storage.
bool Write(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);
// Close: flushes when asked to, drops one open of the streamed-file record (the last one releases
// its entry and frees it), then closes the handle below.
bool Close(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);
// For operations streamed files handle like plain ones: binds to the entry and lets go at once.
bool Touch(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);

}  // namespace FileStack_Streaming
