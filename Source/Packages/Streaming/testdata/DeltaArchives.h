// Test fixture: a base archive and patch archives above it in which one file
// is stored as a chunked-patch delta of the same name below, each archive
// with an "(attributes)" file that records the MD5 of every file's content
// (for a delta: of the version it produces).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"

namespace Vexmoor::Streaming::Testing {

using Bytes = std::vector<uint8_t>;
inline constexpr uint32_t kBlockPatch = 0x00100000;

inline std::array<uint8_t, 16> Md5Of(const Bytes& b) {
    return PkvFixture::Md5(b.data(), b.size());
}

// A chunked "BSDP" patch from source to target with the digests the chain checks.
inline Bytes DeltaPatch(const Bytes& source, const Bytes& target, bool sameDigestTwice = false) {
    return PkvFixture::DeltaPatch(source, target, sameDigestTwice);
}

// The 28-byte patch information in front of the stored patch data.
inline Bytes PatchEntry(const Bytes& patch) {
    Bytes e;
    PkvFixture::Put32(e, 0, 28);
    PkvFixture::Put32(e, 4, 0x80000000);
    PkvFixture::Put32(e, 8, uint32_t(patch.size()));
    e.resize(12);
    const auto d = Md5Of(patch);
    e.insert(e.end(), d.begin(), d.end());
    PkvFixture::Append(e, patch);
    return e;
}

// One archive image: files with their content digests, "(attributes)" last.
class DigestArchive {
public:
    void AddPlain(const std::string& name, const Bytes& data) {
        archive_.AddStored(name, data);
        digests_.push_back(Md5Of(data));
    }
    // `entry` is stored as it stands; the file reads as `content`. A claimed size other than 0
    // stands in the entry for the content's own.
    void AddDelta(const std::string& name, const Bytes& entry, const Bytes& content,
                  uint32_t claimedSize = 0) {
        archive_.AddRaw({name, entry, claimedSize ? claimedSize : uint32_t(content.size()),
                         PkvFixture::kExists | kBlockPatch});
        digests_.push_back(Md5Of(content));
    }
    Bytes Build() {
        Bytes attributes;
        PkvFixture::Put32(attributes, 0, 100);
        PkvFixture::Put32(attributes, 4, 4);  // MD5s only
        for (const auto& d : digests_) attributes.insert(attributes.end(), d.begin(), d.end());
        attributes.resize(attributes.size() + 16, 0);  // the attributes file's own entry
        archive_.AddStored("(attributes)", attributes);
        Bytes image = archive_.Build();
        positions_.clear();
        for (size_t i = 0; i < digests_.size(); ++i) positions_.push_back(archive_.Position(i));
        return image;
    }
    // Where file i's stored bytes begin in the image, after Build.
    uint64_t Position(size_t i) const { return positions_.at(i); }

private:
    PkvFixture::Archive archive_;
    std::vector<std::array<uint8_t, 16>> digests_;
    std::vector<uint64_t> positions_;
};

// Versions 0..n of one file: each a few edits away from the one before.
inline std::vector<Bytes> Versions(size_t count, size_t size) {
    std::vector<Bytes> v{PkvFixture::Noise(size, 7)};
    for (size_t i = 1; i < count; ++i) {
        Bytes next = v.back();
        for (size_t at = (i * 131) % 97; at < next.size(); at += 1000 + i) next[at] ^= uint8_t(0x5A + i);
        next.resize(next.size() + 300 * i, uint8_t(i));
        v.push_back(next);
    }
    return v;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace Vexmoor::Streaming::Testing
