// One 1 GiB download from nginx on loopback through the Agent's SyncToFile,
// with its MD5 check, against the curl program fetching the same file with "-o" in the same
// iteration. "of_curl" is our throughput as a share of curl's, which checks nothing;
// "of_curl_md5" as a share of curl followed by libcrypto's MD5 of the file it wrote (the same
// work as ours). Skipped, with the reason, when nginx is not installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "Agent/Download/HttpDownload.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/ServerList.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Hash/MD5.h"

extern char** environ;

namespace {

constexpr std::int64_t kFileSize = 1LL << 30;

struct Fixture {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    std::string out;
    uint8_t digest[16] = {};  // the file's MD5, which the download checks
    Fixture() {
        if (!nginx.Available()) return;
        const std::vector<uint8_t> zeros(1 << 20);
        MD5Context md5;
        MD5Init(&md5);
        for (std::int64_t at = 0; at < kFileSize; at += std::int64_t(zeros.size()))
            MD5Update(&md5, zeros.data(), zeros.size());
        MD5Final(digest, &md5);
        // A sparse file: both clients read the same bytes, and nothing large is written to make it.
        const std::string document = nginx.DocumentPath("big.bin");
        std::filesystem::resize_file((std::ofstream(document), document), kFileSize);
        out = nginx.DocumentPath("../received.bin");
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double OurDownload(Fixture& f) {
    Vexmoor::URL::ServerURL split(f.nginx.Url("/big.bin").c_str());
    std::filesystem::remove(f.out);  // a file that already has the digest is kept without a transfer
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Agent::SyncToFile(f.out.c_str(), f.digest, split.List(), split.Path().c_str(), nullptr);
    const double seconds = Seconds(start);
    if (!ok) std::abort();  // a failed check would time nothing worth comparing
    return seconds;
}

double CurlDownload(Fixture& f) {
    const std::string url = f.nginx.Url("/big.bin");
    const char* argv[] = {"curl", "-s", "-o", f.out.c_str(), url.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return Seconds(start);
}

// libcrypto's MD5 of the file, read in 1 MiB pieces.
double Md5OfFile(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<uint8_t> buffer(1 << 20);
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        EVP_DigestUpdate(md5, buffer.data(), size_t(n));
    }
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md5, digest, &length);
    EVP_MD_CTX_free(md5);
    close(fd);
    benchmark::DoNotOptimize(digest);
    return Seconds(start);
}

void BM_SyncToFile1GiB(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.nginx.Available()) {
        state.SkipWithError(f.nginx.Reason().c_str());
        return;
    }
    double ours = 0, curl = 0, md5 = 0;
    for (auto _ : state) {
        ours += OurDownload(f);
        curl += CurlDownload(f);
        md5 += Md5OfFile(f.out);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["of_curl"] = ours > 0 ? curl / ours : 0;
    state.counters["of_curl_md5"] = ours > 0 ? (curl + md5) / ours : 0;
    std::filesystem::remove(f.out);
}
BENCHMARK(BM_SyncToFile1GiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
