#include "Shared/OggConverter/OggConverter.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "Packages/Pakvane/SFileWrite.h"

using namespace Vexmoor::Pakvane;

namespace {

constexpr uint64_t kWavLimit = 0xFFFFFFFFull;  // the header's sizes are 32-bit

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One library read's decoded bytes (kept in one growing block, at `offset`) with its link's format.
struct OggPcmChunk {
    int32_t rate;
    int32_t channels;
    size_t offset;
    size_t length;
};

// Writes the 44-byte header into a new archive file on construction, then appends samples.
class WavFileWriter {
public:
    WavFileWriter(SFileHandle file, uint32_t dataSize, uint16_t channels, uint32_t sampleRate)
        : file_(file), dataSize_(dataSize) {
        uint8_t header[kWavHeaderSize];
        WriteWavHeader(header, dataSize, channels, sampleRate);
        started_ = SFileWriteFile(file_, header, kWavHeaderSize);
    }
    bool Started() const { return started_; }
    uint32_t DataSize() const { return dataSize_; }
    bool Write(const void* samples, uint32_t count) { return SFileWriteFile(file_, samples, count); }

private:
    SFileHandle file_;
    uint32_t dataSize_;
    bool started_ = false;
};

// Clears the library state on every way out, once the open succeeded.
struct VorbisFileGuard {
    OggVorbis_File* file = nullptr;
    ~VorbisFileGuard() {
        if (file) ov_clear(file);
    }
};

// vorbisfile leaves a chained stream at its last link after the open; decoding
// starts at the first, or the earlier links would be dropped without a word.
bool RewindChain(OggVorbis_File* file) {
    return ov_streams(file) <= 1 || ov_raw_seek(file, 0) == 0;
}

int ReadPcm(OggVorbis_File* file, uint8_t* buffer, uint32_t size) {
    int section = 0;
    // Little-endian, 16-bit words, signed samples.
    return int(ov_read(file, reinterpret_cast<char*>(buffer), int(size), 0, 2, 1, &section));
}

size_t ArchiveOggRead(void* buffer, size_t size, size_t count, void* source) {
    const uint64_t want = uint64_t(size) * count;
    uint32_t got = 0;
    // A short read at the end reports false but still counts its bytes.
    SFileReadFile(static_cast<SFileHandle>(source), buffer, want > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(want),
                  &got);
    return got;
}

int ArchiveOggSeek(void* source, ogg_int64_t offset, int origin) {
    return int(SFileSetFilePointer(static_cast<SFileHandle>(source), offset, origin));
}

long ArchiveOggTell(void* source) {
    return long(SFileSetFilePointer(static_cast<SFileHandle>(source), 0, 1));
}

}  // namespace

size_t MemoryOggRead(void* buffer, size_t size, size_t count, void* source) {
    auto* s = static_cast<MemoryOggSource*>(source);
    if (size == 0) return 0;
    uint64_t n = s->length - s->position;
    const uint64_t asked = uint64_t(size) * count;
    if (asked < n) n = asked;
    n -= n % size;
    if (n) std::memcpy(buffer, s->data + s->position, n);
    s->position += uint32_t(n);
    return n;
}

int MemoryOggSeek(void* source, int64_t offset, int origin) {
    auto* s = static_cast<MemoryOggSource*>(source);
    // Only the low 32 bits take part, so the sums wrap as the position does.
    const uint32_t low = uint32_t(uint64_t(offset));
    uint32_t next = s->position;
    if (origin == SEEK_SET) {
        next = low;
    } else if (origin == SEEK_CUR) {
        next = s->position + low;
    } else if (origin == SEEK_END) {
        next = s->length + low;
    }
    // Unsigned: a position before the start wraps to beyond the length.
    if (next > s->length) return -1;
    s->position = next;
    return 0;
}

int MemoryOggClose(void*) {
    return 0;
}

long MemoryOggTell(void* source) {
    return long(static_cast<MemoryOggSource*>(source)->position);
}

void WriteWavHeader(uint8_t* d, uint32_t dataSize, uint16_t channels, uint32_t sampleRate) {
    std::memcpy(d, "RIFF", 4);
    PutLe32(d + 4, dataSize + 36);
    std::memcpy(d + 8, "WAVE", 4);
    std::memcpy(d + 12, "fmt ", 4);
    PutLe32(d + 16, 16);
    PutLe16(d + 20, 1);
    PutLe16(d + 22, channels);
    PutLe32(d + 24, sampleRate);
    PutLe32(d + 28, sampleRate * channels * 2u);
    PutLe16(d + 32, uint16_t(channels * 2));
    PutLe16(d + 34, 16);
    std::memcpy(d + 36, "data", 4);
    PutLe32(d + 40, dataSize);
}

OggDecodeResult DecodeOggVorbisToWavDetailed(const uint8_t* data, uint32_t length,
                                             std::vector<uint8_t>& output) {
    MemoryOggSource source{data, data ? length : 0, 0};
    ov_callbacks callbacks{MemoryOggRead, MemoryOggSeek, MemoryOggClose, MemoryOggTell};
    OggVorbis_File file;
    const int opened = ov_open_callbacks(&source, &file, nullptr, 0, callbacks);
    if (opened != 0) return {OggFailure::Open, opened, 0};
    VorbisFileGuard guard{&file};
    if (!RewindChain(&file)) return {OggFailure::Read, OV_EREAD, 0};

    // A stream that declares more samples than the header can count is refused
    // before decoding; the running count below catches one that declares too few.
    uint64_t declared = 0;
    for (long link = 0; link < ov_streams(&file); ++link) {
        const vorbis_info* info = ov_info(&file, int(link));
        const ogg_int64_t samples = ov_pcm_total(&file, int(link));
        if (info && samples > 0 && info->channels > 0)
            declared += uint64_t(samples) * uint64_t(info->channels) * 2;
        if (declared + kWavHeaderSize > kWavLimit) return {OggFailure::TooLarge, 0, 0};
    }

    // The samples are decoded once, straight after the header's place; the stream's own count
    // sizes the buffer when it can be had (it is within the cap, checked above), so a long stream
    // is not held a second time by growth or by a copy into the output.
    std::vector<uint8_t> wav(kWavHeaderSize, 0);
    try {
        wav.reserve(size_t(declared) + kWavHeaderSize);
    } catch (const std::bad_alloc&) {
        // Only a hint: decoding still needs the real bytes, and grows for them.
    }
    std::vector<OggPcmChunk> runs;
    int32_t maxRate = 0;
    int32_t maxChannels = 0;
    uint8_t buffer[kOggMemoryReadSize];
    for (;;) {
        const vorbis_info* info = ov_info(&file, -1);
        if (!info) return {OggFailure::NoInfo, 0, 0};
        if (info->channels != 1 && info->channels != 2) return {OggFailure::Channels, info->channels, 0};
        const int32_t rate = int32_t(info->rate);
        if (rate > maxRate) maxRate = rate;
        if (info->channels > maxChannels) maxChannels = info->channels;
        const int n = ReadPcm(&file, buffer, sizeof buffer);
        if (n < 0) return {OggFailure::Read, n, 0};
        if (n == 0) break;
        const size_t decoded = wav.size() - kWavHeaderSize;
        if (uint64_t(wav.size()) + uint64_t(n) > kWavLimit) return {OggFailure::TooLarge, 0, 0};
        if (!runs.empty() && runs.back().rate == rate && runs.back().channels == info->channels) {
            runs.back().length += size_t(n);
        } else {
            runs.push_back({rate, info->channels, decoded, size_t(n)});
        }
        wav.insert(wav.end(), buffer, buffer + n);
    }

    const uint32_t total = uint32_t(wav.size() - kWavHeaderSize);
    WriteWavHeader(wav.data(), total, uint16_t(maxChannels), uint32_t(maxRate));
    for (const OggPcmChunk& run : runs) {
        if (run.rate != maxRate || run.channels != maxChannels) {
            // The header and the samples before the first run of another format; zeros after.
            std::fill(wav.begin() + std::ptrdiff_t(kWavHeaderSize + run.offset), wav.end(), uint8_t(0));
            output.swap(wav);
            if (run.rate != maxRate) return {OggFailure::RateNotConstant, run.rate, maxRate};
            return {OggFailure::ChannelsNotConstant, run.channels, maxChannels};
        }
    }
    output.swap(wav);
    return {};
}

bool DecodeOggVorbisToWav(const uint8_t* data, uint32_t length, std::vector<uint8_t>& output) {
    return DecodeOggVorbisToWavDetailed(data, length, output).Ok();
}

bool DecodeOggVorbisFileToArchive(SFileHandle source, uint64_t destination, const char* path,
                                  const std::function<bool()>& keepGoing, uint32_t readSize) {
    if (!source || !path || readSize == 0) return false;
    // No close callback: the caller closes the source.
    ov_callbacks callbacks{ArchiveOggRead, ArchiveOggSeek, nullptr, ArchiveOggTell};
    OggVorbis_File file;
    if (ov_open_callbacks(source, &file, nullptr, 0, callbacks) != 0) return false;
    VorbisFileGuard guard{&file};

    // The header is written before decoding, so every link must match the first.
    const vorbis_info* first = ov_info(&file, -1);
    if (!first || (first->channels != 1 && first->channels != 2)) return false;
    const long links = ov_streams(&file);
    for (long i = 0; i < links; ++i) {
        const vorbis_info* link = ov_info(&file, int(i));
        if (!link || link->channels != first->channels || link->rate != first->rate) return false;
    }
    const ogg_int64_t samples = ov_pcm_total(&file, -1);
    if (samples < 0 || !RewindChain(&file)) return false;
    const uint64_t dataSize64 = uint64_t(samples) * uint64_t(first->channels) * 2;
    if (dataSize64 + kWavHeaderSize > kWavLimit) return false;
    const uint32_t dataSize = uint32_t(dataSize64);

    SFileHandle target = nullptr;
    if (!SFileCreateFile(destination, path, dataSize + kWavHeaderSize, 0, &target)) return false;
    WavFileWriter writer(target, dataSize, uint16_t(first->channels), uint32_t(first->rate));
    bool ok = writer.Started();

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[readSize]);
    uint64_t written = 0;
    int last = 0;
    while (ok) {
        last = ReadPcm(&file, buffer.get(), readSize);
        if (last <= 0) break;
        // More samples than the stream declared would overrun the sized file.
        if (written + uint64_t(last) > writer.DataSize()) {
            ok = false;
            break;
        }
        ok = writer.Write(buffer.get(), uint32_t(last));
        written += uint32_t(last);
        if (ok && keepGoing && !keepGoing()) ok = false;
    }
    ok = ok && last == 0 && written == dataSize;
    SFileCloseFile(target);
    if (!ok) SFileDeleteFile(destination, path, 0);
    return ok;
}
