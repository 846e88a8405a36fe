// The issue reporter's package and upload: packing 1, 10 and 50 MiB of attachments (log text and
// random bytes) against Info-ZIP's "zip -6" of the same files, and posting the 50 MiB zip against
// "curl -F file=@..." to the same receiver. Counters: time as a multiple of the baseline's (x_) and
// the peak resident memory of each side in a process of its own (_MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "IssueReceiver.h"
#include "Reporters/VexmoorError/Report/Package.h"
#include "Reporters/VexmoorError/Report/Report.h"
#include "Reporters/VexmoorError/Report/Upload.h"
#include "SideBySide.h"

namespace {

namespace fs = std::filesystem;

const std::string& Scratch() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/issuebenchXXXXXX";
        const std::string made = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
        return made;
    }();
    return folder;
}

// Half log text, half random bytes, `mib` MiB in all.
std::vector<std::string> Attachments(int mib) {
    const std::string folder = Scratch() + "/files" + std::to_string(mib);
    const std::vector<std::string> paths = {folder + "/Error.log", folder + "/Crash.dmp"};
    if (fs::exists(paths[1])) return paths;
    fs::create_directories(folder);
    const size_t half = size_t(mib) << 19;
    {
        std::ofstream log(paths[0], std::ios::binary);
        std::string line;
        for (size_t written = 0, i = 0; written < half; written += line.size(), ++i) {
            line = "12:00:" + std::to_string(i % 60) + ".0000 Frame " + std::to_string(i) +
                   " took longer than its budget of 16 ms\n";
            log << line;
        }
    }
    std::mt19937_64 random{uint64_t(mib)};
    std::string bytes(half, '\0');
    for (char& c : bytes) c = char(random());
    std::ofstream(paths[1], std::ios::binary) << bytes;
    return paths;
}

bool Pack(const std::vector<std::string>& paths, std::string* zip) {
    CReport report;
    report.SetFieldValue(kFieldSummary, "Benchmark report");
    const std::string document = BuildIssueDocument(report);
    CCasebookPackage package;
    if (!package.HasZip()) return false;
    package.AddFile(kFileIssueDocument, "ReportedIssue.xml", document.data(), document.size());
    for (const std::string& path : paths)
        package.AddFile(kFileAttachment, fs::path(path).filename().c_str(), path.c_str());
    CStr made(256);
    if (!package.Finalize(made)) return false;
    *zip = made.c_str();
    return true;
}

double PeakMiB(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::string Quoted(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += " '" + path + "'";
    return text;
}

void BM_Package(benchmark::State& state) {
    const int mib = int(state.range(0));
    const std::vector<std::string> paths = Attachments(mib);
    const std::string zipOut = Scratch() + "/baseline.zip";
    const std::string zipCommand = "zip -6 -q -j '" + zipOut + "'" + Quoted(paths);
    if (std::system("zip -v > /dev/null 2>&1") != 0) {
        state.SkipWithError("Info-ZIP's zip is not available");
        return;
    }
    const auto ours = [&] {
        std::string zip;
        if (!Pack(paths, &zip)) std::abort();
        fs::remove(zip);
    };
    const auto baseline = [&] {
        fs::remove(zipOut);
        if (std::system(zipCommand.c_str()) != 0) std::abort();
    };
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    state.counters["x_zip"] = seconds.Time();
    state.counters["ours_MiB"] = PeakMiB(ours);
    state.counters["zip_MiB"] = PeakMiB([&] { ::execl("/bin/sh", "sh", "-c", zipCommand.c_str(), nullptr); });
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(mib) << 20));
}
BENCHMARK(BM_Package)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Post(benchmark::State& state) {
    std::string zip;
    if (!Pack(Attachments(50), &zip)) {
        state.SkipWithError("no package");
        return;
    }
    Vexmoor::Publisher::IssueReceiver receiver;
    const std::string url = receiver.Url("/submit/3");
    const std::string curlCommand = "curl -s -o /dev/null -F 'file=@" + zip + "' '" + url + "'";
    const auto ours = [&] {
        if (!HttpPostFile(zip.c_str(), url.c_str())) std::abort();
        receiver.ForgetRequests();
    };
    const auto baseline = [&] {
        if (std::system(curlCommand.c_str()) != 0) std::abort();
        receiver.ForgetRequests();
    };
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    state.counters["x_curl"] = seconds.Time();
    state.counters["ours_MiB"] = PeakMiB([&] { HttpPostFile(zip.c_str(), url.c_str()); });
    state.counters["curl_MiB"] =
        PeakMiB([&] { ::execl("/bin/sh", "sh", "-c", curlCommand.c_str(), nullptr); });
    receiver.ForgetRequests();
    fs::remove(zip);
}
BENCHMARK(BM_Post)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
