#pragma once

// A registry of the 218 commands with a worker that is never started, set as the layer's worker
// for the bench's life: whatever the layer records stays in the queue for GLTakeRecords.

#include "GameStub/GL/GLObject.h"
#include "GameStub/GL/testing/GLRecordReader.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"

struct GLRecordingBench {
    GLRecordingBench() { GLLayerUseWorker(worker); }
    ~GLRecordingBench() { GLLayerUseWorker(GLWorker::Global()); }
    std::vector<GLDecodedRecord> Take() { return GLTakeRecords(worker); }
    std::vector<std::string> Lines() { return GLLines(Take()); }

    GLCommandRegistry registry;
    bool registered = (RegisterCommands(registry), true);
    GLWorker worker{registry};
};
