// MD5 and SHA-1 of the core against OpenSSL's libcrypto on the same buffers,
// in the same run. At exit prints ours/OpenSSL throughput per digest and size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "System/Hash/MD5.h"
#include "System/Hash/SHA1.h"

namespace {

struct Ratios {
    std::map<std::string, double> ours, openssl;
    ~Ratios() {
        for (const auto& [name, rate] : ours) {
            auto it = openssl.find(name);
            if (it != openssl.end() && it->second > 0)
                std::printf("%-16s ours/openssl = %.2f\n", name.c_str(), rate / it->second);
        }
    }
} gRatios;

const std::vector<uint8_t>& Buffer(size_t size) {
    static std::map<size_t, std::vector<uint8_t>> buffers;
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

template <typename Fn>
void Run(benchmark::State& state, std::map<std::string, double>& into, const char* digest, Fn&& fn) {
    const auto& data = Buffer(size_t(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) fn(data);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double bytes = double(state.iterations()) * double(data.size());
    state.SetBytesProcessed(int64_t(bytes));
    if (seconds > 0) into[std::string(digest) + "/" + std::to_string(data.size())] = bytes / seconds;
}

void OpenSSLDigest(const EVP_MD* md, const std::vector<uint8_t>& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    benchmark::DoNotOptimize(out);
}

void BM_MD5_Ours(benchmark::State& state) {
    Run(state, gRatios.ours, "md5", [](const std::vector<uint8_t>& d) {
        uint8_t out[16];
        MD5Digest(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    });
}
void BM_MD5_OpenSSL(benchmark::State& state) {
    Run(state, gRatios.openssl, "md5", [](const std::vector<uint8_t>& d) { OpenSSLDigest(EVP_md5(), d); });
}
void BM_SHA1_Ours(benchmark::State& state) {
    Run(state, gRatios.ours, "sha1", [](const std::vector<uint8_t>& d) {
        uint8_t out[20];
        SHA1Digest(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    });
}
void BM_SHA1_OpenSSL(benchmark::State& state) {
    Run(state, gRatios.openssl, "sha1", [](const std::vector<uint8_t>& d) { OpenSSLDigest(EVP_sha1(), d); });
}

// 64 bytes (a table entry), 4 KiB (a sector), 1 MiB (a file).
BENCHMARK(BM_MD5_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_MD5_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_SHA1_Ours)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_SHA1_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
