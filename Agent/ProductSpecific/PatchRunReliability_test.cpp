// A 2,000-file "simple_patch" run in a process of its own, killed (-9) while it writes the new files
// and while it commits them: what the killed run left is put right from its record file, so the
// folder then holds version N or N+1 byte for byte and never a mix, and a new run completes. The
// kill points are the n-th write or rename below the folder, where the preloaded pause library
// holds the run and leaves a marker. A disk too small for N+1 ends the run with the disk-full
// error and N intact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "KilledChild.h"
#include "PatchArchiveMaker.h"

namespace {

namespace fs = std::filesystem;
namespace pf = Vexmoor::PatchFixture;

using Child = pf::KilledChild;
using pf::WaitFor;

std::string Last(const std::string& output, const std::string& lead) {
    const size_t at = output.rfind(lead);
    if (at == std::string::npos) return {};
    const size_t end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class PatchRunReliabilityTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.File("Games"));
        games_ = fs::canonical(dir_.File("Games")).string();
        folder_ = games_ + "/Launcher";
        journals_ = dir_.File("journals");
        fs::create_directories(journals_);
    }
    // Writes the patch archive from N to N+1.
    void MakePatch(const pf::TreeSpec& spec) {
        versions_ = pf::MakeVersions(spec);
        pf::PatchArchiveSpec patch;
        patch.options = {"PatchVersion Launcher 2", "TargetVersion 2"};
        patch.extraFiles = {
            {"Localization.xml", "<localization>\nError Error\n</localization>"},
            {"ProductData.xml",
             "<product_data>\nDisplayProductName Launcher\nProductName Launcher\n</product_data>"}};
        made_ = pf::MakePatchArchive(versions_, patch);
        archive_ = dir_.File("Launcher-1-2.pkv");
        ASSERT_TRUE(pf::WriteArchive(archive_, made_.files));
    }
    void InstallN() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        ASSERT_TRUE(pf::WriteTree(folder_, versions_.before));
    }
    std::vector<std::string> Arguments(const std::string& mode, const std::string& folder) const {
        return {
            PATCH_RUN_CHILD, "simple_patch", archive_, folder, journals_, pf::ThrowawayKey().KeyText(), mode};
    }
    // Runs the child to its end; its output.
    std::string RunChild(const std::string& mode) {
        const std::string output = dir_.File("out-" + mode + std::to_string(++runs_));
        Child child(Arguments(mode, folder_), {}, output);
        EXPECT_TRUE(child.Started());
        child.Wait();
        return installer_test::ReadFile(output);
    }
    bool Journalled() const {
        std::error_code error;
        for (fs::directory_iterator it(journals_, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file()) return true;
        return false;
    }

    installer_test::TempDir dir_;
    std::string games_, folder_, journals_, archive_;
    pf::Versions versions_;
    pf::PatchArchive made_;
    int runs_ = 0;
};

}  // namespace

TEST_F(PatchRunReliabilityTest, ARunKilledInTheExecuteOrTheCommitLeavesVersionNOrNPlusOne) {
    // 2,000 records: 1,800 changed files, 200 new ones, and 100 files removed.
    ASSERT_NO_FATAL_FAILURE(MakePatch({3, 2400, 400, 1800, 100, 200, ""}));
    ASSERT_EQ(made_.recordOf.size(), 2000u);
    struct Point {
        const char* at;
        bool beforeCommit;  // the folder must hold N after the recovery
    };
    const Point points[] = {
        {"write:1", true}, {"write:900", true}, {"rename:40", false}, {"rename:2500", false}};
    int run = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(point.at);
        ASSERT_NO_FATAL_FAILURE(InstallN());
        const std::string mark = dir_.File("paused" + std::to_string(++run));
        const std::string output = dir_.File("killed" + std::to_string(run));
        // Under the address sanitizer the preloaded library comes before its runtime, which the
        // runtime refuses unless told that the order is wanted.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        Child child(Arguments("run", folder_),
                    {"LD_PRELOAD=" INSTALL_PAUSE_LIBRARY, "INSTALL_PAUSE_FOLDER=" + folder_,
                     "INSTALL_PAUSE_AT=" + std::string(point.at), "INSTALL_PAUSE_MARK=" + mark,
                     std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                         ":verify_asan_link_order=0"},
                    output);
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(mark) || child.Exited(); }));
        const bool paused = fs::exists(mark);
        EXPECT_TRUE(paused) << "the run never reached " << point.at << ": "
                            << installer_test::ReadFile(output);
        child.Kill();
        if (paused) {
            EXPECT_TRUE(Journalled()) << "the killed run left its record";
        }

        const std::string recovered = RunChild("recover");
        EXPECT_NE(recovered.find("RECOVERED 1"), std::string::npos) << recovered;
        EXPECT_FALSE(Journalled()) << "the record is put right";
        const pf::Tree after = pf::ReadTree(folder_);
        const bool isN = after == versions_.before, isNext = after == versions_.after;
        EXPECT_TRUE(isN || isNext) << "against N: " << pf::FirstDifference(after, versions_.before)
                                   << "; against N+1: " << pf::FirstDifference(after, versions_.after);
        if (point.beforeCommit) {
            EXPECT_TRUE(isN) << "killed before the commit";
        }
        if (isN) {
            const std::string again = RunChild("run");
            EXPECT_NE(again.find("RESULT 0 "), std::string::npos) << again;
            const pf::Tree patched = pf::ReadTree(folder_);
            EXPECT_TRUE(patched == versions_.after) << pf::FirstDifference(patched, versions_.after);
            EXPECT_FALSE(Journalled());
        }
    }
}

// Killed at a random time, anywhere in the run and not only at a write or a rename: after the
// recovery the folder holds version N or N+1 byte for byte, never a mix. PATCH_RUN_ROUNDS sets the
// number of rounds.
TEST_F(PatchRunReliabilityTest, ARunKilledAtRandomTimesLeavesVersionNOrNPlusOne) {
    ASSERT_NO_FATAL_FAILURE(MakePatch({5, 300, 400, 200, 20, 40, ""}));
    const char* wanted = std::getenv("PATCH_RUN_ROUNDS");
    const int rounds = wanted ? std::max(1, std::atoi(wanted)) : 50;
    // How long a whole run takes here, to draw the kill times from.
    ASSERT_NO_FATAL_FAILURE(InstallN());
    const auto started = std::chrono::steady_clock::now();
    const std::string whole = RunChild("run");
    ASSERT_NE(whole.find("RESULT 0 "), std::string::npos) << whole;
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::srand(unsigned(span));
    int wasN = 0, wasNext = 0;
    for (int round = 0; round < rounds; ++round) {
        const long after = 1 + long((double(std::rand()) / RAND_MAX) * double(span));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(after) + " us");
        ASSERT_NO_FATAL_FAILURE(InstallN());
        const std::string output = dir_.File("random" + std::to_string(round));
        {
            Child child(Arguments("run", folder_), {}, output);
            ASSERT_TRUE(child.Started());
            // The kill's moment is the point of the round, drawn at random: not a wait for an event.
            std::this_thread::sleep_for(std::chrono::microseconds(after));
            if (!child.Exited()) child.Kill();
        }
        const std::string recovered = RunChild("recover");
        EXPECT_FALSE(Journalled()) << "the record is put right: " << recovered;
        const pf::Tree found = pf::ReadTree(folder_);
        const bool isN = found == versions_.before, isNext = found == versions_.after;
        ASSERT_TRUE(isN || isNext) << "against N: " << pf::FirstDifference(found, versions_.before)
                                   << "; against N+1: " << pf::FirstDifference(found, versions_.after);
        wasN += isN;
        wasNext += isNext;
    }
    // The last state a round left is completed by a new run.
    const std::string again = RunChild("run");
    EXPECT_TRUE(again.find("RESULT 0 ") != std::string::npos || pf::ReadTree(folder_) == versions_.after)
        << again;
    EXPECT_TRUE(pf::ReadTree(folder_) == versions_.after);
    RecordProperty("left_version_n", wasN);
    RecordProperty("left_version_n_plus_one", wasNext);
}

// The folder's disk is a tmpfs, in the run's own mount namespace, with room for N and little more:
// the records are small, so the space check before the run passes and the new files fill the disk.
TEST_F(PatchRunReliabilityTest, AFullDiskEndsWithTheDiskFullErrorAndVersionNIntact) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    ASSERT_NO_FATAL_FAILURE(MakePatch({9, 40, 300000, 40, 0, 0, ""}));
    ASSERT_NO_FATAL_FAILURE(InstallN());
    const std::string copyOfN = dir_.File("N");
    fs::rename(folder_, copyOfN);
    uint64_t taken = 0;
    for (const auto& [path, bytes] : versions_.before) taken += (bytes.size() + 4095) / 4096 * 4096 + 4096;
    const uint64_t size = taken + 1024 * 1024;
    const std::string seen = dir_.File("seen");
    std::string script = "mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs '" + games_ +
                         "' || exit 120; cp -a '" + copyOfN + "' '" + folder_ + "' || exit 121; '";
    for (const std::string& a : Arguments("run", folder_)) script += a + "' '";
    script.resize(script.size() - 2);
    script += "; cp -a '" + folder_ + "' '" + seen + "'";
    const std::string output = dir_.File("full");
    Child child({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script}, {}, output);
    ASSERT_TRUE(child.Started());
    child.Wait();
    const std::string text = installer_test::ReadFile(output);
    const std::string result = Last(text, "RESULT ");
    // The failed write comes first in the run's report; the run ends with the disk-full error, as
    // the volume has less than 40 MiB left, and that is the run's code.
    EXPECT_EQ(result.rfind("RESULT 1 CODE 105 ", 0), 0u) << text;
    const size_t full = result.rfind("DiskIsTooFullForLauncher");
    EXPECT_NE(full, std::string::npos) << text;
    EXPECT_EQ(result.find("ERROR", full), std::string::npos) << "the disk-full error is the last: " << text;
    const pf::Tree after = pf::ReadTree(seen);
    EXPECT_TRUE(after == versions_.before) << pf::FirstDifference(after, versions_.before);
    // The tmpfs went with the namespace: the test's own folder never held the run.
    EXPECT_FALSE(fs::exists(folder_));
}
