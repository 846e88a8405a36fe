// Helpers of the patch, copy-patch and Ogg work-order tests: a file target that watches its calls,
// archives written by the project's writer and version chains of patch records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobSetup.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"

namespace patch_test {

using Bytes = std::vector<uint8_t>;

// A loose-file target below the test's folder that records its calls. It can pose as an archive (its
// compressor request is recorded and refused) or as a streamed archive, fail its Open or a Write,
// and count bytes without writing them.
class WatchedTarget : public FileTarget {
public:
    WatchedTarget() : FileTarget(ConflictResolution(), nullptr) {}

    bool IsArchive() override { return archive; }
    bool IsStreamed() override { return streamed; }
    InstallerStatus Open(const std::string& name, const std::string& input, uint32_t size,
                         const std::string& options, uint32_t flags, FileHandle* handle) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            opened.push_back(name);
        }
        if (openFailure.Severity() > kSeverityNote) return openFailure;
        installer_test::WriteFile(GetInstallerState().targetPath + name, "");
        return FileTarget::Open(name, input, size, options, flags, handle);
    }
    InstallerStatus Write(FileHandle handle, const void* data, uint32_t count, int64_t offset) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            writes.push_back(count);
            if (failWrite == int(writes.size())) return writeFailure;
        }
        if (countOnly) return {};
        return FileTarget::Write(handle, data, count, offset);
    }
    InstallerStatus Close(FileHandle handle) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++closes;
        }
        return FileTarget::Close(handle);
    }
    InstallerStatus Discard(FileHandle handle) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++discards;
        }
        return FileTarget::Discard(handle);
    }
    InstallerStatus OpenCompressor(uint32_t size, uint32_t flags, FileHandle* file) override {
        std::lock_guard<std::mutex> hold(lock);
        compressors.emplace_back(size, flags);
        *file = nullptr;
        return InstallerStatus::Error("no compressor in this test");
    }

    bool archive = false;
    bool streamed = false;
    bool countOnly = false;
    InstallerStatus openFailure;
    int failWrite = 0;  // 1-based index of the write that fails; 0 = none
    InstallerStatus writeFailure;

    std::mutex lock;
    std::vector<std::string> opened;
    std::vector<uint32_t> writes;
    std::vector<std::pair<uint32_t, uint32_t>> compressors;
    int closes = 0;
    int discards = 0;
};

struct ArchiveFile {
    std::string name;
    Bytes bytes;
    bool compressed = false;
};

// Writes an archive with the files, their MD5s recorded; false on failure.
inline bool WriteArchive(const std::string& path, const std::vector<ArchiveFile>& files) {
    using namespace Vexmoor::Pakvane;
    uint64_t h = 0;
    if (!SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr)) return false;
    SFileSetChecksumFlags(h, 4);
    for (const ArchiveFile& f : files) {
        SFileHandle file = nullptr;
        const uint32_t flags = f.compressed ? kBlockCompressZlib : 0;
        if (!SFileCreateFile(h, f.name.c_str(), uint32_t(f.bytes.size()), flags, &file)) return false;
        if (!f.bytes.empty()) SFileWriteFile(file, f.bytes.data(), uint32_t(f.bytes.size()));
        SFileCloseFile(file);
    }
    return SFileCloseArchive(h);
}

// WriteArchive, then the archive opened for reading; 0 on failure.
inline uint64_t MakeArchive(const std::string& path, const std::vector<ArchiveFile>& files) {
    uint64_t opened = 0;
    if (!WriteArchive(path, files)) return 0;
    return Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), 300, 0, &opened) ? opened : 0;
}

inline Bytes Md5Of(const Bytes& b) {
    Bytes d(16);
    Vexmoor::Patch::Detail::SourceMd5(b.data(), b.size(), d.data());
    return d;
}

inline std::array<uint8_t, 16> Md5Array(const Bytes& b) {
    const Bytes d = Md5Of(b);
    std::array<uint8_t, 16> a{};
    std::copy(d.begin(), d.end(), a.begin());
    return a;
}

// Version i + 1 of a file is version i with a few bytes changed; records[i] makes it from version i.
struct Versions {
    std::vector<Bytes> files;
    std::vector<Bytes> records;
};

inline Versions MakeVersions(int steps, uint32_t seed = 11, size_t size = 5000) {
    using namespace PatchTest;
    Versions v;
    v.files.push_back(RandomBytes(size, seed));
    for (int i = 0; i < steps; ++i) {
        Bytes next = v.files.back();
        next[size_t(100 + 700 * i) % next.size()] ^= 0xA5;
        next.push_back(uint8_t(i));
        const Bytes md5 = Md5Of(v.files.back());
        v.records.push_back(V2(uint32_t(v.files.back().size()), uint32_t(next.size()), md5.data(), "BSD0",
                               PackRle(MakeDifference(v.files.back(), next), 0)));
        v.files.push_back(next);
    }
    return v;
}

inline std::string Hex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// A record that carries the whole new file.
inline Bytes CopyRecord(const Bytes& file) {
    return PatchTest::V2(0, uint32_t(file.size()), Md5Of({}).data(), "COPY", file);
}

inline Bytes ReadBytes(const std::string& path) {
    const std::string text = installer_test::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// A graph as "read dcmp psup | 0>1.1 1>2.0": the job types in order, then each connection as
// producer>consumer.slot.
inline std::string DescribeGraph(const Vexmoor::Jobs::JobGraph& graph) {
    std::string text;
    for (int32_t i = 0; i < graph.GetJobCount(); ++i) {
        const uint32_t type = uint32_t(graph.GetJob(i)->GetType());
        if (i) text += ' ';
        for (int shift = 24; shift >= 0; shift -= 8) text += char(type >> shift);
    }
    text += " |";
    for (const auto& c : graph.GetConnections())
        text += " " + std::to_string(c.from) + ">" + std::to_string(c.to) + "." + std::to_string(c.slot);
    return text;
}

// A clean installer whose jobs run on the process controller, writing below a temporary folder.
class PatchWorkTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        PrepareInstallerJobs();
        GetInstallerState().targetPath = dir.Path() + "/";
        GetInstallerState().SetRepackTarget(&target);
        // Set-up jobs submit from pool threads.
        SetWorkOrderObserver([this](const Vexmoor::Jobs::JobGraph& graph) {
            std::lock_guard<std::mutex> hold(graphLock);
            graphs.push_back(DescribeGraph(graph));
        });
    }
    void TearDown() override {
        GetInstallerJobController().StopJobs();
        SetWorkOrderObserver(nullptr);
        GetInstallerState().SetRepackTarget(nullptr);
        for (uint64_t archive : archives) Vexmoor::Pakvane::SFileCloseArchive(archive);
        ScriptTest::TearDown();
    }

    uint64_t Archive(const std::string& name, const std::vector<ArchiveFile>& files) {
        const uint64_t h = MakeArchive(dir.File(name), files);
        EXPECT_NE(h, 0u) << name;
        archives.push_back(h);
        return h;
    }
    // Puts the archive on a channel's stack; the installer state closes it from then on.
    void Push(int channel, uint64_t handle) {
        GetInstallerState().PushArchive(channel, handle);
        archives.erase(std::remove(archives.begin(), archives.end(), handle), archives.end());
    }
    InstallerStatus RunJobs() { return GetInstallerJobController().WaitForJobs(false); }
    Bytes Installed(const std::string& name) { return ReadBytes(dir.File(name)); }

    installer_test::TempDir dir;
    WatchedTarget target;
    std::vector<uint64_t> archives;
    std::mutex graphLock;
    std::vector<std::string> graphs;
};

}  // namespace patch_test
