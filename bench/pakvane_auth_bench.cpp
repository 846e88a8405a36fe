// Archive authentication: SHA-1 over a generated 200 MiB archive plus one
// modular exponentiation (PAKVANE_BENCH_MIB changes the size), against
// `openssl dgst -sha1` of the same file in the same iterations.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/Pakvane/WordArrayMath.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "SideBySide.h"
#include "System/Hash/SHA1.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace Vexmoor::Pakvane;
namespace WM = Vexmoor::Util::WordMath;

struct Signed {
    std::string dir, path;
    Bytes modulus, exponent;
    uint64_t handle = 0;

    Signed() {
        const char* mib = std::getenv("PAKVANE_BENCH_MIB");
        const uint64_t total = uint64_t(mib ? std::atoi(mib) : 200) << 20;
        const size_t fileSize = 8 << 20;
        PkvFixture::Options options;
        while (uint64_t(options.hashCount) * fileSize < 2 * total)
            options.hashCount *= 2;  // half full at most
        PkvFixture::Archive a(options);
        for (uint64_t at = 0, i = 0; at < total; at += fileSize, ++i) {
            Bytes data(fileSize);
            uint32_t x = uint32_t(i) * 2654435761u + 7;
            for (auto& c : data) c = uint8_t((x = x * 1103515245u + 12345u) >> 24);
            a.AddStored("file" + std::to_string(i) + ".bin", data);
        }
        Bytes bytes = a.Build();

        // A throwaway 2048-bit key made here; its private half is dropped.
        WM::Number state, e, p, q, n, phi, d, start, bound, one, pm, qm;
        WM::SetWord(&e, 65537);
        WM::SetOne(&one);
        WM::SetPowerOfTwo(&bound, 1024);
        WM::Random(&start, bound, &state);
        WM::MakePrime(&p, start, 1024, e);
        WM::Random(&start, bound, &state);
        WM::MakePrime(&q, start, 1024, e);
        WM::Mul(&n, p, q);
        WM::Sub(&pm, p, one);
        WM::Sub(&qm, q, one);
        WM::Mul(&phi, pm, qm);
        WM::ModInverse(&d, e, phi);
        modulus.resize(256);
        WM::ToBytesPadded(n, modulus.data(), modulus.size());
        WM::ToBytes(e, &exponent);
        Bytes privateExponent;
        WM::ToBytes(d, &privateExponent);

        uint8_t digest[20];
        SHA1Digest(bytes.data(), bytes.size(), digest);
        std::vector<uint8_t> block;
        CreateSignature(digest, modulus.data(), 256, privateExponent.data(), uint32_t(privateExponent.size()),
                        &block);
        bytes.insert(bytes.end(), block.begin(), block.end());

        char tmpl[] = "/tmp/pkvauthbenchXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/signed.pkv";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        SFileSetAuthenticationKey(modulus.data(), uint32_t(modulus.size()), exponent.data(),
                                  uint32_t(exponent.size()));
        if (!SFileOpenArchive(path.c_str(), 0, 0, &handle)) std::abort();
    }
    ~Signed() {
        SFileCloseArchive(handle);
        std::filesystem::remove_all(dir);
    }
};

Signed& TheArchive() {
    static Signed s;
    return s;
}

// Each iteration authenticates once and runs `openssl dgst -sha1` once, so
// both read the same cached file under the same load. "x_openssl" is our
// time as a multiple of the tool's (goal 1.1 at most).
void BM_AuthenticateVsOpenssl(benchmark::State& state) {
    Signed& archive = TheArchive();
    const std::string command = "openssl dgst -sha1 '" + archive.path + "' > /dev/null";
    auto ours = [&] {
        uint32_t result = 0;
        if (!SFileAuthenticateArchive(archive.handle, &result) || result != SFILE_AUTH_SIGNATURE_OK)
            std::abort();
    };
    auto openssl = [&] {
        if (std::system(command.c_str()) != 0) std::abort();
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, openssl);
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(std::filesystem::file_size(archive.path)));
    state.counters["x_openssl"] = s.Time();
}
BENCHMARK(BM_AuthenticateVsOpenssl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
