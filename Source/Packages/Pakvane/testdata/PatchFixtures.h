// Patch fixtures of the archive tests: legacy patches, chunked deltas and the
// patch entries that carry them.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"

namespace PkvFixture {

// A legacy "copy" patch: its target is the bytes it carries; the source
// must have the recorded size and CRC-32.
inline Bytes CopyPatch(const Bytes& source, const Bytes& target) {
    Bytes p;
    Put16(p, 0, 24);
    p.push_back(4);  // version
    p.push_back(1);  // copy
    Put32(p, 4, uint32_t(crc32(0, source.data(), uInt(source.size()))));
    Put32(p, 8, uint32_t(source.size()));
    Put32(p, 12, uint32_t(target.size()));
    p.resize(24, 0);
    Append(p, target);
    return p;
}

// The 28-byte header of a patch entry followed by the patch.
inline Bytes PatchEntry(const Bytes& patch, uint32_t flags = 0x80000000, int64_t deltaSize = -1) {
    Bytes e;
    Put32(e, 0, 28);
    Put32(e, 4, flags);
    Put32(e, 8, deltaSize < 0 ? uint32_t(patch.size()) : uint32_t(deltaSize));
    e.resize(28, 0);
    Append(e, patch);
    return e;
}

// A chunked "BSDP" patch from source to target with the digests a delta
// chain checks (with sameDigestTwice the target digest repeats the source's).
inline Bytes DeltaPatch(const Bytes& source, const Bytes& target, bool sameDigestTwice = false) {
    const Bytes diff = PatchTest::MakeDifference(source, target);
    const auto from = Md5(source.data(), source.size());
    const auto to = sameDigestTwice ? from : Md5(target.data(), target.size());
    Bytes p = PatchTest::Ptch(uint32_t(16 + 40 + 12 + diff.size()), uint32_t(source.size()),
                              uint32_t(target.size()));
    PatchTest::Append(p, PatchTest::Md5Chunk(from.data(), to.data()));
    PatchTest::Append(p, PatchTest::Xfrm("BSDP", diff));
    return p;
}

}  // namespace PkvFixture
