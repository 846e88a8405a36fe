// Archive reads: every file of a generated archive (zlib, bzip2, LZMA and
// stored files, 200 MiB in all; PAKVANE_BENCH_MIB changes the size) read
// through the archive library, against the raw codec on the same sectors and
// (stored files) pread of the same bytes from the archive in the same run; and the open cost of a
// 100,000-file archive with classic against compact tables. At exit prints
// archive/raw throughput per kind.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace Vexmoor::Pakvane;

// Equals 512 << 5 and has to agree with the sectorShift given to the fixture in Corpus. A file of
// kFileSize is exactly 64 sectors, so no short sector occurs at its end.
constexpr uint32_t kSectorSize = 16384;  // shift 5
constexpr uint32_t kFileSize = 1 << 20;

// One row per benchmark argument: state.range(0) indexes kKinds, and the name is the key that
// joins file names, kept sectors and measured rates.
struct Kind {
    const char* name;
    uint8_t type;  // 0: stored
};
const Kind kKinds[] = {{"zlib", System_SComp::kTypeZlib},
                       {"bzip2", System_SComp::kTypeBZip2},
                       {"lzma", System_SComp::kTypeLzma},
                       {"stored", 0}};

// Repeatable test data: the same seed gives the same bytes. Words picked from a small list
// compress well, and a pseudo-random byte after roughly one word in five keeps the data from being
// trivially regular.
Bytes FileData(uint32_t seed) {
    static const char* kWords[] = {"archive ", "sector ",  "table ", "hash ", "block ",    "stream ",
                                   "patch ",   "install ", "game ",  "data ", "compress ", "0123 "};
    Bytes b;
    // The loop can overshoot by at most 9 bytes: the longest word, "compress ", has 9 characters,
    // and one extra byte may follow it when a single byte was missing. The reserve covers that
    // without a reallocation, and the resize below trims it.
    b.reserve(kFileSize + 16);
    uint32_t x = seed * 2654435761u + 1;
    while (b.size() < kFileSize) {
        x = x * 1103515245u + 12345u;
        const char* w = kWords[(x >> 16) % 12];
        b.insert(b.end(), w, w + std::strlen(w));
        if ((x >> 8) % 5 == 0) b.push_back(uint8_t(x >> 24));
    }
    b.resize(kFileSize);
    return b;
}

struct Sectors {
    std::vector<Bytes> stored;  // each with its type byte, or the plain bytes when not smaller
};

// The stored form of a sectored file: an offset table of N + 1 entries and
// the sectors, each compressed with one codec.
Bytes SectoredFile(const Bytes& data, uint8_t type, Sectors* keep) {
    // Rounds up, so a partial last sector would count too. For 1 MiB this gives 64 sectors and a
    // table of 65 entries, 260 bytes.
    const uint32_t n = uint32_t((data.size() + kSectorSize - 1) / kSectorSize);
    const uint16_t entry = System_SComp::MakeCompressionEntry(type, 0);
    Bytes table((n + 1) * 4), body;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t len = uint32_t(std::min<size_t>(kSectorSize, data.size() - size_t(i) * kSectorSize));
        Bytes out(len);
        // Goes in as the room in out and comes back as the stored length, to which out is then
        // cut.
        uint32_t outLen = len;
        System_SComp::Compress(out.data(), &outLen, nullptr, data.data() + size_t(i) * kSectorSize, len, 1,
                               &entry);
        out.resize(outLen);
        // Offsets count from the start of the table, not of the body: the first is 260 for a 1 MiB
        // file. It must be taken before the sector joins the body, or it would point at the
        // sector's end.
        PkvFixture::Put32(table, i * 4, uint32_t(table.size() + body.size()));
        body.insert(body.end(), out.begin(), out.end());
        // Kept so that the raw benchmark decodes the very bytes the archive holds. The move
        // empties out, so it comes after the copy into body.
        keep->stored.push_back(std::move(out));
    }
    // The extra entry marks the end of the last sector, so a sector's stored length is the
    // difference between two neighbouring entries.
    PkvFixture::Put32(table, n * 4, uint32_t(table.size() + body.size()));
    table.insert(table.end(), body.begin(), body.end());
    return table;
}

struct Corpus {
    std::string dir;
    std::string archivePath;
    std::map<std::string, std::vector<std::string>> names;  // per kind
    // Filled for the compressed kinds only; stored files are found again through storedPositions.
    std::map<std::string, Sectors> sectors;
    std::vector<uint64_t> storedPositions;  // where each stored file's bytes lie in the archive
    uint64_t bytesPerKind = 0;

    Corpus() {
        const char* mib = std::getenv("PAKVANE_BENCH_MIB");
        const uint64_t total = uint64_t(mib ? std::atoi(mib) : 200) << 20;
        // A quarter of the total for each kind: 200 MiB gives 50 files apiece. The lower bound
        // keeps one file where the division gives 0, as with 1 MiB in all.
        const uint32_t filesPerKind = std::max<uint32_t>(1, uint32_t(total / 4 / kFileSize));
        bytesPerKind = uint64_t(filesPerKind) * kFileSize;
        PkvFixture::Options o;
        o.version = 1;
        o.sectorShift = 5;
        o.hashCount = 1024;
        PkvFixture::Archive a(o);
        uint32_t seed = 1;
        std::vector<size_t> storedIndices;
        // Runs on across the kinds because it is the file's place in the whole archive. With 50
        // files per kind, the stored ones have indices 150 to 199.
        size_t fileIndex = 0;
        for (const Kind& k : kKinds) {
            for (uint32_t i = 0; i < filesPerKind; ++i, ++fileIndex) {
                Bytes data = FileData(seed++);
                std::string name = std::string(k.name) + "\\file" + std::to_string(i) + ".bin";
                names[k.name].push_back(name);
                if (k.type == 0) {
                    storedIndices.push_back(fileIndex);
                    a.AddStored(name, data);
                } else {
                    Bytes stored = SectoredFile(data, k.type, &sectors[k.name]);
                    a.AddRaw({name, stored, uint32_t(data.size()), PkvFixture::kExists | 0x200});
                }
            }
        }
        char tmpl[] = "/tmp/pkvbenchXXXXXX";
        dir = mkdtemp(tmpl);
        archivePath = dir + "/read.pkv";
        Bytes bytes = a.Build();
        // Asked for after Build, once the archive has been laid out.
        for (size_t index : storedIndices) storedPositions.push_back(a.Position(index));
        // The temporary stream closes at the end of this statement, so the file is completely
        // written before a benchmark opens it.
        std::ofstream(archivePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~Corpus() { std::filesystem::remove_all(dir); }
};

// Built on first use, so a run filtered to other benchmarks does not pay for it, and destroyed at
// normal exit, which removes the directory.
Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

// Collects rates under names such as "zlib/archive" and "zlib/raw". The one global instance prints
// from its destructor, after main, when both halves of a pair have had their turn.
struct Ratios {
    std::map<std::string, double> bytesPerSecond;
    ~Ratios() {
        for (const auto& [name, rate] : bytesPerSecond) {
            const auto ours = name.find("/archive");
            if (ours == std::string::npos) continue;
            const std::string base = name.substr(0, ours);
            const auto raw = bytesPerSecond.find(base + "/raw");
            // A kind whose raw half was filtered out of the run is passed over. Otherwise 450 MB/s
            // against 500 MB/s prints as 0.90.
            if (raw != bytesPerSecond.end() && raw->second > 0)
                std::printf("%-16s archive/raw = %.2f (%.0f MB/s against %.0f MB/s)\n", base.c_str(),
                            rate / raw->second, rate / 1e6, raw->second / 1e6);
        }
    }
} gRatios;

// Times the whole loop with its own clock, because the rate is needed again at exit. runOnce
// returns the number of unpacked bytes it handled, so both sides of a ratio count the same thing.
template <typename Fn>
void Measure(benchmark::State& state, const std::string& name, Fn&& runOnce) {
    int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bytes += runOnce();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(bytes);
    // The library may call a benchmark several times while it settles the iteration count; each
    // call overwrites the last, so the final run's rate remains.
    if (seconds > 0) gRatios.bytesPerSecond[name] = double(bytes) / seconds;
}

// Opened once and kept for later calls, which leaves the cost of opening and loading tables out of
// the read timings.
uint64_t OpenedArchive() {
    static uint64_t handle = [] {
        uint64_t h = 0;
        if (!SFileOpenArchive(TheCorpus().archivePath.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h)) std::abort();
        return h;
    }();
    return handle;
}

void BM_ReadArchive(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    const uint64_t h = OpenedArchive();
    Bytes buffer(kFileSize);
    Measure(state, std::string(k.name) + "/archive", [&] {
        int64_t bytes = 0;
        for (const auto& name : TheCorpus().names[k.name]) {
            SFileHandle f = nullptr;
            if (!SFileOpenFile(h, name.c_str(), 0, &f)) std::abort();
            uint32_t got = 0;
            // The buffer holds exactly one file, so anything but a full read aborts rather than
            // flattering the rate.
            if (!SFileReadFile(f, buffer.data(), kFileSize, &got) || got != kFileSize) std::abort();
            benchmark::DoNotOptimize(buffer.data());
            SFileCloseFile(f);
            bytes += got;
        }
        return bytes;
    });
    state.SetLabel(k.name);
}

bool RawDecode(uint8_t type, uint8_t* out, uint32_t outLen, const Bytes& s) {
    // A sector of full length was kept plain and has no type byte; it must be copied, not handed
    // to a codec.
    if (s.size() == outLen) {
        std::memcpy(out, s.data(), outLen);
        return true;
    }
    switch (type) {
        case System_SComp::kTypeZlib: {
            uLongf n = outLen;
            // Decoding starts one byte in, past the type byte. The length check turns a short
            // result into a failure.
            return uncompress(out, &n, s.data() + 1, uLong(s.size() - 1)) == Z_OK && n == outLen;
        }
        case System_SComp::kTypeBZip2: {
            unsigned int n = outLen;
            return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &n,
                                              reinterpret_cast<char*>(const_cast<uint8_t*>(s.data() + 1)),
                                              unsigned(s.size() - 1), 0, 0) == BZ_OK;
        }
        default: {
            // The LZMA decoder behind the stored form's framing.
            uint32_t n = outLen;
            // Goes through the library's own decoder, so for LZMA the ratio shows the cost of the
            // archive layers around the codec, not a difference between decoders.
            return System_SComp::DecompressLzma(out, &n, s.data() + 1, uint32_t(s.size() - 1)) && n == outLen;
        }
    }
}

void BM_RawCodec(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    Bytes out(kSectorSize);
    Measure(state, std::string(k.name) + "/raw", [&] {
        int64_t bytes = 0;
        if (k.type == 0) {
            // Stored files: the baseline is pread of their bytes from the same archive file.
            static const int descriptor = open(TheCorpus().archivePath.c_str(), O_RDONLY | O_CLOEXEC);
            Bytes dst(kFileSize);
            for (uint64_t position : TheCorpus().storedPositions) {
                // Reads at an absolute position, so no seek is needed and the shared descriptor's
                // offset stays untouched.
                if (pread(descriptor, dst.data(), kFileSize, off_t(position)) != ssize_t(kFileSize))
                    std::abort();
                benchmark::DoNotOptimize(dst.data());
                bytes += kFileSize;
            }
            return bytes;
        }
        for (const Bytes& s : TheCorpus().sectors[k.name].stored) {
            // Passing the full sector size is right for each sector because kFileSize is a
            // multiple of kSectorSize.
            if (!RawDecode(k.type, out.data(), kSectorSize, s)) std::abort();
            benchmark::DoNotOptimize(out.data());
            bytes += kSectorSize;
        }
        return bytes;
    });
    state.SetLabel(k.name);
}

// The range covers the indices of kKinds, here and in the next line; a new row there needs a
// higher upper end in both.
BENCHMARK(BM_ReadArchive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawCodec)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Opening a 100,000-file archive ----

struct ManyFiles {
    std::string dir, path;
    ManyFiles() {
        PkvFixture::Options o;
        o.version = 3;
        o.compact = true;
        // 131072 slots for 100,000 names, about 76% full.
        o.hashCount = 1 << 17;
        PkvFixture::Archive a(o);
        // One-byte files keep the contents small, so the tables make up the bulk of the work.
        const Bytes one = {'x'};
        for (int i = 0; i < 100000; ++i) a.AddStored("folder\\f" + std::to_string(i) + ".txt", one);
        char tmpl[] = "/tmp/pkvbenchXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/many.pkv";
        Bytes bytes = a.Build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~ManyFiles() { std::filesystem::remove_all(dir); }
};

ManyFiles& TheMany() {
    static ManyFiles m;
    return m;
}

void BM_OpenManyFiles(benchmark::State& state) {
    // Both arguments open the same file, and only this flag differs. Argument 1 asks for the
    // compact tables, 0 leaves the classic ones.
    const uint32_t flags = SFILE_OPEN_LOAD_TABLES | (state.range(0) ? SFILE_OPEN_COMPACT_TABLES : 0);
    const std::string& path = TheMany().path;
    for (auto _ : state) {
        uint64_t h = 0;
        if (!SFileOpenArchive(path.c_str(), 0, flags, &h)) std::abort();
        SFileHandle f = nullptr;
        // Looking up the last name added makes sure the opened tables really work, and its cost is
        // part of the measured time.
        if (!SFileOpenFile(h, "folder\\f99999.txt", 0, &f)) std::abort();
        SFileCloseFile(f);
        // Closing in each iteration makes the next open load its tables again.
        SFileCloseArchive(h);
    }
    state.SetLabel(state.range(0) ? "compact" : "classic");
}
BENCHMARK(BM_OpenManyFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
