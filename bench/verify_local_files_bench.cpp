// A product's check of its local files against a 10,000-file manifest (load, tags, one stat and
// completeness test per file) against a plain stat walk of the same files, side by side in each
// iteration. "of_baseline" is the check's time as a multiple of the walk's.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/Products/Product.h"
#include "Shared/Json/Json.h"
#include "SideBySide.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

struct Tree {
    Tree() {
        char pattern[] = "/tmp/verifybenchXXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root + "/Data");
        std::string manifest = "version=2\r\n";
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin";
            fs::create_directories(root + "/f" + std::to_string(i / 100));
            std::ofstream(root + "/" + name) << "0123456789";
            paths.push_back(root + "/" + name);
            manifest += "file=" + name + "\r\n\tname=" + name + "\r\n\tsize=10\r\n";
        }
        std::ofstream(root + "/Data/direct.mfil") << manifest;
        ::Json::Element record;
        ::Json::Parse(
            R"({"install_dir": ")" + root + R"(", "product": "T2", "manifest_file_path": "Data/direct.mfil",
            "playable": true, "download_complete": true, "patch_application_complete": true})",
            record);
        product.ApplyConfiguration(record.AsObject());
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
    std::vector<std::string> paths;
    Agent::Product product;
};

void BM_VerifyLocalFiles(benchmark::State& state) {
    static Tree tree;
    size_t present = 0;
    auto ours = [&] { tree.product.VerifyLocalFiles(); };
    auto baseline = [&] {
        for (const std::string& path : tree.paths) {
            struct stat info;
            present += ::stat(path.c_str(), &info) == 0 && info.st_size == 10;
        }
    };
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    if (!tree.product.IsDownloadComplete()) state.SkipWithError("the check found a file missing");
    benchmark::DoNotOptimize(present);
    state.counters["of_baseline"] = seconds.Time();
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_VerifyLocalFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
