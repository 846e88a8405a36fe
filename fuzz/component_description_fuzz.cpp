// Component descriptions and executable sections come from files anyone may have placed in an
// install folder, version replies from the network: the parsers and the section readers must
// refuse damage without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Packages/Version/ComponentDescription.h"
#include "Packages/Version/MachOSection.h"
#include "Packages/Version/VersionPost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    std::vector<Version::ComponentRecord> records;
    Version::ParseComponentDescription(&records, "fuzz", document);
    for (const Version::ComponentRecord& r : records)
        if (r.location != "fuzz" || r.program.ToString().size() > 4 || r.component.ToString().size() > 4)
            __builtin_trap();

    // The same bytes as the patch service's reply to a post of these records.
    Version::VersionReplyState reply;
    reply.candidates = {Version::ComponentRecord(Version::FourCC("T2"), Version::FourCC("Mac"), "l", "1"),
                        Version::ComponentRecord(Version::FourCC("T2"), Version::FourCC("enUS"), "l", "1")};
    Version::ParseVersionReply(&reply, document);
    if (reply.map.size() + reply.candidates.size() != 2) __builtin_trap();

    // The same bytes as an executable file.
    if (size == 0) return 0;
    std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!stream) return 0;
    std::string text;
    if (Version::IsElfFile(stream))
        Version::ReadElfSectionText(&text, stream, Version::kComponentSection);
    else
        Version::ReadMachOSectionText(&text, stream, Version::kComponentSegment, Version::kComponentSection);
    std::fclose(stream);
    if (text.size() > size) __builtin_trap();
    return 0;
}
