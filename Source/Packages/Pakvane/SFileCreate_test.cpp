/*
 * Writes archives with the library into a temporary directory and checks what comes back. One
 * table of files is written in several archive formats and read three ways: through the normal
 * tables, through the compact tables where the format has them, and by the fixture reader from the
 * raw bytes. Expected contents are not stored but produced again from a seed, so the loops over
 * the table have to run in the same order. A smaller test covers default settings and path
 * separators.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
using PkvFixture::Data;

// Each test gets a directory of its own, which is removed with everything in it afterwards.
class CreateTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvcreateXXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer.
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) { return dir_ + "/" + name; }
    Bytes ReadAll(SFileHandle f) {
        Bytes out(size_t(SFileGetFileSize(f)));
        uint32_t got = 0;
        // An empty file is not read at all; got then stays 0 and still matches the size.
        if (!out.empty()) {
            EXPECT_TRUE(SFileReadFile(f, out.data(), uint32_t(out.size()), &got));
        }
        EXPECT_EQ(got, out.size());
        return out;
    }
    Bytes ReadFromArchive(uint64_t h, const char* name) {
        SFileHandle f = nullptr;
        EXPECT_TRUE(SFileOpenFile(h, name, 0, &f)) << name;
        // The failed open is already recorded; returning here avoids reading through a null
        // handle.
        if (!f) return {};
        Bytes b = ReadAll(f);
        SFileCloseFile(f);
        return b;
    }
    // Announces the full size at creation and writes the data in one call. Empty data closes the
    // file without a write, which the position checks on the empty files rely on. The ASSERT
    // leaves just this helper, so the calling test carries on after a failure.
    void WriteFile(uint64_t h, const char* name, const Bytes& data, uint32_t flags) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name, uint32_t(data.size()), flags, &f)) << name;
        if (!data.empty()) {
            EXPECT_TRUE(SFileWriteFile(f, data.data(), uint32_t(data.size()))) << name;
        }
        EXPECT_TRUE(SFileCloseFile(f));
    }
    Bytes Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

// Every stored form a writer produces, each read back by the library and,
// where it can decode the codec, by the fixture reader.
struct FileCase {
    const char* name;
    size_t size;
    uint32_t flags;
    uint8_t codec;  // compression list entry for the file (0: plain)
};
// The sizes sit around the sector limits: 8192 fills exactly two sectors of 4096, and 10000 is
// longer than a sector of 4096 but shorter than one of 16384.
const FileCase kFileCases[] = {
    {"plain.txt", 5000, 0, 0},
    {"empty-plain", 0, 0, 0},
    {"dir\\zlib.bin", 40000, kBlockCompressZlib, System_SComp::kTypeZlib},
    {"dir\\sub\\exact.bin", 8192, kBlockCompressZlib, System_SComp::kTypeZlib},
    {"bzip2.bin", 20000, kBlockCompressZlib, System_SComp::kTypeBZip2},
    {"lzma.bin", 20000, kBlockCompressZlib, System_SComp::kTypeLzma},
    {"sparse.bin", 20000, kBlockCompressZlib, System_SComp::kTypeSparse},
    {"enc.bin", 9000, kBlockCompressZlib | kBlockEncrypted, System_SComp::kTypeZlib},
    {"fixkey.bin", 9000, kBlockCompressZlib | kBlockEncrypted | kBlockFixKey, System_SComp::kTypeZlib},
    {"single.bin", 3000, kBlockCompressZlib | kBlockSingleUnit, System_SComp::kTypeZlib},
    {"single-enc.bin", 3000, kBlockCompressZlib | kBlockSingleUnit | kBlockEncrypted,
     System_SComp::kTypeZlib},
    {"big-single.bin", 10000, kBlockCompressZlib | kBlockSingleUnit, System_SComp::kTypeZlib},
    {"empty-zlib", 0, kBlockCompressZlib, System_SComp::kTypeZlib},
    {"empty-single", 0, kBlockCompressZlib | kBlockSingleUnit, System_SComp::kTypeZlib},
    {"noise.bin", 9000, kBlockCompressZlib, System_SComp::kTypeZlib},
};

// The same case and seed give the same bytes each time, so the expected data can be rebuilt for
// every comparison.
Bytes CaseData(const FileCase& c, uint32_t seed) {
    Bytes b = Data(c.size, seed);
    // This content comes from the byte index alone and does not depend on the seed.
    if (std::string(c.name) == "noise.bin")
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 2654435761u) >> 13);
    // Each run of 3000 bytes becomes 2500 zeros followed by 500 bytes of the generated data, which
    // gives the sparse codec long runs to work on.
    if (std::string(c.name) == "sparse.bin")
        for (size_t i = 0; i < b.size(); ++i) b[i] = (i % 3000) < 2500 ? 0 : b[i];
    return b;
}

struct ArchiveCase {
    const char* label;
    ArchiveCreateInfo info;
    uint32_t userData;
};

class RoundTrip : public CreateTest, public testing::WithParamInterface<ArchiveCase> {};

TEST_P(RoundTrip, EveryStoredFormReadsBack) {
    const ArchiveCase& ac = GetParam();
    std::string path = Path("rt.pkv");
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, ac.userData, &h, &ac.info));
    // Every loop over the cases starts again at 10 and adds one for each file, so a file meets the
    // seed it was written with. A loop that skipped a case would shift all that follow.
    uint32_t seed = 10;
    for (const FileCase& c : kFileCases) {
        // Plain files have codec 0; zlib is put in the list for them, but their flags do not ask
        // for compression.
        uint16_t entry = System_SComp::MakeCompressionEntry(c.codec ? c.codec : System_SComp::kTypeZlib, 0);
        ASSERT_TRUE(SFileSetArchiveCompressionList(h, 1, &entry));
        WriteFile(h, c.name, CaseData(c, seed++), c.flags);
    }
    // The archive is closed before any reading, so all the checks below work on what reached the
    // disk.
    ASSERT_TRUE(SFileCloseArchive(h));

    uint64_t r = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &r));
    seed = 10;
    for (const FileCase& c : kFileCases) EXPECT_EQ(ReadFromArchive(r, c.name), CaseData(c, seed++)) << c.name;
    EXPECT_TRUE(SFileCheckArchive(r));
    SFileCloseArchive(r);
    // The same condition under which SFileCreateArchiveOnFile chooses version 3.
    if (ac.info.newFormat || ac.info.chunkSize) {
        // The same files through the compact tables.
        ASSERT_TRUE(
            SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES | SFILE_OPEN_COMPACT_TABLES, &r));
        seed = 10;
        for (const FileCase& c : kFileCases)
            EXPECT_EQ(ReadFromArchive(r, c.name), CaseData(c, seed++)) << "compact " << c.name;
        ArchiveRecord* rec = GetArchivePtr(r, false);
        ASSERT_TRUE(rec);
        EXPECT_TRUE(rec->het && rec->bet);
        // With no hash entries loaded, the reads above can't have used the hash table.
        EXPECT_TRUE(rec->hashEntries.empty());
        SFileCloseArchive(r);
    }

    PkvFixture::Reader fr;
    ASSERT_TRUE(fr.Load(Slurp(path))) << fr.error;
    // The header stores the sector size as a shift, so this also checks the conversion: 4096 is
    // written as 3 and has to come back as 4096.
    EXPECT_EQ(fr.sectorSize, ac.info.sectorSize);
    seed = 10;
    for (const FileCase& c : kFileCases) {
        Bytes expected = CaseData(c, seed++);
        int index = fr.Find(c.name);
        ASSERT_GE(index, 0) << c.name;
        const PkvFixture::ReadBlock& b = fr.blocks[size_t(index)];
        EXPECT_TRUE(b.flags & kBlockExists) << c.name;
        EXPECT_EQ(b.fileSize, expected.size()) << c.name;
        // A file longer than a sector is written in sectors, never as a unit.
        if (c.size > ac.info.sectorSize) {
            // With 4096-byte sectors this covers big-single.bin, which asks for a single unit at
            // 10000 bytes; with 16384 it fits in one sector and is not checked here.
            EXPECT_FALSE(b.flags & kBlockSingleUnit) << c.name;
        }
        uint32_t key = 0;
        if (b.flags & kBlockEncrypted)
            key = ComputeFileKey(c.name, b.flags, b.position, fr.start, b.fileSize);
        bool undecoded = false;
        auto got = fr.Read(c.name, &undecoded, key);
        // The fixture reader may give up on a codec it lacks and is excused for that, but plain
        // and zlib files must be decoded.
        if (c.codec == System_SComp::kTypeZlib || c.codec == 0 || !undecoded) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, expected) << c.name;
        }
    }
    std::vector<std::string> listed = fr.ListFile();
    // The number must match exactly, so a listed name that is not among the cases fails the test
    // too.
    EXPECT_EQ(listed.size(), std::size(kFileCases));
    // Files closed without a write have no place.
    EXPECT_EQ(fr.blocks[size_t(fr.Find("empty-plain"))].position, 0u);
    EXPECT_EQ(fr.blocks[size_t(fr.Find("empty-zlib"))].position, 0u);
    if (fr.version >= 3) {
        // The BET table keeps the 56 bits of the name hash that the HET slot's byte does not.
        const uint64_t at = fr.start + PkvFixture::Get64(fr.file, fr.start + 52);
        const uint64_t stored = PkvFixture::Get64(fr.file, fr.start + 100);
        // The first 12 bytes are read as they stand, and the rest is deciphered and then unpacked.
        // A smaller size would put the end of the range before its beginning, and the next check
        // keeps it inside the file.
        ASSERT_GE(stored, 12u);
        ASSERT_LE(at + stored, fr.file.size());
        Bytes body(fr.file.begin() + long(at + 12), fr.file.begin() + long(at + stored));
        PkvFixture::Decipher(body, PkvFixture::kBlockKey);
        auto bet = PkvFixture::Unpack(body, PkvFixture::Get32(fr.file, size_t(at + 8)));
        ASSERT_TRUE(bet.has_value());
        EXPECT_EQ(PkvFixture::Get32(*bet, 56), 56u);  // total width
        EXPECT_EQ(PkvFixture::Get32(*bet, 60), 0u);   // extra width
        EXPECT_EQ(PkvFixture::Get32(*bet, 64), 56u);  // width
    }
}

// The case v3chunks gives a chunk size without asking for the new format and still gets version 3.
// In v3userdata, 5000 bytes of user data with chunks of 4096 put the archive start beyond one
// chunk, so its digests are counted in; the 100 bytes of userdata have no chunks.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    testing::Values(ArchiveCase{"v1", ArchiveCreateInfo{4096, 0, 0, 0, 0, 1, 0}, 0},
                    ArchiveCase{"v1big", ArchiveCreateInfo{}, 0},
                    ArchiveCase{"v1packed", ArchiveCreateInfo{4096, 0, 1, 0, 0, 1, 0}, 0},
                    ArchiveCase{"v3", ArchiveCreateInfo{4096, 0, 0, 1, 0, 1, 0}, 0},
                    ArchiveCase{"v3chunks", ArchiveCreateInfo{4096, 0, 0, 0, 4096, 1, 0}, 0},
                    ArchiveCase{"v3packed", ArchiveCreateInfo{16384, 0, 1, 1, 1024, 1, 0}, 0},
                    ArchiveCase{"v3userdata", ArchiveCreateInfo{4096, 0, 0, 0, 4096, 1, 0}, 5000},
                    ArchiveCase{"userdata", ArchiveCreateInfo{4096, 0, 0, 0, 0, 1, 0}, 100}),
    [](const testing::TestParamInfo<ArchiveCase>& i) { return std::string(i.param.label); });

TEST_F(CreateTest, RoundTripPlainAndCompressed) {
    std::string path = Path("a.pkv");
    uint64_t h = 0;
    // Null settings take the defaults of SFileCreateArchiveOnFile.
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
    Bytes plain = Data(1000, 1), big = Data(20000, 2), small = Data(300, 3);
    WriteFile(h, "plain.txt", plain, 0);
    // Written with a slash and read below with a backslash: both must reach the same entry.
    WriteFile(h, "dir/big.bin", big, kBlockCompressZlib);
    WriteFile(h, "small.bin", small, kBlockCompressZlib);
    ASSERT_TRUE(SFileCloseArchive(h));
    // Closing the archive must leave no backup file beside it.
    EXPECT_FALSE(std::filesystem::exists(path + ".writeCacheBackup"));

    uint64_t r = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &r));
    EXPECT_EQ(ReadFromArchive(r, "plain.txt"), plain);
    EXPECT_EQ(ReadFromArchive(r, "dir\\big.bin"), big);
    EXPECT_EQ(ReadFromArchive(r, "small.bin"), small);
    EXPECT_TRUE(SFileCheckArchive(r));
    SFileCloseArchive(r);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
