// Partial files of both layouts against a model: a byte array with a have-map. Random sequences of
// aligned and unaligned writes, refusals, flushes, reads, reopenings and resets run in this
// process, and again in child processes that kill themselves with SIGKILL at a random step, after
// which the next process starts from what is on disk.
//
// What must hold: a chunk reads as held only when every byte of it was written since it was last
// refused or since the file was reset, and then reads as the bytes last written; after a clean
// close every held chunk is still held; after a kill no chunk that was on disk at the last flush
// is lost.
//
// VEXMOOR_PARTIAL_MODEL_SEED=<seed> runs that one sequence (the failure message names it).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Packages/Streaming/Bitfield.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/StorageHelpers.h"

namespace Vexmoor::Storage {
namespace {

enum class Layout { Trailer, Split };

// splitmix64: the same sequence on every platform and library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 when n is 0.
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) { return low + Below(high - low + 1); }
    bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

private:
    std::uint64_t state_;
};

enum class OpKind { WriteChunks, Write, Refuse, Flush, Read, Reopen, Reset };

struct Op {
    OpKind kind;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t fill = 0;  // seed of the written bytes
    std::uint64_t size = 0;  // Reset: the new size
    std::int32_t identity = 0;
    std::int32_t defaultChunk = 0;  // Reopen, Reset: the default chunk size at the open
};

std::string Describe(const Op& op) {
    std::ostringstream out;
    static const char* const names[] = {"WriteChunks", "Write", "Refuse", "Flush", "Read", "Reopen", "Reset"};
    out << names[static_cast<int>(op.kind)];
    switch (op.kind) {
        case OpKind::WriteChunks:
        case OpKind::Write:
        case OpKind::Refuse:
        case OpKind::Read:
            out << "(" << op.offset << ", " << op.length << ")";
            break;
        case OpKind::Reopen:
            out << "(identity " << op.identity << ", default chunk " << op.defaultChunk << ")";
            break;
        case OpKind::Reset:
            out << "(size " << op.size << ", identity " << op.identity << ", chunk " << op.defaultChunk
                << ")";
            break;
        case OpKind::Flush:
            break;
    }
    return out.str();
}

std::vector<std::uint8_t> FillBytes(std::uint64_t seed, std::uint64_t length) {
    Rng rng(seed);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.Next());
    return bytes;
}

// What the file must say. `written` marks the bytes written since their chunk was last refused,
// since the file was reset, or (for chunks not held) since this process opened it.
struct Model {
    Layout layout = Layout::Trailer;
    std::string path;
    std::uint64_t size = 0;
    std::int32_t chunk = 16;
    std::int32_t identity = 1;
    std::vector<std::uint8_t> bytes;
    std::vector<bool> written;
    std::vector<bool> have;
    std::vector<bool> durable;  // held on disk as of the last flush

    std::int64_t Chunks() const {
        return size == 0 ? 0 : static_cast<std::int64_t>((size + chunk - 1) / chunk);
    }
    std::uint64_t ChunkStart(std::int64_t c) const { return static_cast<std::uint64_t>(c) * chunk; }
    std::uint64_t ChunkEnd(std::int64_t c) const { return std::min(size, ChunkStart(c) + chunk); }
    std::uint64_t DataFileLength() const {
        if (layout == Layout::Split) return size;
        return size + static_cast<std::uint64_t>((Chunks() + 7) / 8) + kTrailerSize;
    }

    void Reset(std::uint64_t newSize, std::int32_t newChunk, std::int32_t newIdentity) {
        size = newSize;
        chunk = newChunk;
        identity = newIdentity;
        bytes.assign(size, 0);
        written.assign(size, false);
        have.assign(static_cast<std::size_t>(Chunks()), false);
        durable = have;
    }
    void ForgetChunk(std::int64_t c) {
        have[c] = false;
        for (std::uint64_t i = ChunkStart(c); i < ChunkEnd(c); ++i) written[i] = false;
    }
    void Flushed() { durable = have; }
    // A new process: bytes of chunks not held are counted by nobody any more.
    void NewProcess() {
        for (std::int64_t c = 0; c < Chunks(); ++c)
            if (!have[c]) ForgetChunk(c);
    }

    bool WriteChunksValid(const Op& op) const {
        return op.length > 0 && op.length <= 0xFFFFFFFFu && op.offset % chunk == 0 &&
               op.offset + op.length <= size && (op.length % chunk == 0 || op.offset + op.length == size);
    }
    void Apply(const Op& op) {
        switch (op.kind) {
            case OpKind::WriteChunks: {
                if (!WriteChunksValid(op)) return;
                const auto data = FillBytes(op.fill, op.length);
                for (std::uint64_t i = 0; i < op.length; ++i) {
                    bytes[op.offset + i] = data[i];
                    written[op.offset + i] = true;
                }
                for (std::int64_t c = op.offset / chunk;
                     c <= static_cast<std::int64_t>((op.offset + op.length - 1) / chunk); ++c)
                    have[c] = true;
                if (layout == Layout::Split) Flushed();  // the split layout rewrites ".meta" at once
                return;
            }
            case OpKind::Write: {
                if (op.length == 0 || op.offset + op.length > size) return;
                const auto data = FillBytes(op.fill, op.length);
                for (std::uint64_t i = 0; i < op.length; ++i) {
                    bytes[op.offset + i] = data[i];
                    written[op.offset + i] = true;
                }
                for (std::int64_t c = op.offset / chunk;
                     c <= static_cast<std::int64_t>((op.offset + op.length - 1) / chunk); ++c) {
                    bool all = true;
                    for (std::uint64_t i = ChunkStart(c); i < ChunkEnd(c) && all; ++i) all = written[i];
                    if (all) have[c] = true;
                }
                return;
            }
            case OpKind::Refuse: {
                if (op.length == 0 || Chunks() == 0) return;
                const std::int64_t first = static_cast<std::int64_t>(op.offset / chunk);
                const std::int64_t last = std::min<std::int64_t>(
                    static_cast<std::int64_t>((op.offset + op.length - 1) / chunk), Chunks() - 1);
                if (first > last) return;
                for (std::int64_t c = first; c <= last; ++c) ForgetChunk(c);
                Flushed();
                return;
            }
            case OpKind::Flush:
                Flushed();
                return;
            case OpKind::Read:
                return;
            case OpKind::Reopen:
                Flushed();
                identity = op.identity;  // of either sign: the same file
                return;
            case OpKind::Reset:
                Reset(op.size, op.defaultChunk, op.identity);
                return;
        }
    }
};

// Chunk sizes from 1 byte to 64 KiB, mostly small so that many chunks meet in few bytes.
std::int32_t DrawChunkSize(Rng& rng) {
    static const std::int32_t sizes[] = {1, 3, 7, 16, 16, 17, 32, 64, 100, 4096, 65536};
    return sizes[rng.Below(std::size(sizes))];
}

std::uint64_t DrawSize(Rng& rng, std::int32_t chunk) {
    switch (rng.Below(6)) {
        case 0:
            return 0;
        case 1:
            return static_cast<std::uint64_t>(chunk) * rng.Between(1, 9);  // an exact multiple
        case 2:
            return static_cast<std::uint64_t>(chunk) * rng.Between(0, 8) + 1;  // a 1-byte last chunk
        default:
            return rng.Between(1, std::min<std::uint64_t>(static_cast<std::uint64_t>(chunk) * 40, 1u << 20));
    }
}

Op DrawOp(Rng& rng, const Model& m) {
    Op op;
    const std::uint64_t roll = rng.Below(100);
    const std::uint64_t cs = static_cast<std::uint64_t>(m.chunk);
    const std::int64_t chunks = m.Chunks();
    if (roll < 24 && chunks > 0) {
        op.kind = OpKind::WriteChunks;
        const std::int64_t first = static_cast<std::int64_t>(rng.Below(chunks));
        const std::int64_t last =
            std::min<std::int64_t>(chunks - 1, first + static_cast<std::int64_t>(rng.Below(4)));
        op.offset = m.ChunkStart(first);
        op.length = m.ChunkEnd(last) - op.offset;
        if (rng.Chance(8)) {  // a refused call: unaligned, short of the chunk, or past the end
            switch (rng.Below(3)) {
                case 0:
                    op.offset += 1;
                    break;
                case 1:
                    op.length -= 1;
                    break;
                default:
                    op.length += 1;
                    break;
            }
        }
    } else if (roll < 50 && m.size > 0) {
        op.kind = OpKind::Write;
        op.offset = rng.Below(m.size);
        const std::uint64_t most = std::min<std::uint64_t>(m.size - op.offset, rng.Chance(70) ? cs : 3 * cs);
        op.length = rng.Between(1, most);
    } else if (roll < 62) {
        op.kind = OpKind::Refuse;
        op.offset = rng.Below(m.size + 1);
        op.length = rng.Between(rng.Chance(5) ? 0 : 1, 2 * cs);
    } else if (roll < 70) {
        op.kind = OpKind::Flush;
    } else if (roll < 88) {
        op.kind = OpKind::Read;
        op.offset = rng.Below(m.size + 1);
        op.length = rng.Between(1, 3 * cs);
    } else if (roll < 96) {
        op.kind = OpKind::Reopen;
        op.identity = rng.Chance(20) ? -m.identity : m.identity;
        op.defaultChunk = DrawChunkSize(rng);  // a reopened file keeps its own
    } else {
        op.kind = OpKind::Reset;
        op.defaultChunk = DrawChunkSize(rng);
        op.identity = m.identity;
        op.size = m.size;
        if (rng.Chance(50))
            op.identity = static_cast<std::int32_t>(std::llabs(m.identity) % 1000 + 1 + rng.Below(5));
        if (rng.Chance(60) || op.identity == m.identity) op.size = DrawSize(rng, op.defaultChunk);
        // Plain data of exactly the size asked for is taken as a complete file: not a reset.
        while ((m.layout == Layout::Trailer && op.size == m.DataFileLength()) ||
               (op.size == m.size && op.identity == m.identity))
            op.size += 1;
    }
    if (op.kind == OpKind::WriteChunks || op.kind == OpKind::Write) op.fill = rng.Next();
    return op;
}

std::unique_ptr<PartialFileCommon> OpenFile(const Model& m, std::uint64_t size, std::int32_t identity) {
    if (m.layout == Layout::Trailer)
        return std::unique_ptr<PartialFileCommon>(OpenPartialFile(m.path.c_str(), size, identity, nullptr));
    DiskStack stack;
    return std::unique_ptr<PartialFileCommon>(
        OpenSplitPartialFile(stack.cell(), m.path.c_str(), size, identity, nullptr));
}

// Compares the file with the model; empty when they agree. Strict: the file holds exactly what the
// model holds. Otherwise (after a kill) it holds no chunk the model does not, and every chunk on
// disk as of the last flush.
std::string Compare(PartialFileCommon& file, const Model& m, bool strict) {
    std::ostringstream out;
    if (file.IsReadOnly()) out << "opened read-only; ";
    if (file.GetSize() != m.size) out << "size " << file.GetSize() << " != " << m.size << "; ";
    if (file.GetChunkSize() != m.chunk)
        out << "chunk size " << file.GetChunkSize() << " != " << m.chunk << "; ";
    if (!out.str().empty()) return out.str();
    std::vector<std::uint8_t> buffer;
    for (std::int64_t c = 0; c < m.Chunks(); ++c) {
        const std::uint64_t from = m.ChunkStart(c), length = m.ChunkEnd(c) - from;
        const bool held = file.IsRangeLocal(from, length);
        if (held && !m.have[c])
            out << "holds chunk " << c << " that was not written since it was refused or reset; ";
        if (!held && m.have[c] && (strict || m.durable[c])) out << "lost chunk " << c << "; ";
        if (held) {
            buffer.assign(length, 0);
            if (!file.Read(buffer.data(), from, static_cast<std::uint32_t>(length))) {
                out << "chunk " << c << " held but unreadable; ";
            } else if (m.have[c] && std::memcmp(buffer.data(), m.bytes.data() + from, length) != 0) {
                out << "chunk " << c << " reads other bytes than were written; ";
            }
        }
        if (out.str().size() > 400) break;
    }
    return out.str();
}

// Runs one step on the file and checks what it answers; empty when all agrees.
std::string Step(std::unique_ptr<PartialFileCommon>& file, Model& m, const Op& op) {
    std::ostringstream out;
    switch (op.kind) {
        case OpKind::WriteChunks: {
            const auto data = FillBytes(op.fill, op.length);
            const bool ok = file->WriteChunks(data.data(), op.offset, static_cast<std::uint32_t>(op.length));
            if (ok != m.WriteChunksValid(op)) out << "WriteChunks answered " << ok;
            break;
        }
        case OpKind::Write: {
            const auto data = FillBytes(op.fill, op.length);
            if (!file->Write(data.data(), op.offset, static_cast<std::uint32_t>(op.length)))
                out << "Write failed";
            break;
        }
        case OpKind::Refuse:
            if (!file->MarkRangeMissing(op.offset, op.length)) out << "MarkRangeMissing failed";
            break;
        case OpKind::Flush:
            if (!file->FlushMeta()) out << "FlushMeta failed";
            break;
        case OpKind::Read: {
            const std::uint64_t end = std::min(m.size, op.offset + op.length);
            bool all = op.offset + op.length <= m.size;
            std::uint64_t amount = 0;
            for (std::uint64_t i = op.offset; i < end; ++i) {
                const bool held = m.have[i / m.chunk];
                amount += held;
                all = all && held;
            }
            std::vector<std::uint8_t> buffer(op.length);
            const bool ok = file->Read(buffer.data(), op.offset, static_cast<std::uint32_t>(op.length));
            if (ok != all) out << "Read answered " << ok << ", the model " << all << "; ";
            if (ok && all && std::memcmp(buffer.data(), m.bytes.data() + op.offset, op.length) != 0)
                out << "Read returned other bytes than were written; ";
            const std::uint64_t local = file->GetLocalAmount(op.offset, op.length);
            if (local != amount) out << "GetLocalAmount " << local << ", the model " << amount;
            break;
        }
        case OpKind::Reopen:
        case OpKind::Reset: {
            file.reset();
            SetDefaultChunkSize(op.defaultChunk);
            const std::uint64_t size = op.kind == OpKind::Reset ? op.size : m.size;
            file = OpenFile(m, size, op.identity);
            if (!file) return "the open failed";
            break;
        }
    }
    m.Apply(op);
    if (!out.str().empty()) return out.str();
    if (op.kind == OpKind::Read || op.kind == OpKind::Flush) return {};
    return Compare(*file, m, true);
}

struct Failure {
    std::string what;
    std::vector<std::string> steps;  // the last steps before it
};

void Note(std::vector<std::string>& log, const Op& op) {
    log.push_back(Describe(op));
    if (log.size() > 30) log.erase(log.begin());
}

std::string Report(std::uint64_t seed, Layout layout, bool kill, const Failure& f) {
    std::ostringstream out;
    out << "seed " << seed << " (" << (layout == Layout::Trailer ? "trailer" : "split")
        << (kill ? ", kill mode" : "") << "; rerun with VEXMOOR_PARTIAL_MODEL_SEED=" << seed
        << "): " << f.what << "\nlast steps:";
    for (const auto& s : f.steps) out << "\n  " << s;
    return out.str();
}

void StartModel(Rng& rng, Model& m, Layout layout, const std::string& path) {
    m.layout = layout;
    m.path = path;
    const std::int32_t chunk = DrawChunkSize(rng);
    m.Reset(DrawSize(rng, chunk), chunk, static_cast<std::int32_t>(rng.Between(1, 1000)));
}

// One sequence in this process: sessions are the reopenings among the steps.
bool RunInProcess(std::uint64_t seed, Layout layout, const std::string& path, Failure* failure) {
    Rng rng(seed);
    Model m;
    StartModel(rng, m, layout, path);
    SetDefaultChunkSize(m.chunk);
    std::unique_ptr<PartialFileCommon> file = OpenFile(m, m.size, m.identity);
    if (!file) {
        failure->what = "the first open failed";
        return false;
    }
    const int steps = static_cast<int>(rng.Between(20, 200));
    for (int i = 0; i < steps; ++i) {
        const Op op = DrawOp(rng, m);
        Note(failure->steps, op);
        failure->what = Step(file, m, op);
        if (!failure->what.empty()) return false;
    }
    file.reset();
    file = OpenFile(m, m.size, m.identity);
    failure->what = file ? Compare(*file, m, true) : "the last open failed";
    return failure->what.empty();
}

// One sequence over child processes: each opens the file, runs some steps and either closes it or
// kills itself; the parent follows on the model with the same draws, then opens what is on disk.
bool RunWithKills(std::uint64_t seed, Layout layout, const std::string& path, Failure* failure) {
    Rng rng(seed);
    Model m;
    StartModel(rng, m, layout, path);
    const int sessions = static_cast<int>(rng.Between(2, 8));
    for (int s = 0; s < sessions; ++s) {
        const int steps = static_cast<int>(rng.Between(1, 40));
        const bool kill = rng.Chance(75);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            failure->what = "no pipe";
            return false;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            failure->what = "no fork";
            return false;
        }
        if (child == 0) {
            ::close(pipeFds[0]);
            std::string what;
            std::vector<std::string> log;
            SetDefaultChunkSize(m.chunk);
            auto file = OpenFile(m, m.size, m.identity);
            what = file ? Compare(*file, m, true) : "the open failed";
            for (int i = 0; i < steps && what.empty(); ++i) {
                const Op op = DrawOp(rng, m);
                Note(log, op);
                what = Step(file, m, op);
            }
            if (what.empty() && kill) ::raise(SIGKILL);
            if (!what.empty()) {
                for (const auto& line : log) what += "\n  " + line;
                (void)!::write(pipeFds[1], what.data(), what.size());
                ::_exit(1);
            }
            file.reset();
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        for (int i = 0; i < steps; ++i) {
            const Op op = DrawOp(rng, m);
            Note(failure->steps, op);
            m.Apply(op);
        }
        std::string message;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool cleanEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const bool killed = kill && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!message.empty() || !(cleanEnd || killed)) {
            failure->what =
                "in session " + std::to_string(s) + " (status " + std::to_string(status) + "): " + message;
            failure->steps.clear();
            return false;
        }
        failure->steps.push_back(kill ? "-- killed --" : "-- closed --");
        // Restart from what is on disk.
        SetDefaultChunkSize(m.chunk);
        auto file = OpenFile(m, m.size, m.identity);
        failure->what = file ? Compare(*file, m, !kill) : "the open after the session failed";
        if (!failure->what.empty()) return false;
        for (std::int64_t c = 0; c < m.Chunks(); ++c)
            m.have[c] = file->IsRangeLocal(m.ChunkStart(c), m.ChunkEnd(c) - m.ChunkStart(c));
        m.Flushed();
        m.NewProcess();
    }
    return true;
}

class PartialFileModelTest : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        savedChunk_ = GetDefaultChunkSize();
        // The model knows private bitmaps only: a shared one would outlive a killed writer.
        ASSERT_EQ(GetDefaultBitfieldFactory(), GetBitfieldFactory());
        ASSERT_FALSE(dir_.path.empty());
    }
    void TearDown() override { SetDefaultChunkSize(savedChunk_); }

    // The seeds to run: `count` from `first`, or the one named in the environment.
    static std::vector<std::uint64_t> Seeds(std::uint64_t first, int count) {
        if (const char* one = std::getenv("VEXMOOR_PARTIAL_MODEL_SEED"))
            return {std::strtoull(one, nullptr, 10)};
        std::vector<std::uint64_t> seeds;
        for (int i = 0; i < count; ++i) seeds.push_back(first + static_cast<std::uint64_t>(i));
        return seeds;
    }
    std::string PathFor(const char* mode, std::uint64_t seed) {
        return dir_ / (std::string(mode) + "-" + std::to_string(seed) + ".bin");
    }
    void Clean(const std::string& path) {
        for (const char* suffix : {"", ".meta", ".lock"}) std::filesystem::remove(path + suffix);
    }

    // On a memory file system where there is one: the split layout flushes its data file to disk
    // after every chunk, and thousands of those on a shared disk would take minutes. What a kill
    // leaves behind is the same on either.
    struct ModelDir {
        ModelDir() {
            std::string pattern =
                (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                           : std::filesystem::temp_directory_path()) /
                "vexmoor-partial-model-XXXXXX";
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~ModelDir() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
        std::string operator/(const std::string& name) const { return path + "/" + name; }
        std::string path;
    };

    ModelDir dir_;
    std::int32_t savedChunk_ = 0;
};

TEST_P(PartialFileModelTest, SequencesAgreeWithTheModel) {
    for (std::uint64_t seed : Seeds(1000, 300)) {
        const std::string path = PathFor("run", seed);
        Failure failure;
        const bool ok = RunInProcess(seed, GetParam(), path, &failure);
        ASSERT_TRUE(ok) << Report(seed, GetParam(), false, failure);
        Clean(path);
    }
}

TEST_P(PartialFileModelTest, KilledSequencesKeepWhatWasFlushedAndNothingRefused) {
    for (std::uint64_t seed : Seeds(5000, 100)) {
        const std::string path = PathFor("kill", seed);
        Failure failure;
        const bool ok = RunWithKills(seed, GetParam(), path, &failure);
        ASSERT_TRUE(ok) << Report(seed, GetParam(), true, failure);
        Clean(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PartialFileModelTest, ::testing::Values(Layout::Trailer, Layout::Split),
                         [](const auto& info) {
                             return std::string(info.param == Layout::Trailer ? "trailer" : "split");
                         });

}  // namespace
}  // namespace Vexmoor::Storage
