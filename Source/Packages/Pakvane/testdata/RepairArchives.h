// Archives that repair-on-demand tests damage: the same layouts serve the tests against a fake
// storage and those through the real streaming storage.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/Log/Log.h"

namespace PkvFixture {

// Version 3 with chunk MD5s of 4096 bytes.
struct ChunkArchive {
    Bytes plain = Noise(10000, 5);
    Archive a{[] {
        Options o;
        o.version = 3;
        o.md5ChunkSize = 4096;
        return o;
    }()};
    Bytes pristine;
    ChunkArchive() {
        a.AddStored("plain.bin", plain);
        pristine = a.Build();
    }
};

// A sectored file whose second sector does not decode, in an archive of the given version and
// chunk size.
struct SectorArchive {
    Bytes data = Noise(10000, 8);
    Bytes good, bad;
    SectorArchive(uint16_t version = 1, uint32_t chunk = 0, const char* name = "s.bin") {
        for (size_t i = 0; i < data.size(); i += 3) data[i] = 'a';
        Bytes stored = SectoredFile(data, {});
        Bytes broken = stored;
        broken[Get32(stored, 4) + 6] ^= 0xFF;
        auto build = [&](const Bytes& s) {
            Options o;
            o.version = version;
            o.md5ChunkSize = chunk;
            Archive archive(o);
            archive.AddRaw({name, s, uint32_t(data.size()), kExists | 0x200});
            return archive.Build();
        };
        good = build(stored);
        bad = build(broken);
    }
};

// The archive with the byte at `at` flipped by `bits`.
inline Bytes Damaged(const Bytes& archive, size_t at, uint8_t bits) {
    Bytes damaged = archive;
    damaged[at] ^= bits;
    return damaged;
}

// Reads a file of these archives (10000 bytes) into `got`, on from where the file stands or from
// its start; the read's answer.
inline bool ReadOn(Vexmoor::Pakvane::SFileHandle f, Bytes* got) {
    got->assign(10000, 0);
    uint32_t n = 0;
    return Vexmoor::Pakvane::SFileReadFile(f, got->data(), 10000, &n);
}
inline bool ReadFromStart(Vexmoor::Pakvane::SFileHandle f, Bytes* got) {
    got->assign(10000, 0);
    uint32_t n = 0;
    return Vexmoor::Pakvane::SFileReadFileAt(f, got->data(), 0, 10000, &n);
}

// What repair on demand logged so far (its log is closed first so that every line is on disk).
inline std::string ReadRepairLog() {
    Vexmoor::Log::CloseAllFiles(0);
    char path[1024] = {};
    Vexmoor::Log::BuildLogFileName(0, "Logs/repair-on-demand.log", path, sizeof path, false);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace PkvFixture
