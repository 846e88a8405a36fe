// The settings line reader and the resource file check, on lines and on files rcc writes, whole
// and damaged where Qt would read outside them.
#include "Launcher/UI/StartupFiles.h"

#include <gtest/gtest.h>

#include <QResource>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Kestrin::CheckResourceData;
using Kestrin::ParseSettingsLine;

// The output starts at -100, a value that none of the accepted lines yields, so a refused line
// that still wrote something, even 0, would show up. The accepted lines also pin how the number is
// read: blanks are skipped, trailing letters are dropped, text without digits gives 0 and a value
// too large is held at INT32_MAX.
TEST(SettingsLine, OnlyANonEmptyExpansionKeyCounts) {
    struct Case {
        const char* line;
        bool taken;
        int32_t expansion;
    };
    const Case cases[] = {
        {"Expansion=2", true, 2},
        {"EXPANSION=3\n", true, 3},
        {"expansion=4\r\n", true, 4},
        {"expansion= 7", true, 7},
        {"expansion=-1", true, -1},
        {"expansion=12abc", true, 12},
        {"expansion=abc", true, 0},
        {"expansion=99999999999", true, INT32_MAX},
        {"expansion=", false, -100},
        {"expansionX=3", false, -100},
        {" expansion=3", false, -100},
        {"expansion=2=3", false, -100},  // the key is "expansion=2"
        {"a=expansion=3", false, -100},
        {"expansion", false, -100},
        {"", false, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t expansion = -100;
        EXPECT_EQ(ParseSettingsLine(c.line, &expansion), c.taken);
        EXPECT_EQ(expansion, c.expansion);
    }
}

// The casts through uint8_t come first because char may be signed: a byte such as 0xff would
// otherwise widen to a negative number and spoil the higher bits.
uint32_t Be32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
           uint32_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3]);
}
// Overwrites four bytes in place, highest first (shifts of 24, 16, 8 and 0), so the string keeps
// its length and at + 3 has to lie inside it.
void PutBe32(std::string& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// "rcc -binary" of a folder with two files (one compressed when asked), read back.
class ResourceCheck : public ::testing::Test {
protected:
    // The answer is an empty string when the folder cannot be made or rcc fails. Callers have to
    // assert on it, directly or through Check, which refuses anything under 20 bytes.
    static std::string Pack(const char* algorithm, int formatVersion = 3) {
        // mkdtemp replaces the X's inside this buffer, so the string has to be writable, and it
        // holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "rcccheck-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return {};
        const fs::path folder = pattern;
        std::ofstream(folder / "a.txt") << "hello";
        // A long run of one letter shrinks well, while the five bytes of the other file do not, so
        // a compressing run leaves one file of each kind.
        std::ofstream(folder / "b.txt") << std::string(4000, 'b');
        std::ofstream(folder / "p.qrc")
            << "<RCC><qresource prefix=\"/drv\"><file alias=\"slideshow/a.txt\">"
            << (folder / "a.txt").string() << "</file><file alias=\"slideshow/b.txt\">"
            << (folder / "b.txt").string() << "</file></qresource></RCC>";
        const std::string command = std::string(RCC_PROGRAM) + " -binary --format-version " +
                                    std::to_string(formatVersion) + " --threshold 1 --compress-algo " +
                                    algorithm + " '" + (folder / "p.qrc").string() + "' -o '" +
                                    (folder / "p.rcc").string() + "'";
        std::string bytes;
        if (std::system(command.c_str()) == 0) {
            // The stream lives inside this block and is closed before the folder is removed.
            std::ifstream in(folder / "p.rcc", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        fs::remove_all(folder);
        return bytes;
    }
    static bool Check(const std::string& d, std::string* error = nullptr) {
        return CheckResourceData(reinterpret_cast<const uint8_t*>(d.data()), d.size(), error);
    }
    // The offset of node i of the tree.
    static size_t Node(const std::string& d, size_t i) {
        // Header byte 8 holds the tree's offset and byte 4 the version. Nodes grow from 14 to 22
        // bytes at version 2, so node 3 of a version 3 file starts 66 bytes into the tree.
        return Be32(d, 8) + i * (Be32(d, 4) >= 2 ? 22 : 14);
    }
    // The first file node (the tree is root, "drv", "slideshow", then the files).
    static size_t FirstFile(const std::string& d) { return Node(d, 3); }
};

TEST_F(ResourceCheck, WhatRccWritesPassesAndQtReadsIt) {
    // Seven files are checked: plain and zlib in all three versions, and zstd in version 3.
    // Version 1 is what exercises the 14-byte nodes.
    for (int version : {1, 2, 3})
        for (const char* algorithm : {"none", "zlib", "zstd"}) {
            SCOPED_TRACE(std::to_string(version) + algorithm);
            // Only the third format knows zstd.
            if (version < 3 && std::string(algorithm) == "zstd") continue;
            const std::string d = Pack(algorithm, version);
            ASSERT_FALSE(d.empty());
            std::string error;
            EXPECT_TRUE(Check(d, &error)) << error;
        }
}

TEST_F(ResourceCheck, DamageQtWouldFollowOutOfTheFileFails) {
    const std::string good = Pack("none");
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(Check(good));
    const size_t file = FirstFile(good);
    // A file node keeps its data offset at byte 10, counted from the data section. The four bytes
    // found there are the content's length, and the content follows.
    const size_t dataStart = Be32(good, 12) + Be32(good, file + 10);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each change is made to a fresh copy of the good file, so a case fails for its own damage and
    // not for that of an earlier one.
    auto with = [&](const char* what, auto change) {
        std::string d = good;
        change(d);
        cases.push_back({what, d});
    };
    with("empty", [](std::string& d) { d.clear(); });
    with("header only", [](std::string& d) { d.resize(16); });
    with("no magic", [](std::string& d) { d[0] = 'Q'; });
    with("version 0", [](std::string& d) { PutBe32(d, 4, 0); });
    with("version 4", [](std::string& d) { PutBe32(d, 4, 4); });
    // A tree offset equal to the size already fails, since no root would fit. The data section may
    // start exactly at the end, which is why the next case needs one byte more.
    with("tree past the end", [](std::string& d) { PutBe32(d, 8, uint32_t(d.size())); });
    with("data section past the end", [](std::string& d) { PutBe32(d, 12, uint32_t(d.size()) + 1); });
    with("names past the end", [](std::string& d) { PutBe32(d, 16, 0xfffffff0u); });
    // rcc writes the tree last, so of its 110 bytes 105 remain: four whole nodes, while the second
    // folder's children are nodes 3 and 4.
    with("truncated", [](std::string& d) { d.resize(d.size() - 5); });
    with("a name past the end", [&](std::string& d) { PutBe32(d, file, 0x7fffffffu); });
    with("a name's length past the end", [&](std::string& d) {
        const size_t name = Be32(d, 16) + Be32(d, file);
        d[name] = char(0xff);
        d[name + 1] = char(0xff);
    });
    // The first name is "drv", then "slideshow": made empty, "." or "..", or given a '/'.
    auto rename = [&](const char* what, std::string name) {
        // A name entry is a two-byte length, a four-byte hash and then two bytes a character. The
        // new name must not be longer than the old one, or it would overwrite what follows. Only
        // the low byte of each character is written, as the high one is already 0, and the stale
        // hash does not matter because the check does not read it.
        with(what, [&, name](std::string& d) {
            const size_t at = Be32(d, 16) + Be32(d, Node(d, 2));
            const size_t length = size_t(uint8_t(d[at]) << 8 | uint8_t(d[at + 1]));
            ASSERT_GE(length, name.size());
            d[at] = 0;
            d[at + 1] = char(name.size());
            for (size_t i = 0; i < name.size(); ++i) d[at + 6 + 2 * i + 1] = name[i];
        });
    };
    rename("an empty name", "");
    rename("a folder named .", ".");
    rename("a folder named ..", "..");
    rename("a name with a slash", "a/b");
    with("a file's data offset past the end", [&](std::string& d) { PutBe32(d, file + 10, 0x7ffffff0u); });
    with("a file's size past the end", [&](std::string& d) { PutBe32(d, dataStart, 0x10000000u); });
    // A first child at or below the folder's own index is refused, here 1 for node 1 and in the
    // next case 0 for node 2. This rule keeps the walk free of loops.
    with("a folder pointing back at itself", [&](std::string& d) { PutBe32(d, Node(d, 1) + 10, 1); });
    with("a folder pointing at its parent", [&](std::string& d) { PutBe32(d, Node(d, 2) + 10, 0); });
    with("children past the tree", [&](std::string& d) { PutBe32(d, Node(d, 2) + 6, 1000); });
    // With a count of 2 the first folder marks nodes 2 and 3, so node 3 is already seen when the
    // second folder lists it.
    with("a node reached twice", [&](std::string& d) {
        // "drv" lists "slideshow" and the first file; "slideshow" lists both files.
        PutBe32(d, Node(d, 1) + 6, 2);
    });
    // Flags are two bytes at offset 4, so byte 5 is the low one that holds the known bits 1, 2 and
    // 4.
    with("unknown flags", [&](std::string& d) { d[file + 5] = 0x40; });
    with("a root that is a file", [&](std::string& d) { d[Node(d, 0) + 5] = 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(Check(c.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
}

// The compressed file is the big one.
size_t CompressedNode(const std::string& d, int flag) {
    // Either file node may be the compressed one, so both are tried. The step of 22 fits because
    // the callers pack version 3. An answer of 0 means none, as the header occupies that offset.
    for (size_t i : {3, 4}) {
        const size_t node = Be32(d, 8) + i * 22;
        if (d[node + 5] & flag) return node;
    }
    return 0;
}

TEST_F(ResourceCheck, CompressedDataMustHoldWhatItClaims) {
    const std::string zlib = Pack("zlib");
    ASSERT_TRUE(Check(zlib));
    const size_t node = CompressedNode(zlib, 1);
    ASSERT_NE(node, 0u);
    // The zlib data begins with the size qUncompress allocates.
    const size_t entry = Be32(zlib, 12) + Be32(zlib, node + 10);
    std::string claim = zlib;
    // About 4 billion bytes would need some 3.9 million compressed ones at 1032 to 1, far more
    // than this entry holds.
    PutBe32(claim, entry + 4, 0xf0000000u);
    EXPECT_FALSE(Check(claim));
    std::string sizeless = zlib;
    // A length of 2 leaves no room for the four-byte size.
    PutBe32(sizeless, entry, 2);
    EXPECT_FALSE(Check(sizeless));

    // A zstd frame says its content size in its header.
    const std::string zstd = Pack("zstd");
    ASSERT_TRUE(Check(zstd));
    const size_t zstdNode = CompressedNode(zstd, 4);
    ASSERT_NE(zstdNode, 0u);
    // The 4 skips the entry's length; unlike zlib data, the frame follows without a size of its
    // own in front.
    const size_t frame = Be32(zstd, 12) + Be32(zstd, zstdNode + 10) + 4;
    std::string notAFrame = zstd;
    notAFrame[frame] = 0;
    EXPECT_FALSE(Check(notAFrame));
    // An eight-byte content size far beyond what the frame could hold.
    std::string huge = zstd;
    huge[frame + 4] = char(0xe0);  // eight-byte size, single segment, no dictionary
    // The size is little-endian, so a 1 in the last byte claims 2 to the 56th. Single segment
    // means no window byte, which puts the size right after the descriptor.
    for (int i = 0; i < 8; ++i) huge[frame + 5 + size_t(i)] = char(i == 7 ? 0x01 : 0);
    EXPECT_FALSE(Check(huge));
}

}  // namespace
