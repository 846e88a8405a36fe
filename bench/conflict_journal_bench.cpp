// The conflict journal on 100,000 new files in 100 existing folders: journal
// (AddFile), creation of the placeholders (CreateAll), commit (renames into
// place) and, in a second install, the removal of the same files (DeleteFile,
// commit) -- against a plain loop of open(O_CREAT) of the working name, rename
// to the own name and unlink on the same paths. Counters: the seconds of each
// phase and "x_baseline", the journal's whole time over the loop's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Tree {
    std::string root;
    std::vector<std::string> paths;

    explicit Tree(int64_t count) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vexmoor-journal-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (int folder = 0; folder < 100; ++folder)
            ::mkdir((root + "/d" + std::to_string(folder)).c_str(), 0755);
        for (int64_t i = 0; i < count; ++i)
            paths.push_back(root + "/d" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".dat");
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_ConflictJournalVersusPlainLoop(benchmark::State& state) {
    Tree tree(state.range(0));
    UninstallInfo normal;
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    double journal = 0, create = 0, commit = 0, removal = 0, baseline = 0;
    for (auto _ : state) {
        ConflictManager manager;
        manager.AddRoot(tree.root, false);
        manager.SetJournalFile(tree.root + ".journal");
        ConflictManager::StatusList statuses;
        auto start = Clock::now();
        for (const std::string& p : tree.paths) manager.AddFile(1, p, normal, replace, false);
        journal += Since(start);
        start = Clock::now();
        if (!manager.CreateAll(statuses)) state.SkipWithError("CreateAll failed");
        create += Since(start);
        start = Clock::now();
        if (!manager.ResolveConflicts(statuses)) state.SkipWithError("commit failed");
        commit += Since(start);

        ConflictManager second;
        second.AddRoot(tree.root, false);
        second.SetJournalFile(tree.root + ".journal");
        start = Clock::now();
        for (const std::string& p : tree.paths) second.DeleteFile(1, p);
        if (!second.CreateAll(statuses) || !second.ResolveConflicts(statuses))
            state.SkipWithError("removal failed");
        removal += Since(start);

        start = Clock::now();
        for (const std::string& p : tree.paths) {
            const std::string working = p + ".temp";
            const int descriptor = ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (descriptor >= 0) ::close(descriptor);
            ::rename(working.c_str(), p.c_str());
        }
        for (const std::string& p : tree.paths) ::unlink(p.c_str());
        baseline += Since(start);
    }
    const double n = double(state.iterations());
    state.counters["journal_s"] = journal / n;
    state.counters["create_s"] = create / n;
    state.counters["commit_s"] = commit / n;
    state.counters["removal_s"] = removal / n;
    state.counters["baseline_s"] = baseline / n;
    state.counters["x_baseline"] = baseline > 0 ? (journal + create + commit + removal) / baseline : 0;
}
BENCHMARK(BM_ConflictJournalVersusPlainLoop)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
