// The ranged transport's arithmetic on numbers a manifest gives (block and piece sizes, file size)
// and on bodies a server sends: planning the piece requests of a read, and checking and stripping
// the digest after every block of a body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Packages/Streaming/Transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Streaming;
    if (size > (1u << 16)) return 0;
    Fuzz::Input in(data, size);
    Manifests::TransportItem item("transport");
    item.md5Size = in.Take<int32_t>();
    item.splitSize = in.Take<int32_t>();
    // A file of up to 256 TiB, and a read of up to 1 MiB inside it.
    const uint64_t fileSize = in.Take<uint64_t>() % (uint64_t(1) << 48) + 1;
    const uint64_t offset = in.Take<uint64_t>() % fileSize;
    uint64_t length = in.Take<uint32_t>() % (1u << 20) + 1;
    if (length > fileSize - offset) length = fileSize - offset;

    Transport::Request request;
    request.transport = &item;
    request.path = "data/file.bin";
    std::vector<Transport::Piece> pieces;
    int32_t skip = 0;
    if (Transport::PlanPieces(request, fileSize, offset, int32_t(length), &pieces, &skip)) {
        if (pieces.empty() || skip < 0) __builtin_trap();
        for (const Transport::Piece& piece : pieces)
            if (piece.first < 0 || piece.last < piece.first || piece.contribution < 0) __builtin_trap();
    }

    std::string body(in.Rest());
    const size_t before = body.size();
    if (Transport::VerifyAndStrip(&body, item.md5Size) && body.size() >= before) __builtin_trap();
    return 0;
}
