// Ogg Vorbis to WAV: decodes a stream with vorbisfile and writes a canonical
// 44-byte RIFF/WAVE header followed by interleaved 16-bit little-endian
// samples. Streams are outside input: every failure is reported, and a stream
// whose WAV image would not fit the header's 32-bit sizes is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Packages/Pakvane/SFile.h"

inline constexpr uint32_t kWavHeaderSize = 44;
// Bytes asked of the decoder per read in the memory variants.
inline constexpr uint32_t kOggMemoryReadSize = 8192;

// Why a memory conversion failed; `value` and `other` carry the numbers its
// message names (the library's result, the channel count, chunk:header).
enum class OggFailure {
    None,
    Open,                 // value: ov_open_callbacks result
    NoInfo,               // ov_info gave nothing
    Channels,             // value: channel count other than 1 or 2
    Read,                 // value: ov_read result
    RateNotConstant,      // value: chunk's rate, other: header's rate
    ChannelsNotConstant,  // value: chunk's channels, other: header's channels
    TooLarge,             // the WAV image would reach 4 GiB
};

struct OggDecodeResult {
    OggFailure failure = OggFailure::None;
    int32_t value = 0;
    int32_t other = 0;
    bool Ok() const { return failure == OggFailure::None; }
};

// The in-memory data source handed to vorbisfile. The caller owns the bytes.
struct MemoryOggSource {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t position = 0;
};

// The memory source's callbacks, in vorbisfile's shapes (the source is the datasource).
size_t MemoryOggRead(void* buffer, size_t size, size_t count, void* source);
// Origins 0 set, 1 current, 2 end; a position past the length (or before 0) gives -1.
int MemoryOggSeek(void* source, int64_t offset, int origin);
int MemoryOggClose(void* source);
long MemoryOggTell(void* source);

// Writes the 44-byte header for dataSize sample bytes at destination.
void WriteWavHeader(uint8_t* destination, uint32_t dataSize, uint16_t channels, uint32_t sampleRate);

// Decodes the whole stream into output (44-byte header plus samples). Failures
// before the end of the stream leave output untouched; a rate or channel count
// that differs between links leaves the header and the samples before it.
OggDecodeResult DecodeOggVorbisToWavDetailed(const uint8_t* data, uint32_t length,
                                             std::vector<uint8_t>& output);
// The same, true on success.
bool DecodeOggVorbisToWav(const uint8_t* data, uint32_t length, std::vector<uint8_t>& output);

// The launcher's sound player's name for the same conversion.
inline bool ConvertOggToWav(const uint8_t* data, uint32_t length, std::vector<uint8_t>& output) {
    return DecodeOggVorbisToWav(data, length, output);
}

// Streams an archive file's Ogg data into a new file `path` of destination,
// reading readSize bytes at a time; keepGoing (may be empty) is asked after each
// read and false stops the conversion. Every link must share the first link's
// rate and 1 or 2 channels. On any failure the new file is deleted again.
bool DecodeOggVorbisFileToArchive(Vexmoor::Pakvane::SFileHandle source, uint64_t destination,
                                  const char* path, const std::function<bool()>& keepGoing,
                                  uint32_t readSize);
