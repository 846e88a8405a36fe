// Reads a file stored as a chain of deltas over archives on disk: a plain base
// and one to three patch archives above it, each holding the same name as a
// patch entry whose bytes (patch information, "PTCH" header, digest chunk and
// transform) come from the input. Damaged levels, digests that do not match
// and sizes that do not fit must fail the read, never crash or allocate by the
// input's claims.
//
// Input: one byte of level count, then the base content and per level the
// content it claims to produce and its stored entry, each as a 16-bit length
// and that many bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzScratch.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/DeltaChain.h"
#include "Packages/Streaming/testdata/DeltaArchives.h"
#include "System/File/FileError.h"

namespace {

using Vexmoor::Streaming::Testing::Bytes;

Bytes TakeBlob(Fuzz::Input& in) {
    const std::string text = in.TakeString(in.Take<uint16_t>());
    return Bytes(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor;
    static const bool once = [] {
        Pakvane::SFileSetRepairDisabled(true);
        File::EnableErrorInfo(false);
        Streaming::InstallDeltaHandler();
        return true;
    }();
    (void)once;
    static const std::string folder = Fuzz::Scratch("vexmoor-delta-chain-fuzz");
    if (folder.empty() || size > (1u << 18)) return 0;

    Fuzz::Input in(data, size);
    const size_t levels = 1 + in.Take<uint8_t>() % 3;
    std::vector<uint64_t> opened;
    for (size_t i = 0; i <= levels; ++i) {
        Streaming::Testing::DigestArchive archive;
        archive.AddPlain("other.txt", Bytes(16, uint8_t('a' + i)));
        const Bytes content = TakeBlob(in);
        if (i == 0) {
            archive.AddPlain("data.bin", content);
        } else {
            archive.AddDelta("data.bin", TakeBlob(in), content);
        }
        const std::string path = folder + "/level" + std::to_string(i) + ".pkv";
        Streaming::Testing::WriteFile(path, archive.Build());
        uint64_t handle = 0;
        if (Pakvane::SFileOpenArchive(path.c_str(), uint32_t(i + 1), 0, &handle)) opened.push_back(handle);
    }

    // The newest version, read whole and then from the middle (served from the kept buffer).
    Pakvane::SFileHandle file = nullptr;
    if (Pakvane::SFileOpenFileEx(0, "data.bin", nullptr, 0, &file, nullptr, -1)) {
        const int64_t length = Pakvane::SFileGetFileSize(file);
        if (length > 0 && length <= (1 << 20)) {
            std::vector<uint8_t> buffer(static_cast<size_t>(length));
            uint32_t got = 0;
            Pakvane::SFileReadFile(file, buffer.data(), uint32_t(length), &got);
            Pakvane::SFileReadFileAt(file, buffer.data(), length / 2, uint32_t(length - length / 2), &got);
        }
        uint8_t source[16], target[16];
        Streaming::GetDeltaMD5Pair(file, source, target);
        Pakvane::SFileCloseFile(file);
    }
    for (uint64_t handle : opened) Pakvane::SFileCloseArchive(handle);
    return 0;
}
