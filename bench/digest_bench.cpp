// MD5 and SHA-1 of the core against OpenSSL's libcrypto on the same buffers,
// and the core's Adler-32 and CRC-32 against zlib's, side by side in each
// iteration. The baselines use libcrypto as a careful caller does: the
// algorithm fetched once, one-shot digests through EVP_Digest, streamed ones
// on a reused context. "of_baseline" is ours/baseline throughput (goal 0.95).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <vector>

#include "Packages/Util/Patch/PatchSupport.h"
#include "SideBySide.h"
#include "System/Hash/MD5.h"
#include "System/Hash/SHA1.h"
#include "System/Storage/WriteVerify.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Measures the project's digests and checksums against library versions on identical input. Each
// benchmark hands Compare a pair of callables; Compare gets the input from Buffer, chooses the
// number of calls and lets RunSideBySide drive the loop and time both sides. Buffers are made once
// for each size and kept in a map, whose elements don't move, so the returned references stay
// valid as other sizes are added. The generator restarts from the same nonzero seed each time, as
// a zero state would yield only zeros.
const Bytes& Buffer(size_t size) {
    static std::map<size_t, Bytes> buffers;
    auto& b = buffers[size];
    if (b.empty()) {
        b.resize(size);
        uint32_t x = 2463534242u;
        for (auto& byte : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = uint8_t(x);
        }
    }
    return b;
}

// Calls per round: about 64 KiB of input, at least one call.
int CallsFor(size_t size) {
    // 64 bytes give 1024 calls and 4 KiB gives 16; for 1 MiB the division yields 0 and the maximum
    // raises it to 1. The size must not be zero.
    return int(std::max<size_t>(1, (64u << 10) / size));
}

template <typename Ours, typename Baseline>
void Compare(benchmark::State& state, Ours&& ours, Baseline&& baseline) {
    const Bytes& data = Buffer(size_t(state.range(0)));
    const int calls = CallsFor(data.size());
    auto oursCall = [&] { ours(data); };
    auto baselineCall = [&] { baseline(data); };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, calls, oursCall, baselineCall);
    // The factor 2 counts the input of both sides. At 4 KiB an iteration covers 16 * 4096 * 2 =
    // 131072 bytes, so the reported bytes per second are a joint figure; the comparison is in the
    // counter below.
    state.SetBytesProcessed(int64_t(state.iterations()) * calls * int64_t(data.size()) * 2);
    state.counters["of_baseline"] = s.Speed();
}

const EVP_MD* Fetched(const char* name) {
    static std::map<std::string, EVP_MD*> fetched;
    // A reference into the map, so the assignment below stores the fetched algorithm for later
    // calls. A failed fetch leaves null there and is tried again next time. The entries are kept
    // until the process ends.
    EVP_MD*& md = fetched[name];
    if (md == nullptr) md = EVP_MD_fetch(nullptr, name, nullptr);
    return md;
}

void OpenSSLDigest(const EVP_MD* md, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The one-shot call sets up and releases a context internally each time, which is the cost
    // that OpenSSLStreamed avoids.
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    benchmark::DoNotOptimize(out);
}

// A context kept from one digest to the next, as a streaming caller keeps its own.
void OpenSSLStreamed(EVP_MD_CTX* context, const EVP_MD* md, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Starts a new digest on the used context. It must come first in each call, as a finished
    // context takes no more data until it is initialized again.
    EVP_DigestInit_ex(context, md, nullptr);
    EVP_DigestUpdate(context, data.data(), data.size());
    EVP_DigestFinal_ex(context, out, &length);
    benchmark::DoNotOptimize(out);
}

void BM_MD5(benchmark::State& state) {
    const EVP_MD* md = Fetched("MD5");
    Compare(
        state,
        [](const Bytes& d) {
            uint8_t out[16];
            MD5Digest(d.data(), d.size(), out);
            benchmark::DoNotOptimize(out);
        },
        [md](const Bytes& d) { OpenSSLDigest(md, d); });
}

void BM_MD5Streamed(benchmark::State& state) {
    const EVP_MD* md = Fetched("MD5");
    EVP_MD_CTX* evp = EVP_MD_CTX_new();
    // Both contexts live outside the callables, so creating them isn't measured; only init, update
    // and final are.
    MD5Context context;
    Compare(
        state,
        [&](const Bytes& d) {
            uint8_t out[16];
            MD5Init(&context);
            MD5Update(&context, d.data(), d.size());
            MD5Final(out, &context);
            benchmark::DoNotOptimize(out);
        },
        [&](const Bytes& d) { OpenSSLStreamed(evp, md, d); });
    // Freed only after Compare has returned, because the baseline callable uses the context in
    // each of its calls.
    EVP_MD_CTX_free(evp);
}

void BM_SHA1(benchmark::State& state) {
    const EVP_MD* md = Fetched("SHA1");
    Compare(
        state,
        [](const Bytes& d) {
            uint8_t out[20];
            SHA1Digest(d.data(), d.size(), out);
            benchmark::DoNotOptimize(out);
        },
        [md](const Bytes& d) { OpenSSLDigest(md, d); });
}

void BM_SHA1Streamed(benchmark::State& state) {
    const EVP_MD* md = Fetched("SHA1");
    EVP_MD_CTX* evp = EVP_MD_CTX_new();
    SHA1Context context;
    Compare(
        state,
        [&](const Bytes& d) {
            uint8_t out[20];
            SHA1Init(&context);
            // The whole buffer goes in as a single update, on both sides, so the cost of joining
            // partial blocks across updates isn't covered.
            SHA1Update(&context, d.data(), d.size());
            SHA1Final(out, &context);
            benchmark::DoNotOptimize(out);
        },
        [&](const Bytes& d) { OpenSSLStreamed(evp, md, d); });
    EVP_MD_CTX_free(evp);
}

// The baseline starts its sum from 0 rather than from Adler-32's usual 1. The start value doesn't
// change the work done for each byte.
void BM_Adler32(benchmark::State& state) {
    Compare(
        state,
        [](const Bytes& d) { benchmark::DoNotOptimize(Vexmoor::Storage::Adler32From0(d.data(), d.size())); },
        [](const Bytes& d) { benchmark::DoNotOptimize(adler32_z(0, d.data(), d.size())); });
}

void BM_CRC32(benchmark::State& state) {
    Compare(
        state,
        [](const Bytes& d) {
            benchmark::DoNotOptimize(Vexmoor::Patch::Detail::SourceCrc32(d.data(), d.size()));
        },
        [](const Bytes& d) { benchmark::DoNotOptimize(crc32_z(0, d.data(), d.size())); });
}

// 64 bytes (a table entry), 4 KiB (a sector), 1 MiB (a file).
BENCHMARK(BM_MD5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_MD5Streamed)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_SHA1)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_SHA1Streamed)->Arg(64)->Arg(4096)->Arg(1 << 20);
// The argument is the buffer size that Compare reads with range(0). The checksums are run only at
// the two larger sizes.
BENCHMARK(BM_Adler32)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CRC32)->Arg(4096)->Arg(1 << 20);

}  // namespace
