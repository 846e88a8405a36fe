// Archives changed over many sessions against a model of what they hold:
// every file read back after every session, the library's own check run,
// and the stored layout checked by the independent fixture reader (no live
// block over the header, the tables or another block).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

struct Stored {
    Bytes data;
    uint32_t flags = 0;
};
using Model = std::map<std::string, Stored>;

class Sessions : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvsessionsXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& n) const { return dir_ + "/" + n; }
    static Bytes Slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static bool Put(uint64_t h, const std::string& name, const Stored& s, bool replace) {
        SFileHandle f = nullptr;
        if (!SFileCreateFile(h, name.c_str(), uint32_t(s.data.size()), s.flags | (replace ? 1u : 0u), &f))
            return false;
        // An empty file gets its write of no bytes too, as the installer makes it.
        static const uint8_t none = 0;
        bool ok = SFileWriteFile(f, s.data.empty() ? &none : s.data.data(), uint32_t(s.data.size()));
        return SFileCloseFile(f) && ok;
    }
    static std::optional<Bytes> Get(uint64_t h, const std::string& name) {
        SFileHandle f = nullptr;
        if (!SFileOpenFile(h, name.c_str(), 0, &f)) return std::nullopt;
        Bytes b(size_t(SFileGetFileSize(f)));
        uint32_t got = 0;
        bool ok = b.empty() || (SFileReadFile(f, b.data(), uint32_t(b.size()), &got) && got == b.size());
        SFileCloseFile(f);
        if (!ok) return std::nullopt;
        return b;
    }

    // Empty when the archive on disk holds exactly the model and is sound.
    std::string Verify(const std::string& path, const Model& model, const std::vector<std::string>& gone) {
        std::ostringstream why;
        PkvFixture::Reader r;
        if (!r.Load(Slurp(path))) return "fixture reader: " + r.error;
        // Every span that holds something: the header, the tables, every
        // live block with its chunk digests. None may meet another.
        struct Span {
            uint64_t at, size;
            std::string what;
        };
        std::vector<Span> spans{{0, r.headerSize, "header"}};
        spans.push_back({r.hashPos, uint64_t(r.hashCount) * 16, "hash table"});
        spans.push_back({r.blockPos, uint64_t(r.blockCount) * 16, "block table"});
        if (r.extPos) spans.push_back({r.extPos, uint64_t(r.blockCount) * 2, "extended table"});
        for (size_t i = 0; i < r.blocks.size(); ++i) {
            const auto& b = r.blocks[i];
            if (!(b.flags & kBlockExists) || (b.flags & kBlockDeleteMarker)) continue;
            if (b.storedSize == 0) {
                if (b.fileSize != 0)
                    why << "block " << i << " has no stored bytes for " << b.fileSize << "\n";
                if (b.position > r.archiveSize)
                    why << "empty block " << i << " lies at " << b.position << ", past the archive\n";
                continue;
            }
            spans.push_back({b.position, uint64_t(StoredSizeWithChunks(b.storedSize, r.chunkSize)),
                             "block " + std::to_string(i)});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.at < y.at; });
        for (size_t i = 0; i < spans.size(); ++i) {
            if (spans[i].at + spans[i].size > r.archiveSize)
                why << spans[i].what << " ends past the archive\n";
            if (i && spans[i - 1].at + spans[i - 1].size > spans[i].at)
                why << spans[i].what << " at " << spans[i].at << " overlaps " << spans[i - 1].what << " at "
                    << spans[i - 1].at << "+" << spans[i - 1].size << "\n";
        }
        uint64_t h = 0;
        if (!SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h)) return why.str() + "cannot open";
        for (const auto& [name, s] : model) {
            auto got = Get(h, name);
            if (!got)
                why << name << " does not open or read\n";
            else if (*got != s.data)
                why << name << " reads other bytes (" << got->size() << " of " << s.data.size() << ")\n";
        }
        for (const std::string& name : gone)
            if (!model.count(name) && Get(h, name)) why << name << " is still there\n";
        if (!SFileCheckArchive(h)) why << "the archive check fails\n";
        SFileCloseArchive(h);
        return why.str();
    }

    std::string dir_;
};

Bytes Content(std::mt19937& rng, size_t n) {
    Bytes b(n);
    // Half text-like (compresses), half noise (stored as it is by zlib).
    const bool text = rng() & 1;
    uint32_t x = rng() | 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = text ? uint8_t('a' + (x % 7)) : uint8_t(x);
    }
    return b;
}

// An archive closed with no files, then a session that adds two files and
// deletes or replaces the first: the session after that must not place its
// first new file over the header (the empty list file's entry lay at 0).
TEST_F(Sessions, AnEmptyFirstSessionNeverLetsAFileOntoTheHeader) {
    for (bool replace : {false, true}) {
        for (bool newFormat : {false, true}) {
            SCOPED_TRACE(testing::Message() << "replace " << replace << " format3 " << newFormat);
            const std::string path = Path("e.pkv");
            ArchiveCreateInfo info;
            info.newFormat = newFormat;
            uint64_t h = 0;
            ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info));
            ASSERT_TRUE(SFileCloseArchive(h));

            std::mt19937 rng(7);
            Model model;
            model["a"] = {Content(rng, 3000), 0};
            model["b"] = {Content(rng, 2000), kBlockCompressZlib};
            ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES | SFILE_OPEN_WRITE, &h));
            ASSERT_TRUE(Put(h, "a", model["a"], false));
            ASSERT_TRUE(Put(h, "b", model["b"], false));
            if (replace) {
                model["a"] = {Content(rng, 1500), 0};
                ASSERT_TRUE(Put(h, "a", model["a"], true));
            } else {
                ASSERT_EQ(SFileDeleteFile(h, "a", 0), 1);
                model.erase("a");
            }
            ASSERT_TRUE(SFileCloseArchive(h));
            EXPECT_EQ(Verify(path, model, {"a"}), "");

            model["c"] = {Content(rng, 513), 0};
            model["d"] = {Content(rng, 4000), kBlockCompressZlib};
            ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES | SFILE_OPEN_WRITE, &h));
            ASSERT_TRUE(Put(h, "c", model["c"], false));
            ASSERT_TRUE(Put(h, "d", model["d"], false));
            ASSERT_TRUE(SFileCloseArchive(h));
            EXPECT_EQ(Verify(path, model, {"a"}), "");

            // Byte for byte from the file itself, past the library's reader.
            PkvFixture::Reader r;
            ASSERT_TRUE(r.Load(Slurp(path))) << r.error;
            for (const char* name : {"b", "c", "d"}) {
                auto got = r.Read(name);
                ASSERT_TRUE(got) << name;
                EXPECT_EQ(*got, model[name].data) << name;
                EXPECT_GE(r.blocks[size_t(r.Find(name))].position, r.headerSize) << name;
            }
            std::filesystem::remove(path);
        }
    }
}

// A file with no stored bytes opens wherever its neighbours went: a session that adds a bigger file
// and an empty one (written with no bytes), then deletes the bigger one, must leave the empty one
// readable after the archive is closed and opened again.
TEST_F(Sessions, AnEmptyFileOpensAfterItsNeighbourIsDeleted) {
    for (const uint32_t chunks : {0u, 1u, 4096u}) {
        SCOPED_TRACE(testing::Message() << "format " << (chunks ? 3 : 1) << " chunks " << chunks);
        const std::string path = Path("z.pkv");
        ArchiveCreateInfo info;
        info.newFormat = chunks != 0;
        info.chunkSize = chunks > 1 ? int32_t(chunks) : 0;
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info));
        std::mt19937 rng(11);
        Model model;
        model["empty"] = {{}, 0};
        model["empty.z"] = {{}, kBlockCompressZlib};
        ASSERT_TRUE(Put(h, "big", {Content(rng, 5000), 0}, false));
        ASSERT_TRUE(Put(h, "empty", model["empty"], false));
        ASSERT_TRUE(Put(h, "empty.z", model["empty.z"], false));
        ASSERT_EQ(SFileDeleteFile(h, "big", 0), 1);
        ASSERT_TRUE(SFileCloseArchive(h));
        EXPECT_EQ(Verify(path, model, {"big"}), "");
        std::filesystem::remove(path);
    }
}

// Many sequences of sessions: create with 0 to 3 files, then 2 to 5
// sessions of deletes, adds, replacements and deletes of files just added
// (some sessions empty), in both formats, with and without chunk digests.
// Shards of 100 sequences, so that they run side by side.
class RandomSessions : public Sessions, public testing::WithParamInterface<int> {};

TEST_P(RandomSessions, KeepEveryFileIntact) {
    constexpr int kSequences = 100;
    int failures = 0;
    for (int seq = GetParam() * kSequences; seq < (GetParam() + 1) * kSequences && failures < 3; ++seq) {
        const uint32_t seed = 0x5EED0000u + uint32_t(seq);
        std::mt19937 rng(seed);
        const std::string path = Path("r.pkv");
        std::filesystem::remove(path);
        ArchiveCreateInfo info;
        const int kind = int(rng() % 3);
        info.newFormat = kind != 0;
        if (kind == 2) info.chunkSize = 4096;
        std::ostringstream log;
        log << "seed " << seed << " format " << (info.newFormat ? 3 : 1) << " chunks " << info.chunkSize
            << "\n";
        Model model;
        std::vector<std::string> gone;
        int serial = 0;
        auto newName = [&] { return "f" + std::to_string(serial++) + ((rng() & 1) ? ".bin" : "\\x.txt"); };
        auto newFile = [&] {
            Stored s;
            const uint32_t pick = rng() % 20;
            const size_t size = pick == 0 ? 0 : pick < 4 ? 1 + rng() % 600 : 1 + rng() % 40000;
            s.data = Content(rng, size);
            s.flags = (rng() & 1) ? kBlockCompressZlib : 0;
            return s;
        };
        auto pickExisting = [&]() -> std::string {
            if (model.empty()) return {};
            auto it = model.begin();
            std::advance(it, long(rng() % model.size()));
            return it->first;
        };

        uint64_t h = 0;
        bool ok = SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info);
        const int initial = int(rng() % 4);
        for (int i = 0; ok && i < initial; ++i) {
            std::string name = newName();
            model[name] = newFile();
            log << " create " << name << " " << model[name].data.size() << "/" << model[name].flags << "\n";
            ok = Put(h, name, model[name], false);
        }
        ok = SFileCloseArchive(h) && ok;
        std::string problem = ok ? Verify(path, model, gone) : "session 0 failed\n";

        const int sessions = 2 + int(rng() % 4);
        for (int s = 1; problem.empty() && s <= sessions; ++s) {
            log << "session " << s << "\n";
            ok = SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES | SFILE_OPEN_WRITE, &h);
            const int ops = int(rng() % 5);
            for (int o = 0; ok && o < ops; ++o) {
                const uint32_t what = rng() % 4;
                std::string name = what == 1 || what == 2 ? pickExisting() : std::string();
                if (name.empty()) {  // add (or add and delete)
                    name = newName();
                    Stored st = newFile();
                    log << " add " << name << " " << st.data.size() << "/" << st.flags << "\n";
                    ok = Put(h, name, st, false);
                    model[name] = st;
                    if (ok && what == 3) {
                        log << " delete-new " << name << "\n";
                        ok = SFileDeleteFile(h, name.c_str(), 0) == 1;
                        model.erase(name);
                        gone.push_back(name);
                    }
                } else if (what == 1) {
                    log << " delete " << name << "\n";
                    ok = SFileDeleteFile(h, name.c_str(), 0) == 1;
                    model.erase(name);
                    gone.push_back(name);
                } else {
                    Stored st = newFile();
                    log << " replace " << name << " " << st.data.size() << "/" << st.flags << "\n";
                    ok = Put(h, name, st, true);
                    model[name] = st;
                }
            }
            ok = SFileCloseArchive(h) && ok;
            problem = ok ? Verify(path, model, gone) : "a call failed\n";
        }
        if (!problem.empty()) {
            ++failures;
            ADD_FAILURE() << log.str() << problem;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSessions, testing::Range(0, 5));

}  // namespace
}  // namespace Vexmoor::Pakvane
