// Helpers of the job and work-order tests: archives written by the archive library's writer, a
// repack target that records what reaches it, the statuses the jobs reported and the debug lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobSetup.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace job_test {

using Vexmoor::Pakvane::kBlockCompressZlib;

struct ArchiveFile {
    std::string name;
    std::string data;
    uint32_t flags = kBlockCompressZlib;
    uint8_t codec = System_SComp::kTypeZlib;  // the compression of compressed sectors
};

struct ArchiveSettings {
    uint32_t sectorSize = 4096;
    int32_t chunkSize = 0;  // > 0: chunk MD5s behind every file
};

// Writes the files into a new archive at the path through the library's writer.
inline void MakeArchive(const std::string& path, const std::vector<ArchiveFile>& files,
                        ArchiveSettings settings = {}) {
    using namespace Vexmoor::Pakvane;
    ArchiveCreateInfo info;
    info.sectorSize = settings.sectorSize;
    info.chunkSize = settings.chunkSize;
    uint64_t archive = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &archive, &info)) << path;
    for (const ArchiveFile& file : files) {
        const uint16_t entry = System_SComp::MakeCompressionEntry(file.codec, 0);
        ASSERT_TRUE(SFileSetArchiveCompressionList(archive, 1, &entry));
        SFileHandle handle = nullptr;
        ASSERT_TRUE(
            SFileCreateFile(archive, file.name.c_str(), uint32_t(file.data.size()), file.flags, &handle))
            << file.name;
        if (!file.data.empty()) {
            EXPECT_TRUE(SFileWriteFile(handle, file.data.data(), uint32_t(file.data.size())));
        }
        EXPECT_TRUE(SFileCloseFile(handle)) << file.name;
    }
    ASSERT_TRUE(SFileCloseArchive(archive));
}

// The whole file from the archive, or "<missing>".
inline std::string ReadArchived(uint64_t archive, const std::string& name) {
    using namespace Vexmoor::Pakvane;
    void* bytes = nullptr;
    uint32_t size = 0;
    if (!SFileLoadFile(archive, name.c_str(), &bytes, &size, 0, 0)) return "<missing>";
    std::string result(static_cast<const char*>(bytes), size);
    SFileUnloadFile(bytes);
    return result;
}

// Data of a given size that compresses (text-like) or not (noise).
inline std::string TextData(size_t size, uint32_t seed) {
    std::string text;
    while (text.size() < size) text += "line " + std::to_string(seed++ % 97) + " of the file\n";
    text.resize(size);
    return text;
}
inline std::string NoiseData(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return data;
}

// A target that keeps every file written to it in memory. Failures can be asked for.
class RecordingTarget : public RepackTarget {
public:
    struct Write {
        std::string name;
        uint32_t count;
        int64_t offset;
    };
    bool streamed = false;
    bool failOpen = false;
    bool failWrite = false;
    std::vector<Write> writes;
    std::vector<std::string> opened;
    std::vector<uint32_t> openSizes;
    std::vector<std::string> closed;
    std::vector<std::string> discarded;
    std::string current;
    std::string bytes;

    bool IsStreamed() override { return streamed; }
    InstallerStatus ConflictCheck(const std::string&) override { return {}; }
    InstallerStatus ConflictCheckTarget() override { return {}; }
    InstallerStatus Open(const std::string& name, const std::string&, uint32_t size, const std::string&,
                         uint32_t, FileHandle* handle) override {
        std::lock_guard<std::mutex> hold(lock_);
        *handle = nullptr;
        if (failOpen) return InstallerStatus::Error("open failed: " + name, {kCodeFileFailure, {}});
        opened.push_back(name);
        openSizes.push_back(size);
        current = name;
        bytes.clear();
        return {};
    }
    InstallerStatus Write(FileHandle, const void* data, uint32_t count, int64_t offset) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (failWrite) return InstallerStatus::Error("write failed: " + current, {kCodeWriteFailure, {}});
        writes.push_back({current, count, offset});
        bytes.append(static_cast<const char*>(data), count);
        return {};
    }
    InstallerStatus Close(FileHandle) override {
        std::lock_guard<std::mutex> hold(lock_);
        closed.push_back(current);
        return {};
    }
    InstallerStatus Discard(FileHandle) override {
        std::lock_guard<std::mutex> hold(lock_);
        discarded.push_back(current);
        return {};
    }
    InstallerStatus Preflight(const std::string&) override { return {}; }
    InstallerStatus Postflight(const std::string&) override { return {}; }
    InstallerStatus ReleaseTarget() override { return {}; }
    double GetDurationFactor() override { return 1.0; }
    double GetDiskSpaceFactor() override { return 1.0; }

private:
    std::mutex lock_;
};

// The statuses the jobs pushed since the last call.
inline std::vector<InstallerStatus> TakeReported() {
    std::vector<InstallerStatus> statuses;
    InstallerStatus status;
    while (GetInstallerJobController().GetStatusQueue().TryPop(status)) statuses.push_back(status);
    return statuses;
}

// Collects the debug lines while it lives.
class DebugLines {
public:
    DebugLines() {
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
        });
    }
    ~DebugLines() { SetInstallerLogSink(nullptr); }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    size_t Count(const std::string& part) {
        size_t n = 0;
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// A clean installer with its job pools ready; the statuses of earlier tests are dropped.
class JobTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        PrepareInstallerJobs();
        TakeReported();
    }
    void TearDown() override {
        GetInstallerJobController().WaitForJobs(false);
        TakeReported();
        ScriptTest::TearDown();
    }
};

}  // namespace job_test
