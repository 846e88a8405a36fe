// The product of the streamed-archive tests, made at test time: an old and a new build of a few
// dozen files written by the project's archive writer (some unchanged at the same offset, some
// changed and found in another archive, some only in a patch archive with its
// "installerpatch.lst", some with no local source at all), the new archive published on a loopback
// nginx with its streaming manifest and a primer of its header and tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"

namespace streamed_test {

using patch_test::ArchiveFile;
using patch_test::Bytes;

inline constexpr uint32_t kChunk = 16384;
inline constexpr int32_t kNewVersion = 2;
inline constexpr int32_t kOldVersion = 1;

enum Category { kUnchanged, kMoved, kPatched, kMissing };

struct BuildFile {
    std::string name;
    Category category;
    Bytes oldBytes;
    Bytes newBytes;
};

inline std::string ToText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

inline std::string Digest(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

inline void Put(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// A primer of the archive's ranges (whole chunks, the last one cut at the end of the archive).
inline std::string MakePrimer(const std::string& archive,
                              const std::vector<std::pair<uint64_t, uint64_t>>& ranges, int32_t version) {
    std::string header = "PRMR";
    Put(&header, static_cast<uint32_t>(version), 4);
    Put(&header, ranges.size(), 4);
    std::string body, table;
    const uint64_t dataStart = 12 + 40 * ranges.size() + 16;
    for (const auto& [offset, amount] : ranges) {
        const std::string data = archive.substr(offset, amount);
        std::string digests;
        for (uint64_t at = 0; at < amount; at += kChunk) digests += Digest(data.substr(at, kChunk));
        Put(&table, dataStart + body.size(), 8);
        Put(&table, amount, 8);
        table += Digest(data);
        Put(&table, offset, 8);
        body += data + digests;
    }
    header += table;
    return header + Digest(header) + body;
}

// The two builds. `scale` multiplies the file sizes (benchmarks and the reliability driver use
// large ones). Files with a source come first and end on a chunk boundary, so that every chunk
// they touch is written whole; the files without a source follow.
class StreamedProduct {
public:
    explicit StreamedProduct(const std::string& folder, uint32_t scale = 1) : folder_(folder) {
        for (int i = 0; i < 10; ++i)
            Add("Data/u" + std::to_string(i) + ".png", kUnchanged, (7000 + 5111 * i) * scale);
        for (int i = 0; i < 6; ++i)
            Add("Data/m" + std::to_string(i) + ".png", kMoved, (9000 + 3331 * i) * scale);
        for (int i = 0; i < 6; ++i)
            Add("Data/p" + std::to_string(i) + ".png", kPatched, (4000 + 2777 * i) * scale);
        Add("Data/pad.png", kUnchanged, 1000);
        for (int i = 0; i < 6; ++i)
            Add("Data/x" + std::to_string(i) + ".png", kMissing, (6000 + 4441 * i) * scale);
        Finish();
    }
    // `unchanged` and `moved` files of `size` bytes each (benchmarks).
    StreamedProduct(const std::string& folder, int unchanged, int moved, size_t size) : folder_(folder) {
        for (int i = 0; i < unchanged; ++i) Add("Data/u" + std::to_string(i) + ".png", kUnchanged, size);
        for (int i = 0; i < moved; ++i) Add("Data/m" + std::to_string(i) + ".png", kMoved, size);
        Add("Data/pad.png", kUnchanged, 1000);
        Finish();
    }

private:
    void Add(const std::string& name, Category category, size_t size) {
        BuildFile f{name, category, PatchTest::RandomBytes(size, seed_), {}};
        f.newBytes = category == kUnchanged ? f.oldBytes : PatchTest::RandomBytes(size, seed_ + 100000);
        seed_ += 1;
        files_.push_back(std::move(f));
    }
    void Finish() {
        // The pad makes the sourced files end on a chunk boundary.
        WriteBuild(NewArchivePath(), true);
        const uint64_t padAt = Offset("Data/pad.png");
        const uint64_t end = padAt + 1000;
        const size_t pad = size_t(kChunk - end % kChunk) + 1000;
        for (BuildFile& f : files_)
            if (f.name == "Data/pad.png") f.oldBytes = f.newBytes = PatchTest::RandomBytes(pad, 999);
        WriteBuild(NewArchivePath(), true);
        WriteBuild(OldArchivePath(), false);
        newArchive_ = installer_test::ReadFile(NewArchivePath());
    }

public:
    const std::vector<BuildFile>& Files() const { return files_; }
    const std::string& NewArchive() const { return newArchive_; }
    std::string NewArchivePath() const { return folder_ + "/build/new.pkv"; }
    std::string OldArchivePath() const { return folder_ + "/build/old.pkv"; }

    // The data offset of a file in the new archive.
    uint64_t Offset(const std::string& name) const {
        uint64_t h = 0, offset = 0;
        if (!Vexmoor::Pakvane::SFileOpenArchive(NewArchivePath().c_str(), 0, 0, &h)) return 0;
        Vexmoor::Pakvane::SFileHandle f = nullptr;
        if (Vexmoor::Pakvane::SFileOpenFile(h, name.c_str(), 0, &f)) {
            offset = Vexmoor::Pakvane::SFileGetFileArchiveOffset(f);
            Vexmoor::Pakvane::SFileCloseFile(f);
        }
        Vexmoor::Pakvane::SFileCloseArchive(h);
        return offset;
    }

    // The primer: chunk 0 (the header) and every chunk from the first after the files to the end.
    std::string Primer() const {
        uint64_t end = 0;
        for (const BuildFile& f : files_) end = std::max<uint64_t>(end, Offset(f.name) + f.newBytes.size());
        const uint64_t tail = end / kChunk * kChunk;
        return MakePrimer(newArchive_, {{0, kChunk}, {tail, newArchive_.size() - tail}}, kNewVersion);
    }

    // Source archives below the folder: the unchanged files of the old build, the moved files'
    // new copies, and the patch archive with its list.
    void WriteSources(const std::string& unchanged, const std::string& moved,
                      const std::string& patches) const {
        std::vector<ArchiveFile> u, m, p;
        std::string list;
        for (const BuildFile& f : files_) {
            if (f.category == kUnchanged) u.push_back({f.name, f.oldBytes});
            if (f.category == kMoved) m.push_back({f.name, f.newBytes});
            if (f.category == kPatched) {
                const Bytes record = patch_test::CopyRecord(f.newBytes);
                p.push_back({f.name + ".copy", record});
                list += patch_test::Hex(patch_test::Md5Of(f.newBytes)) + ";" + std::string(32, '0') + ";;" +
                        patch_test::Hex(patch_test::Md5Of(record)) + ";" + f.name + ".copy\r\n";
            }
        }
        p.push_back({"installerpatch.lst", Bytes(list.begin(), list.end())});
        Vexmoor::File::EnsureParentDirectory(unchanged.c_str());
        EXPECT_TRUE(patch_test::WriteArchive(unchanged, u));
        EXPECT_TRUE(patch_test::WriteArchive(moved, m));
        EXPECT_TRUE(patch_test::WriteArchive(patches, p));
    }

    // The old build's archive at the path as a complete partial file of its version.
    void PlaceOldArchive(const std::string& path) const {
        installer_test::WriteFile(path, installer_test::ReadFile(OldArchivePath()));
        Vexmoor::File::Handle* handle = nullptr;
        ASSERT_TRUE(Vexmoor::File::Open(path.c_str(), 0x1003, &handle));
        Vexmoor::Storage::PartialFile* partial =
            Vexmoor::Storage::PartialFile::CreateOnFile(handle, true, true);
        ASSERT_NE(partial, nullptr);
        partial->MarkAllLocal();
        partial->SetIdentity(kOldVersion);
        EXPECT_TRUE(partial->RebuildHeader());
        delete partial;
        Vexmoor::File::Close(handle);
    }

    std::string Manifest(const std::string& serverUrl) const {
        return "transport=tr\r\n\tmd5size=" + std::to_string(kChunk) + "\r\n\tsplitsize=65536\r\n" +
               "server=mirror\r\n\tlocation=" + serverUrl + "\r\n" +
               "file=new.pkv\r\n\tname=new.pkv\r\n\tsize=" + std::to_string(newArchive_.size()) +
               "\r\n\tfileversion=" + std::to_string(kNewVersion) + "\r\n\ttransportitem=tr\r\n";
    }

private:
    void WriteBuild(const std::string& path, bool newBuild) {
        Vexmoor::File::EnsureParentDirectory(path.c_str());
        std::vector<ArchiveFile> files;
        for (const BuildFile& f : files_) files.push_back({f.name, newBuild ? f.newBytes : f.oldBytes});
        EXPECT_TRUE(patch_test::WriteArchive(path, files));
    }

    std::string folder_;
    uint32_t seed_ = 1;
    std::vector<BuildFile> files_;
    std::string newArchive_;
};

}  // namespace streamed_test
