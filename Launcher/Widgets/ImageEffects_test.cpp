// The image effects on 4 × 4 images whose results were worked out by hand from the blur's four
// passes and the colour tables.
#include "Launcher/Widgets/ImageEffects.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Grid = std::array<std::array<int, 4>, 4>;

// The stored 32-bit value, premultiplied as it is.
QRgb Raw(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// Opaque black with the blue byte of (0, 0) at 160 and the red byte of (3, 3) at 80; the alpha of
// the last row is 200 so that an alpha change would show.
QImage Fixture() {
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image.setPixel(x, y, qRgba(0, 0, 0, y == 3 ? 200 : 255));
    image.setPixel(0, 0, qRgba(0, 0, 160, 255));
    image.setPixel(3, 3, qRgba(80, 0, 0, 200));
    return image;
}

void ExpectChannel(const QImage& image, int (*channel)(QRgb), const Grid& expected, const char* what) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(channel(Raw(image, x, y)), expected[size_t(y)][size_t(x)])
                << what << " at " << x << "," << y;
}

TEST(BlurImage, FourPassesWithTheRadiusStrength) {
    struct Case {
        int radius;
        Grid blue, red;
    } const cases[] = {
        // Radius 1: strength 14 of 16, the light stays near where it was.
        {1,
         {{{126, 14, 0, 0}, {14, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
         {{{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 7}, {0, 1, 7, 61}}}},
        // Radius 18 and more: strength 1, the first pixel of each pass spreads over the whole line.
        {18,
         {{{112, 111, 110, 110}, {111, 110, 109, 109}, {110, 109, 108, 108}, {110, 109, 108, 108}}},
         {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        const QImage blurred = Kestrin::BlurImage(Fixture(), QRect(0, 0, 4, 4), c.radius);
        ExpectChannel(blurred, qBlue, c.blue, "blue");
        ExpectChannel(blurred, qRed, c.red, "red");
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(qAlpha(Raw(blurred, x, y)), y == 3 ? 200 : 255);
    }
    // Below 1 nothing moves; 300 is taken as the 8-bit 44, a middle strength.
    EXPECT_EQ(Kestrin::BlurImage(Fixture(), QRect(0, 0, 4, 4), 0), Fixture());
    EXPECT_EQ(Kestrin::BlurImage(Fixture(), QRect(0, 0, 4, 4), 300),
              Kestrin::BlurImage(Fixture(), QRect(0, 0, 4, 4), 44));
}

TEST(BlurImage, OnlyTheRectangleIsTouched) {
    const QImage blurred = Kestrin::BlurImage(Fixture(), QRect(2, 2, 2, 2), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (x < 2 || y < 2) {
                EXPECT_EQ(Raw(blurred, x, y), Raw(Fixture(), x, y)) << x << "," << y;
            }
    EXPECT_NE(Raw(blurred, 3, 2), Raw(Fixture(), 3, 2));
}

TEST(BrightenAndDarken, ColoursGoThroughTheirTablesAndAlphaAndEmptyPixelsStay) {
    QImage image(4, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(100, 20, 200, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 255));
    image.setPixel(3, 0, qRgba(10, 127, 128, 128));

    const QImage bright = Kestrin::BrightenImage(image, 2.0);
    EXPECT_EQ(Raw(bright, 0, 0), 0u);
    EXPECT_EQ(Raw(bright, 1, 0), qRgba(200, 40, 255, 255));
    EXPECT_EQ(Raw(bright, 2, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(Raw(bright, 3, 0), qRgba(20, 254, 255, 128));

    // 255 - min(255, (255 - v) × 0.5), truncated: 100 → 178, 20 → 138, 200 → 228, 0 → 128.
    const QImage dark = Kestrin::DarkenImage(image, 0.5);
    EXPECT_EQ(Raw(dark, 0, 0), 0u);
    EXPECT_EQ(Raw(dark, 1, 0), qRgba(178, 138, 228, 255));
    EXPECT_EQ(Raw(dark, 2, 0), qRgba(128, 128, 128, 255));
    EXPECT_EQ(Raw(dark, 3, 0), qRgba(133, 191, 192, 128));
}

}  // namespace
