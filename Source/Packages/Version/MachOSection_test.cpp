#include "Packages/Version/MachOSection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Version/ComponentDescription.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes multi-byte fields little-endian, or big-endian for a byte-swapped slice.
struct Writer {
    Bytes& b;
    bool bigEndian;
    void Put(size_t at, uint64_t v, size_t size) {
        if (b.size() < at + size) b.resize(at + size);
        for (size_t i = 0; i < size; ++i) b[at + (bigEndian ? size - 1 - i : i)] = uint8_t(v >> (8 * i));
    }
    void Put32(size_t at, uint32_t v) { Put(at, v, 4); }
    void Put64(size_t at, uint64_t v) { Put(at, v, 8); }
    void Name(size_t at, const std::string& name) {
        if (b.size() < at + 16) b.resize(at + 16);
        std::memcpy(b.data() + at, name.data(), std::min<size_t>(name.size(), 16));
    }
};

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct SectionSpec {
    std::string section;
    std::string segment;
    Bytes data;
};

struct SliceSpec {
    bool header64 = false;
    bool swapped = false;
    bool segment64 = false;
    uint32_t extraCommandBits = 0;  // or-ed into the segment command's value
    std::string segment = "__TEXT";
    std::vector<SectionSpec> sections;
    uint32_t cpuType = 7;
};

// One thin Mach-O image: header, a symbol-table command to skip, one segment command with its
// sections, then the section bytes. Section offsets count from the start of the image.
Bytes Slice(const SliceSpec& spec) {
    Bytes b;
    Writer w{b, spec.swapped};
    const size_t headerSize = spec.header64 ? 32 : 28;
    const size_t bodySize = spec.segment64 ? 64 : 48;
    const size_t sectionSize = spec.segment64 ? 80 : 68;
    const size_t symtabSize = 24;
    const size_t segmentSize = 8 + bodySize + spec.sections.size() * sectionSize;
    const size_t dataStart = headerSize + symtabSize + segmentSize;

    w.Put32(0, spec.header64 ? 0xFEEDFACF : 0xFEEDFACE);
    w.Put32(4, spec.cpuType);
    w.Put32(12, 2);  // executable
    w.Put32(16, 2);  // two load commands
    w.Put32(20, uint32_t(symtabSize + segmentSize));
    b.resize(headerSize);

    size_t at = headerSize;
    w.Put32(at, 0x2);  // LC_SYMTAB, skipped by its size
    w.Put32(at + 4, symtabSize);
    b.resize(at + symtabSize);
    at += symtabSize;

    w.Put32(at, (spec.segment64 ? 0x19 : 0x1) | spec.extraCommandBits);
    w.Put32(at + 4, uint32_t(segmentSize));
    w.Name(at + 8, spec.segment);
    w.Put32(at + 8 + (spec.segment64 ? 56 : 40), uint32_t(spec.sections.size()));
    b.resize(at + 8 + bodySize);
    size_t s = at + 8 + bodySize;
    size_t dataAt = dataStart;
    for (const SectionSpec& section : spec.sections) {
        w.Name(s, section.section);
        w.Name(s + 16, section.segment);
        if (spec.segment64) {
            w.Put64(s + 40, section.data.size());
            w.Put32(s + 48, uint32_t(dataAt));
        } else {
            w.Put32(s + 36, uint32_t(section.data.size()));
            w.Put32(s + 40, uint32_t(dataAt));
        }
        b.resize(s + sectionSize);
        s += sectionSize;
        dataAt += section.data.size();
    }
    for (const SectionSpec& section : spec.sections)
        b.insert(b.end(), section.data.begin(), section.data.end());
    return b;
}

// A universal file: big-endian header and entries, each slice at a 4096-byte boundary.
Bytes Universal(const std::vector<std::pair<uint32_t, Bytes>>& slices) {
    Bytes b;
    Writer w{b, true};
    w.Put32(0, 0xCAFEBABE);
    w.Put32(4, uint32_t(slices.size()));
    size_t offset = 4096;
    for (size_t i = 0; i < slices.size(); ++i) {
        w.Put32(8 + 20 * i, slices[i].first);
        w.Put32(8 + 20 * i + 8, uint32_t(offset));
        w.Put32(8 + 20 * i + 12, uint32_t(slices[i].second.size()));
        w.Put32(8 + 20 * i + 16, 12);
        offset += (slices[i].second.size() + 4095) / 4096 * 4096;
    }
    offset = 4096;
    for (const auto& slice : slices) {
        b.resize(offset);
        b.insert(b.end(), slice.second.begin(), slice.second.end());
        offset += (slice.second.size() + 4095) / 4096 * 4096;
    }
    return b;
}

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, FileClose>;

// A read-only stream over a copy of the bytes.
class MemoryStream {
public:
    explicit MemoryStream(Bytes bytes) : bytes_(std::move(bytes)) {
        stream_.reset(fmemopen(bytes_.data(), bytes_.size(), "rb"));
    }
    std::FILE* get() const { return stream_.get(); }

private:
    Bytes bytes_;
    Stream stream_;
};

struct ReadResult {
    bool ok;
    std::string text;
    std::string errors;
};

ReadResult ReadSection(const Bytes& file, const char* segment = "__TEXT",
                       const char* section = "VEXMOORCOMPONENT") {
    MemoryStream stream(file);
    std::string text;
    testing::internal::CaptureStderr();
    const bool ok = Version::ReadMachOSectionText(&text, stream.get(), segment, section);
    return {ok, text, testing::internal::GetCapturedStderr()};
}

const Bytes kDescription = Text("<c>version 1</c>");

Bytes Padded(Bytes b, size_t zeros) {
    b.insert(b.end(), zeros, 0);
    return b;
}

TEST(MachOSection, ThinSlicesOfEveryLayoutGiveTheSectionWithoutPadding) {
    struct Case {
        const char* what;
        bool header64, swapped, segment64;
        uint32_t extraBits;
    };
    const Case cases[] = {
        {"32-bit little-endian", false, false, false, 0},
        {"64-bit little-endian", true, false, true, 0},
        {"32-bit byte-swapped", false, true, false, 0},
        {"64-bit byte-swapped", true, true, true, 0},
        {"32-bit header with a 64-bit segment", false, false, true, 0},
        {"64-bit header with a 32-bit segment", true, true, false, 0},
        {"64-bit segment with the required bit", false, false, true, 0x80000000},
    };
    for (const Case& c : cases) {
        SliceSpec spec;
        spec.header64 = c.header64;
        spec.swapped = c.swapped;
        spec.segment64 = c.segment64;
        spec.extraCommandBits = c.extraBits;
        spec.sections = {{"__text", "__TEXT", Text("code")},
                         {"VEXMOORCOMPONENT", "__TEXT", Padded(kDescription, 7)}};
        const ReadResult r = ReadSection(Slice(spec));
        EXPECT_TRUE(r.ok) << c.what << ": " << r.errors;
        EXPECT_EQ(r.text, "<c>version 1</c>") << c.what;
        EXPECT_EQ(r.errors, "") << c.what;
    }
}

TEST(MachOSection, OffsetAndSizeAreAbsoluteAndNulBytesInsideStay) {
    SliceSpec spec;
    Bytes inner = Text("ab");
    inner.push_back(0);
    inner.push_back('c');
    spec.sections = {{"VEXMOORCOMPONENT", "__TEXT", Padded(inner, 3)}};
    const Bytes file = Universal({{7, Slice(spec)}});
    MemoryStream stream(file);
    uint64_t offset = 0;
    uint32_t size = 0;
    ASSERT_TRUE(Version::FindMachOSection(stream.get(), "__TEXT", "VEXMOORCOMPONENT", &offset, &size));
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(std::memcmp(file.data() + offset, "ab\0c", 4), 0);
    EXPECT_EQ(ReadSection(file).text, std::string("ab\0c", 4));

    std::string text = "kept:";
    MemoryStream again(file);
    ASSERT_TRUE(Version::ReadMachOSectionText(&text, again.get(), "__TEXT", "VEXMOORCOMPONENT"));
    EXPECT_EQ(text, std::string("kept:ab\0c", 9));
}

TEST(MachOSection, UniversalFilesPreferTheI386Slice) {
    auto slice = [](uint32_t cpu, const char* text, bool is64) {
        SliceSpec spec;
        spec.cpuType = cpu;
        spec.header64 = spec.segment64 = is64;
        spec.sections = {{"VEXMOORCOMPONENT", "__TEXT", Text(text)}};
        return Slice(spec);
    };
    const uint32_t x86_64 = 0x01000007, i386 = 7, ppc = 18;
    EXPECT_EQ(ReadSection(Universal({{x86_64, slice(x86_64, "sixty-four", true)},
                                     {i386, slice(i386, "i386", false)}}))
                  .text,
              "i386");
    EXPECT_EQ(
        ReadSection(Universal({{x86_64, slice(x86_64, "first", true)}, {ppc, slice(ppc, "ppc", false)}}))
            .text,
        "first");
    // A later i386 entry replaces an earlier one.
    EXPECT_EQ(
        ReadSection(Universal({{i386, slice(i386, "one", false)}, {i386, slice(i386, "two", false)}})).text,
        "two");
}

TEST(MachOSection, SectionMustBeInTheRequestedSegment) {
    SliceSpec spec;
    spec.segment = "__DATA";
    spec.sections = {{"VEXMOORCOMPONENT", "__DATA", kDescription}};
    ReadResult r = ReadSection(Slice(spec));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "Couldn't find requested segment/section __TEXT/VEXMOORCOMPONENT\n");

    // The section's own segment name counts too.
    spec.segment = "__TEXT";
    spec.sections = {{"VEXMOORCOMPONENT", "__DATA", kDescription}};
    r = ReadSection(Slice(spec));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "Couldn't find requested segment/section __TEXT/VEXMOORCOMPONENT\n");

    // An empty section is found and gives no text.
    spec.sections = {{"VEXMOORCOMPONENT", "__TEXT", {}}};
    r = ReadSection(Slice(spec));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "");
}

TEST(MachOSection, DamagedFilesFailWithTheirMessages) {
    SliceSpec spec;
    spec.sections = {{"VEXMOORCOMPONENT", "__TEXT", kDescription}};
    const Bytes good = Slice(spec);

    Bytes zeroArchitectures = Universal({});
    Bytes cutEntries = Universal({{7, good}});
    cutEntries.resize(20);
    Bytes farSlice = Universal({{7, good}});
    Writer{farSlice, true}.Put32(16, 1u << 30);
    Bytes cutHeader = good;
    cutHeader.resize(20);
    Bytes cutCommands = good;
    cutCommands.resize(28 + 24 + 4);
    Bytes standStill = good;
    Writer{standStill, false}.Put32(28 + 4, 0);  // the first command's size
    Bytes cutSegment = good;
    cutSegment.resize(28 + 24 + 8 + 20);
    Bytes cutSection = good;
    cutSection.resize(28 + 24 + 8 + 48 + 30);
    Bytes pastTheEnd = good;
    Writer{pastTheEnd, false}.Put32(28 + 24 + 8 + 48 + 36, 1u << 20);  // the section's size

    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"shorter than the magic", Text("ab"), "Unable to read Mach magic value\n"},
        {"neither universal nor Mach-O", Text("#!/bin/sh\necho\n"), ""},
        {"universal without architectures", zeroArchitectures, "Universal binary has no architectures\n"},
        {"universal entries cut", cutEntries, "Unable to read fat architecture headers\n"},
        {"universal slice beyond the end", farSlice, "Unable to read Mach magic\n"},
        {"header cut", cutHeader, "Unable to read Mach header\n"},
        {"command header cut", cutCommands, "Unable to read command header\n"},
        {"command of size 0", standStill, "Unable to read command header\n"},
        {"segment cut", cutSegment, "Unable to read segment header\n"},
        {"section cut", cutSection, "Unable to read section header\n"},
        {"section beyond the end of the file", pastTheEnd, "Section lies outside the file\n"},
    };
    for (const Case& c : cases) {
        const ReadResult r = ReadSection(c.file);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.errors, c.message) << c.what;
    }
}

// ---- ELF ----------------------------------------------------------------------------------

struct ElfSpec {
    bool is64 = true;
    bool bigEndian = false;
    std::string name = "VEXMOORCOMPONENT";
    Bytes data;
    bool noBits = false;
};

// Header, the section names, the section's bytes, then the section headers:
// [0] null, [1] ".shstrtab", [2] the section.
Bytes Elf(const ElfSpec& spec) {
    Bytes b;
    Writer w{b, spec.bigEndian};
    const size_t headerSize = spec.is64 ? 64 : 52;
    const size_t entrySize = spec.is64 ? 64 : 40;
    b.resize(headerSize);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
    b[4] = spec.is64 ? 2 : 1;
    b[5] = spec.bigEndian ? 2 : 1;
    b[6] = 1;
    const std::string names = std::string("\0.shstrtab\0", 11) + spec.name + '\0';
    const size_t namesAt = b.size();
    b.insert(b.end(), names.begin(), names.end());
    const size_t dataAt = b.size();
    if (!spec.noBits) b.insert(b.end(), spec.data.begin(), spec.data.end());
    while (b.size() % 8) b.push_back(0);
    const size_t table = b.size();
    b.resize(table + 3 * entrySize);
    auto section = [&](size_t index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t at = table + index * entrySize;
        w.Put32(at, name);
        w.Put32(at + 4, type);
        if (spec.is64) {
            w.Put64(at + 24, offset);
            w.Put64(at + 32, size);
        } else {
            w.Put32(at + 16, uint32_t(offset));
            w.Put32(at + 20, uint32_t(size));
        }
    };
    section(1, 1, 3, namesAt, names.size());
    section(2, 11, spec.noBits ? 8 : 1, spec.noBits ? 0 : dataAt, spec.data.size());
    w.Put(16, 2, 2);  // e_type
    if (spec.is64) {
        w.Put64(40, table);
        w.Put(58, entrySize, 2);
        w.Put(60, 3, 2);
        w.Put(62, 1, 2);
    } else {
        w.Put32(32, uint32_t(table));
        w.Put(46, entrySize, 2);
        w.Put(48, 3, 2);
        w.Put(50, 1, 2);
    }
    return b;
}

ReadResult ReadElf(const Bytes& file, const char* section = "VEXMOORCOMPONENT") {
    MemoryStream stream(file);
    std::string text;
    testing::internal::CaptureStderr();
    const bool ok =
        Version::IsElfFile(stream.get()) && Version::ReadElfSectionText(&text, stream.get(), section);
    return {ok, text, testing::internal::GetCapturedStderr()};
}

TEST(ElfSection, EveryWordSizeAndByteOrderGivesTheSection) {
    for (bool is64 : {true, false}) {
        for (bool bigEndian : {false, true}) {
            ElfSpec spec;
            spec.is64 = is64;
            spec.bigEndian = bigEndian;
            spec.data = Padded(kDescription, 5);
            const ReadResult r = ReadElf(Elf(spec));
            EXPECT_TRUE(r.ok) << is64 << bigEndian << r.errors;
            EXPECT_EQ(r.text, "<c>version 1</c>") << is64 << bigEndian;
        }
    }
}

TEST(ElfSection, NamesMatchWholeAndDamageIsRefused) {
    ElfSpec spec;
    spec.data = kDescription;
    spec.name = "VEXMOORCOMPONENTS";
    ReadResult r = ReadElf(Elf(spec));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "Couldn't find requested section VEXMOORCOMPONENT\n");

    spec.name = "VEXMOORCOMPONENT";
    spec.noBits = true;
    r = ReadElf(Elf(spec));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "");

    spec.noBits = false;
    Bytes pastTheEnd = Elf(spec);
    const size_t table = size_t(pastTheEnd[40]) | size_t(pastTheEnd[41]) << 8;
    Writer{pastTheEnd, false}.Put64(table + 2 * 64 + 32, 1u << 20);
    r = ReadElf(pastTheEnd);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "Section lies outside the file\n");

    Bytes cut = Elf(spec);
    cut.resize(cut.size() - 10);
    r = ReadElf(cut);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "Unable to read ELF section headers\n");

    Bytes badClass = Elf(spec);
    badClass[4] = 9;
    r = ReadElf(badClass);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, "Unable to read ELF header\n");
}

}  // namespace

// This test program carries its own description, as the system's programs do.
VEXMOOR_COMPONENT_DESCRIPTION(g_versionTestComponent,
                              "<components><component><product>Tool</product><name>Test</name>"
                              "<version>9.8.7.6</version></component></components>");

namespace {

TEST(ElfSection, TheRunningProgramReadsItsOwnDescription) {
    std::vector<Version::ComponentRecord> records;
    ASSERT_TRUE(Version::ReadMachOComponentSection("/proc/self/exe", &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program.ToString(), "Tool");
    EXPECT_EQ(records[0].component.ToString(), "Test");
    EXPECT_EQ(records[0].version, "9.8.7.6");
    EXPECT_EQ(records[0].location, "/proc/self/exe");
    EXPECT_EQ(g_versionTestComponent[0], '<');
}

}  // namespace
