#include "Packages/Pakvane/AlignedCache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/FileError.h"

namespace Vexmoor::Pakvane {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t kUnit = kAlignUnitSize;

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13 + i / 4093);
    return b;
}

class AlignedCacheTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvalignXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        path_ = dir_ + "/f.bin";
    }
    void TearDown() override {
        if (file_) SFileReleaseFileObject(file_);
        std::filesystem::remove_all(dir_);
    }
    void Create(const Bytes& content) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), content.size());
        file_ = OpenLocalFileObject(path_.c_str(), 0x80 | 0x4);
        ASSERT_TRUE(file_);
        ASSERT_TRUE(file_->alignUnit);
        ASSERT_TRUE(file_->writeVerify);
    }
    // Bytes on disk, behind the cache's back.
    Bytes Disk() {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Poke(int64_t at, const Bytes& bytes) {
        std::fstream io(path_, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(at);
        io.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    bool Send(uint32_t op, void* buffer, int64_t offset, uint32_t* count) {
        System_Pakvane::IORequest r;
        r.operation = op;
        r.file = file_;
        r.buffer = buffer;
        r.offset = offset;
        r.count = count ? *count : 0;
        bool ok = System_Pakvane::IOSend(&r);
        if (count) *count = r.count;
        if (op == System_Pakvane::kIOGetSize) size_ = r.offset;
        return ok;
    }
    Bytes Read(int64_t at, uint32_t n) {
        Bytes b(n);
        EXPECT_TRUE(Send(System_Pakvane::kIORead, b.data(), at, &n));
        b.resize(n);
        return b;
    }
    bool Write(int64_t at, const Bytes& b) {
        uint32_t n = uint32_t(b.size());
        return Send(System_Pakvane::kIOWrite, const_cast<uint8_t*>(b.data()), at, &n);
    }
    bool SetSize(int64_t size) { return Send(System_Pakvane::kIOSetSize, nullptr, size, nullptr); }
    int64_t Size() {
        Send(System_Pakvane::kIOGetSize, nullptr, 0, nullptr);
        return size_;
    }
    std::string dir_, path_;
    FileObject* file_ = nullptr;
    int64_t size_ = 0;
};

TEST_F(AlignedCacheTest, SmallReadsComeFromTheCachedUnit) {
    Bytes content = Pattern(3 * kUnit + 500, 1);
    Create(content);
    EXPECT_EQ(Read(5, 10), Bytes(content.begin() + 5, content.begin() + 15));
    Poke(100, Bytes(10, 0xEE));  // unit 0 is cached: the change is not seen
    EXPECT_EQ(Read(100, 10), Bytes(content.begin() + 100, content.begin() + 110));
    // The tail of a file that ends inside a unit is read from the disk.
    EXPECT_EQ(Read(3 * kUnit + 10, 5),
              Bytes(content.begin() + 3 * kUnit + 10, content.begin() + 3 * kUnit + 15));
    Poke(3 * kUnit + 497, Bytes(3, 0xDD));
    EXPECT_EQ(Read(3 * kUnit + 497, 3), Bytes(3, 0xDD));
    // A read spanning units: head from the cache, whole units and tail from below.
    Bytes span = Read(kUnit - 7, uint32_t(2 * kUnit));
    EXPECT_TRUE(std::equal(span.begin(), span.end(), content.begin() + kUnit - 7));
}

TEST_F(AlignedCacheTest, ReadsAtAndBeyondTheEnd) {
    Create(Pattern(1000, 2));
    uint32_t n = 10;
    Bytes b(10);
    EXPECT_TRUE(Send(System_Pakvane::kIORead, b.data(), 1000, &n));
    EXPECT_EQ(n, 0u);
    n = 10;
    Detail::ClearErrorChain();
    EXPECT_FALSE(Send(System_Pakvane::kIORead, b.data(), 1001, &n));
    EXPECT_EQ(Vexmoor::File::GetLastError(), 10);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "IOAlignUnit::Read - Range Error");
    EXPECT_EQ(Read(990, 100).size(), 10u);
}

TEST_F(AlignedCacheTest, SmallWritesWaitForFlushAndStopAtTheEnd) {
    Create(Bytes());
    Bytes data = Pattern(300, 3);
    ASSERT_TRUE(Write(0, data));
    ASSERT_TRUE(Write(300, data));
    EXPECT_EQ(Size(), 600);
    EXPECT_TRUE(Disk().empty());
    ASSERT_TRUE(Send(System_Pakvane::kIOFlush, nullptr, 0, nullptr));
    Bytes disk = Disk();
    ASSERT_EQ(disk.size(), 600u);  // written up to the end, not padded to a unit
    EXPECT_TRUE(std::equal(data.begin(), data.end(), disk.begin() + 300));
}

TEST_F(AlignedCacheTest, TheFifthUnitEvictsTheLeastRecentlyUsed) {
    Bytes content = Pattern(6 * kUnit, 4);
    Create(content);
    for (int u = 0; u < 5; ++u) ASSERT_TRUE(Write(u * kUnit + 10, Bytes{uint8_t(0xA0 + u)}));
    Bytes disk = Disk();
    EXPECT_EQ(disk[10], 0xA0);                                 // unit 0 was written back when evicted
    EXPECT_EQ(disk[4 * kUnit + 10], content[4 * kUnit + 10]);  // unit 4 is still cached
    SFileReleaseFileObject(file_);                             // Close writes back the rest
    file_ = nullptr;
    disk = Disk();
    for (int u = 0; u < 5; ++u) EXPECT_EQ(disk[u * kUnit + 10], 0xA0 + u);
    EXPECT_EQ(disk.size(), content.size());
}

TEST_F(AlignedCacheTest, WholeUnitsGoStraightToDiskAndDropCachedCopies) {
    Bytes content = Pattern(3 * kUnit, 5);
    Create(content);
    Read(5, 10);  // caches unit 0
    Bytes big = Pattern(2 * kUnit, 9);
    ASSERT_TRUE(Write(0, big));
    Bytes disk = Disk();
    EXPECT_TRUE(std::equal(big.begin(), big.end(), disk.begin()));
    EXPECT_EQ(Read(5, 10), Bytes(big.begin() + 5, big.begin() + 15));
}

TEST_F(AlignedCacheTest, ShrinkingDropsAndZeroesCachedUnits) {
    Bytes content = Pattern(3 * kUnit, 6);
    Create(content);
    Read(kUnit + 1, 10);
    Read(2 * kUnit + 1, 10);
    ASSERT_TRUE(SetSize(kUnit + kUnit / 2));
    EXPECT_EQ(Size(), kUnit + kUnit / 2);
    EXPECT_EQ(int64_t(Disk().size()), kUnit + kUnit / 2);
    ASSERT_TRUE(SetSize(2 * kUnit + 100));
    Bytes grown = Read(kUnit + kUnit / 2, uint32_t(kUnit / 2));
    EXPECT_EQ(grown, Bytes(size_t(kUnit / 2), 0));
    EXPECT_EQ(Read(kUnit + 1, 10), Bytes(content.begin() + kUnit + 1, content.begin() + kUnit + 11));
}

// Bytes of a cached unit that nothing wrote read as zeros, in the cache and on disk after the
// flush: a hole left by a write past the end, the part beyond what existed below, and bytes cut
// off by a shrink that the unit's buffer still holds. Each case checks every read, and the file
// after the flush, against the bytes the same steps give a plain vector.
TEST_F(AlignedCacheTest, BytesNeverWrittenReadAsZeros) {
    struct Op {
        enum Kind { kRead, kWrite, kSetSize } kind;
        int64_t at;
        uint32_t n;  // the byte count of a read or write
    };
    struct Case {
        const char* name;
        size_t content;
        std::vector<Op> ops;
    } cases[] = {
        {"a write past the end of an empty file", 0, {{Op::kWrite, 100, 10}, {Op::kRead, 0, 110}}},
        {"a write past what exists below",
         500,
         {{Op::kRead, 0, 10}, {Op::kWrite, 2000, 10}, {Op::kRead, 400, 1610}}},
        {"a write past a shrink inside the cached unit",
         3000,
         {{Op::kRead, 0, 10}, {Op::kSetSize, 1000, 0}, {Op::kWrite, 2000, 10}, {Op::kRead, 900, 1110}}},
        {"a shrink and a grow inside the cached unit",
         3000,
         {{Op::kRead, 0, 10}, {Op::kSetSize, 1000, 0}, {Op::kSetSize, 2500, 0}, {Op::kRead, 900, 1000}}},
        {"pieces written from the back of a new unit",
         kUnit + 50,
         {{Op::kWrite, kUnit + 3000, 1000},
          {Op::kWrite, kUnit + 100, 900},
          {Op::kRead, kUnit, 4000},
          {Op::kWrite, kUnit + 1000, 2000}}},
        {"a grow after a write into a buffer that held another unit",
         4 * kUnit,
         {{Op::kRead, 0, 10},
          {Op::kRead, kUnit, 10},
          {Op::kRead, 2 * kUnit, 10},
          {Op::kRead, 3 * kUnit, 10},
          {Op::kWrite, 4 * kUnit, 10},
          {Op::kSetSize, 4 * kUnit + 5000, 0}}},
        {"a unit evicted with a hole",
         0,
         {{Op::kWrite, 10, 10},
          {Op::kWrite, kUnit + 10, 10},
          {Op::kWrite, 2 * kUnit + 10, 10},
          {Op::kWrite, 3 * kUnit + 10, 10},
          {Op::kWrite, 4 * kUnit + 10, 10},
          {Op::kRead, 0, 30}}},
    };
    uint8_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (file_) SFileReleaseFileObject(file_);
        file_ = nullptr;
        Bytes model = Pattern(c.content, seed++);
        Create(model);
        for (const Op& op : c.ops) {
            if (op.kind == Op::kWrite) {
                const Bytes data = Pattern(op.n, seed++);
                ASSERT_TRUE(Write(op.at, data));
                if (model.size() < size_t(op.at) + op.n) model.resize(size_t(op.at) + op.n);
                std::copy(data.begin(), data.end(), model.begin() + op.at);
            } else if (op.kind == Op::kSetSize) {
                ASSERT_TRUE(SetSize(op.at));
                model.resize(size_t(op.at));
            } else {
                EXPECT_EQ(Read(op.at, op.n), Bytes(model.begin() + op.at, model.begin() + op.at + op.n))
                    << "read at " << op.at;
            }
        }
        ASSERT_TRUE(Send(System_Pakvane::kIOFlush, nullptr, 0, nullptr));
        EXPECT_TRUE(Disk() == model);
    }
}

TEST_F(AlignedCacheTest, VerifiedWritesNeedWholeUnitsShortOfTheEnd) {
    Bytes content = Pattern(2 * kUnit, 7);
    Create(content);
    Bytes half(size_t(kUnit / 2), 0x55);
    // Straight to the write-verification layer, below the cache.
    EXPECT_FALSE(
        System_Pakvane::IOWriteBelow(file_->stack, file_, half.data(), 0, uint32_t(half.size()), nullptr));
    EXPECT_TRUE(System_Pakvane::IOWriteBelow(file_->stack, file_, half.data(), 2 * kUnit,
                                             uint32_t(half.size()), nullptr));
    System_Pakvane::IORequest size;
    size.operation = System_Pakvane::kIOGetSize;
    size.file = file_;
    ASSERT_TRUE(System_Pakvane::IOPassDown(file_->stack, &size));
    EXPECT_EQ(size.offset, 2 * kUnit + kUnit / 2);
    Bytes unit(size_t(kUnit), 0x66);
    EXPECT_TRUE(System_Pakvane::IOWriteBelow(file_->stack, file_, unit.data(), kUnit, uint32_t(unit.size()),
                                             nullptr));
    Bytes disk = Disk();
    EXPECT_EQ(disk[kUnit], 0x66);
    EXPECT_EQ(disk[0], content[0]);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
