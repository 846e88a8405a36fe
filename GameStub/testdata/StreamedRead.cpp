/*
 * Starts the streaming layer for a single read, copies one whole archive file into a string, and
 * shuts the layer down again.
 */
#include "GameStub/testdata/StreamedRead.h"

#include <cstdint>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace GameStub::Testing {

// `failure` is written only on failure, so a caller that tests it must pass it in empty.
std::string ReadStreamed(const std::string& install, const std::string& name, std::string* failure) {
    namespace P = Vexmoor::Pakvane;
    // 64 << 20 is 67108864, so an accepted size fits the uint32_t the read takes.
    constexpr int64_t kLargest = 64 << 20;  // far above any file the tests stream
    if (!Vexmoor::Streaming::InitializeStreaming((install + "/game.mfil").c_str(), install.c_str(), nullptr,
                                                 nullptr)) {
        *failure = "the streaming layer did not start on " + install + "/game.mfil";
        return {};
    }
    std::string bytes;
    // Zero and null mark what was never opened, for the closing steps below.
    uint64_t archive = 0;
    P::SFileHandle file = nullptr;
    if (!P::SFileOpenArchive((install + "/game/base.PKV").c_str(), 0, 0, &archive)) {
        *failure = "the archive does not open";
    } else if (P::SFileOpenFileEx(archive, name.c_str(), nullptr, 0, &file, nullptr, -1) != 1) {
        *failure = name + " does not open";
    } else if (const int64_t size = P::SFileGetFileSize(file); size <= 0 || size >= kLargest) {
        *failure = name + " has no size to read";
    } else {
        bytes.assign(size_t(size), '\0');
        uint32_t got = 0;
        if (!P::SFileReadFile(file, bytes.data(), uint32_t(bytes.size()), &got) || got != bytes.size()) {
            *failure = name + " does not read";
            // A short read would otherwise return a tail of zero bytes.
            bytes.clear();
        }
    }
    // Every branch above ends here: file first, then its archive, then the layer.
    if (file) P::SFileCloseFile(file);
    if (archive) P::SFileCloseArchive(archive);
    Vexmoor::Streaming::ShutdownStreaming();
    return bytes;
}

}  // namespace GameStub::Testing
