#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

using PkvFixture::Trailer;

class TrailerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvtrailerXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Checks `tail` written behind `archiveEnd` bytes of filler.
    bool Check(const Bytes& tail, uint64_t archiveEnd = 100) {
        Bytes file(archiveEnd, 0x5A);
        PkvFixture::Append(file, tail);
        const std::string p = dir_ + "/f" + std::to_string(n_++);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        Vexmoor::File::Handle* disk = nullptr;
        EXPECT_TRUE(Vexmoor::File::Open(p.c_str(), Vexmoor::File::ModeReadExisting, &disk));
        const bool ok = CheckStorageTrailer(disk, archiveEnd, file.size());
        Vexmoor::File::Close(disk);
        return ok;
    }
    std::string dir_;
    int n_ = 0;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) PkvFixture::Append(out, p);
    return out;
}

TEST_F(TrailerTest, TrailerCases) {
    // 20 chunks of 6 bytes (the file holds at least 120): a 3-byte bitmap, its last byte using 4 bits.
    const Bytes full = {0xFF, 0xFF, 0x0F};
    const Bytes fullWithSpareBits = {0xFF, 0xFF, 0xFF};
    const Bytes missing13 = {0xFF, 0xDF, 0x0F};
    const Bytes missingLast = {0xFF, 0xFF, 0x07};
    const Bytes signature(260, 0x99);
    struct Case {
        const char* what;
        Bytes tail;
        bool complete;
    };
    const Case cases[] = {
        {"fewer than 24 bytes", Bytes(23, 0), false},
        {"size equals the file size", Trailer(100 + 24, 10), true},
        {"wrong magic", Trailer(124, 10, "ptv2"), false},
        {"wrong version", Trailer(124, 10, "ptv3", 2), false},
        {"no chunk size", Trailer(124, 0), false},
        {"file shorter than the trailer's size", Trailer(10000, 10), false},
        {"bitmap at the start, all present", Concat({full, Trailer(120, 6)}), true},
        {"spare bits do not matter", Concat({fullWithSpareBits, Trailer(120, 6)}), true},
        {"bitmap at the start, chunk 13 missing", Concat({missing13, Trailer(120, 6)}), false},
        {"bitmap at the start, last chunk missing", Concat({missingLast, Trailer(120, 6)}), false},
        {"bitmap behind the signature block", Concat({signature, full, Trailer(120, 6)}), true},
        {"behind the signature, chunk 13 missing", Concat({signature, missing13, Trailer(120, 6)}), false},
        {"bitmap larger than the bytes present", Concat({full, Trailer(90, 1)}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.tail), c.complete) << c.what;
    EXPECT_FALSE(CheckStorageTrailer(nullptr, 0, 100));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
