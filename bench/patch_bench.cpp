// Patch application against memcpy of the same target size. A generated source
// and a target made from it (long runs of the source with scattered edits,
// inserted stretches, seeks back and forth), the difference written directly
// from the construction. The "x_memcpy" counter is apply time / memcpy time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Packages/Util/Patch/Difference.h"
#include "Packages/Util/Patch/DifferenceApply.h"
#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"
#include "SideBySide.h"
#include "System/Hash/MD5.h"

namespace {

using PatchTest::Bytes;

struct Fixture {
    Bytes source, target, difference, packed, chunked;
};

uint32_t Next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

Fixture MakeFixture(size_t size) {
    Fixture f;
    f.source = PatchTest::RandomBytes(size, 12345);
    std::vector<PatchTest::Triple> control;
    Bytes diff, extra;
    f.target.reserve(size);
    diff.reserve(size);
    uint32_t rng = 777;
    int64_t oldPos = 0;
    while (f.target.size() < size) {
        int64_t x = 4096 + Next(rng) % 60000;
        x = std::min<int64_t>({x, int64_t(size - f.target.size()), int64_t(size) - oldPos});
        size_t diffStart = diff.size();
        diff.resize(diffStart + size_t(x), 0);
        for (int64_t i = 0; i < x; i += 1 + Next(rng) % 512) diff[diffStart + size_t(i)] = uint8_t(Next(rng));
        for (int64_t i = 0; i < x; ++i)
            f.target.push_back(uint8_t(f.source[size_t(oldPos + i)] + diff[diffStart + size_t(i)]));
        int64_t y = std::min<int64_t>(Next(rng) % 256, int64_t(size - f.target.size()));
        for (int64_t i = 0; i < y; ++i) {
            uint8_t b = uint8_t(Next(rng));
            extra.push_back(b);
            f.target.push_back(b);
        }
        // Seek somewhere that leaves room for the next run.
        int64_t next = int64_t(Next(rng) % (size - std::min<size_t>(size, 70000) + 1));
        control.push_back({x, y, next - (oldPos + x)});
        oldPos = next;
    }
    f.difference = PatchTest::Bsdiff(control, diff, extra, int64_t(f.target.size()));
    f.packed = PatchTest::PackRle(f.difference, 0);
    uint8_t md5[16];
    MD5Digest(f.source.data(), f.source.size(), md5);
    f.chunked = PatchTest::V2(uint32_t(size), uint32_t(f.target.size()), md5, "BSDP", f.difference);
    return f;
}

const Fixture& GetFixture(size_t size) {
    static std::vector<std::pair<size_t, Fixture*>> cache;
    for (auto& [s, f] : cache)
        if (s == size) return *f;
    Fixture* f = new Fixture(MakeFixture(size));
    cache.emplace_back(size, f);
    return *f;
}

double MemcpySeconds(const Bytes& from, Bytes& to) {
    constexpr int kReps = 5;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReps; ++i) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kReps;
}

template <typename ApplyFn>
void RunApply(benchmark::State& state, ApplyFn apply) {
    const Fixture& f = GetFixture(size_t(state.range(0)) << 20);
    Bytes out(f.target.size());
    if (!apply(f, out) || out != f.target) {
        state.SkipWithError("patch did not reproduce the target");
        return;
    }
    double applied = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = apply(f, out);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        applied += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.target.size()));
    state.counters["x_memcpy"] = (applied / double(state.iterations())) / MemcpySeconds(f.target, out);
}

void BM_ApplyBsdiff(benchmark::State& state) {
    RunApply(state, [](const Fixture& f, Bytes& out) {
        return Vexmoor::Patch::ApplyBsdiff(f.difference.data(), f.difference.size(), out.data(), out.size(),
                                           f.source.data(), f.source.size());
    });
}

void BM_ApplyPackedBsdiff(benchmark::State& state) {
    RunApply(state, [](const Fixture& f, Bytes& out) {
        return Vexmoor::Patch::ApplyPackedBsdiff(f.packed.data(), f.packed.size(), out.data(), out.size(),
                                                 f.source.data(), f.source.size());
    });
}

// The whole chunked path: parse, source MD5 check, difference.
void BM_ApplyPatchBuffer(benchmark::State& state) {
    RunApply(state, [](const Fixture& f, Bytes& out) {
        return Vexmoor::Patch::ApplyPatchBuffer(f.chunked.data(), uint32_t(f.chunked.size()), out.data(),
                                                uint32_t(out.size()), f.source.data(),
                                                uint32_t(f.source.size()));
    });
}

void BM_Memcpy(benchmark::State& state) {
    const Fixture& f = GetFixture(size_t(state.range(0)) << 20);
    Bytes out(f.target.size());
    for (auto _ : state) {
        std::memcpy(out.data(), f.target.data(), f.target.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.target.size()));
}

// The chunked patch with its source MD5 check, against libcrypto's MD5 of the
// same source plus a memcpy of the target, side by side: "x_md5_memcpy" is
// our time as a multiple of the baseline's (goal 1.2 at most).
void BM_ChunkedVsMd5AndMemcpy(benchmark::State& state) {
    const Fixture& f = GetFixture(size_t(state.range(0)) << 20);
    Bytes out(f.target.size()), copy(f.target.size());
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    auto ours = [&] {
        if (!Vexmoor::Patch::ApplyPatchBuffer(f.chunked.data(), uint32_t(f.chunked.size()), out.data(),
                                              uint32_t(out.size()), f.source.data(),
                                              uint32_t(f.source.size())))
            std::abort();
        benchmark::ClobberMemory();
    };
    auto baseline = [&] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(f.source.data(), f.source.size(), digest, &length, md5, nullptr);
        benchmark::DoNotOptimize(digest);
        std::memcpy(copy.data(), f.target.data(), f.target.size());
        benchmark::ClobberMemory();
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    EVP_MD_free(md5);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.target.size()) * 2);
    state.counters["x_md5_memcpy"] = s.Time();
}

// The add loop of the difference (diff bytes plus source bytes into the
// destination) against memcpy of the same length, side by side: "x_memcpy"
// is its time as a multiple of memcpy's (goal 1.5 at most).
void BM_AddLoopVsMemcpy(benchmark::State& state) {
    const size_t size = size_t(state.range(0)) << 10;
    const Bytes diff = PatchTest::RandomBytes(size, 1), source = PatchTest::RandomBytes(size, 2);
    Bytes out(size);
    const int calls = int(std::max<size_t>(1, (4u << 20) / size));
    auto add = [&] {
        Vexmoor::Patch::Detail::AddBytes(out.data(), diff.data(), source.data(), size);
        benchmark::ClobberMemory();
    };
    auto copy = [&] {
        std::memcpy(out.data(), diff.data(), size);
        benchmark::ClobberMemory();
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, calls, add, copy);
    state.SetBytesProcessed(int64_t(state.iterations()) * calls * int64_t(size) * 2);
    state.counters["x_memcpy"] = s.Time();
}

// Byte-run unpacking is linear in its size: the packed difference of 100 MiB
// applied beside the one of 16 MiB in the same iteration, each time divided by
// its size in MiB. Each apply starts with the caches emptied (a 64 MiB buffer
// written over), so that the 16 MiB case, which would otherwise find much of
// its data still in the cache from its previous round, measures the same
// thing as the 100 MiB one. "per_mib_100_over_16" is the per-MiB time at
// 100 MiB as a multiple of that at 16 MiB (goal 1.1 at most); beside it, the
// same ratio for a memcpy of the two targets ("memcpy_100_over_16"), which is
// what the machine's memory alone makes of the larger size.
void BM_PackedPerMiBLinearity(benchmark::State& state) {
    const Fixture& small = GetFixture(size_t(16) << 20);
    const Fixture& large = GetFixture(size_t(100) << 20);
    Bytes smallOut(small.target.size()), largeOut(large.target.size()), flush(size_t(64) << 20);
    auto timed = [&](auto&& work, Bytes& out) {
        std::memset(flush.data(), int(out[0]), flush.size());
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        work();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto apply = [&](const Fixture& f, Bytes& out) {
        return timed(
            [&] {
                if (!Vexmoor::Patch::ApplyPackedBsdiff(f.packed.data(), f.packed.size(), out.data(),
                                                       out.size(), f.source.data(), f.source.size()))
                    std::abort();
            },
            out);
    };
    auto copy = [&](const Fixture& f, Bytes& out) {
        return timed([&] { std::memcpy(out.data(), f.target.data(), out.size()); }, out);
    };
    apply(small, smallOut);
    apply(large, largeOut);
    if (smallOut != small.target || largeOut != large.target) {
        state.SkipWithError("patch did not reproduce the target");
        return;
    }
    double smallApply = 0, largeApply = 0, smallCopy = 0, largeCopy = 0;
    bool largeFirst = true;
    for (auto _ : state) {
        // Six of the small ones per large one, so both sides cover about as many bytes.
        if (largeFirst) largeApply += apply(large, largeOut), largeCopy += copy(large, largeOut);
        for (int i = 0; i < 6; ++i) smallApply += apply(small, smallOut), smallCopy += copy(small, smallOut);
        if (!largeFirst) largeApply += apply(large, largeOut), largeCopy += copy(large, largeOut);
        largeFirst = !largeFirst;
    }
    const double iterations = double(state.iterations());
    state.counters["ms_per_mib_16"] = smallApply * 1e3 / (iterations * 6 * 16);
    state.counters["ms_per_mib_100"] = largeApply * 1e3 / (iterations * 100);
    state.counters["per_mib_100_over_16"] = (largeApply / 100) / (smallApply / (6 * 16));
    state.counters["memcpy_100_over_16"] = (largeCopy / 100) / (smallCopy / (6 * 16));
}

// Sizes in KiB: in the cache, and well past it.
BENCHMARK(BM_AddLoopVsMemcpy)->Arg(256)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
// Sizes in MiB.
BENCHMARK(BM_ChunkedVsMd5AndMemcpy)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyBsdiff)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPackedBsdiff)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedPerMiBLinearity)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyPatchBuffer)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
