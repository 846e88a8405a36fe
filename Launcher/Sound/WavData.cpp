/*
 * Turns WAV images into sound headers and keeps them by name for the player. LoadWav looks in the
 * cache, then reads the named file or resource or has ConvertOggResource decode the Ogg one, and
 * passes the image to ParseWav. Headers point into images held in g_images, so both live until
 * ClearWavCache drops them together. One mutex guards the two containers, but reading, decoding
 * and parsing run outside it.
 */
#include "Launcher/Sound/WavData.h"

#include <QFile>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Shared/OggConverter/OggConverter.h"

namespace Carbon = Vexmoor::Platform::Carbon;

namespace Sound {

namespace {

uint32_t Read32(const uint8_t* p) {
    // The casts come before the shifts because a top byte of 0x80 or more, shifted as int, would
    // reach the sign bit. The bytes 40 1F 00 00 give 0x1F40, which is 8000.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Finds a chunk from `at`; gives its data offset and size.
bool FindChunk(const uint8_t* data, size_t size, size_t at, const char* id, size_t* offset,
               uint32_t* length) {
    // Bounds are checked by subtracting from the size, not by adding to the offset, so a huge
    // claimed length cannot wrap around. `at <= size` has to come first or the subtraction itself
    // would wrap.
    while (at <= size && size - at >= 8) {
        const uint32_t chunkSize = Read32(data + at + 4);
        if (chunkSize > size - at - 8) return false;
        if (std::memcmp(data + at, id, 4) == 0) {
            *offset = at + 8;
            *length = chunkSize;
            return true;
        }
        at += size_t(chunkSize) + 8;
    }
    return false;
}

std::string Key(const std::string& name) {
    std::string key = name;
    // The cast matters for non-ASCII bytes: toupper is undefined for negative values.
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::mutex g_mutex;
std::map<std::string, std::unique_ptr<Carbon::SoundHeader>> g_cache;  // null: could not be loaded
// A deque, because push_back leaves the addresses of its elements alone; callers hold pointers to
// these vectors while other threads add more.
std::deque<std::vector<uint8_t>> g_images;                            // every image a header points into
std::atomic<int> g_conversions{0};

bool ReadAll(const QString& name, std::vector<uint8_t>* out) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    out->assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool ParseWav(const uint8_t* data, size_t size, Carbon::SoundHeader* header) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    size_t fmt = 0, samples = 0;
    uint32_t fmtSize = 0, dataSize = 0;
    size_t at = 12;
    for (;;) {
        if (!FindChunk(data, size, at, "fmt ", &fmt, &fmtSize)) return false;
        // The fields read below reach up to byte 15, so a shorter format chunk is stepped over and
        // the search goes on behind it.
        if (fmtSize >= 16) break;
        at = fmt + fmtSize;
    }
    if (!FindChunk(data, size, fmt + fmtSize, "data", &samples, &dataSize)) return false;
    const uint16_t channels = Read16(data + fmt + 2);
    const uint32_t rate = Read32(data + fmt + 4);
    const uint16_t bits = Read16(data + fmt + 14);
    // Sizes that divide by zero or that the output's 16.16 rate cannot carry are no sound.
    if (channels == 0 || bits < 8 || rate == 0 || rate > 0xFFFF) return false;
    *header = Carbon::SoundHeader();
    header->samplePtr = data + samples;
    header->numChannels = channels;
    header->sampleRate = rate << 16;
    // The check above keeps both divisors at 1 or more. An incomplete last frame is dropped.
    header->numFrames = dataSize / channels / (bits / 8);
    if (bits == 16) {
        header->encoding = Carbon::kCmpSH;
        header->format = Carbon::kSowtFormat;
        header->sampleSize = 16;
    } else {
        header->encoding = Carbon::kExtSH;
        header->sampleSize = 8;
    }
    return true;
}

// The extension is found in an upper-cased copy but cut from the original, which keeps the case of
// the rest: ":Hover.wav" is cut at 6 and becomes ":Hover.ogg". The result is not null even on
// failure, just empty.
const std::vector<uint8_t>* ConvertOggResource(const std::string& name) {
    std::string lower = Key(name);
    const size_t cut = lower.rfind(".WAV");
    const std::string oggName = name.substr(0, cut == std::string::npos ? name.size() : cut) + ".ogg";
    std::vector<uint8_t> ogg, wav;
    if (ReadAll(QString::fromStdString(oggName), &ogg) && !ogg.empty()) {
        ++g_conversions;
        if (!::ConvertOggToWav(ogg.data(), uint32_t(ogg.size()), wav)) wav.clear();
    }
    std::lock_guard lock(g_mutex);
    g_images.push_back(std::move(wav));
    return &g_images.back();
}

int OggConversions() {
    return g_conversions.load();
}

const Carbon::SoundHeader* LoadWav(const std::string& name) {
    const std::string key = Key(name);
    {
        std::lock_guard lock(g_mutex);
        auto it = g_cache.find(key);
        if (it != g_cache.end()) return it->second.get();
    }
    const std::vector<uint8_t>* image = nullptr;
    const QString qname = QString::fromStdString(name);
    if (QFile::exists(qname)) {
        std::vector<uint8_t> bytes;
        ReadAll(qname, &bytes);
        std::lock_guard lock(g_mutex);
        g_images.push_back(std::move(bytes));
        image = &g_images.back();
    } else {
        image = ConvertOggResource(name);
    }
    auto header = std::make_unique<Carbon::SoundHeader>();
    if (!ParseWav(image->data(), image->size(), header.get())) header.reset();
    std::lock_guard lock(g_mutex);
    // Two threads may have loaded the same name at once. emplace keeps the first header, and both
    // callers get that one; the second image merely stays in g_images.
    auto [it, inserted] = g_cache.emplace(key, std::move(header));
    return it->second.get();
}

// Pointers given out earlier dangle after this, so nothing may still play from them. The
// conversion count is kept.
void ClearWavCache() {
    std::lock_guard lock(g_mutex);
    g_cache.clear();
    g_images.clear();
}

}  // namespace Sound
