// Small-mip extraction over DDS images built here byte by byte from the DDS layout.
#include "Agent/Streaming/SmallMips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void Put32(std::vector<uint8_t>* image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*image)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& image, size_t at) {
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}

// The defaults describe a complete 256 x 256 DXT5 image: nine levels, from 256 down to 1. Tests
// change only the fields they are about.
struct Dds {
    uint32_t width = 256;
    uint32_t height = 256;
    uint32_t mips = 9;
    const char* fourCC = "DXT5";  // null: uncompressed
    uint32_t bitCount = 32;
    uint32_t flags = 0x1007 | 0x80000;  // caps, height, width, pixel format, linear size
    uint32_t pitch = 0;
    bool cube = false;
};

// The level sizes of the format's chain, level 0 first.
std::vector<size_t> LevelSizes(const Dds& d) {
    // For the defaults this gives 65536, 16384, 4096, 1024, 256, 64, 16, 16 and 16; the last three
    // are equal because a level never takes less than one block.
    std::vector<size_t> sizes;
    size_t w = d.width, h = d.height;
    for (uint32_t i = 0; i < d.mips; ++i) {
        if (d.fourCC)
            sizes.push_back(((w + 3) / 4 * 4) * ((h + 3) / 4 * 4) / 16 *
                            (std::strcmp(d.fourCC, "DXT1") ? 16 : 8));
        else
            sizes.push_back(w * h * d.bitCount / 8);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return sizes;
}

// Header, then each face's chain; every byte of the data tells its face and offset apart.
std::vector<uint8_t> Build(const Dds& d) {
    std::vector<uint8_t> image(128, 0);
    std::memcpy(image.data(), "DDS ", 4);
    Put32(&image, 4, 124);
    Put32(&image, 8, d.flags);
    Put32(&image, 12, d.height);
    Put32(&image, 16, d.width);
    Put32(&image, 20, d.pitch);
    Put32(&image, 28, d.mips);
    // The extractor reads neither this field nor the one at 108; they are filled in to complete
    // the DDS header.
    Put32(&image, 76, 32);
    if (d.fourCC) {
        Put32(&image, 80, 4);
        std::memcpy(&image[84], d.fourCC, 4);
    } else {
        // Any value other than 4 here sends the extractor to the bit count instead of the
        // four-character code.
        Put32(&image, 80, 0x41);
        Put32(&image, 88, d.bitCount);
    }
    Put32(&image, 108, 0x1000);
    if (d.cube) Put32(&image, 112, 0x200 | 0xFC00);
    size_t chain = 0;
    for (size_t size : LevelSizes(d)) chain += size;
    // Equal offsets in two faces differ by a multiple of 40, at most 200, which does not wrap in a
    // byte, so data taken from the wrong face is noticed.
    for (int face = 0; face < (d.cube ? 6 : 1); ++face)
        for (size_t i = 0; i < chain; ++i) image.push_back(static_cast<uint8_t>(face * 40 + i * 7));
    return image;
}

bool Extract(const std::vector<uint8_t>& image, size_t size, std::vector<uint8_t>* out) {
    // The buffer has exactly the requested size and is prefilled, so bytes that the extraction
    // leaves unwritten do not pass for zeros.
    out->assign(size, 0xEE);
    return ExtractSmallMips(image, out->data(), size);
}

TEST(SmallMipsTest, A256DXT5ImageCutToItsFiveSmallestLevels) {
    const Dds d;
    const std::vector<uint8_t> image = Build(d);
    std::vector<uint8_t> out;
    // The levels of 1, 2, 4, 8 and 16 pixels a side make 368 bytes, 496 with the prefix. Four of
    // the nine levels are dropped, and 256 >> 4 gives the new side of 16.
    const size_t wanted = 128 + 16 + 16 + 16 + 64 + 256;
    ASSERT_TRUE(Extract(image, wanted, &out));
    EXPECT_EQ(0, std::memcmp(out.data(), "DDS ", 4));
    EXPECT_EQ(124u, Get32(out, 4));
    EXPECT_EQ(16u, Get32(out, 12));
    EXPECT_EQ(16u, Get32(out, 16));
    EXPECT_EQ(5u, Get32(out, 28));
    EXPECT_EQ(256u, Get32(out, 20));                                    // linear size: new width x new height
    EXPECT_EQ(0, std::memcmp(out.data() + 80, image.data() + 80, 48));  // the rest of the header as it was
    // With a single face the kept levels are simply the end of the input.
    EXPECT_TRUE(std::equal(out.begin() + 128, out.end(), image.end() - (wanted - 128)));
}

TEST(SmallMipsTest, SizesThatNoRunOfSmallestLevelsMakesAreRefused) {
    const std::vector<uint8_t> image = Build(Dds{});
    std::vector<uint8_t> out;
    // In turn: the prefix without a level, a size inside the second smallest level, one byte short
    // of five levels, more than all levels together, and less than the prefix.
    for (size_t wanted : {size_t(128), size_t(128 + 16 + 8), size_t(128 + 16 + 16 + 16 + 64 + 255),
                          image.size() + 16, size_t(100)})
        EXPECT_FALSE(Extract(image, wanted, &out)) << wanted;
    EXPECT_TRUE(Extract(image, 128 + 16, &out));
    EXPECT_EQ(1u, Get32(out, 16));
    EXPECT_TRUE(Extract(image, image.size(), &out));  // every level: the image itself
    EXPECT_EQ(256u * 256u, Get32(out, 20));
    // The input was built with a pitch of 0, while the extraction stores the linear size there.
    // Clearing it lets the rest be compared as a whole.
    Put32(&out, 20, 0);
    EXPECT_EQ(image, out);
}

TEST(SmallMipsTest, ACubeMapKeepsTheSameLevelsOfAllSixFaces) {
    Dds d;
    d.width = d.height = 8;
    d.mips = 4;
    d.fourCC = "DXT1";
    d.cube = true;
    const std::vector<uint8_t> image = Build(d);
    // The 8 x 8 level has four blocks of 8 bytes; the 4 x 4, 2 x 2 and 1 x 1 levels take one block
    // each.
    const size_t chain = 32 + 8 + 8 + 8;
    std::vector<uint8_t> out;
    ASSERT_TRUE(Extract(image, 128 + 6 * (8 + 8), &out));
    EXPECT_EQ(2u, Get32(out, 16));
    EXPECT_EQ(2u, Get32(out, 28));
    for (int face = 0; face < 6; ++face) {
        // The last 16 of each face's 56 bytes are wanted, and they lie packed in the output at a
        // distance of 16 rather than 56.
        const uint8_t* expected = image.data() + 128 + face * chain + chain - 16;
        EXPECT_EQ(0, std::memcmp(out.data() + 128 + face * 16, expected, 16)) << face;
    }
}

TEST(SmallMipsTest, UncompressedPixelsShiftThePitch) {
    Dds d;
    d.width = 8;
    d.height = 4;
    d.mips = 3;
    d.fourCC = nullptr;
    d.bitCount = 24;
    d.flags = 0x1007 | 0x8;
    d.pitch = 24;
    const std::vector<uint8_t> image = Build(d);
    std::vector<uint8_t> out;
    // The levels are 8 x 4, 4 x 2 and 2 x 1 at three bytes a pixel. Keeping the last two takes 24
    // + 6 bytes, and the one dropped level halves the pitch from 24 to 12.
    ASSERT_TRUE(Extract(image, 128 + 2 * 1 * 3 + 4 * 2 * 3, &out));
    EXPECT_EQ(4u, Get32(out, 16));
    EXPECT_EQ(2u, Get32(out, 12));
    EXPECT_EQ(12u, Get32(out, 20));
    EXPECT_EQ(2u, Get32(out, 28));
}

TEST(SmallMipsTest, ImagesThisDoesNotReadAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>*);
    } cases[] = {
        {"magic", [](std::vector<uint8_t>* i) { (*i)[0] = 'X'; }},
        {"header size", [](std::vector<uint8_t>* i) { Put32(i, 4, 120); }},
        {"width not a power of two", [](std::vector<uint8_t>* i) { Put32(i, 16, 255); }},
        {"height not a power of two", [](std::vector<uint8_t>* i) { Put32(i, 12, 3); }},
        {"no mips", [](std::vector<uint8_t>* i) { Put32(i, 28, 0); }},
        {"33 mips", [](std::vector<uint8_t>* i) { Put32(i, 28, 33); }},
        {"unknown code", [](std::vector<uint8_t>* i) { std::memcpy(&(*i)[84], "ATI2", 4); }},
        {"few bits",
         [](std::vector<uint8_t>* i) {
             // The format flags must change too, or the bit count would not be looked at in an
             // image marked DXT5.
             Put32(i, 80, 0x41);
             Put32(i, 88, 4);
         }},
        {"shorter than its chain", [](std::vector<uint8_t>* i) { i->pop_back(); }},
        {"a huge size the input cannot hold",
         [](std::vector<uint8_t>* i) {
             // Level 0 would take 2^62 bytes, which still fits 64 bits, so it is the comparison
             // with the input's length that has to refuse it.
             Put32(i, 16, 0x80000000u);
             Put32(i, 12, 0x80000000u);
             Put32(i, 28, 32);
         }},
        {"prefix only", [](std::vector<uint8_t>* i) { i->resize(100); }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh valid image and asks for 144 bytes, a size the undamaged
        // image can deliver, so a refusal comes from the damage alone.
        std::vector<uint8_t> image = Build(Dds{});
        c.damage(&image);
        std::vector<uint8_t> out;
        EXPECT_FALSE(Extract(image, 128 + 16, &out)) << c.what;
    }
}

}  // namespace
