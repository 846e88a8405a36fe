// Patch files written into archives through the delta layer, read back
// through the library and checked byte by byte with the fixture reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
constexpr uint32_t kPatchFile = 0x00100000;

// The "(attributes)" arrays of block `index`, read from the layout: version,
// flags, then per entry CRC-32 (1), time (2), MD5 (4) and a patch bit (8).
struct BlockAttributes {
    bool hasMd5 = false;
    std::array<uint8_t, 16> md5{};
    bool patchBit = false;
};
BlockAttributes AttributesOf(const PkvFixture::Reader& r, uint32_t index) {
    BlockAttributes out;
    auto file = r.Read("(attributes)");
    if (!file || file->size() < 8) return out;
    const Bytes& a = *file;
    const uint32_t flags = PkvFixture::Get32(a, 4);
    const size_t entries = r.blocks.size();
    size_t at = 8;
    if (flags & 1) at += 4 * entries;
    if (flags & 2) at += 8 * entries;
    if (flags & 4) {
        out.hasMd5 = at + 16 * (index + 1) <= a.size();
        if (out.hasMd5) std::memcpy(out.md5.data(), a.data() + at + 16 * index, 16);
        at += 16 * entries;
    }
    if ((flags & 8) && at + index / 8 < a.size()) out.patchBit = a[at + index / 8] & (0x80 >> (index % 8));
    return out;
}

class PatchFileWriteTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvpatchwXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        Detail::ClearErrorChain();
        source_ = PkvFixture::Noise(20000, 3);
        target_ = source_;
        for (size_t i = 100; i < target_.size(); i += 1500) target_[i] ^= 0x5A;
        target_.resize(23000, 'x');
        patch_ = PkvFixture::DeltaPatch(source_, target_);
        // The base version, written by the library too.
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchiveOnPath(Path("base.pkv").c_str(), 0, 0, &h, nullptr));
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, "data.bin", uint32_t(source_.size()), 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, source_.data(), uint32_t(source_.size())));
        ASSERT_TRUE(SFileCloseFile(f));
        ASSERT_TRUE(SFileCloseArchive(h));
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& n) { return dir_ + "/" + n; }
    Bytes Slurp(const std::string& n) {
        std::ifstream in(Path(n), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Writes `data` into a new file of an open archive in pieces of `piece` bytes.
    static bool WriteFile(uint64_t h, const char* name, const Bytes& data, uint32_t size, uint32_t flags,
                          size_t piece) {
        SFileHandle f = nullptr;
        if (!SFileCreateFile(h, name, size, flags, &f)) return false;
        bool ok = true;
        for (size_t at = 0; ok && at < data.size(); at += piece)
            ok = SFileWriteFile(f, data.data() + at, uint32_t(std::min(piece, data.size() - at)));
        return SFileCloseFile(f) && ok;
    }
    uint64_t Open(const std::string& n, uint32_t priority) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Path(n).c_str(), priority, 0, &h)) << n;
        opened_.push_back(h);
        return h;
    }
    // The newest version of data.bin over every open archive; empty when it does not read.
    Bytes Read() {
        SFileHandle f = nullptr;
        if (!SFileOpenFileEx(0, "data.bin", nullptr, 0, &f, nullptr, -1)) return {};
        Bytes out(size_t(std::max<int64_t>(SFileGetFileSize(f), 0)));
        uint32_t got = 0;
        const bool ok = SFileReadFile(f, out.data(), uint32_t(out.size()), &got) && got == out.size();
        SFileCloseFile(f);
        return ok ? out : Bytes();
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
    Bytes source_, target_, patch_;
};

// Whatever the archive's checksum settings, the header carries the MD5 of
// the patch data, the entry describes the patched file, and the room not
// used goes back (the file written next follows the patch directly).
TEST_F(PatchFileWriteTest, WrittenPatchesReadAsTheirTargetAndMatchTheLayout) {
    struct Case {
        const char* name;
        int32_t chunkSize;
        int64_t checksumFlags;  // -1: as created
        uint32_t openFlags;
        uint32_t extraSize;  // room declared beyond the patch
        size_t piece;
    };
    const Case cases[] = {
        {"as created", 0, -1, 0, 0, 4096},
        {"checksums without MD5", 0, 1, 0, 0, 4096},
        {"no checksums at all", 0, 0, 0, 0, 4096},
        {"no checksum layer", 0, -1, 0x400, 0, 1000},
        {"declared larger than written", 0, -1, 0, 700, 4096},
        {"one write", 0, -1, 0, 0, 1 << 20},
        {"chunk MD5s", 512, -1, 0, 0, 3000},
        {"chunk MD5s, declared larger", 512, 1, 0, 1000, 777},
    };
    const Bytes after(300, 'z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint64_t h : opened_) SFileCloseArchive(h);
        opened_.clear();
        const std::string name = std::string("p") + std::to_string(&c - cases) + ".pkv";
        ArchiveCreateInfo info;
        info.sectorSize = 4096;
        info.chunkSize = c.chunkSize;
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchiveOnPath(Path(name).c_str(), 0, 0, &h, &info));
        if (c.checksumFlags >= 0) {
            ASSERT_TRUE(SFileSetChecksumFlags(h, uint32_t(c.checksumFlags)));
        }
        EXPECT_TRUE(WriteFile(h, "data.bin", patch_, uint32_t(patch_.size() + c.extraSize),
                              kPatchFile | c.openFlags, c.piece));
        EXPECT_TRUE(WriteFile(h, "after.txt", after, uint32_t(after.size()), 0, 4096));
        ASSERT_TRUE(SFileCloseArchive(h));

        // Through the library: the base below, the patch above.
        Open("base.pkv", 1);
        const uint64_t patched = Open(name, 2);
        EXPECT_EQ(Read(), target_);
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(patched, "data.bin", 0, &f));
        EXPECT_EQ(SFileGetFilePatchBit(f), 1);
        uint8_t md5[16];
        EXPECT_TRUE(SFileGetFileMD5(f, md5));
        EXPECT_EQ(0, std::memcmp(md5, PkvFixture::Md5(target_.data(), target_.size()).data(), 16));
        SFileCloseFile(f);

        // Independently, from the bytes on disk.
        PkvFixture::Reader r;
        ASSERT_TRUE(r.Load(Slurp(name))) << r.error;
        const int index = r.Find("data.bin");
        ASSERT_GE(index, 0);
        const PkvFixture::ReadBlock& b = r.blocks[size_t(index)];
        EXPECT_EQ(b.flags, 0x80000000u | kPatchFile);
        EXPECT_EQ(b.storedSize, 28 + patch_.size());
        EXPECT_EQ(b.fileSize, target_.size());
        const auto stored = r.Read("data.bin");
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->size(), 28 + patch_.size());
        EXPECT_EQ(PkvFixture::Get32(*stored, 0), 28u);
        EXPECT_EQ(PkvFixture::Get32(*stored, 4), 0x80000000u);
        EXPECT_EQ(PkvFixture::Get32(*stored, 8), uint32_t(patch_.size()));
        const auto digest = PkvFixture::Md5(patch_.data(), patch_.size());
        EXPECT_TRUE(std::equal(digest.begin(), digest.end(), stored->begin() + 12));
        EXPECT_TRUE(std::equal(patch_.begin(), patch_.end(), stored->begin() + 28));
        uint64_t end = b.position + b.storedSize;
        if (c.chunkSize) {
            const Bytes md5s = PkvFixture::Archive::ChunkMd5s(*stored, uint32_t(c.chunkSize));
            const Bytes& file = r.file;
            ASSERT_LE(r.start + end + md5s.size(), file.size());
            EXPECT_TRUE(std::equal(md5s.begin(), md5s.end(), file.begin() + long(r.start + end)));
            end += md5s.size();
        }
        const int next = r.Find("after.txt");
        ASSERT_GE(next, 0);
        EXPECT_EQ(r.blocks[size_t(next)].position, end);
        const BlockAttributes attributes = AttributesOf(r, uint32_t(index));
        EXPECT_TRUE(attributes.hasMd5);
        EXPECT_EQ(attributes.md5, PkvFixture::Md5(target_.data(), target_.size()));
        EXPECT_TRUE(attributes.patchBit);
    }
}

TEST_F(PatchFileWriteTest, APatchWrittenHereIsTheBaseOfTheNextOne) {
    Bytes newest = target_;
    newest.insert(newest.begin() + 5000, 900, 'n');
    const Bytes second = PkvFixture::DeltaPatch(target_, newest);
    const std::pair<const char*, const Bytes*> levels[] = {{"one.pkv", &patch_}, {"two.pkv", &second}};
    Open("base.pkv", 1);
    for (auto [name, patch] : levels) {
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchiveOnPath(Path(name).c_str(), 2, 0, &h, nullptr));
        ASSERT_TRUE(WriteFile(h, "data.bin", *patch, uint32_t(patch->size()), kPatchFile, 2048));
        if (patch == &patch_) {
            // Finished, it reads while its archive is still being written.
            EXPECT_EQ(Read(), target_);
        }
        ASSERT_TRUE(SFileCloseArchive(h));
    }
    Open("one.pkv", 2);
    EXPECT_EQ(Read(), target_);
    Open("two.pkv", 3);
    // The second patch's source is found by the digest the first one's entry carries.
    EXPECT_EQ(Read(), newest);
}

TEST_F(PatchFileWriteTest, WritesThatCannotMakeAPatchFileFail) {
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(Path("bad.pkv").c_str(), 0, 0, &h, nullptr));
    SFileHandle f = nullptr;
    // Stored compressed or enciphered, the header would not be the first stored bytes.
    for (uint32_t flags : {0x200u, 0x100u, 0x10000u}) {
        EXPECT_FALSE(SFileCreateFile(h, "packed.bin", 1000, kPatchFile | flags, &f)) << flags;
        EXPECT_EQ(f, nullptr);
    }
    struct Case {
        const char* name;
        Bytes first;
    };
    Bytes noChunks = PkvFixture::Noise(500, 9);
    Bytes cutMd5(patch_.begin(), patch_.begin() + 16 + 30);
    Bytes legacy = PkvFixture::CopyPatch(source_, target_);
    const Case cases[] = {{"no chunks", noChunks}, {"MD5_ cut short", cutMd5}, {"legacy patch", legacy}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Detail::ClearErrorChain();
        ASSERT_TRUE(SFileCreateFile(h, c.name, uint32_t(patch_.size() + legacy.size()), kPatchFile, &f));
        EXPECT_FALSE(SFileWriteFile(f, c.first.data(), uint32_t(c.first.size())));
        EXPECT_TRUE(Detail::ErrorChainHasMessage("delta_write - no PTCH and MD5_ chunk in " +
                                                 std::to_string(c.first.size()) + " bytes"));
        // The whole patch afterwards still makes the file.
        EXPECT_TRUE(SFileWriteFile(f, patch_.data(), uint32_t(patch_.size())));
        // Before it is finished it answers the size it will have and cannot be read.
        EXPECT_EQ(SFileGetFileSize(f), int64_t(target_.size()));
        uint8_t byte = 0;
        uint32_t got = 0;
        EXPECT_FALSE(SFileReadFileAt(f, &byte, 0, 1, &got));
        EXPECT_TRUE(SFileCloseFile(f));
    }
    // Created and closed without a write: an empty file, no room taken.
    ASSERT_TRUE(SFileCreateFile(h, "empty.bin", 5000, kPatchFile, &f));
    EXPECT_EQ(SFileGetFileSize(f), 5000);
    EXPECT_TRUE(SFileCloseFile(f));
    ASSERT_TRUE(SFileCloseArchive(h));

    PkvFixture::Reader r;
    ASSERT_TRUE(r.Load(Slurp("bad.pkv"))) << r.error;
    const int empty = r.Find("empty.bin");
    ASSERT_GE(empty, 0);
    EXPECT_EQ(r.blocks[size_t(empty)].storedSize, 0u);
    EXPECT_EQ(r.blocks[size_t(empty)].position, 0u);
    for (const Case& c : cases) {
        const int i = r.Find(c.name);
        ASSERT_GE(i, 0) << c.name;
        auto stored = r.Read(c.name);
        ASSERT_TRUE(stored.has_value()) << c.name;
        EXPECT_EQ(PkvFixture::Get32(*stored, 8), uint32_t(patch_.size())) << c.name;
    }
}

}  // namespace
}  // namespace Vexmoor::Pakvane
