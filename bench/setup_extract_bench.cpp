// The Bootstrapper putting its launcher in place: a 200 MiB "Client" section of the setup archive
// (files from 1 KiB to 50 MiB) extracted into a fresh client folder and verified against the
// archive, against `cp -r` of the same files out of a plain folder followed by `md5sum` of every
// copy, in the same iteration. The goal is a time of at most 1.25 of the baseline's. The peak
// memory of an extraction (measured in a child of its own) is printed as a counter.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "SideBySide.h"
#include "testdata/SetupTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace Bootstrapper;

constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;

struct Fixture {
    SetupTest::ScratchFolder scratch;
    std::string plain, copy;  // the baseline's source and destination
    std::unique_ptr<Locator> locator;
    bool ready = false;

    Fixture() {
        // 50 + 40 + 30 + 20 + 20 + 10 + 10 + 4 x 5 MiB of large files, the rest up to 200 MiB in
        // files of 1 KiB to 1 MiB, as a launcher bundle's frameworks and resources are.
        std::vector<size_t> sizes = {50 * kMiB, 40 * kMiB, 30 * kMiB, 20 * kMiB, 10 * kMiB,
                                     10 * kMiB, 5 * kMiB,  5 * kMiB,  5 * kMiB,  5 * kMiB};
        size_t total = 0;
        for (size_t s : sizes) total += s;
        std::mt19937_64 random(7);
        while (total < 200 * kMiB) {
            const size_t s = std::min<size_t>(kKiB << (random() % 11), 200 * kMiB - total);
            sizes.push_back(s);
            total += s;
        }
        const std::string bundle = scratch / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle, "2.0.0.321");
        plain = scratch / "plain";
        copy = scratch / "copy";
        std::vector<Vexmoor::Publisher::ArchiveEntry> entries;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Game data is mostly compressed already: random bytes keep the archive from shrinking it.
            std::string bytes(sizes[i], '\0');
            for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const uint64_t word = random();
                std::memcpy(&bytes[at], &word, 8);
            }
            const std::string name = "Vexmoor Launcher.app/Contents/Resources/d" + std::to_string(i % 16) +
                                     "/f" + std::to_string(i) + ".dat";
            SetupTest::WriteFile(plain + "/" + name, bytes);
            std::string archived = "Client/" + name;
            for (char& c : archived)
                if (c == '/') c = '\\';
            entries.push_back({archived, std::move(bytes)});
        }
        ready = SetupTest::WriteArchiveFile(scratch / "Disc/SetupOSX.pkv", entries, scratch / "work");
        entries.clear();
        entries.shrink_to_fit();
        ::malloc_trim(0);
        locator = std::make_unique<Locator>(bundle);
        locator->SetOrvalisFolder(scratch / "Shared/Orvalis");
        locator->SetLocale("enUS");
        locator->Resolve();
    }

    bool ExtractAndVerify() {
        fs::remove_all(locator->GetClientFolder());
        SetupData data(locator.get(), nullptr, nullptr);
        data.ExtractClient();
        return data.VerifyClient();
    }

    bool CopyAndSum() {
        const std::string command = "rm -rf '" + copy + "' && cp -r '" + plain + "' '" + copy +
                                    "' && find '" + copy + "' -type f -exec md5sum {} + > /dev/null";
        return std::system(command.c_str()) == 0;
    }
};

void BM_ExtractAndVerifyClient(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("the setup archive could not be written");
        return;
    }
    bool ok = true;
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(
        state, 1, [&] { ok = fixture.ExtractAndVerify() && ok; }, [&] { ok = fixture.CopyAndSum() && ok; });
    if (!ok) state.SkipWithError("an extraction, its verification or the baseline failed");

    // One more extraction in a child: its peak resident size is the extraction's own.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(fixture.ExtractAndVerify() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    state.counters["time_of_baseline"] = seconds.Time();
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(200 * kMiB));
}
BENCHMARK(BM_ExtractAndVerifyClient)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
