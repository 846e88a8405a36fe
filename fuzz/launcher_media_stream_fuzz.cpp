// The launcher's Ogg media stream on arbitrary bytes (an external resource file brings Ogg media):
// open, then decode a few seconds of audio and the video that follows it. Sizes from the file
// (rates, frame sizes) must be bounded before anything is allocated for them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Launcher/Sound/MediaStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::CreateFromData(bytes));
    if (!stream) return 0;
    if (stream->HasAudio()) {
        const size_t half = size_t(stream->SampleRate()) * size_t(stream->Channels()) * 2;
        std::vector<uint8_t> buffer(half);
        uint64_t decoded = 0;
        for (int round = 0; round < 4; ++round) {
            stream->DecodeAudio(half, decoded);
            const size_t real = std::min(stream->LastDecode(), half);
            stream->TakePcm(buffer.data(), half);
            decoded += real;
            if (real < half) break;
        }
    }
    if (stream->HasVideo()) {
        const uint32_t* frame = stream->GetFrameBuffer();
        volatile uint32_t sink = frame[0] ^ frame[size_t(stream->GetWidth()) * stream->GetHeight() - 1];
        (void)sink;
    }
    return 0;
}
