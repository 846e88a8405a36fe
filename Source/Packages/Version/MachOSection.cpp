#include "Packages/Version/MachOSection.h"

#include <sys/types.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Version {
namespace {

bool SeekTo(std::FILE* stream, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(stream, off_t(offset), SEEK_SET) == 0;
}

bool ReadExactly(std::FILE* stream, void* buffer, size_t size) {
    return std::fread(buffer, 1, size, stream) == size;
}

// Size of the stream; false when it cannot be told.
bool StreamSize(std::FILE* stream, uint64_t* size) {
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(stream);
    if (fseeko(stream, here, SEEK_SET) != 0 || end < 0) return false;
    *size = uint64_t(end);
    return true;
}

uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t LoadBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// Multi-byte fields of a slice: little-endian, or byte-reversed when the slice is swapped.
uint32_t Field32(const uint8_t* p, bool swapped) {
    return swapped ? LoadBE32(p) : LoadLE32(p);
}

// The low 32 bits of a field of 4 or 8 bytes; in a swapped slice they are the last four.
uint32_t FieldLow32(const uint8_t* p, size_t width, bool swapped) {
    return Field32(swapped ? p + width - 4 : p, swapped);
}

// Names of 16 bytes, NUL-padded (the comparison stops at a NUL).
bool SameName16(const uint8_t* stored, const char* wanted) {
    return std::strncmp(reinterpret_cast<const char*>(stored), wanted, 16) == 0;
}

constexpr uint32_t kFatMagic = 0xCAFEBABE;
constexpr uint32_t kCpuTypeX86 = 7;
constexpr uint32_t kSegmentCommand = 0x1;
constexpr uint32_t kSegmentCommand64 = 0x19;
constexpr uint32_t kRequiredFlag = 0x80000000;

// The layouts of the structures the reader uses: sizes and field offsets.
struct mach_header {
    static constexpr size_t kSize = 28;
};
struct mach_header_64 {
    static constexpr size_t kSize = 32;
};
struct segment_command {
    static constexpr size_t kBodySize = 48;  // after the 8-byte command header
    static constexpr size_t kSectionCountAt = 40;
};
struct segment_command_64 {
    static constexpr size_t kBodySize = 64;
    static constexpr size_t kSectionCountAt = 56;
};
struct section {
    static constexpr size_t kSize = 68;
    static constexpr size_t kSizeAt = 36;
    static constexpr size_t kSizeWidth = 4;
    static constexpr size_t kOffsetAt = 40;
};
struct section_64 {
    static constexpr size_t kSize = 80;
    static constexpr size_t kSizeAt = 40;
    static constexpr size_t kSizeWidth = 8;  // only its low 32 bits are used
    static constexpr size_t kOffsetAt = 48;
};
constexpr size_t kLoadCountAt = 16;
constexpr size_t kSectionNamesSize = 16;

struct CommandHeader {
    uint32_t command = 0;
    uint32_t size = 0;
};

class SegmentParser {
public:
    virtual ~SegmentParser() = default;
    // Reads the segment after its command header; found is set when it holds the section.
    virtual bool Parse(std::FILE* stream, const char* segmentName, const char* sectionName,
                       uint64_t* sectionOffset, uint32_t* sectionSize, bool* found,
                       const CommandHeader& header, bool swapped) = 0;
};

template <typename Segment, typename Section>
class SegmentParserTemplate : public SegmentParser {
public:
    bool Parse(std::FILE* stream, const char* segmentName, const char* sectionName, uint64_t* sectionOffset,
               uint32_t* sectionSize, bool* found, const CommandHeader& /*header*/, bool swapped) override {
        *found = false;
        uint8_t body[Segment::kBodySize];
        if (!ReadExactly(stream, body, sizeof body)) {
            std::fputs("Unable to read segment header\n", stderr);
            return false;
        }
        if (!SameName16(body, segmentName)) return true;
        const uint32_t count = Field32(body + Segment::kSectionCountAt, swapped);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t s[Section::kSize];
            if (!ReadExactly(stream, s, sizeof s)) {
                std::fputs("Unable to read section header\n", stderr);
                return false;
            }
            if (SameName16(s, sectionName) && SameName16(s + kSectionNamesSize, segmentName)) {
                *sectionOffset = Field32(s + Section::kOffsetAt, swapped);
                *sectionSize = FieldLow32(s + Section::kSizeAt, Section::kSizeWidth, swapped);
                *found = true;
                break;
            }
        }
        return true;
    }
};

class HeaderParser {
public:
    virtual ~HeaderParser() = default;
    virtual bool Parse(std::FILE* stream, const char* segmentName, const char* sectionName,
                       uint64_t* sectionOffset, uint32_t* sectionSize, bool swapped,
                       uint64_t headerOffset) = 0;
};

template <typename Header>
class HeaderParserTemplate : public HeaderParser {
public:
    bool Parse(std::FILE* stream, const char* segmentName, const char* sectionName, uint64_t* sectionOffset,
               uint32_t* sectionSize, bool swapped, uint64_t headerOffset) override {
        uint8_t header[Header::kSize];
        if (!SeekTo(stream, headerOffset) || !ReadExactly(stream, header, sizeof header)) {
            std::fputs("Unable to read Mach header\n", stderr);
            return false;
        }
        const uint32_t commands = Field32(header + kLoadCountAt, swapped);
        uint64_t position = headerOffset + Header::kSize;
        for (uint32_t i = 0; i < commands; ++i) {
            uint8_t raw[8];
            CommandHeader command;
            if (SeekTo(stream, position) && ReadExactly(stream, raw, sizeof raw)) {
                command.command = Field32(raw, swapped);
                command.size = Field32(raw + 4, swapped);
            }
            // A command shorter than its own header would have the walk stand still.
            if (command.size < sizeof raw) {
                std::fputs("Unable to read command header\n", stderr);
                return false;
            }
            bool found = false;
            const uint32_t kind = command.command & ~kRequiredFlag;
            if (kind == kSegmentCommand) {
                SegmentParserTemplate<segment_command, section> segment;
                if (!segment.Parse(stream, segmentName, sectionName, sectionOffset, sectionSize, &found,
                                   command, swapped))
                    return false;
            } else if (kind == kSegmentCommand64) {
                SegmentParserTemplate<segment_command_64, section_64> segment;
                if (!segment.Parse(stream, segmentName, sectionName, sectionOffset, sectionSize, &found,
                                   command, swapped))
                    return false;
            }
            if (found) return true;
            position += command.size;
        }
        std::fprintf(stderr, "Couldn't find requested segment/section %s/%s\n", segmentName, sectionName);
        return false;
    }
};

}  // namespace

bool FindMachOSection(std::FILE* stream, const char* segmentName, const char* sectionName,
                      uint64_t* sectionOffset, uint32_t* sectionSize) {
    uint8_t magic[4];
    if (!SeekTo(stream, 0) || !ReadExactly(stream, magic, sizeof magic)) {
        std::fputs("Unable to read Mach magic value\n", stderr);
        return false;
    }
    uint64_t sliceOffset = 0;
    if (LoadBE32(magic) == kFatMagic) {
        uint8_t fat[8];
        if (!SeekTo(stream, 0) || !ReadExactly(stream, fat, sizeof fat)) {
            std::fputs("Unable to read universal binary header\n", stderr);
            return false;
        }
        const uint32_t count = LoadBE32(fat + 4);
        if (count == 0) {
            std::fputs("Universal binary has no architectures\n", stderr);
            return false;
        }
        uint32_t firstOffset = 0;
        bool haveX86 = false;
        uint32_t x86Offset = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t arch[20];
            if (!ReadExactly(stream, arch, sizeof arch)) {
                std::fputs("Unable to read fat architecture headers\n", stderr);
                return false;
            }
            if (i == 0) firstOffset = LoadBE32(arch + 8);
            if (LoadBE32(arch) == kCpuTypeX86) {
                haveX86 = true;
                x86Offset = LoadBE32(arch + 8);
            }
        }
        sliceOffset = haveX86 ? x86Offset : firstOffset;
    }
    if (!SeekTo(stream, sliceOffset) || !ReadExactly(stream, magic, sizeof magic)) {
        std::fputs("Unable to read Mach magic\n", stderr);
        return false;
    }
    std::unique_ptr<HeaderParser> parser;
    bool swapped = false;
    switch (LoadLE32(magic)) {
        case 0xFEEDFACE:
            parser = std::make_unique<HeaderParserTemplate<mach_header>>();
            break;
        case 0xCEFAEDFE:
            parser = std::make_unique<HeaderParserTemplate<mach_header>>();
            swapped = true;
            break;
        case 0xFEEDFACF:
            parser = std::make_unique<HeaderParserTemplate<mach_header_64>>();
            break;
        case 0xCFFAEDFE:
            parser = std::make_unique<HeaderParserTemplate<mach_header_64>>();
            swapped = true;
            break;
        default:
            return false;
    }
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!parser->Parse(stream, segmentName, sectionName, &offset, &size, swapped, sliceOffset)) return false;
    offset += sliceOffset;
    // The size comes from the file: never believe more bytes than the file holds.
    uint64_t fileSize = 0;
    if (!StreamSize(stream, &fileSize) || offset > fileSize || size > fileSize - offset) {
        std::fputs("Section lies outside the file\n", stderr);
        return false;
    }
    *sectionOffset = offset;
    *sectionSize = size;
    return true;
}

namespace {

bool AppendSectionBytes(std::string* text, std::FILE* stream, uint64_t offset, uint32_t size) {
    std::vector<char> bytes(size);
    if (size != 0 && (!SeekTo(stream, offset) || !ReadExactly(stream, bytes.data(), size))) return false;
    size_t length = bytes.size();
    while (length > 0 && bytes[length - 1] == '\0') --length;
    text->append(bytes.data(), length);
    return true;
}

}  // namespace

bool ReadMachOSectionText(std::string* text, std::FILE* stream, const char* segmentName,
                          const char* sectionName) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!FindMachOSection(stream, segmentName, sectionName, &offset, &size)) return false;
    return AppendSectionBytes(text, stream, offset, size);
}

// ---- ELF ----------------------------------------------------------------------------------

namespace {

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kExtendedIndex = 0xFFFF;
// More sections than any real program has; a larger count is a damaged file.
constexpr uint64_t kMaxElfSections = 1u << 16;

struct ElfLayout {
    bool is64 = false;
    bool bigEndian = false;

    uint64_t Word(const uint8_t* p, size_t size) const {
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i) v |= uint64_t(p[bigEndian ? size - 1 - i : i]) << (8 * i);
        return v;
    }
    uint64_t Addr(const uint8_t* p) const { return Word(p, is64 ? 8 : 4); }
    // Section header fields.
    size_t HeaderSize() const { return is64 ? 64 : 40; }
    uint32_t Name(const uint8_t* s) const { return uint32_t(Word(s, 4)); }
    uint32_t Type(const uint8_t* s) const { return uint32_t(Word(s + 4, 4)); }
    uint64_t Offset(const uint8_t* s) const { return is64 ? Word(s + 24, 8) : Word(s + 16, 4); }
    uint64_t Size(const uint8_t* s) const { return is64 ? Word(s + 32, 8) : Word(s + 20, 4); }
    uint32_t Link(const uint8_t* s) const { return uint32_t(is64 ? Word(s + 40, 4) : Word(s + 24, 4)); }
};

bool ReadSectionHeader(std::FILE* stream, const ElfLayout& elf, uint64_t table, uint64_t entrySize,
                       uint64_t index, uint8_t* out) {
    return SeekTo(stream, table + index * entrySize) && ReadExactly(stream, out, elf.HeaderSize());
}

}  // namespace

bool IsElfFile(std::FILE* stream) {
    uint8_t magic[4];
    const bool elf = SeekTo(stream, 0) && ReadExactly(stream, magic, sizeof magic) &&
                     std::memcmp(magic, kElfMagic, sizeof magic) == 0;
    SeekTo(stream, 0);
    return elf;
}

bool FindElfSection(std::FILE* stream, const char* sectionName, uint64_t* sectionOffset,
                    uint32_t* sectionSize) {
    uint8_t header[64];
    if (!SeekTo(stream, 0) || !ReadExactly(stream, header, 52) || std::memcmp(header, kElfMagic, 4) != 0 ||
        (header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2)) {
        std::fputs("Unable to read ELF header\n", stderr);
        return false;
    }
    ElfLayout elf;
    elf.is64 = header[4] == 2;
    elf.bigEndian = header[5] == 2;
    if (elf.is64 && !ReadExactly(stream, header + 52, 12)) {
        std::fputs("Unable to read ELF header\n", stderr);
        return false;
    }
    uint64_t fileSize = 0;
    if (!StreamSize(stream, &fileSize)) return false;
    const uint8_t* tail = header + (elf.is64 ? 40 : 32);  // e_shoff
    const uint64_t table = elf.Addr(tail);
    const uint8_t* counts = tail + (elf.is64 ? 8 : 4) + 4 + 2 + 2 + 2;  // after e_flags, e_ehsize, e_ph*
    const uint64_t entrySize = elf.Word(counts, 2);
    uint64_t count = elf.Word(counts + 2, 2);
    uint64_t namesIndex = elf.Word(counts + 4, 2);

    uint8_t s[64];
    if (table == 0 || entrySize < elf.HeaderSize() ||
        !ReadSectionHeader(stream, elf, table, entrySize, 0, s)) {
        std::fputs("Unable to read ELF section headers\n", stderr);
        return false;
    }
    // Large files keep the real counts in the first section header.
    if (count == 0) count = elf.Size(s);
    if (namesIndex == kExtendedIndex) namesIndex = elf.Link(s);
    if (count > kMaxElfSections || namesIndex >= count || table > fileSize ||
        count * entrySize > fileSize - table) {
        std::fputs("Unable to read ELF section headers\n", stderr);
        return false;
    }
    if (!ReadSectionHeader(stream, elf, table, entrySize, namesIndex, s)) {
        std::fputs("Unable to read ELF section headers\n", stderr);
        return false;
    }
    const uint64_t namesOffset = elf.Offset(s);
    const uint64_t namesSize = elf.Size(s);
    if (namesOffset > fileSize || namesSize > fileSize - namesOffset) {
        std::fputs("Unable to read ELF section names\n", stderr);
        return false;
    }
    const size_t wantedLength = std::strlen(sectionName);
    std::vector<char> name(wantedLength + 1);
    for (uint64_t i = 1; i < count; ++i) {
        if (!ReadSectionHeader(stream, elf, table, entrySize, i, s)) {
            std::fputs("Unable to read ELF section headers\n", stderr);
            return false;
        }
        const uint64_t nameAt = elf.Name(s);
        if (nameAt + name.size() > namesSize) continue;
        if (!SeekTo(stream, namesOffset + nameAt) || !ReadExactly(stream, name.data(), name.size())) continue;
        if (std::memcmp(name.data(), sectionName, wantedLength) != 0 || name[wantedLength] != '\0') continue;
        const bool noBits = elf.Type(s) == kSectionNoBits;
        const uint64_t offset = noBits ? 0 : elf.Offset(s);
        const uint64_t size = noBits ? 0 : elf.Size(s);
        if (offset > fileSize || size > fileSize - offset || size > UINT32_MAX) {
            std::fputs("Section lies outside the file\n", stderr);
            return false;
        }
        *sectionOffset = offset;
        *sectionSize = uint32_t(size);
        return true;
    }
    std::fprintf(stderr, "Couldn't find requested section %s\n", sectionName);
    return false;
}

bool ReadElfSectionText(std::string* text, std::FILE* stream, const char* sectionName) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!FindElfSection(stream, sectionName, &offset, &size)) return false;
    return AppendSectionBytes(text, stream, offset, size);
}

}  // namespace Version
