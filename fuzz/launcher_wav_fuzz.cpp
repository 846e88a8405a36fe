// The sound player's WAV chunk walk on arbitrary bytes: a header it accepts must point at sample
// bytes inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Launcher/Sound/WavData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Vexmoor::Platform::Carbon::SoundHeader header;
    if (!Sound::ParseWav(data, size, &header)) return 0;
    const size_t bytes = size_t(header.numFrames) * header.numChannels * (header.sampleSize / 8);
    // A size the walk let through that does not fit the image.
    if (header.samplePtr < data || header.samplePtr + bytes > data + size) std::abort();
    return 0;
}
