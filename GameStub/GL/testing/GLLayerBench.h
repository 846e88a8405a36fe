#pragma once

// A registry of the 218 commands with a worker that is never started, set as the layer's worker
// for the bench's life: whatever the layer records stays in the queue for GLTakeRecords.

#include "GameStub/GL/GLObject.h"
#include "GameStub/GL/GLRendererInfo.h"
#include "GameStub/GL/testing/GLRecordReader.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"

struct GLRecordingBench {
    GLRecordingBench() { GLLayerUseWorker(worker); }
    ~GLRecordingBench() {
        Take();
        GLLayerUseWorker(GLWorker::Global());
    }
    // The records so far. Client memory whose deletion they carry is freed, as the worker would.
    std::vector<GLDecodedRecord> Take() {
        std::vector<GLDecodedRecord> records = GLTakeRecords(worker);
        for (GLDecodedRecord const& r : records)
            if (r.name == "glClientStorageBufferDeleteMemory") delete[] r.At<uint8_t*>(0);
        return records;
    }
    std::vector<std::string> Lines() { return GLLines(Take()); }

    GLCommandRegistry registry;
    bool registered = (RegisterCommands(registry), true);
    GLWorker worker{registry};
};

// A renderer record as a plain modern renderer fills it: shadow comparison and four colour
// attachments, no vendor rules.
inline GLRendererInfo GLPlainTestRenderer() {
    GLRendererInfo renderer;
    renderer.capabilities.shadowComparison = true;
    renderer.maxColourAttachments = 4;
    return renderer;
}
