/*
 * Tracks one request for a byte range, from the first check of whether the range is local to the
 * final callback. The state is set before the event is signalled, so a waiter that wakes finds the
 * new state.
 */
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Streaming {

DataRequest::DataRequest(int32_t identifier, int64_t offsetIn, int64_t sizeIn)
    : binding(identifier, true), offset(offsetIn), size(sizeIn) {
    if (!binding.entry)
        state = kNoEntry;
    else if (!binding.entry->storage)
        state = kMustFetch;
    else
        state = binding.entry->storage->IsRangeLocal(offset, size) ? kLocal : kMustFetch;
}

DataRequest::~DataRequest() {
    // Runs while the binding is still held; it reports success only for kLocal.
    if (completion) completion(completionContext, state.load() == kLocal);
    event.Close();
    binding.Release();
}

int32_t DataRequest::Wait(DataRequest* request, uint32_t milliseconds) {
    // A timeout gives 0 rather than the current state.
    return request->event.WaitTimeout(milliseconds) ? request->state.load() : 0;
}

void DataRequest::Abort(DataRequest* request) {
    request->aborted = true;
    request->state = kAborted;
    request->event.Set();
}

void DataRequest::Complete(int32_t newState) {
    state = newState;
    event.Set();
}

}  // namespace Vexmoor::Streaming
