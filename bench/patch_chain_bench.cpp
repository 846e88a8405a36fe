// A chain of three patch records applied to a 50 MiB file through the installer's record
// application, against the patch library's own apply of the same records into buffers made
// ready beforehand. The "x_library" counter is our time as a multiple of the library's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"
#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"
#include "SideBySide.h"

namespace {

using PatchTest::Bytes;

constexpr size_t kSize = 50u << 20;

struct Chain {
    Bytes first;
    std::vector<Bytes> records;
    Bytes last;  // what the last record makes
};

// Each version changes scattered bytes of the last and keeps its length; the difference is one
// run over the whole file, packed ("BSD0").
const Chain& MakeChain() {
    static const Chain chain = [] {
        Chain c;
        c.first = PatchTest::RandomBytes(kSize, 99);
        Bytes current = c.first;
        uint32_t s = 5;
        for (int step = 0; step < 3; ++step) {
            Bytes diff(kSize, 0);
            for (size_t i = 0; i < kSize; i += 1 + (s = s * 1103515245u + 12345u) % 65536)
                diff[i] = uint8_t(s >> 16);
            Bytes next(kSize);
            for (size_t i = 0; i < kSize; ++i) next[i] = uint8_t(current[i] + diff[i]);
            uint8_t md5[16];
            Vexmoor::Patch::Detail::SourceMd5(current.data(), current.size(), md5);
            const Bytes difference = PatchTest::Bsdiff({{int64_t(kSize), 0, 0}}, diff, {}, int64_t(kSize));
            c.records.push_back(PatchTest::V2(uint32_t(kSize), uint32_t(kSize), md5, "BSD0",
                                              PatchTest::PackRle(difference, 0)));
            if (step == 2) c.last = next;
            current = std::move(next);
        }
        return c;
    }();
    return chain;
}

void BM_PatchChain(benchmark::State& state) {
    const Chain& c = MakeChain();
    bool ok = true;
    std::vector<uint8_t> a, b;
    auto ours = [&] {
        const uint8_t* from = c.first.data();
        for (const Bytes& r : c.records) {
            b.clear();
            ok &= !OrvlUpdate::PTCApply("file", from, uint32_t(kSize), r.data(), uint32_t(r.size()), b)
                       .IsFailure();
            a.swap(b);
            from = a.data();
        }
    };
    ours();
    if (!ok || a != c.last) {
        state.SkipWithError("the chain does not make the last version");
        return;
    }
    std::vector<uint8_t> x(kSize), y(kSize);
    auto library = [&] {
        const uint8_t* from = c.first.data();
        std::vector<uint8_t>* to = &x;
        for (const Bytes& r : c.records) {
            ok &= Vexmoor::Patch::ApplyPatchBuffer(r.data(), uint32_t(r.size()), to->data(), uint32_t(kSize),
                                                   from, uint32_t(kSize));
            from = to->data();
            to = to == &x ? &y : &x;
        }
    };
    const auto t = BenchSupport::RunSideBySide(state, 1, ours, library);
    if (!ok) state.SkipWithError("a chain step failed");
    state.counters["x_library"] = t.Time();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize) * 3);
}
BENCHMARK(BM_PatchChain)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
