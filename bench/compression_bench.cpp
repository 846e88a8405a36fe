// Sector compression: the dispatcher against the raw codec on the same
// sectors, in the same run. At exit prints ours/raw throughput per codec
// (the goal is at least 0.90 for decoding).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma/LzmaDec.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Packages/Pakvane/Compression/SComp.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSectorSize = 4096;
constexpr int kSectors = 64;

// Text-like sectors with some variety between them.
std::vector<Bytes> MakeSectors() {
    static const char* kWords[] = {"archive ", "sector ",  "table ", "hash ", "block ",    "stream ",
                                   "patch ",   "install ", "game ",  "data ", "compress ", "0123 "};
    std::vector<Bytes> sectors;
    uint32_t seed = 1;
    for (int s = 0; s < kSectors; ++s) {
        Bytes sector;
        while (sector.size() < kSectorSize) {
            seed = seed * 1103515245u + 12345u;
            const char* w = kWords[(seed >> 16) % 12];
            sector.insert(sector.end(), w, w + std::strlen(w));
            if ((seed >> 8) % 7 == 0) sector.push_back(static_cast<uint8_t>(seed >> 24));
        }
        sector.resize(kSectorSize);
        sectors.push_back(std::move(sector));
    }
    return sectors;
}

const std::vector<Bytes>& Sectors() {
    static const std::vector<Bytes> sectors = MakeSectors();
    return sectors;
}

// The stored form of each sector with one type, type byte first.
const std::vector<Bytes>& Stored(uint8_t type) {
    static std::map<uint8_t, std::vector<Bytes>> cache;
    auto& stored = cache[type];
    if (stored.empty()) {
        const uint16_t entry = System_SComp::MakeCompressionEntry(type, 0);
        for (const auto& sector : Sectors()) {
            Bytes out(sector.size());
            uint32_t length = kSectorSize;
            System_SComp::Compress(out.data(), &length, nullptr, sector.data(), kSectorSize, 1, &entry);
            if (length >= kSectorSize || out[0] != type) std::abort();
            out.resize(length);
            stored.push_back(std::move(out));
        }
    }
    return stored;
}

// Throughput per benchmark name, for the ratio printed at exit.
struct Ratios {
    std::map<std::string, double> bytesPerSecond;
    ~Ratios() {
        for (const auto& [name, rate] : bytesPerSecond) {
            const auto ours = name.find("/ours");
            if (ours == std::string::npos) continue;
            const std::string base = name.substr(0, ours);
            const auto raw = bytesPerSecond.find(base + "/raw");
            if (raw != bytesPerSecond.end() && raw->second > 0) {
                std::printf("%-24s ours/raw = %.2f\n", base.c_str(), rate / raw->second);
            }
        }
    }
} gRatios;

template <typename Fn>
void Measure(benchmark::State& state, const char* name, Fn&& runOnce) {
    int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bytes += runOnce();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(bytes);
    if (seconds > 0) gRatios.bytesPerSecond[name] = static_cast<double>(bytes) / seconds;
}

void* HeapAlloc(void*, size_t size) {
    return std::malloc(size);
}
void HeapFree(void*, void* p) {
    std::free(p);
}
ISzAlloc gHeap = {&HeapAlloc, &HeapFree};

// Decoding ------------------------------------------------------------------

int64_t DecodeOurs(uint8_t type) {
    Bytes out(kSectorSize);
    for (const auto& s : Stored(type)) {
        uint32_t length = kSectorSize;
        if (!System_SComp::Decompress(out.data(), &length, s.data(), static_cast<uint32_t>(s.size())))
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    return int64_t{kSectors} * kSectorSize;
}

void BM_DecodeZlibOurs(benchmark::State& state) {
    Measure(state, "decode zlib/ours", [] { return DecodeOurs(System_SComp::kTypeZlib); });
}
void BM_DecodeZlibRaw(benchmark::State& state) {
    Measure(state, "decode zlib/raw", [] {
        Bytes out(kSectorSize);
        for (const auto& s : Stored(System_SComp::kTypeZlib)) {
            uLongf length = kSectorSize;
            if (uncompress(out.data(), &length, s.data() + 1, s.size() - 1) != Z_OK) std::abort();
            benchmark::DoNotOptimize(out.data());
        }
        return int64_t{kSectors} * kSectorSize;
    });
}

void BM_DecodeBZip2Ours(benchmark::State& state) {
    Measure(state, "decode bzip2/ours", [] { return DecodeOurs(System_SComp::kTypeBZip2); });
}
void BM_DecodeBZip2Raw(benchmark::State& state) {
    Measure(state, "decode bzip2/raw", [] {
        Bytes out(kSectorSize);
        for (const auto& s : Stored(System_SComp::kTypeBZip2)) {
            unsigned int length = kSectorSize;
            if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                           reinterpret_cast<char*>(const_cast<uint8_t*>(s.data() + 1)),
                                           static_cast<unsigned int>(s.size() - 1), 0, 0) != BZ_OK) {
                std::abort();
            }
            benchmark::DoNotOptimize(out.data());
        }
        return int64_t{kSectors} * kSectorSize;
    });
}

void BM_DecodeLzmaOurs(benchmark::State& state) {
    Measure(state, "decode lzma/ours", [] { return DecodeOurs(System_SComp::kTypeLzma); });
}
void BM_DecodeLzmaRaw(benchmark::State& state) {
    Measure(state, "decode lzma/raw", [] {
        Bytes out(kSectorSize);
        for (const auto& s : Stored(System_SComp::kTypeLzma)) {
            SizeT length = kSectorSize;
            SizeT inLength = s.size() - 14;
            ELzmaStatus status;
            if (LzmaDecode(out.data(), &length, s.data() + 14, &inLength, s.data() + 1, 5, LZMA_FINISH_END,
                           &status, &gHeap) != SZ_OK) {
                std::abort();
            }
            benchmark::DoNotOptimize(out.data());
        }
        return int64_t{kSectors} * kSectorSize;
    });
}

// Encoding ------------------------------------------------------------------

int64_t EncodeOurs(uint8_t type) {
    Bytes out(kSectorSize);
    const uint16_t entry = System_SComp::MakeCompressionEntry(type, 0);
    for (const auto& sector : Sectors()) {
        uint32_t length = kSectorSize;
        System_SComp::Compress(out.data(), &length, nullptr, sector.data(), kSectorSize, 1, &entry);
        benchmark::DoNotOptimize(out.data());
    }
    return int64_t{kSectors} * kSectorSize;
}

void BM_EncodeZlibOurs(benchmark::State& state) {
    Measure(state, "encode zlib/ours", [] { return EncodeOurs(System_SComp::kTypeZlib); });
}
void BM_EncodeZlibRaw(benchmark::State& state) {
    Measure(state, "encode zlib/raw", [] {
        Bytes out(compressBound(kSectorSize));
        for (const auto& sector : Sectors()) {
            uLongf length = out.size();
            compress2(out.data(), &length, sector.data(), kSectorSize, Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out.data());
        }
        return int64_t{kSectors} * kSectorSize;
    });
}

void BM_EncodeBZip2Ours(benchmark::State& state) {
    Measure(state, "encode bzip2/ours", [] { return EncodeOurs(System_SComp::kTypeBZip2); });
}
void BM_EncodeBZip2Raw(benchmark::State& state) {
    Measure(state, "encode bzip2/raw", [] {
        Bytes out(kSectorSize + 1024);
        for (const auto& sector : Sectors()) {
            unsigned int length = static_cast<unsigned int>(out.size());
            BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                     reinterpret_cast<char*>(const_cast<uint8_t*>(sector.data())),
                                     kSectorSize, 9, 0, 0);
            benchmark::DoNotOptimize(out.data());
        }
        return int64_t{kSectors} * kSectorSize;
    });
}

}  // namespace

BENCHMARK(BM_DecodeZlibOurs);
BENCHMARK(BM_DecodeZlibRaw);
BENCHMARK(BM_DecodeBZip2Ours);
BENCHMARK(BM_DecodeBZip2Raw);
BENCHMARK(BM_DecodeLzmaOurs);
BENCHMARK(BM_DecodeLzmaRaw);
BENCHMARK(BM_EncodeZlibOurs);
BENCHMARK(BM_EncodeZlibRaw);
BENCHMARK(BM_EncodeBZip2Ours);
BENCHMARK(BM_EncodeBZip2Raw);
